/*
 * track.h - live tracking: a client for the network daemons of a rotator
 * and a radio (rotctld, rigctld), the pointing rules of a rotator, the
 * Doppler correction of a radio link, and the follow loop that drives
 * both through a pass.
 *
 * Errors are values: every routine that can fail returns a track_status
 * (or a result holding one) with a message; nothing here prints, exits or
 * installs a signal handler. Only the planner's driver decides what to
 * show and when to stop.
 */
#ifndef TRACK_H
#define TRACK_H

#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

constexpr int ROTCTLD_PORT = 4533;                  /* rotator daemon's default TCP port */
constexpr int RIGCTLD_PORT = 4532;                  /* radio daemon's default TCP port */
constexpr double SPEED_OF_LIGHT = 299792.458;       /* km/s, exact by the SI definition of the metre */

/* ---- errors ---- */

/* What went wrong, in kinds a caller can act on. */
enum class track_fault {
    none,
    bad_option,       /* an option or argument is out of its domain */
    bad_address,      /* HOST[:PORT] text that is not an address */
    resolve,          /* the host name does not resolve */
    refused,          /* nothing listens there (connection refused) */
    connect_timeout,  /* the connection was not made within the connect timeout */
    closed,           /* the daemon closed the connection */
    timeout,          /* no complete answer within the answer timeout */
    io,               /* any other socket error */
    bad_answer,       /* an answer not in the documented form */
    rejected,         /* the daemon answered RPRT with a negative code */
    source,           /* the satellite position or the pass could not be had */
    clock,            /* the clock does not advance */
};

struct track_status {
    track_fault kind = track_fault::none;
    int code = 0;          /* rejected: hamlib's code (negative); io: errno */
    std::string message;   /* one line, no trailing newline; empty when ok */
    bool ok() const { return kind == track_fault::none; }
};

/* A status that is not ok. */
track_status track_failure(track_fault kind, std::string message, int code = 0);

/* A number as messages show it: at most six significant digits, no
 * trailing zeros ("0.5", "8", "44.4"). */
std::string short_decimal(double v);

/* Hamlib's meaning of a return code of the daemons' "RPRT x" answers.
 *
 * Given:    code   the x of RPRT x (negative for errors; the sign is
 *                  ignored, so 1 and -1 give the same text)
 * Returned: a short phrase ("Invalid parameter"), or nullptr for 0 and for
 *           codes beyond those hamlib documents (1 to 20).
 * Reference: Hamlib API documentation, enum rig_errcode_e (RIG_EINVAL = 1
 *           ... RIG_EPOWER = 20), the codes both daemons answer with. */
const char *hamlib_error_text(int code);

/* ---- addresses ---- */

struct endpoint {
    std::string host;  /* name or numeric address, without brackets */
    int port = 0;      /* 1 to 65535 */
};

/* Splits "host", "host:port", "[v6addr]" or "[v6addr]:port" into a host and
 * a port.
 *
 * Given:    text          the address as written on a command line
 *           default_port  port when the text names none (e.g. ROTCTLD_PORT)
 * Returned: *out          host and port (untouched on failure)
 *           status        bad_address for an empty host, an unclosed bracket,
 *                         text after the bracket other than ":port", a port
 *                         that is not 1 to 65535 in decimal digits, or a bare
 *                         address with more than one colon (an IPv6 address
 *                         must be bracketed when a port may follow; a bare
 *                         one such as "::1" is taken whole as the host). */
track_status parse_endpoint(std::string_view text, int default_port, endpoint *out);

/* "host:port", with the host bracketed when it holds a colon. */
std::string endpoint_text(const endpoint &where);

/* ---- the daemon protocol ---- */

/* Deadlines of the client, in real seconds (not clock time: they bound how
 * long a daemon may take, which does not depend on a simulated clock). */
struct track_timeouts {
    double connect_s = 2.0;  /* for making the connection, all addresses together */
    double answer_s = 2.0;   /* for writing one command and reading its whole answer */
};

