/*
 * follow.cpp - the follow loop: waiting for AOS, pointing the rotator and
 * tuning the radio through a pass, parking, and reconnecting to daemons
 * that fail (see track.h).
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "constants.h"
#include "track.h"

namespace {

constexpr int STILL_CLOCK_LIMIT = 1000;   /* waits in a row after which a clock that stands still is an error */
constexpr double MAX_ELEVATION = 90.0;    /* degrees, the zenith */
constexpr double FLIP_ELEVATION = 180.0;  /* degrees, a flipped rotator's elevation is 180 - el */
constexpr double COUNTDOWN_STEP_S = 60.0; /* waiting milestones every minute ... */
constexpr double COUNTDOWN_LAST_S = 10.0; /* ... and every update in the last seconds */
constexpr double REFRESH_S = 10.0;        /* clock seconds after which an unchanged command is sent again */

/* A fault kind as the key for "reported once per outage". */
const char *fault_key(track_fault kind)
{
    switch (kind) {
    case track_fault::none: return "none";
    case track_fault::bad_option: return "option";
    case track_fault::bad_address: return "address";
    case track_fault::resolve: return "resolve";
    case track_fault::refused: return "refused";
    case track_fault::connect_timeout: return "connect-timeout";
    case track_fault::closed: return "closed";
    case track_fault::timeout: return "timeout";
    case track_fault::io: return "io";
    case track_fault::bad_answer: return "answer";
    case track_fault::rejected: return "rejected";
    case track_fault::source: return "source";
    case track_fault::clock: return "clock";
    }
    return "other";
}

/* What a device last took for one setting, and when: a command goes out
 * when it differs, and again after REFRESH_S even if it does not, so a
 * daemon that restarted while the value stood still is noticed and set. */
class sent_value {
  public:
    bool due(const std::string &text, double now) const
    {
        return text != text_ || (now - at_) * DAY_SECONDS >= REFRESH_S;
    }
    void took(const std::string &text, double now)
    {
        text_ = text;
        at_ = now;
    }
    void forget() { text_.clear(); }

  private:
    std::string text_;
    double at_ = 0.0;
};

/* The session's clock: remembers the last reading and notices a clock
 * that no longer advances, so no loop can spin for ever. */
class timekeeper {
  public:
    explicit timekeeper(const track_clock &clock) : clock_(clock) {}

    /* Reads the clock; false when it gives no finite time. */
    bool read()
    {
        last_ = clock_(0.0);
        return std::isfinite(last_);
    }

    /* Waits `seconds` of clock time and reads it; false when the clock
     * gives no finite time or has not advanced over many waits. */
    bool wait(double seconds)
    {
        double before = last_;
        last_ = clock_(seconds);
        if (!std::isfinite(last_)) return false;
        if (seconds > 0.0 && !(last_ > before)) return ++still_ < STILL_CLOCK_LIMIT;
        still_ = 0;
        return true;
    }

    double now() const { return last_; }

  private:
    const track_clock &clock_;
    double last_ = 0.0;
    int still_ = 0;
};

/* One daemon: its connection, the back-off after faults, and which faults
 * have been reported in the current outage. */
class device_link {
  public:
    device_link(std::string name, const endpoint &where, const follow_options &options,
                std::function<void(follow_event)> emit)
        : name_(std::move(name)), where_(where), timeouts_(options.timeouts),
          first_delay_s_(options.backoff_first_s), max_delay_s_(options.backoff_max_s), emit_(std::move(emit))
    {
    }

    /* Whether a command can be sent at clock time `now`: the connection
     * is open, or a retry is due (any time when `force`) and succeeds. */
    bool ready(double now, bool force = false)
    {
        if (client_.is_open()) return true;
        if (!force && now < retry_at_) return false;
        ++attempts_;
        track_status st = client_.open(where_, timeouts_);
        if (!st.ok()) {
            failed(st, now, "");
            return false;
        }
        fresh_ = true;
        return true;
    }

    /* True once after each new connection: the daemon may have restarted
     * and forgotten what it was told. */
    bool take_fresh()
    {
        bool f = fresh_;
        fresh_ = false;
        return f;
    }

    /* Records the outcome of a command (its letter in `command`). */
    void outcome(const track_status &st, double now, const std::string &command)
    {
        if (st.ok()) succeeded(now, command);
        else failed(st, now, command);
    }

    hamlib_client &client() { return client_; }
    const std::string &name() const { return name_; }
    std::string label() const { return name_ + " " + endpoint_text(where_); }

