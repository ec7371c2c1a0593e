/*
 * visible - the visible parts of a pass with their highest and
 * brightest points, and compass points. Contracts in visible.h.
 */
#include <algorithm>
#include <cmath>

#include "brightness.h"
#include "constants.h"
#include "visible.h"

namespace {

// Cuts a pass down to the spans that are both sunlit and dark, and describes each by its ends, its
// highest point and its brightest point. The part_search class calls the caller's view function,
// scores the result, and looks for the best score in a span; its samples then become the reported
// points. A view that fails anywhere makes the whole call fail with an empty list. Two small
// helpers pick the longest part and name a compass direction.
constexpr double GOLDEN = 0.6180339887498949;  /* (sqrt(5) - 1) / 2 */

/* The edge at which a part begins (or ends) at t: which span ends there. */
visible_edge edge_at(double t, const time_interval &pass, const std::vector<time_interval> &sunlit, bool begin)
{
    // The comparison is exact, so it depends on span ends being carried over bit for bit from the
    // input intervals. The pass wins when several edges coincide, and twilight is the answer by
    // elimination.
    if (t == (begin ? pass.begin : pass.end)) return visible_edge::pass;
    for (const time_interval &s : sunlit)
        if (t == (begin ? s.begin : s.end)) return visible_edge::shadow;
    return visible_edge::twilight;
}

/* A score to maximise at a time (elevation, or minus the magnitude) with
 * the view there; false when the view fails. */
struct scored {
    double t;
    double score;
    sky_view v;
};

class part_search {
public:
    part_search(const sky_view_fn &view, double std_mag, std::string *why) : view_(view), mag_(std_mag), why_(why) {}

    bool at(double t, bool by_brightness, scored *out)
    {
        sky_view v{};
        if (!view_(t, &v, why_)) return false;
        out->t = t;
        out->v = v;
        if (by_brightness) {
            // Without a standard magnitude, 0 is used just to rank the times; point() still passes
            // on the NaN.
            double m = apparent_magnitude(std::isnan(mag_) ? 0.0 : mag_, v.range_km, v.phase_deg, v.sun_fraction);
            // Smaller magnitudes are brighter, so magnitude 2 scores -2 and beats magnitude 4 at
            // -4. NaN gets the lowest score, because a NaN score would make the comparisons in
            // best() meaningless.
            out->score = std::isnan(m) ? -HUGE_VAL : -m;
        } else {
            out->score = std::isnan(v.el_deg) ? -HUGE_VAL : v.el_deg;
        }
        return true;
    }

    /* The best point of [a, b] (see visible.h, note 2). */
    bool best(double a, double b, bool by_brightness, scored *out)
    {
        double span_s = (b - a) * DAY_SECONDS;
        int n = static_cast<int>(std::ceil(span_s / VISIBLE_SAMPLE_S));
        n = std::clamp(n, VISIBLE_MIN_SAMPLES, VISIBLE_MAX_SAMPLES);
        scored top{};
        int k_top = 0;
        for (int k = 0; k <= n; ++k) {
            // The last sample takes b itself, so rounding cannot move it off the end of the span.
            double t = k == n ? b : a + (b - a) * k / n;
            scored s{};
            if (!at(t, by_brightness, &s)) return false;
            // The strict comparison keeps the earliest of equal samples.
            if (k == 0 || s.score > top.score) {
                top = s;
                k_top = k;
            }
        }
        // The bracket runs between the neighbours of the best sample: with n = 10 and k_top = 3 it
        // covers 0.2 to 0.4 of the span. At an end of the span it is cut off at a or b.
        double lo = k_top == 0 ? a : a + (b - a) * (k_top - 1) / n;
        double hi = k_top == n ? b : a + (b - a) * (k_top + 1) / n;
        /* Golden section on [lo, hi]. */
        double x1 = hi - GOLDEN * (hi - lo), x2 = lo + GOLDEN * (hi - lo);
        scored s1{}, s2{};
        if (!at(x1, by_brightness, &s1) || !at(x2, by_brightness, &s2)) return false;
        // Each pass keeps one inner point and needs one new view. On a bracket 0 to 1 the points
        // are 0.382 and 0.618; dropping the right piece leaves 0 to 0.618, where 0.382 is already
        // the new x2.
        for (int i = 0; i < 200 && (hi - lo) * DAY_SECONDS > VISIBLE_TOL_S; ++i) {
            if (s1.score >= s2.score) {
                hi = x2;
                x2 = x1;
                s2 = s1;
                x1 = hi - GOLDEN * (hi - lo);
                if (!at(x1, by_brightness, &s1)) return false;
            } else {
                lo = x1;
                x1 = x2;
                s1 = s2;
                x2 = lo + GOLDEN * (hi - lo);
                if (!at(x2, by_brightness, &s2)) return false;
            }
        }
        scored inner = s1.score >= s2.score ? s1 : s2;
        *out = inner.score > top.score ? inner : top;
        return true;
    }

