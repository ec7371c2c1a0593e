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
    if (!check_request(r, &message) || !window_of(r, mjd_now(), &t0, &t1, &message) ||
        !load_satellites(r, t0, &in, &message) || !load_stations(r, &in, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    for (const std::string &w : in.warnings) say(w);

    r.plan.t0 = t0;
    r.plan.t1 = t1;
    plan_context ctx(r.plan, in.stations);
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