  private:
    void succeeded(double now, const std::string &command)
    {
        reported_.erase("rejected " + command);
        if (!in_outage_) return;
        follow_event ev;
        ev.kind = follow_event_kind::recovered;
        ev.device = name_;
        ev.message = label() + ": answering again after " +
                     short_decimal(std::round((now - outage_start_) * DAY_SECONDS * 10.0) / 10.0) + " s (" +
                     std::to_string(attempts_) + (attempts_ == 1 ? " connection attempt)" : " connection attempts)");
        emit_(ev);
        in_outage_ = false;
        attempts_ = 0;
        delay_s_ = first_delay_s_;
        retry_at_ = -std::numeric_limits<double>::infinity();
        for (auto it = reported_.begin(); it != reported_.end();)
            it = it->rfind("rejected ", 0) == 0 ? std::next(it) : reported_.erase(it);
    }

    void failed(const track_status &st, double now, const std::string &command)
    {
        bool rejected = st.kind == track_fault::rejected;
        if (!rejected) {
            if (!in_outage_) {
                in_outage_ = true;
                outage_start_ = now;
                delay_s_ = first_delay_s_;
            }
            retry_at_ = now + (delay_s_ / DAY_SECONDS);
            delay_s_ = std::min(delay_s_ * 2.0, max_delay_s_);
        }
        std::string key = rejected ? "rejected " + command : fault_key(st.kind);
        if (!reported_.insert(key).second) return;
        follow_event ev;
        ev.kind = follow_event_kind::fault;
        ev.device = name_;
        ev.message = name_ + " " + st.message;
        if (!rejected)
            ev.message += "; retrying, " + short_decimal(first_delay_s_) + " s doubling to " +
                          short_decimal(max_delay_s_) + " s between attempts";
        emit_(ev);
    }

    std::string name_;
    endpoint where_;
    track_timeouts timeouts_;
    double first_delay_s_;
    double max_delay_s_;
    std::function<void(follow_event)> emit_;
    hamlib_client client_;
    double retry_at_ = -std::numeric_limits<double>::infinity();  /* MJD */
    double delay_s_ = 0.0;
    bool in_outage_ = false;
    double outage_start_ = 0.0;
    int attempts_ = 0;
    bool fresh_ = false;
    std::set<std::string> reported_;
};

class session {
  public:
    session(const follow_options &o, const sky_source &sky, const pass_source &passes, const track_clock &clock,
            const follow_listener &listener)
        : o_(o), sky_(sky), passes_(passes), time_(clock), listener_(listener),
          rotator_("rotator", o.rotator, o, [this](follow_event ev) { emit(std::move(ev)); }),
          radio_("radio", o.radio, o, [this](follow_event ev) { emit(std::move(ev)); })
    {
    }

    follow_result run();

  private:
    bool stop_requested() const { return o_.stop != nullptr && o_.stop->load(); }
    void emit(follow_event ev);
    void notice(const std::string &device, const std::string &message);
    bool wait_for_aos();
    bool follow_pass();
    void keep_devices(double now);
    void check_rotator(double now, bool read_anyway, follow_event *ev);
    void check_radio(double now);
    void point(double now, const sky_point &sky, follow_event *ev);
    void tune(double now, const sky_point &sky, follow_event *ev);
    void park();
    follow_result stopped();
    follow_result failure(track_status st);
    bool tick_wait(double until_mjd);

    const follow_options &o_;
    const sky_source &sky_;
    const pass_source &passes_;
    timekeeper time_;
    const follow_listener &listener_;
    device_link rotator_;
    device_link radio_;

    follow_result result_;
    int pass_ = 0;
    pass_window window_;
    pass_plan plan_;
    double rotator_az_ = std::numeric_limits<double>::quiet_NaN();  /* last known or commanded */
    bool commanded_in_pass_ = false;
    bool unparked_ = false;           /* commanded since the last park */
    bool dead_sector_told_ = false;
    sent_value position_sent_;
    sent_value down_sent_;
    sent_value up_sent_;
    bool split_known_ = false;        /* asked since the connection or the pass began */
    bool split_on_ = false;
    bool split_told_off_ = false;     /* "split is off" was said and still holds */
};

void session::emit(follow_event ev)
{
    ev.mjd = time_.now();
    ev.pass = pass_;
    ev.aos_mjd = window_.aos_mjd;
    ev.los_mjd = window_.los_mjd;
    if (listener_) listener_(ev);
}

void session::notice(const std::string &device, const std::string &message)
{
    follow_event ev;
    ev.kind = follow_event_kind::notice;
    ev.device = device;
    ev.message = message;
    emit(std::move(ev));
}

