/*
 * safewrite - locks, symbolic links and atomic replacement of data files
 * (see safewrite.h).
 */
#include "safewrite.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *TEMP_NAME = "vxtmp-XXXXXX";  /* mkstemp template in the target's directory */
constexpr mode_t NEW_FILE_MODE = 0666;             /* before the umask, as fopen would create */
constexpr mode_t PERMISSION_BITS = 07777;          /* mode bits kept from a replaced file */
constexpr double LOCK_POLL_S = 0.01;               /* between tries of a held lock */
constexpr int LOCK_REOPENS_MAX = 100000;           /* bound on re-opening a file replaced under us */
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];

/* The temporary files that exist now, for the signal handler: changed
 * only with the cleanup signals blocked, so that the handler never sees
 * a list in the middle of a change; the handlers to go back to once the
 * list is empty. */
std::vector<std::string> armed_temps;
struct sigaction previous_action[SIGNAL_COUNT];
bool installed[SIGNAL_COUNT];

extern "C" void remove_temp_on_signal(int sig)
{
    int saved = errno;
    for (const std::string &path : armed_temps) unlink(path.c_str());
    /* Back to the previous action, then the signal again: with the
     * default action the process ends as the signal says. It is blocked
     * while this handler runs, so it arrives when the handler returns. */
    for (size_t i = 0; i < SIGNAL_COUNT; ++i)
        if (CLEANUP_SIGNALS[i] == sig) sigaction(sig, &previous_action[i], nullptr);
    raise(sig);
    errno = saved;
}

/* Blocks the cleanup signals while the guarded state changes. */
class signals_blocked {
public:
    signals_blocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : CLEANUP_SIGNALS) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~signals_blocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    signals_blocked(const signals_blocked &) = delete;
    signals_blocked &operator=(const signals_blocked &) = delete;

private:
    sigset_t old_;
};

/* install_cleanup: the handler for each cleanup signal that is not
 * ignored (a program started with a signal ignored keeps it so). Called
 * with the signals blocked. */
void install_cleanup()
{
    for (size_t i = 0; i < SIGNAL_COUNT; ++i) {
        installed[i] = false;
        if (sigaction(CLEANUP_SIGNALS[i], nullptr, &previous_action[i]) != 0) continue;
        if (previous_action[i].sa_handler == SIG_IGN) continue;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = remove_temp_on_signal;
        sigemptyset(&sa.sa_mask);
        for (int s : CLEANUP_SIGNALS) sigaddset(&sa.sa_mask, s);
        installed[i] = sigaction(CLEANUP_SIGNALS[i], &sa, nullptr) == 0;
    }
}

/* restore_handlers: the handlers from before install_cleanup. Called
 * with the signals blocked. */
void restore_handlers()
{
    for (size_t i = 0; i < SIGNAL_COUNT; ++i)
        if (installed[i]) sigaction(CLEANUP_SIGNALS[i], &previous_action[i], nullptr);
}

/* arm: a temporary file for the handler to remove; its handlers are
 * installed with the first. Called with the signals blocked. */
void arm(const std::string &temp)
{
    if (armed_temps.empty()) install_cleanup();
    armed_temps.push_back(temp);
}

/* disarm: the file is gone or in place; the handlers of before go back
 * with the last. Called with the signals blocked. */
void disarm(const std::string &temp)
{
    for (auto it = armed_temps.begin(); it != armed_temps.end(); ++it)
        if (*it == temp) {
            armed_temps.erase(it);
            break;
        }
    if (armed_temps.empty()) restore_handlers();
}

std::string directory_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool fail(const std::string &name, const std::string &what, std::string *message)
{
    *message = name + ": " + what;
    return false;
}

bool write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

mode_t current_umask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

/* fill_temp_file: the bytes, owner, mode and a flush to the disk; closes
 * the file. `old` describes the replaced file, or is null. */
