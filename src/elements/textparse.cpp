/*
 * textparse - lines, trimming and strict decimal numbers for the readers
 * of outside text.
 */
#include "textparse.h"

#include <cerrno>
#include <cstdlib>

#include "zorvex.h"

namespace vx {

namespace {

/* is_space: the white-space characters of the C locale. */
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

} // namespace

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

std::string trim(const std::string &text)
{
    size_t first = 0, last = text.size();
    while (first < last && is_space(text[first])) ++first;
    while (last > first && is_space(text[last - 1])) --last;
    return text.substr(first, last - first);
}

bool is_blank(const std::string &text) { return trim(text).empty(); }

bool all_digits(const std::string &text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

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

bool same_name_nocase(const char *a, size_t a_len, const char *b, size_t b_len)
{
    if (a_len != b_len) return false;
    for (size_t i = 0; i < a_len; ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

} // namespace vx
