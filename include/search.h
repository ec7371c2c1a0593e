/*
 * search.h - Brent's one-dimensional searches over a function of one
 * real variable: a root inside a bracket, and a minimum from a
 * three-point bracket. Neither keeps state or allocates; both end the run
 * through a failed check (status 3) on a broken precondition or when
 * they do not converge in 100 iterations.
 */
#ifndef SEARCH_H
#define SEARCH_H

/* A search function: one double in, one double out, no context argument
 * (callers keep what else it needs in their own per-thread state). */
typedef double (*search_fn)(double);

/*
 * brent_zero: a root of f between a and b (either order), by bisection
 * with secant and inverse quadratic steps (Brent, "Algorithms for
 * Minimization without Derivatives", 1973, ch. 4).
 *
 * Given:
 *   f     search_fn  the function; f(a) is evaluated first, then f(b)
 *   a, b  double     the bracket's ends, f(a) f(b) <= 0
 *   tol   double     absolute tolerance in the abscissa's unit
 * Returned (function value):
 *         double     the final best point b of the algorithm
 * Notes:
 *   1. The tolerance in use is 2e-10 |b| + tol / 2; the search ends when
 *      half the bracket is within it or f(b) is exactly 0.
 *   2. f(a) f(b) > 0 fails the check "fa*fb <= 0." (CHECK_BRACKET_SIGNS);
 *      100 iterations without convergence fail CHECK_ZERO_ITERATIONS.
 *      At most 102 evaluations in all.
 */
double brent_zero(search_fn f, double a, double b, double tol);

/*
 * brent_minimum: the abscissa of a local minimum of f between ax and cx
 * (either order), from the inner point bx, by golden-section steps with
 * parabolic interpolation (Brent 1973, ch. 5).
 *
 * Given:
 *   ax, cx  double     the bracket's outer points
 *   fa, fc  double     accepted and never read
 *   bx, fb  double     the inner point and f(bx), already computed by
 *                      the caller (not evaluated again)
 *   f       search_fn  the function
 *   tol     double     absolute tolerance; 1e-10 is added to it
 * Returned (function value):
 *           double     the abscissa of the minimum, not the value there
 * Notes:
 *   1. The golden-section fraction is 0.38196, as the search has always
 *      used, not the exact (3 - sqrt 5)/2.
 *   2. It returns at once when the bracket is no longer than
 *      4 (tol + 1e-10); it does not check that bx is below the ends.
 *   3. 100 iterations without convergence fail CHECK_MINIMUM_ITERATIONS.
 */
double brent_minimum(double ax, double fa, double bx, double fb, double cx, double fc,
                     search_fn f, double tol);

#endif