/*
 * One connection to rotctld or rigctld speaking their default protocol:
 * one command per line; a set command answers "RPRT 0" on success; a get
 * command answers its values one per line, or one "RPRT x" line with a
 * negative x when it fails. Every answer is checked whole: a set command
 * answering anything but RPRT 0, a value that is not a number, a line
 * longer than 255 bytes, or data arriving before a command was sent is a
 * bad_answer.
 *
 * After any fault except `rejected` (a clean refusal that leaves the
 * dialogue in step) the connection is closed, since answers could no
 * longer be matched to commands; the caller reconnects with open().
 * Writes never raise SIGPIPE. Nothing here waits longer than its timeout.
 */
class hamlib_client {
  public:
    hamlib_client() = default;
    ~hamlib_client();
    hamlib_client(const hamlib_client &) = delete;
    hamlib_client &operator=(const hamlib_client &) = delete;
    hamlib_client(hamlib_client &&other) noexcept;
    hamlib_client &operator=(hamlib_client &&other) noexcept;

    /* Connects (closing any earlier connection) with a non-blocking
     * connect to each address of the host in turn, all within
     * timeouts.connect_s. refused, connect_timeout, resolve or io on
     * failure. Host names are looked up with the system resolver, whose
     * own timeouts bound the look-up. */
    track_status open(const endpoint &where, const track_timeouts &timeouts);
    void close();
    bool is_open() const { return fd_ >= 0; }

    /* Rotator: "P az el" (degrees, sent with two decimals) and "p". */
    track_status set_position(double az_deg, double el_deg);
    track_status get_position(double *az_deg, double *el_deg);
    /* Radio: "F hz" and "f" (the frequency of the current VFO, in Hz). */
    track_status set_frequency(long long hz);
    track_status get_frequency(long long *hz);
    /* Radio: "I hz" and "i" (the transmit frequency of a radio in split). */
    track_status set_split_frequency(long long hz);
    track_status get_split_frequency(long long *hz);
    /* Radio: "s", whether split is on and which VFO transmits. */
    track_status get_split(bool *on, std::string *tx_vfo);

    /* Sends one command line (without its newline) and reads its answer:
     * `values` lines for a get command, none for a set command (which must
     * answer RPRT 0). The building block of the commands above. A
     * command holding a line break is refused (bad_option), unsent. */
    track_status transact(const std::string &command, int values, std::vector<std::string> *answer);

    /* The "host:port" of the last open(), for messages. */
    const std::string &where() const { return where_; }

  private:
    track_status fail(track_status st);
    track_status read_line(double deadline, std::string *line);
    track_status get_hz(const char *command, long long *hz);

    int fd_ = -1;
    std::string where_;    /* "host:port", for messages */
    double answer_s_ = 2.0;
    std::string pending_;  /* bytes received past the last line */
};

/* The text of the set-position command for a direction: "P az el" with
 * two decimals (a hundredth of a degree, the resolution the rotator daemon
 * reports positions in) and a point whatever the locale. */
std::string position_command(double az_deg, double el_deg);

/* ---- pointing ---- */

/* Azimuths the rotator accepts, in degrees: min_deg < max_deg. A span of
 * 360 or more reaches every direction (0..360, -180..180, -180..450 with
 * an overlap); a smaller span is a rotator with a dead sector. */
struct az_range {
    double min_deg = 0.0;
    double max_deg = 360.0;
};

track_status check_az_range(const az_range &range);

struct az_choice {
    double az_deg;   /* azimuth to command, within the range */
    bool reachable;  /* false: the direction lies in the dead sector and
                        az_deg is the nearer end of the range */
};

