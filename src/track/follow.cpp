/*
 * follow.cpp - the follow loop: waiting for AOS, pointing the rotator and
 * tuning the radio through a pass, parking, and reconnecting to daemons
 * that fail (see track.h).
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>

#include "constants.h"
#include "track.h"

namespace {

constexpr int STILL_CLOCK_LIMIT = 1000;   /* waits in a row after which a clock that stands still is an error */
constexpr double MAX_ELEVATION = 90.0;    /* degrees, the zenith */
constexpr double FLIP_ELEVATION = 180.0;  /* degrees, a flipped rotator's elevation is 180 - el */
constexpr double COUNTDOWN_STEP_S = 60.0; /* waiting milestones every minute ... */
constexpr double COUNTDOWN_LAST_S = 10.0; /* ... and every update in the last seconds */
constexpr double GRID_SLACK = 1e-6;       /* of an interval: a tick read this close to the grid is on it */
constexpr double SEARCH_AHEAD_DAYS = 1.0;   /* each search for passes looks a day further ahead, */
constexpr double SEARCH_OVERLAP_DAYS = 0.5; /* from this much before the last one's end (a pass cut there is found whole) */
constexpr double SEARCH_BACK_DAYS = 0.1;    /* the first starts this much before now: a pass in progress with its AOS */
constexpr double SEARCH_LIMIT_DAYS = 30.0;  /* no pass to follow within this: the session cannot go on */
constexpr double TRACK_STEP_S = 1.0;        /* the track a pass's azimuth path is planned from */
constexpr double TRACK_SAMPLES_MAX = 20000; /* ... with at most this many samples (longer passes: coarser) */
constexpr double AOS_LATE_DEG = 1.0;        /* a rotator further than this from the AOS direction at AOS is late */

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

/* The passes known to the session and what was decided about them. */
struct agenda_entry {
    pass_candidate pass;
    pass_decision decision;
    bool shown = false;     /* its decision was told */
    bool followed = false;  /* taken up (followed, or being followed) */
};

class session {
  public:
    session(const follow_options &o, const sky_source &sky, const candidate_source &passes, const track_clock &clock,
            const follow_listener &listener)
        : o_(o), sky_(sky), source_(passes), time_(clock), listener_(listener),
          rotator_("rotator", o.rotator, o, [this](follow_event ev) { emit(std::move(ev)); }),
          radio_("radio", o.radio, o, [this](follow_event ev) { emit(std::move(ev)); })
    {
    }

    follow_result run();

  private:
    bool stop_requested() const { return o_.stop != nullptr && o_.stop->load(); }
    /* At the clock's time, or at `at` (an MJD) when it is given. */
    void emit(follow_event ev, double at = std::numeric_limits<double>::quiet_NaN());
    void notice(const std::string &device, const std::string &message);
    /* choosing */
    choice_rules rules() const;
    bool search(double from, double to);
    void prune();
    void show();
    bool next_pass(long *next);
    /* a pass */
    void begin_pass(size_t index);
    void tell_path();
    double turn_clock_s(double from_az, double from_el, double to_az, double to_el) const;
    bool wait_for_aos();
    void preposition(double now, double from_az, double from_el);
    bool follow_pass();
    void summary(const std::string &message);
    /* the devices */
    void keep_devices(double now);
    void check_rotator(double now, bool read_anyway, follow_event *ev);
    void check_radio(double now);
    bool send_position(double now, double az, double el);
    void point(double now, const sky_point &sky, follow_event *ev);
    void tune(double now, const sky_point &sky, follow_event *ev);
    bool set_link_frequency(double now, bool up, long long hz);
    void park();
    follow_result stopped();
    follow_result failure(track_status st);
    bool tick_wait(double until_mjd);

    const follow_options &o_;
    const sky_source &sky_;
    const candidate_source &source_;
    timekeeper time_;
    const follow_listener &listener_;
    device_link rotator_;
    device_link radio_;