bool fill_temp_file(int fd, const std::string &bytes, const struct stat *old)
{
    bool ok = write_all(fd, bytes);
    /* The owner first: changing it may clear set-id bits that the mode
     * then puts back. */
    if (ok && old != nullptr && fchown(fd, old->st_uid, old->st_gid) != 0 && errno != EPERM) ok = false;
    mode_t mode = old != nullptr ? (old->st_mode & PERMISSION_BITS) : (NEW_FILE_MODE & ~current_umask());
    if (ok) ok = fchmod(fd, mode) == 0 && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) return false;
    errno = saved;
    return ok;
}

void sync_directory(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

double monotonic_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

/* Whether the descriptor and the path name the same file. */
bool same_file(int fd, const std::string &path, bool *path_exists)
{
    struct stat a, b;
    *path_exists = stat(path.c_str(), &b) == 0;
    return *path_exists && fstat(fd, &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool resolve_final_target(const std::string &path, std::string *target, std::string *message)
{
    std::string p = path;
    for (int hop = 0; hop <= SYMLINK_HOPS_MAX; ++hop) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) {
            if (errno == ENOENT) break;
            return fail(path, std::string("cannot examine ") + p + ": " + strerror(errno), message);
        }
        if (!S_ISLNK(st.st_mode)) break;
        std::vector<char> buf(PATH_MAX + 1);
        ssize_t n = readlink(p.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) return fail(path, std::string("cannot read the link ") + p + ": " + strerror(errno), message);
        std::string link(buf.data(), static_cast<size_t>(n));
        if (link[0] == '/' || p.find('/') == std::string::npos) {
            p = link;
        } else {
            p = directory_of(p);
            p += '/';
            p += link;
        }
        if (hop == SYMLINK_HOPS_MAX) return fail(path, "too many levels of symbolic links", message);
    }
    *target = p;
    return true;
}

target_lock::~target_lock() { release(); }

void target_lock::release()
{
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool target_lock::acquire(const std::string &name, const std::string &target, double timeout_s,
                          std::string *message, const lock_options &options)
{
    release();
    auto now = [&] { return options.now ? options.now() : monotonic_seconds(); };
    double deadline = now() + timeout_s;
    for (int attempt = 0; attempt < LOCK_REOPENS_MAX; ++attempt) {
        /* Read-write where allowed, for NFS, which locks only files open
         * for writing; O_NONBLOCK so that a FIFO cannot hang the open. */
        int fd = open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY))
            fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            if (errno == ENOENT) return true;
            if (errno == EISDIR) return fail(name, "not a regular file; not replaced", message);
            return fail(name, std::string("cannot open to lock it: ") + strerror(errno), message);
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return fail(name, "not a regular file; not replaced", message);
        }
        for (;;) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                int e = errno;
                close(fd);
                return fail(name, std::string("cannot lock: ") + strerror(e), message);
            }
            if (now() >= deadline) {
                close(fd);
                char waited[64];
                snprintf(waited, sizeof waited, "%g", timeout_s);
                return fail(name, std::string("another run is changing it (waited ") + waited + " s); nothing written",
                            message);
            }
            if (options.pause) {
                options.pause(LOCK_POLL_S);
            } else {
                timespec pause = {0, static_cast<long>(LOCK_POLL_S * 1e9)};
                nanosleep(&pause, nullptr);
            }
        }
        bool exists = false;
        if (same_file(fd, target, &exists)) {
            fd_ = fd;
            return true;
        }
        /* Replaced (or removed) while we waited: lock what the name holds now. */
        close(fd);
    }
    return fail(name, "the file keeps being replaced; cannot lock it", message);
}

