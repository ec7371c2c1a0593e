/*
 * text - messages of the database tool, its standard output and small
 * shared helpers of the commands.
 */
#include "vxdb.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>

#include "date.h"
#include "timetext.h"

namespace vxdb {

namespace {

/* The first failure of a write to the standard output (0: none). */
int stdout_errno = 0;

} // namespace

void error(const std::string &message) { fprintf(stderr, "vxdb: %s\n", message.c_str()); }

void error_in(const std::string &file, const char *format, ...)
{
    fprintf(stderr, "vxdb: %s: ", file.c_str());
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}

void note(const std::string &message) { fprintf(stderr, "vxdb: %s\n", message.c_str()); }

void out(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vfprintf(stdout, format, args);
    va_end(args);
    if (n < 0 && stdout_errno == 0) stdout_errno = errno != 0 ? errno : EIO;
}

bool finish_output()
{
    errno = 0;
    if (fflush(stdout) != 0 && stdout_errno == 0) stdout_errno = errno != 0 ? errno : EIO;
    if (stdout_errno == 0 && ferror(stdout)) stdout_errno = EIO;
    if (stdout_errno == 0) return true;
    /* A reader that went away (a pager quit, "| head") wants no more: a
     * quiet failure, since the message would only clutter its terminal. */
    if (stdout_errno != EPIPE) fprintf(stderr, "vxdb: cannot write the standard output: %s\n", strerror(stdout_errno));
    return false;
}

std::string counted(long n, const char *noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

bool usage_error(const std::string &message)
{
    error(message);
    print_usage(stderr);
    return false;
}

bool read_at_time(const char *text, double *mjd)
{
    std::string message;
    if (parse_utc_time(text, mjd, &message)) return true;
    return usage_error("--at: " + message);
}

double clock_mjd() { return mjd_now(); }

} // namespace vxdb
