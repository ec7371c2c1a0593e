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

constexpr double PASS_SEARCH_DAYS = 3.0;     /* each search for the next pass looks so far ahead, */
constexpr double PASS_SEARCH_OVERLAP = 0.5;  /* and this much into the next search's span, */
constexpr int PASS_SEARCH_TRIES = 10;        /* then on, this many times */
constexpr double TRACK_SAMPLE_S = 10.0;      /* the azimuth track of a pass, for the rotator's plan */

std::atomic<bool> stop_requested{false};

extern "C" void request_stop(int) { stop_requested = true; }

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

/* What a device took, for the summary: "rotator 127.0.0.1:4533 took 63
 * commands", or that it never accepted one it was sent. */
std::string tally_text(const char *device, const endpoint &where, const device_tally &t)
{
    std::string s = std::string(device) + " " + endpoint_text(where);
    if (t.wanted > 0 && t.accepted == 0) return s + " never accepted a command";
    return s + " took " + std::to_string(t.accepted) + (t.accepted == 1 ? " command" : " commands");
}

} // namespace

int run_follow(const request &r, const inputs &in)
{
    if (in.stations.size() != 1) {
        say("follow needs exactly one station (--at, or --station NAME)");
        return EXIT_FAILED;
    }
    if (in.sats.size() != 1) {
        bool named = !r.sats.empty() || !r.select_files.empty() || !r.group.empty();
        say(named ? "follow follows one satellite, and " + std::to_string(in.sats.size()) + " match the selection"
                  : "follow needs a satellite: name it with -s NAME|NUMBER (the input holds " +
                        std::to_string(in.sats.size()) + ")");
        return EXIT_FAILED;
    }
    follow_options o;
    std::string message;
    o.use_rotator = !r.rotctld.empty();
    o.use_radio = !r.rigctld.empty();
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
    o.downlink_hz = r.downlink_mhz * 1e6;
    o.uplink_hz = r.uplink_mhz * 1e6;
    o.interval_s = r.interval_s;
    /* --min-el chooses the passes (as in the pass list); each is
     * followed from its AOS, so the rotator waits only below the
     * horizon. */
    o.min_el_deg = r.plan.horizon_deg;
    o.flip = r.flip;
    o.passes = r.follow_passes;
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
    const bool chosen = r.plan.min_el_deg > -90.0 || r.plan.visible_only || !std::isnan(r.plan.max_mag);
    pass_source next_pass = [&](double after, pass_window *out, std::string *why) {
        plan_options po = r.plan;  /* the horizon, and --min-el, --visible and --max-mag choosing the passes */
        for (int k = 0; k < PASS_SEARCH_TRIES; ++k) {
            po.t0 = after + k * PASS_SEARCH_DAYS;
            po.t1 = po.t0 + PASS_SEARCH_DAYS + PASS_SEARCH_OVERLAP;
            plan_context ctx(po, in.stations);
            plan_job_result res = plan_job(s, 0, st, 0, ctx);
            for (const plan_pass &p : res.passes) {
                if (!(p.los.t > after)) continue;
                /* A pass the search's end cuts, and that rises within the
                 * next search's span, is found whole there (with its true
                 * culmination for --min-el). */
                if ((p.flags & PLAN_WINDOW_END) && !(p.flags & PLAN_ALWAYS_UP) && k + 1 < PASS_SEARCH_TRIES &&
                    p.aos.t >= po.t0 + PASS_SEARCH_DAYS)
                    continue;
                out->aos_mjd = p.aos.t;
                out->los_mjd = p.los.t;
                out->track.clear();
                for (long j = 0; p.aos.t + static_cast<double>(j) * TRACK_SAMPLE_S * SECOND_DAYS < p.los.t; ++j) {
                    double t = p.aos.t + static_cast<double>(j) * TRACK_SAMPLE_S * SECOND_DAYS;
                    plan_view v{};
                    if (viewer.at(t, &v)) out->track.push_back({t, v.az_deg});
                }
                plan_view v{};
                if (viewer.at(p.los.t, &v)) out->track.push_back({p.los.t, v.az_deg});
                return true;
            }
            if (res.failure != plan_failure::none) {
                *why = s.name + ": " + res.why;
                return false;
            }
        }
        *why = s.name + " has no pass over " + st.name + (chosen ? " that --min-el, --visible and --max-mag keep" : "") +
               " within " + std::to_string(static_cast<int>(PASS_SEARCH_DAYS * PASS_SEARCH_TRIES)) + " days";
        return false;
    };

    /* A hang-up (the terminal or the session went away) parks and ends
     * the session as an interrupt does. */
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, request_stop);
    bool terminal = isatty(STDOUT_FILENO) != 0;
    follow_listener listener = [terminal](const follow_event &e) {
        std::string line = terminal ? format_event_terminal(e) : format_event_plain(e);
        if (!terminal && line.empty()) return; // a wait that reached no milestone says nothing
        fputs(line.c_str(), stdout);
        if (!terminal && line.back() != '\n') fputc('\n', stdout);
        fflush(stdout);
    };
    track_clock clock = make_scaled_clock(r.from.empty() ? NAN : in.t0, r.clock_speed);
    follow_result res = follow_session(o, sky, next_pass, clock, listener);

    /* The summary: what was followed and what each daemon took. A
     * session in which a daemon never accepted a command it was sent
     * drove nothing there, and fails. */
    std::string summary = std::to_string(res.passes_done) + (res.passes_done == 1 ? " pass" : " passes") + " followed";
    if (res.stopped) summary += ", stopped";
    std::vector<std::string> idle;
    const std::pair<const char *, const device_tally *> devices[] = {{"rotator", &res.rotator}, {"radio", &res.radio}};
    for (const auto &[device, tally] : devices) {
        bool used = std::string(device) == "rotator" ? o.use_rotator : o.use_radio;
        if (!used) continue;
        const endpoint &where = std::string(device) == "rotator" ? o.rotator : o.radio;
        summary += "; " + tally_text(device, where, *tally);
        if (tally->wanted > 0 && tally->accepted == 0)
            idle.push_back(std::string("the ") + device + " (" + endpoint_text(where) + ") never accepted a command");
    }
    fputs(((terminal ? "\n" : "") + utc_text(clock(0.0)) + " end " + summary + "\n").c_str(), stdout);
    fflush(stdout);
    if (!res.status.ok()) {
        say(res.status.message);
        return EXIT_FAILED;
    }
    for (const std::string &m : idle) say(m);
    return idle.empty() ? EXIT_OK : EXIT_FAILED;
}

} // namespace vxpass
