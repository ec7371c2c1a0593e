/* The cheaper routes to the C library's exact results: each is compared
 * bit for bit with the library routine it stands for, over arguments
 * chosen where a shortcut would go wrong and over the arguments the
 * model and the report really pass. */
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "constants.h"
#include "fastmath.h"
#include "fixedtext.h"
#include "keplr.h"

namespace {

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

/* Whether two results are the same double (any NaN matches any NaN:
 * the library's NaN payloads are not part of its contract). */
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b); }

/* The n doubles next to v on each side, and v. */
std::vector<double> around(double v, int n)
{
    std::vector<double> out{v};
    double lo = v, hi = v;
    for (int k = 0; k < n; ++k) {
        lo = std::nextafter(lo, -HUGE_VAL);
        hi = std::nextafter(hi, HUGE_VAL);
        out.push_back(lo);
        out.push_back(hi);
    }
    return out;
}

/* Counts the arguments where exact_fmod and std::fmod differ; prints
 * the first few. */
int fmod_mismatches(const std::vector<double> &xs, double y, const char *what)
{
    int bad = 0;
    for (double x : xs) {
        double got = exact_fmod(x, y), want = std::fmod(x, y);
        if (!same(got, want) && ++bad <= 5)
            ADD_FAILURE() << what << ": exact_fmod(" << std::hexfloat << x << ", " << y << ") = " << got
                          << ", fmod gives " << want;
    }
    return bad;
}

TEST(ExactFmod, NearMultiplesAndHalfwaysOfTwoPi)
{
    /* Multiples k 2 pi as rounded, and halfway points, with their
     * neighbours: there the rounded quotient lands on or across an
     * integer and the first guess of k is one off. */
    std::vector<double> xs;
    for (double k : {1.0, 2.0, 3.0, 7.0, 100.0, 12345.0, 43241.0, 1e6, 1e9, 4503599627370495.0, 0x1p51, 0x1p52}) {
        for (double v : around(k * TWO_PI, 4)) xs.push_back(v);
        for (double v : around((k + 0.5) * TWO_PI, 2)) xs.push_back(v);
        for (double v : around(k, 2)) xs.push_back(v);
    }
    for (double v : around(TWO_PI, 8)) xs.push_back(v);
    std::vector<double> signed_xs = xs;
    for (double x : xs) signed_xs.push_back(-x);
    EXPECT_EQ(fmod_mismatches(signed_xs, TWO_PI, "near multiples"), 0);
    EXPECT_EQ(fmod_mismatches(signed_xs, -TWO_PI, "negative divisor"), 0);
}

TEST(ExactFmod, SpecialAndExtremeArguments)
{
    const double inf = HUGE_VAL, nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min(), least = std::numeric_limits<double>::min();
    const double most = std::numeric_limits<double>::max();
    /* Zeros of both signs (fmod keeps the sign of x), exact multiples
     * that give zero from a negative x, tiny and subnormal dividends, the
     * ends of the direct path and what lies beyond them. */
    const double xs[] = {0.0, -0.0, 1.0, -1.0, tiny, -tiny, least, 3 * least, 1e-300, 0.5, 6.0, 7.0, -7.0,
                         6.0 * 0x1p-900, 1e15, 0x1p60, 1e300, most, -most, inf, -inf, nan, 12.0, -12.0, 0x1p-890};
    const double ys[] = {TWO_PI, -TWO_PI, 1.0, 3.0, 0.1, 1e-300, 0x1p-900, 0x1p-901, 0x1p900, 0x1p901,
                         tiny, least, most, 1e15, inf, nan, 0.0, -0.0, 6.0, 0x1p-899};
    int bad = 0;
    for (double y : ys) {
        std::vector<double> row(std::begin(xs), std::end(xs));
        for (double x : xs) row.push_back(x * y);  /* exact multiples where x * y is one */
        bad += fmod_mismatches(row, y, "special");
    }
    EXPECT_EQ(bad, 0);
}

TEST(ExactFmod, RandomArgumentsOverTheWholeRange)
{
    std::mt19937_64 rng(20180122);
    std::uniform_int_distribution<uint64_t> any;
    std::uniform_real_distribution<double> exponent(-60.0, 60.0);
    std::vector<double> xs;
    int bad = 0;
    for (int round = 0; round < 200; ++round) {
        /* A random divisor, random dividends of all sizes around it. */
        double y = std::ldexp(1.0 + static_cast<double>(any(rng) >> 12) * 0x1p-52, static_cast<int>(exponent(rng)));
        if (round % 3 == 0) y = -y;
        xs.clear();
        for (int k = 0; k < 500; ++k) {
            double m = 1.0 + static_cast<double>(any(rng) >> 12) * 0x1p-52;
            double x = std::ldexp(m * std::fabs(y), static_cast<int>(exponent(rng)));
            xs.push_back(k % 2 == 0 ? x : -x);
        }
        /* And raw bit patterns: any double at all. */
        for (int k = 0; k < 200; ++k) xs.push_back(std::bit_cast<double>(any(rng)));
        bad += fmod_mismatches(xs, y, "random");
    }
    EXPECT_EQ(bad, 0);
}

