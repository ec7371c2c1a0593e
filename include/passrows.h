/*
 * passrows.h - the planner's results as scripts read them: a pass and a
 * point of a pointing track as the rows of vxpass's CSV and JSON reports
 * and of the server's answers, which must be the same.
 *
 * Times are written in ISO 8601 UTC with milliseconds; angles in degrees
 * with two decimals, ranges in km with three, range rates in km/s with
 * six, durations in seconds with three.
 */
#ifndef PASSROWS_H
#define PASSROWS_H

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plan.h"
#include "visible.h"

constexpr int REPORT_TIME_DECIMALS = 3;  /* milliseconds in CSV and JSON */

/* report_fixed: v with `decimals` decimals (0..9) as append_fixed
 * (ephemeris.h) writes them: correctly rounded, no "-0.00". */
std::string report_fixed(double v, int decimals);

/* report_rounded: v rounded half away from zero to `decimals` decimals
 * (the JSON numbers of the pass report), -0 written as 0. */
double report_rounded(double v, int decimals);

/* report_time_text: a time of the reports: ISO 8601 UTC with
 * milliseconds, or (local) "YYYY-MM-DD HH:MM:SS ZONE" in the zone of TZ
 * (the second truncated). */
std::string report_time_text(double mjd, bool local);

/* clock_second_text: "YYYY-MM-DD HH:MM:SS" (with_date) or "HH:MM:SS" of
 * `mjd` rounded to the second, in UTC or (local) the zone of TZ: the
 * times of the table and of the pictures. */
std::string clock_second_text(double mjd, bool local, bool with_date);

/* The flags' words, in the order the reports give them. */
struct pass_flag_word {
    unsigned flag;
    const char *word;
};
inline constexpr pass_flag_word PASS_FLAG_WORDS[] = {
    {PLAN_IN_PROGRESS, "in-progress"}, {PLAN_WINDOW_END, "window-end"}, {PLAN_ALWAYS_UP, "always-up"}};
std::vector<std::string> pass_flag_words(unsigned flags);

/*
 * The pass report's columns after `flags`: the figures of the longest
 * visible part (longest_visible_part), its brightness and the sky.
 *   visible_parts       the number of visible parts (0 without one)
 *   part_start, _az, _el, _mag, _edge
 *   part_highest, _az, _el, _mag
 *   part_end, _az, _el, _mag, _edge
 *   part_brightest, _az, _el, _mag
 *                       each a time, azimuth, elevation and apparent
 *                       magnitude; empty without a visible part. A
 *                       magnitude is empty without a standard magnitude,
 *                       and at a start or end in the Earth's shadow (the
 *                       light is gone there: the penumbra dims it in the
 *                       seconds before); the brightest point is empty
 *                       without a standard magnitude (it is not searched).
 *                       _edge says where the part starts or ends: "rise"
 *                       or "set" (the pass's own), "window" (cut by the
 *                       window), "shadow" (leaves or enters the umbra),
 *                       "twilight" (the sky turns dark or bright).
 *   std_mag             the standard magnitude used, empty for none
 *   sun_el              the Sun's elevation at the culmination (geometric)
 *   moon_el, moon_fraction  the Moon's elevation and lit fraction then
 * Angles and magnitudes to 0.01, the Moon's fraction to 0.001.
 */
extern const char *const PASS_SKY_COLUMNS[];
extern const size_t PASS_SKY_COLUMN_COUNT;

/* pass_csv_header: the CSV header of the pass report, with its line
 * end: today's columns (an epoch after catalog_number with_epoch), then
 * PASS_SKY_COLUMNS. */
std::string pass_csv_header(bool with_epoch);

/* pass_sky_cells: the PASS_SKY_COLUMNS cells of a pass, each after a
 * comma, appended to *out (none needs CSV quoting). */
void append_pass_sky_cells(std::string *out, const plan_pass &p, const plan_satellite &s);

/* The word of an edge of a visible part, as the _edge columns write it. */
const char *visible_edge_word(visible_edge e, bool start, unsigned flags);

