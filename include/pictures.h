/*
 * pictures.h - the planner's pictures from its results: the sky plot of
 * a station's passes and the world map, as vxpass's files and the
 * server's answers draw them (the drawing itself is plot.h's).
 */
#ifndef PICTURES_H
#define PICTURES_H

#include <cstddef>
#include <string>
#include <vector>

#include "plan.h"
#include "plot.h"

constexpr double SKY_SAMPLE_S = 1.0;       /* sky plot tracks: a sample a second (under a degree near the zenith) */
constexpr size_t SKY_SAMPLES_MAX = 2000;   /* a long pass is sampled at most so often */
constexpr int GROUND_TRACK_POINTS = 180;   /* points of a ground track per orbit: 31 s for a low orbit */
constexpr double MAP_TWILIGHTS_DEG[] = {0.0, -6.0, -12.0, -18.0};  /* the night's edges a map shades */
constexpr size_t MAP_SATELLITES_MAX = 100;  /* satellites a map draws at most: beyond, it is unreadable */

/* pass_numbers_of: the numbers of "N" or "N,M,..." (a sky plot's passes,
 * as its table numbers them): whole numbers from 1, of at most six
 * digits, blanks around each allowed, appended to *numbers; false for
 * anything else. */
bool pass_numbers_of(const std::string &list, std::vector<size_t> *numbers);

/*
 * sky_chart_of: the sky plot's chart of one station's passes.
 *
 * Given:
 *   sats, stations  the planner's lists (the passes' indices point into them)
 *   k               the station
 *   ctx             the planner's context (window, horizon, the Sun, the dark)
 *   passes          passes in their order; those of station k are drawn,
 *                   numbered in that order
 *   local           times in the zone of TZ rather than UTC
 *   shown           the numbers of the passes to draw (sky_chart::shown);
 *                   empty: all
 *   left_out        passes of station k after those in `passes` that the
 *                   caller did not keep (sky_chart::left_out)
 * Returned (function value):
 *   the chart: tracks sampled every SKY_SAMPLE_S from AOS to LOS (at
 *   most SKY_SAMPLES_MAX samples a pass), each sample shadowed, sunlit or
 *   visible (sunlit in the station's dark), for the passes drawn only
 *   (plot::SKY_PLOT_PASSES_MAX at most: without `shown` the passes after
 *   the first so many are only counted in left_out); the times rounded
 *   to the second; the window's texts as the reports write them.
 */
plot::sky_chart sky_chart_of(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                             size_t k, const plan_context &ctx, const std::vector<plan_pass> &passes, bool local,
                             const std::vector<size_t> &shown = {}, size_t left_out = 0);

/*
 * map_chart_at: the world map at one time: each satellite where it is
 * (sunlit or in shadow), its ground track an orbit back and an orbit
 * ahead (GROUND_TRACK_POINTS a revolution), the ground that sees it above
 * horizon_deg, the stations, the night's edges and the Sun.
 * A satellite whose model has no position then has no mark, and its
 * tracks break where the model fails. `land` is the chart's land.
 */
plot::map_chart map_chart_at(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                             double t, double horizon_deg, const plot::map_land *land);

/*
 * map_chart_of_window: the world map of a window's passes: the ground
 * tracks of the passes' satellites over the window, the footprints at
 * the passes' culminations (above ctx's horizon), the stations, and the
 * night and the Sun at the window's start.
 */
plot::map_chart map_chart_of_window(const std::vector<plan_satellite> &sats,
                                    const std::vector<plan_station> &stations, const plan_context &ctx,
                                    const std::vector<plan_pass> &passes, const plot::map_land *land, bool local);

#endif
