/*
 * vxpass - the pass planner: the passes of whole catalogues over station
 * networks, with azimuths, culmination, sunlight and visibility, on all
 * cores.
 *
 *   vxpass [options] [ELEMENT_FILE...]
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <thread>

#include <CLI/CLI.hpp>

#include "date.h"
#include "timetext.h"
#include "vxpass.h"

#ifndef VXPASS_VERSION
#define VXPASS_VERSION "0"
#endif

namespace vxpass {

namespace {

constexpr int MAX_JOBS = 1024;

/* "vxpass: " and the message on stderr. */
void say(const std::string &message) { fprintf(stderr, "vxpass: %s\n", message.c_str()); }

/* Writes all of `text` to stdout; false (after a message) when that
 * fails. A reader that went away ends the run quietly. */
bool write_out(const std::string &text)
{
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) {
        if (errno != EPIPE) say(std::string("cannot write the standard output: ") + strerror(errno));
        return false;
    }
    return true;
}

void build_command_line(CLI::App &app, request &r, std::string &format)
{
    app.add_option("ELEMENT_FILE", r.element_files,
                   "two- and three-line element sets or OMM (CSV, JSON, XML); without them, VX.ORB");
    add_source_options(app, r);
    app.add_option("--db", r.db, "the VX.ORB to read (default: the one VANTORIX points to)");
    /* The repeatable options take one value an occurrence: a vector
     * option would otherwise take the element files after it too. */
    app.add_option("-s,--sat", r.sats, "a satellite by its whole name (case ignored) or catalogue number; repeatable")
        ->allow_extra_args(false);
    app.add_option("-g,--group", r.group, "the satellites of VX.ORB with any of these group letters");
    app.add_option("--at", r.at, "a station LAT,LON[,HEIGHT_M[,NAME]] (degrees N and E, metres); repeatable")
        ->allow_extra_args(false);
    app.add_option("--stations", r.stations_file, "a station list: \"name, latitude, longitude, height\" lines");
    app.add_option("--station", r.station_names, "a station of VX.QTH or of the list, by name; repeatable")
        ->allow_extra_args(false);
    app.add_option("--from", r.from, "window start: ISO 8601 (2018-01-21T06:00Z, +02:00 offsets) or an MJD; default now");
    app.add_option("--to", r.to, "window end, as --from");
    app.add_option("--days", r.days, "window length in days (default 1)")->each([&r](const std::string &) {
        r.days_given = true;
    });
    app.add_option("--horizon", r.plan.horizon_deg, "elevation at which a pass starts and ends, degrees (-1 to 89)");
    app.add_option("--min-el", r.plan.min_el_deg, "only passes whose culmination reaches this elevation, degrees");
    app.add_flag("--visible", r.plan.visible_only, "only passes with a part visible to the eye");
    app.add_option("--twilight", r.plan.twilight_deg, "the Sun's elevation below which the sky is dark (default -6)");
    app.add_option("--format", format, "table, csv or json")->check(CLI::IsMember({"table", "csv", "json"}));
    app.add_flag("--local", r.local, "table times in the local zone (TZ)");
    app.add_option("-j,--jobs", r.jobs, "threads (default: all cores)");
    app.add_option("--model", r.model, "sgp4 (default for element sets) or zorvex (the family's model; VX.ORB's)")
        ->check(CLI::IsMember({"sgp4", "zorvex"}));
    app.add_option("--ephemeris", r.ephemeris_s,
                   "instead of passes: position and velocity (TEME for SGP4) every STEP seconds, and what each "
                   "station sees");
    app.add_option("--track", r.track_s, "instead of the pass list: the pointing track of each pass every STEP seconds");
    app.add_option("--freq", r.freq_mhz, "with --track: the Doppler-shifted downlink of this frequency (MHz)");
    app.add_option("--svg", r.svg, "a sky plot of the passes (a file per station when there are several)");
    app.add_option("--timeline", r.timeline, "a timeline of the passes of the window");
    app.add_option("--follow", r.follow, "live: follow the passes of this satellite with a rotator and a radio");
    app.add_option("--rotctld", r.rotctld, "with --follow: the rotator's daemon, HOST[:PORT] (port 4533)");
    app.add_option("--rigctld", r.rigctld, "with --follow: the radio's daemon, HOST[:PORT] (port 4532)");
    app.add_option("--downlink", r.downlink_mhz, "with --follow: the downlink, MHz, tuned for Doppler");
    app.add_option("--uplink", r.uplink_mhz, "with --follow: the uplink, MHz, tuned for Doppler (radios in split)");
    app.add_option("--interval", r.interval_s, "with --follow: seconds between updates (default 1)");
    app.add_option("--park", r.park, "with --follow: AZ,EL where the rotator rests after each pass");
    app.add_option("--passes", r.follow_passes, "with --follow: passes to follow (default 1)");
    app.add_option("--az-range", r.az_range, "with --follow: the rotator's azimuths MIN,MAX (default 0,360)");
    app.add_flag("--flip", r.flip, "with --follow: the rotator's elevation reaches 180");
    app.add_option("--clock-speed", r.clock_speed, "with --follow: run the clock K times as fast (tests, rehearsals)");
    app.set_version_flag("--version", std::string("vxpass ") + VXPASS_VERSION);
}