    follow_result result_;
    /* choosing */
    std::vector<agenda_entry> agenda_;
    double known_until_ = -std::numeric_limits<double>::infinity();  /* searched up to here */
    bool searched_ = false;
    int takes_shown_ = 0;
    /* the pass in progress or next */
    int pass_ = 0;
    pass_candidate cur_;
    link_plan link_;
    pass_plan plan_;
    double target_az_ = 0.0, target_el_ = 0.0;  /* the AOS direction, as commanded */
    bool have_target_ = false;
    bool joined_late_ = false;  /* the session came to the pass after its AOS */
    bool prepositioned_ = false;
    bool in_pass_ = false;
    bool commanded_in_pass_ = false;
    bool dead_sector_told_ = false;
    double aos_offset_ = std::numeric_limits<double>::quiet_NaN();
    long pass_rotator_commands_ = 0, pass_radio_commands_ = 0;
    int pass_faults_ = 0, pass_tunings_ = 0;
    /* the rotator */
    double rotator_az_ = std::numeric_limits<double>::quiet_NaN();  /* last known or commanded */
    double rotator_el_ = std::numeric_limits<double>::quiet_NaN();
    bool unparked_ = false;           /* commanded since the last park */
    bool position_sent_ = false;      /* sent_az_, sent_el_ hold what it last took */
    double sent_az_ = 0.0, sent_el_ = 0.0;
    /* the radio */
    double down_point_ = 0.0, up_point_ = 0.0;  /* at the satellite: where the link is tuned */
    bool down_sent_ = false, up_sent_ = false;
    long long down_sent_hz_ = 0, up_sent_hz_ = 0;
    long long down_correction_hz_ = 0;  /* the last change of the downlink sent */
    bool split_known_ = false;        /* asked since the connection or the pass began */
    bool split_on_ = false;
    bool split_told_off_ = false;     /* "split is off" was said and still holds */
};

void session::emit(follow_event ev, double at)
{
    ev.mjd = std::isnan(at) ? time_.now() : at;
    if (ev.kind == follow_event_kind::fault) {
        ++pass_faults_;
        ++result_.faults;
    }
    if (ev.kind != follow_event_kind::plan) {
        ev.pass = pass_;
        if (pass_ > 0) {
            ev.satellite = cur_.satellite;
            ev.aos_mjd = cur_.aos_mjd;
            ev.tca_mjd = cur_.tca_mjd;
            ev.los_mjd = cur_.los_mjd;
            ev.culmination_deg = cur_.culmination_deg;
        }
    }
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

/* ---- choosing the passes ---- */

choice_rules session::rules() const
{
    choice_rules r;
    r.rotator = o_.use_rotator;
    r.slew_deg_s = o_.slew_deg_s;  /* the choice of a session at real time, whatever the clock's speed */
    r.known_until_mjd = known_until_;
    r.until_mjd = o_.until_mjd;
    return r;
}

/* Asks for the passes of [from, to] and adds those not known yet; a pass
 * known cut is replaced by the fuller one. False (status set) when the
 * source fails. */
bool session::search(double from, double to)
{
    std::vector<pass_candidate> got;
    std::string why;
    if (!source_(from, to, &got, &why)) {
        result_.status = track_failure(track_fault::source, "passes from " + utc_text(from) + " to " + utc_text(to) +
                                                                ": " + why);
        return false;
    }
    const double now = time_.now();
    for (pass_candidate &g : got) {
        if (!std::isfinite(g.aos_mjd) || !std::isfinite(g.los_mjd) || !(g.aos_mjd < g.los_mjd) || !(g.los_mjd > now))
            continue;
        agenda_entry *same = nullptr;
        for (agenda_entry &e : agenda_)
            if (e.pass.sat == g.sat && e.pass.aos_mjd < g.los_mjd && g.aos_mjd < e.pass.los_mjd) same = &e;
        if (same == nullptr) {
            agenda_.push_back({std::move(g), {}, false, false});
        } else if (same->pass.cut && !same->followed && (!g.cut || g.los_mjd > same->pass.los_mjd)) {
            same->pass = std::move(g);
            same->decision = {};
        }
    }
    known_until_ = std::max(known_until_, to);
    searched_ = true;
    return true;
}

/* Forgets the passes that can no longer matter: over, and too long ago
 * to conflict with any to come. */
void session::prune()
{
    const double now = time_.now();
    const double turn = rules().rotator ? ((180.0 / o_.slew_deg_s) + PREPOSITION_MARGIN_S) / DAY_SECONDS : 0.0;
    std::vector<long> moved(agenda_.size(), -1);
    std::vector<agenda_entry> kept;
    for (size_t i = 0; i < agenda_.size(); ++i) {
        const agenda_entry &e = agenda_[i];
        bool over = e.pass.los_mjd <= now;
        if (over && (e.decision.verdict == pass_verdict::open || e.pass.los_mjd + turn < now)) continue;
        moved[i] = static_cast<long>(kept.size());
        kept.push_back(e);
    }
    for (agenda_entry &e : kept)
        if (e.decision.lost_to >= 0) e.decision.lost_to = moved[static_cast<size_t>(e.decision.lost_to)];
    agenda_ = std::move(kept);
}

/* Tells the decisions made and not yet told, in AOS order, up to the
 * first pass still open and up to the last pass the session follows. */
void session::show()
{
    std::vector<size_t> order(agenda_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return agenda_[a].pass.aos_mjd < agenda_[b].pass.aos_mjd; });
    for (size_t i : order) {
        agenda_entry &e = agenda_[i];
        if (e.decision.verdict == pass_verdict::open) return;
        if (e.shown) continue;
        if (takes_shown_ >= o_.passes) return;
        e.shown = true;
        bool take = e.decision.verdict == pass_verdict::take;
        if (!take && !(e.pass.aos_mjd < o_.until_mjd)) continue;
        follow_event ev;
        ev.kind = follow_event_kind::plan;
        ev.satellite = e.pass.satellite;
        ev.aos_mjd = e.pass.aos_mjd;
        ev.tca_mjd = e.pass.tca_mjd;
        ev.los_mjd = e.pass.los_mjd;
        ev.culmination_deg = e.pass.culmination_deg;
        ev.taken = take;
        if (take) {
            ev.pass = ++takes_shown_;
        } else if (e.decision.lost_to < 0) {
            ev.message = "ends after the session's end";
        } else {
            const pass_candidate &w = agenda_[static_cast<size_t>(e.decision.lost_to)].pass;
            const pass_candidate &first = w.aos_mjd <= e.pass.aos_mjd ? w : e.pass;
            const pass_candidate &second = w.aos_mjd <= e.pass.aos_mjd ? e.pass : w;
            bool overlap = second.aos_mjd < first.los_mjd;
            ev.message = (overlap ? "overlaps " : "too close to ") + w.satellite + " (" +
                         (w.priority != e.pass.priority
                              ? "priority " + short_decimal(w.priority) + " over " + short_decimal(e.pass.priority)
                              : "culmination " + short_decimal(std::round(w.culmination_deg * 10.0) / 10.0) +
                                    " over " + short_decimal(std::round(e.pass.culmination_deg * 10.0) / 10.0)) +
                         (overlap ? ")" : "; the rotator could not turn from one to the other in time)");
        }
        emit(std::move(ev));
    }
}