namespace {

/* make_temp_file: the bytes in a new temporary file beside `target`,
 * with the owner and mode of the file it will replace, flushed to the
 * disk and armed for the signal handler; `*out` names it. */
bool make_temp_file(const std::string &name, const std::string &target, const std::string &bytes, staged_file *out,
                    std::string *message)
{
    struct stat old;
    bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return fail(name, "not a regular file; not replaced", message);
    std::string dir = directory_of(target);
    std::string where = target == name ? "beside it" : "beside " + target;
    std::vector<char> temp(dir.begin(), dir.end());
    temp.push_back('/');
    temp.insert(temp.end(), TEMP_NAME, TEMP_NAME + strlen(TEMP_NAME) + 1);
    if (temp.size() > PATH_MAX) return fail(name, "cannot create a temporary file " + where + ": path too long", message);

    int fd = -1;
    int create_errno = 0;
    {
        signals_blocked guard;
        fd = mkstemp(temp.data());
        create_errno = errno;
        if (fd >= 0) arm(temp.data());
    }
    if (fd < 0) return fail(name, "cannot create a temporary file " + where + ": " + strerror(create_errno), message);
    *out = staged_file{name, target, temp.data()};
    if (!fill_temp_file(fd, bytes, exists ? &old : nullptr)) {
        int e = errno;
        drop_temp_file(*out);
        return fail(name, "cannot write " + out->temp + ": " + strerror(e), message);
    }
    return true;
}

/* put_in_place: renames the temporary file over its target. */
bool put_in_place(const staged_file &f, std::string *message)
{
    int rename_errno = 0;
    {
        signals_blocked guard;
        if (rename(f.temp.c_str(), f.target.c_str()) != 0) rename_errno = errno;
        else disarm(f.temp);
    }
    if (rename_errno != 0) {
        drop_temp_file(f);
        return fail(f.name, "cannot rename " + f.temp + " into place: " + strerror(rename_errno), message);
    }
    sync_directory(directory_of(f.target));
    return true;
}

} // namespace

void drop_temp_file(const staged_file &f)
{
    signals_blocked guard;
    unlink(f.temp.c_str());
    disarm(f.temp);
}

bool replace_file(const std::string &name, const std::string &target, const std::string &bytes,
                  std::string *message, const replace_options &options)
{
    staged_file f;
    if (!make_temp_file(name, target, bytes, &f, message)) return false;
    if (options.before_rename) options.before_rename();
    return put_in_place(f, message);
}

file_batch::~file_batch() { discard(); }

bool file_batch::add(const std::string &path, const std::string &bytes, std::string *message)
{
    return stage(path, bytes, message);
}

bool file_batch::reserve(const std::string &path, std::string *message) { return stage(path, "", message); }

bool file_batch::fill(size_t index, const std::string &bytes, std::string *message)
{
    const staged_file &f = files_.at(index);
    int fd = open(f.temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return fail(f.name, "cannot write " + f.temp + ": " + strerror(errno), message);
    bool ok = write_all(fd, bytes) && fsync(fd) == 0;
    int e = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) return fail(f.name, "cannot write " + f.temp + ": " + strerror(e), message);
    return true;
}

bool file_batch::stage(const std::string &path, const std::string &bytes, std::string *message)
{
    std::string target;
    if (!resolve_final_target(path, &target, message)) return false;
    /* One file under two names (a link, "./", "..") is one file: told by
     * the real directory and the name in it. */
    std::string dir = directory_of(target);
    std::vector<char> real(PATH_MAX + 1);
    std::string key = (realpath(dir.c_str(), real.data()) != nullptr ? std::string(real.data()) : dir) + "/" +
                      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    for (size_t i = 0; i < files_.size(); ++i)
        if (keys_[i] == key) return fail(path, "named twice among the files of this run (also as " + files_[i].name + ")", message);
    staged_file f;
    if (!make_temp_file(path, target, bytes, &f, message)) return false;
    files_.push_back(std::move(f));
    keys_.push_back(std::move(key));
    return true;
}

bool file_batch::commit(std::string *message)
{
    for (size_t i = 0; i < files_.size(); ++i) {
        if (put_in_place(files_[i], message)) continue;
        /* All or nothing: the files of this batch already in place go. */
        for (size_t k = 0; k < i; ++k) unlink(files_[k].target.c_str());
        for (size_t k = i + 1; k < files_.size(); ++k) drop_temp_file(files_[k]);
        if (i > 0) *message += "; the " + std::to_string(i) + " written before it were removed";
        files_.clear();
        keys_.clear();
        return false;
    }
    files_.clear();
    keys_.clear();
    return true;
}

void file_batch::discard()
{
    for (const staged_file &f : files_) drop_temp_file(f);
    files_.clear();
    keys_.clear();
}

bool same_existing_file(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