bool check_request(const request &r, std::string *message)
{
    if (!(r.plan.horizon_deg >= -1.0 && r.plan.horizon_deg <= 89.0)) {
        *message = "--horizon must lie within -1 to 89 degrees";
        return false;
    }
    if (!(r.plan.min_el_deg >= -90.0 && r.plan.min_el_deg <= 90.0)) {
        *message = "--min-el must lie within -90 to 90 degrees";
        return false;
    }
    if (!(r.plan.twilight_deg >= -90.0 && r.plan.twilight_deg <= 90.0)) {
        *message = "--twilight must lie within -90 to 90 degrees";
        return false;
    }
    if (r.jobs < 0 || r.jobs > MAX_JOBS) {
        *message = "--jobs must lie within 1 to " + std::to_string(MAX_JOBS);
        return false;
    }
    const struct {
        double value;
        bool given;
        const char *what;
        double low, high;
    } ranges[] = {
        {r.ephemeris_s, r.ephemeris_s != 0.0, "--ephemeris must lie within 0.001 to 86400 seconds", 0.001, 86400.0},
        {r.track_s, r.track_s != 0.0, "--track must lie within 0.001 to 3600 seconds", 0.001, 3600.0},
        {r.freq_mhz, r.freq_mhz != 0.0, "--freq must lie within 0.001 to 300000 MHz", 0.001, 300000.0},
        {r.clock_speed, r.clock_speed != 1.0, "--clock-speed must lie within 0.01 to 10000", 0.01, 10000.0},
    };
    for (const auto &c : ranges)
        if (c.given && !(c.value >= c.low && c.value <= c.high)) {
            *message = c.what;
            return false;
        }
    if (r.freq_mhz != 0.0 && r.track_s == 0.0) {
        *message = "--freq gives the downlink of the --track rows: give --track STEP too";
        return false;
    }
    if (!r.follow.empty() && !r.sats.empty()) {
        *message = "--follow names the satellite: leave out -s";
        return false;
    }
    return true;
}

/* The messages of satellites that failed: one a satellite (its earliest
 * failure over any station), in the order of the satellites. */
std::vector<std::string> failures(const inputs &in, const std::vector<plan_job_result> &results)
{
    std::vector<std::string> lines;
    size_t ns = in.stations.size();
    for (size_t i = 0; i < in.sats.size(); ++i) {
        const plan_job_result *first = nullptr;
        for (size_t k = 0; k < ns; ++k) {
            const plan_job_result &r = results[i * ns + k];
            if (r.failure != plan_failure::none && (first == nullptr || r.failed_at < first->failed_at)) first = &r;
        }
        if (first == nullptr) continue;
        const char *kind = first->failure == plan_failure::decayed ? "decayed" : "no-compute";
        lines.push_back(in.sats[i].name + ": " + kind + " at " + iso_time_text(first->failed_at, 3) + " (" +
                        first->why + "); passes after it are not in the report");
    }
    return lines;
}

