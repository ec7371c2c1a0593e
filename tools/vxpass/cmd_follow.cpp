/*
 * cmd_follow - "vxpass follow": the live mode, the passes of one or more
 * satellites over one station followed now, one after another, with a
 * rotator and a radio.
 */
#include "vxpass.h"

#include <CLI/CLI.hpp>

namespace vxpass {

namespace {

constexpr double INTERVAL_MIN_S = 0.1;      /* at most ten updates a second of the clock */
constexpr double INTERVAL_MAX_S = 3600.0;
// At 0.01 a second of the clock takes 100 real seconds; at 10000 a day of it goes by in 8.64 s.
constexpr double CLOCK_SPEED_MIN = 0.01;
constexpr double CLOCK_SPEED_MAX = 10000.0;
// Applied in misfit() and only to a --passes that was given, so the value standing for "not given"
// is never held against it.
constexpr int PASSES_MAX = 10000;
constexpr double SLEW_MIN_DEG_S = 0.01;     /* the slowest rotator: a degree in 100 s */
constexpr double SLEW_MAX_DEG_S = 100.0;
// The least tolerance is the literal 0.0 in run(): with 0, any movement at all exceeds it. The
// frequency step below has the same lower end.
constexpr double TOLERANCE_MAX_DEG = 30.0;
constexpr double FREQ_STEP_MAX_HZ = 100000.0;

// Parsing mostly just stores values in the request: ranges and combinations are judged afterwards,
// by run() and misfit(). CLI11 keeps references to the fields bound here, so *r must outlive the
// parse.
void declare(CLI::App *app, request *r)
{
    declare_satellites(app, r);
    declare_stations(app, r);
    declare_start(app, r);
    declare_horizon(app, r);
    declare_pass_choice(app, r);
    declare_brightness(app, r);
    text_option(app, "--until", r->until, "follow the passes that end before this time (ISO 8601 or an MJD)")
        ->type_name("TIME")
        ->group("Passes");
    // The default depends on --until, so code that reads the count has to ask whether the option
    // was given, as misfit() does, and not go by the number alone.
    app->add_option("--passes", r->follow_passes, "passes to follow (default 1, or all before --until)")
        ->group("Passes");
    text_option(app, "--priority", r->priority_file,
                "satellites' priorities (CSV: satellite,priority): where passes overlap, the higher is followed")
        ->type_name("FILE")
        ->group("Passes");
    text_option(app, "--rotctld", r->rotctld, "the rotator's daemon, HOST[:PORT] (port 4533)")->group("Rotator");
    text_option(app, "--park", r->park, "AZ,EL where the rotator rests between passes and at the end")
        ->group("Rotator");
    text_option(app, "--az-range", r->az_range, "the rotator's azimuths MIN,MAX (default 0,360; e.g. -180,180, 0,450)")
        ->group("Rotator");
    app->add_flag("--flip", r->flip, "the rotator's elevation reaches 180")->group("Rotator");
    app->add_option("--slew", r->slew_deg_s, "the rotator's rate, degrees a second (default 3)")
        ->type_name("DEG_PER_S")
        ->group("Rotator");
    app->add_option("--tolerance", r->tolerance_deg, "send a position when it moves more than this (default 0.5)")
        ->type_name("DEG")
        ->group("Rotator");
    text_option(app, "--rigctld", r->rigctld, "the radio's daemon, HOST[:PORT] (port 4532)")->group("Radio");
    app->add_option("--downlink", r->downlink_mhz, "the downlink, MHz, tuned for Doppler")->group("Radio");
    app->add_option("--uplink", r->uplink_mhz, "the uplink, MHz, tuned for Doppler (radios in split)")->group("Radio");
    text_option(app, "--frequencies", r->frequencies_file,
                "each satellite's modes (CSV: satellite,mode,downlink,uplink,inverting,priority)")
        ->type_name("FILE")
        ->group("Radio");
    text_option(app, "--mode", r->mode, "the mode of the frequency file to tune (default: each satellite's first)")
        ->type_name("LABEL")
        ->group("Radio");
    app->add_option("--freq-step", r->freq_step_hz, "send a frequency when it moves more than this (default 10)")
        ->type_name("HZ")
        ->group("Radio");
    app->add_option("--interval", r->interval_s, "seconds between updates (0.1 to 3600, default 1)")->group("Live");
    app->add_option("--clock-speed", r->clock_speed, "run the clock K times as fast (tests, rehearsals)")->group("Live");
    text_option(app, "--log", r->log_file, "append the session's record to FILE: a line per pass, decision and fault")
        ->type_name("FILE")
        ->group("Live");
    // Follow has its own --format, with text and json alone, in place of the shared
    // declare_format() of the report commands. IsMember refuses other words, so a value that is
    // not "json" means text.
    app->add_option_function<std::string>(
           "--format", [r](const std::string &v) { r->follow_json = v == "json"; },
           "text (default) or json: JSON lines on the output and in the log")
        ->check(CLI::IsMember({"text", "json"}))
        ->group("Live");
}

/* What needs what among the live options: the message, or "". */
std::string misfit(const request &r)
{
    // The tests return at the first misfit, so the order decides which message is seen. Past this
    // one at least one daemon is named, and the next tests can take the rotator's and the radio's
    // options apart.
    if (r.rotctld.empty() && r.rigctld.empty())
        return "follow needs a rotator (--rotctld HOST[:PORT]) or a radio (--rigctld HOST[:PORT])";
    // Asks whether the option was given, not what it holds, since several have defaults: "--slew
    // 3" without --rotctld is refused although 3 is the default. With both --park and --slew
    // misplaced, the message names --park, the first in the list.
    for (const char *o : {"--park", "--az-range", "--flip", "--slew", "--tolerance"})
        if (r.has(o) && r.rotctld.empty()) return std::string(o) + " is the rotator's: give --rotctld HOST[:PORT]";
    if ((r.has("--downlink") || r.has("--uplink")) && r.rigctld.empty())
        return "--downlink and --uplink tune a radio: give --rigctld HOST[:PORT]";
    for (const char *o : {"--frequencies", "--mode", "--freq-step"})
        if (r.has(o) && r.rigctld.empty()) return std::string(o) + " is the radio's: give --rigctld HOST[:PORT]";
    // A missing --rigctld was already answered by the loop above, so here the mode lacks only its
    // file.
    if (r.has("--mode") && !r.has("--frequencies"))
        return "--mode picks a mode of the frequency file: give --frequencies FILE";
    // The reverse of the tests above: a radio with nothing to tune it to. One of the three options
    // is enough, so a downlink alone passes.
    if (!r.rigctld.empty() && !r.has("--downlink") && !r.has("--uplink") && !r.has("--frequencies"))
        return "--rigctld tunes a radio to --downlink or --uplink, or to the modes of --frequencies FILE: give them";
    // Both ends are allowed: 1 and 10000 pass, 0 and 10001 do not.
    if (r.has("--passes") && (r.follow_passes < 1 || r.follow_passes > PASSES_MAX))
        return "--passes must lie within 1 to " + std::to_string(PASSES_MAX);
    return "";
}

// Checks the request, prepares its inputs, then hands over to run_follow(), whose result is the
// command's exit code.
int run(request &r)
{
    std::string message;
    // The && chain stops at the first failure, so message holds that check's text and no later
    // check can replace it.
    bool ok = check_shared(r, &message) &&
              check_range(r, {"--interval", r.interval_s, INTERVAL_MIN_S, INTERVAL_MAX_S, "seconds"}, &message) &&
              check_link_frequencies(r, &message) && check_twilight_needs_visible(r, &message) &&
              check_magnitudes_need_max_mag(r, &message) &&
              check_range(r, {"--clock-speed", r.clock_speed, CLOCK_SPEED_MIN, CLOCK_SPEED_MAX, ""}, &message) &&
              check_range(r, {"--slew", r.slew_deg_s, SLEW_MIN_DEG_S, SLEW_MAX_DEG_S, "degrees a second"}, &message) &&
              check_range(r, {"--tolerance", r.tolerance_deg, 0.0, TOLERANCE_MAX_DEG, "degrees"}, &message) &&
              check_range(r, {"--freq-step", r.freq_step_hz, 0.0, FREQ_STEP_MAX_HZ, "Hz"}, &message);
    // Reached only while ok holds, because the assignment overwrites message: run after a failed
    // check, an empty result from misfit() would erase the reason for the failure.
    if (ok && !(message = misfit(r)).empty()) ok = false;
    inputs in;
    // The false makes a station required, unlike the ephemeris command, which can do without one.
    // After a failed check prepare() is not called, and the one say() reports either failure.
    if (!ok || !prepare(r, false, &in, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    r.plan.sky_figures = false;  /* the passes are chosen, their figures not shown */
    return run_follow(r, in);
}

} // namespace

// declare and run are local to this file and are reached through this record; declare has to come
// first, as run reads what the parse stored.
const command FOLLOW = {"follow", "live: follow the passes of satellites with a rotator and a radio", declare, run};

} // namespace vxpass
