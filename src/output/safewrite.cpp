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
constexpr long LOCK_POLL_NS = 10000000;            /* 10 ms between tries of a held lock */
constexpr int LOCK_REOPENS_MAX = 100000;           /* bound on re-opening a file replaced under us */
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];

/* What the signal handler needs, prepared before the temporary file
 * exists: its path, whether it is there, the handlers to go back to. */
char temp_path[PATH_MAX + 32];
volatile sig_atomic_t temp_armed = 0;
struct sigaction previous_action[SIGNAL_COUNT];
bool installed[SIGNAL_COUNT];

extern "C" void remove_temp_on_signal(int sig)
{
    int saved = errno;
    if (temp_armed != 0) unlink(temp_path);
    temp_armed = 0;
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
                          std::string *message)
{
    release();
    double deadline = monotonic_seconds() + timeout_s;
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
            if (monotonic_seconds() >= deadline) {
                close(fd);
                char waited[64];
                snprintf(waited, sizeof waited, "%g", timeout_s);
                return fail(name, std::string("another run is changing it (waited ") + waited + " s); nothing written",
                            message);
            }
            timespec pause = {0, LOCK_POLL_NS};
            nanosleep(&pause, nullptr);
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

bool replace_file(const std::string &name, const std::string &target, const std::string &bytes,
                  std::string *message, const replace_options &options)
{
    struct stat old;
    bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return fail(name, "not a regular file; not replaced", message);
    std::string dir = directory_of(target);
    std::string where = target == name ? "beside it" : "beside " + target;
    std::string temp = dir + "/" + TEMP_NAME;
    if (temp.size() >= sizeof temp_path)
        return fail(name, "cannot create a temporary file " + where + ": path too long", message);

    int fd = -1;
    int create_errno = 0;
    {
        signals_blocked guard;
        install_cleanup();
        memcpy(temp_path, temp.c_str(), temp.size() + 1);
        fd = mkstemp(temp_path);
        create_errno = errno;
        if (fd >= 0) temp_armed = 1;
        else restore_handlers();
    }
    if (fd < 0) return fail(name, "cannot create a temporary file " + where + ": " + strerror(create_errno), message);
    std::string made = temp_path;

    auto abandon = [&](const std::string &what, int err) {
        {
            signals_blocked guard;
            unlink(made.c_str());
            temp_armed = 0;
            restore_handlers();
        }
        return fail(name, what + ": " + strerror(err), message);
    };
    if (!fill_temp_file(fd, bytes, exists ? &old : nullptr)) return abandon("cannot write " + made, errno);
    if (options.before_rename) options.before_rename();
    int rename_errno = 0;
    {
        signals_blocked guard;
        if (rename(made.c_str(), target.c_str()) != 0) rename_errno = errno;
        else {
            temp_armed = 0;
            restore_handlers();
        }
    }
    if (rename_errno != 0) return abandon("cannot rename " + made + " into place", rename_errno);
    sync_directory(dir);
    return true;
}