/* Where the rotator is: after a new connection (where nothing it was told
 * before counts as told, and its position is the reference for the first
 * move) and, with read_anyway, at every update of a pass. Reading it each
 * time also matters to backends that advance their state only when asked,
 * such as hamlib's dummy rotator. */
void session::check_rotator(double now, bool read_anyway, follow_event *ev)
{
    bool fresh = rotator_.take_fresh();
    if (fresh) position_sent_.forget();
    if (!fresh && !read_anyway) return;
    double az = 0.0, el = 0.0;
    track_status st = rotator_.client().get_position(&az, &el);
    rotator_.outcome(st, now, "p");
    if (!st.ok()) return;
    if (!commanded_in_pass_) rotator_az_ = az;
    if (ev != nullptr) {
        ev->rotator_read = true;
        ev->rotator_read_az_deg = az;
        ev->rotator_read_el_deg = el;
    }
}

/* After a new connection, or at a new pass: whether the radio is in split,
 * which decides whether the uplink can be set. */
void session::check_radio(double now)
{
    bool fresh = radio_.take_fresh();
    if (fresh) {
        down_sent_.forget();
        up_sent_.forget();
    }
    if (o_.uplink_hz <= 0.0 || (split_known_ && !fresh)) return;
    std::string vfo;
    bool on = false;
    track_status st = radio_.client().get_split(&on, &vfo);
    radio_.outcome(st, now, "s");
    if (st.kind == track_fault::rejected) {
        // A radio without split: its refusal is the message; no uplink.
        split_known_ = true;
        split_on_ = false;
        split_told_off_ = true;
        return;
    }
    if (!st.ok()) return;
    if (!on && !split_told_off_)
        notice("radio", radio_.label() +
                            ": split is off, so the uplink is not set; switch split on at the radio "
                            "(the transmit VFO is the radio's choice)");
    split_told_off_ = !on;
    split_known_ = true;
    split_on_ = on;
}

/* Keeps the connections up while nothing is commanded, so faults show
 * before AOS and a daemon is ready when the pass begins. */
void session::keep_devices(double now)
{
    if (o_.use_rotator && rotator_.ready(now)) check_rotator(now, false, nullptr);
    if (o_.use_radio && radio_.ready(now)) check_radio(now);
}

void session::point(double now, const sky_point &sky, follow_event *ev)
{
    if (!o_.use_rotator) return;
    bool up = std::isgreaterequal(sky.el_deg, o_.min_el_deg);
    if (rotator_.ready(now)) check_rotator(now, true, ev);
    ev->rotator_offline = !rotator_.client().is_open();
    if (!up) return;
    ++result_.rotator.wanted;
    double el = std::clamp(sky.el_deg, 0.0, MAX_ELEVATION);
    double az = sky.az_deg;
    if (plan_.flip) {
        az += 180.0;
        el = FLIP_ELEVATION - el;
    }
    double reference = rotator_az_;
    if (!commanded_in_pass_ && plan_.fits) reference = plan_reference(plan_, now);
    az_choice choice = choose_azimuth(az, reference, o_.range);
    if (!choice.reachable && !dead_sector_told_) {
        dead_sector_told_ = true;
        notice("rotator", rotator_.label() + ": azimuth " + short_decimal(std::round(sky.az_deg * 10.0) / 10.0) +
                              (plan_.flip ? " (flipped)" : "") + " lies outside the rotator's range; holding at " +
                              short_decimal(choice.az_deg));
    }
    commanded_in_pass_ = true;
    unparked_ = true;
    rotator_az_ = choice.az_deg;
    ev->rotator_moved = true;
    ev->rotator_az_deg = choice.az_deg;
    ev->rotator_el_deg = el;
    std::string command = position_command(choice.az_deg, el);
    if (!position_sent_.due(command, now) || !rotator_.client().is_open()) {
        ev->rotator_offline = !rotator_.client().is_open();
        return;
    }
    track_status st = rotator_.client().set_position(choice.az_deg, el);
    rotator_.outcome(st, now, "P");
    if (st.ok()) {
        position_sent_.took(command, now);
        ++result_.rotator.accepted;
    }
    ev->rotator_offline = !rotator_.client().is_open();
}

