/*
 * vxpass.h - the pass planner's program: its commands, what the command
 * line asks for, the inputs it names, and the report's forms.
 *
 * Every function that can fail returns false with a message (without
 * the "vxpass: " prefix); only main and the commands' run functions
 * print and decide the exit status.
 */
#ifndef VXPASS_H
#define VXPASS_H

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "csvread.h"
#include "elements.h"
#include "installed.h"
#include "passrows.h"
#include "plan.h"
#include "refraction.h"
#include "safewrite.h"
#include "stationdesc.h"

namespace CLI {
class App;
class Option;
}

namespace plot {
struct map_land;
}

namespace vxpass {

constexpr int EXIT_OK = 0;      /* the report written */
constexpr int EXIT_FAILED = 1;  /* bad input, options or files; nothing on stdout */

enum class report_format { table, csv, json };

/* What the command line asks for: the options of every command in one
 * place (a command reads those it declares; the others keep their
 * defaults). */
struct request {
    /* satellites */
    std::vector<std::string> element_files;
    std::vector<std::string> sources;      /* --source: fetched element sets (fetch.h) */
    std::vector<std::pair<std::string, std::string>> fetch; /* --cache, --max-age, ...: (setting, value) in order */
    std::string db;                        /* --db FILE, or empty: VX.ORB through VANTORIX */
    std::vector<std::string> sats;         /* -s */
    std::string group;                     /* -g */
    std::vector<std::string> select_files; /* --select */
    bool all_epochs = false;               /* --all-epochs: every epoch of a catalogue number */
    std::string model;                     /* "", "sgp4" or "zorvex" */
    /* stations */
    std::vector<std::string> at;           /* --at */
    std::string stations_file;             /* --stations */
    std::vector<std::string> station_names;/* --station */
    std::string horizon_mask_file;         /* --horizon-mask FILE: the one station's mask */
    /* window */
    std::string from, to;                  /* --from, --to */
    double days = 1.0;                     /* --days */
    bool days_given = false;
    plan_options plan;                     /* horizon, min-el, visible, twilight, max-mag, refraction (window
                                            * and atmosphere filled later) */
    /* seeing */
    std::string magnitudes_file;           /* --magnitudes */
    double pressure_mbar = REFRACTION_STD_PRESSURE_MBAR;  /* --pressure */
    double temperature_c = REFRACTION_STD_TEMPERATURE_C;  /* --temperature */
    /* output */
    report_format format = report_format::table;
    std::string format_name = "table";    /* --format as given */
    bool local = false;
    int jobs = 0;                          /* 0: all cores */
    /* track and ephemeris */
    double ephemeris_s = 60.0;             /* ephemeris --step, s */
    double track_s = 10.0;                 /* track --step, s */
    double downlink_mhz = 0.0, uplink_mhz = 0.0;  /* track's Doppler columns, follow's tuning; 0: none */
    /* pictures of the pass list (the timeline: of the schedule too) */
    std::string svg, timeline, map;
    std::vector<size_t> shown_passes;      /* --pass: the sky plot's passes drawn (numbers from 1); empty: all */
    std::string land;                      /* --land: the coastlines (default: installed beside the program) */
    /* serve */
    std::string listen;                    /* --listen ADDR:PORT (default 127.0.0.1 and the server's port) */
    std::string web;                       /* --web: the page's directory (default: installed) */
    std::string now;                       /* --now: the server clock's start */
    int workers = 0, connections = 0;      /* --workers, --connections (0: the server's defaults) */
    /* schedule */
    std::string requests_file;             /* --requests FILE */
    double time_limit_s = 0.0;             /* --time-limit S (schedule.h's default when not given) */
    double beyond_wanted = 0.0;            /* --beyond-wanted SHARE (the same) */
    std::string sat_summary, station_summary;  /* --satellite-summary, --station-summary FILE */
    /* follow */
    std::string rotctld, rigctld;          /* daemons, HOST[:PORT] */
    double interval_s = 1.0;
    std::string park, az_range;            /* "AZ,EL", "MIN,MAX" */
    bool flip = false;
    int follow_passes = 1;
    std::string until;                     /* --until TIME: the session's end */
    double clock_speed = 1.0;
    double slew_deg_s = 3.0;               /* the rotator's rate */
    double tolerance_deg = 0.5;            /* positions sent when they move more */
    double freq_step_hz = 10.0;            /* frequencies sent when they move more */
    std::string frequencies_file, mode;    /* --frequencies FILE, --mode LABEL */
    std::string priority_file;             /* --priority FILE */
    std::string log_file;                  /* --log FILE, appended to */
    bool follow_json = false;              /* follow --format json: JSON lines */
    /* The options given on the command line, by their long names
     * ("--svg"): for the checks of what needs what. */
    std::set<std::string> given;
    bool has(const std::string &option) const { return given.count(option) != 0; }
};

/* The satellites and stations the request names, ready for the planner,
 * the window, and the warnings to print (old elements, sets left out). */
struct inputs {
    std::vector<plan_satellite> sats;
    std::vector<plan_station> stations;
    std::vector<station_desc> descs;       /* the stations as described, in the same order */
    std::vector<std::string> warnings;
    double t0 = 0.0, t1 = 0.0;             /* the window, MJD UTC */
};

/* ---- the commands ---- */

/*
 * One job of vxpass: a subcommand of the command line, or the pass list,
 * which is what vxpass does without one. A command declares its options
 * on its CLI11 application (the shared groups below and its own) and
 * runs with the request they fill. A new job is a file of its own with
 * its `command`, a line below and a line in main.cpp's table.
 */
struct command {
    const char *name;       /* the subcommand; "" for the pass list */
    const char *summary;    /* its line in vxpass --help */
    void (*declare)(CLI::App *app, request *r);
    int (*run)(request &r); /* the exit status */
};

extern const command PASS_LIST;  /* cmd_passes.cpp */
extern const command TRACK;      /* cmd_track.cpp */
extern const command EPHEMERIS;  /* cmd_ephemeris.cpp */
extern const command FOLLOW;     /* cmd_follow.cpp */
extern const command SERVE;      /* cmd_serve.cpp */
extern const command SCHEDULE;   /* cmd_schedule.cpp */

/* ---- what the commands share (shared.cpp) ---- */

/* A text option whose value must not be empty: an empty --to, --svg or
 * -s is refused, never taken as "not given". */
CLI::Option *text_option(CLI::App *app, const std::string &names, std::string &value, const std::string &help);

/* The option groups, each declared once and meaning the same in every
 * command that takes it. */
/* element files, --source with the settings of fetching, --db, -s,
 * --select, -g, --model */
void declare_satellites(CLI::App *app, request *r);
void declare_all_epochs(CLI::App *app, request *r);  /* --all-epochs: for reports, which can tell epochs apart */
void declare_stations(CLI::App *app, request *r);    /* --at, --stations, --station */
void declare_window(CLI::App *app, request *r);      /* --from, --to, --days */
void declare_start(CLI::App *app, request *r);       /* --from alone: when a clock starts */
void declare_horizon(CLI::App *app, request *r);     /* --horizon, --horizon-mask */
void declare_min_el(CLI::App *app, request *r);      /* --min-el */
void declare_pass_choice(CLI::App *app, request *r); /* --min-el, --visible, --twilight */
void declare_threads(CLI::App *app, request *r, const char *help = "threads (default: all cores)");  /* -j */
void declare_land(CLI::App *app, request *r, const char *group);  /* --land: the coastlines of the maps */
void declare_magnitudes(CLI::App *app, request *r);  /* --magnitudes */
void declare_brightness(CLI::App *app, request *r);  /* --magnitudes, --max-mag */
void declare_refraction(CLI::App *app, request *r);  /* --refraction, --pressure, --temperature */
void declare_format(CLI::App *app, request *r, bool with_local);  /* --format [, --local] */
/* What plans passes, for the commands that report them: the satellites
 * (every epoch too), stations, window, horizon, the choice of passes, the
 * brightness and refraction, the format with --local, and the threads. */
void declare_pass_inputs(CLI::App *app, request *r);

/* The ranges of the options every command may have, and what needs
 * what among them. */
bool check_shared(const request &r, std::string *message);

/* A number option's range: "--step must lie within 0.001 to 3600
 * seconds" when it was given outside [low, high] (or as NaN). */
struct option_range {
    const char *option;  /* its long name */
    double value, low, high;
    const char *unit;    /* "seconds", "MHz", "" */
};
bool check_range(const request &r, const option_range &range, std::string *message);

/* For the commands with no column of the visible part (track, follow):
 * --twilight does something only with --visible or --max-mag, and
 * --magnitudes only with --max-mag. */
bool check_twilight_needs_visible(const request &r, std::string *message);
bool check_magnitudes_need_max_mag(const request &r, std::string *message);

/* Whether the pass list's table shows the visible parts' figures:
 * with --visible, --magnitudes or --max-mag. */
bool seeing_table(const request &r);

/* --downlink and --uplink (track's columns, follow's tuning) within
 * 0.001 to 300000 MHz. */
bool check_link_frequencies(const request &r, std::string *message);

/* The window, the satellites and the stations (none only when
 * `stations_optional` and nothing names one), after check_shared; the
 * warnings are printed. */
bool prepare(const request &r, bool stations_optional, inputs *in, std::string *message);

/* The planner's context for the window of `in` (which r.plan takes). */
plan_context context_of(request &r, const inputs &in);

/* The passes of every satellite over every station in the window, in the
 * report's order, on -j threads; the satellites the model could not
 * compute are said on stderr. */
std::vector<plan_pass> planned_passes(const request &r, const inputs &in, const plan_context &ctx);

/* The files the run reads (element files, selections, the station list,
 * the coastlines, VX.ORB, the mask, the requests, the frequencies and
 * the priorities), which no output file may replace. */
std::vector<std::string> input_files(const request &r);
/* Whether a file of `out` is an input of the run; then the message. */
bool writes_over_input(const request &r, const file_batch &out, std::string *message);


/* The coastlines of the maps: --land FILE, or the installed ones (when
 * those are missing, `*warning` says so and the map has none). */
bool load_land(const request &r, plot::map_land *land, std::string *warning, std::string *message);

/* "vxpass: " and the message on stderr. */
void say(const std::string &message);
/* Writes all of `text` to stdout; false (after a message) when that
 * fails. A reader that went away ends the run quietly. */
bool write_out(const std::string &text);

/* ---- sources.cpp ---- */

/* The sets of the --source sources, in order, after the configuration
 * file and the fetch settings; a warning for each fetch that failed but
 * left a copy to use. A satellite that several sources (or files) give
 * is made one by load_satellites, with the element files' sets. */
bool load_source_sets(const request &r, std::vector<element_set> *sets, std::vector<std::string> *warnings,
                      std::string *message);

/* ---- inputs.cpp ---- */

/* Satellites: from the element files (two-line sets or OMM; SGP4 unless
 * --model zorvex) or from VX.ORB (the family's model), selected by -s,
 * --select and -g. At least one satellite, and every one asked for
 * found. Sets of one catalogue number are one satellite: its newest
 * epoch (every epoch with --all-epochs), with a warning counting the
 * sets left out. */
bool load_satellites(const request &r, double window_start, inputs *in, std::string *message);

/* Stations: --at, --stations FILE (station descriptions, stationdesc.h),
 * or VX.QTH through VANTORIX, picked by --station, with their masks and
 * --horizon-mask's for the one station; at least one unless `optional`
 * (then none when nothing names a station and there is no VX.QTH). */
bool load_stations(const request &r, bool optional, inputs *in, std::string *message);

/* The standard magnitudes of --magnitudes FILE put on the satellites it
 * numbers (over those of the element sets); its warnings printed. Then
 * --max-mag needs a satellite with a magnitude. */
bool apply_magnitudes(const request &r, inputs *in, std::string *message);

/* The window: --from (default now), --to or --days (default 1); within
 * 1901-2099 and at most 366 days. */
bool window_of(const request &r, double now, double *t0, double *t1, std::string *message);

/* ---- the outputs ---- */

/* Writes the report in the chosen form, for the passes in their order,
 * through `write` (false: stop, the report failed). */
bool write_report(const request &r, const inputs &in, const std::vector<plan_pass> &passes,
                  const std::function<bool(const std::string &)> &write);

/* The ephemeris of every satellite (and, with stations, what each sees)
 * every step seconds over the window; a satellite's rows end at the
 * first step the model cannot compute, with a line in `notes`. */
bool write_ephemeris(const request &r, const inputs &in, const plan_context &ctx,
                     const std::function<bool(const std::string &)> &write, std::string *message,
                     std::vector<std::string> *notes);
/* The pointing track of each pass. */
bool write_tracks(const request &r, const inputs &in, const plan_context &ctx, const std::vector<plan_pass> &passes,
                  const std::function<bool(const std::string &)> &write, std::string *message);
/* The sky plot of each station, added to `out` (a file per station
 * when there are several: NAME-STATION.svg, never one file for two
 * stations), of the passes --pass chooses (refused for a number no
 * station's plot has). */
bool write_sky_plots(const request &r, const inputs &in, const plan_context &ctx, const std::vector<plan_pass> &passes,
                     file_batch *out, std::string *message);
/* The world map of the window's passes (map_chart_of_window) on
 * `land` (null: no coastlines), added to `out`; refused for passes of
 * more than MAP_SATELLITES_MAX satellites. */
bool write_world_map(const request &r, const inputs &in, const plan_context &ctx, const std::vector<plan_pass> &passes,
                     const plot::map_land *land, file_batch *out, std::string *message);
/* The timeline of the window, added to `out`. */
bool write_timeline(const request &r, const inputs &in, const plan_context &ctx, const std::vector<plan_pass> &passes,
                    file_batch *out, std::string *message);
/* The live mode: follows the passes of the satellites over the one
 * station; returns the exit status. */
int run_follow(const request &r, const inputs &in);

/* `v` with `decimals` decimals, correctly rounded (as printf's %.*f);
 * no "-0.00": a value that rounds to zero is written without a sign. */
inline std::string fixed(double v, int decimals) { return report_fixed(v, decimals); }
/* A CSV field: quoted when it holds a comma, a quote or a line break. */
using vx::csv_field;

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