TEST(ExactFmod, ArgumentsOfTheModel)
{
    /* The sidereal angle as documented: fmod(6.300388098665736 t -
     * 94630.0807046648, 2 pi), sampled finely over the program's times
     * and coarsely out to 1e14; and mean anomalies of orbits from 0.5 to
     * 17 rev/day up to 1e5 days from their epochs. */
    std::vector<double> xs;
    std::vector<double> times;
    for (double t = 0.0; t < 2e5; t += 0.37) times.push_back(t);
    for (double t = 2e5; t < 1e8; t *= 1.0001) times.push_back(t);
    for (double t = 1e8; t < 1e14; t *= 1.01) times.push_back(t);
    times.push_back(99999999.99999999);
    for (double t : times) {
        double x = 6.300388098665736 * t - 94630.0807046648;
        xs.push_back(x);
        EXPECT_TRUE(same(time_to_GST(t), std::fmod(x, TWO_PI))) << std::hexfloat << t;
    }
    for (double n : {0.5, 1.0027, 2.0, 13.7, 15.54, 17.0})
        for (double dt = -1e5; dt < 1e5; dt += 0.0137 * (1 + std::fabs(dt) / 100))
            xs.push_back(((dt * 1e-5 + n) * dt) * TWO_PI + 1.234);
    EXPECT_EQ(fmod_mismatches(xs, TWO_PI, "model"), 0);
}

TEST(ExactFmod, RaisesNoTrappedFlagForFiniteArguments)
{
    /* The program traps invalid, division by zero and overflow: for a
     * finite x and a finite nonzero y neither routine raises them. */
    const double xs[] = {0.0, 1e-320, 1.0, -5.5e5, 1e15, 0x1p60, 1e300, -1e308};
    const double ys[] = {TWO_PI, 1e-310, 0x1p-900, 1.0, 1e300, -3.0};
    for (double x : xs)
        for (double y : ys) {
            std::feclearexcept(FE_ALL_EXCEPT);
            volatile double r = exact_fmod(x, y);
            (void)r;
            EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0) << x << " " << y;
        }
}

/* ------------------------------------------------------------------ */
/* sincos */

/* The library's sine and cosine called one at a time, through pointers
 * so that the compiler cannot fuse them into one sincos call. */
double (*volatile lib_sin)(double) = ::sin;
double (*volatile lib_cos)(double) = ::cos;

int sincos_mismatches(const std::vector<double> &xs, const char *what)
{
    int bad = 0;
    for (double x : xs) {
        double s = 0, c = 0;
        ::sincos(x, &s, &c);
        double want_s = lib_sin(x), want_c = lib_cos(x);
        if ((!same(s, want_s) || !same(c, want_c)) && ++bad <= 5)
            ADD_FAILURE() << what << ": sincos(" << std::hexfloat << x << ") = " << s << ", " << c << "; sin, cos give "
                          << want_s << ", " << want_c;
    }
    return bad;
}

TEST(SinCos, SameBitsAsSineAndCosine)
{
    /* The model takes the sine and cosine of one angle from one sincos
     * (the compiler fuses a sin and a cos of the same argument, and the
     * finder shares the eccentric anomaly's): that is only right where
     * sincos returns what sin and cos return one at a time. Sampled
     * finely over the angles of the model (eccentric anomalies
     * accumulated over 1e5 days of a low orbit, sidereal angles plus
     * longitudes), around multiples of pi/4 where the reduction is most
     * delicate, and over all sizes up to the largest double. */
    std::vector<double> xs;
    for (double x = -20.0; x < 20.0; x += 0.000731) xs.push_back(x);
    for (double x = 20.0; x < 1.2e7; x *= 1.00003) xs.push_back(x);
    for (double x = -7.0; x < 14.0; x += 0.01) xs.push_back(x + 0x1p-30);
    for (double k = 1; k < 2e6; k = std::floor(k * 1.07) + 1)
        for (double v : around(k * (PI / 4), 3)) xs.push_back(v);
    for (int e = -1074; e <= 1023; ++e)
        for (double m : {1.0, 1.3, 1.7, 1.9999}) {
            xs.push_back(std::ldexp(m, e));
            xs.push_back(-std::ldexp(m, e));
        }
    std::mt19937_64 rng(58139);
    std::uniform_int_distribution<uint64_t> any;
    for (int k = 0; k < 20000; ++k) {
        double x = std::bit_cast<double>(any(rng));
        if (std::isfinite(x)) xs.push_back(x);
    }
    xs.push_back(0.0);
    xs.push_back(-0.0);
    EXPECT_EQ(sincos_mismatches(xs, "angles"), 0);
}

/* ------------------------------------------------------------------ */
/* Fixed-point texts */

std::string printf_fixed(double v, int width, int precision)
{
    char buf[FIXED_TEXT_MAX + 1];
    snprintf(buf, sizeof buf, "%*.*f", width, precision, v);
    return buf;
}

std::string our_fixed(double v, int width, int precision)
{
    char buf[FIXED_TEXT_MAX + 1];
    return std::string(buf, put_fixed(buf, v, width, precision));
}

