/*
 * passes_api.h - the planner as one call for the programs and modules
 * built over it: the passes of these satellites over these stations in
 * this window, checked and delivered in the report's order to a sink;
 * the satellites of element sets and of VX.ORB slots; the checks and
 * messages of a request; times between MJD and Unix time counts.
 *
 * What callers see here stays when the planner streams its window in
 * spans: plan_passes then hands each span's passes to the sink as the
 * span is done; the sink, the order and the results are the same.
 */
#ifndef PASSES_API_H
#define PASSES_API_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "magnitudes.h"
#include "plan.h"

constexpr int PLAN_THREADS_MAX = 1024;       /* threads a request may ask for */
constexpr double PLAN_MJD_FIRST = 15385.0;   /* 1 January 1901, 0h UTC: the calendar's first day */
constexpr double PLAN_MJD_END = 88069.0;     /* 1 January 2100, 0h UTC: the end of its last */
constexpr double PLAN_WINDOW_MAX_DAYS = 366.0;

/* What a request names: the window and the pass rules (plan_options),
 * the threads, and, for a part of the work, the span of rises it
 * reports. */
struct pass_request {
    plan_options plan;
    int threads = 1;
    /* Only passes whose AOS lies in [report_from, report_to) (MJD); the
     * last span of a window takes its end too. NaN: the whole window. */
    double report_from = std::numeric_limits<double>::quiet_NaN();
    double report_to = std::numeric_limits<double>::quiet_NaN();
    /* The spans the planner cuts the window into, days; 0: its own
     * (plan_span_days). Only memory and the time to the first passes
     * depend on it, never the passes. */
    double span_days = 0.0;
};

/* The planner's spans: PLAN_SPAN_PAIR_DAYS satellite-station-days a span
 * (about 8 passes each for low orbits), from PLAN_SPAN_MIN_DAYS to
 * PLAN_SPAN_MAX_DAYS long. */
constexpr double PLAN_SPAN_PAIR_DAYS = 16384.0;
constexpr double PLAN_SPAN_MIN_DAYS = 1.0 / 96.0;  /* 15 minutes */
constexpr double PLAN_SPAN_MAX_DAYS = 1.0;
double plan_span_days(size_t satellites, size_t stations);
constexpr double PLAN_MAX_MAG_LOW = -30.0;   /* --max-mag's range: brighter than anything but the Sun */
constexpr double PLAN_MAX_MAG_HIGH = 30.0;   /* fainter than any standard magnitude taken */

/*
 * check_pass_options: whether the pass rules are in range; false with
 * *message = "--horizon must lie within -1 to 89 degrees", "--min-el
 * must lie within -90 to 90 degrees", "--twilight must lie within -90
 * to 90 degrees", "--max-mag must lie within -30 to 30" (the options of
 * vxpass that set them) or, with refraction, "--horizon must lie within
 * L to 89 degrees with --refraction: the search reaches 1 degree below
 * the geometric horizon" (L the apparent elevation of a body 1 degree
 * below the geometric horizon, rounded up to 0.01, -0.34 for the
 * standard air).
 */
bool check_pass_options(const plan_options &o, std::string *message);

/*
 * plan_refraction: refraction for `o` in the air of a station: o's
 * refraction set, its atmosphere made (make_atmosphere). False with
 * *message = "--pressure must lie within 0 to 1200 mbar" or
 * "--temperature must lie within -90 to 60 degrees Celsius"; o
 * untouched then.
 */
bool plan_refraction(double pressure_mbar, double temperature_c, plan_options *o, std::string *message);

constexpr size_t PLAN_MAGNITUDE_NOTES_MAX = 5;  /* lines of a magnitudes file left out that are named one by one */

/*
 * plan_read_magnitudes: the standard magnitudes of a magnitudes file
 * (read_magnitude_file) put on the satellites it numbers, over what they
 * had (an element set's own).
 * Returned:
 *   notes    (appended) "warning: " and each line the file left out, the
 *            first PLAN_MAGNITUDE_NOTES_MAX of them, then "warning: FILE:
 *            N more lines left out as these were"; and "warning: FILE: no
 *            standard magnitude of any of the N satellites planned (M
 *            read)" when it numbers none of them
 *   message  the file's fault ("FILE:LINE: ..."); false then, the
 *            satellites untouched
 */
