/*
 * follow - the live mode: the passes of the chosen satellites over one
 * station, one after another, followed with a rotator through rotctld and
 * a radio through rigctld, each satellite with its own frequencies.
 */
#include "vxpass.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "constants.h"
#include "frequencies.h"
#include "textparse.h"
#include "timetext.h"
#include "track.h"

namespace vxpass {

namespace {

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

/* What a device took, for the summary: "rotator 127.0.0.1:4533 took 63
 * commands", or that it never accepted one it was sent. */
std::string tally_text(const char *device, const endpoint &where, const device_tally &t)
{
    std::string s = std::string(device) + " " + endpoint_text(where);
    if (t.wanted > 0 && t.accepted == 0) return s + " never accepted a command";
    return s + " took " + std::to_string(t.accepted) + (t.accepted == 1 ? " command" : " commands");
}

/* The session's record, appended a line at a time (one write each, so
 * that a station that loses power mid-night keeps whole lines). */
class log_file {
  public:
    ~log_file()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open(const std::string &path, std::string *message)
    {
        path_ = path;
        fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) *message = "--log: " + path + ": " + strerror(errno);
        return fd_ >= 0;
    }
    void write(const std::string &line)
    {
        if (fd_ < 0 || line.empty()) return;
        ssize_t n = ::write(fd_, line.data(), line.size());
        if (n == static_cast<ssize_t>(line.size()) || failed_) return;
        failed_ = true;  /* said once; the station goes on */
        say("--log: " + path_ + ": " + (n < 0 ? strerror(errno) : "short write") + "; the log is incomplete");
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool failed_ = false;
};

/* The satellites' links and priorities from the frequency and priority
 * files, or false with a message. */
bool read_links(const request &r, const inputs &in, satellite_links *out, std::string *message)
{
    std::vector<link_entry> modes, priorities;
    if (!r.frequencies_file.empty() && !read_link_file(r.frequencies_file, false, &modes, message)) return false;
    if (!r.priority_file.empty() && !read_link_file(r.priority_file, true, &priorities, message)) return false;
    std::vector<std::pair<std::string, uint64_t>> sats;
    for (const plan_satellite &s : in.sats) sats.emplace_back(s.name, s.catalog_number);
    return links_for_satellites(modes, priorities, sats, r.mode, out, message);
}

} // namespace

int run_follow(const request &r, const inputs &in)
{
    if (in.stations.size() != 1) {
        say("follow needs exactly one station (--at, or --station NAME)");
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
    o.link.downlink_hz = r.downlink_mhz * 1e6;
    o.link.uplink_hz = r.uplink_mhz * 1e6;
    satellite_links links;
    if (!read_links(r, in, &links, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    if (o.use_radio) o.links = links.links;
    o.interval_s = r.interval_s;
    /* --min-el and --visible choose the passes (as in the pass list);
     * each is followed from its AOS, so the rotator waits only below the
     * horizon. */
    o.min_el_deg = r.plan.horizon_deg;
    o.flip = r.flip;
    o.passes = r.follow_passes;
    o.slew_deg_s = r.slew_deg_s;
    o.clock_speed = r.clock_speed;
    o.tolerance_deg = r.tolerance_deg;
    o.freq_step_hz = r.freq_step_hz;
    if (!r.until.empty()) {
        if (!parse_utc_time(r.until, &o.until_mjd, &message)) {
            say("--until: " + message);
            return EXIT_FAILED;
        }
        if (!(o.until_mjd > in.t0)) {
            say("--until " + r.until + " is not after the session's start (" + utc_text(in.t0) + ")");
            return EXIT_FAILED;
        }
        /* --until alone follows every pass before it. */
        if (!r.has("--passes")) o.passes = std::numeric_limits<int>::max();
    }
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
    log_file log;
    if (!r.log_file.empty()) {
        for (const std::string &input : input_files(r))
            if (same_existing_file(r.log_file, input)) {
                say("--log " + r.log_file + ": is an input of this run (" + input + "); the log never goes into it");
                return EXIT_FAILED;
            }
        if (!log.open(r.log_file, &message)) {
            say(message);
            return EXIT_FAILED;
        }
    }
    if (o.use_radio)
        for (const std::string &n : links.notes) say("--mode: " + n);

    /* Output: one line an event (on a terminal, the updates redrawn in
     * place), JSON lines with --format json; the log takes every event
     * but the updates and the countdown. */
    const bool terminal = !r.follow_json && isatty(STDOUT_FILENO) != 0;
    follow_listener listener = [&](const follow_event &e) {
        std::string line = r.follow_json ? format_event_json(e)
                                         : terminal ? format_event_terminal(e) : format_event_plain(e);
        if (line.empty()) return;  // a wait that reached no milestone says nothing
        if (event_in_log(e)) log.write(r.follow_json ? line : format_event_plain(e));
        fputs(line.c_str(), stdout);
        fflush(stdout);
    };
    track_clock clock = make_scaled_clock(r.from.empty() ? NAN : in.t0, r.clock_speed);

    const plan_station &station = in.stations[0];
    /* Each satellite's view from the station, made when first asked. */
    std::vector<std::unique_ptr<plan_viewer>> viewers(in.sats.size());
    sky_source sky = [&](size_t sat, double t, sky_point *out, std::string *why) {
        if (!viewers[sat]) viewers[sat] = std::make_unique<plan_viewer>(in.sats[sat], station);
        plan_view v{};
        if (!viewers[sat]->at(t, &v, nullptr, why, true)) return false;
        *out = sky_point{v.az_deg, v.el_deg, v.range_km, v.range_rate_km_s};
        return true;
    };
    /* The candidates are the planner's passes with the request's options
     * (horizon, --min-el, --visible, --max-mag), so that whatever the planner applies
     * to passes applies to the passes followed. */
    std::vector<bool> told(in.sats.size(), false);
    auto tell = [&](size_t sat, const std::string &text) {
        if (told[sat]) return;
        told[sat] = true;
        follow_event e;
        e.kind = follow_event_kind::notice;
        e.mjd = clock(0.0);
        e.message = text;
        listener(e);
    };
    const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    candidate_source passes = [&](double from, double to, std::vector<pass_candidate> *out, std::string *) {
        plan_options po = r.plan;
        po.t0 = from;
        po.t1 = to;
        plan_context ctx(po, in.stations);
        std::vector<plan_job_result> results = plan_all(in.sats, in.stations, ctx, threads);
        for (size_t i = 0; i < results.size(); ++i) {
            const plan_job_result &res = results[i];
            const plan_satellite &s = in.sats[i];
            if (res.failure != plan_failure::none)
                tell(i, s.name + ": " + (res.failure == plan_failure::decayed ? "decayed" : "no-compute") + " at " +
                            utc_text(res.failed_at) + " (" + res.why + "); its passes after that are not followed");
            for (const plan_pass &p : res.passes) {
                if (p.flags & PLAN_ALWAYS_UP) {
                    tell(i, s.name + " never sets over " + station.name + ": it is not followed");
                    continue;
                }
                pass_candidate c;
                c.sat = i;
                c.satellite = s.name;
                c.aos_mjd = p.aos.t;
                c.tca_mjd = p.tca.t;
                c.los_mjd = p.los.t;
                c.culmination_deg = p.tca.el_deg;
                c.aos_az_deg = p.aos.az_deg;
                c.los_az_deg = p.los.az_deg;
                c.priority = links.priorities[i];
                c.cut = (p.flags & PLAN_WINDOW_END) != 0;
                out->push_back(std::move(c));
            }
        }
        return true;
    };

    /* A hang-up (the terminal or the session went away) parks and ends
     * the session as an interrupt does. */
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, request_stop);
    follow_result res = follow_session(o, sky, passes, clock, listener);

    /* The summary: what was followed and what each daemon took. A
     * session in which a daemon never accepted a command it was sent
     * drove nothing there, and fails; so does one that could not park
     * the rotator at its end. */
    const double end = clock(0.0);
    std::string summary = std::to_string(res.passes_done) + (res.passes_done == 1 ? " pass" : " passes") + " followed";
    if (res.stopped) summary += ", stopped";
    nlohmann::ordered_json j;
    std::string iso = utc_text(end);
    if (iso.size() == 19) iso = iso.substr(0, 10) + "T" + iso.substr(11) + "Z";
    j["time"] = iso;
    j["event"] = "end";
    j["passes"] = res.passes_done;
    j["stopped"] = res.stopped;
    std::vector<std::string> unmet;  // what the session was asked and could not do
    const std::pair<const char *, const device_tally *> devices[] = {{"rotator", &res.rotator}, {"radio", &res.radio}};
    for (const auto &[device, tally] : devices) {
        bool used = std::string(device) == "rotator" ? o.use_rotator : o.use_radio;
        if (!used) continue;
        const endpoint &where = std::string(device) == "rotator" ? o.rotator : o.radio;
        summary += "; " + tally_text(device, where, *tally);
        bool never = tally->wanted > 0 && tally->accepted == 0;
        j[device] = {{"address", endpoint_text(where)}, {"took", tally->accepted}, {"never_accepted", never}};
        if (never) unmet.push_back(std::string("the ") + device + " (" + endpoint_text(where) + ") never accepted a command");
    }
    /* What the morning's reader looks for first: faults in the night, and
     * a rotator left where it was (not stowed) at the end. */
    if (res.faults > 0) summary += "; " + std::to_string(res.faults) + (res.faults == 1 ? " fault" : " faults");
    j["faults"] = res.faults;
    if (o.park) {
        j["parked"] = !res.left_unparked;
        if (res.left_unparked) {
            summary += "; the rotator was not parked";
            unmet.push_back("the rotator (" + endpoint_text(o.rotator) + ") was not parked at the end");
        }
    }
    std::string line = utc_text(end) + " end " + summary + "\n";
    std::string json_line = j.dump() + "\n";
    log.write(r.follow_json ? json_line : line);
    fputs(r.follow_json ? json_line.c_str() : ((terminal ? "\n" : "") + line).c_str(), stdout);
    fflush(stdout);
    if (!res.status.ok()) {
        say(res.status.message);
        return EXIT_FAILED;
    }
    for (const std::string &m : unmet) say(m);
    return unmet.empty() ? EXIT_OK : EXIT_FAILED;
}

} // namespace vxpass
