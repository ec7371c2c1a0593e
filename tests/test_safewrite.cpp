/* Replacing data files: symbolic links followed, mode and owner kept,
 * the temporary file removed on a signal, and the lock that survives a
 * rename of the file it guards. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "child.h"
#include "run.h"
#include "safewrite.h"

namespace {

/* resolve_final_target, then replace_file; the message on failure. */
std::string replace_through(const std::string &path, const std::string &bytes)
{
    std::string target, message;
    if (!resolve_final_target(path, &target, &message)) return message;
    if (!replace_file(path, target, bytes, &message)) return message;
    return "";
}

TEST(ReplaceFile, FollowsLinksAndKeepsModeAndOwner)
{
    std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/real").c_str(), 0755), 0);
    write_file(dir + "/real/db", "old");
    ASSERT_EQ(chmod((dir + "/real/db").c_str(), 0640), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((dir + "/real/db").c_str(), 1234, 4321), 0);
    }
    /* link -> link2 (absolute) -> real/db (relative to link2's directory) */
    ASSERT_EQ(symlink("real/db", (dir + "/link2").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/link2").c_str(), (dir + "/link").c_str()), 0);

    EXPECT_EQ(replace_through(dir + "/link", "new"), "");
    EXPECT_EQ(read_file(dir + "/real/db"), "new");
    struct stat st;
    ASSERT_EQ(lstat((dir + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat((dir + "/real/db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 4321u);
    }
    EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"link", "link2", "real"}));
    EXPECT_EQ(directory_entries(dir + "/real"), (std::set<std::string>{"db"}));

    /* A link to a file not yet there: the file is made where it points. */
    ASSERT_EQ(symlink("made", (dir + "/dangling").c_str()), 0);
    EXPECT_EQ(replace_through(dir + "/dangling", "x"), "");
    EXPECT_EQ(read_file(dir + "/made"), "x");
    mode_t mask = umask(0);
    umask(mask);
    ASSERT_EQ(stat((dir + "/made").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);

    ASSERT_EQ(symlink("loop2", (dir + "/loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", (dir + "/loop2").c_str()), 0);
    EXPECT_EQ(replace_through(dir + "/loop1", "x"), dir + "/loop1: too many levels of symbolic links");
}

/* The temporary file lies beside the file it replaces (so the rename
 * stays on one file system and in one folder): for a path, for a bare
 * name in the working folder, and for a link to a file elsewhere. */
TEST(ReplaceFile, TemporaryFileLiesBesideTheTarget)
{
    struct beside_case {
        const char *what;
        const char *path;  /* as given; a bare name is run from the case's folder */
        const char *folder;  /* of the final target, under the case's folder */
    } cases[] = {
        {"a path", "sub/db", "sub"},
        {"a bare name", "db", ""},
        {"a link into another folder", "link", "sub"},
    };
    for (const beside_case &c : cases) {
        std::string dir = make_temp_dir();
        ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(symlink("sub/db", (dir + "/link").c_str()), 0);
        const std::string folder = dir + (*c.folder ? "/" : "") + c.folder;
        write_file(folder + "/db", "old");
        const std::set<std::string> before = directory_entries(folder);
        run_result r = run_in_child([&] {
            if (chdir(dir.c_str()) != 0) _exit(90);
            replace_options options;
            /* One more entry in the target's folder, and it is the
             * temporary file. */
            options.before_rename = [&] {
                std::set<std::string> now = directory_entries(folder);
                if (now.size() != before.size() + 1) _exit(91);
                for (const std::string &name : now)
                    if (before.count(name) == 0 && name.rfind("vxtmp-", 0) != 0) _exit(92);
            };
            std::string target, message;
            if (!resolve_final_target(c.path, &target, &message) ||
                !replace_file(c.path, target, "new", &message, options)) {
                fprintf(stderr, "%s\n", message.c_str());
                _exit(93);
            }
            _exit(0);
        });
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(read_file(folder + "/db"), "new") << c.what;
        EXPECT_EQ(directory_entries(folder), before) << c.what;
    }
}

/* A user who may write a file but not give it away (it belongs to
 * another) still replaces it: the new file is the user's, with the old
 * file's mode. Needs root to set the scene up. */
TEST(ReplaceFile, ReplacesAFileOfAnotherOwner)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another owner";
    std::string dir = make_temp_dir(), db = dir + "/db";
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    write_file(db, "old");
    ASSERT_EQ(chmod(db.c_str(), 0666), 0);
    ASSERT_EQ(chown(db.c_str(), 1234, 4321), 0);
    const uid_t nobody = 65534;
    run_result r = run_in_child([&] {
        if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(90);
        std::string message;
        if (!replace_file(db, db, "new", &message)) {
            fprintf(stderr, "%s\n", message.c_str());
            _exit(91);
        }
        _exit(0);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(db), "new");
    struct stat st;
    ASSERT_EQ(stat(db.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

/* Chains of relative links, each read from its own link's folder,
 * through folders above and below, with the first link named from the
 * working folder or by a path. */
TEST(ReplaceFile, RelativeLinkChainsAcrossFolders)
{
    struct link {
        const char *name, *points_to;
    };
    struct chain_case {
        const char *what;
        std::vector<link> links;
        const char *path;   /* under the case's folder */
        bool from_inside;   /* run with the case's folder as the working folder, the path as it is */
        const char *file;   /* the file written, under the case's folder */
    } cases[] = {
        {"down, up and down again", {{"a/l1", "../b/deep/l2"}, {"b/deep/l2", "../../c/db"}}, "a/l1", false, "c/db"},
        {"a folder's link beside its target", {{"b/l1", "deep/l2"}, {"b/deep/l2", "db"}}, "b/l1", false, "b/deep/db"},
        {"from the working folder", {{"top", "a/l1"}, {"a/l1", "../b/deep/l2"}, {"b/deep/l2", "../db"}}, "top", true,
         "b/db"},
        {"through a linked folder", {{"via", "b/deep"}, {"b/deep/l2", "../../c/db"}}, "via/l2", false, "c/db"},
    };
    for (const chain_case &c : cases) {
        std::string dir = make_temp_dir();
        for (const char *sub : {"/a", "/b", "/b/deep", "/c"}) ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0);
        for (const link &l : c.links) ASSERT_EQ(symlink(l.points_to, (dir + "/" + l.name).c_str()), 0) << l.name;
        std::string path = c.from_inside ? std::string(c.path) : dir + "/" + c.path;
        run_result r = run_in_child([&] {
            if (c.from_inside && chdir(dir.c_str()) != 0) _exit(90);
            std::string message = replace_through(path, "new");
            if (!message.empty()) {
                fprintf(stderr, "%s\n", message.c_str());
                _exit(91);
            }
            _exit(0);
        });
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(read_file(dir + "/" + c.file), "new") << c.what;
        for (const link &l : c.links) {
            struct stat st;
            ASSERT_EQ(lstat((dir + "/" + l.name).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what << ": " << l.name << " is no longer a link";
        }
    }
}

/* A rename that fails (here the target became a folder just before)
 * fails the replacement: the message says so, the temporary file is
 * gone and nothing under the name changed. */
TEST(ReplaceFile, FailedRenameIsAFailure)
{
    std::string dir = make_temp_dir(), db = dir + "/db";
    write_file(db, "old");
    replace_options options;
    options.before_rename = [&] {
        ASSERT_EQ(unlink(db.c_str()), 0);
        ASSERT_EQ(mkdir(db.c_str(), 0755), 0);
    };
    std::string message;
    EXPECT_FALSE(replace_file(db, db, "new", &message, options));
    EXPECT_EQ(message.rfind(db + ": cannot rename " + dir + "/vxtmp-", 0), 0u) << message;
    EXPECT_NE(message.find(" into place: Is a directory"), std::string::npos) << message;
    EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"db"}));
    EXPECT_TRUE(directory_entries(db).empty());
}

TEST(ReplaceFile, RefusesWhatIsNotARegularFile)
{
    std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    for (const char *name : {"sub", "fifo"}) {
        std::string path = dir + "/" + name;
        EXPECT_EQ(replace_through(path, "x"), path + ": not a regular file; not replaced");
        target_lock lock;
        std::string message;
        EXPECT_FALSE(lock.acquire(path, path, 0.0, &message));
        EXPECT_EQ(message, path + ": not a regular file; not replaced");
    }
    EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"fifo", "sub"}));
}

TEST(ReplaceFile, NamesUpToTheFileSystemLimit)
{
    std::string dir = make_temp_dir();
    for (size_t length : {245u, 250u, 255u}) {
        std::string path = dir + "/" + std::string(length, 'n');
        EXPECT_EQ(replace_through(path, "data"), "") << length;
        EXPECT_EQ(read_file(path), "data");
        unlink(path.c_str());
    }
}

/* SIGINT, SIGTERM or SIGHUP between making the temporary file and the
 * rename: the file is gone and the process ends as the signal says. */
TEST(ReplaceFile, SignalRemovesTheTemporaryFile)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        std::string dir = make_temp_dir();
        write_file(dir + "/db", "old");
        run_result r = run_in_child([&] {
            signal(sig, SIG_DFL);
            replace_options options;
            options.before_rename = [&] {
                if (directory_entries(dir).size() != 2) _exit(90);  /* the temporary file is there */
                raise(sig);
            };
            std::string message;
            replace_file(dir + "/db", dir + "/db", "new", &message, options);
            _exit(91);
        });
        EXPECT_EQ(r.status, 128 + sig) << strsignal(sig) << " " << r.err;
        EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"db"})) << strsignal(sig);
        EXPECT_EQ(read_file(dir + "/db"), "old");
    }
}

