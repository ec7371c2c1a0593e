/*
 * ephemeris.h - the planner's ephemeris: each satellite's position and
 * velocity every step over a window, and what each station sees of it,
 * as rows of a table, CSV or JSON lines, computed on many threads and
 * written in order.
 *
 * A block is one satellite over one station (or alone, without
 * stations), its rows in time order; blocks follow the satellites', then
 * the stations' order. CSV and JSON rows are made a chunk of rows at a
 * time on the worker threads, so memory holds a few chunks whatever the
 * window; a table, aligned to its block's widest cells, is made a block
 * at a time. The text is the same for any number of threads.
 */
#ifndef EPHEMERIS_H
#define EPHEMERIS_H

#include <functional>
#include <string>
#include <vector>

#include "plan.h"

enum class ephemeris_format { table, csv, json };

struct ephemeris_request {
    double t0 = 0.0, t1 = 0.0;   /* the window, MJD */
    double step_s = 60.0;        /* seconds between rows */
    ephemeris_format format = ephemeris_format::csv;
    int threads = 1;
    /* Positions to 1e-6 km and velocities to 1e-9 km/s: fine enough to
     * hold one implementation against another. */
    int position_decimals = 6;   /* km */
    int velocity_decimals = 9;   /* km/s */
    /* An "epoch" column after catalog_number: the epoch of the row's
     * element set, for inputs that keep several epochs of a satellite. */
    bool epoch_column = false;
};

/*
 * write_ephemeris_rows: the rows of every satellite (over every station,
 * when there are stations) through `write`, in order.
 *
 * Returned: false when `write` fails (it said why); *notes gets a line
 *   for each satellite whose rows end early because the model has no
 *   position (a decay), in the satellites' order.
 * Notes:
 *   1. SGP4: one propagation a row, the state as it is (TEME); the
 *      station's view by look_at. The family's model: its position,
 *      the velocity as the central difference over a second, the view
 *      from plan_viewer (its frame "keplr").
 *   2. Rows of a satellite end at the first step without a position.
 *   3. The columns: satellite, catalog_number, epoch (epoch_column),
 *      station (with stations), frame, time, x_km, y_km, z_km, vx_km_s,
 *      vy_km_s, vz_km_s, and with stations az, el, range_km,
 *      range_rate_km_s (empty, or null in JSON, where the view fails).
 */
bool write_ephemeris_rows(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                          const ephemeris_request &request, const std::function<bool(const std::string &)> &write,
                          std::vector<std::string> *notes);

/* append_json_number: the JSON number of the decimal text `fixed` (as
 * append_fixed writes it): a whole number (no decimal point) as the
 * integer it is, any other as nlohmann::json writes that double. */
void append_json_number(std::string *out, const char *fixed, size_t length);

/* append_fixed: v with `decimals` decimals as printf's %.*f, with no
 * "-0.00": a value that rounds to zero goes without its sign. */
void append_fixed(std::string *out, double v, int decimals);

#endif
