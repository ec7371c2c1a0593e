/* Brent's root and minimum searches on functions with known answers. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "findaos.h"

namespace {

/* Every argument the searched function was called with, in order. */
std::vector<double> calls;
/* When set, each call is also written to stderr, so that a death test
 * can see how many evaluations preceded the end. */
bool echo_calls = false;

double record(double x)
{
    calls.push_back(x);
    if (echo_calls) fprintf(stderr, "eval %zu\n", calls.size());
    return x;
}

double line_minus_1(double x) { return record(x) - 1.0; }
double square_minus_2(double x) { record(x); return x * x - 2.0; }
double cubic(double x) { record(x); return x * x * x - x - 2.0; }  /* root 1.5213797068045676 */
double plus_one(double x) { record(x); return x * x + 1.0; }
double odd_cubic(double x) { record(x); return x * x * x + x; }    /* root exactly 0 */
/* A step at 0 that never returns 0: with tol = 0 the bracket around 0
 * can only shrink by halves down to the smallest subnormal, far more
 * than 100 evaluations. */
double step_at_zero(double x) { record(x); return x >= 0.0 ? 1.0 : -1.0; }

double parabola(double x) { record(x); return (x - 2.0) * (x - 2.0); }
double shifted_parabola(double x) { record(x); return (x - 2.0) * (x - 2.0) + 5.0; }
double quartic(double x) { record(x); return std::pow(x - 0.7, 4) - 3.0; }
double cosine(double x) { record(x); return std::cos(x); }  /* minimum at pi */
/* Decreasing everywhere: the minimum is pressed against the bracket's
 * left end, which a golden-section search reaches only slowly. */
double linear_down(double x) { record(x); return x; }

class Search : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        echo_calls = false;
    }
};

/* Half-width of the bracket brent_zero guarantees around its answer. */
double zero_bound(double root, double tol) { return 2 * (2e-10 * std::fabs(root) + 0.5 * tol) + 1e-15; }

struct zero_case {
    search_fn f;
    double a, b, tol, root;
};

TEST_F(Search, ZeroFindsKnownRoots)
{
    const zero_case cases[] = {
        {square_minus_2, 0.0, 2.0, 1e-6, std::sqrt(2.0)},
        {square_minus_2, 2.0, 0.0, 1e-6, std::sqrt(2.0)},   /* a > b accepted */
        {square_minus_2, 1.0, 100.0, 1e-9, std::sqrt(2.0)},
        {cubic, 1.0, 2.0, 1e-8, 1.5213797068045676},
        {cubic, 2.0, 1.0, 1e-8, 1.5213797068045676},
        {cubic, -3.0, 10.0, 0.0, 1.5213797068045676},        /* tol 0: 2e-10 |b| */
        {line_minus_1, -5.0, 3.0, 0.0, 1.0},
        {square_minus_2, 0.0, 2.0, 0.0, std::sqrt(2.0)},
    };
    for (const zero_case &c : cases) {
        calls.clear();
        double r = brent_zero(c.f, c.a, c.b, c.tol);
        EXPECT_NEAR(r, c.root, zero_bound(c.root, c.tol)) << c.a << " " << c.b << " " << c.tol;
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0], c.a);  /* f(a) first, then f(b) */
        EXPECT_EQ(calls[1], c.b);
        EXPECT_LE(calls.size(), 102u);
        for (double x : calls) {  /* never outside the bracket */
            EXPECT_GE(x, std::fmin(c.a, c.b));
            EXPECT_LE(x, std::fmax(c.a, c.b));
        }
    }
}

