/*
 * fastmath.h - cheaper ways to the very same doubles as the C library's
 * exact functions: every routine here returns, for every argument, the
 * bits that the library routine it stands for returns.
 */
#ifndef FASTMATH_H
#define FASTMATH_H

#include <bit>
#include <cmath>
#include <cstdint>

/* Bounds of the direct path of exact_fmod (see there), on the biased
 * binary exponents of |x| and |y|. */
constexpr int EXACT_FMOD_Y_EXP_MIN = 1023 - 900;  /* |y| >= 2^-900: no subnormal steps */
constexpr int EXACT_FMOD_Y_EXP_MAX = 1023 + 900;  /* |y| < 2^901 */
constexpr int EXACT_FMOD_EXP_GAP_MAX = 51;        /* |x| < 2^52 |y|: the quotient is below 2^52 */
constexpr int DOUBLE_EXP_SHIFT = 52;              /* the exponent field of a double's bits */
constexpr uint64_t DOUBLE_EXP_FIELD = 0x7FF;

/* Veltkamp's splitter for doubles, 2^27 + 1: c = SPLIT a, a_hi = c - (c - a)
 * keeps the high 26 bits of a, a - a_hi the rest. */
constexpr double VELTKAMP_SPLIT = 134217729.0;

/*
 * exact_fmod: fmod(x, y), the remainder x - k y (k the integer part of
 * x / y) with the sign of x and a magnitude below |y|, which is always a
 * double: the same value as std::fmod for every x and y, without its
 * bit-by-bit loop and without a fused multiply-add (a library call, and
 * slow in software on processors without one).
 *
 * Given:
 *   x, y  double  dividend and divisor
 * Returned (function value):
 *   double        fmod(x, y), bit for bit (the sign of a zero included)
 * Notes:
 *   1. Direct path for 2^-900 <= |y| < 2^901 and a binary exponent of
 *      |x| at most 51 above that of |y| (so |x / y| < 2^52); every other
 *      argument, NaNs, infinities and a zero y included, goes to
 *      std::fmod (which raises what it raises). The bounds are tested on
 *      the exponent bits, with integers: no floating-point operation
 *      happens before they hold, whatever the compiler hoists.
 *   2. Why the direct path is exact. Let ax = |x|, ay = |y|, Q = ax/ay
 *      < 2^52 and k = floor(Q). The rounded quotient is Q (1 + d), |d| <=
 *      2^-53, within Q 2^-53 < 1/2 of Q; and it is at least k, since k is
 *      a double and rounding is monotonic. So q, its integer part, is k
 *      or k + 1 (and converts exactly).
 *      Dekker's product (Veltkamp's split of q and ay into 26-bit halves,
 *      whose four products are exact) gives p + err = q ay exactly, p the
 *      rounded product; the bounds keep every partial product a normal
 *      double (at least 2^-953) and below 2^953. ax - p is exact by
 *      Sterbenz's lemma: for q >= 1, p/2 <= ax <= 2p (ax lies within
 *      [k ay, (k + 1) ay) and q is k or k + 1); for q = 0, p = err = 0.
 *      So (ax - p) - err is one rounding of the exact ax - q ay. For q =
 *      k that value is fmod's result, a double, so it comes out exact.
 *      For q = k + 1 it is that result less ay, in [-ay, 0): a multiple
 *      of the spacing of ay's doubles no larger than ay when ax >= ay,
 *      or ax - ay with ay/2 <= ax < ay (Sterbenz) when q = 1 and k = 0;
 *      a double either way, so it too comes out exact, and negative.
 *      Adding ay then gives fmod's result, a double, exactly. An exact
 *      zero comes out +0; fmod's zero has the sign of x, and so has
 *      every result after copysign.
 *   3. No overflow, no division by zero, no invalid operation: nothing
 *      traps on the direct path (the quotient may underflow to zero when
 *      x is tiny, which is masked and harmless).
 *   4. The expressions must be evaluated as written, one rounding each:
 *      the build contracts nothing into fused multiply-adds.
 */
inline double exact_fmod(double x, double y)
{
    int ex = static_cast<int>((std::bit_cast<uint64_t>(x) >> DOUBLE_EXP_SHIFT) & DOUBLE_EXP_FIELD);
    int ey = static_cast<int>((std::bit_cast<uint64_t>(y) >> DOUBLE_EXP_SHIFT) & DOUBLE_EXP_FIELD);
    if (ey < EXACT_FMOD_Y_EXP_MIN || ey > EXACT_FMOD_Y_EXP_MAX || ex - ey > EXACT_FMOD_EXP_GAP_MAX)
        return std::fmod(x, y);
    double ax = std::fabs(x), ay = std::fabs(y);
    double q = static_cast<double>(static_cast<int64_t>(ax / ay));
    /* p + err = q ay exactly. */
    double p = q * ay;
    double cq = VELTKAMP_SPLIT * q, q_hi = cq - (cq - q), q_lo = q - q_hi;
    double cy = VELTKAMP_SPLIT * ay, y_hi = cy - (cy - ay), y_lo = ay - y_hi;
    double err = q_lo * y_lo - (((p - q_hi * y_hi) - q_lo * y_hi) - q_hi * y_lo);
    double r = (ax - p) - err;
    if (std::isless(r, 0.0)) r = r + ay;
    return std::copysign(r, x);
}

#endif