int fixed_mismatches(const std::vector<double> &vs, int width, int precision, const char *what)
{
    int bad = 0;
    for (double v : vs) {
        std::string got = our_fixed(v, width, precision), want = printf_fixed(v, width, precision);
        if (got != want && ++bad <= 5)
            ADD_FAILURE() << what << ": %" << width << "." << precision << "f of " << std::hexfloat << v << " gives \""
                          << got << "\", printf \"" << want << "\"";
    }
    return bad;
}

TEST(FixedText, TiesNinesAndSignsAsPrintf)
{
    /* Ties of 8 decimals are the odd multiples of 2^-9 (v 10^8 + 1/2 is
     * an integer only for those), of 1 decimal the odd multiples of 1/4:
     * printf rounds them to the even digit. Runs of 9s carry into every
     * digit; a negative value keeps its sign when it rounds to zero. */
    std::vector<double> ties8, ties1, edges;
    for (double base : {0.0, 1.0, 58139.0, 158139.0, 99999999.0})
        for (int k = 1; k < 512; k += 2) {
            ties8.push_back(base + k / 512.0);
            ties8.push_back(-(base + k / 512.0));
        }
    for (double k = -4001; k <= 4001; k += 2) ties1.push_back(k / 4.0);
    for (double v : {99999999.99999999, 99999999.999999995, 9.999999995, 0.999999995, 0.0000000049999, 0.000000005,
                     999999999.99999999, 999999999.0, 1e9, 1e9 - 1e-7, 0.0, -0.0, -1e-300, -4e-9, -6e-9, 5e-324,
                     -5e-324, 2.2250738585072014e-308, 0.1, 0.7, 58139.37, 60000.5, 1e-5, 123456789.123456789})
        for (double w : around(v, 3)) {
            edges.push_back(w);
            edges.push_back(-w);
        }
    EXPECT_EQ(fixed_mismatches(ties8, 14, 8, "ties of 8 decimals"), 0);
    EXPECT_EQ(fixed_mismatches(ties1, 6, 1, "ties of 1 decimal"), 0);
    for (int precision = 0; precision <= FIXED_PRECISION_MAX; ++precision)
        for (int width : {0, 6, 14, 40}) EXPECT_EQ(fixed_mismatches(edges, width, precision, "edges"), 0);
}

TEST(FixedText, TimesOfTheReportAsPrintf)
{
    /* Times from the sample data's epochs to 1e5 days later, finely, and
     * minutes from the reference time; then any double at all (the
     * largest, NaNs and infinities go through snprintf itself). */
    std::vector<double> times, minutes, any_double;
    for (double t = 40000.0; t < 160000.0; t += 0.1371371) times.push_back(t);
    std::mt19937_64 rng(141);
    std::uniform_real_distribution<double> late(1e5, 1e9);
    for (int k = 0; k < 100000; ++k) times.push_back(late(rng));
    for (double m = -1500.0; m < 1.5e6; m += 7.31) minutes.push_back(m);
    std::uniform_int_distribution<uint64_t> any;
    for (int k = 0; k < 50000; ++k) any_double.push_back(std::bit_cast<double>(any(rng)));
    for (double v : {HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::quiet_NaN(),
                     -std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max()})
        any_double.push_back(v);
    EXPECT_EQ(fixed_mismatches(times, 14, 8, "times"), 0);
    EXPECT_EQ(fixed_mismatches(minutes, 6, 1, "minutes"), 0);
    EXPECT_EQ(fixed_mismatches(any_double, 14, 8, "any double"), 0);
    EXPECT_EQ(fixed_mismatches(any_double, 6, 1, "any double"), 0);
}

TEST(FixedText, IntegersAndTextFieldsAsPrintf)
{
    const long values[] = {0, 1, -1, 7, -7, 9, 10, -10, 59, 99, 100, -100, 12345, INT_MAX, INT_MIN, LONG_MAX, LONG_MIN};
    for (long v : values)
        for (int width : {0, 1, 2, 3, 5, 20}) {
            char want[64], got[64];
            snprintf(want, sizeof want, "%*ld", width, v);
            EXPECT_EQ(std::string(got, put_int(got, v, width, ' ')), want) << v << " width " << width;
            snprintf(want, sizeof want, "%0*ld", width, v);
            EXPECT_EQ(std::string(got, put_int(got, v, width, '0')), want) << v << " zeros " << width;
        }
    /* A name field: at most len characters, a NUL ends it early. */
    const char name[] = "ISS (ZARYA)\0hidden";
    for (size_t len : {0UL, 3UL, 11UL, 18UL, 40UL})
        for (int width : {0, 3, 18, 20}) {
            char want[64], got[64];
            snprintf(want, sizeof want, "%-*.*s", width, static_cast<int>(len), name);
            EXPECT_EQ(std::string(got, put_text_field(got, name, len, width, true)), want) << len << " " << width;
            snprintf(want, sizeof want, "%*.*s", width, static_cast<int>(len), name);
            EXPECT_EQ(std::string(got, put_text_field(got, name, len, width, false)), want) << len << " " << width;
        }
}

} // namespace
