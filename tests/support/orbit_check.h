/* Independent checks of printed passes: the orbit model sampled finely
 * in the test process, and the report's time texts read back. */
#ifndef TEST_SUPPORT_ORBIT_CHECK_H
#define TEST_SUPPORT_ORBIT_CHECK_H

#include <string>
#include <vector>

#include "zorvex.h"

/* One pass found by sampling: AOS and LOS (MJD, UTC) refined to about a
 * millisecond, the best sampled elevation (degrees). A pass already in
 * progress at the start of the sampling has aos = the start. */
struct sampled_pass {
    double aos;
    double los;
    double max_el_deg;
};

/* The orbit geometry (semi-major axis, drifted node and perigee, P and
 * Q) an evaluation uses. */
enum class orbit_geometry {
    of_each_time,  /* refreshed for the time evaluated */
    held,          /* the record's own, as it stands (it must hold one) */
};

/* The passes of satellite s over station st that begin before t1,
 * sampling the height above the horizon plane every step_s seconds from
 * t0 on. A pass still up at t1 is followed to its end, for 30 days at
 * most: one up then has los = NaN. Every sample uses the orbit geometry
 * of its own time, or s's own when it is held. The model runs on copies
 * of s and st, held in tables of the sampler's own (set_model_tables)
 * while it samples; the caller's tables are given back and the model's
 * memories are forgotten. */
std::vector<sampled_pass> sample_passes(const sat_record &s, const station_record &st, double t0, double t1,
                                        double step_s = 2.0, orbit_geometry g = orbit_geometry::of_each_time);

/* A copy of s holding the orbit geometry the model computes for time t
 * (for sampling with that geometry held). */
sat_record geometry_at(const sat_record &s, double t);

/* The elevation (degrees) of satellite s seen from station st at time t,
 * and its height above the station's horizon plane (km), on copies as
 * sample_passes uses them. */
double elevation_at(const sat_record &s, const station_record &st, double t,
                    orbit_geometry g = orbit_geometry::of_each_time);
double height_at(const sat_record &s, const station_record &st, double t,
                 orbit_geometry g = orbit_geometry::of_each_time);

/* The MJD of a calendar text "dd Mon yy hh:mm:ss" (years 2000..2099) in a
 * zone `offset_days` behind UTC; NaN when the text does not read so. */
double calendar_text_mjd(const std::string &text, double offset_days = 0.0);

/* A pass as the report printed it: times (MJD, UTC) and elevation. */
struct printed_pass {
    double aos;
    double los;
    int elevation;
    double slack_s;  /* half-width of the interval the time texts stand for, s */
};

/* Reads the pass lines of a report. Formatted lines (AOS text at columns
 * 21..38, LOS text at 41..58, elevation at 62..64) are read back in the
 * zone `offset_days` behind UTC, "Up Now!" giving `now`; minute texts
 * count from `now`. Decimal lines give their numbers. Lines of other
 * kinds are skipped. */
std::vector<printed_pass> read_pass_lines(const std::string &report, double now, double offset_days = 0.0);

/* Empty when every printed pass matches a sampled pass: its AOS and LOS
 * within tol_s seconds after allowing for the truncation of printed
 * times to whole seconds (times printed at `now` exactly stand for a
 * satellite already up), its elevation within 1 degree of the best
 * sample; and the matched sampled passes are consecutive unless
 * `consecutive` is false. Otherwise a description of the first misfit. */
std::string passes_mismatch(const std::vector<printed_pass> &printed, const std::vector<sampled_pass> &sampled,
                            bool consecutive = true, double tol_s = 2.0);

#endif
