/*
 * vxfopen - finds the shared data files: first in the directory named by
 * VANTORIX, then in the current directory.
 *
 * The family's files were made on systems whose file names ignore case,
 * and they are named in mixed case ("VX.qth"). Here names are
 * case-sensitive, so a name is matched exactly first and then, failing
 * that, against the directory's entries without regard to case.
 */
#include "vxfiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "asserty.h"

namespace {

constexpr size_t PATH_BUFFER = PATH_MAX;  /* the system's longest path, with its NUL */
constexpr char PATH_SEPARATOR = '/';

/* ASCII case-insensitive equality; other bytes must match exactly. */
bool same_name_ignoring_case(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
        if (*a == '\0') return true;
    }
}

/* Joins directory and name into `path` (PATH_BUFFER bytes). False when
 * the whole does not fit: no such path can be opened, and a cut one
 * could name another file. */
bool join_path(char *path, const char *dir, const char *name)
{
    size_t n = 0;
    bool fits = true;
    auto append = [&](const char *s) {
        for (; *s != '\0' && fits; ++s) {
            fits = n + 1 < PATH_BUFFER;
            if (fits) path[n++] = *s;
        }
    };
    if (dir != nullptr) {
        const char separator[] = {PATH_SEPARATOR, '\0'};
        append(dir);
        append(separator);
    }
    append(name);
    path[n] = '\0';
    return fits;
}

/* Whether a failed open(2) means that something exists at the path
 * (denied access, a loop of links, ...) rather than that nothing does. */
bool exists_but_unopenable(int err) { return err != ENOENT && err != ENOTDIR && err != ENAMETOOLONG; }

/*
 * open_stream: fopen for the read modes of the data files, but opened
 * without blocking, so that a FIFO or a device in a file's place cannot
 * hang the run; the callers then see what kind of file they got. Other
 * modes go to fopen. Sets *found_unopenable when the path exists and
 * could not be opened.
 */
FILE *open_stream(const char *path, const char *mode, bool *found_unopenable)
{
    if (strchr(mode, 'w') != nullptr || strchr(mode, 'a') != nullptr || strchr(mode, '+') != nullptr)
        return fopen(path, mode);
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (exists_but_unopenable(errno)) *found_unopenable = true;
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *f = fdopen(fd, mode);
    if (f == nullptr) close(fd);
    return f;
}

/*
 * Opens `name` in directory `dir` (the current directory when `dir` is
 * null): the exact name first, then the first entry whose name equals it
 * without regard to case. `dir` may be empty, meaning the root.
 */
FILE *open_in_dir(const char *dir, const char *name, const char *mode, bool *found_unopenable)
{
    char path[PATH_BUFFER];
    if (!join_path(path, dir, name)) return nullptr;
    FILE *f = open_stream(path, mode, found_unopenable);
    if (f != nullptr) return f;

    DIR *d = opendir(dir == nullptr ? "." : (dir[0] == '\0' ? "/" : dir));
    if (d == nullptr) return nullptr;
    while (struct dirent *entry = readdir(d)) {
        if (!same_name_ignoring_case(entry->d_name, name) || !join_path(path, dir, entry->d_name)) continue;
        f = open_stream(path, mode, found_unopenable);
        if (f != nullptr) break;
    }
    closedir(d);
    return f;
}

} // namespace

const char *vx_data_dir() { return getenv("VANTORIX"); }

bool vx_data_path(const char *name, char *path)
{
    const char *dir = vx_data_dir();
    return dir != nullptr && join_path(path, dir, name);
}

/*
 * vx_fopen_found: opens a data file by its bare name: in the VANTORIX
 * directory (the whole value) when that variable is set, else under the
 * bare name, and failing that in the current directory.
 * Returns the stream, or null when neither attempt opens it; then
 * *found_unopenable tells whether some attempt found the file but could
 * not open it (denied access, say). Prints nothing.
 */
FILE *vx_fopen_found(const char *name, const char *mode, bool *found_unopenable)
{
    TRACE_MARK("vxfopen : vx_fopen");
    *found_unopenable = false;
    FILE *f = open_in_dir(vx_data_dir(), name, mode, found_unopenable);
    if (f != nullptr) return f;
    return open_in_dir(nullptr, name, mode, found_unopenable);
}

/* vx_fopen: vx_fopen_found without the reason of a failure. */
FILE *vx_fopen(const char *name, const char *mode)
{
    bool found_unopenable;
    return vx_fopen_found(name, mode, &found_unopenable);
}

FILE *open_data_file(const char *path, bool *found_unopenable)
{
    *found_unopenable = false;
    return open_stream(path, "rb", found_unopenable);
}

/* is_regular_stream: whether the stream reads a regular file (not a
 * directory, FIFO, device or socket). */
bool is_regular_stream(FILE *f)
{
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}
