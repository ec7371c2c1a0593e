/*
 * fixedtext - the report's number texts, written straight into a buffer
 * with the characters printf would write.
 */
#include "fixedtext.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

__extension__ using uint128 = unsigned __int128;

constexpr double FIXED_EXACT_MAX = 1e9;        /* |v| below this: v 10^9 < 2^63, integers suffice */
constexpr int DOUBLE_FRACTION_BITS = 52;
constexpr int DOUBLE_EXPONENT_BIAS = 1075;     /* v = m 2^(biased exponent - 1075) */
constexpr int SUBNORMAL_EXPONENT = -1074;
constexpr int SHIFT_LIMIT = 128;               /* shifts of a 128-bit value stay below this */
constexpr int DIGITS_MAX = 24;                 /* digits of a 64-bit value and a sign, with room */

constexpr uint64_t POW10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr uint64_t POW5[] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125};

/* Writes the decimal digits of u, the last one just before `end`;
 * returns where the first one is. */
char *digits_before(char *end, uint64_t u)
{
    do {
        *--end = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    return end;
}

/* Puts the text [from, to) into a field of `width`, blanks first. */
char *right_aligned(char *out, const char *from, const char *to, int width)
{
    long len = to - from;
    for (long k = len; k < width; ++k) *out++ = ' ';
    memcpy(out, from, static_cast<size_t>(len));
    return out + len;
}

/* |v| 10^precision rounded to the nearest integer, a tie to the even one,
 * for |v| < FIXED_EXACT_MAX. */
uint64_t scaled_rounded(double v, int precision)
{
    uint64_t b = std::bit_cast<uint64_t>(v);
    int biased = static_cast<int>((b >> DOUBLE_FRACTION_BITS) & 0x7FF);
    uint64_t m = b & ((uint64_t{1} << DOUBLE_FRACTION_BITS) - 1);
    int e = SUBNORMAL_EXPONENT;
    if (biased != 0) {
        m |= uint64_t{1} << DOUBLE_FRACTION_BITS;
        e = biased - DOUBLE_EXPONENT_BIAS;
    }
    /* |v| 10^P = m 5^P 2^-shift with m 5^P < 2^74; |v| < 2^30 makes e at
     * most -23, so shift >= 14. */
    uint128 x = static_cast<uint128>(m) * POW5[precision];
    int shift = -(e + precision);
    if (shift >= SHIFT_LIMIT) return 0;  /* below 2^74 2^-128: less than one half */
    uint64_t n = static_cast<uint64_t>(x >> shift);
    uint128 rest = x - (static_cast<uint128>(n) << shift);
    uint128 half = static_cast<uint128>(1) << (shift - 1);
    if (rest > half || (rest == half && (n & 1) != 0)) ++n;
    return n;
}

} // namespace

char *put_fixed(char *out, double v, int width, int precision)
{
    if (!(precision >= 0 && precision <= FIXED_PRECISION_MAX && std::isless(std::fabs(v), FIXED_EXACT_MAX))) {
        int n = snprintf(out, FIXED_TEXT_MAX, "%*.*f", width, precision, v);
        return out + (n < 0 ? 0 : n);
    }
    uint64_t n = scaled_rounded(v, precision);
    char text[DIGITS_MAX];
    char *end = text + sizeof text;
    char *p = end;
    if (precision > 0) {
        uint64_t frac = n % POW10[precision];
        for (int k = 0; k < precision; ++k) {
            *--p = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        *--p = '.';
    }
    p = digits_before(p, n / POW10[precision]);
    if (std::signbit(v)) *--p = '-';
    return right_aligned(out, p, end, width);
}

char *put_int(char *out, long v, int width, char pad)
{
    char text[DIGITS_MAX];
    char *end = text + sizeof text;
    unsigned long u = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    char *p = digits_before(end, u);
    if (pad == '0') {
        long len = (end - p) + (v < 0 ? 1 : 0);
        if (v < 0) *out++ = '-';
        for (long k = len; k < width; ++k) *out++ = '0';
        return right_aligned(out, p, end, 0);
    }
    if (v < 0) *--p = '-';
    return right_aligned(out, p, end, width);
}

char *put_text(char *out, const char *text)
{
    while (*text != '\0') *out++ = *text++;
    return out;
}

char *put_text_field(char *out, const char *text, size_t len, int width, bool left)
{
    size_t n = strnlen(text, len);
    if (!left) return right_aligned(out, text, text + n, width);
    memcpy(out, text, n);
    out += n;
    for (long k = static_cast<long>(n); k < width; ++k) *out++ = ' ';
    return out;
}