/* The next pass to follow (its index in the agenda), searching further
 * ahead as long as an earlier pass is undecided; -1 when no pass ends
 * before the session's end. False (status set) when the source fails or
 * there is no pass within SEARCH_LIMIT_DAYS. */
bool session::next_pass(long *next)
{
    const double turn = rules().rotator ? ((180.0 / o_.slew_deg_s) + PREPOSITION_MARGIN_S) / DAY_SECONDS : 0.0;
    const double start = time_.now();
    for (;;) {
        const double now = time_.now();
        if (!searched_ && !search(now - SEARCH_BACK_DAYS, std::min(now + SEARCH_AHEAD_DAYS, o_.until_mjd + turn)))
            return false;
        prune();
        std::vector<pass_candidate> c;
        std::vector<pass_decision> prior;
        for (const agenda_entry &e : agenda_) {
            c.push_back(e.pass);
            prior.push_back(e.decision);
        }
        /* Once every pass that could end before the session's end is
         * known, or the search went far enough, nothing is left open. */
        const bool everything_known = known_until_ >= o_.until_mjd + turn;
        const bool searched_enough = known_until_ - start >= SEARCH_LIMIT_DAYS;
        choice_rules r = rules();
        if (searched_enough || everything_known) r.known_until_mjd = std::numeric_limits<double>::infinity();
        std::vector<pass_decision> d = choose_passes(c, prior, r);
        for (size_t i = 0; i < agenda_.size(); ++i) agenda_[i].decision = d[i];
        show();
        long take = -1, open = -1;
        for (size_t i = 0; i < agenda_.size(); ++i) {
            const agenda_entry &e = agenda_[i];
            if (e.followed || !(e.pass.los_mjd > now)) continue;
            auto earlier = [&](long k) { return k < 0 || e.pass.aos_mjd < agenda_[static_cast<size_t>(k)].pass.aos_mjd; };
            if (e.decision.verdict == pass_verdict::take && earlier(take)) take = static_cast<long>(i);
            if (e.decision.verdict == pass_verdict::open && earlier(open)) open = static_cast<long>(i);
        }
        if (take >= 0 && (open < 0 || agenda_[static_cast<size_t>(take)].pass.aos_mjd <=
                                          agenda_[static_cast<size_t>(open)].pass.aos_mjd)) {
            *next = take;
            return true;
        }
        if (everything_known) {
            *next = take;
            return true;
        }
        if (searched_enough) {
            result_.status = track_failure(track_fault::source, "no pass to follow after " + utc_text(start) +
                                                                    " within " + short_decimal(SEARCH_LIMIT_DAYS) +
                                                                    " days");
            return false;
        }
        double to = std::min(known_until_ + SEARCH_AHEAD_DAYS, o_.until_mjd + turn);
        if (!search(known_until_ - SEARCH_OVERLAP_DAYS, to)) return false;
    }
}

