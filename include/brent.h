/*
 * brent.h - Brent's two one-dimensional searches, written once for every
 * caller: a root inside a bracket, and a local minimum from a bracket and
 * an inner point. They are templates over the function (a function
 * pointer, a lambda with its context) and take their tolerance rules as
 * values, so the program's searches (search.h: their constants, and a
 * failed check when they do not converge) and the planner's (passtime.h:
 * errors as values) are the same arithmetic with other rules.
 *
 * Both are inlined into their callers (the program's searches run them
 * millions of times a run). Neither keeps state, allocates or throws. Every compare is a quiet
 * one, so a NaN from the function cannot trap; what a NaN does to the
 * steps is stated below. Each evaluates the function at most max_iter
 * times and reports whether it converged.
 *
 * Reference: R. P. Brent, "Algorithms for Minimization without
 * Derivatives", Prentice-Hall 1973: ch. 4 (zero) and ch. 5 (localmin).
 */
#ifndef BRENT_H
#define BRENT_H

#include <cmath>

/* The tolerance of a root search: the search ends when half the bracket
 * is within rel_eps |b| + abs_tol / 2 of its best point b, or f(b) is 0. */
struct brent_zero_rules {
    double rel_eps;  /* times |b| */
    double abs_tol;  /* absolute, in the argument's unit (halved) */
};

/*
 * brent_zero_core: a root of f between a and b, by bisection with secant
 * and inverse quadratic steps (Brent 1973, ch. 4).
 *
 * Given:
 *   f        callable  double -> double
 *   a, fa    double    one end of the bracket and f there (not evaluated)
 *   b, fb    double    the other end and f there; fa fb <= 0
 *   rules              the tolerance
 *   max_iter int       evaluations at most
 * Returned:
 *   converged  bool    false when max_iter evaluations did not converge
 *   (value)    double  the best point b of the algorithm
 * Notes:
 *   1. A bracket end is renewed when f(b) f(c) > 0, so a zero value at
 *      either end counts as a root.
 *   2. Either order of a and b. The caller checks fa fb <= 0.
 */
template <class F>
[[gnu::always_inline]] inline double brent_zero_core(F &&f, double a, double fa, double b, double fb,
                                                     const brent_zero_rules rules, int max_iter, bool *converged)
{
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
        double tol1 = rules.rel_eps * std::fabs(b) + 0.5 * rules.abs_tol;
        double xm = 0.5 * (c - b);
        if (std::islessequal(std::fabs(xm), tol1) || fb == 0.0) {
            *converged = true;
            return b;
        }
        if (std::isgreaterequal(std::fabs(e), tol1) && std::isgreater(std::fabs(fa), std::fabs(fb))) {
            double p, q;
            double s = fb / fa;
            if (a == c) {
                p = 2 * xm * s;  // the secant step
                q = 1 - s;
            } else {
                q = fa / fc;  // inverse quadratic interpolation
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
        if (++iter == max_iter) {
            *converged = false;
            return b;
        }
    }
}

/* The tolerance of a minimum search and its two conventions. */
struct brent_minimum_rules {
    double rel_eps;   /* tol1 = rel_eps |x| + abs_tol, renewed each step */
    double abs_tol;
    double golden;    /* the golden-section fraction, (3 - sqrt 5) / 2 or a rounding of it */
    bool take_equal;  /* a new point as good as the best becomes the best */
};

/* Two more points of f already known inside the bracket, so that the
 * search's first steps can be parabolic. */
struct brent_seed {
    double w, fw;
    double v, fv;
};

/*
 * brent_minimum_core: the abscissa of a local minimum of f between a and
 * b from the inner point x, by golden-section steps with parabolic
 * interpolation (Brent 1973, ch. 5).
 *
 * Given:
 *   f        callable  double -> double
 *   a, b     double    the bracket, a < b
 *   x, fx    double    the inner point and f(x), already computed
 *   rules              tolerance and conventions
 *   max_iter int       evaluations at most
 *   seed     brent_seed  two more points of f in [a, b], fx the lowest of
 *                      the three (may be null: the search starts from x
 *                      alone, by golden sections)
 * Returned:
 *   converged  bool    false when max_iter evaluations did not converge
 *   best       double  f at the abscissa returned (may be null)
 *   (value)    double  the abscissa of the lowest point found
 * Notes:
 *   1. It returns at once when |x - (a+b)/2| <= 2 tol1 - (b - a)/2; it
 *      does not check that fx is below the ends.
 *   2. With a seed the first two steps may be parabolic through the three
 *      points (the step lengths before them count as the bracket's).
 *   2. A NaN in the parabola's terms makes every test of the step false:
 *      the parabolic step is then taken (as the search has always done).
 */
template <class F>
[[gnu::always_inline]] inline double brent_minimum_core(F &&f, double a, double b, double x, double fx,
                                                        const brent_minimum_rules rules, int max_iter,
                                                        bool *converged, double *best,
                                                        const brent_seed *seed = nullptr)
{
    double w = x, v = x;
    double fw = fx, fv = fx;
    double e = 0.0, d = 0.0;
    if (seed != nullptr) {
        w = seed->w;
        fw = seed->fw;
        v = seed->v;
        fv = seed->fv;
        e = d = b - a;
    }
    int iter = 0;
    for (;;) {
        // A zero rel_eps keeps the tolerance absolute whatever x is.
        double tol1 = rules.rel_eps == 0.0 ? rules.abs_tol : rules.rel_eps * std::fabs(x) + rules.abs_tol;
        double tol2 = 2 * tol1;
        double xm = 0.5 * (a + b);
        if (std::islessequal(std::fabs(x - xm), tol2 - 0.5 * (b - a))) {
            *converged = true;
            if (best) *best = fx;
            return x;
        }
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
            d = rules.golden * e;
        }
        double u;
        if (std::isgreaterequal(std::fabs(d), tol1)) u = x + d;
        else if (std::isgreater(d, 0.0)) u = x + tol1;
        else u = x - tol1;
        double fu = f(u);
        if (std::isless(fu, fx) || (rules.take_equal && std::islessequal(fu, fx))) {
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
        if (++iter == max_iter) {
            *converged = false;
            if (best) *best = fx;
            return x;
        }
    }
}

#endif
