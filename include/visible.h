/*
 * visible.h - the parts of a pass in which a satellite can be seen (lit
 * by the Sun while the station's sky is dark), each with its start,
 * highest point, end and brightest point; compass points for azimuths.
 *
 * Independent of any planner: the caller hands over a function that gives
 * what the station sees at a time, the pass's rise and set, and the
 * sunlit and dark spans. Times are MJD (UTC); angles degrees.
 */
#ifndef VISIBLE_H
#define VISIBLE_H

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frames.h"
#include "sky.h"

/* What a station sees of a satellite at a time. */
struct sky_view {
    double az_deg;        /* 0 <= az < 360 */
    double el_deg;        /* geometric or apparent: the caller's choice, used as given */
    double range_km;
    double phase_deg;     /* phase_angle_deg (brightness.h) */
    double sun_fraction;  /* sun_disc_fraction (brightness.h), 0..1 */
};

/* The view at a time; false when there is none (the model cannot
 * compute the satellite then), with *why saying why (may be null). */
using sky_view_fn = std::function<bool(double t, sky_view *view, std::string *why)>;

/* Where a visible part begins or ends. */
enum class visible_edge {
    pass,      /* the pass rises or sets (or the window of the pass begins or ends) */
    shadow,    /* the satellite leaves or enters the Earth's umbra */
    twilight,  /* the station's sky turns dark or bright */
};

/* A point of a visible part. */
struct visible_point {
    double t;
    double az_deg, el_deg;
    double mag;  /* apparent magnitude (apparent_magnitude); NaN without a standard magnitude */
};

/* One visible part. */
struct visible_part {
    visible_point start, highest, end;
    visible_point brightest;  /* where the magnitude is least */
    visible_edge start_edge, end_edge;
};

constexpr double VISIBLE_SAMPLE_S = 10.0;   /* samples of a part before its extremes are refined, s */
constexpr int VISIBLE_MIN_SAMPLES = 8;      /* at least so many steps a part */
/* A long part (hours: a high orbit's, whose elevation changes over
 * hours) is sampled at most so often: 11 minutes apart over 12 hours. */
constexpr int VISIBLE_MAX_SAMPLES = 64;
constexpr double VISIBLE_TOL_S = 0.001;     /* the highest and brightest points refined to this, s */

/*
 * visible_parts: the visible parts of a pass and their figures.
 *
 * Given:
 *   view     sky_view_fn    what the station sees at a time
 *   pass     time_interval  the pass: rise to set, MJD
 *   sunlit   vector         the satellite's sunlit spans in order, disjoint
 *                           (sunlit_intervals: outside the umbra); only
 *                           their parts inside the pass count
 *   dark     vector         the station's dark spans in order, disjoint
 *                           (dark_intervals)
 *   std_mag  double         standard magnitude, or NaN for none
 * Returned:
 *   out      vector         the parts in time order (none when the pass
 *                           has no visible part), replacing what it held
 *   why      string         on failure, what went wrong (may be null)
 * Returned (function value):
 *            bool           false when the view fails at a time it is
 *                           asked for; *out is then empty
 * Notes:
 *   1. A part is a non-empty span of pass & sunlit & dark
 *      (intersect_intervals); its start and end are those spans' ends,
 *      with their views. start_edge and end_edge tell which span ends
 *      there (the pass before the shadow before the twilight where two
 *      coincide).
 *   2. The highest point: the elevation sampled at n + 1 points, n =
 *      duration / VISIBLE_SAMPLE_S within VISIBLE_MIN_SAMPLES and
 *      VISIBLE_MAX_SAMPLES, then a golden-section search over the two
 *      steps beside the highest sample, to VISIBLE_TOL_S; the ends count
 *      (a part cut short by the shadow is highest where it ends). A
 *      second maximum hidden between two samples of a part may be
 *      missed: passes have one culmination.
 *   3. Magnitudes: apparent_magnitude(std_mag, range, phase,
 *      sun_fraction) at each point: dimmed by the penumbra, so at a
 *      shadow edge the magnitude is large (+infinity where the Sun's
 *      disc is wholly hidden: the end lies within SHADOW_TOL_S of the
 *      umbra). The brightest point is searched as the highest (its time
 *      found with a standard magnitude of 0 when there is none, its
 *      magnitude then NaN).
 *   4. The elevations are the view's: a caller that applies refraction
 *      to the views and to the pass's rise and set gets refracted
 *      figures; the times of the highest and brightest points do not
 *      change with it.
 */
bool visible_parts(const sky_view_fn &view, const time_interval &pass, const std::vector<time_interval> &sunlit,
                   const std::vector<time_interval> &dark, double std_mag, std::vector<visible_part> *out,
                   std::string *why);

/* How visible_parts may spare its searches, for a caller that knows more
 * of the pass (the planner, once a pass). */
struct visible_search {
    double std_mag = std::numeric_limits<double>::quiet_NaN();  /* as visible_parts' std_mag */
    /* The time of the pass's highest point: the highest point of a part
     * that holds it is that, with one view and no search. NaN: searched
     * as note 2 says. */
    double culmination = std::numeric_limits<double>::quiet_NaN();
    /* The pass's elevation rises to the culmination and falls after it
     * (a low orbit's): the highest point of a part without the
     * culmination is then its higher end, unsearched too. */
    bool one_culmination = false;
    /* Without a standard magnitude, whether the brightest point's time is
     * searched all the same (as visible_parts does); false leaves the
     * brightest point at the highest, its magnitude NaN, unsearched. */
    bool brightest_without_magnitude = true;
};

/* visible_parts, searching as `how` allows; the same parts and figures
 * (the highest point to the culmination's own precision). */
bool visible_parts(const sky_view_fn &view, const time_interval &pass, const std::vector<time_interval> &sunlit,
                   const std::vector<time_interval> &dark, const visible_search &how, std::vector<visible_part> *out,
                   std::string *why);

/* longest_visible_part: the index of the longest part (the first of
 * equal ones); 0 for an empty list. The one a table or CSV row shows. */
size_t longest_visible_part(const std::vector<visible_part> &parts);

/*
 * compass_point: the 16-point compass name of an azimuth: "N", "NNE",
 * "NE", "ENE", "E", ... "NNW", each the 22.5-degree sector centred on its
 * direction (N is 348.75 <= az < 11.25; a sector includes its lower
 * edge). Any finite azimuth is reduced to 0..360 first; "" for one that
 * is not finite.
 */
const char *compass_point(double az_deg);

#endif