/* The azimuth to command for a direction: among the equivalent azimuths
 * target + 360 k within the range, the one nearest the rotator's current
 * azimuth, so that the rotator turns the shorter way and crosses north (or
 * its stop) only when the range leaves no other choice.
 *
 * Given:    target_deg   direction wanted (any value; taken modulo 360)
 *           current_deg  the rotator's azimuth in its own terms (may lie
 *                        outside 0..360, e.g. -20 or 400)
 *           range        what the rotator accepts (check_az_range passed)
 * Returned: the choice. Ties (two candidates equally far) go to the lower
 *           azimuth. A direction in the dead sector of a limited rotator
 *           gives the end of the range nearer to it in angle, unreachable.
 * Notes:    results within 1e-9 deg of an end are put on the end, so a
 *           rotator never sees 360.0000000001 for a range ending at 360. */
az_choice choose_azimuth(double target_deg, double current_deg, const az_range &range);

/* One sample of a pass's azimuth track. */
struct track_sample {
    double mjd;     /* UTC, days */
    double az_deg;  /* 0..360 */
};

/* How the rotator follows one pass. */
struct pass_plan {
    bool flip = false;  /* command (az + 180, 180 - el) for the whole pass */
    bool fits = false;  /* the whole path lies within the range */
    /* The azimuths the rotator is to take, unwrapped (continuous across
     * north), flipped when `flip`, and shifted by whole turns onto the
     * chosen branch of the range. Where the pass does not fit, parts of
     * it lie beyond an end of the range: the rotator holds at that end
     * meanwhile (see plan_command_azimuth). Empty when the track is
     * empty. */
    std::vector<track_sample> path;
    /* Where the path leaves the range (fits = false): the largest angle
     * by which it does, and the first and last sample times outside. */
    double off_deg = 0.0;
    double off_from_mjd = 0.0, off_to_mjd = 0.0;
    /* fits = false and the flip was not allowed: the flipped path would
     * have fitted (a rotator reaching elevation 180 would follow it whole). */
    bool flip_would_fit = false;
};

/* Decides how to follow a pass from its sampled azimuth track, before it
 * starts, so that the rotator never makes a turn mid-pass:
 *
 *   1. the plain path (the azimuths unwrapped) on a branch of the range
 *      that holds all of it: of several, the one whose start is nearest
 *      the rotator (ranges beyond 360 degrees, such as 0..450 or
 *      -180..450, give several for a pass that crosses an end);
 *   2. else, for a rotator that tilts over the top (flip_allowed), the
 *      flipped path (every azimuth + 180, elevation 180 - el) on a branch
 *      that holds it;
 *   3. else no path avoids a turn: of the plain (and, when allowed,
 *      flipped) path on every branch, the one that leaves the least of
 *      the pass outside the range, measured as the sum over the samples
 *      of the angle beyond the range's end (ties: plain, then the start
 *      nearest the rotator). The rotator holds at the end while the
 *      satellite is beyond it, and turns no more than the pass does.
 *
 * Given:    track        azimuths in time order, sampled densely enough
 *                        that the azimuth moves less than 180 deg between
 *                        samples (it is unwrapped on that assumption)
 *           range        the rotator's azimuths
 *           flip_allowed the rotator reaches elevations up to 180
 *           current_deg  the rotator's azimuth now (NaN: unknown), to
 *                        choose among branches
 * Returned: the plan. */
pass_plan plan_rotator_pass(const std::vector<track_sample> &track, const az_range &range, bool flip_allowed,
                            double current_deg);

/* The azimuth of the plan's path at the sample nearest in time to mjd.
 * The plan's path must not be empty. */
double plan_reference(const pass_plan &plan, double mjd);

/* The azimuth to command at time mjd for a satellite at azimuth az_deg
 * (0..360, as seen; the plan's flip is applied here): the equivalent
 * azimuth nearest the plan's path at that time, put on the range's end
 * where the path lies beyond it. The plan's path must not be empty. */
double plan_command_azimuth(const pass_plan &plan, const az_range &range, double mjd, double az_deg);

/* ---- Doppler ---- */