int run(int argc, char **argv)
{
    request r;
    std::string format = "table";
    CLI::App app{"vxpass - the passes of satellites over ground stations"};
    build_command_line(app, r, format);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return write_out(app.help()) ? EXIT_OK : EXIT_FAILED;
    } catch (const CLI::CallForVersion &e) {
        return write_out(std::string("vxpass ") + VXPASS_VERSION + "\n") ? EXIT_OK : EXIT_FAILED;
    } catch (const CLI::ParseError &e) {
        say(e.what());
        say("see vxpass --help");
        return EXIT_FAILED;
    }
    r.format = format == "csv" ? report_format::csv : format == "json" ? report_format::json : report_format::table;

    std::string message;
    double t0 = 0.0, t1 = 0.0;
    inputs in;
    if (!check_request(r, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    if (!r.follow.empty()) r.sats = {r.follow};
    bool stations_optional = r.ephemeris_s > 0.0 && r.at.empty() && r.stations_file.empty() && r.station_names.empty();
    if (!window_of(r, mjd_now(), &t0, &t1, &message) ||
        !load_satellites(r, t0, &in, &message) || !load_stations(r, stations_optional, &in, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    for (const std::string &w : in.warnings) say(w);
    if (!r.follow.empty()) return run_follow(r, in, t0);

    r.plan.t0 = t0;
    r.plan.t1 = t1;
    plan_context ctx(r.plan, in.stations);
    if (r.ephemeris_s > 0.0) {
        std::vector<std::string> notes;
        bool written = write_ephemeris(r, in, ctx, write_out, &message, &notes);
        for (const std::string &n : notes) say(n);
        if (!written) {
            if (!message.empty()) say(message);
            return EXIT_FAILED;
        }
        return EXIT_OK;
    }
    int threads = r.jobs > 0 ? r.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<plan_job_result> results = plan_all(in.sats, in.stations, ctx, threads);
    std::vector<std::string> failed = failures(in, results);
    size_t count = 0;
    for (const plan_job_result &j : results) count += j.passes.size();
    std::vector<plan_pass> passes;
    passes.reserve(count);
    for (plan_job_result &j : results) {
        passes.insert(passes.end(), j.passes.begin(), j.passes.end());
        std::vector<plan_pass>().swap(j.passes);
    }
    plan_order(&passes, in.sats, in.stations);

    for (const std::string &f : failed) say(f);
    if ((!r.svg.empty() && !write_sky_plots(r, in, ctx, passes, &message)) ||
        (!r.timeline.empty() && !write_timeline(r, in, ctx, passes, &message))) {
        say(message);
        return EXIT_FAILED;
    }
    if (r.track_s > 0.0) {
        message.clear();
        if (!write_tracks(r, in, ctx, passes, write_out, &message)) {
            if (!message.empty()) say(message);
            return EXIT_FAILED;
        }
        return EXIT_OK;
    }
    if (!write_report(r, in, passes, write_out)) return EXIT_FAILED;
    return EXIT_OK;
}

} // namespace

} // namespace vxpass

int main(int argc, char **argv)
{
    /* A closed pipe makes the write fail, which the status tells; it does
     * not kill the run. */
    signal(SIGPIPE, SIG_IGN);
    try {
        return vxpass::run(argc, argv);
    } catch (const std::bad_alloc &) {
        fputs("vxpass: out of memory\n", stderr);
        return vxpass::EXIT_FAILED;
    } catch (const std::exception &e) {
        fprintf(stderr, "vxpass: %s\n", e.what());
        return vxpass::EXIT_FAILED;
    } catch (...) {
        fputs("vxpass: internal failure\n", stderr);
        return vxpass::EXIT_FAILED;
    }
}
