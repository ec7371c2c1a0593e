/*
 * vxpass.h - the pass planner's program: what the command line asks for,
 * the inputs it names, and the report's forms.
 *
 * Every function that can fail returns false with a message (without
 * the "vxpass: " prefix); only main prints and decides the exit status.
 */
#ifndef VXPASS_H
#define VXPASS_H

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "elements.h"
#include "passrows.h"
#include "plan.h"

namespace CLI {
class App;
}

namespace vxpass {

constexpr int EXIT_OK = 0;      /* the report written */
constexpr int EXIT_FAILED = 1;  /* bad input, options or files; nothing on stdout */

enum class report_format { table, csv, json };

/* What the command line asks for. */
struct request {
    std::vector<std::string> element_files;
    std::vector<std::string> sources;      /* --source: fetched element sets (fetch.h) */
    std::vector<std::pair<std::string, std::string>> fetch; /* --cache, --max-age, ...: (setting, value) in order */
    std::string db;                        /* --db FILE, or empty: VX.ORB through VANTORIX */
    std::vector<std::string> sats;         /* -s */
    std::string group;                     /* -g */
    std::vector<std::string> at;           /* --at */
    std::string stations_file;             /* --stations */
    std::vector<std::string> station_names;/* --station */
    std::string from, to;                  /* --from, --to */
    double days = 1.0;                     /* --days */
    bool days_given = false;
    plan_options plan;                     /* horizon, min-el, visible, twilight (window filled later) */
    report_format format = report_format::table;
    bool local = false;
    int jobs = 0;                          /* 0: all cores */
    std::string model;                     /* "", "sgp4" or "zorvex" */
    double ephemeris_s = 0.0;              /* --ephemeris STEP, s; 0: none */
    double track_s = 0.0;                  /* --track STEP, s; 0: the pass list */
    double freq_mhz = 0.0;                 /* --freq: downlink of the track rows */
    std::string svg, timeline;             /* picture files */
    std::string follow;                    /* --follow SATELLITE */
    std::string rotctld, rigctld;          /* daemons, HOST[:PORT] */
    double downlink_mhz = 0.0, uplink_mhz = 0.0;
    double interval_s = 1.0;
    std::string park, az_range;            /* "AZ,EL", "MIN,MAX" */
    bool flip = false;
    int follow_passes = 1;
    double clock_speed = 1.0;
};

/* The satellites and stations the request names, ready for the planner,
 * and the warnings to print (old elements). */
struct inputs {
    std::vector<plan_satellite> sats;
    std::vector<plan_station> stations;
    std::vector<std::string> warnings;
};

/* The options of fetched element sets: --source and the settings of
 * fetching (sources.cpp). */
void add_source_options(CLI::App &app, request &r);

/* The sets of the --source sources, in order, after the configuration
 * file and the fetch settings, a satellite that several give once (its
 * newest set); a warning for each fetch that failed but left a copy to
 * use. */
bool load_source_sets(const request &r, std::vector<element_set> *sets, std::vector<std::string> *warnings,
                      std::string *message);

/* Satellites: from the element files (two-line sets or OMM; SGP4 unless
 * --model zorvex) or from VX.ORB (the family's model), selected by -s and
 * -g. At least one satellite, and every -s found. */
bool load_satellites(const request &r, double window_start, inputs *in, std::string *message);

/* Stations: --at, --stations FILE, or VX.QTH through VANTORIX, picked by
 * --station; at least one unless `optional` (then none when nothing
 * names a station and there is no VX.QTH). */
bool load_stations(const request &r, bool optional, inputs *in, std::string *message);

/* The window: --from (default now), --to or --days (default 1); within
 * 1901-2099 and at most 366 days. */
bool window_of(const request &r, double now, double *t0, double *t1, std::string *message);

/* Writes the report in the chosen form, for the passes in their order,
 * through `write` (false: stop, the report failed). */
bool write_report(const request &r, const inputs &in, const std::vector<plan_pass> &passes,
                  const std::function<bool(const std::string &)> &write);

/* The ephemeris of every satellite (and, with stations, what each sees)
 * every --ephemeris seconds over the window; a satellite's rows end at
 * the first step the model cannot compute, with a line in `notes`. */
bool write_ephemeris(const request &r, const inputs &in, const plan_context &ctx,
                     const std::function<bool(const std::string &)> &write, std::string *message,
                     std::vector<std::string> *notes);
/* The pointing track of each pass instead of the pass list. */
bool write_tracks(const request &r, const inputs &in, const plan_context &ctx, const std::vector<plan_pass> &passes,
                  const std::function<bool(const std::string &)> &write, std::string *message);
/* The sky plot of each station, written atomically (a file per station
 * when there are several: NAME-STATION.svg). */
bool write_sky_plots(const request &r, const inputs &in, const plan_context &ctx, const std::vector<plan_pass> &passes,
                     std::string *message);
/* The timeline of the window, written atomically. */
bool write_timeline(const request &r, const inputs &in, const plan_context &ctx, const std::vector<plan_pass> &passes,
                    std::string *message);
/* The live mode: follows the passes of the one satellite over the one
 * station; returns the exit status. */
int run_follow(const request &r, const inputs &in, double start_mjd);

/* `v` with `decimals` decimals, correctly rounded (as printf's %.*f);
 * no "-0.00": a value that rounds to zero is written without a sign. */
inline std::string fixed(double v, int decimals) { return report_fixed(v, decimals); }
/* A CSV field: quoted when it holds a comma, a quote or a line break. */
std::string csv_field(const std::string &v);

/* "YYYY-MM-DD HH:MM:SS" (with_date) or "HH:MM:SS" of `mjd` rounded to
 * the second, in UTC or (local) the zone of TZ: the times of the table
 * and of the pictures. */
inline std::string second_text(double mjd, bool local, bool with_date)
{
    return clock_second_text(mjd, local, with_date);
}

/* Whether the locale's character set is UTF-8 (LC_ALL, LC_CTYPE, LANG). */
bool utf8_locale();

} // namespace vxpass

#endif