/*
 * Frequencies of a link with a satellite moving at range rate rdot (km/s,
 * positive when the range grows), to first order in beta = rdot / c:
 *
 *   heard at the station (downlink):   f = f0 (1 - beta)
 *   to transmit so the satellite hears f0 (uplink):   f = f0 (1 + beta)
 *
 * The exact classical forms are f0 / (1 + beta) for the downlink (moving
 * source) and f0 / (1 - beta) for the uplink (moving receiver); the
 * relativistic form is f0 sqrt((1 - beta) / (1 + beta)). To second order
 * the classical forms differ from the first-order ones by f0 beta^2 and
 * the relativistic one by f0 beta^2 / 2: for a low orbit (|rdot| <= 8
 * km/s, beta <= 2.7e-5) at most 0.10 Hz at 145 MHz, 0.31 Hz at 435 MHz,
 * 1.7 Hz at 2.4 GHz and 7 Hz at 10 GHz, below a radio's tuning step and
 * the uncertainty of the range rate itself.
 *
 * Given:    f0_hz            nominal frequency, Hz
 *           range_rate_km_s  rdot, km/s
 * Returned: the corrected frequency, Hz (not rounded).
 * Reference: the first-order Doppler relation f = f0 (1 - v/c) of any
 * physics text; its use for satellite links is described e.g. in Davidoff,
 * The Radio Amateur's Satellite Handbook (ARRL).
 */
double downlink_hz(double f0_hz, double range_rate_km_s);
double uplink_hz(double f0_hz, double range_rate_km_s);

/* A frequency as the whole hertz sent to the radio: rounded to nearest,
 * halves away from zero. */
long long whole_hz(double hz);

/* ---- the clock ---- */

/*
 * The one clock of a follow session: clock(wait_s) waits wait_s seconds of
 * clock time (nothing when wait_s <= 0) and returns the clock's time, UTC,
 * as an MJD. Every reading of time and every wait of the follow loop goes
 * through it, so tests and demonstrations can run a pass faster than real
 * time. A wait may end early (a signal); the loop reads the time again.
 */
using track_clock = std::function<double(double wait_s)>;

/* Real seconds from an arbitrary origin, read from the monotonic clock
 * (for deadlines and elapsed real time, never for the sky). */
double monotonic_seconds();

/* A clock running `speed` times faster than real time from `start_mjd`:
 * time = start + speed x (real time elapsed since this call), elapsed time
 * read from the monotonic clock; a wait of s clock seconds sleeps s / speed
 * real seconds and ends early on a signal.
 *
 * Given:    start_mjd  UTC at the start, MJD; NaN: the system clock's time
 *           speed      > 0 (1: real time; 60: a minute per second)
 * Notes:    the caller checks speed (finite, > 0) and start_mjd. */
track_clock make_scaled_clock(double start_mjd, double speed);

/* ---- what a session follows ---- */

/* Where the satellite is, seen from the station. */
struct sky_point {
    double az_deg = 0.0;           /* azimuth, 0..360 from north through east */
    double el_deg = 0.0;           /* elevation */
    double range_km = 0.0;         /* distance */
    double range_rate_km_s = 0.0;  /* rate of the distance, positive receding */
};

/* Satellite `sat`'s position at a time (UTC, MJD); false with a message
 * when it cannot be computed. */
using sky_source = std::function<bool(size_t sat, double mjd, sky_point *out, std::string *message)>;

/* A pass the session may follow. */
struct pass_candidate {
    size_t sat = 0;                /* the satellite: for the sky source and follow_options::links */
    std::string satellite;         /* its name, for lines */
    double aos_mjd = 0.0, tca_mjd = 0.0, los_mjd = 0.0;  /* UTC */
    double culmination_deg = 0.0;  /* the elevation at tca */
    double aos_az_deg = 0.0, los_az_deg = 0.0;
    double priority = 0.0;         /* higher wins an overlap (0 for all: the culmination decides) */
    bool cut = false;              /* the search's end cuts it: its LOS and culmination are not yet known */
};