    visible_point point(const scored &s) const
    {
        return {s.t, s.v.az_deg, s.v.el_deg, apparent_magnitude(mag_, s.v.range_km, s.v.phase_deg, s.v.sun_fraction)};
    }

private:
    // Held by reference, so the view function must outlive the search object.
    const sky_view_fn &view_;
    double mag_;
    std::string *why_;
};

} // namespace

bool visible_parts(const sky_view_fn &view, const time_interval &pass, const std::vector<time_interval> &sunlit,
                   const std::vector<time_interval> &dark, double std_mag, std::vector<visible_part> *out,
                   std::string *why)
{
    visible_search how;
    how.std_mag = std_mag;
    return visible_parts(view, pass, sunlit, dark, how, out, why);
}

bool visible_parts(const sky_view_fn &view, const time_interval &pass, const std::vector<time_interval> &sunlit,
                   const std::vector<time_interval> &dark, const visible_search &how, std::vector<visible_part> *out,
                   std::string *why)
{
    out->clear();
    std::vector<time_interval> spans = intersect_intervals(intersect_intervals({pass}, sunlit), dark);
    part_search search(view, how.std_mag, why);
    const bool brightest = !std::isnan(how.std_mag) || how.brightest_without_magnitude;
    for (const time_interval &iv : spans) {
        visible_part p{};
        scored s{}, first{}, last{};
        // Leaving the loop early leaves out shorter than spans, which the size check after the
        // loop turns into a failure.
        if (!search.at(iv.begin, false, &first)) break;
        p.start = search.point(first);
        if (!search.at(iv.end, false, &last)) break;
        p.end = search.point(last);
        // Strictly inside the span; a NaN culmination fails both comparisons and counts as not
        // held.
        const bool holds = how.culmination > iv.begin && how.culmination < iv.end;
        if (holds) {
            if (!search.at(how.culmination, false, &s)) break;
            /* A culmination below an end (a pass whose finder missed its
             * top) does not hide the end. */
            for (const scored *e : {&first, &last})
                if (e->score > s.score) s = *e;
        } else if (how.one_culmination && !std::isnan(how.culmination)) {
            // With a single culmination outside this part, the elevation only rises or only falls
            // across it, so the higher end is the highest point and no search is needed.
            s = last.score > first.score ? last : first;
        } else if (!search.best(iv.begin, iv.end, false, &s)) {
            break;
        }
        p.highest = search.point(s);
        if (brightest) {
            if (!search.best(iv.begin, iv.end, true, &s)) break;
            p.brightest = search.point(s);
        } else {
            p.brightest = p.highest;
        }
        p.start_edge = edge_at(iv.begin, pass, sunlit, true);
        p.end_edge = edge_at(iv.end, pass, sunlit, false);
        out->push_back(p);
    }
    if (out->size() != spans.size()) {
        out->clear();
        return false;
    }
    return true;
}

// Returns 0 for an empty list as well, so the caller must check for that before indexing. The
// earliest of equally long parts wins.
size_t longest_visible_part(const std::vector<visible_part> &parts)
{
    size_t best = 0;
    for (size_t i = 1; i < parts.size(); ++i)
        if (parts[i].end.t - parts[i].start.t > parts[best].end.t - parts[best].start.t) best = i;
    return best;
}

const char *compass_point(double az_deg)
{
    static const char *const NAMES[16] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                          "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
    if (!std::isfinite(az_deg)) return "";
    double a = std::fmod(az_deg, 360.0);
    // fmod keeps the sign of its argument, so -10 becomes 350 here. Then (350 + 11.25) / 22.5 is
    // just over 16, and the modulo brings it back to sector 0, "N".
    if (a < 0.0) a += 360.0;
    /* Sector k spans [22.5 k - 11.25, 22.5 k + 11.25). */
    int k = static_cast<int>(std::floor((a + 11.25) / 22.5)) % 16;
    return NAMES[k];
}