bool plan_read_magnitudes(const std::string &path, std::vector<plan_satellite> *sats, std::vector<std::string> *notes,
                          std::string *message);

/* plan_put_magnitudes: the second half of plan_read_magnitudes, for a
 * caller that read the file itself (read_magnitude_text): the table's
 * magnitudes put on the satellites, the notes of the lines left_out
 * (read_magnitude_text's warnings) and of a file `path` that numbers
 * none of them. */
void plan_put_magnitudes(const magnitude_table &table, const std::vector<std::string> &left_out,
                         const std::string &path, std::vector<plan_satellite> *sats, std::vector<std::string> *notes);

/* check_pass_magnitudes: whether the satellites have what o's max_mag
 * needs, a standard magnitude for at least one; false with *message =
 * "--max-mag chooses passes by their brightness, and no satellite planned
 * has a standard magnitude: give them with --magnitudes FILE". */
bool check_pass_magnitudes(const std::vector<plan_satellite> &sats, const plan_options &o, std::string *message);

/*
 * check_pass_window: whether a window [t0, t1] (MJD) can be planned:
 * both ends within 1901-2099 (PLAN_MJD_FIRST to PLAN_MJD_END), the end
 * after the start, at most PLAN_WINDOW_MAX_DAYS long. False with
 * *message = OPTION + ": the window must lie within the years 1901 to
 * 2099", END_OPTION + ": the window must end after it starts" or
 * END_OPTION + ": a window of more than 366 days is refused", where
 * OPTION is "--from" when the start is out of range, else end_option
 * (the option that gave the end: "--to" or "--days").
 */
bool check_pass_window(double t0, double t1, const std::string &end_option, std::string *message);

/*
 * check_pass_request: check_pass_options, check_pass_window (the end
 * given as --to), threads within 1 to PLAN_THREADS_MAX ("--jobs must lie
 * within 1 to 1024") and, when given, a report span that starts before
 * it ends and lies within the window ("the report span must lie within
 * the window").
 */
bool check_pass_request(const pass_request &r, std::string *message);

/* Element sets as they are read: from element files (two-line sets,
 * OMM), or the family's records of a VX.ORB, which hold no drag term and
 * so only the family's model can follow. */
struct plan_elements {
    bool family_record = false;  /* from VX.ORB: `record` holds it; else `set` */
    element_set set{};
    sat_record record{};
};

/* The message for SGP4 asked of a VX.ORB record. */
extern const char *const PLAN_SGP4_NEEDS_SETS;

/*
 * plan_satellite_of_record: the planner's satellite of a VX.ORB slot:
 * its name, the record itself, its epoch and mean motion; the family's
 * model, no catalogue number (the file keeps none).
 */
plan_satellite plan_satellite_of_record(const sat_record &r);

/*
 * plan_satellite_for: the planner's satellite of `e` for `model`
 * (plan_satellite_of or plan_satellite_of_record); false with *message =
 * PLAN_SGP4_NEEDS_SETS for SGP4 of a VX.ORB record.
 */
bool plan_satellite_for(const plan_elements &e, orbit_model model, plan_satellite *out, std::string *message);

/*
 * read_vx_orb: the satellites of the VX.ORB at `path`, in slot order
 * (plan_elements with family_record set). False with *message = "PATH:
 * cannot open it" or "PATH: " and the loader's account of what is wrong.
 */
bool read_vx_orb(const std::string &path, std::vector<plan_elements> *out, std::string *message);

/* element_age_warning: the one note for the satellites whose elements
 * are old at `at` (elements_old), or empty: "warning: the elements of
 * NAME are D.D days old at the window's start; fresher ones predict
 * better" for one, and for N of them "warning: the elements of N
 * satellites are old at the window's start (the limits), the oldest NAME
 * at D.D days; fresher ones predict better": a stale catalogue must not
 * bury the other messages. */
std::string element_age_warning(const std::vector<plan_satellite> &sats, double at);

/* plan_failure_note: "NAME: decayed at TIME (why); passes after it are
 * not in the report" (or no-compute), the note of vxpass. */
std::string plan_failure_note(const plan_satellite &s, const plan_satellite_failure &f);