/* The passes of every satellite whose LOS lies after from_mjd and whose
 * AOS lies before to_mjd, in any order: a pass still up at to_mjd with
 * `cut` set (the session asks again further on for the rest of it), one
 * up at from_mjd with its AOS (or the search's start, when it rose before
 * that). False with a message when the passes cannot be had. */
using candidate_source =
    std::function<bool(double from_mjd, double to_mjd, std::vector<pass_candidate> *out, std::string *message)>;

/* ---- which passes to take ---- */

enum class pass_verdict {
    open,  /* not yet decided: a pass not yet known may change it */
    take,
    skip,
};

struct pass_decision {
    pass_verdict verdict = pass_verdict::open;
    /* skip: the candidate that won the overlap (its index), or -1 when
     * the pass ends after the session's end. */
    long lost_to = -1;
};

struct choice_rules {
    bool rotator = true;        /* the rotator turns from each pass to the next */
    double slew_deg_s = 3.0;    /* its rate, degrees per second of the clock */
    /* Every pass with its AOS before this is among the candidates; a pass
     * that may conflict with one rising later stays open. */
    double known_until_mjd = std::numeric_limits<double>::infinity();
    double until_mjd = std::numeric_limits<double>::infinity();  /* passes ending later are skipped */
};

/* Clock seconds the rotator needs between two passes, from one's LOS
 * azimuth to the next one's AOS azimuth: the angle between them (the
 * shorter way) at the slew rate, and PREPOSITION_MARGIN_S to settle; 0
 * without a rotator. */
constexpr double PREPOSITION_MARGIN_S = 5.0;  /* seconds a rotator is given to settle after a turn */
double turn_between_s(const pass_candidate &from, const pass_candidate &to, const choice_rules &rules);

/* Whether two passes cannot both be followed: they overlap in time, or
 * the second rises before the rotator can turn to it after the first. */
bool passes_conflict(const pass_candidate &a, const pass_candidate &b, const choice_rules &rules);

/* Whether a ranks above b for an overlap: the higher priority, then the
 * higher culmination, then the earlier AOS, then the lower index. */
bool outranks(const pass_candidate &a, const pass_candidate &b);

/*
 * choose_passes: which passes to follow. Taken in order of rank, a pass
 * is taken unless it conflicts with a pass already taken (so, where
 * passes overlap, the higher priority and then the higher culmination
 * wins, and a pass is given up only for one that is followed), and
 * skipped when it ends after rules.until_mjd. A decision is made only
 * where no pass beyond known_until_mjd (nor a cut one) could change it;
 * the rest stay open.
 *
 * Given:    candidates  the passes
 *           prior       earlier decisions of the same candidates (same
 *                       indices; empty, or as many): take and skip stay,
 *                       open ones are decided anew
 *           rules       as above
 * Returned: one decision per candidate. Decisions once made never change
 *           as more candidates come (later passes only decide open ones).
 */
std::vector<pass_decision> choose_passes(const std::vector<pass_candidate> &candidates,
                                         const std::vector<pass_decision> &prior, const choice_rules &rules);

/* ---- the radio's frequencies ---- */

/* What the radio is tuned to for one satellite: at the satellite, in Hz
 * (the Doppler shift is the session's). */
struct link_plan {
    std::string mode;          /* the mode's label, for lines ("FM", "SSB"); may be empty */
    double downlink_hz = 0.0;  /* 0: none. A transponder: the passband's centre, where tuning starts */
    double uplink_hz = 0.0;    /* 0: none */
    /* A linear transponder: the operator tunes across the passband and
     * the session keeps the tuning, correcting from the operator's
     * frequency. Passband edges at the satellite, low < high (the uplink
     * ones 0 for a downlink passband alone). */
    bool transponder = false;
    bool inverting = false;    /* the uplink's low edge comes down at the downlink's high edge */
    double down_low_hz = 0.0, down_high_hz = 0.0;
    double up_low_hz = 0.0, up_high_hz = 0.0;
    bool empty() const { return !(downlink_hz > 0.0) && !(uplink_hz > 0.0); }
};