/* A visible part as the report's cells give it, for every form (CSV,
 * JSON, the Python module's columns): each point's time, azimuth,
 * elevation and magnitude, the magnitude NaN where its cell is empty. */
struct visible_part_cells {
    struct point {
        bool shown;  /* false: the point's cells are empty (the brightest without a magnitude) */
        double t, az, el, mag;
    };
    point start, highest, end, brightest;
    const char *start_edge, *end_edge;  /* visible_edge_word */
};
visible_part_cells visible_part_cells_of(const visible_part &v, unsigned flags);

/*
 * pass_json: one pass as the JSON object of the pass report:
 *   satellite, catalog_number (null without one), epoch (with_epoch:
 *   the element set's epoch, for inputs that keep several epochs of a
 *   satellite), station, aos, aos_az, tca, tca_el, tca_az, los, los_az,
 *   duration_s, sunlit_fraction, visible_start, visible_end (null
 *   without a visible part), flags (a list of the flags' words), the
 *   PASS_SKY_COLUMNS (null where the CSV cell is empty), and `parts`:
 *   every visible part in time order, each an object of start,
 *   start_az, start_el, start_mag, start_edge, highest, ..., end, ...,
 *   brightest, ... (the PASS_SKY_COLUMNS' part_ names without "part_")
 * in that order, the CSV header's names and `parts`.
 */
nlohmann::ordered_json pass_json(const plan_pass &p, const plan_satellite &s, const plan_station &st,
                                 bool with_epoch = false);

/* json_line: the object as one line of text (no blanks, a line end);
 * bytes that are not valid UTF-8 become U+FFFD rather than fail. */
std::string json_line(const nlohmann::ordered_json &j);

/* A report of named columns: which are numbers (JSON numbers, or null
 * when the cell is empty) and which texts. */
struct report_columns {
    std::vector<std::string> names;
    std::vector<bool> numeric;
};

/* json_of_cells: a row of cells as the JSON object of its columns: a
 * numeric cell that is a whole number (a catalogue number, hertz) as
 * that integer, any other as the double nearest its text (as the
 * ephemeris rows write theirs), an empty numeric cell as null, every
 * other cell as its text. */
nlohmann::ordered_json json_of_cells(const report_columns &c, const std::vector<std::string> &cells);

/* A time of a pointing track and what happens then: "aos", "tca",
 * "los", "start" or "end" (the window cut the pass there) or "" (a
 * step between them). */
struct track_time {
    double t;
    const char *event;
};

/*
 * pass_track_times: the times of a pass's pointing track: AOS, then
 * every step_s seconds after it while before the LOS, the LOS, and the
 * culmination in its place among them (after a step that falls on the
 * same instant). An AOS or LOS cut by the window is "start" or "end".
 * The caller bounds the count (about duration / step + 3).
 */
std::vector<track_time> pass_track_times(const plan_pass &p, double step_s);
/* The same times handed to f one at a time, in their order, without
 * holding them (a pass at a millisecond step has millions). */
void for_each_track_time(const plan_pass &p, double step_s, const std::function<void(const track_time &)> &f);

/* What a pointing track's rows hold besides the view. */
struct track_form {
    double downlink_mhz = 0.0;  /* > 0: a downlink_hz column, this downlink shifted by the range rate */
    double uplink_mhz = 0.0;    /* > 0: an uplink_hz column, this uplink shifted so it arrives as sent */
    bool epoch = false;         /* an epoch column after catalog_number: the element set's epoch */
};

/* The columns of a pointing track: satellite, catalog_number, epoch
 * (form.epoch), station, event, time, az, el, range_km,
 * range_rate_km_s, sunlit, downlink_hz and uplink_hz (each when tuned). */
report_columns track_columns(const track_form &form);

/* track_cells: a point of the track as the cells of track_columns:
 * `time_text` as the time, the view's angles and ranges, sunlit "yes"
 * or "no", the frequencies of `form` in whole Hz. */
std::vector<std::string> track_cells(const plan_satellite &s, const plan_station &st, const char *event,
                                     const std::string &time_text, const plan_view &v, const track_form &form);

#endif
