/*
 * shared - what vxpass's commands share: the option groups (declared
 * once, so that an option means the same in every command that takes
 * it), their checks, the inputs made ready and the planned passes.
 */
#include "vxpass.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <thread>

#include <CLI/CLI.hpp>

#include "date.h"
#include "landfile.h"
#include "passes_api.h"
#include "timetext.h"
#include "track.h"

namespace vxpass {

namespace {

constexpr double FREQUENCY_MIN_MHZ = 0.001;     /* 1 kHz */
constexpr double FREQUENCY_MAX_MHZ = 300000.0;  /* 300 GHz */

/* A text option holds something: an empty --to, --svg or -s is refused,
 * never taken as "not given". */
const CLI::Validator NOT_EMPTY(
    [](std::string &v) { return v.empty() ? std::string("the value is empty") : std::string(); }, "", "not empty");

/* A repeatable text option: one value an occurrence, so that the
 * element files after it stay element files. */
CLI::Option *repeated_option(CLI::App *app, const std::string &names, std::vector<std::string> &values,
                             const std::string &help)
{
    return app->add_option(names, values, help)->allow_extra_args(false)->check(NOT_EMPTY);
}

/* The settings of fetching, each with its key for fetch_setting. */
const struct {
    const char *option, *key, *value, *help;
} FETCH_SETTINGS[] = {
    {"--cache", "cache", "DIR", "with --source: the cache directory (default ~/.cache/zorvex/elements)"},
    {"--max-age", "max-age", "DURATION", "with --source: fetch again when the copy is older (default 2h; s, m, h, d)"},
    {"--max-bytes", "max-bytes", "BYTES", "with --source: the largest answer (default 100M; k, M, G)"},
    {"--timeout", "timeout", "SECONDS", "with --source: seconds for a whole transfer (default 120)"},
    {"--connect-timeout", "connect-timeout", "SECONDS", "with --source: seconds to connect (default 10)"},
};

/* --source and the settings of fetching (fetch.h), with the satellites. */
void declare_sources(CLI::App *app, request *r)
{
    repeated_option(app, "--source", r->sources,
                    "element sets from a source: a name of the configuration file, a CelesTrak group or query "
                    "(stations, CATNR=25544), spacetrack:PREDICATES or a URL; repeatable")
        ->type_name("SOURCE")
        ->group("Satellites");
    /* Each setting keeps its place among the others, as fetch_setting
     * applies them in order after the configuration file. */
    for (const auto &s : FETCH_SETTINGS) {
        std::string key = s.key;
        app->add_option_function<std::string>(
               s.option, [r, key](const std::string &v) { r->fetch.emplace_back(key, v); }, s.help)
            ->allow_extra_args(false)
            ->check(NOT_EMPTY)
            ->type_name(s.value)
            ->group("Satellites");
    }
    app->add_flag_function(
           "--offline", [r](std::int64_t) { r->fetch.emplace_back("offline", "yes"); },
           "with --source: never fetch; use the cached copies")
        ->group("Satellites");
}

} // namespace

CLI::Option *text_option(CLI::App *app, const std::string &names, std::string &value, const std::string &help)
{
    return app->add_option(names, value, help)->check(NOT_EMPTY);
}

void declare_satellites(CLI::App *app, request *r)
{
    app->add_option("ELEMENT_FILE", r->element_files,
                    "two- and three-line element sets or OMM (CSV, JSON, XML); without them, VX.ORB")
        ->check(NOT_EMPTY)
        ->type_name("FILE");
    declare_sources(app, r);
    text_option(app, "--db", r->db, "the VX.ORB to read instead of element sets (default: the one VANTORIX points to)")
        ->type_name("FILE")
        ->group("Satellites");
    repeated_option(app, "-s,--sat", r->sats,
                    "a satellite by its whole name (case ignored) or catalogue number; repeatable")
        ->type_name("NAME|NUMBER")
        ->group("Satellites");
    repeated_option(app, "--select", r->select_files,
                    "a selection file: satellites by name or catalogue number, one a line ('#' comments); repeatable")
        ->type_name("FILE")
        ->group("Satellites");
    text_option(app, "-g,--group", r->group, "the satellites of VX.ORB with any of these group letters")
        ->type_name("LETTERS")
        ->group("Satellites");
    app->add_option("--model", r->model, "sgp4 (default for element sets) or zorvex (the family's model; VX.ORB's)")
        ->check(CLI::IsMember({"sgp4", "zorvex"}))
        ->group("Satellites");
}

void declare_all_epochs(CLI::App *app, request *r)
{
    app->add_flag("--all-epochs", r->all_epochs,
                  "keep every epoch of a catalogue number given more than once (default: the newest), with an "
                  "epoch column")
        ->group("Satellites");
}

void declare_stations(CLI::App *app, request *r)
{
    repeated_option(app, "--at", r->at, "a station LAT,LON[,HEIGHT_M[,NAME]] (degrees N and E, metres); repeatable")
        ->type_name("LAT,LON[,HEIGHT_M[,NAME]]")
        ->group("Stations");
    text_option(app, "--stations", r->stations_file,
                "a station list: \"name, latitude, longitude, height\" lines, each with what the station can do "
                "(antennas=N, mask=AZ:EL,..., min_el=DEG, setup=S, sats=A,B,...) if you like")
        ->type_name("FILE")
        ->group("Stations");
    repeated_option(app, "--station", r->station_names, "a station of VX.QTH or of the list, by name; repeatable")
        ->type_name("NAME")
        ->group("Stations");
}

void declare_window(CLI::App *app, request *r)
{
    text_option(app, "--from", r->from, "window start: ISO 8601 (2018-01-21T06:00Z, +02:00 offsets) or an MJD; default now")
        ->type_name("TIME")
        ->group("Window");
    text_option(app, "--to", r->to, "window end, as --from")->type_name("TIME")->group("Window");
    app->add_option("--days", r->days, "window length in days (default 1)")->group("Window")->each(
        [r](const std::string &) { r->days_given = true; });
}

void declare_start(CLI::App *app, request *r)
{
    text_option(app, "--from", r->from, "the clock's start: ISO 8601 (2018-01-21T06:00Z) or an MJD; default now")
        ->type_name("TIME")
        ->group("Window");
}

void declare_horizon(CLI::App *app, request *r)
{
    app->add_option("--horizon", r->plan.horizon_deg,
                    "elevation at which a pass starts and ends, degrees (-1 to 89); at a station with a mask, "
                    "where the satellite is above both")
        ->group("Passes");
    text_option(app, "--horizon-mask", r->horizon_mask_file,
                "the horizon mask of the one station: an \"AZ EL\" pair (degrees) a line, linear between them")
        ->type_name("FILE")
        ->group("Stations");
}

void declare_min_el(CLI::App *app, request *r)
{
    app->add_option("--min-el", r->plan.min_el_deg, "only passes whose culmination reaches this elevation, degrees")
        ->group("Passes");
}

void declare_pass_choice(CLI::App *app, request *r)
{
    declare_min_el(app, r);
    app->add_flag("--visible", r->plan.visible_only, "only passes with a part visible to the eye")->group("Passes");
    app->add_option("--twilight", r->plan.twilight_deg, "the Sun's elevation below which the sky is dark (default -6)")
        ->group("Passes");
}

void declare_magnitudes(CLI::App *app, request *r)
{
    text_option(app, "--magnitudes", r->magnitudes_file,
                "standard magnitudes: a catalogue number and a magnitude a line ('#' comments); over OMM's")
        ->type_name("FILE")
        ->group("Seeing");
}

void declare_brightness(CLI::App *app, request *r)
{
    declare_magnitudes(app, r);
    app->add_option("--max-mag", r->plan.max_mag,
                    "only passes whose visible part gets as bright as this magnitude (needs standard magnitudes)")
        ->type_name("MAG")
        ->group("Seeing");
}

void declare_refraction(CLI::App *app, request *r)
{
    app->add_flag("--refraction", r->plan.refraction,
                  "elevations as they appear, lifted by the air (Bennett's formula); default geometric")
        ->group("Seeing");
    app->add_option("--pressure", r->pressure_mbar, "with --refraction: the station's air pressure (default 1010)")
        ->type_name("MBAR")
        ->group("Seeing");
    app->add_option("--temperature", r->temperature_c,
                    "with --refraction: the station's air temperature, Celsius (default 10)")
        ->type_name("C")
        ->group("Seeing");
}

void declare_threads(CLI::App *app, request *r, const char *help)
{
    app->add_option("-j,--jobs", r->jobs, help)->group("Output");
}

void declare_land(CLI::App *app, request *r, const char *group)
{
    text_option(app, "--land", r->land, "the coastlines, TopoJSON (default: the installed share/zorvex/land-110m.json)")
        ->type_name("FILE")
        ->group(group);
}

void declare_format(CLI::App *app, request *r, bool with_local)
{
    app->add_option("--format", r->format_name, "table, csv or json")
        ->check(CLI::IsMember({"table", "csv", "json"}))
        ->group("Output")
        ->each([r](const std::string &name) {
            r->format = name == "csv" ? report_format::csv : name == "json" ? report_format::json : report_format::table;
        });
    if (with_local) app->add_flag("--local", r->local, "table times in the local zone (TZ)")->group("Output");
}

void declare_pass_inputs(CLI::App *app, request *r)
{
    declare_satellites(app, r);
    declare_all_epochs(app, r);
    declare_stations(app, r);
    declare_window(app, r);
    declare_horizon(app, r);
    declare_pass_choice(app, r);
    declare_brightness(app, r);
    declare_refraction(app, r);
    declare_format(app, r, true);
    declare_threads(app, r);
    declare_memory(app, r);
}

bool check_range(const request &r, const option_range &range, std::string *message)
{
    const option_range &c = range;
    if (r.has(c.option) && !(c.value >= c.low && c.value <= c.high)) {
        *message = std::string(c.option) + " must lie within " + short_decimal(c.low) + " to " + short_decimal(c.high) +
                   (*c.unit ? std::string(" ") + c.unit : std::string());
        return false;
    }
    return true;
}

bool check_twilight_needs_visible(const request &r, std::string *message)
{
    if (r.has("--twilight") && !r.plan.visible_only && !r.has("--max-mag")) {
        *message = "--twilight sets when the sky is dark for --visible, which chooses the passes: give --visible too";
        return false;
    }
    return true;
}

bool check_magnitudes_need_max_mag(const request &r, std::string *message)
{
    if (r.has("--magnitudes") && !r.has("--max-mag")) {
        *message = "--magnitudes gives the brightness --max-mag chooses passes by (this command shows none): give "
                   "--max-mag MAG too";
        return false;
    }
    return true;
}

bool seeing_table(const request &r)
{
    return r.plan.visible_only || r.has("--magnitudes") || r.has("--max-mag");
}

bool check_link_frequencies(const request &r, std::string *message)
{
    return check_range(r, {"--downlink", r.downlink_mhz, FREQUENCY_MIN_MHZ, FREQUENCY_MAX_MHZ, "MHz"}, message) &&
           check_range(r, {"--uplink", r.uplink_mhz, FREQUENCY_MIN_MHZ, FREQUENCY_MAX_MHZ, "MHz"}, message);
}

bool check_shared(const request &r, std::string *message)
{
    for (const char *o : {"--pressure", "--temperature"})
        if (r.has(o) && !r.plan.refraction) {
            *message = std::string(o) + " is the air of --refraction: give --refraction too";
            return false;
        }
    plan_options o = r.plan;
    if (o.refraction && !plan_refraction(r.pressure_mbar, r.temperature_c, &o, message)) return false;
    if (!check_pass_options(o, message)) return false;
    if (r.has("--jobs") && (r.jobs < 1 || r.jobs > PLAN_THREADS_MAX)) {
        *message = "--jobs must lie within 1 to " + std::to_string(PLAN_THREADS_MAX);
        return false;
    }
    if (r.has("--db") && !r.element_files.empty()) {
        *message = "--db names the VX.ORB to read instead of element files: give one or the other";
        return false;
    }
    if (r.has("--db") && !r.sources.empty()) {
        *message = "--db names the VX.ORB to read instead of element sets from --source: give one or the other";
        return false;
    }
    if (r.sources.empty()) {
        std::vector<std::string> settings;
        for (const auto &s : FETCH_SETTINGS) settings.emplace_back(s.option);
        settings.emplace_back("--offline");
        for (const std::string &o : settings)
            if (r.has(o)) {
                *message = o + " is a setting of fetching from --source: give --source SOURCE too";
                return false;
            }
    }
    return true;
}

bool prepare(const request &r, bool stations_optional, inputs *in, std::string *message)
{
    if (!window_of(r, mjd_now(), &in->t0, &in->t1, message) || !load_satellites(r, in->t0, in, message) ||
        !apply_magnitudes(r, in, message) || !load_stations(r, stations_optional, in, message))
        return false;
    for (const std::string &w : in->warnings) say(w);
    return true;
}

void settle_plan(request &r, const inputs &in)
{
    r.plan.t0 = in.t0;
    r.plan.t1 = in.t1;
    std::string unused;
    if (r.plan.refraction) (void)plan_refraction(r.pressure_mbar, r.temperature_c, &r.plan, &unused);
}

plan_context context_of(request &r, const inputs &in)
{
    settle_plan(r, in);
    return plan_context(r.plan, in.stations);
}

int thread_count(const request &r)
{
    return r.jobs > 0 ? r.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

bool plan_report(const request &r, const inputs &in, const pass_sink &sink)
{
    pass_request q;
    q.plan = r.plan;
    q.plan.t0 = in.t0;
    q.plan.t1 = in.t1;
    q.threads = std::min(thread_count(r), PLAN_THREADS_MAX);
    std::vector<plan_satellite_failure> failures;
    if (!plan_passes(in.sats, in.stations, q, sink, &failures)) return false;
    /* The satellites that failed: one line a satellite (its earliest
     * failure over any station), in the order of the satellites. */
    for (const plan_satellite_failure &f : failures) say(plan_failure_note(in.sats[f.sat], f));
    return true;
}

std::vector<std::string> input_files(const request &r)
{
    std::vector<std::string> files = r.element_files;
    files.insert(files.end(), r.select_files.begin(), r.select_files.end());
    for (const std::string *f : {&r.stations_file, &r.land, &r.db, &r.horizon_mask_file, &r.requests_file,
                                 &r.frequencies_file, &r.priority_file})
        if (!f->empty()) files.push_back(*f);
    return files;
}

bool writes_over_input(const request &r, const file_batch &out, std::string *message)
{
    for (const staged_file &f : out.files())
        for (const std::string &input : input_files(r))
            if (same_existing_file(f.target, input)) {
                *message = f.name + ": is an input of this run (" + input + "); an output file is never written over it";
                return true;
            }
    return false;
}

bool load_land(const request &r, plot::map_land *land, std::string *warning, std::string *message)
{
    if (!r.land.empty()) return read_land_file(r.land, land, message);
    std::string why;
    if (!read_land_file(installed_dir("share/zorvex") + "/land-110m.json", land, &why))
        *warning = why + "; the map has no coastlines (--land FILE names them)";
    return true;
}

void say(const std::string &message) { fprintf(stderr, "vxpass: %s\n", message.c_str()); }

bool write_out(const std::string &text)
{
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) {
        if (errno != EPIPE) say(std::string("cannot write the standard output: ") + strerror(errno));
        return false;
    }
    return true;
}

} // namespace vxpass
