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
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "csvread.h"
#include "elements.h"
#include "installed.h"
#include "passes_api.h"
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
    std::string memory;                    /* --memory BYTES, as given */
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

void declare_memory(CLI::App *app, request *r);      /* --memory (budget.cpp) */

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
/* The same without the context: the window and the atmosphere put into
 * r.plan. */
void settle_plan(request &r, const inputs &in);

/* The passes of every satellite over every station in the window, in the
 * report's order, on -j threads, handed to `sink` a block at a time as
 * the planner streams them (passes_api.h); then the satellites the model
 * could not compute are said on stderr. False when the sink stopped the
 * run. */
bool plan_report(const request &r, const inputs &in, const pass_sink &sink);

/* The threads -j asks for (all cores by default). */
int thread_count(const request &r);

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

/* ---- budget.cpp ---- */

/* The memory budget of a request: what it may take in proportion to its
 * size. */
struct memory_budget {
    double limit = 0.0;         /* bytes */
    std::string source;         /* where the limit comes from, for the messages */
    size_t hold_bytes = 0;      /* what a table may hold of plan_pass */
    /* The message when a table passed hold_bytes after all, with
     * `passes` held. */
    std::string held_over(size_t passes) const;
};

/* --memory as bytes: a whole number of 1M to 1000T, with k, M, G or T
 * (powers of 1000). */
bool memory_of(const std::string &text, double *bytes, std::string *message);

/* Whether the request fits the budget (--memory, or half the machine's
 * memory or of the process's limit): the planner's jobs, and when
 * `holds_passes` (a table) its estimated passes (estimate_passes); false
 * with the estimate and what makes it smaller in *message. */
bool check_memory(const request &r, const inputs &in, bool holds_passes, memory_budget *b, std::string *message);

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

/*
 * report_writer: the pass list in the chosen form through `write`, fed
 * the passes in their order. CSV and JSON are written as the passes
 * come; the table, whose columns are as wide as their widest cell over
 * every row, holds its passes (a plan_pass each, at most hold_max_bytes
 * of them) and is written by finish(). add() and finish() return false
 * when a write failed (it said why), or, add(), when the table would
 * hold more than hold_max_bytes (over() then).
 */
class report_writer {
public:
    report_writer(const request &r, const inputs &in, std::function<bool(const std::string &)> write,
                  size_t hold_max_bytes);
    ~report_writer();
    report_writer(const report_writer &) = delete;
    report_writer &operator=(const report_writer &) = delete;

    bool add(const plan_pass *p, size_t n);
    bool finish();
    bool over() const { return over_; }
    size_t held() const { return held_.size(); }

private:
    const request &r_;
    const inputs &in_;
    std::function<bool(const std::string &)> write_;
    size_t hold_max_;
    std::vector<plan_pass> held_;
    bool started_ = false;  /* CSV: the header written */
    bool over_ = false;
};

/* The ephemeris of every satellite (and, with stations, what each sees)
 * every step seconds over the window; a satellite's rows end at the
 * first step the model cannot compute, with a line in `notes`. */
bool write_ephemeris(const request &r, const inputs &in, const plan_context &ctx,
                     const std::function<bool(const std::string &)> &write, std::string *message,
                     std::vector<std::string> *notes);
/* Whether the tracks of the request stay within 50 million rows, by
 * estimate_passes (a sample of its passes); false with the message. */
bool check_track_rows(const request &r, const inputs &in, std::string *message);

/*
 * track_writer: the pointing track of each pass (rows every --step
 * seconds from AOS to LOS, and the exact AOS, culmination and LOS),
 * fed the passes in their order. CSV and JSON rows are written as the
 * passes come; the table, aligned over all its rows, holds its passes
 * (at most hold_max_bytes of plan_pass; over() beyond) and makes their
 * rows twice in finish(): for the widths, then for the text. False when
 * a write failed or the table would hold too much.
 */
class track_writer {
public:
    track_writer(const request &r, const inputs &in, const plan_context &ctx,
                 std::function<bool(const std::string &)> write, size_t hold_max_bytes);
    bool add(const plan_pass *passes, size_t count);
    bool finish();
    bool over() const { return over_; }
    size_t held() const { return held_.size(); }

private:
    void rows_of(const plan_pass &p, const std::function<void(const std::vector<std::string> &)> &row) const;
    const request &r_;
    const inputs &in_;
    const plan_context &ctx_;
    std::function<bool(const std::string &)> write_;
    size_t hold_max_;
    track_form form_;
    report_columns columns_;
    std::vector<plan_pass> held_;
    bool started_ = false;
    bool over_ = false;
};
/* The sky plot's file of each station: --svg itself for one; for
 * several, NAME-STATION.svg, never one file for two stations. */
std::vector<std::string> sky_plot_files(const std::string &file, const std::vector<plan_station> &stations);

/* Footprints a world map of the passes draws at most (and the first
 * pass of each satellite beyond them). */
constexpr size_t MAP_PASSES_MAX = 5000;

/*
 * picture_keeper: what the pass list's pictures draw, kept as the
 * passes go by in their order, so that memory holds no more than the
 * pictures: for each station's sky plot its first plot::SKY_PLOT_PASSES_MAX
 * passes, for the timeline its first rows (a row per satellite and
 * station, in the order of their first pass) with their first
 * plot::TIMELINE_MAX_PASSES passes, for the world map the first
 * MAP_PASSES_MAX passes and each satellite's first; of the others only
 * their count.
 */
class picture_keeper {
public:
    picture_keeper(const request &r, const inputs &in);
    void add(const plan_pass *passes, size_t count);

    /* Whether the --pass numbers are passes of some station's plot;
     * false with the message. */
    bool check_shown(std::string *message) const;
    /* The sky plot of station k and, when it leaves passes out, the
     * line that says so on stderr (else empty). */
    std::string sky_plot(const plan_context &ctx, size_t k, std::string *note) const;
    /* The timeline, and the line on stderr about what it leaves out. */
    std::string timeline(const plan_context &ctx, std::string *note) const;
    /* The world map on `land` (null: no coastlines), and the line on
     * stderr about what it leaves out. */
    std::string world_map(const plan_context &ctx, const plot::map_land *land, std::string *note) const;

private:
    const request &r_;
    const inputs &in_;
    bool sky_, timeline_, map_;
    std::vector<plan_pass> map_passes_;
    std::vector<bool> map_seen_;    /* per satellite: a pass kept */
    size_t map_left_ = 0;
    std::vector<std::vector<plan_pass>> sky_passes_;  /* per station */
    std::vector<size_t> sky_left_;
    struct row {
        size_t sat, station;
        std::vector<plan_pass> passes;
    };
    std::vector<row> rows_;                            /* the rows shown */
    std::map<std::pair<size_t, size_t>, size_t> row_of_;  /* every row seen: its number */
    size_t row_passes_ = 0;        /* passes kept in rows_ */
    size_t more_row_passes_ = 0;   /* of rows after rows_ */
    size_t more_passes_ = 0;       /* of rows_, after the first TIMELINE_MAX_PASSES */
};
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
