/*
 * text - messages and the small text helpers of the database tool:
 * reading a whole file, splitting it into lines, trimming and strict
 * number parsing.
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

/* is_space: true for the white-space characters of the C locale. */
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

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

/* split_lines: the lines of a text, numbered from 1, without their line
 * endings ("\n" or "\r\n"). A last line without a newline counts; an
 * empty text has no lines. */
std::vector<text_line> split_lines(const std::string &bytes)
{
    std::vector<text_line> lines;
    size_t start = 0;
    int number = 1;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        size_t stop = end;
        if (stop > start && bytes[stop - 1] == '\r') --stop;
        lines.push_back(text_line{number++, bytes.substr(start, stop - start)});
        start = end + 1;
    }
    return lines;
}

/* trim: `text` without leading and trailing white space. */
std::string trim(const std::string &text)
{
    size_t first = 0, last = text.size();
    while (first < last && is_space(text[first])) ++first;
    while (last > first && is_space(text[last - 1])) --last;
    return text.substr(first, last - first);
}

/* is_blank: true when `text` holds nothing but white space. */
bool is_blank(const std::string &text) { return trim(text).empty(); }

/* all_digits: true when `text` is one or more decimal digits. */
bool all_digits(const std::string &text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

/*
 * parse_decimal: reads `text` (surrounding spaces allowed) as a decimal
 * number: optional sign, digits with an optional point, optional
 * exponent. Words such as "nan" or "inf", hexadecimal forms and trailing
 * characters are refused, and so is a result that is not finite.
 */
bool parse_decimal(const std::string &text, double *value)
{
    std::string t = trim(text);
    if (t.empty()) return false;
    bool any_digit = false;
    for (char c : t) {
        if (c >= '0' && c <= '9') any_digit = true;
        else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') return false;
    }
    if (!any_digit) return false;
    char *end = nullptr;
    errno = 0;
    double v = strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || errno == ERANGE) return false;
    if (!double_is_finite_bits(v)) return false;
    *value = v;
    return true;
}

/* same_name_nocase: true when the two texts of the given lengths are
 * equal without regard to the case of ASCII letters. */
bool same_name_nocase(const char *a, size_t a_len, const char *b, size_t b_len)
{
    if (a_len != b_len) return false;
    for (size_t i = 0; i < a_len; ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

} // namespace vxdb
