/*
 * text - messages of the database tool and reading a whole file.
 */
#include "vxdb.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace vxdb {

namespace {

constexpr size_t READ_CHUNK = 65536;  /* bytes read per fread call */

/* Prints "vxdb: PREFIX" followed by the formatted message and a newline. */
void vreport(const char *prefix, const char *format, va_list args)
{
    fprintf(stderr, "vxdb: %s", prefix);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
}

} // namespace

/* error_at: reports an error in line `line` of `file` on stderr, as
 * "vxdb: FILE:LINE: message". */
void error_at(const char *file, int line, const char *format, ...)
{
    char prefix[4096];
    snprintf(prefix, sizeof prefix, "%s:%d: ", file, line);
    va_list args;
    va_start(args, format);
    vreport(prefix, format, args);
    va_end(args);
}

/* error_in: reports an error about `file` as a whole, as
 * "vxdb: FILE: message". */
void error_in(const char *file, const char *format, ...)
{
    char prefix[4096];
    snprintf(prefix, sizeof prefix, "%s: ", file);
    va_list args;
    va_start(args, format);
    vreport(prefix, format, args);
    va_end(args);
}

/* read_whole_file: reads the file at `path` into `bytes`. Returns false,
 * after a message, when it cannot be opened or read (a directory fails
 * at the read). */
bool read_whole_file(const char *path, std::string *bytes)
{
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        error_in(path, "cannot open: %s", strerror(errno));
        return false;
    }
    bytes->clear();
    char chunk[READ_CHUNK];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, got);
    bool failed = ferror(f) != 0;
    int read_errno = errno;
    fclose(f);
    if (failed) error_in(path, "cannot read: %s", strerror(read_errno));
    return !failed;
}

} // namespace vxdb
