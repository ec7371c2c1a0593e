/*
 * fixedtext.h - the report's number texts written straight into a
 * buffer: the same characters as printf's fixed formats, without the
 * stream machinery and its arbitrary-precision digit loop.
 */
#ifndef FIXEDTEXT_H
#define FIXEDTEXT_H

#include <cstddef>

/* Room that put_fixed may need, its widths and precisions as allowed:
 * the sign, the 309 digits of the largest double, the point and 9
 * decimals, or a width of at most FIXED_WIDTH_MAX. */
constexpr size_t FIXED_TEXT_MAX = 330;
constexpr int FIXED_WIDTH_MAX = 64;
constexpr int FIXED_PRECISION_MAX = 9;

/*
 * put_fixed: writes v as printf's "%W.Pf" does (W = width, P =
 * precision) and returns the end of what it wrote (no NUL).
 *
 * Given:
 *   out        char*   room for FIXED_TEXT_MAX characters
 *   v          double  the value
 *   width      int     0..FIXED_WIDTH_MAX: blanks are put before a shorter text
 *   precision  int     0..FIXED_PRECISION_MAX decimals (0: no point)
 * Returned (function value):
 *   char*      out plus the length of the text
 * Notes:
 *   1. The decimals are those of the exact binary value of v rounded to
 *      the nearest, a tie to the even digit, as the C library rounds in
 *      the default rounding mode; a negative v keeps its sign even when
 *      it rounds to zero, and so does -0.
 *   2. |v| < 1e9 (every time the report prints) is computed exactly with
 *      integers: v = m 2^e, so v 10^P = m 5^P 2^(e+P) and the rounding
 *      looks at the bits shifted out. Anything else, NaNs and infinities
 *      included, is handed to snprintf with the same format.
 */
char *put_fixed(char *out, double v, int width, int precision);

/*
 * put_int: writes v as printf's "%Wd" (pad ' ') or "%0Wd" (pad '0')
 * does: at least `width` characters, blanks before the sign or zeros
 * after it. Returns the end of the text (no NUL); out needs room for
 * max(width, 20) characters.
 */
char *put_int(char *out, long v, int width, char pad);

/* put_text: copies the NUL-terminated text; returns the end (no NUL). */
char *put_text(char *out, const char *text);

/*
 * put_text_field: printf's "%-W.*s" (left = true: the text, then blanks)
 * or "%W.Ws" (left = false: blanks, then the text): at most `len`
 * characters of the text, stopping at a NUL, in a field of at least
 * `width`. Returns the end (no NUL).
 */
char *put_text_field(char *out, const char *text, size_t len, int width, bool left);

#endif
