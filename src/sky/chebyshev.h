/*
 * chebyshev.h - Chebyshev interpolants of the tabulated Sun and Moon:
 * fitted at the nodes of a segment, summed by Clenshaw's recurrence.
 * Internal to src/sky.
 */
#ifndef SKY_CHEBYSHEV_H
#define SKY_CHEBYSHEV_H

#include <cmath>

#include "constants.h"

namespace sky_detail {

/* The node k of n on [-1, 1]: cos(pi (k + 1/2) / n). */
inline double chebyshev_node(int k, int n) { return std::cos(PI * (k + 0.5) / n); }

/* The coefficients of the values f[k] at the n nodes:
 * c_j = (2/n) sum_k f_k cos(pi j (k + 1/2) / n). */
inline void chebyshev_fit(const double *f, int n, double *coef)
{
    for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int k = 0; k < n; ++k) sum += f[k] * std::cos(PI * j * (k + 0.5) / n);
        coef[j] = sum * (2.0 / n);
    }
}

/* Clenshaw's sum of sum_j c_j T_j(x) - c_0 / 2 over n coefficients. */
inline double chebyshev_sum(const double *c, int n, double x)
{
    double b1 = 0.0, b2 = 0.0;
    for (int j = n - 1; j >= 1; --j) {
        double b0 = 2.0 * x * b1 - b2 + c[j];
        b2 = b1;
        b1 = b0;
    }
    return x * b1 - b2 + 0.5 * c[0];
}

/* The index of the segment of `length` days that holds t in a table of
 * `segments` from `first`, or -1 outside it. */
inline long segment_index(double first, long segments, double length, double t)
{
    double k = std::floor((t - first) / length);
    if (!(k >= 0.0 && k < static_cast<double>(segments))) return -1;
    return static_cast<long>(k);
}

} // namespace sky_detail

#endif