TEST_F(Search, ZeroWithARootAtAnEnd)
{
    /* f(a) = 0: the ends swap roles and a comes back at once. */
    EXPECT_EQ(brent_zero(line_minus_1, 1.0, 3.0, 1e-6), 1.0);
    EXPECT_EQ(calls.size(), 2u);
    calls.clear();
    EXPECT_EQ(brent_zero(line_minus_1, 1.0, -3.0, 0.0), 1.0);
    EXPECT_EQ(calls.size(), 2u);
    /* f(b) = 0: returned at the first convergence test. */
    calls.clear();
    EXPECT_EQ(brent_zero(line_minus_1, -7.0, 1.0, 1e-6), 1.0);
    EXPECT_EQ(calls.size(), 2u);
    calls.clear();
    EXPECT_EQ(brent_zero(line_minus_1, 9.0, 1.0, 0.0), 1.0);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(Search, ZeroAtExactlyZeroWithNoTolerance)
{
    /* tol1 is 0 near a root at 0: the answer must be an exact zero of f. */
    double r = brent_zero(odd_cubic, -1.0, 2.0, 0.0);
    EXPECT_EQ(odd_cubic(r), 0.0);
    EXPECT_LE(calls.size(), 103u);
}

TEST_F(Search, ZeroDeathWhenTheEndsHaveTheSameSign)
{
    EXPECT_EXIT(brent_zero(plus_one, -1.0, 1.0, 1e-6), ::testing::ExitedWithCode(3),
                "\nAssertion failed: fa\\*fb <= 0\\.\n  in file search at line 40  \n"
                "Stackdump follows\\.\\.\\.   \n    search : brent_zero   \n");
    EXPECT_EXIT(brent_zero(square_minus_2, 2.0, 3.0, 1e-6), ::testing::ExitedWithCode(3), "at line 40");
    EXPECT_EXIT(brent_zero(square_minus_2, -0.5, 0.5, 1e-6), ::testing::ExitedWithCode(3), "at line 40");
}

TEST_F(Search, ZeroDeathAfterOneHundredIterations)
{
    /* f(a), f(b), then 100 evaluations in the loop: 102 in all, and the
     * check follows the 102nd directly. */
    echo_calls = true;
    EXPECT_EXIT(brent_zero(step_at_zero, -1.0, 2.0, 0.0), ::testing::ExitedWithCode(3),
                "eval 102\n\nAssertion failed: \\(\"exceeded max iteration\",0\\)\n"
                "  in file search at line 75  \n"
                "Stackdump follows\\.\\.\\.   \n    search : brent_zero   \n");
}

struct minimum_case {
    search_fn f;
    double ax, bx, cx, tol, xmin;
};

TEST_F(Search, MinimumFindsKnownMinima)
{
    const minimum_case cases[] = {
        {parabola, 0.0, 1.0, 5.0, 1e-6, 2.0},
        {parabola, 5.0, 1.0, 0.0, 1e-6, 2.0},
        {shifted_parabola, -10.0, 0.0, 10.0, 1e-4, 2.0},
        {quartic, 0.0, 0.5, 2.0, 1e-5, 0.7},
        {cosine, 2.0, 3.0, 4.0, 1e-7, 3.141592653589793},
        {cosine, 2.0, 3.0, 4.0, 0.0, 3.141592653589793},
        {parabola, 1.0, 1.5, 3.0, 0.0, 2.0},
    };
    for (const minimum_case &c : cases) {
        calls.clear();
        double fb = c.f(c.bx);
        calls.clear();
        double x = brent_minimum(c.ax, NAN, c.bx, fb, c.cx, NAN, c.f, c.tol);
        /* An abscissa, not the value. The quartic's flat bottom is
         * located only to the fourth root of the value's resolution. */
        double slack = c.f == quartic ? 2e-3 : c.f == shifted_parabola ? 1e-3 : 4 * (c.tol + 1e-10) + 1e-7;
        EXPECT_NEAR(x, c.xmin, slack) << c.ax << " " << c.cx << " " << c.tol;
        EXPECT_LE(calls.size(), 100u);
        ASSERT_FALSE(calls.empty());
        EXPECT_NE(calls[0], c.bx);  /* fb is the caller's, not evaluated again */
    }
}

TEST_F(Search, MinimumFirstStepIsTheFiveDigitGoldenFraction)
{
    /* From x = a toward b = 1: e = 1, d = 0.38196 exactly. */
    double fb = parabola(0.0);
    calls.clear();
    (void)brent_minimum(0.0, 0.0, 0.0, fb, 1.0, 0.0, parabola, 1e-6);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], 0.38196);
    /* From x past the middle the step goes toward a. */
    calls.clear();
    (void)brent_minimum(0.0, 0.0, 0.75, parabola(0.75), 1.0, 0.0, parabola, 1e-6);
    EXPECT_EQ(calls[1], 0.75 + 0.38196 * (0.0 - 0.75));
}

TEST_F(Search, MinimumIgnoresTheEndValuesAndTheirOrder)
{
    const double fb = 1.0;  /* parabola(1) */
    std::vector<std::vector<double>> runs;
    std::vector<double> results;
    const double ends[][4] = {{0.0, 5.0, 4.0, 9.0}, {5.0, 0.0, 9.0, 4.0}, {0.0, 5.0, NAN, -1e300}, {5.0, 0.0, 1e300, NAN}};
    for (const auto &e : ends) {
        calls.clear();
        results.push_back(brent_minimum(e[0], e[2], 1.0, fb, e[1], e[3], parabola, 1e-8));
        runs.push_back(calls);
    }
    for (size_t k = 1; k < runs.size(); ++k) {
        EXPECT_EQ(results[k], results[0]) << k;
        EXPECT_EQ(runs[k], runs[0]) << k;  /* the same evaluations, in the same order */
    }
}

TEST_F(Search, MinimumOfAZeroWidthBracketIsItsPoint)
{
    double x = brent_minimum(3.0, 0.0, 3.0, 7.0, 3.0, 0.0, parabola, 0.0);
    EXPECT_EQ(x, 3.0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Search, MinimumDeathAfterOneHundredIterations)
{
    /* Golden sections from 1e30 toward 0 with a tolerance of 1e-10 need
     * about 190 steps. */
    echo_calls = true;
    EXPECT_EXIT(brent_minimum(0.0, 0.0, 5e29, 5e29, 1e30, 0.0, linear_down, 0.0), ::testing::ExitedWithCode(3),
                "eval 100\n\nAssertion failed: \\(\"exceeded max iteration\",0\\)\n"
                "  in file search at line 138  \n"
                "Stackdump follows\\.\\.\\.   \n    search : brent_minimum   \n");
}

} // namespace
