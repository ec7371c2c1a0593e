/*
 * output - writes a database file so that it appears whole or not at
 * all: the bytes go to a new temporary file in the target's directory,
 * which is flushed to the disk and then renamed over the target.
 */
#include "vxdb.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxdb {

namespace {

constexpr const char *TEMP_SUFFIX = ".tmp-XXXXXX";  /* mkstemp template after the target name */
constexpr mode_t NEW_FILE_MODE = 0666;              /* before the umask, as fopen would create */
constexpr mode_t PERMISSION_BITS = 07777;           /* mode bits kept from a replaced file */

/* directory_of: the directory part of `path` ("." when it has none). */
std::string directory_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

/* write_all: writes all of `bytes` to descriptor `fd`, resuming after
 * short writes and interrupted calls. Returns false with errno set. */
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

/* current_umask: the process's file creation mask (read by setting it
 * and putting it back; the tool has a single thread). */
mode_t current_umask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

/* target_mode: the permission bits the new file gets: those of the file
 * it replaces, or those of a newly created file when there is none. */
mode_t target_mode(const char *path)
{
    struct stat st;
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & PERMISSION_BITS;
    return NEW_FILE_MODE & ~current_umask();
}

/* fill_temp_file: writes `bytes` to the open temporary file, gives it the
 * permission bits `mode`, flushes it to the disk and closes it. */
bool fill_temp_file(int fd, const std::string &bytes, mode_t mode)
{
    bool ok = write_all(fd, bytes) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) return false;
    errno = saved;
    return ok;
}

/* sync_directory: asks for the directory entry of a renamed file to reach
 * the disk; a failure here does not undo the write and is ignored. */
void sync_directory(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

} // namespace

/* write_file_atomic: replaces (or creates) the file at `path` with
 * `bytes`, keeping the permission bits of a file it replaces. On any
 * failure the temporary file is removed, a message is
 * printed, a file already at `path` is left as it was and the result is
 * false. */
bool write_file_atomic(const char *path, const std::string &bytes)
{
    std::string temp = std::string(path) + TEMP_SUFFIX;
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error_in(path, "cannot create a temporary file beside it: %s", strerror(errno));
        return false;
    }
    if (!fill_temp_file(fd, bytes, target_mode(path))) {
        int saved = errno;
        unlink(name.data());
        error_in(path, "cannot write %s: %s", name.data(), strerror(saved));
        return false;
    }
    if (rename(name.data(), path) != 0) {
        int saved = errno;
        unlink(name.data());
        error_in(path, "cannot rename %s into place: %s", name.data(), strerror(saved));
        return false;
    }
    sync_directory(directory_of(path));
    return true;
}

/* same_existing_file: true when both paths name one existing file (same
 * device and inode); false when either does not exist. */
bool same_existing_file(const char *a, const char *b)
{
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace vxdb