/* plan_flags_text: the flags of a pass as the CSV cell writes them:
 * "in-progress", "window-end", "always-up", joined by ';' in that order. */
std::string plan_flags_text(unsigned flags);

/* Passes handed over in order, a block at a time: false stops the run. */
using pass_sink = std::function<bool(const plan_pass *passes, size_t count)>;

/*
 * plan_passes: the passes of sats x stations in r.plan's window, in the
 * planner's order (plan_order), given to `sink` a block at a time as
 * the window's spans are planned.
 *
 * Given:
 *   sats, stations  the inputs; the indices of each pass point into them
 *   r               a request check_pass_request accepts (not checked here)
 * Returned:
 *   (value)   false when the sink stopped the run, else true
 *   failures  (may be null) each satellite whose jobs ended early, in
 *             the satellites' order, complete when the call returns
 *             (with a report span that ends before the window: as far
 *             as the jobs were planned)
 * Notes:
 *   1. Streaming: the window is cut into spans (r.span_days or
 *      plan_span_days); the threads plan one (plan_stream) while the
 *      sink takes the one before, so memory holds the jobs' states and
 *      two spans' passes, whatever the window, and the first passes
 *      reach the sink once the first span is planned. Each span's
 *      passes are those rising in it; the order and the values are
 *      those of the whole window planned at once.
 *   2. With a report span, the passes are those the whole window's run
 *      reports with an AOS in the span, with the same values: a pass
 *      that starts in the span and ends after it is reported whole by
 *      this span, and a pass under way at the span's start belongs to
 *      the span before. So the spans of a window, planned apart, give
 *      together what the window gives at once.
 *   3. The searches run from the window's start (their grid is fixed by
 *      it), so the part of the window before a report span is planned
 *      too, without the work on each of its passes.
 */
bool plan_passes(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                 const pass_request &r, const pass_sink &sink, std::vector<plan_satellite_failure> *failures);

/* What a request's pass list is likely to hold, before it is planned. */
struct pass_estimate {
    double passes = 0.0;   /* about this many passes */
    double up_days = 0.0;  /* their durations added, days (the rows of their tracks) */
    double bound = 0.0;    /* at most this many passes */
    bool sampled = false;  /* passes and up_days from a sample of the jobs; else both the bound's */
};

constexpr size_t PLAN_ESTIMATE_SAMPLES = 64;          /* satellite-station pairs planned for an estimate */
constexpr double PLAN_ESTIMATE_SAMPLE_DAYS = 1.0;     /* over at most this much of the window */

/*
 * estimate_passes: how many passes (and how long, added up) the request
 * `o` of sats x stations gives, before planning it.
 *
 * bound: for each satellite and station, a pass at most each turn of
 *   the satellite against the turning Earth, (n + 1.0027) per day, and
 *   one more at each end of the window: an upper bound for every orbit
 *   that rises and sets once a turn.
 * With sample_above: when the bound exceeds it, PLAN_ESTIMATE_SAMPLES
 * pairs spread over the satellites and stations (every pair, when there
 * are no more) are planned over the window's first
 * PLAN_ESTIMATE_SAMPLE_DAYS (with o's horizon, min_el and visible
 * choice) and their passes and durations per pair-day scaled to the
 * request (sampled true): an estimate, not a bound (exact for a window
 * of a day at most and no more pairs than the sample's). Otherwise
 * passes = bound and up_days = the bound's passes each the whole window.
 */
pass_estimate estimate_passes(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                              const plan_options &o, double sample_above, int threads);

/* mjd_of_unix_time: the MJD of `count` units of 1/per_second s since
 * 1970-01-01 0h UTC (per_second 1, 1000, 10^6 or 10^9): the bits
 * parse_utc_time gives for the ISO text of the same time (whole seconds
 * of the day and the fraction each exact, added once). */
double mjd_of_unix_time(int64_t count, int64_t per_second);

/* unix_ms_of_mjd: the milliseconds since 1970-01-01 0h UTC of `mjd`,
 * rounded as iso_time_text(mjd, 3) rounds, so both name the same
 * millisecond. `mjd` finite and within 1901-2099. */
int64_t unix_ms_of_mjd(double mjd);

#endif