TEST(ReplaceFile, HandlersAreRestoredAndIgnoredSignalsStayIgnored)
{
    std::string dir = make_temp_dir();
    run_result r = run_in_child([&] {
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_IGN);
        replace_options options;
        options.before_rename = [] { raise(SIGHUP); };  /* ignored: no effect */
        std::string message;
        if (!replace_file(dir + "/db", dir + "/db", "new", &message, options)) _exit(92);
        struct sigaction term, hup;
        sigaction(SIGTERM, nullptr, &term);
        sigaction(SIGHUP, nullptr, &hup);
        _exit(term.sa_handler == SIG_DFL && hup.sa_handler == SIG_IGN ? 0 : 93);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/db"), "new");
}

/* ---- files written together ---- */

/* Nothing is in place before the commit, everything after it, each with
 * the permissions of the file it replaces; a batch that is not
 * committed leaves the targets as they were and no temporary file. */
TEST(FileBatch, AllInPlaceAtTheCommitOrNone)
{
    for (bool commit : {true, false}) {
        std::string dir = make_temp_dir();
        write_file(dir + "/a", "old a");
        ASSERT_EQ(chmod((dir + "/a").c_str(), 0604), 0);
        std::string message;
        {
            file_batch batch;
            ASSERT_TRUE(batch.add(dir + "/a", "new a", &message)) << message;
            ASSERT_TRUE(batch.add(dir + "/b", "new b", &message)) << message;
            EXPECT_EQ(read_file(dir + "/a"), "old a");
            EXPECT_FALSE(file_exists(dir + "/b"));
            EXPECT_EQ(directory_entries(dir).size(), 3u);  /* a and two temporary files */
            if (commit) {
                ASSERT_TRUE(batch.commit(&message)) << message;
            }
        }
        if (commit) {
            EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"a", "b"}));
            EXPECT_EQ(read_file(dir + "/a"), "new a");
            EXPECT_EQ(read_file(dir + "/b"), "new b");
            struct stat st;
            ASSERT_EQ(stat((dir + "/a").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0604u);
        } else {
            EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"a"}));
            EXPECT_EQ(read_file(dir + "/a"), "old a");
        }
    }
}