/* ---- a pass ---- */

/* Takes up a pass: its link, the rotator's azimuth path from the pass's
 * track, and where the rotator starts. */
void session::begin_pass(size_t index)
{
    agenda_[index].followed = true;
    cur_ = agenda_[index].pass;
    ++pass_;
    link_ = link_of(o_, cur_.sat);
    pass_faults_ = 0;
    pass_tunings_ = 0;
    pass_rotator_commands_ = 0;
    pass_radio_commands_ = 0;
    aos_offset_ = std::numeric_limits<double>::quiet_NaN();
    prepositioned_ = false;
    have_target_ = false;
    plan_ = pass_plan{};
    if (o_.use_rotator) {
        const double from = std::max(cur_.aos_mjd, time_.now());
        const double span_s = (cur_.los_mjd - from) * DAY_SECONDS;
        const double step_s = std::max(TRACK_STEP_S, span_s / TRACK_SAMPLES_MAX);
        std::vector<track_sample> track;
        double first_el = 0.0;
        for (long k = 0; k <= static_cast<long>(TRACK_SAMPLES_MAX) + 1; ++k) {
            double t = std::min(from + (static_cast<double>(k) * step_s / DAY_SECONDS), cur_.los_mjd);
            sky_point p;
            std::string why;
            if (sky_(cur_.sat, t, &p, &why) && std::isgreaterequal(p.el_deg, o_.min_el_deg)) {
                if (track.empty()) first_el = p.el_deg;
                track.push_back({t, p.az_deg});
            }
            if (t >= cur_.los_mjd) break;
        }
        plan_ = plan_rotator_pass(track, o_.range, o_.flip, rotator_az_);
        if (!plan_.path.empty()) {
            have_target_ = true;
            target_az_ = std::clamp(plan_.path.front().az_deg, o_.range.min_deg, o_.range.max_deg);
            double el = std::clamp(first_el, 0.0, MAX_ELEVATION);
            target_el_ = plan_.flip ? FLIP_ELEVATION - el : el;
        }
    }
    in_pass_ = false;
    commanded_in_pass_ = false;
    dead_sector_told_ = false;
    split_known_ = false;
    tell_path();
    if (o_.use_radio && link_.empty())
        notice("radio", "no frequencies for " + cur_.satellite + ": the radio is not tuned in this pass");
}

/* Says, before the pass, where no azimuth path avoids a turn. */
void session::tell_path()
{
    if (!o_.use_rotator || plan_.path.empty() || plan_.fits) return;
    /* The end the path leaves furthest. */
    double worst = 0.0, end = o_.range.max_deg;
    for (const track_sample &p : plan_.path) {
        double off = std::max(o_.range.min_deg - p.az_deg, p.az_deg - o_.range.max_deg);
        if (off > worst) {
            worst = off;
            end = p.az_deg < o_.range.min_deg ? o_.range.min_deg : o_.range.max_deg;
        }
    }
    std::string m = rotator_.label() + ": the pass of " + cur_.satellite + " leaves the rotator's range " +
                    short_decimal(o_.range.min_deg) + ".." + short_decimal(o_.range.max_deg) + " by up to " +
                    short_decimal(std::round(plan_.off_deg * 10.0) / 10.0) + " degrees from " +
                    utc_text(plan_.off_from_mjd) + " to " + utc_text(plan_.off_to_mjd) +
                    ": no azimuth path avoids a turn, so the rotator holds at " + short_decimal(end) +
                    " meanwhile" + (plan_.flip ? " (flipped)" : "");
    if (plan_.flip_would_fit) m += "; a rotator reaching elevation 180 (--flip) would follow it whole";
    notice("rotator", m);
}

/* Clock seconds the rotator needs to turn between two positions: the
 * larger of the two axes' turns at its real rate, and the margin to
 * settle, scaled to the clock. An unknown start counts as a half turn. */
double session::turn_clock_s(double from_az, double from_el, double to_az, double to_el) const
{
    double daz = std::isfinite(from_az) ? std::fabs(to_az - from_az) : 180.0;
    double del = std::isfinite(from_el) ? std::fabs(to_el - from_el) : 90.0;
    return ((std::max(daz, del) / o_.slew_deg_s) + PREPOSITION_MARGIN_S) * o_.clock_speed;
}