/* The uplink (at the satellite) that a linear transponder brings down
 * at down_hz (at the satellite): up_low + (down - down_low), or, for an
 * inverting one, up_high - (down - down_low). 0 without an uplink
 * passband. */
double transponder_uplink_hz(const link_plan &link, double down_hz);

/* bad_option naming the fault of a link: frequencies not positive hertz
 * below 1 THz, a passband whose edges are not low < high, passbands of
 * different widths (more than 1 kHz apart), an uplink passband without a
 * downlink one, a centre outside its passband. `what` begins the message. */
track_status check_link_plan(const link_plan &link, const std::string &what);

/* ---- the follow loop ---- */

struct follow_options {
    bool use_rotator = true;
    endpoint rotator{"localhost", ROTCTLD_PORT};
    bool use_radio = false;
    endpoint radio{"localhost", RIGCTLD_PORT};
    link_plan link;                /* the radio's frequencies for every satellite without one of its own */
    std::vector<link_plan> links;  /* per satellite (by index; may be shorter); an empty one: `link` */
    double interval_s = 1.0;   /* clock seconds between updates, 0 < interval <= 3600 */
    double min_el_deg = 0.0;   /* the rotator is not moved below this elevation */
    az_range range;            /* the rotator's azimuths */
    bool flip = false;         /* the rotator reaches elevation 180 */
    bool park = false;         /* park the rotator between passes (when there is time) and at the end */
    double park_az_deg = 0.0;
    double park_el_deg = 0.0;
    int passes = 1;            /* passes to follow, >= 1 */
    double until_mjd = std::numeric_limits<double>::infinity();  /* follow only passes that end before this */
    double slew_deg_s = 3.0;   /* the rotator's rate, degrees per real second, > 0 */
    double clock_speed = 1.0;  /* the clock's speed (make_scaled_clock): the rotator turns in real time */
    double tolerance_deg = 0.5;  /* a position goes out when it differs from the last one sent by more */
    double freq_step_hz = 10.0;  /* a frequency goes out when it differs from the last one sent by more */
    track_timeouts timeouts;   /* real seconds */
    double backoff_first_s = 0.5;  /* clock seconds before the first retry of a lost daemon */
    double backoff_max_s = 8.0;    /* the delay doubles up to this */
    /* Set (by a signal handler, another thread, a status callback) to end
     * the session: the rotator is parked first. May be null. */
    const std::atomic<bool> *stop = nullptr;
};

/* bad_option with a message naming the option when a value is out of its
 * domain (interval, passes, min-el, range, park position, frequencies,
 * slew, clock speed, tolerances, timeouts, back-off, a device to drive). */
track_status check_follow_options(const follow_options &options);

/* The link the radio is tuned to for satellite `sat`. */
const link_plan &link_of(const follow_options &options, size_t sat);

enum class follow_event_kind {
    plan,        /* a coming pass decided: taken or skipped (in AOS order) */
    waiting,     /* before AOS: seconds_to_aos counts down */
    preposition, /* the rotator sent to the AOS direction ahead of the pass */
    aos,         /* a pass begins to be followed */
    tracking,    /* one update during the pass */
    los,         /* the pass has ended */
    pass,        /* the pass's summary, after its LOS (the night's log) */
    parked,      /* the rotator was sent to the park position */
    fault,       /* a device failed (reported once per kind per outage) */
    recovered,   /* a device answers again after faults */
    notice,      /* anything else worth a line (split off, a path that leaves the range, tuning by hand) */
    stopped,     /* the stop flag ended the session */
};