/* One file under two names (a relative step, a link) is refused: a run
 * never writes one file twice. */
TEST(FileBatch, OneFileUnderTwoNamesIsRefused)
{
    std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub/x.svg", (dir + "/link.svg").c_str()), 0);
    for (const std::string &again : {dir + "/sub/../sub/./x.svg", dir + "/link.svg"}) {
        file_batch batch;
        std::string message;
        ASSERT_TRUE(batch.add(dir + "/sub/x.svg", "1", &message)) << message;
        EXPECT_FALSE(batch.add(again, "2", &message)) << again;
        EXPECT_EQ(message, again + ": named twice among the files of this run (also as " + dir + "/sub/x.svg)");
    }
    EXPECT_EQ(directory_entries(dir + "/sub"), std::set<std::string>{});
}

/* A rename that fails at the commit (a directory took the second file's
 * name meanwhile): the first file, already in place, is removed again,
 * the rest dropped, and the message says so. */
TEST(FileBatch, AFailedCommitTakesBackWhatItPutInPlace)
{
    std::string dir = make_temp_dir();
    file_batch batch;
    std::string message;
    ASSERT_TRUE(batch.add(dir + "/a", "a", &message)) << message;
    ASSERT_TRUE(batch.add(dir + "/b", "b", &message)) << message;
    ASSERT_TRUE(batch.add(dir + "/c", "c", &message)) << message;
    ASSERT_EQ(mkdir((dir + "/b").c_str(), 0755), 0);
    write_file(dir + "/b/keep", "k");
    EXPECT_FALSE(batch.commit(&message));
    EXPECT_NE(message.find(dir + "/b: cannot rename "), std::string::npos) << message;
    EXPECT_NE(message.find("; the 1 written before it were removed"), std::string::npos) << message;
    EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"b"}));
    EXPECT_EQ(batch.size(), 0u);
}

