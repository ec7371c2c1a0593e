/*
 * horizonmask.h - a station's horizon mask: the elevation below which it
 * cannot see, by azimuth (terrain, buildings, the antenna's own limits),
 * and where a satellite crosses it.
 *
 * A mask is a list of points (azimuth, elevation), azimuths increasing
 * in [0, 360); between two points the elevation is linear in azimuth,
 * and the last point joins the first across north (azimuth 360 = 0).
 * One point is a flat mask. Written in a station list as
 *     mask=0:5,90:12,180:3,270:8
 * (AZ:EL pairs, degrees) or as a file of one "AZ EL" pair a line.
 * Elevations lie within the pass finder's horizons (PASS_HORIZON_MIN_DEG
 * to PASS_HORIZON_MAX_DEG), so that the passes of a masked station can
 * be found against its lowest point and then cut by the mask.
 */
#ifndef HORIZONMASK_H
#define HORIZONMASK_H

#include <cstddef>
#include <string>
#include <vector>

#include "passtime.h"

constexpr size_t HORIZON_MASK_POINTS_MAX = 3600;  /* points of one mask: every 0.1 degree */

struct horizon_point {
    double az_deg;  /* 0 <= az < 360, from north through east */
    double el_deg;  /* PASS_HORIZON_MIN_DEG to PASS_HORIZON_MAX_DEG */
};

struct horizon_mask {
    std::vector<horizon_point> points;  /* azimuths strictly increasing; empty: no mask */
};

/*
 * mask_elevation: the mask's elevation at an azimuth.
 *
 * Given:
 *   mask    the mask
 *   az_deg  azimuth, degrees, any value (taken modulo 360)
 * Returned (function value):
 *   degrees: linear between the two points around az (the last and the
 *   first across north); the one point's elevation for a one-point mask;
 *   0 (the geometric horizon) for an empty mask; NaN for a NaN or
 *   infinite azimuth.
 */
double mask_elevation(const horizon_mask &mask, double az_deg);

/* mask_lowest, mask_highest: the mask's lowest and highest elevations
 * (its points'), degrees; 0 for an empty mask. */
double mask_lowest(const horizon_mask &mask);
double mask_highest(const horizon_mask &mask);

/*
 * mask_above: the mask of a station that sees only above both its mask
 * and a flat horizon: max(horizon, mask(az)) at every azimuth, as a mask
 * of its own (exact: the points where the mask crosses the horizon are
 * added, so that it is linear between its points as the mask is).
 *
 * Given:
 *   mask         the station's mask (may be empty)
 *   horizon_deg  the flat horizon, degrees
 * Returned (function value):
 *   the combined mask; empty when it is the flat horizon itself (an empty
 *   mask, or one nowhere above the horizon), so that a station whose
 *   mask never rises above the horizon is planned as one without a mask.
 * Notes:
 *   The result may hold up to twice the points of `mask` (a crossing on
 *   every segment), beyond HORIZON_MASK_POINTS_MAX: the limit is the
 *   reader's.
 */
horizon_mask mask_above(const horizon_mask &mask, double horizon_deg);

/*
 * parse_horizon_mask: a mask written "AZ:EL,AZ:EL,..." (blanks around
 * each number allowed). False with *what saying what is wrong (no
 * place: the caller adds it): a pair that is not two numbers, an azimuth
 * outside [0, 360), an elevation outside the horizons, azimuths not
 * increasing, no point or more than HORIZON_MASK_POINTS_MAX.
 */
bool parse_horizon_mask(const std::string &text, horizon_mask *mask, std::string *what);

/*
 * read_horizon_mask_text: a mask file: one point a line, "AZ EL" (a
 * blank, a tab or one comma between them), '#' starting a comment, blank
 * lines skipped; the same rules as parse_horizon_mask. False with
 * *message = "FILE:LINE: what" at the first faulty line, or
 * "FILE: no point in the mask".
 */
bool read_horizon_mask_text(const std::string &bytes, const std::string &file, horizon_mask *mask,
                            std::string *message);

/* read_horizon_mask_file: read_text_input (regular files, pipes, "-"),
 * then read_horizon_mask_text. */
bool read_horizon_mask_file(const std::string &path, horizon_mask *mask, std::string *message);

/* Where the satellite is above the mask without a break. */
struct mask_span {
    double start, end;  /* MJD; where it crosses the mask, or the search's ends */
    bool up_at_start;   /* above the mask at the search's start: start is t0 */
    bool up_at_end;     /* above the mask at the search's end: end is t1 (or the last view) */
};

struct mask_search {
    int status = PASS_SEARCH_OK;   /* pass_search_status */
    std::vector<mask_span> spans;  /* in time order, disjoint */
    double failed_at = 0.0;        /* PASS_SEARCH_MODEL_FAILED: the first time without a view */
    long evaluations = 0;          /* calls of the view function */
};

/*
 * find_mask_spans: where a satellite is above a station's mask within a
 * span of time, such as a pass the planner found against a horizon at or
 * below the mask's lowest point.
 *
 * Given:
 *   view       view function (passtime.h); it must give the azimuth
 *   mask       the station's mask (not empty)
 *   t0, t1     the span, MJD, t0 <= t1
 *   step_days  the sampling step, days (> 0): pass_step_days of the
 *              satellite's mean motion, as the planner samples
 * Returned (function value):
 *   the spans where el - mask(az) > 0, and the status
 * Notes:
 *   1. Method: h(t) = el(t) - mask(az(t)) is sampled every step from t0
 *      (the last sample at t1) and, between two samples, also where the
 *      azimuth passes a point of the mask (at the time linear in
 *      azimuth between the samples), so that between samples h is as
 *      smooth as the elevation: the mask is linear there. A change of
 *      sign between samples is refined by Brent's root search to
 *      PASS_EVENT_TOLERANCE_S (1 ms), the planner's tolerance; a sampled
 *      local maximum of h at or below 0 by Brent's maximum search over
 *      the samples around it, to PASS_CULMINATION_TOLERANCE_S, and a
 *      peak above 0 found there is a span hidden between samples, whose
 *      two crossings are refined in turn. The argument of pass_step_days
 *      carries over to each smooth piece.
 *   2. A satellite above the mask at t0 has a span from t0 (up_at_start),
 *      one above it at t1 a span to t1 (up_at_end).
 *   3. A view that fails (or gives a NaN elevation or azimuth) at a
 *      sample ends the search there: status PASS_SEARCH_MODEL_FAILED,
 *      failed_at that time, the spans up to the last sample with a
 *      view (a span open then ends there, up_at_end). A failure inside a
 *      refinement counts as far below the mask.
 *   4. Status PASS_SEARCH_BAD_INPUT, no spans: an empty mask, t0 > t1,
 *      times or step not finite or a step <= 0, or more than
 *      PASS_MAX_SAMPLES samples.
 *   5. Near the zenith the azimuth turns fast and is undefined at the
 *      zenith itself; the mask's elevations (at most PASS_HORIZON_MAX_DEG)
 *      lie far below, so h stays positive there whatever the azimuth.
 * References:
 *   Brent, R. P., "Algorithms for Minimization without Derivatives",
 *   Prentice-Hall, 1973, chapters 4 (zero) and 5 (localmin).
 */
mask_search find_mask_spans(const pass_view_fn &view, const horizon_mask &mask, double t0, double t1,
                            double step_days);

#endif