struct follow_event {
    double mjd = 0.0;            /* clock time (aos: the AOS itself, for a pass waited for) */
    std::string satellite;       /* the pass's (plan, waiting, aos, tracking, los, pass) */
    double aos_mjd = 0.0;        /* the pass's AOS, culmination and LOS */
    double tca_mjd = 0.0;
    double los_mjd = 0.0;
    double culmination_deg = 0.0;
    double seconds_to_aos = 0.0; /* waiting, preposition */
    sky_point sky;               /* tracking */
    double rotator_az_deg = 0.0; /* tracking, preposition, parked: the commanded position */
    double rotator_el_deg = 0.0;
    double rotator_read_az_deg = 0.0;  /* tracking: where the rotator said it was */
    double rotator_read_el_deg = 0.0;  /* before this update's command */
    long long downlink_hz = 0;   /* tracking: 0 when not tuned */
    long long uplink_hz = 0;
    std::string device;          /* fault, recovered, notice: "rotator" or "radio" */
    std::string message;         /* fault, recovered, notice, aos, stopped; plan: why skipped */
    follow_event_kind kind = follow_event_kind::notice;
    int pass = 0;                /* 1 for the first pass followed (plan: the number it will have; 0 skipped) */
    bool milestone = false;      /* waiting: start, whole minutes, last ten seconds */
    bool taken = false;          /* plan: the pass will be followed */
    bool flipped = false;        /* aos, tracking, pass: the pass is followed flipped */
    bool rotator_moved = false;  /* tracking: a position is wanted (at or above min-el) */
    bool rotator_sent = false;   /* tracking: ... and it went out in this update */
    bool rotator_read = false;   /* tracking: rotator_read_* hold its report */
    bool rotator_offline = false; /* tracking: the rotator's daemon is not connected */
    bool radio_tuned = false;    /* tracking: frequencies are known (even if the
                                    radio is down at the moment) */
    bool radio_offline = false;  /* tracking: the radio's daemon is not connected */
    /* pass: the summary. */
    std::string mode;            /* the link's label */
    double link_downlink_hz = 0.0;  /* at the satellite: the nominal one, or where the operator left a transponder */
    double link_uplink_hz = 0.0;
    double aos_offset_deg = std::numeric_limits<double>::quiet_NaN();  /* the rotator's distance from the AOS
                                                                           direction at AOS (NaN: not read) */
    long rotator_commands = 0;   /* positions the rotator took in the pass (and before it, for it) */
    long radio_commands = 0;     /* frequencies the radio took */
    int faults = 0;              /* faults reported since the pass was chosen */
    int tunings = 0;             /* the operator's retunings kept */
    bool with_rotator = false;   /* the session drives a rotator, a radio */
    bool with_radio = false;
};

using follow_listener = std::function<void(const follow_event &)>;

/* What one device was asked to do in a session, and what it took: a
 * session whose device took nothing it was asked drove nothing. */
struct device_tally {
    long wanted = 0;    /* updates (and parkings) that had a setting for it: a
                           position for the rotator, a frequency for the radio */
    long accepted = 0;  /* set commands (P, F, I) it answered RPRT 0 */
};

struct follow_result {
    track_status status;   /* ok unless the session could not go on */
    int passes_done = 0;   /* passes followed to LOS */
    bool stopped = false;  /* ended by the stop flag */
    bool until_reached = false;  /* ended as no pass ends before until_mjd */
    bool left_unparked = false;  /* the last parking asked of the rotator failed: it stays where it was */
    int faults = 0;        /* fault events of the whole session */
    device_tally rotator;  /* counted only for the devices in use */
    device_tally radio;
};