/* A signal while files are staged removes every temporary file, and the
 * process ends as the signal says. */
TEST(FileBatch, SignalRemovesEveryTemporaryFile)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        std::string dir = make_temp_dir();
        write_file(dir + "/a", "old");
        run_result r = run_in_child([&] {
            signal(sig, SIG_DFL);
            file_batch batch;
            std::string message;
            if (!batch.add(dir + "/a", "new", &message) || !batch.add(dir + "/b", "new", &message)) _exit(90);
            if (directory_entries(dir).size() != 3) _exit(91);
            raise(sig);
            _exit(92);
        });
        EXPECT_EQ(r.status, 128 + sig) << strsignal(sig) << " " << r.err;
        EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"a"})) << strsignal(sig);
        EXPECT_EQ(read_file(dir + "/a"), "old");
    }
}

/* ---- the lock ---- */

/* Whether another open file description could lock `path` now. */
bool lockable(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return free;
}

TEST(TargetLock, WaitsBoundedAndGivesUp)
{
    std::string dir = make_temp_dir(), db = dir + "/db";
    write_file(db, "x");
    int holder = open(db.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    target_lock lock;
    std::string message;
    /* On the system's clock it waits at least what it says (how much
     * longer is the business of the clock of the next test). */
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lock.acquire("db", db, 0.2, &message));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.2);
    EXPECT_EQ(message, "db: another run is changing it (waited 0.2 s); nothing written");
    close(holder);
    EXPECT_TRUE(lock.acquire("db", db, 0.2, &message)) << message;
    EXPECT_TRUE(lock.held());
    EXPECT_FALSE(lockable(db));
    lock.release();
    EXPECT_TRUE(lockable(db));
    /* No file yet: nothing to lock, nothing to wait for. */
    EXPECT_TRUE(lock.acquire("new", dir + "/new", 0.0, &message)) << message;
    EXPECT_FALSE(lock.held());
}

/* On a clock of the test's, which moves only when the lock pauses: a
 * held lock is tried until the timeout has passed and not a pause
 * longer, and a free one is taken at once. */
TEST(TargetLock, GivesUpAtItsTimeoutByItsClock)
{
    std::string dir = make_temp_dir(), db = dir + "/db";
    write_file(db, "x");
    int holder = open(db.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    double clock = 1000.0, longest_pause = 0.0;
    long pauses = 0;
    lock_options o;
    o.now = [&] { return clock; };
    o.pause = [&](double s) {
        clock += s;
        longest_pause = std::max(longest_pause, s);
        ++pauses;
    };
    for (double timeout : {0.0, 0.2, 3.0, 30.0}) {
        clock = 1000.0;
        pauses = 0;
        target_lock lock;
        std::string message;
        EXPECT_FALSE(lock.acquire("db", db, timeout, &message, o)) << timeout;
        EXPECT_FALSE(lock.held());
        double waited = clock - 1000.0;
        EXPECT_GE(waited, timeout) << timeout;
        EXPECT_LE(waited, timeout + longest_pause) << timeout;
        if (timeout == 0.0) {
            EXPECT_EQ(pauses, 0) << "one try";
        } else {
            /* Tries are close enough to give up near the deadline. */
            EXPECT_GT(longest_pause, 0.0);
            EXPECT_LE(longest_pause, 0.1);
        }
    }
    close(holder);
    pauses = 0;
    target_lock lock;
    std::string message;
    EXPECT_TRUE(lock.acquire("db", db, 5.0, &message, o)) << message;
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(pauses, 0);
}

/* A writer that waited on the lock of a file that was then replaced by
 * rename ends up holding the lock of the file now under the name, not of
 * the replaced one. */
TEST(TargetLock, FollowsTheFileARenameBroughtIn)
{
    std::string dir = make_temp_dir(), db = dir + "/db";
    write_file(db, "first");
    int holder = open(db.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    std::atomic<bool> done{false};
    bool acquired = false;
    std::string message;
    target_lock lock;
    std::thread waiter([&] {
        acquired = lock.acquire("db", db, 10.0, &message);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    write_file(dir + "/second", "second");
    ASSERT_EQ(rename((dir + "/second").c_str(), db.c_str()), 0);
    close(holder);  /* the first file's lock is free now */
    waiter.join();
    ASSERT_TRUE(acquired) << message;
    EXPECT_FALSE(lockable(db));  /* the lock is on the file the name holds */
}

} // namespace
