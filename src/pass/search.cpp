/*
 * search - Brent's bracketed root search and minimum search on a function
 * of one variable.
 *
 * The function receives nothing but its argument: callers keep whatever
 * else it needs in module state of their own. Neither search keeps state
 * between calls; both end the run through a check when a precondition is
 * broken or they do not converge in 100 evaluations. Compares use the
 * quiet forms, so a NaN from the function cannot trap here.
 */
#include <cmath>

#include "asserty.h"
#include "brent.h"
#include "search.h"

namespace {

constexpr double ZERO_REL_EPS = 2e-10;     /* coefficient of |b| in the root tolerance */
constexpr double MIN_ABS_EPS = 1e-10;      /* added to the minimum search's tolerance */
constexpr double GOLDEN_FRACTION = 0.38196;/* golden-section step, five digits as used */
constexpr int SEARCH_MAX_ITER = 100;

} // namespace

/*
 * brent_zero: a root of f between a and b (either order), where f(a) and
 * f(b) do not have the same sign, to within tol (absolute, in the unit
 * of the argument) plus 2e-10 |b|. Evaluates f(a) first, then f(b).
 */
double brent_zero(search_fn f, double a, double b, double tol)
{
    TRACE_MARK("search : brent_zero");
    double fa = f(a);
    double fb = f(b);
    VX_ASSERT(!std::isgreater(fa * fb, 0.0), "fa*fb <= 0.", "search", CHECK_BRACKET_SIGNS);
    bool converged = false;
    double root = brent_zero_core(f, a, fa, b, fb, brent_zero_rules{ZERO_REL_EPS, tol}, SEARCH_MAX_ITER, &converged);
    if (!converged) assert_fail("(\"exceeded max iteration\",0)", "search", CHECK_ZERO_ITERATIONS);
    return root;
}

/*
 * brent_minimum: the argument of a minimum of f between ax and cx (either
 * order), starting from the inner point bx whose value fb the caller has
 * already computed; fa and fc are not read. The tolerance is tol + 1e-10,
 * absolute. Returns the argument, not the value.
 */
double brent_minimum(double ax, double fa, double bx, double fb, double cx, double fc,
                     search_fn f, double tol)
{
    TRACE_MARK("search : brent_minimum");
    (void)fa;
    (void)fc;
    double a = std::isless(cx, ax) ? cx : ax;
    double b = std::isless(cx, ax) ? ax : cx;
    const brent_minimum_rules rules{0.0, tol + MIN_ABS_EPS, GOLDEN_FRACTION, false};
    bool converged = false;
    double x = brent_minimum_core(f, a, b, bx, fb, rules, SEARCH_MAX_ITER, &converged, nullptr);
    if (!converged) assert_fail("(\"exceeded max iteration\",0)", "search", CHECK_MINIMUM_ITERATIONS);
    return x;
}
