/*
 * intervals - where a sampled function of time is positive: bisected
 * crossings, golden-section searches for dips hidden between samples,
 * and the common part of two interval lists. Contracts in sky.h.
 */
#include <algorithm>
#include <cmath>

#include "sky.h"

namespace {

constexpr int BISECTION_MAX = 60;    /* halvings: 2^-60 of any step is below a double's resolution */
constexpr int GOLDEN_MAX = 80;       /* golden steps: 0.618^80 of two steps, likewise */
constexpr double GOLDEN = 0.6180339887498949;  /* (sqrt 5 - 1) / 2 */

bool positive(double v) { return std::isgreater(v, 0.0); }

/* A change of sign at t: rising when f becomes positive. */
struct crossing {
    double t;
    bool rising;
};

/* The crossing between a and b, where positive(f(a)) != positive(f(b)),
 * bisected to a bracket no wider than tol. */
crossing bisect(const std::function<double(double)> &f, double a, double b, double tol)
{
    bool pa = positive(f(a));
    for (int i = 0; i < BISECTION_MAX && b - a > tol; ++i) {
        double m = 0.5 * (a + b);
        if (positive(f(m)) == pa)
            a = m;
        else
            b = m;
    }
    return {0.5 * (a + b), !pa};
}

/* Golden-section search of [a, b], whose ends are positive when `low`
 * (not positive otherwise), for a point of the opposite kind: minimising
 * f when `low`, maximising it otherwise. Returns the first such point
 * met, or NaN when none is met before the bracket is at most tol wide. */
double hidden_opposite(const std::function<double(double)> &f, double a, double b, double tol, bool low)
{
    double sign = low ? 1.0 : -1.0;  /* sign * f is minimised */
    double x1 = b - GOLDEN * (b - a), x2 = a + GOLDEN * (b - a);
    double f1 = f(x1), f2 = f(x2);
    for (int i = 0;; ++i) {
        if (positive(f1) != low) return x1;
        if (positive(f2) != low) return x2;
        if (i >= GOLDEN_MAX || b - a <= tol) return std::nan("");
        if (std::isless(sign * f1, sign * f2)) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - GOLDEN * (b - a);
            f1 = f(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + GOLDEN * (b - a);
            f2 = f(x2);
        }
    }
}

/* Whether two samples are finite and on the same side of zero. */
bool same_side(double u, double v) { return !std::isnan(u) && !std::isnan(v) && positive(u) == positive(v); }

} // namespace

bool positive_intervals(const std::function<double(double)> &f, double t0, double t1, double step, double tol,
                        std::vector<time_interval> *out, std::string *why)
{
    auto fail = [why](const char *text) {
        if (why) *why = text;
        return false;
    };
    if (!std::isfinite(t0) || !std::isfinite(t1)) return fail("the window's ends must be finite times");
    if (!(t1 >= t0)) return fail("the window ends before it begins");
    if (!(step > 0.0) || !std::isfinite(step)) return fail("the sampling step must be a positive number");
    if (!(tol > 0.0 && tol <= step)) return fail("the tolerance must be positive and at most the step");
    double steps = std::ceil((t1 - t0) / step);
    if (!(steps < static_cast<double>(INTERVAL_MAX_SAMPLES)))
        return fail("the window needs too many samples at this step");
    out->clear();
    if (t1 == t0) return true;
    long n = std::max(1L, static_cast<long>(steps));
    auto time_of = [&](long i) { return i == n ? t1 : t0 + (t1 - t0) * (static_cast<double>(i) / static_cast<double>(n)); };

    std::vector<crossing> events;
    /* A hidden dip (rise) between a and b: both its crossings. */
    auto search = [&](double a, double b, bool low) {
        double m = hidden_opposite(f, a, b, tol, low);
        if (std::isnan(m)) return;
        events.push_back(bisect(f, a, m, tol));
        events.push_back(bisect(f, m, b, tol));
    };

    /* Samples slide through (tp, fp), (tc, fc), (tn, fn). */
    double tp = t0, fp = f(t0);
    double tc = time_of(1), fc = f(tc);
    const bool inside_at_start = positive(fp);
    /* The first step, where the samples fall (rise) toward the start. */
    if (same_side(fp, fc) && (positive(fp) ? fp < fc : fp > fc)) search(tp, tc, positive(fp));
    if (positive(fp) != positive(fc)) events.push_back(bisect(f, tp, tc, tol));
    for (long i = 1; i < n; ++i) {
        double tn = time_of(i + 1), fn = f(tn);
        if (positive(fc) != positive(fn)) events.push_back(bisect(f, tc, tn, tol));
        /* A sampled extremum at tc with both neighbours on its side. */
        if (same_side(fp, fc) && same_side(fc, fn)) {
            bool low = positive(fc);
            if (low ? (fc < fp && fc <= fn) : (fc > fp && fc >= fn)) search(tp, tn, low);
        }
        tp = tc;
        fp = fc;
        tc = tn;
        fc = fn;
    }
    /* The last step, where the samples fall (rise) toward the end. */
    if (same_side(fp, fc) && (positive(fc) ? fc < fp : fc > fp)) search(tp, tc, positive(fc));

    std::sort(events.begin(), events.end(), [](const crossing &x, const crossing &y) { return x.t < y.t; });
    bool inside = inside_at_start;
    double begin = t0;
    for (const crossing &c : events) {
        if (c.rising && !inside) {
            begin = c.t;
            inside = true;
        } else if (!c.rising && inside) {
            if (c.t > begin) out->push_back({begin, c.t});
            inside = false;
        }
    }
    if (inside && t1 > begin) out->push_back({begin, t1});
    return true;
}

std::vector<time_interval> intersect_intervals(const std::vector<time_interval> &a,
                                               const std::vector<time_interval> &b)
{
    std::vector<time_interval> common;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        double lo = std::max(a[i].begin, b[j].begin);
        double hi = std::min(a[i].end, b[j].end);
        if (lo < hi) common.push_back({lo, hi});
        if (a[i].end < b[j].end)
            ++i;
        else
            ++j;
    }
    return common;
}