void session::preposition(double now, double from_az, double from_el)
{
    prepositioned_ = true;
    ++result_.rotator.wanted;
    double need_s = turn_clock_s(from_az, from_el, target_az_, target_el_);
    bool sent = rotator_.ready(now) && send_position(now, target_az_, target_el_);
    rotator_az_ = target_az_;
    rotator_el_ = target_el_;
    unparked_ = true;
    follow_event ev;
    ev.kind = follow_event_kind::preposition;
    ev.rotator_az_deg = target_az_;
    ev.rotator_el_deg = target_el_;
    ev.seconds_to_aos = (cur_.aos_mjd - now) * DAY_SECONDS;
    ev.flipped = plan_.flip;
    ev.rotator_offline = !sent;
    /* Late when the turn itself (without the margin) outlasts the wait. */
    double turn_s = need_s - (PREPOSITION_MARGIN_S * o_.clock_speed);
    if (ev.seconds_to_aos < turn_s)
        ev.message = "the rotator needs " + short_decimal(std::round(turn_s / o_.clock_speed)) +
                     " s to turn: it reaches the AOS direction after AOS";
    emit(std::move(ev));
}

bool session::wait_for_aos()
{
    double now = time_.now();
    /* Judged before any waiting: a clock read late at AOS (a busy machine,
     * a fast clock) is no pass joined in progress. */
    joined_late_ = (now - cur_.aos_mjd) * DAY_SECONDS > o_.interval_s;
    /* Parks after the last pass when there is time to park and to come
     * back before the AOS. */
    if (o_.use_rotator && o_.park && unparked_ && pass_ > 1) {
        double there = turn_clock_s(rotator_az_, rotator_el_, o_.park_az_deg, o_.park_el_deg);
        double back = have_target_ ? turn_clock_s(o_.park_az_deg, o_.park_el_deg, target_az_, target_el_) : 0.0;
        if (now + ((there + back) / DAY_SECONDS) < cur_.aos_mjd) park();
    }
    double last_minute = std::numeric_limits<double>::quiet_NaN();
    bool first = true;
    while (time_.now() < cur_.aos_mjd) {
        if (stop_requested()) return true;
        now = time_.now();
        /* The rotator is read at every tick: a daemon that went away
         * shows before AOS, and the turn to the AOS direction is timed
         * from where the rotator is (it may still be turning). */
        follow_event at;
        if (o_.use_rotator && rotator_.ready(now)) check_rotator(now, true, &at);
        if (o_.use_radio && radio_.ready(now)) check_radio(now);
        double prepos_at = cur_.aos_mjd;
        if (o_.use_rotator && have_target_) {
            double az = at.rotator_read ? at.rotator_read_az_deg : rotator_az_;
            double el = at.rotator_read ? at.rotator_read_el_deg : rotator_el_;
            prepos_at = cur_.aos_mjd - (turn_clock_s(az, el, target_az_, target_el_) / DAY_SECONDS);
            if (!prepositioned_ && now >= prepos_at) preposition(now, az, el);
            else if (prepositioned_ && !position_sent_ && rotator_.client().is_open()) {
                /* Again, after a reconnection or a refusal. */
                ++result_.rotator.wanted;
                send_position(now, target_az_, target_el_);
            }
        }
        follow_event ev;
        ev.kind = follow_event_kind::waiting;
        const double left_s = (cur_.aos_mjd - now) * DAY_SECONDS;
        /* To the millisecond: a tick on the grid below reads as whole
         * seconds, not a hair above or below them. */
        ev.seconds_to_aos = std::round(left_s * 1000.0) / 1000.0;
        /* A milestone where the countdown, shown rounded up, reaches a
         * whole minute (2:00, 1:00), and at every tick of the last ten
         * seconds. */
        double minute = std::ceil(ev.seconds_to_aos / COUNTDOWN_STEP_S);
        ev.milestone = first || minute != last_minute || ev.seconds_to_aos <= COUNTDOWN_LAST_S;
        first = false;
        last_minute = minute;
        emit(std::move(ev));
        /* The ticks keep to whole intervals before the AOS, also after a
         * wake for the preposition between two of them. */
        double ticks = std::ceil((left_s / o_.interval_s) - GRID_SLACK) - 1.0;
        double wake = cur_.aos_mjd - (std::max(ticks, 0.0) * o_.interval_s / DAY_SECONDS);
        if (!(wake > now)) wake = cur_.aos_mjd;
        if (o_.use_rotator && have_target_ && !prepositioned_ && prepos_at > now) wake = std::min(wake, prepos_at);
        if (!tick_wait(wake)) return false;
    }
    return true;
}

