/*
 * textparse.h - the small text helpers of the readers of outside text
 * (element sets, station lists): lines, trimming and strict numbers.
 */
#ifndef TEXTPARSE_H
#define TEXTPARSE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

/* One line of a text file, without its line ending. */
struct text_line {
    int number;        /* 1 for the first line of the file */
    std::string text;
};

/* True for the white-space characters of the C locale. */
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

/* `text` without leading and trailing white space (C locale). */
std::string trim(const std::string &text);

/* True when `text` holds nothing but white space. */
bool is_blank(const std::string &text);

/* True when `text` is one or more decimal digits. */
bool all_digits(const std::string &text);

/* Reads `text` (surrounding white space allowed) as a decimal number:
 * optional sign, digits with an optional point, optional exponent.
 * Words such as "nan" or "inf", hexadecimal forms, trailing characters
 * and magnitudes beyond a double's range (overflowing, or underflowing
 * so that strtod reports ERANGE) are refused (false, *value untouched). */
bool parse_decimal(const std::string &text, double *value);

/* The most characters of a name or field a message repeats. */
constexpr size_t MESSAGE_ECHO_MAX = 60;

/* excerpt: `text` as a message repeats it: at most `limit` bytes (cut
 * before a UTF-8 continuation byte, so no character is split) with "..."
 * after it when cut, and each control character (below 0x20, 0x7F) and
 * each byte that is not part of valid UTF-8 shown as '?', so that a
 * message is always clean UTF-8. */
std::string excerpt(const std::string &text, size_t limit = MESSAGE_ECHO_MAX);

/* long_line: the number (from 1) of the first line of `bytes` with more
 * than `limit` characters, its line ending ("\n" or "\r\n") not counted;
 * 0 when there is none. */
int long_line(const std::string &bytes, size_t limit);

/* newlines_in: the line feeds in `text` (found with memchr, fast over
 * long lines). */
size_t newlines_in(std::string_view text);

/* True when the two texts of the given lengths are equal without regard
 * to the case of ASCII letters. */
bool same_name_nocase(const char *a, size_t a_len, const char *b, size_t b_len);

} // namespace vx

#endif
