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

/*
 * exact_fmod: fmod(x, y), the remainder x - k y (k the integer part of
 * x / y) with the sign of x and a magnitude below |y|, which is always a
 * double: the same value as std::fmod for every x and y, without its
 * bit-by-bit loop.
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
 *      or k + 1 (and converts exactly). fma gives the exact ax - q ay
 *      rounded once. For q = k that value lies in [0, ay) and, being
 *      fmod's result, is a double, so fma returns it unrounded. For
 *      q = k + 1 it lies in [-ay, 0) and rounds to a negative double (a
 *      nonzero multiple of 2^-1074 never rounds to zero), which shows
 *      the miss; the fma with q - 1 = k is then exact as above. An exact
 *      zero comes out +0; fmod's zero has the sign of x, and so has
 *      every result after copysign.
 *   3. No overflow, no division by zero, no invalid operation: nothing
 *      traps on the direct path (the quotient may underflow to zero when
 *      x is tiny, which is masked and harmless).
 *   4. std::fma must be a correctly rounded fused multiply-add: glibc's
 *      is, on every machine (a fused instruction where the processor has
 *      one, exact software otherwise).
 */
inline double exact_fmod(double x, double y)
{
    int ex = static_cast<int>((std::bit_cast<uint64_t>(x) >> DOUBLE_EXP_SHIFT) & DOUBLE_EXP_FIELD);
    int ey = static_cast<int>((std::bit_cast<uint64_t>(y) >> DOUBLE_EXP_SHIFT) & DOUBLE_EXP_FIELD);
    if (ey < EXACT_FMOD_Y_EXP_MIN || ey > EXACT_FMOD_Y_EXP_MAX || ex - ey > EXACT_FMOD_EXP_GAP_MAX)
        return std::fmod(x, y);
    double ax = std::fabs(x), ay = std::fabs(y);
    double q = static_cast<double>(static_cast<int64_t>(ax / ay));
    double r = std::fma(-q, ay, ax);
    if (std::isless(r, 0.0)) r = std::fma(-(q - 1.0), ay, ax);
    return std::copysign(r, x);
}

#endif