void session::tune(double now, const sky_point &sky, follow_event *ev)
{
    if (!o_.use_radio) return;
    ev->radio_tuned = true;
    ++result_.radio.wanted;
    if (o_.downlink_hz > 0.0) ev->downlink_hz = whole_hz(downlink_hz(o_.downlink_hz, sky.range_rate_km_s));
    ev->radio_offline = true;
    bool ready = radio_.ready(now);
    if (ready) check_radio(now);
    /* The uplink only while it is set: a radio out of split (as last
     * known) is not sent one, so none is shown. */
    if (o_.uplink_hz > 0.0 && split_on_) ev->uplink_hz = whole_hz(uplink_hz(o_.uplink_hz, sky.range_rate_km_s));
    if (!ready) return;
    std::string down = std::to_string(ev->downlink_hz);
    if (ev->downlink_hz > 0 && down_sent_.due(down, now) && radio_.client().is_open()) {
        track_status st = radio_.client().set_frequency(ev->downlink_hz);
        radio_.outcome(st, now, "F");
        if (st.ok()) {
            down_sent_.took(down, now);
            ++result_.radio.accepted;
        }
    }
    std::string up = std::to_string(ev->uplink_hz);
    if (ev->uplink_hz > 0 && split_on_ && up_sent_.due(up, now) && radio_.client().is_open()) {
        track_status st = radio_.client().set_split_frequency(ev->uplink_hz);
        radio_.outcome(st, now, "I");
        if (st.ok()) {
            up_sent_.took(up, now);
            ++result_.radio.accepted;
        }
    }
    ev->radio_offline = !radio_.client().is_open();
}

/* Sends the rotator to its park position: one attempt, back-off or not,
 * since the session may be about to end. */
void session::park()
{
    if (!o_.use_rotator || !o_.park) return;
    ++result_.rotator.wanted;
    double now = time_.now();
    az_choice choice = choose_azimuth(o_.park_az_deg, rotator_az_, o_.range);
    track_status st;
    if (rotator_.ready(now, true)) {
        check_rotator(now, true, nullptr);
        if (rotator_.client().is_open()) {
            st = rotator_.client().set_position(choice.az_deg, o_.park_el_deg);
            rotator_.outcome(st, now, "P");
        } else {
            st = track_failure(track_fault::closed, "");
        }
    } else {
        st = track_failure(track_fault::refused, "");
    }
    if (!st.ok()) {
        notice("rotator", rotator_.label() + ": not parked (the daemon does not take commands)");
        return;
    }
    ++result_.rotator.accepted;
    position_sent_.took(position_command(choice.az_deg, o_.park_el_deg), now);
    rotator_az_ = choice.az_deg;
    unparked_ = false;
    follow_event ev;
    ev.kind = follow_event_kind::parked;
    ev.device = "rotator";
    ev.rotator_az_deg = choice.az_deg;
    ev.rotator_el_deg = o_.park_el_deg;
    emit(std::move(ev));
}

follow_result session::stopped()
{
    park();
    follow_event ev;
    ev.kind = follow_event_kind::stopped;
    ev.message = "stopped";
    emit(std::move(ev));
    result_.stopped = true;
    return result_;
}

follow_result session::failure(track_status st)
{
    if (unparked_) park();
    result_.status = std::move(st);
    return result_;
}

/* Waits until `until_mjd` but no longer than one update interval. */
bool session::tick_wait(double until_mjd)
{
    double wait_s = std::min((until_mjd - time_.now()) * DAY_SECONDS, o_.interval_s);
    return time_.wait(std::max(wait_s, 0.0));
}

bool session::wait_for_aos()
{
    double last_minute = std::numeric_limits<double>::quiet_NaN();
    bool first = true;
    while (time_.now() < window_.aos_mjd) {
        if (stop_requested()) return true;
        double now = time_.now();
        keep_devices(now);
        follow_event ev;
        ev.kind = follow_event_kind::waiting;
        ev.seconds_to_aos = (window_.aos_mjd - now) * DAY_SECONDS;
        double minute = std::floor(ev.seconds_to_aos / COUNTDOWN_STEP_S);
        ev.milestone = first || minute != last_minute || ev.seconds_to_aos <= COUNTDOWN_LAST_S;
        first = false;
        last_minute = minute;
        emit(std::move(ev));
        if (!tick_wait(window_.aos_mjd)) return false;
    }
    return true;
}

