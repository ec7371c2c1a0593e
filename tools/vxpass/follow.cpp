/*
 * follow - the live mode: one satellite over one station, its passes
 * followed with a rotator through rotctld and a radio through rigctld.
 */
#include "vxpass.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "constants.h"
#include "textparse.h"
#include "track.h"

namespace vxpass {

namespace {

// Checks the live mode's options, then gives the tracking code what it needs to follow one
// satellite over one station. Two callbacks do the work: one gives the direction at a time, the
// other searches ahead with the planner for the next pass. Both share one viewer, which lives
// until follow_session returns. SIGINT and SIGTERM reach the session through a shared stop flag,
// and events come back through a listener that prints them.
constexpr double PASS_SEARCH_DAYS = 3.0;   /* each search for the next pass looks so far ahead, */
constexpr int PASS_SEARCH_TRIES = 10;      /* then on, this many times */
constexpr double TRACK_SAMPLE_S = 10.0;    /* the azimuth track of a pass, for the rotator's plan */

// At file scope because a signal handler gets no argument through which it could reach the
// session. It is atomic as it can be set at any moment while the session reads it through o.stop.
std::atomic<bool> stop_requested{false};

// Does no more than set the flag, since very few operations are allowed inside a signal handler. C
// linkage matches what signal expects.
extern "C" void request_stop(int) { stop_requested = true; }

// Splits at the first comma, so "-180,180" gives -180 and 180. The two outputs are to be used only
// when it returns true.
bool pair_of(const std::string &text, const char *what, double *a, double *b, std::string *message)
{
    size_t comma = text.find(',');
    if (comma == std::string::npos || !vx::parse_decimal(text.substr(0, comma), a) ||
        !vx::parse_decimal(text.substr(comma + 1), b)) {
        *message = std::string(what) + " must be two numbers A,B: " + vx::excerpt(text);
        return false;
    }
    return true;
}

} // namespace

int run_follow(const request &r, const inputs &in, double start_mjd)
{
    auto say = [](const std::string &m) { fprintf(stderr, "vxpass: %s\n", m.c_str()); };
    if (in.stations.size() != 1) {
        say("--follow needs exactly one station (--at, or --station NAME)");
        return EXIT_FAILED;
    }
    if (in.sats.size() != 1) {
        say("--follow names one satellite, and " + std::to_string(in.sats.size()) + " match \"" + r.follow + "\"");
        return EXIT_FAILED;
    }
    follow_options o;
    std::string message;
    o.use_rotator = !r.rotctld.empty();
    o.use_radio = !r.rigctld.empty();
    if (!o.use_rotator && !o.use_radio) {
        say("--follow needs a rotator (--rotctld HOST[:PORT]) or a radio (--rigctld HOST[:PORT])");
        return EXIT_FAILED;
    }
    if (o.use_rotator) {
        track_status st = parse_endpoint(r.rotctld, ROTCTLD_PORT, &o.rotator);
        if (!st.ok()) {
            say("--rotctld: " + st.message);
            return EXIT_FAILED;
        }
    }
    if (o.use_radio) {
        track_status st = parse_endpoint(r.rigctld, RIGCTLD_PORT, &o.radio);
        if (!st.ok()) {
            say("--rigctld: " + st.message);
            return EXIT_FAILED;
        }
    }
    if ((r.downlink_mhz > 0 || r.uplink_mhz > 0) && !o.use_radio) {
        say("--downlink and --uplink tune a radio: give --rigctld HOST[:PORT]");
        return EXIT_FAILED;
    }
    o.downlink_hz = r.downlink_mhz * 1e6;
    o.uplink_hz = r.uplink_mhz * 1e6;
    o.interval_s = r.interval_s;
    // A limit of -90 or lower is taken as none given and becomes the horizon: -90 gives 0, while 5
    // and -5 stay as they are.
    o.min_el_deg = r.plan.min_el_deg > -90.0 ? r.plan.min_el_deg : 0.0;
    o.flip = r.flip;
    o.passes = r.follow_passes;
    // Without --az-range the range keeps the default of follow_options.
    if (!r.az_range.empty() && !pair_of(r.az_range, "--az-range", &o.range.min_deg, &o.range.max_deg, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    if (!r.park.empty()) {
        if (!pair_of(r.park, "--park", &o.park_az_deg, &o.park_el_deg, &message)) {
            say(message);
            return EXIT_FAILED;
        }
        o.park = true;
    }
    o.stop = &stop_requested;
    // Runs after all options are filled in, so that they can be checked together, and before any
    // signal handler is installed or session started.
    track_status checked = check_follow_options(o);
    if (!checked.ok()) {
        say(checked.message);
        return EXIT_FAILED;
    }

    const plan_satellite &s = in.sats[0];
    const plan_station &st = in.stations[0];
    plan_viewer viewer(s, st);
    sky_source sky = [&viewer](double t, sky_point *out, std::string *why) {
        plan_view v{};
        if (!viewer.at(t, &v, nullptr, why, true)) return false;
        *out = sky_point{v.az_deg, v.el_deg, v.range_km, v.range_rate_km_s};
        return true;
    };
    // Searches windows of 3 days one after the other, up to 30 days past the given time, and stops
    // at the first pass found. A satellite that rises soon therefore costs one short search. The
    // context is rebuilt for each window because it is made from the window's times.
    pass_source next_pass = [&](double after, pass_window *out, std::string *why) {
        plan_options po = r.plan;
        // Opens up the plan's own filters, so low or unlit passes are found as well. The elevation
        // limit goes to the session separately in o.min_el_deg.
        po.min_el_deg = -90.0;
        po.visible_only = false;
        for (int k = 0; k < PASS_SEARCH_TRIES; ++k) {
            po.t0 = after + k * PASS_SEARCH_DAYS;
            po.t1 = po.t0 + PASS_SEARCH_DAYS;
            plan_context ctx(po, in.stations);
            plan_job_result res = plan_job(s, 0, st, 0, ctx);
            for (const plan_pass &p : res.passes) {
                // Skips passes that are already over at the given time. One that is still in
                // progress has its LOS ahead and is accepted.
                if (!(p.los.t > after)) continue;
                out->aos_mjd = p.aos.t;
                out->los_mjd = p.los.t;
                out->track.clear();
                // Samples stop before LOS and the exact LOS is added after the loop. A pass of 95
                // s gives ten samples, at 0 to 90 s, plus the one at 95 s.
                for (long j = 0; p.aos.t + static_cast<double>(j) * TRACK_SAMPLE_S * SECOND_DAYS < p.los.t; ++j) {
                    double t = p.aos.t + static_cast<double>(j) * TRACK_SAMPLE_S * SECOND_DAYS;
                    plan_view v{};
                    if (viewer.at(t, &v)) out->track.push_back({t, v.az_deg});
                }
                plan_view v{};
                if (viewer.at(p.los.t, &v)) out->track.push_back({p.los.t, v.az_deg});
                return true;
            }
            // Looked at only after the passes, so a pass found before the model failed is still
            // followed. A failure without a usable pass ends the search, as later windows would
            // not help.
            if (res.failure != plan_failure::none) {
                *why = s.name + ": " + res.why;
                return false;
            }
        }
        *why = s.name + " does not rise over " + st.name + " within " +
               std::to_string(static_cast<int>(PASS_SEARCH_DAYS * PASS_SEARCH_TRIES)) + " days";
        return false;
    };

    signal(SIGINT, request_stop);
    signal(SIGTERM, request_stop);
    bool terminal = isatty(STDOUT_FILENO) != 0;
    follow_listener listener = [terminal](const follow_event &e) {
        std::string line = terminal ? format_event_terminal(e) : format_event_plain(e);
        // This return also guards the line.back() below, which must not be called on an empty
        // string.
        if (!terminal && line.empty()) return; // a wait that reached no milestone says nothing
        fputs(line.c_str(), stdout);
        if (!terminal && line.back() != '\n') fputc('\n', stdout);
        // Output to a pipe or file is buffered in blocks; flushing lets a reader see each event as
        // it happens.
        fflush(stdout);
    };
    // NAN tells the clock that no start was asked for; start_mjd is passed on only when --from was
    // given.
    track_clock clock = make_scaled_clock(r.from.empty() ? NAN : start_mjd, r.clock_speed);
    follow_result res = follow_session(o, sky, next_pass, clock, listener);
    // Ends the status line on a terminal, so that an error message or the shell's prompt starts on
    // a fresh line.
    if (terminal) fputc('\n', stdout);
    if (!res.status.ok()) {
        say(res.status.message);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace vxpass