/* The pass's summary, after LOS (or a stop): the night's log. */
void session::summary(const std::string &message)
{
    follow_event ev;
    ev.kind = follow_event_kind::pass;
    ev.flipped = plan_.flip;
    ev.mode = link_.mode;
    if (o_.use_radio) {
        ev.link_downlink_hz = down_point_;
        ev.link_uplink_hz = up_point_;
    }
    ev.aos_offset_deg = aos_offset_;
    ev.rotator_commands = pass_rotator_commands_;
    ev.radio_commands = pass_radio_commands_;
    ev.faults = pass_faults_;
    ev.tunings = pass_tunings_;
    ev.with_rotator = o_.use_rotator;
    ev.with_radio = o_.use_radio && !link_.empty();
    ev.message = message;
    emit(std::move(ev));
    in_pass_ = false;
}

bool session::follow_pass()
{
    in_pass_ = true;
    down_point_ = link_.downlink_hz;
    up_point_ = link_.uplink_hz;
    down_sent_ = up_sent_ = false;
    down_correction_hz_ = 0;
    follow_event aos;
    aos.kind = follow_event_kind::aos;
    aos.flipped = plan_.flip;
    aos.mode = link_.mode;
    const bool late = joined_late_;
    if (late) aos.message = "pass in progress";
    /* A pass waited for begins at its AOS, however late the wake-up that
     * ends the wait (a busy machine, a fast clock). */
    emit(std::move(aos), late ? std::numeric_limits<double>::quiet_NaN() : cur_.aos_mjd);
    bool first = true;
    while (time_.now() < cur_.los_mjd) {
        if (stop_requested()) return true;
        if (!time_.read()) return false;
        double now = time_.now();
        if (now >= cur_.los_mjd) break;
        sky_point sky;
        std::string why;
        if (!sky_(cur_.sat, now, &sky, &why)) {
            result_.status = track_failure(track_fault::source, cur_.satellite + ": position at " + utc_text(now) +
                                                                    ": " + why);
            return true;
        }
        follow_event ev;
        ev.kind = follow_event_kind::tracking;
        ev.sky = sky;
        ev.flipped = plan_.flip;
        point(now, sky, &ev);
        if (first && !late && have_target_ && ev.rotator_read) {
            aos_offset_ = std::max(std::fabs(ev.rotator_read_az_deg - target_az_),
                                   std::fabs(ev.rotator_read_el_deg - target_el_));
            if (aos_offset_ > AOS_LATE_DEG)
                notice("rotator", rotator_.label() + ": at AOS the rotator is " +
                                      short_decimal(std::round(aos_offset_ * 10.0) / 10.0) +
                                      " degrees from the AOS direction (still turning)");
        }
        first = false;
        tune(now, sky, &ev);
        emit(std::move(ev));
        if (!time_.read()) return false;
        if (!tick_wait(std::min(now + (o_.interval_s / DAY_SECONDS), cur_.los_mjd))) return false;
    }
    follow_event los;
    los.kind = follow_event_kind::los;
    emit(std::move(los));
    summary("");
    return true;
}

/* ---- the devices ---- */

/* Where the rotator is: after a new connection (where nothing it was told
 * before counts as told, and its position is the reference for the first
 * move) and, with read_anyway, at every update of a pass. Reading it each
 * time also shows a daemon that went away while the position stood
 * still, and matters to backends that advance their state only when
 * asked. */
