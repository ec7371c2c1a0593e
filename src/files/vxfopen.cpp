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

#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include "asserty.h"

namespace {

constexpr size_t DATA_DIR_MAX = 40;  /* characters of VANTORIX that are used */
constexpr size_t PATH_MAX_VX = 80;   /* the path buffer */
constexpr char PATH_SEPARATOR = '/';

/* ASCII case-insensitive equality; other bytes must match exactly. */
bool same_name_ignoring_case(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
        if (*a == '\0') return true;
    }
}

/* Joins directory and name into `path` (PATH_MAX_VX bytes), cutting
 * whatever does not fit; the callers' names always fit. */
void join_path(char *path, const char *dir, const char *name)
{
    size_t n = 0;
    auto append = [&](const char *s) {
        while (*s != '\0' && n + 1 < PATH_MAX_VX) path[n++] = *s++;
    };
    if (dir != nullptr) {
        append(dir);
        if (n + 1 < PATH_MAX_VX) path[n++] = PATH_SEPARATOR;
    }
    append(name);
    path[n] = '\0';
}

/*
 * Opens `name` in directory `dir` (the current directory when `dir` is
 * null): the exact name first, then the first entry whose name equals it
 * without regard to case. `dir` may be empty, meaning the root.
 */
FILE *open_in_dir(const char *dir, const char *name, const char *mode)
{
    char path[PATH_MAX_VX];
    join_path(path, dir, name);
    FILE *f = fopen(path, mode);
    if (f != nullptr) return f;

    DIR *d = opendir(dir == nullptr ? "." : (dir[0] == '\0' ? "/" : dir));
    if (d == nullptr) return nullptr;
    while (struct dirent *entry = readdir(d)) {
        if (!same_name_ignoring_case(entry->d_name, name)) continue;
        join_path(path, dir, entry->d_name);
        f = fopen(path, mode);
        if (f != nullptr) break;
    }
    closedir(d);
    return f;
}

} // namespace

/*
 * vx_fopen: opens a data file by its bare name: in the VANTORIX directory
 * (cut to its first 40 characters) when that variable is set, else under
 * the bare name, and failing that in the current directory. Returns the
 * stream, or null when neither attempt opens it. Prints nothing.
 */
FILE *vx_fopen(const char *name, const char *mode)
{
    TRACE_MARK("vxfopen : vx_fopen");
    const char *env = getenv("VANTORIX");
    FILE *f;
    if (env != nullptr) {
        char dir[DATA_DIR_MAX + 1];
        size_t n = strnlen(env, DATA_DIR_MAX);
        memcpy(dir, env, n);
        dir[n] = '\0';
        f = open_in_dir(dir, name, mode);
    } else {
        f = open_in_dir(nullptr, name, mode);
    }
    if (f != nullptr) return f;
    return open_in_dir(nullptr, name, mode);
}