bool session::follow_pass()
{
    plan_ = plan_rotator_pass(window_.track, o_.range, o_.flip, rotator_az_);
    commanded_in_pass_ = false;
    dead_sector_told_ = false;
    split_known_ = false;
    follow_event aos;
    aos.kind = follow_event_kind::aos;
    aos.flipped = plan_.flip;
    // Joined late (started mid-pass), not merely a clock reading after AOS;
    // or a pass whose source says it was up already when asked for.
    if (window_.in_progress || (time_.now() - window_.aos_mjd) * DAY_SECONDS > o_.interval_s)
        aos.message = "pass in progress";
    emit(std::move(aos));
    while (time_.now() < window_.los_mjd) {
        if (stop_requested()) return true;
        if (!time_.read()) return false;
        double now = time_.now();
        if (now >= window_.los_mjd) break;
        sky_point sky;
        std::string why;
        if (!sky_(now, &sky, &why)) {
            result_.status = track_failure(track_fault::source, "satellite position at " + utc_text(now) + ": " + why);
            return true;
        }
        follow_event ev;
        ev.kind = follow_event_kind::tracking;
        ev.sky = sky;
        ev.flipped = plan_.flip;
        point(now, sky, &ev);
        tune(now, sky, &ev);
        emit(std::move(ev));
        if (!time_.read()) return false;
        if (!tick_wait(std::min(now + (o_.interval_s / DAY_SECONDS), window_.los_mjd))) return false;
    }
    follow_event los;
    los.kind = follow_event_kind::los;
    emit(std::move(los));
    return true;
}

follow_result session::run()
{
    track_status st = check_follow_options(o_);
    if (!st.ok()) {
        result_.status = st;
        return result_;
    }
    const track_status still = track_failure(track_fault::clock, "the clock does not advance");
    if (!time_.read()) return failure(still);
    keep_devices(time_.now());
    while (result_.passes_done < o_.passes) {
        if (stop_requested()) return stopped();
        std::string why;
        pass_window w;
        double now = time_.now();
        if (!passes_(now, &w, &why))
            return failure(track_failure(track_fault::source, "no pass after " + utc_text(now) + ": " + why));
        if (!std::isfinite(w.aos_mjd) || !std::isfinite(w.los_mjd) || !(w.aos_mjd < w.los_mjd) ||
            !(w.los_mjd > now))
            return failure(track_failure(track_fault::source, "the pass source gave a pass that is not ahead: AOS " +
                                                                utc_text(w.aos_mjd) + ", LOS " + utc_text(w.los_mjd)));
        window_ = std::move(w);
        ++pass_;
        if (!wait_for_aos()) return failure(still);
        if (stop_requested()) return stopped();
        if (!follow_pass()) return failure(still);
        if (!result_.status.ok()) return failure(result_.status);
        if (stop_requested()) return stopped();
        ++result_.passes_done;
        park();
    }
    return result_;
}

} // namespace

track_status check_follow_options(const follow_options &o)
{
    auto bad = [](const std::string &message) { return track_failure(track_fault::bad_option, message); };
    if (!o.use_rotator && !o.use_radio) return bad("nothing to drive: neither a rotator nor a radio");
    if (!(o.interval_s > 0.0 && o.interval_s <= 3600.0)) return bad("interval: must be more than 0 and at most 3600 s");
    if (o.passes < 1) return bad("passes: must be at least 1");
    if (!(o.min_el_deg >= -90.0 && o.min_el_deg <= 90.0)) return bad("min-el: must be -90 to 90 degrees");
    track_status st = check_az_range(o.range);
    if (!st.ok()) return st;
    if (o.park) {
        double top = o.flip ? FLIP_ELEVATION : MAX_ELEVATION;
        if (!std::isfinite(o.park_az_deg) || !(o.park_el_deg >= 0.0 && o.park_el_deg <= top))
            return bad("park: AZ must be finite and EL 0 to " + short_decimal(top) + " degrees");
    }
    if (o.use_radio) {
        if (!(o.downlink_hz >= 0.0 && o.downlink_hz < 1e12) || !(o.uplink_hz >= 0.0 && o.uplink_hz < 1e12))
            return bad("frequencies: must be 0 (not tuned) or positive hertz below 1 THz");
        if (o.downlink_hz == 0.0 && o.uplink_hz == 0.0) return bad("radio: no downlink or uplink frequency to tune");
    }
    if (!(o.timeouts.connect_s > 0.0 && o.timeouts.connect_s <= 600.0) ||
        !(o.timeouts.answer_s > 0.0 && o.timeouts.answer_s <= 600.0))
        return bad("timeouts: must be more than 0 and at most 600 s");
    if (!(o.backoff_first_s > 0.0 && o.backoff_max_s >= o.backoff_first_s && o.backoff_max_s <= 3600.0))
        return bad("back-off: the first delay must be more than 0 and at most the longest, which is at most 3600 s");
    return {};
}

follow_result follow_session(const follow_options &options, const sky_source &sky, const pass_source &passes,
                             const track_clock &clock, const follow_listener &listener)
{
    session s(options, sky, passes, clock, listener);
    return s.run();
}
