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

constexpr uint64_t POW10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr uint64_t POW5[] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125};

/* The number of decimal digits of u (1 for 0). */
int digit_count(uint64_t u)
{
    int n = 1;
    for (; u >= 10; u /= 10) ++n;
    return n;
}

/* Writes the `count` last decimal digits of u, zeros first where u has
 * fewer; returns the end. */
char *put_digits(char *out, uint64_t u, int count)
{
    char *end = out + count;
    for (char *p = end; p != out; u /= 10) *--p = static_cast<char>('0' + u % 10);
    return end;
}

/* Writes `count` copies of c (none for a count below 1). */
char *put_repeated(char *out, char c, long count)
{
    for (long k = 0; k < count; ++k) *out++ = c;
    return out;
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
    uint64_t whole = n / POW10[precision];
    bool minus = std::signbit(v);
    int whole_digits = digit_count(whole);
    long len = (minus ? 1 : 0) + whole_digits + (precision > 0 ? precision + 1 : 0);
    out = put_repeated(out, ' ', width - len);
    if (minus) *out++ = '-';
    out = put_digits(out, whole, whole_digits);
    if (precision == 0) return out;
    *out++ = '.';
    return put_digits(out, n - whole * POW10[precision], precision);
}

char *put_int(char *out, long v, int width, char pad)
{
    if (width == 2 && v >= 0 && v < 100) {  /* the fields of a calendar time */
        out[0] = v >= 10 ? static_cast<char>('0' + v / 10) : pad;
        out[1] = static_cast<char>('0' + v % 10);
        return out + 2;
    }
    unsigned long u = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    int digits = digit_count(u);
    long len = digits + (v < 0 ? 1 : 0);
    if (pad != '0') out = put_repeated(out, ' ', width - len);
    if (v < 0) *out++ = '-';
    if (pad == '0') out = put_repeated(out, '0', width - len);
    return put_digits(out, u, digits);
}

char *put_text(char *out, const char *text)
{
    while (*text != '\0') *out++ = *text++;
    return out;
}

char *put_text_field(char *out, const char *text, size_t len, int width, bool left)
{
    size_t n = strnlen(text, len);
    if (!left) out = put_repeated(out, ' ', width - static_cast<long>(n));
    memcpy(out, text, n);
    out += n;
    if (left) out = put_repeated(out, ' ', width - static_cast<long>(n));
    return out;
}
