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
    double c = b, fc = fb;
    double d = 0.0, e = 0.0;
    int iter = 0;
    for (;;) {
        if (std::isgreater(fb * fc, 0.0)) {
            c = a;
            fc = fa;
            d = e = b - a;
        }
        if (std::isless(std::fabs(fc), std::fabs(fb))) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        double tol1 = ZERO_REL_EPS * std::fabs(b) + 0.5 * tol;
        double xm = 0.5 * (c - b);
        if (std::islessequal(std::fabs(xm), tol1) || fb == 0.0) return b;
        if (std::isgreaterequal(std::fabs(e), tol1) && std::isgreater(std::fabs(fa), std::fabs(fb))) {
            double p, q;
            double s = fb / fa;
            if (a == c) {
                p = 2 * xm * s;
                q = 1 - s;
            } else {
                q = fa / fc;
                double r = fb / fc;
                p = s * (2 * xm * q * (q - r) - (b - a) * (r - 1));
                q = (q - 1) * (r - 1) * (s - 1);
            }
            if (std::isgreater(p, 0.0)) q = -q;
            else p = -p;
            double min1 = 3 * xm * q - std::fabs(tol1 * q);
            double min2 = std::fabs(e * q);
            if (std::isless(2 * p, std::fmin(min1, min2))) {
                e = d;
                d = p / q;
            } else {
                d = xm;
                e = xm;
            }
        } else {
            d = xm;
            e = xm;
        }
        a = b;
        fa = fb;
        if (std::isgreater(std::fabs(d), tol1)) b = b + d;
        else if (std::isgreater(xm, 0.0)) b = b + tol1;
        else b = b - tol1;
        fb = f(b);
        if (++iter == SEARCH_MAX_ITER) assert_fail("(\"exceeded max iteration\",0)", "search", CHECK_ZERO_ITERATIONS);
    }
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
    double x = bx, w = bx, v = bx;
    double fx = fb, fw = fb, fv = fb;
    double e = 0.0, d = 0.0;
    double tol1 = tol + MIN_ABS_EPS;
    double tol2 = 2 * tol1;
    int iter = 0;
    for (;;) {
        double xm = 0.5 * (a + b);
        if (std::islessequal(std::fabs(x - xm), tol2 - 0.5 * (b - a))) return x;
        bool golden = true;
        if (std::isgreater(std::fabs(e), tol1)) {
            double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2 * (q - r);
            if (std::isgreater(q, 0.0)) p = -p;
            q = std::fabs(q);
            double etemp = e;
            e = d;
            bool rejected = std::isgreaterequal(std::fabs(p), std::fabs(0.5 * q * etemp)) ||
                            std::islessequal(p, q * (a - x)) || std::isgreaterequal(p, q * (b - x));
            if (!rejected) {
                d = p / q;
                double u = x + d;
                if (std::isless(u - a, tol2) || std::isless(b - u, tol2))
                    d = std::isgreater(xm - x, 0.0) ? tol1 : -tol1;
                golden = false;
            }
        }
        if (golden) {
            e = std::isgreater(xm, x) ? b - x : a - x;
            d = GOLDEN_FRACTION * e;
        }
        double u;
        if (std::isgreaterequal(std::fabs(d), tol1)) u = x + d;
        else if (std::isgreater(d, 0.0)) u = x + tol1;
        else u = x - tol1;
        double fu = f(u);
        if (std::isless(fu, fx)) {
            if (std::isgreaterequal(u, x)) a = x;
            else b = x;
            v = w;
            fv = fw;
            w = x;
            fw = fx;
            x = u;
            fx = fu;
        } else {
            if (std::isless(u, x)) a = u;
            else b = u;
            if (std::islessequal(fu, fw) || w == x) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (std::islessequal(fu, fv) || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
        if (++iter == SEARCH_MAX_ITER) assert_fail("(\"exceeded max iteration\",0)", "search", CHECK_MINIMUM_ITERATIONS);
    }
}