void session::check_rotator(double now, bool read_anyway, follow_event *ev)
{
    bool fresh = rotator_.take_fresh();
    if (fresh) position_sent_ = false;
    if (!fresh && !read_anyway) return;
    double az = 0.0, el = 0.0;
    track_status st = rotator_.client().get_position(&az, &el);
    rotator_.outcome(st, now, "p");
    if (!st.ok()) return;
    if (fresh || !commanded_in_pass_) {
        rotator_az_ = az;
        rotator_el_ = el;
    }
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
    if (fresh) down_sent_ = up_sent_ = false;
    if (!(link_.uplink_hz > 0.0) || (split_known_ && !fresh)) return;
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

/* Sends a position; true when the rotator took it. */
bool session::send_position(double now, double az, double el)
{
    track_status st = rotator_.client().set_position(az, el);
    rotator_.outcome(st, now, "P");
    if (!st.ok()) return false;
    position_sent_ = true;
    sent_az_ = std::round(az * 100.0) / 100.0;  /* as the command carries it */
    sent_el_ = std::round(el * 100.0) / 100.0;
    ++result_.rotator.accepted;
    ++pass_rotator_commands_;
    return true;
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
    if (plan_.flip) el = FLIP_ELEVATION - el;
    double az = 0.0;
    if (!plan_.path.empty()) {
        az = plan_command_azimuth(plan_, o_.range, now, sky.az_deg);
    } else {
        /* No track to plan from: the nearest equivalent azimuth, step by step. */
        az_choice choice = choose_azimuth(sky.az_deg, rotator_az_, o_.range);
        az = choice.az_deg;
        if (!choice.reachable && !dead_sector_told_) {
            dead_sector_told_ = true;
            notice("rotator", rotator_.label() + ": azimuth " + short_decimal(std::round(sky.az_deg * 10.0) / 10.0) +
                                  " lies outside the rotator's range; holding at " + short_decimal(az));
        }
    }
    /* As the rotator takes it: to a hundredth of a degree. */
    az = std::round(az * 100.0) / 100.0;
    el = std::round(el * 100.0) / 100.0;
    /* The first update and the last before LOS go out whenever they
     * differ at all: the rotator starts and ends on the satellite. */
    bool ends = !commanded_in_pass_ || (cur_.los_mjd - now) * DAY_SECONDS <= o_.interval_s;
    commanded_in_pass_ = true;
    unparked_ = true;
    rotator_az_ = az;
    rotator_el_ = el;
    ev->rotator_moved = true;
    ev->rotator_az_deg = az;
    ev->rotator_el_deg = el;
    bool due = !position_sent_ || std::max(std::fabs(az - sent_az_), std::fabs(el - sent_el_)) > o_.tolerance_deg ||
               (ends && (az != sent_az_ || el != sent_el_));
    if (due && rotator_.client().is_open()) ev->rotator_sent = send_position(now, az, el);
    ev->rotator_offline = !rotator_.client().is_open();
}

/* Sends the downlink ("F") or the uplink ("I"); true when the radio took it. */
bool session::set_link_frequency(double now, bool up, long long hz)
{
    track_status st = up ? radio_.client().set_split_frequency(hz) : radio_.client().set_frequency(hz);
    radio_.outcome(st, now, up ? "I" : "F");
    if (!st.ok()) return false;
    ++result_.radio.accepted;
    ++pass_radio_commands_;
    if (up) {
        up_sent_ = true;
        up_sent_hz_ = hz;
    } else {
        if (down_sent_) down_correction_hz_ = hz - down_sent_hz_;
        down_sent_ = true;
        down_sent_hz_ = hz;
    }
    return true;
}

void session::tune(double now, const sky_point &sky, follow_event *ev)
{
    if (!o_.use_radio || link_.empty()) return;
    ev->radio_tuned = true;
    ++result_.radio.wanted;
    const double rate = sky.range_rate_km_s;
    ev->radio_offline = true;
    bool ready = radio_.ready(now);
    if (ready) check_radio(now);
    if (ready && down_point_ > 0.0 && radio_.client().is_open()) {
        /* What the radio is at: moved by more than our own last change,
         * it was tuned by hand. */
        long long at = 0;
        track_status st = radio_.client().get_frequency(&at);
        radio_.outcome(st, now, "f");
        long long moved = std::llabs(at - down_sent_hz_);
        if (st.ok() && down_sent_ && moved > std::max(whole_hz(o_.freq_step_hz), std::llabs(down_correction_hz_))) {
            if (link_.transponder) {
                /* The operator's choice: the downlink at the satellite
                 * that the radio's frequency hears now (the inverse of
                 * downlink_hz), and the uplink across the transponder. */
                down_point_ = static_cast<double>(at) / (1.0 - (rate / SPEED_OF_LIGHT));
                if (link_.up_high_hz > 0.0) up_point_ = transponder_uplink_hz(link_, down_point_);
                down_sent_hz_ = at;
                down_correction_hz_ = 0;
                ++pass_tunings_;
                notice("radio", radio_.label() + ": tuned by hand to " + short_decimal(static_cast<double>(at) / 1e6) +
                                    " MHz; keeping " + short_decimal(std::round(down_point_) / 1e6) +
                                    " MHz at the satellite" +
                                    (up_point_ > 0.0 ? ", uplink " + short_decimal(std::round(up_point_) / 1e6) + " MHz"
                                                     : std::string()));
            } else {
                down_sent_ = false;  /* set it back */
            }
        }
    }
    if (down_point_ > 0.0) ev->downlink_hz = whole_hz(downlink_hz(down_point_, rate));
    /* The uplink only while it is set: a radio out of split (as last
     * known) is not sent one, so none is shown. */
    if (up_point_ > 0.0 && split_on_) ev->uplink_hz = whole_hz(uplink_hz(up_point_, rate));
    if (!ready) return;
    const long long step = whole_hz(o_.freq_step_hz);
    if (ev->downlink_hz > 0 && (!down_sent_ || std::llabs(ev->downlink_hz - down_sent_hz_) > step) &&
        radio_.client().is_open())
        set_link_frequency(now, false, ev->downlink_hz);
    if (ev->uplink_hz > 0 && (!up_sent_ || std::llabs(ev->uplink_hz - up_sent_hz_) > step) && radio_.client().is_open())
        set_link_frequency(now, true, ev->uplink_hz);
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
    bool took = false;
    if (rotator_.ready(now, true)) {
        check_rotator(now, true, nullptr);
        if (rotator_.client().is_open()) took = send_position(now, choice.az_deg, o_.park_el_deg);
    }
    result_.left_unparked = !took;
    if (!took) {
        notice("rotator", rotator_.label() + ": not parked (the daemon does not take commands)");
        return;
    }
    rotator_az_ = choice.az_deg;
    rotator_el_ = o_.park_el_deg;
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
    if (in_pass_) summary("stopped");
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
        long next = -1;
        if (!next_pass(&next)) return failure(result_.status);
        if (next < 0) {
            result_.until_reached = true;
            notice("", "no more passes end before " + utc_text(o_.until_mjd));
            break;
        }
        begin_pass(static_cast<size_t>(next));
        if (!wait_for_aos()) return failure(still);
        if (stop_requested()) return stopped();
        if (!follow_pass()) return failure(still);
        if (!result_.status.ok()) return failure(result_.status);
        if (stop_requested()) return stopped();
        ++result_.passes_done;
    }
    park();
    return result_;
}

} // namespace