/*
 * Follows the passes of several satellites, one after another:
 *
 * Choosing. The session asks the candidate source for the passes of the
 * coming day (and further when it needs to), decides with choose_passes
 * (the rotator's slew between passes taken at its real rate, as a
 * session at real time would) which to take, and tells each decision
 * (plan events, in AOS order, up to the last pass it will follow) before
 * waiting for the first. It follows options.passes passes, or those that
 * end before options.until_mjd, whichever ends first.
 *
 * Before each pass. It plans the rotator's azimuth path for the whole
 * pass (plan_rotator_pass, from a track of the pass sampled every
 * second), says when no path avoids a turn, parks the rotator after the
 * previous pass when there is time to park and come back, and sends it to
 * the AOS direction early enough for its slew rate (preposition): the
 * larger of the azimuth and elevation turns at slew_deg_s, plus
 * PREPOSITION_MARGIN_S, in real seconds (scaled by clock_speed to the
 * clock's).
 *
 * During the pass, every interval: reads the rotator's position ("p")
 * and sends it a position ("P"; not below min_el, on the plan's path)
 * when it differs from the last one sent by more than tolerance_deg in
 * azimuth or elevation, and always at the first update and the last one
 * before LOS (when it differs at all); reads the radio's frequency ("f")
 * and sends the Doppler-corrected downlink ("F") and uplink ("I") when
 * they differ from the last ones sent by more than freq_step_hz. For a
 * linear transponder, a frequency read that differs from the last one
 * sent by more than freq_step_hz and more than the last correction is
 * the operator's tuning: it is kept (the downlink at the satellite taken
 * from it, the uplink following across the transponder) and corrected
 * from there; for other links the radio is set back. Everything is sent
 * again after a reconnection (the daemon may have restarted).
 *
 * Split: the uplink is set only while "s" (asked after each connection and
 * at each pass) reports split on; otherwise a notice says so, the
 * downlink alone is tuned and the tracking events carry no uplink. The
 * loop never switches split itself ("S"): which VFO transmits differs
 * between radios (VFOB, Sub, ...) and what a radio transmits on is the
 * operator's choice.
 *
 * After the LOS, a pass event sums the pass up.
 *
 * Faults of a device do not end the session: the device is retried with a
 * back-off doubling from backoff_first_s to backoff_max_s (clock time),
 * each kind of fault reported once per outage, and tracking resumes from
 * the clock's current time. A refused command (RPRT -n) keeps the
 * connection and is reported once until that command succeeds again.
 *
 * Given:    options  checked with check_follow_options
 *           sky      the satellites' positions
 *           passes   the candidate passes
 *           clock    all time and all waiting
 *           listener every event, in order (may be empty)
 * Returned: passes followed; what each device was asked and took; a
 *           status that is not ok for bad options, a pass or position
 *           source failing, no pass to follow within 30 days, or a clock
 *           that stands still (not for a device that took nothing: the
 *           caller judges that from the tallies).
 *           At the end, on stop, and on a failure after the rotator was
 *           moved, the rotator is parked (one attempt, back-off or not);
 *           left_unparked says when that failed.
 */
follow_result follow_session(const follow_options &options, const sky_source &sky, const candidate_source &passes,
                             const track_clock &clock, const follow_listener &listener);

/* ---- status output ---- */

/* The bytes to write for an event on a terminal: a tracking or waiting
 * event is one status line redrawn in place ("\r", the line, "\033[K" to
 * clear the rest); any other event ends the status line and takes a line
 * of its own. Time in UTC to the second. */
std::string format_event_terminal(const follow_event &event);

/* The bytes to write for an event in a log or a pipe: one line ending in a
 * newline, or nothing for a waiting event that is not a milestone. */
std::string format_event_plain(const follow_event &event);

/* The event as one JSON object on one line ending in a newline (JSON
 * lines): "time" (ISO 8601 UTC to the second), "event" (the kind's name,
 * as event_kind_name gives it) and the fields of its kind, frequencies in
 * Hz, angles in degrees; nothing for a waiting event that is not a
 * milestone. */
std::string format_event_json(const follow_event &event);

/* The kind's name in lines and JSON: "plan", "wait", "preposition",
 * "AOS", "track", "LOS", "pass", "park", "fault", "ok", "note",
 * "stopped". */
const char *event_kind_name(follow_event_kind kind);

/* Whether an event belongs in a session's log, the record of a night read
 * the next morning: every event but the updates and the countdown. */
bool event_in_log(const follow_event &event);

/* "YYYY-MM-DD HH:MM:SS" of an MJD (UTC), rounded to the second. */
std::string utc_text(double mjd);

#endif
