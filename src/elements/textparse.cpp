/*
 * textparse - lines, trimming and strict decimal numbers for the readers
 * of outside text.
 */
#include "textparse.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "utf8.h"
#include "zorvex.h"

namespace vx {

// Trims and tests text, reads decimal numbers more strictly than strtod does, and finds or counts
// lines in place. is_blank and parse_decimal work on what trim returns, so surrounding blanks
// don't matter to them, while all_digits takes its text as given and refuses a blank. A number
// that fails to parse gives false and leaves *value untouched.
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
    // This filter keeps out forms strtod would accept, such as "inf", "nan" and hexadecimal
    // "0x10".
    for (char c : t) {
        if (c >= '0' && c <= '9') any_digit = true;
        else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') return false;
    }
    if (!any_digit) return false;
    char *end = nullptr;
    errno = 0;
    double v = strtod(t.c_str(), &end);
    // The characters alone don't prove the form: "1-2" passes the filter, but strtod stops at the
    // '-', so end falls short.
    if (end != t.c_str() + t.size() || errno == ERANGE) return false;
    if (!double_is_finite_bits(v)) return false;
    *value = v;
    return true;
}

std::string excerpt(const std::string &text, size_t limit)
{
    size_t cut = utf8_cut(text, limit);
    std::string shown = text.substr(0, cut);
    for (size_t i = 0; i < shown.size();) {
        auto b = static_cast<unsigned char>(shown[i]);
        uint32_t c = 0;
        size_t n = b < 0x80 ? 1 : utf8_decode(shown, i, &c);
        // Each bad byte becomes one '?', so the size stays the same and the scan resumes at the
        // next byte.
        if (b < 0x20 || b == 0x7F || n == 0) {
            shown[i] = '?';
            n = 1;
        }
        i += n;
    }
    if (cut < text.size()) shown += "...";
    return shown;
}

// Returns the 1-based number of the first line over the limit, or 0. A '\r' is left out only
// before '\n': with limit 3, "abc\r\n" passes but a final "abc\r" counts 4.
int long_line(const std::string &bytes, size_t limit)
{
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    int number = 1;
    while (p < end) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *stop = nl ? nl : end;
        size_t length = static_cast<size_t>(stop - p);
        if (nl && length > 0 && stop[-1] == '\r') --length;
        if (length > limit) return number;
        if (!nl) break;
        p = nl + 1;
        ++number;
    }
    return 0;
}

size_t newlines_in(std::string_view text)
{
    size_t n = 0;
    const char *p = text.data(), *end = p + text.size();
    while (p < end && (p = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr) {
        ++n;
        ++p;
    }
    return n;
}

bool same_name_nocase(const char *a, size_t a_len, const char *b, size_t b_len)
{
    if (a_len != b_len) return false;
    for (size_t i = 0; i < a_len; ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

} // namespace vx
