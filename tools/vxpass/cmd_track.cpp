/*
 * cmd_track - "vxpass track": the pointing track of each pass of the
 * pass list, a row every step from AOS to LOS, with the Doppler-shifted
 * link frequencies if asked.
 */
#include "vxpass.h"

#include <CLI/CLI.hpp>

namespace vxpass {

namespace {

constexpr double STEP_MAX_S = 3600.0;
constexpr double STEP_MIN_S = 0.001;

void declare(CLI::App *app, request *r)
{
    declare_pass_inputs(app, r);
    app->add_option("--step", r->track_s, "seconds between rows (0.001 to 3600, default 10)")->group("Track");
    app->add_option("--downlink", r->downlink_mhz, "a downlink_hz column: this downlink (MHz) as the station hears it")
        ->group("Track");
    app->add_option("--uplink", r->uplink_mhz,
                    "an uplink_hz column: what to send for the satellite to hear this uplink (MHz)")
        ->group("Track");
}

int run(request &r)
{
    std::string message;
    bool ok = check_shared(r, &message) &&
              check_range(r, {"--step", r.track_s, STEP_MIN_S, STEP_MAX_S, "seconds"}, &message) &&
              check_link_frequencies(r, &message) && check_twilight_needs_visible(r, &message) &&
              check_magnitudes_need_max_mag(r, &message);
    if (ok && r.local && r.format != report_format::table) {
        message = "--local gives the table's times in the local zone; CSV and JSON times are UTC";
        ok = false;
    }
    inputs in;
    if (!ok || !prepare(r, false, &in, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    settle_plan(r, in);
    r.plan.sky_figures = false;  /* the track's rows show none */
    memory_budget budget;
    if (!check_track_rows(r, in, &message) ||
        !check_memory(r, in, r.format == report_format::table, &budget, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    const plan_context ctx(r.plan, in.stations);
    /* The rows are written as the planner streams the passes (the
     * table's at the end). */
    track_writer tracks(r, in, ctx, write_out, budget.hold_bytes);
    bool planned = plan_report(r, in, [&](const plan_pass *p, size_t n) { return tracks.add(p, n); });
    if (tracks.over()) {
        say(budget.held_over(tracks.held()));
        return EXIT_FAILED;
    }
    if (!planned || !tracks.finish()) return EXIT_FAILED;
    return EXIT_OK;
}

} // namespace

const command TRACK = {"track", "the pointing track of each pass, a row every step, with Doppler-shifted frequencies",
                       declare, run};

} // namespace vxpass
