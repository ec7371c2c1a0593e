/*
 * cmd_follow - "vxpass follow": the live mode, the passes of one
 * satellite over one station followed now with a rotator and a radio.
 */
#include "vxpass.h"

#include <CLI/CLI.hpp>

namespace vxpass {

namespace {

constexpr double INTERVAL_MIN_S = 0.1;      /* at most ten updates a second of the clock */
constexpr double INTERVAL_MAX_S = 3600.0;
constexpr double CLOCK_SPEED_MIN = 0.01;
constexpr double CLOCK_SPEED_MAX = 10000.0;
constexpr int PASSES_MAX = 10000;

void declare(CLI::App *app, request *r)
{
    declare_satellites(app, r);
    declare_stations(app, r);
    declare_start(app, r);
    declare_horizon(app, r);
    declare_pass_choice(app, r);
    declare_brightness(app, r);
    text_option(app, "--rotctld", r->rotctld, "the rotator's daemon, HOST[:PORT] (port 4533)")->group("Live");
    text_option(app, "--rigctld", r->rigctld, "the radio's daemon, HOST[:PORT] (port 4532)")->group("Live");
    app->add_option("--downlink", r->downlink_mhz, "the downlink, MHz, tuned for Doppler")->group("Live");
    app->add_option("--uplink", r->uplink_mhz, "the uplink, MHz, tuned for Doppler (radios in split)")->group("Live");
    app->add_option("--interval", r->interval_s, "seconds between updates (0.1 to 3600, default 1)")->group("Live");
    text_option(app, "--park", r->park, "AZ,EL where the rotator rests after each pass")->group("Live");
    app->add_option("--passes", r->follow_passes, "passes to follow (default 1)")->group("Live");
    text_option(app, "--az-range", r->az_range, "the rotator's azimuths MIN,MAX (default 0,360)")->group("Live");
    app->add_flag("--flip", r->flip, "the rotator's elevation reaches 180")->group("Live");
    app->add_option("--clock-speed", r->clock_speed, "run the clock K times as fast (tests, rehearsals)")->group("Live");
}

/* What needs what among the live options: the message, or "". */
std::string misfit(const request &r)
{
    if (r.rotctld.empty() && r.rigctld.empty())
        return "follow needs a rotator (--rotctld HOST[:PORT]) or a radio (--rigctld HOST[:PORT])";
    for (const char *o : {"--park", "--az-range", "--flip"})
        if (r.has(o) && r.rotctld.empty()) return std::string(o) + " is the rotator's: give --rotctld HOST[:PORT]";
    if ((r.has("--downlink") || r.has("--uplink")) && r.rigctld.empty())
        return "--downlink and --uplink tune a radio: give --rigctld HOST[:PORT]";
    if (!r.rigctld.empty() && !r.has("--downlink") && !r.has("--uplink"))
        return "--rigctld tunes a radio to --downlink or --uplink: give one or both";
    if (r.has("--passes") && (r.follow_passes < 1 || r.follow_passes > PASSES_MAX))
        return "--passes must lie within 1 to " + std::to_string(PASSES_MAX);
    return "";
}

int run(request &r)
{
    std::string message;
    bool ok = check_shared(r, &message) &&
              check_range(r, {"--interval", r.interval_s, INTERVAL_MIN_S, INTERVAL_MAX_S, "seconds"}, &message) &&
              check_link_frequencies(r, &message) && check_twilight_needs_visible(r, &message) &&
              check_magnitudes_need_max_mag(r, &message) &&
              check_range(r, {"--clock-speed", r.clock_speed, CLOCK_SPEED_MIN, CLOCK_SPEED_MAX, ""}, &message);
    if (ok && !(message = misfit(r)).empty()) ok = false;
    inputs in;
    if (!ok || !prepare(r, false, &in, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    r.plan.sky_figures = false;  /* the passes are chosen, their figures not shown */
    return run_follow(r, in);
}

} // namespace

const command FOLLOW = {"follow", "live: follow the passes of one satellite with a rotator and a radio", declare, run};

} // namespace vxpass
