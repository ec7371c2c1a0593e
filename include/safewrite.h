/*
 * safewrite.h - replacing a data file so that readers see the old file
 * or the new one, never a part, and concurrent writers never lose each
 * other's changes.
 *
 * A file is replaced by writing a temporary file in its directory,
 * flushing it to the disk and renaming it over the file. A command that
 * reads a file and replaces it holds a target_lock on it from before the
 * read until after the rename.
 *
 * Why the lock is on the target itself, re-checked: a rename puts a new
 * inode under the name, so a second writer that waited for a lock on the
 * old inode would wake holding the lock of a file nobody reads any more,
 * and read stale data. After each acquisition the lock therefore
 * compares the inode it locked with the one the name now has, and starts
 * again when they differ. Every writer renames only while it holds the
 * lock of the current inode, so once the check passes no other writer
 * can replace the file until the lock is released. A target that does
 * not exist yet needs no lock: nothing can be read from it, and whoever
 * creates it first is then locked against. (A lock file beside the
 * target would leave a file behind for every database and fail for
 * names near the file-system limit; a lock on the directory would not
 * work over NFS.)
 */
#ifndef SAFEWRITE_H
#define SAFEWRITE_H

#include <functional>
#include <string>
#include <vector>

/* Longest wait for a lock unless a program sets another, in seconds. */
constexpr double LOCK_TIMEOUT_DEFAULT = 30.0;
/* Most symbolic links followed from a path to the file it names. */
constexpr int SYMLINK_HOPS_MAX = 40;

/*
 * resolve_final_target: the path of the file that `path` finally names,
 * following symbolic links (relative ones from the link's directory) up
 * to SYMLINK_HOPS_MAX hops; `path` itself when it is not a link. The
 * final path need not exist (a link may point to a file yet to be made).
 * False with `*message` = "PATH: what" for a loop of links, a link that
 * cannot be read or a path that cannot be examined.
 */
bool resolve_final_target(const std::string &path, std::string *target, std::string *message);

/* Hooks of target_lock::acquire for tests: the clock it reads and the
 * pause between its tries of a held lock. Empty: the system's monotonic
 * clock and a sleep. */
struct lock_options {
    std::function<double()> now;       /* seconds on a monotonic clock */
    std::function<void(double)> pause; /* waits about the seconds given */
};

/*
 * target_lock: an exclusive flock on the file at a final target path
 * (see the file comment for why it is re-checked). Released by release()
 * or the destructor, and by the kernel when the process ends.
 */
class target_lock {
public:
    target_lock() = default;
    ~target_lock();
    target_lock(const target_lock &) = delete;
    target_lock &operator=(const target_lock &) = delete;

    /* acquire: waits at most `timeout_s` seconds (0: one try) for the
     * lock on `target`, trying again every 10 ms, and gives up at the
     * first try past the timeout; success without a lock when `target`
     * does not exist. False with `*message` = "NAME: what" (`name` names
     * the file in messages) when another process holds it that long, or
     * the file cannot be opened or locked, or is not a regular file. */
    bool acquire(const std::string &name, const std::string &target, double timeout_s, std::string *message,
                 const lock_options &options = {});
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

/* Hooks of replace_file for tests. */
struct replace_options {
    /* Called after the temporary file is complete, just before the rename. */
    std::function<void()> before_rename;
};

/*
 * replace_file: makes `target` (a final path: resolve_final_target) hold
 * exactly `bytes`. The bytes go to a new file "vxtmp-XXXXXX" in the
 * target's directory (a short name, so that target names up to the
 * file-system limit work), which gets the permission bits of the file it
 * replaces (0666 less the umask for a new file) and its owner and group
 * where the process may set them (an EPERM is ignored), is flushed to the
 * disk and renamed over the target; then the directory is flushed.
 *
 * While the temporary file exists, SIGINT, SIGTERM and SIGHUP (unless
 * ignored) remove it and then take their previous action (the default
 * one ends the process with the signal's status); the previous handlers
 * are back in place once no temporary file of this module is left. The
 * program's other threads have ended or block these signals while
 * temporary files exist.
 *
 * False with `*message` = "NAME: what" when the target exists but is not
 * a regular file, or the temporary file cannot be made, written or
 * renamed; the temporary file is then removed and the target untouched.
 */
bool replace_file(const std::string &name, const std::string &target, const std::string &bytes,
                  std::string *message, const replace_options &options = {});

/* A temporary file made beside its target, to be renamed over it. */
struct staged_file {
    std::string name;    /* the path as given, for messages */
    std::string target;  /* the final target it replaces */
    std::string temp;    /* the temporary file */
};

/* drop_temp_file: removes the temporary file (the target stays as it
 * was). */
void drop_temp_file(const staged_file &f);

/*
 * file_batch: the output files of one run, put in place together or not
 * at all. add() writes each file's bytes to a temporary file beside its
 * final target, as replace_file does (the same permissions, owner, flush
 * and signal cleanup); commit() renames them into place in the order
 * added. Files not committed (a run that failed after some were added)
 * are removed by discard() or the destructor, so that a failed run
 * leaves no output and the targets as they were.
 */
class file_batch {
public:
    file_batch() = default;
    ~file_batch();
    file_batch(const file_batch &) = delete;
    file_batch &operator=(const file_batch &) = delete;

    /* add: the final target of `path` (resolve_final_target) is to hold
     * `bytes`. False with `*message` = "PATH: what" as replace_file's,
     * and for a target the batch already holds under another name
     * (links and relative paths resolved): a run never writes one file
     * twice. */
    bool add(const std::string &path, const std::string &bytes, std::string *message);
    /* reserve: add() before the bytes are known, so that a run learns
     * before its work whether it can write its files: the same checks
     * and an empty temporary file now (the file's index is size() - 1
     * after it); fill(index) gives the bytes later. False with
     * `*message` as add's, and as "PATH: cannot write TEMP: why". */
    bool reserve(const std::string &path, std::string *message);
    bool fill(size_t index, const std::string &bytes, std::string *message);
    /* commit: every file into place, in order. When a rename fails the
     * files already put in place by this batch are removed and the
     * others dropped: false with `*message` saying so. The batch is
     * empty afterwards. */
    bool commit(std::string *message);
    /* discard: drops every file not yet in place. */
    void discard();
    size_t size() const { return files_.size(); }
    const std::vector<staged_file> &files() const { return files_; }

private:
    bool stage(const std::string &path, const std::string &bytes, std::string *message);
    std::vector<staged_file> files_;
    std::vector<std::string> keys_;  /* real directory and name of each target */
};

/* same_existing_file: true when both paths name one existing file (the
 * same device and inode). */
bool same_existing_file(const std::string &a, const std::string &b);

#endif