track_status check_follow_options(const follow_options &o)
{
    auto bad = [](const std::string &message) { return track_failure(track_fault::bad_option, message); };
    if (!o.use_rotator && !o.use_radio) return bad("nothing to drive: neither a rotator nor a radio");
    if (!(o.interval_s > 0.0 && o.interval_s <= 3600.0)) return bad("interval: must be more than 0 and at most 3600 s");
    if (o.passes < 1) return bad("passes: must be at least 1");
    if (std::isnan(o.until_mjd)) return bad("until: not a time");
    if (!(o.min_el_deg >= -90.0 && o.min_el_deg <= 90.0)) return bad("min-el: must be -90 to 90 degrees");
    track_status st = check_az_range(o.range);
    if (!st.ok()) return st;
    if (o.park) {
        double top = o.flip ? FLIP_ELEVATION : MAX_ELEVATION;
        if (!std::isfinite(o.park_az_deg) || !(o.park_el_deg >= 0.0 && o.park_el_deg <= top))
            return bad("park: AZ must be finite and EL 0 to " + short_decimal(top) + " degrees");
    }
    if (!(o.slew_deg_s > 0.0 && o.slew_deg_s <= 360.0)) return bad("slew: must be more than 0 and at most 360 degrees a second");
    if (!(o.clock_speed > 0.0 && o.clock_speed <= 1e6)) return bad("clock speed: must be more than 0 and at most 1000000");
    if (!(o.tolerance_deg >= 0.0 && o.tolerance_deg <= 90.0)) return bad("tolerance: must be 0 to 90 degrees");
    if (!(o.freq_step_hz >= 0.0 && o.freq_step_hz <= 1e9)) return bad("frequency step: must be 0 to 1e9 Hz");
    if (o.use_radio) {
        st = check_link_plan(o.link, "frequencies");
        if (!st.ok()) return st;
        bool any = !o.link.empty();
        for (size_t i = 0; i < o.links.size(); ++i) {
            st = check_link_plan(o.links[i], "frequencies of satellite " + std::to_string(i + 1));
            if (!st.ok()) return st;
            any = any || !o.links[i].empty();
        }
        if (!any) return bad("radio: no downlink or uplink frequency to tune");
    }
    if (!(o.timeouts.connect_s > 0.0 && o.timeouts.connect_s <= 600.0) ||
        !(o.timeouts.answer_s > 0.0 && o.timeouts.answer_s <= 600.0))
        return bad("timeouts: must be more than 0 and at most 600 s");
    if (!(o.backoff_first_s > 0.0 && o.backoff_max_s >= o.backoff_first_s && o.backoff_max_s <= 3600.0))
        return bad("back-off: the first delay must be more than 0 and at most the longest, which is at most 3600 s");
    return {};
}

const link_plan &link_of(const follow_options &options, size_t sat)
{
    if (sat < options.links.size() && !options.links[sat].empty()) return options.links[sat];
    return options.link;
}

follow_result follow_session(const follow_options &options, const sky_source &sky, const candidate_source &passes,
                             const track_clock &clock, const follow_listener &listener)
{
    session s(options, sky, passes, clock, listener);
    return s.run();
}
