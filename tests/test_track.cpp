/* Live tracking: the daemon client, the pointing rules, Doppler, and the
 * follow loop driving hamlib's dummy rotator and radio through synthetic
 * passes on an accelerated clock, with the daemons failing on purpose. */
#include <gtest/gtest.h>

#include <climits>

#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "hamlib_daemon.h"
#include "track.h"

namespace {

constexpr double T0 = 60000.0;           /* MJD where the tests' clocks start */
// Multiply seconds by S to get days and divide a difference of MJDs by S to get seconds back: 300
// * S added to T0 is five minutes later.
constexpr double S = 1.0 / 86400.0;      /* one second in days */
constexpr double PI = 3.141592653589793;
constexpr double C_KM_S = 299792.458;    /* km/s */

/* A smooth synthetic pass: over `duration` seconds from AOS the azimuth
 * sweeps linearly from az0 by `sweep` degrees, the elevation is
 * peak sin(pi u), the range rate -rr cos(pi u) (approaching, then
 * receding) for u = 0..1. */
struct synthetic_pass {
    // These defaults are the pass most tests take unchanged: AOS a minute after the clock's start,
    // so every session first waits 60 s, then ten minutes from 340 through north to 20. Changing
    // one of them shifts the counts and azimuths that the tests below expect.
    double aos = T0 + 60.0 * S;
    double duration = 600.0;
    double az0 = 340.0;
    double sweep = 40.0;
    double peak = 15.0;
    double rr = 6.0;

    double los() const { return aos + duration * S; }
    double u(double mjd) const { return (mjd - aos) / S / duration; }
    double az(double u) const { return std::fmod(az0 + sweep * u + 720.0, 360.0); }
    double el(double u) const { return peak * std::sin(PI * u); }
    double rate(double u) const { return -rr * std::cos(PI * u); }
    sky_point at(double mjd) const
    {
        double v = u(mjd);
        return {az(v), el(v), 1000.0 + 1500.0 * (1.0 - std::sin(PI * v)), rate(v)};
    }
    /* As the planner's pass search gives it, for satellite `sat`. */
    pass_candidate candidate(size_t sat = 0, const std::string &name = "SAT") const
    {
        pass_candidate c;
        c.sat = sat;
        c.satellite = name;
        c.aos_mjd = aos;
        c.tca_mjd = aos + 0.5 * duration * S;
        c.los_mjd = los();
        c.culmination_deg = peak;
        c.aos_az_deg = az(0.0);
        c.los_az_deg = az(1.0);
        return c;
    }
};

/* Satellites, each with its passes (index = satellite). */
using fleet = std::vector<std::vector<synthetic_pass>>;

/* Where each satellite is: on the pass of it nearest in time. */
sky_source sky_of(const fleet &sats)
{
    return [sats](size_t sat, double mjd, sky_point *out, std::string *) {
        const std::vector<synthetic_pass> &list = sats.at(sat);
        const synthetic_pass *best = &list.front();
        for (const synthetic_pass &p : list)
            if (std::fabs(p.u(mjd) - 0.5) * p.duration < std::fabs(best->u(mjd) - 0.5) * best->duration) best = &p;
        *out = best->at(mjd);
        return true;
    };
}

sky_source sky_of(const synthetic_pass &p) { return sky_of(fleet{{p}}); }

/* The passes of the fleet in a search from..to, as the planner's search
 * gives them: a pass still up at the end cut there. Satellite k is named
 * "SAT-k" with priorities from `priority` (0 beyond it). */
candidate_source passes_of(const fleet &sats, std::vector<double> priority = {})
{
    return [sats, priority](double from, double to, std::vector<pass_candidate> *out, std::string *) {
        for (size_t k = 0; k < sats.size(); ++k)
            for (const synthetic_pass &p : sats[k]) {
                if (!(p.los() > from && p.aos < to)) continue;
                pass_candidate c = p.candidate(k, "SAT-" + std::to_string(k));
                if (k < priority.size()) c.priority = priority[k];
                if (c.los_mjd > to) {
                    c.los_mjd = to;
                    c.cut = true;
                }
                out->push_back(c);
            }
        return true;
    };
}

/* One satellite's passes. */
candidate_source passes_of(const std::vector<synthetic_pass> &list) { return passes_of(fleet{list}); }

/* A clock that jumps over every wait: a whole pass in no real time. */
struct virtual_clock {
    double t = T0;
    track_clock fn()
    {
        // The function holds a pointer to this object, so the clock must stay in place for as long
        // as the session runs. A wait of zero or less just reads the time; a wait of 1 s moves t
        // by S at once, which makes the number of updates independent of the machine's speed.
        return [this](double wait_s) {
            if (wait_s > 0.0) t += wait_s * S;
            return t;
        };
    }
};

double wrap180(double a)
{
    // The remainder to the nearest multiple of 360 lies in -180..180: -340 becomes 20, and 340
    // becomes -20.
    return std::remainder(a, 360.0);
}

follow_options rotator_options(int port)
{
    follow_options o;
    o.rotator = {"127.0.0.1", port};
    // The connect timeout comes first, then the answer timeout, both in real seconds even when the
    // session's clock is scaled or virtual.
    o.timeouts = {1.0, 1.0};
    return o;
}

std::vector<follow_event> of_kind(const std::vector<follow_event> &events, follow_event_kind kind)
{
    // The events are copied in the order they came, so element 0 is the first of its kind.
    std::vector<follow_event> out;
    for (const follow_event &e : events)
        if (e.kind == kind) out.push_back(e);
    return out;
}

std::string log_text(const std::vector<follow_event> &events)
{
    // Serves as the text of failed checks. Waiting events that are no milestone format to an empty
    // string and leave no line here.
    std::string s;
    for (const follow_event &e : events) s += format_event_plain(e);
    return s;
}

/* A client of a test daemon, for the test's own look at the device. */
hamlib_client connect_to(int port)
{
    hamlib_client c;
    track_status st = c.open({"127.0.0.1", port}, {1.0, 1.0});
    // A function that returns a value can't use ASSERT, so a failed open is recorded and the
    // unopened client is still returned; the caller's next command then fails as well.
    EXPECT_TRUE(st.ok()) << st.message;
    return c;
}

/* Turns the dummy rotator to a position and waits until it is there
 * (it slews at a few degrees a second). */
void move_rotator(hamlib_client &c, double az, double el)
{
    // An accepted command only starts the turn, which is why the position is polled afterwards. A
    // failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(c.set_position(az, el).ok());
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    double a = 1e9, e = 1e9;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(c.get_position(&a, &e).ok());
        // Positions travel with two decimals, so half of the last digit is the closest match that
        // can be asked for. Azimuths are compared unfolded: 355 does not count as having reached
        // -5.
        if (std::fabs(a - az) < 0.005 && std::fabs(e - el) < 0.005) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the dummy rotator did not reach " << az << " " << el << " (at " << a << " " << e << ")";
}

/* Where the dummy rotator comes to rest (polled until it stops moving). */
void resting_position(hamlib_client &c, double *az, double *el)
{
    // A value no rotator reports, so the first reading can't be taken for standing still; at least
    // two readings are needed.
    double a = 1e9, e = 1e9;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        double a2 = 0.0, e2 = 0.0;
        ASSERT_TRUE(c.get_position(&a2, &e2).ok());
        if (a2 == a && e2 == e) break;
        a = a2;
        e = e2;
        // The pause must be long enough for a turning dummy to show a different position, or two
        // equal readings would be mistaken for rest. At a few degrees a second, 0.3 s is around a
        // degree, far above the 0.01 resolution.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    *az = a;
    *el = e;
}

void split_on(hamlib_client &radio)
{
    // The follow loop sets the uplink only on a radio in split; without this command it would send
    // a notice instead and the uplink checks would fail.
    track_status st = radio.transact("S 1 VFOB", 0, nullptr);
    ASSERT_TRUE(st.ok()) << st.message;
}

/* Options for the dummy rotator (its -180..450) and the dummy radio with
 * a downlink at 145.8 MHz and an uplink at 435 MHz. */
follow_options dummy_options(const hamlib_daemon &rot, const hamlib_daemon &rig)
{
    follow_options o = rotator_options(rot.port());
    o.range = {-180, 450};
    o.use_radio = true;
    o.radio = {"127.0.0.1", rig.port()};
    o.link.downlink_hz = 145.8e6;
    o.link.uplink_hz = 435.0e6;
    return o;
}

/* Both dummies, and the test's own connections to them, open for the
 * whole test (see hamlib_daemon: no connection is closed while a daemon
 * is in use). */
struct dummies {
    // The daemons are declared before the clients, so they are destroyed after them.
    hamlib_daemon rot{"rotctld"};
    hamlib_daemon rig{"rigctld"};
    hamlib_client rot_mon;
    hamlib_client rig_mon;

    /* Starts both; the operator points the antenna at the AOS azimuth and
     * turns split on. */
    void start(double aos_az)
    {
        std::string why;
        ASSERT_TRUE(rot.start(0, &why)) << why;
        ASSERT_TRUE(rig.start(0, &why)) << why;
        reconnect();
        // Comes last, as it needs the connection made by reconnect(). It returns once the rotator
        // has arrived, so the session starts from a known azimuth. That azimuth picks the branch:
        // in -180..450 both -5 and 355 point the same way, and the plan takes the branch nearest
        // to where the rotator stands.
        move_rotator(rot_mon, aos_az, 0.0);
    }
    /* After a restart on the same ports: the radio forgot its split. */
    void reconnect()
    {
        // Both daemons must be running again before this is called. The new clients are assigned
        // into the same members, so pointers to rot_mon and rig_mon, as checkpoints holds them,
        // stay valid across a restart.
        rot_mon = connect_to(rot.port());
        rig_mon = connect_to(rig.port());
        split_on(rig_mon);
    }
};

/* What the test reads back from the dummies at one moment of a pass. */
struct reading {
    // The fraction at which the values were really read, at or a little after the one asked for;
    // expected values must be worked out from this one. The fields of a device that isn't read
    // stay 0.
    double u;
    double az, el;
    long long down, up;
};

/* Reads the dummies (through the given connections, either may be null)
 * when the pass passes the given fractions u. */
struct checkpoints {
    // A reference, so the pass must outlive the checkpoints and must not be changed while a
    // session uses it.
    const synthetic_pass &pass;
    // Must be in ascending order, as see() looks at one fraction at a time and moves on to the
    // next only when that one is reached.
    std::vector<double> at;
    hamlib_client *rot = nullptr;
    hamlib_client *rig = nullptr;
    std::vector<reading> got;
    size_t next = 0;

    void see(const follow_event &e)
    {
        // Waiting, fault and other events are passed over, so readings are taken only after an
        // update has sent its commands. At most one checkpoint is used up per event: if the clock
        // jumps over two fractions, the second is read at the next tracking event.
        if (e.kind != follow_event_kind::tracking || next >= at.size() || pass.u(e.mjd) < at[next]) return;
        // Moved on before the reading, so a failed read is reported once and not tried again at
        // every later update. The row is still stored, with zeros where nothing was read.
        ++next;
        reading r{pass.u(e.mjd), 0, 0, 0, 0};
        if (rot != nullptr) {
            track_status st = rot->get_position(&r.az, &r.el);
            EXPECT_TRUE(st.ok()) << st.message;
        }
        if (rig != nullptr) {
            track_status st = rig->get_frequency(&r.down);
            EXPECT_TRUE(st.ok()) << st.message;
            st = rig->get_split_frequency(&r.up);
            EXPECT_TRUE(st.ok()) << st.message;
        }
        got.push_back(r);
    }
};

/* The frequencies of the fixture at u, from the first-order formula. */
long long expected_down(const synthetic_pass &p, double f0, double u)
{
    // Approaching raises what is heard: at AOS the rate is -6 km/s, and 145.8e6 * 6 / 299792.458 =
    // 2918 Hz gives 145802918.
    return std::llround(f0 * (1.0 - p.rate(u) / C_KM_S));
}
long long expected_up(const synthetic_pass &p, double f0, double u)
{
    // The sign is opposite to the downlink's, so that the satellite hears the nominal frequency:
    // at AOS 435e6 * 6 / 299792.458 = 8706 Hz is taken off, giving 434991294.
    return std::llround(f0 * (1.0 + p.rate(u) / C_KM_S));
}

} // namespace

/* ---- addresses ---- */

TEST(TrackAddress, HostsPortsAndBracketedAddresses)
{
    // One colon parts host and port, while an address with several colons needs brackets before a
    // port can follow. Without a port, the default handed to parse_endpoint is used, 4533 in these
    // rows.
    struct {
        const char *text;
        const char *host;
        int port;
    } cases[] = {
        {"localhost", "localhost", 4533},
        {"localhost:4535", "localhost", 4535},
        {"127.0.0.1:1", "127.0.0.1", 1},
        {"rot.example:65535", "rot.example", 65535},
        {"[::1]:4532", "::1", 4532},
        {"[::1]", "::1", 4533},
        {"::1", "::1", 4533},  // bare IPv6: no port can follow
        {"fe80::1:2", "fe80::1:2", 4533},
    };
    for (const auto &c : cases) {
        endpoint e;
        track_status st = parse_endpoint(c.text, ROTCTLD_PORT, &e);
        ASSERT_TRUE(st.ok()) << c.text << ": " << st.message;
        EXPECT_EQ(e.host, c.host) << c.text;
        EXPECT_EQ(e.port, c.port) << c.text;
    }
    // The way back must put the brackets on again, or "::1:4532" would be read as a bare address
    // with the default port.
    EXPECT_EQ(endpoint_text({"::1", 4532}), "[::1]:4532");
    EXPECT_EQ(endpoint_text({"localhost", 4533}), "localhost:4533");
}

TEST(TrackAddress, MalformedAddressesAreRefusedWithAReason)
{
    // Ports 0 and 65536 lie just outside the allowed 1..65535, a sign is refused even before a
    // valid number, and the eleven-digit port exceeds a 32-bit integer, so it must not wrap round
    // into the range.
    const char *cases[] = {"", ":4533", "host:", "host:0", "host:65536", "host:45x", "host:-1", "host:+80",
                           "[::1", "[::1]x", "[::1]:", "[]:4533", "a b:4533", "host:99999999999"};
    for (const char *text : cases) {
        // Filled with marks beforehand, to show that a refused address leaves the caller's
        // endpoint as it was.
        endpoint e{"untouched", 7};
        track_status st = parse_endpoint(text, ROTCTLD_PORT, &e);
        EXPECT_EQ(st.kind, track_fault::bad_address) << '"' << text << '"';
        // The message must quote the text as given. For the empty text this check holds trivially,
        // and the kind alone decides.
        EXPECT_NE(st.message.find(text), std::string::npos) << st.message;
        EXPECT_EQ(e.host, "untouched");
    }
}

/* ---- Doppler ---- */

TEST(TrackDoppler, FirstOrderShiftsAgainstHandValues)
{
    // f0 |rdot| / c worked by hand: 145.8e6 * 5 / 299792.458 = 2431.682254 Hz,
    // 435e6 * 7 / 299792.458 = 10157.026699 Hz, 2.4e9 * 7.5 / 299792.458
    // = 60041.537136 Hz.
    struct {
        // The rate is in km/s, positive when receding. In the first row 145.8e6 + 2431.68 rounds
        // to 145802432 and 145.8e6 - 2431.68 to 145797568; reversing the rate swaps the two.
        double f0, rdot;
        long long down, up;
    } cases[] = {
        {145.8e6, -5.0, 145802432, 145797568},  // approaching: heard higher, send lower
        {145.8e6, 5.0, 145797568, 145802432},
        {435e6, 7.0, 434989843, 435010157},
        {2.4e9, -7.5, 2400060042, 2399939958},
        {437.8e6, 0.0, 437800000, 437800000},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(whole_hz(downlink_hz(c.f0, c.rdot)), c.down) << c.f0 << " " << c.rdot;
        EXPECT_EQ(whole_hz(uplink_hz(c.f0, c.rdot)), c.up) << c.f0 << " " << c.rdot;
    }
    // Both values sit well within a double's precision, so the first is an exact half, and halves
    // go up.
    EXPECT_EQ(whole_hz(145800000.5), 145800001);
    EXPECT_EQ(whole_hz(145800000.49), 145800000);
}

TEST(TrackDoppler, FirstOrderIsWithinBetaSquaredOfTheExactForms)
{
    // With b = rdot / c, the moving-source form 1 / (1 + b) is 1 - b + b^2 - ..., so the
    // first-order form is off by about f0 b^2. The relativistic form has b^2 / 2 there, hence half
    // the bound for it.
    for (double f0 : {145.8e6, 435e6, 2.4e9, 10.45e9})
        for (double rdot = -8.0; rdot <= 8.0; rdot += 0.25) {
            double b = rdot / C_KM_S;
            // The factor 1.001 covers the higher terms, which are tiny as b stays below 2.7e-5.
            // The added 1e-6 Hz keeps the bound above zero at rdot = 0.
            double bound = f0 * b * b * 1.001 + 1e-6;
            EXPECT_LE(std::fabs(downlink_hz(f0, rdot) - f0 / (1.0 + b)), bound) << f0 << " " << rdot;
            EXPECT_LE(std::fabs(uplink_hz(f0, rdot) - f0 / (1.0 - b)), bound) << f0 << " " << rdot;
            EXPECT_LE(std::fabs(downlink_hz(f0, rdot) - f0 * std::sqrt((1.0 - b) / (1.0 + b))), bound / 2.0 + 1e-6);
        }
    // The header's figure: 8 km/s at 10 GHz is off by about 7 Hz.
    double b = 8.0 / C_KM_S;
    // b is 2.6685e-5, so b^2 is 7.12e-10, and times 10e9 Hz that makes 7.12 Hz.
    EXPECT_NEAR(std::fabs(downlink_hz(10e9, 8.0) - 10e9 / (1.0 + b)), 7.12, 0.01);
}

TEST(TrackDoppler, TransponderBringsTheUplinkDownAcrossThePassband)
{
    // FO-29 inverts 145.900-146.000 onto 435.900-435.800; AO-7's mode A
    // keeps the order of 145.850-145.950 on 29.400-29.500.
    link_plan fo29{"SSB", 435.85e6, 145.95e6, true, true, 435.8e6, 435.9e6, 145.9e6, 146.0e6};
    link_plan ao7{"SSB", 29.45e6, 145.9e6, true, false, 29.4e6, 29.5e6, 145.85e6, 145.95e6};
    struct {
        const link_plan *link;
        double down, up;
    } cases[] = {
        {&fo29, 435.800e6, 146.000e6}, {&fo29, 435.900e6, 145.900e6}, {&fo29, 435.8123e6, 145.9877e6},
        {&ao7, 29.400e6, 145.850e6},   {&ao7, 29.500e6, 145.950e6},   {&ao7, 29.4321e6, 145.8821e6},
    };
    for (const auto &c : cases) EXPECT_NEAR(transponder_uplink_hz(*c.link, c.down), c.up, 1e-3) << c.down;
    link_plan receive_only{"CW", 435.85e6, 0.0, true, false, 435.8e6, 435.9e6, 0.0, 0.0};
    EXPECT_EQ(transponder_uplink_hz(receive_only, 435.85e6), 0.0);
    EXPECT_TRUE(check_link_plan(fo29, "FO-29").ok());
    EXPECT_TRUE(check_link_plan(receive_only, "beacon").ok());
}

/* ---- pointing ---- */

TEST(TrackPointing, ShorterWayWithinTheRange)
{
    struct {
        // The target is a direction, so any azimuth that differs from it by whole turns and lies
        // in the range will do, and the one nearest to the current azimuth is wanted. Target 20
        // from 400 in -180..450 can be 20 or 380; 380 is only 20 degrees away. Target 300 in
        // 0..270 has no such azimuth: 270 is 30 degrees off and 0 is 60 degrees off, so it holds
        // at 270 and reports the target as out of reach.
        double min, max, target, current, az;
        bool reachable;
    } cases[] = {
        // 0..360: north is the stop, so crossing it swings the rotator round.
        {0, 360, 350, 10, 350, true},
        {0, 360, 10, 350, 10, true},
        {0, 360, 0, 355, 360, true},  // both ends point north: take the near one
        {0, 360, 0, 5, 0, true},
        {0, 360, -10, 100, 350, true},
        {0, 360, 725, 100, 5, true},
        // -180..180: north is free, south is the stop.
        {-180, 180, 350, 10, -10, true},
        {-180, 180, 10, -10, 10, true},
        {-180, 180, 190, 170, -170, true},  // forced across the stop
        {-180, 180, 180, -170, -180, true},
        {-180, 180, 180, 170, 180, true},
        // -180..450 (the dummy's): an overlap of 270 degrees.
        {-180, 450, 20, 400, 380, true},
        {-180, 450, 20, 100, 20, true},
        {-180, 450, 300, 0, -60, true},
        {-180, 450, 300, 200, 300, true},
        {-180, 450, 180, 0, -180, true},  // a tie goes to the lower
        // A limited rotator, dead sector 270..360: the nearer end.
        {0, 270, 300, 100, 270, false},
        {0, 270, 350, 100, 0, false},
        {0, 270, 200, 100, 200, true},
    };
    for (const auto &c : cases) {
        az_choice got = choose_azimuth(c.target, c.current, {c.min, c.max});
        EXPECT_NEAR(got.az_deg, c.az, 1e-9) << c.min << ".." << c.max << " " << c.target << " from " << c.current;
        EXPECT_EQ(got.reachable, c.reachable) << c.target;
        // Holds for unreachable targets too: what comes back can always be sent to the rotator.
        EXPECT_TRUE(got.az_deg >= c.min && got.az_deg <= c.max);
    }
    // An end never overshoots through rounding.
    EXPECT_LE(choose_azimuth(-1e-13, 359.0, {0, 360}).az_deg, 360.0);
}

TEST(TrackPointing, PassPlansFlipAndBranch)
{
    auto track = [](double az0, double sweep) {
        std::vector<track_sample> t;
        for (int i = 0; i <= 60; ++i) t.push_back({T0 + i * 10.0 * S, std::fmod(az0 + sweep * i / 60.0 + 720.0, 360.0)});
        return t;
    };
    struct {
        const char *what;
        double az0, sweep, min, max;
        bool flip_allowed;
        double current;
        bool flip, fits;
        double start, end;  // the planned azimuths at AOS and LOS
        double off;         // how far the path leaves the range
        bool flip_would_fit;
    } cases[] = {
        // A pass through north with the stop at north fits no branch:
        // the two halves outside are alike, so the branch starting
        // nearer the rotator (at 0) holds at 0 while the satellite is
        // at 340..360.
        {"through north, stop at north, holds", 340, 40, 0, 360, false, 0, false, false, -20, 20, 20, true},
        {"through north, stop at north, holds on the rotator's side", 340, 40, 0, 360, false, 350, false, false, 340,
         380, 20, true},
        {"through north, stop at north, flips", 340, 40, 0, 360, true, 0, true, true, 160, 200, 0, false},
        {"through north, stop at south", 340, 40, -180, 180, true, 0, false, true, -20, 20, 0, false},
        {"through south, stop at south, flips", 100, 150, -180, 180, true, 0, true, true, -80, 70, 0, false},
        {"through south, stop at north", 100, 150, 0, 360, true, 0, false, true, 100, 250, 0, false},
        {"overlap: branch nearest 0", 340, 40, -180, 450, false, 0, false, true, -20, 20, 0, false},
        {"overlap: branch nearest 400", 340, 40, -180, 450, false, 400, false, true, 340, 380, 0, false},
        {"westward over north in 0..450", 20, -40, 0, 450, false, 0, false, true, 380, 340, 0, false},
        // Mostly beyond the stop: the branch keeping the longer part in.
        {"a short stretch before the stop", 350, 100, 0, 360, false, 355, false, false, -10, 90, 10, true},
        // 90..300 in 0..180: flipped (-90..120) it leaves the range by
        // 90 degrees for 90 of its 210; plain by 120 for 120.
        {"wider than a limited rotator", 90, 210, 0, 180, true, 0, true, false, -90, 120, 90, false},
        {"wider than a limited rotator, no flip", 90, 210, 0, 180, false, 0, false, false, 90, 300, 120, false},
    };
    for (const auto &c : cases) {
        pass_plan plan = plan_rotator_pass(track(c.az0, c.sweep), {c.min, c.max}, c.flip_allowed, c.current);
        EXPECT_EQ(plan.flip, c.flip) << c.what;
        EXPECT_EQ(plan.fits, c.fits) << c.what;
        EXPECT_EQ(plan.flip_would_fit, c.flip_would_fit) << c.what;
        EXPECT_NEAR(plan.off_deg, c.off, 1e-9) << c.what;
        ASSERT_EQ(plan.path.size(), 61u) << c.what;
        EXPECT_NEAR(plan.path.front().az_deg, c.start, 1e-9) << c.what;
        EXPECT_NEAR(plan.path.back().az_deg, c.end, 1e-9) << c.what;
        for (size_t i = 1; i < plan.path.size(); ++i)
            EXPECT_LT(std::fabs(plan.path[i].az_deg - plan.path[i - 1].az_deg), 5.0) << c.what << " step " << i;
        // The reference for a time is the nearest sample of the path.
        EXPECT_NEAR(plan_reference(plan, T0 + 304.0 * S), plan.path[30].az_deg, 1e-9) << c.what;
        EXPECT_NEAR(plan_reference(plan, T0 + 306.0 * S), plan.path[31].az_deg, 1e-9) << c.what;
        EXPECT_NEAR(plan_reference(plan, T0 - 1.0), plan.path.front().az_deg, 1e-9) << c.what;
        EXPECT_NEAR(plan_reference(plan, T0 + 1.0), plan.path.back().az_deg, 1e-9) << c.what;
        // The commands: the satellite's direction on the path's branch,
        // held at the end of the range where the path leaves it, never
        // turning further between samples than the satellite does.
        double last = 0.0;
        for (int i = 0; i <= 60; ++i) {
            double t = T0 + i * 10.0 * S;
            double seen = std::fmod(c.az0 + c.sweep * i / 60.0 + 720.0, 360.0);
            double az = plan_command_azimuth(plan, {c.min, c.max}, t, seen);
            double want = std::clamp(plan.path[static_cast<size_t>(i)].az_deg, c.min, c.max);
            EXPECT_NEAR(az, want, 1e-9) << c.what << " sample " << i;
            if (i > 0) {
                EXPECT_LE(std::fabs(az - last), std::fabs(c.sweep) / 60.0 + 1e-9) << c.what << " sample " << i;
            }
            last = az;
        }
    }
    pass_plan none = plan_rotator_pass({}, {0, 360}, true, 0);
    EXPECT_FALSE(none.flip);
    EXPECT_TRUE(none.path.empty());
}

/* ---- which passes to take ---- */

namespace {

constexpr double MIN = 60.0 * S;  /* a minute in days */

/* A pass of satellite `sat` from aos to los (minutes after T0). */
pass_candidate pass_at(size_t sat, double aos_min, double los_min, double culmination, double aos_az = 0.0,
                       double los_az = 0.0, double priority = 0.0)
{
    pass_candidate c;
    c.sat = sat;
    c.satellite = "SAT-" + std::to_string(sat);
    c.aos_mjd = T0 + aos_min * MIN;
    c.los_mjd = T0 + los_min * MIN;
    c.tca_mjd = 0.5 * (c.aos_mjd + c.los_mjd);
    c.culmination_deg = culmination;
    c.aos_az_deg = aos_az;
    c.los_az_deg = los_az;
    c.priority = priority;
    return c;
}

std::string verdicts(const std::vector<pass_decision> &d)
{
    std::string s;
    for (const pass_decision &x : d) {
        s += x.verdict == pass_verdict::take ? "take" : x.verdict == pass_verdict::skip ? "skip" : "open";
        if (x.verdict == pass_verdict::skip) s += "(" + std::to_string(x.lost_to) + ")";
        s += " ";
    }
    return s;
}

} // namespace

TEST(TrackChoice, OverlapsGoToTheHigherRankAndTheRotatorMustTurnInTime)
{
    const double inf = std::numeric_limits<double>::infinity();
    pass_candidate cut = pass_at(1, 95, 100, 10);  // the search ends at 100 min
    cut.cut = true;
    pass_decision taken{pass_verdict::take, -1};
    struct {
        const char *what;
        std::vector<pass_candidate> passes;
        std::vector<pass_decision> prior;
        bool rotator;
        double slew, known_until_min, until_min;
        const char *expected;  // verdicts, skips with the index they lost to
    } cases[] = {
        {"the higher culmination", {pass_at(0, 0, 10, 30), pass_at(1, 5, 15, 60)}, {}, true, 3, inf, inf,
         "skip(1) take "},
        {"the higher priority first", {pass_at(0, 0, 10, 30, 0, 0, 1), pass_at(1, 5, 15, 60)}, {}, true, 3, inf, inf,
         "take skip(0) "},
        {"equal culminations: the earlier", {pass_at(0, 0, 10, 40), pass_at(1, 5, 15, 40)}, {}, true, 3, inf, inf,
         "take skip(0) "},
        // B loses to C; A overlaps only B, which is not followed, so A is.
        {"a chain", {pass_at(0, 0, 10, 20), pass_at(1, 8, 18, 40), pass_at(2, 16, 26, 60)}, {}, true, 3, inf, inf,
         "take skip(2) take "},
        // LOS at 0 degrees, AOS a minute later at 180: 180 / 3 + 5 = 65 s.
        {"too close for the rotator", {pass_at(0, 0, 10, 30, 0, 0), pass_at(1, 11, 20, 50, 180, 0)}, {}, true, 3, inf,
         inf, "skip(1) take "},
        {"close, but a faster rotator turns in time", {pass_at(0, 0, 10, 30, 0, 0), pass_at(1, 11, 20, 50, 180, 0)}, {},
         true, 6, inf, inf, "take take "},
        {"close, with a radio alone", {pass_at(0, 0, 10, 30, 0, 0), pass_at(1, 11, 20, 50, 180, 0)}, {}, false, 3, inf,
         inf, "take take "},
        {"the turn the shorter way across north", {pass_at(0, 0, 10, 30, 0, 350), pass_at(1, 11, 20, 50, 10, 0)}, {},
         true, 3, inf, inf, "take take "},
        {"ends after the session's end", {pass_at(0, 0, 10, 30), pass_at(1, 20, 30, 50)}, {}, true, 3, inf, 25,
         "take skip(-1) "},
        // The second may conflict with a pass rising after 31 min: open.
        {"near the end of the search", {pass_at(0, 0, 10, 30), pass_at(1, 20, 30, 50)}, {}, true, 3, 31, inf,
         "take open "},
        {"overlapping a cut pass", {pass_at(0, 92, 99, 80), cut, pass_at(2, 10, 20, 5)}, {}, true, 3, 100, inf,
         "open open take "},
        {"a pass taken before stays taken", {pass_at(0, 0, 10, 30), pass_at(1, 5, 15, 60)}, {taken, {}}, true, 3, inf,
         inf, "take skip(0) "},
    };
    for (const auto &c : cases) {
        choice_rules rules;
        rules.rotator = c.rotator;
        rules.slew_deg_s = c.slew;
        rules.known_until_mjd = std::isinf(c.known_until_min) ? inf : T0 + c.known_until_min * MIN;
        rules.until_mjd = std::isinf(c.until_min) ? inf : T0 + c.until_min * MIN;
        EXPECT_EQ(verdicts(choose_passes(c.passes, c.prior, rules)), c.expected) << c.what;
    }
}

/* Decisions made while the passes are known only a few hours ahead are
 * those of a session that knew every pass from the start: what is
 * decided is final, and later passes only decide what was open. Random
 * days of six satellites with passes often overlapping, and a slow
 * rotator (half a degree a second: up to six minutes between passes),
 * searched 20 minutes further at a time with passes cut at each search's
 * end. */
TEST(TrackChoice, EarlyDecisionsAreThoseOfASessionThatKnowsEverything)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::vector<pass_candidate> all;
        for (int i = 0; i < 150; ++i) {
            double aos = uniform(random) * 24.0 * 60.0;  // minutes
            pass_candidate p = pass_at(static_cast<size_t>(i % 6), aos, aos + 4.0 + 12.0 * uniform(random),
                                       std::round(90.0 * uniform(random)), 360.0 * uniform(random),
                                       360.0 * uniform(random), uniform(random) < 0.2 ? 1.0 : 0.0);
            all.push_back(p);
        }
        std::sort(all.begin(), all.end(), [](const pass_candidate &a, const pass_candidate &b) {
            return a.aos_mjd < b.aos_mjd;
        });
        choice_rules rules;
        rules.slew_deg_s = 0.5;
        const std::vector<pass_decision> full = choose_passes(all, {}, rules);
        std::vector<pass_decision> prior;
        for (double known = 20.0; known <= 26.0 * 60.0; known += 20.0) {
            rules.known_until_mjd = T0 + known * MIN;
            std::vector<pass_candidate> seen;
            for (const pass_candidate &p : all) {
                if (!(p.aos_mjd < rules.known_until_mjd)) break;
                seen.push_back(p);
                if (p.los_mjd > rules.known_until_mjd) {
                    seen.back().los_mjd = rules.known_until_mjd;
                    seen.back().cut = true;
                }
            }
            prior.resize(seen.size());
            std::vector<pass_decision> d = choose_passes(seen, prior, rules);
            for (size_t i = 0; i < d.size(); ++i) {
                if (d[i].verdict == pass_verdict::open) continue;
                EXPECT_EQ(d[i].verdict, full[i].verdict) << "seed " << seed << " pass " << i << " known " << known;
                EXPECT_EQ(d[i].lost_to, full[i].lost_to) << "seed " << seed << " pass " << i;
                if (i < prior.size() && prior[i].verdict != pass_verdict::open) {
                    EXPECT_EQ(d[i].verdict, prior[i].verdict) << "seed " << seed << " pass " << i;
                }
            }
            prior = d;
        }
        ASSERT_EQ(prior.size(), all.size());
        for (size_t i = 0; i < all.size(); ++i)
            EXPECT_NE(prior[i].verdict, pass_verdict::open) << "seed " << seed << " pass " << i;
    }
}

/* ---- the client ---- */

TEST(TrackClient, DummyDaemonsAnswerAndRefuse)
{
    hamlib_daemon rot("rotctld"), rig("rigctld");
    std::string why;
    ASSERT_TRUE(rot.start(0, &why)) << why;
    ASSERT_TRUE(rig.start(0, &why)) << why;

    hamlib_client r = connect_to(rot.port());
    ASSERT_TRUE(r.set_position(1.23, 0.45).ok());
    // The first command only shows that it is accepted; this one sends it again and waits for the
    // arrival, without which the reading below would catch the rotator on its way.
    move_rotator(r, 1.23, 0.45);
    double az = 0, el = 0;
    ASSERT_TRUE(r.get_position(&az, &el).ok());
    EXPECT_NEAR(az, 1.23, 0.005);
    EXPECT_NEAR(el, 0.45, 0.005);
    // Beyond the dummy's -180..450: refused with hamlib's meaning, and the
    // connection stays usable.
    track_status st = r.set_position(500.0, 0.0);
    EXPECT_EQ(st.kind, track_fault::rejected);
    EXPECT_EQ(st.code, -1);
    EXPECT_NE(st.message.find("'P 500.00 0.00' refused: RPRT -1 (Invalid parameter)"), std::string::npos) << st.message;
    EXPECT_TRUE(r.is_open());
    EXPECT_TRUE(r.get_position(&az, &el).ok());

    hamlib_client g = connect_to(rig.port());
    long long hz = 0;
    ASSERT_TRUE(g.set_frequency(145802432).ok());
    ASSERT_TRUE(g.get_frequency(&hz).ok());
    EXPECT_EQ(hz, 145802432);
    // Set to the opposite of what is expected, so that the false can only come from the daemon's
    // answer.
    bool on = true;
    std::string vfo;
    ASSERT_TRUE(g.get_split(&on, &vfo).ok());
    EXPECT_FALSE(on);
    EXPECT_EQ(vfo, "VFOA");
    ASSERT_TRUE(g.transact("S 1 VFOB", 0, nullptr).ok());
    ASSERT_TRUE(g.get_split(&on, &vfo).ok());
    EXPECT_TRUE(on);
    EXPECT_EQ(vfo, "VFOB");
    ASSERT_TRUE(g.set_split_frequency(435010157).ok());
    ASSERT_TRUE(g.get_split_frequency(&hz).ok());
    EXPECT_EQ(hz, 435010157);
    ASSERT_TRUE(g.get_frequency(&hz).ok());
    EXPECT_EQ(hz, 145802432);  // the receive VFO kept its frequency

    // The rotator's port given for the radio: rotctld has no "f" and stays
    // silent, so the answer timeout speaks.
    hamlib_client wrong;
    ASSERT_TRUE(wrong.open({"127.0.0.1", rot.port()}, {1.0, 0.2}).ok());
    st = wrong.get_frequency(&hz);
    EXPECT_EQ(st.kind, track_fault::timeout) << st.message;
    // After a timeout the connection can't be kept: an answer that came late would be taken for
    // the answer to the next command.
    EXPECT_FALSE(wrong.is_open());
}

TEST(TrackClient, FaultyAnswersOfAStandInDaemon)
{
    struct {
        const char *what;
        std::string reply;  // to every line
        bool hang_up;
        const char *command;  // "P", "p", "f", "s"
        track_fault kind;
        std::string message;  // part of the message
        bool stays_open;
    } cases[] = {
        {"refusal", "RPRT -9\n", false, "P", track_fault::rejected, "RPRT -9 (Command rejected by the rig)", true},
        {"refused get", "RPRT -11\n", false, "f", track_fault::rejected, "RPRT -11 (Function not available)", true},
        {"unknown code", "RPRT -77\n", false, "P", track_fault::rejected, "refused: RPRT -77", true},
        {"silence", "", false, "P", track_fault::timeout, "no answer to 'P 1.00 2.00' within 0.2 s", false},
        {"hang-up", "", true, "p", track_fault::closed, "connection closed by the daemon", false},
        {"half an answer", "12.50\n", false, "p", track_fault::timeout, "answer to 'p' incomplete", false},
        {"not a position", "abc\n0\n", false, "p", track_fault::bad_answer, "not a position", false},
        {"position with junk", "12.5 \n0\n", false, "p", track_fault::bad_answer, "not a position", false},
        {"get ends in a report", "12.5\nRPRT 0\n", false, "p", track_fault::bad_answer, "ends early", false},
        {"set answers a value", "145800000\n", false, "P", track_fault::bad_answer, "not RPRT 0", false},
        {"set answers twice", "RPRT 0\nRPRT 0\n", false, "P", track_fault::bad_answer, "more answer than expected", false},
        {"positive report", "RPRT 3\n", false, "P", track_fault::bad_answer, "\"RPRT 3\"", false},
        {"report with junk after its code", "RPRT 0junk\n", false, "P", track_fault::bad_answer,
         "answer to 'P 1.00 2.00' is \"RPRT 0junk\", not RPRT 0", false},
        {"report without a code", "RPRT \n", false, "P", track_fault::bad_answer, "\"RPRT \", not RPRT 0", false},
        {"refusal with junk", "RPRT -9x\n", false, "P", track_fault::bad_answer, "\"RPRT -9x\", not RPRT 0", false},
        {"report to a get", "RPRT 0\n", false, "f", track_fault::bad_answer, "not its values", false},
        {"frequency not a number", "14.2MHz\n", false, "f", track_fault::bad_answer, "not a frequency", false},
        {"negative frequency", "-145800000\n", false, "f", track_fault::bad_answer, "not a frequency", false},
        {"slightly negative frequency", "-0.4\n", false, "f", track_fault::bad_answer, "not a frequency", false},
        {"long line", std::string(300, '9') + "\n", false, "f", track_fault::bad_answer, "longer than 255", false},
        {"long answer shown in part", std::string(41, 'x') + "\n", false, "P", track_fault::bad_answer,
         "is \"" + std::string(40, 'x') + "...\", not RPRT 0", false},
        {"split not 0 or 1", "2\nVFOB\n", false, "s", track_fault::bad_answer, "not a split state", false},
        {"endless line", std::string(300, '9'), false, "f", track_fault::bad_answer, "longer than 255", false},
        {"escape in answer", "\033[2J\n", false, "f", track_fault::bad_answer, "\"?[2J\"", false},
        {"carriage returns", "RPRT 0\r\n", false, "P", track_fault::none, "", true},
    };
    for (const auto &c : cases) {
        fake_daemon fake([&](const std::string &, bool *hang_up) {
            *hang_up = c.hang_up;
            return c.reply;
        });
        hamlib_client client;
        ASSERT_TRUE(client.open({"127.0.0.1", fake.port()}, {1.0, 0.2}).ok()) << c.what;
        track_status st;
        std::string cmd = c.command;
        double a = 0, e = 0;
        long long hz = 0;
        bool on = false;
        std::string vfo;
        if (cmd == "P") st = client.set_position(1.0, 2.0);
        else if (cmd == "p") st = client.get_position(&a, &e);
        else if (cmd == "f") st = client.get_frequency(&hz);
        else st = client.get_split(&on, &vfo);
        EXPECT_EQ(st.kind, c.kind) << c.what << ": " << st.message;
        EXPECT_NE(st.message.find(c.message), std::string::npos) << c.what << ": " << st.message;
        EXPECT_EQ(client.is_open(), c.stays_open) << c.what;
        if (c.kind != track_fault::none) {
            EXPECT_EQ(st.message.rfind("127.0.0.1:" + std::to_string(fake.port()) + ": ", 0), 0u) << st.message;
        }
    }
}

/* The meanings of hamlib's codes, 1 to 20 either sign; none for others. */
TEST(TrackClient, MeaningsOfTheDaemonsCodes)
{
    const struct {
        int code;
        const char *text;
    } cases[] = {{-1, "Invalid parameter"}, {1, "Invalid parameter"}, {-9, "Command rejected by the rig"},
                 {-20, "Device not powered on"}, {20, "Device not powered on"}, {0, nullptr}, {-21, nullptr},
                 {21, nullptr}, {INT_MIN, nullptr}, {INT_MAX, nullptr}};
    for (const auto &c : cases) {
        const char *got = hamlib_error_text(c.code);
        if (c.text == nullptr) {
            EXPECT_EQ(got, nullptr) << c.code;
        } else {
            ASSERT_NE(got, nullptr) << c.code;
            EXPECT_STREQ(got, c.text) << c.code;
        }
    }
}

/* A daemon slower than usual, well inside the answer timeout, is
 * waited for. */
TEST(TrackClient, WaitsForASlowAnswer)
{
    fake_daemon fake([](const std::string &, bool *) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return std::string("RPRT 0\n");
    });
    hamlib_client client;
    ASSERT_TRUE(client.open({"127.0.0.1", fake.port()}, {1.0, 1.0}).ok());
    track_status st = client.set_position(1.0, 2.0);
    EXPECT_TRUE(st.ok()) << st.message;
}

TEST(TrackClient, DataBeforeACommandPutsTheDialogueOutOfStep)
{
    fake_daemon fake([](const std::string &, bool *) { return std::string("RPRT 0\n"); });
    hamlib_client client;
    ASSERT_TRUE(client.open({"127.0.0.1", fake.port()}, {1.0, 0.5}).ok());
    ASSERT_TRUE(client.set_position(1, 1).ok());
    // An answer to no question (a late one, or another client's).
    fake.say("RPRT 0\n");
    // Gives the stray line time to arrive at the client's socket. If it came after the next
    // command had been sent, it would pass for that command's answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    track_status st = client.set_position(2, 2);
    EXPECT_EQ(st.kind, track_fault::bad_answer) << st.message;
    EXPECT_NE(st.message.find("unexpected data before 'P 2.00 2.00': \"RPRT 0\""), std::string::npos) << st.message;
    EXPECT_FALSE(client.is_open());
    // One line is the first set_position. The second was held back, because with a stray "RPRT 0"
    // waiting, its own result could not have been told from it.
    EXPECT_EQ(fake.lines().size(), 1u);  // the command was not sent

    // A command holding a line break would be two commands.
    ASSERT_TRUE(client.open({"127.0.0.1", fake.port()}, {1.0, 0.5}).ok());
    st = client.transact("P 1 1\nK", 0, nullptr);
    EXPECT_EQ(st.kind, track_fault::bad_option) << st.message;
    // The command was refused before anything went out, so the dialogue is still in step and the
    // connection stays.
    EXPECT_TRUE(client.is_open());
}

TEST(TrackClient, ConnectFaults)
{
    hamlib_client client;
    int port = free_local_port();
    track_status st = client.open({"127.0.0.1", port}, {1.0, 1.0});
    EXPECT_EQ(st.kind, track_fault::refused) << st.message;
    EXPECT_NE(st.message.find("connection refused"), std::string::npos) << st.message;

    {
        unanswering_port silent;
        ASSERT_NE(silent.port(), 0);
        st = client.open({"127.0.0.1", silent.port()}, {0.2, 1.0});
        EXPECT_EQ(st.kind, track_fault::connect_timeout) << st.message;
        EXPECT_NE(st.message.find("no connection within 0.2 s"), std::string::npos) << st.message;
    }

    st = client.set_position(1, 1);
    EXPECT_EQ(st.kind, track_fault::closed);
}

/* ---- the follow loop with the real daemons ---- */

TEST(TrackFollow, DummyRotatorAndRadioFollowAPassAt60x)
{
    synthetic_pass pass;  // 355 -> 35 over north, 15 degrees high
    pass.az0 = 355.0;
    dummies d;
    // AOS on the branch the pass fits in: -5..35 of the dummy's -180..450.
    d.start(-5.0);
    follow_options o = dummy_options(d.rot, d.rig);
    o.park = true;
    o.park_az_deg = 40.0;
    o.park_el_deg = 5.0;
    checkpoints check{pass, {0.1, 0.3, 0.5, 0.7, 0.9}, &d.rot_mon, &d.rig_mon, {}, 0};
    std::vector<follow_event> events;
    follow_result res = follow_session(o, sky_of(pass), passes_of({pass}), make_scaled_clock(T0, 60.0),
                                       [&](const follow_event &e) {
                                           events.push_back(e);
                                           check.see(e);
                                       });
    ASSERT_TRUE(res.status.ok()) << res.status.message;
    EXPECT_EQ(res.passes_done, 1);
    EXPECT_TRUE(of_kind(events, follow_event_kind::fault).empty()) << log_text(events);
    ASSERT_EQ(check.got.size(), 5u);
    for (const reading &r : check.got) {
        // On the -5..35 branch: no swing round at north.
        // The dummy's pace, and the tolerance the position may trail by.
        EXPECT_NEAR(r.az, -5.0 + 40.0 * r.u, 0.5 + o.tolerance_deg) << "u " << r.u;
        EXPECT_NEAR(r.el, pass.el(r.u), 0.5 + o.tolerance_deg) << "u " << r.u;
        EXPECT_NEAR(static_cast<double>(r.down), static_cast<double>(expected_down(pass, 145.8e6, r.u)), 1.0);
        EXPECT_NEAR(static_cast<double>(r.up), static_cast<double>(expected_up(pass, 435.0e6, r.u)), 1.0);
    }
    // The Doppler shift is real: about +2.9 kHz at AOS, -2.9 kHz at LOS.
    EXPECT_GT(check.got.front().down, 145802000);
    EXPECT_LT(check.got.back().down, 145798000);
    double az = 0, el = 0;
    resting_position(d.rot_mon, &az, &el);
    EXPECT_NEAR(az, 40.0, 0.01);
    EXPECT_NEAR(el, 5.0, 0.01);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, follow_event_kind::parked) << log_text(events);
}

TEST(TrackFollow, DaemonNotRunningIsRetriedWithBackOffUntilItAppears)
{
    int port = free_local_port();
    hamlib_daemon rot("rotctld");
    synthetic_pass pass;  // 0 -> 20 in five minutes: the dummy starts at 0
    pass.aos = T0 + 120.0 * S;
    pass.duration = 300.0;
    pass.az0 = 0.0;
    pass.sweep = 20.0;
    pass.peak = 8.0;
    follow_options o = rotator_options(port);
    o.range = {-180, 450};
    std::atomic<bool> stop{false};
    o.stop = &stop;
    o.park = true;
    double started = 0.0;
    hamlib_client monitor;
    checkpoints check{pass, {0.4, 0.6}, &monitor, nullptr, {}, 0};
    std::vector<follow_event> events;
    follow_result res = follow_session(o, sky_of(pass), passes_of({pass}), make_scaled_clock(T0, 60.0),
                                       [&](const follow_event &e) {
                                           events.push_back(e);
                                           if (started == 0.0 && e.mjd >= T0 + 90.0 * S) {
                                               std::string why;
                                               ASSERT_TRUE(rot.start(port, &why)) << why;
                                               monitor = connect_to(port);
                                               started = e.mjd;
                                           }
                                           check.see(e);
                                           if (check.got.size() == 2) stop = true;
                                       });
    ASSERT_TRUE(res.status.ok()) << res.status.message;
    EXPECT_TRUE(res.stopped);
    auto faults = of_kind(events, follow_event_kind::fault);
    ASSERT_EQ(faults.size(), 1u) << log_text(events);  // once, not at every attempt
    EXPECT_NE(faults[0].message.find("rotator 127.0.0.1:" + std::to_string(port) +
                                     ": connection refused (no daemon listens there); retrying, 0.5 s doubling to 8 s"),
              std::string::npos)
        << faults[0].message;
    auto back = of_kind(events, follow_event_kind::recovered);
    ASSERT_EQ(back.size(), 1u) << log_text(events);
    double outage_s = 0.0;
    int attempts = 0;
    ASSERT_EQ(std::sscanf(back[0].message.c_str(), "rotator 127.0.0.1:%*d: answering again after %lf s (%d", &outage_s,
                          &attempts),
              2)
        << back[0].message;
    EXPECT_NEAR(outage_s, (back[0].mjd - T0) / S, 0.1);
    // Retries 0.5, 1, 2, 4 and then every 8 s, on the 1 s updates: about
    // 5 + (outage - 8) / 8 attempts. Retrying every update would make ~90,
    // doubling without a cap ~8 and a recovery long after the start.
    EXPECT_GE(attempts, static_cast<int>(outage_s / 9.0));
    EXPECT_LE(attempts, 7 + static_cast<int>(outage_s / 8.0));
    EXPECT_LE((back[0].mjd - started) / S, 8.0 + 1.0 + 20.0);  // the daemon's start-up counts at 60x
    ASSERT_EQ(check.got.size(), 2u);
    // Half a degree of the dummy's own pace, and the tolerance by which
    // the position sent may trail the satellite.
    for (const reading &r : check.got) {
        EXPECT_NEAR(r.az, pass.az(r.u), 0.5 + o.tolerance_deg) << r.u;
        EXPECT_NEAR(r.el, pass.el(r.u), 0.5 + o.tolerance_deg) << r.u;
    }
    EXPECT_EQ(events.back().kind, follow_event_kind::stopped);
}

TEST(TrackFollow, DaemonsKilledMidPassReconnectAndResumeAtTheCurrentTime)
{
    // 355 -> 5 in five minutes: slow enough for the restarted dummy, which
    // starts again at 0, 0 and turns only 1.5 times as fast as the pass at
    // 60x, to catch up within the pass.
    synthetic_pass pass;
    pass.duration = 300.0;
    pass.az0 = 355.0;
    pass.sweep = 10.0;
    pass.peak = 8.0;
    dummies d;
    d.start(-5.0);
    follow_options o = dummy_options(d.rot, d.rig);
    checkpoints check{pass, {0.2, 0.5, 0.8, 0.9}, &d.rot_mon, &d.rig_mon, {}, 0};
    bool killed = false, restarted = false;
    std::vector<follow_event> events;
    follow_result res = follow_session(o, sky_of(pass), passes_of({pass}), make_scaled_clock(T0, 60.0),
                                       [&](const follow_event &e) {
                                           events.push_back(e);
                                           if (e.kind != follow_event_kind::tracking) return;
                                           double u = pass.u(e.mjd);
                                           if (!killed && u >= 0.3) {
                                               d.rot.kill_now();
                                               d.rig.kill_now();
                                               killed = true;
                                           }
                                           if (killed && !restarted && u >= 0.45) {
                                               std::string w;
                                               ASSERT_TRUE(d.rot.start(d.rot.port(), &w)) << w;
                                               ASSERT_TRUE(d.rig.start(d.rig.port(), &w)) << w;
                                               d.reconnect();
                                               restarted = true;
                                           }
                                           check.see(e);
                                       });
    ASSERT_TRUE(res.status.ok()) << res.status.message;
    ASSERT_TRUE(restarted);
    for (const char *device : {"rotator", "radio"}) {
        std::vector<std::string> messages;
        for (const follow_event &e : of_kind(events, follow_event_kind::fault))
            if (e.device == device) messages.push_back(e.message);
        // Lost (closed), then refused while down: each kind once.
        ASSERT_GE(messages.size(), 1u) << device << "\n" << log_text(events);
        EXPECT_LE(messages.size(), 3u) << device << "\n" << log_text(events);
        EXPECT_NE(messages[0].find("connection closed by the daemon"), std::string::npos) << messages[0];
        int recovered = 0;
        for (const follow_event &e : of_kind(events, follow_event_kind::recovered)) recovered += e.device == device;
        EXPECT_EQ(recovered, 1) << device;
    }
    // Updates go on through the outage (at one a second, as nothing
    // answers slowly), so tracking picks up wherever the clock is.
    int in_outage = 0;
    for (const follow_event &e : of_kind(events, follow_event_kind::tracking))
        in_outage += pass.u(e.mjd) > 0.31 && pass.u(e.mjd) < 0.44;
    EXPECT_GT(in_outage, 0.13 * 300.0 / 2.0) << log_text(events);
    /* Each device is marked offline from the first command after the kill
     * that finds it gone: within an update cycle, which a slow dummy radio
     * stretches to a few clock seconds (0.02 of the pass). */
    for (const follow_event &e : of_kind(events, follow_event_kind::tracking))
        if (pass.u(e.mjd) > 0.34 && pass.u(e.mjd) < 0.44) {
            EXPECT_TRUE(e.rotator_offline && e.radio_offline) << utc_text(e.mjd);
        }
    ASSERT_EQ(check.got.size(), 4u);
    for (const reading &r : check.got) {
        EXPECT_NEAR(static_cast<double>(r.down), static_cast<double>(expected_down(pass, 145.8e6, r.u)), 1.0) << r.u;
        EXPECT_NEAR(static_cast<double>(r.up), static_cast<double>(expected_up(pass, 435.0e6, r.u)), 1.0) << r.u;
        if (r.u < 0.3 || r.u > 0.75) {  // the restarted dummy needs a while to turn from 0,0
            EXPECT_NEAR(r.az, -5.0 + 10.0 * r.u, 0.5 + o.tolerance_deg) << r.u;
            EXPECT_NEAR(r.el, pass.el(r.u), 0.5 + o.tolerance_deg) << r.u;
        }
    }
}

/* ---- the follow loop with stand-in daemons on a virtual clock ---- */

namespace {

/* A rotator that takes every position and reports 0, 0. */
std::string taking_rotator(const std::string &line, bool *)
{
    if (line == "p") return "0.00\n0.00\n";
    if (line.rfind("P ", 0) == 0) return "RPRT 0\n";
    // Anything but a position read or set is refused, so an unexpected command shows up as a fault
    // in the session's events.
    return "RPRT -4\n";
}

struct position {
    double az, el;
};

std::vector<position> positions_sent(const fake_daemon &fake)
{
    std::vector<position> out;
    for (const std::string &line : fake.lines()) {
        position p{};
        // Both numbers must be there. The match is case-sensitive, so the "p" lines that ask for
        // the position are left out.
        if (std::sscanf(line.c_str(), "P %lf %lf", &p.az, &p.el) == 2) out.push_back(p);
    }
    return out;
}

} // namespace

TEST(TrackFollow, MinElevationRangeAndFlipShapeTheCommands)
{
    const double none = std::nan("");
    struct {
        const char *what;
        double az0, sweep, peak, min_el, min, max;
        bool flip;
        bool flipped;        // the commands are flipped
        double lo, hi;       // all commanded azimuths within
        double hold;         // the end of the range the rotator holds at (NaN: none)
    } cases[] = {
        {"min-el 5, no north", 100, 60, 20, 5, 0, 360, false, false, 100, 160, none},
        // Without a flip no path avoids the stop at north: the rotator
        // holds there instead of swinging round, while the satellite is
        // at 345..360, the shorter part beyond the stop.
        {"stop at north holds at the stop", 345, 40, 30, 0, 0, 360, false, false, 0, 25, 0},
        {"stop at north, flipped", 340, 40, 60, 0, 0, 360, true, true, 160, 200, none},
        {"stop at south, no flip needed", 340, 40, 60, 0, -180, 180, true, false, -20, 20, none},
        {"westward over north on the upper branch", 20, -40, 30, 2, 0, 450, false, false, 340, 380, none},
        {"dead sector 270..360 holds at 270", 200, 100, 30, 0, 0, 270, false, false, 200, 270, 270},
    };
    for (const auto &c : cases) {
        fake_daemon fake(taking_rotator);
        synthetic_pass pass;
        pass.az0 = c.az0;
        pass.sweep = c.sweep;
        pass.peak = c.peak;
        follow_options o = rotator_options(fake.port());
        o.min_el_deg = c.min_el;
        o.range = {c.min, c.max};
        o.flip = c.flip;
        o.tolerance_deg = 0.0;  // every update's position
        virtual_clock vc;
        std::vector<follow_event> events;
        follow_result res = follow_session(o, sky_of(pass), passes_of({pass}), vc.fn(),
                                           [&](const follow_event &e) { events.push_back(e); });
        ASSERT_TRUE(res.status.ok()) << c.what << ": " << res.status.message;
        std::vector<position> sent = positions_sent(fake);
        ASSERT_GT(sent.size(), 100u) << c.what;
        int jumps = 0;
        for (size_t i = 0; i < sent.size(); ++i) {
            const position &p = sent[i];
            EXPECT_TRUE(p.az >= c.lo - 0.005 && p.az <= c.hi + 0.005) << c.what << ": az " << p.az;
            if (i > 0 && std::fabs(p.az - sent[i - 1].az) > 5.0) ++jumps;
            // The direction pointed at, and where on the pass it lies.
            double dir = c.flipped ? p.az - 180.0 : p.az;
            double el = c.flipped ? 180.0 - p.el : p.el;
            EXPECT_EQ(p.el > 90.0, c.flipped && el < 89.99) << c.what;
            EXPECT_GE(el, c.min_el - 0.005) << c.what;
            if (p.az == c.hold) continue;  // held at the end: the satellite is beyond it
            double u = wrap180(dir - c.az0) / c.sweep;
            ASSERT_TRUE(u >= -0.001 && u <= 1.001) << c.what << ": az " << p.az;
            // Two decimals on the wire: 0.005 in el, and in az, which
            // places u to 0.005 / sweep.
            EXPECT_NEAR(el, pass.el(u), 0.006 + c.peak * PI * 0.006 / std::fabs(c.sweep)) << c.what << ": u " << u;
        }
        // Never a turn mid-pass: no step between commands beyond what
        // the satellite moves between two updates.
        EXPECT_EQ(jumps, 0) << c.what;
        // A pass that leaves the range is told before AOS, once.
        int told = 0;
        for (const follow_event &e : events) {
            if (e.kind == follow_event_kind::aos) break;
            told += e.kind == follow_event_kind::notice && e.message.find("no azimuth path avoids a turn") != std::string::npos;
        }
        EXPECT_EQ(told, std::isnan(c.hold) ? 0 : 1) << c.what << "\n" << log_text(events);
        // The first command (sent ahead of the pass, to its first
        // direction at or above min-el) comes within one update of the
        // rise above min-el.
        double first_el = c.flipped ? 180.0 - sent.front().el : sent.front().el;
        EXPECT_LT(first_el, c.min_el + c.peak * PI / 600.0 + 0.01) << c.what;
        // One command per update while the satellite is above min-el.
        double up_fraction = 1.0 - 2.0 * std::asin(c.min_el / c.peak) / PI;
        EXPECT_NEAR(static_cast<double>(sent.size()), up_fraction * 600.0, 3.0) << c.what;
    }
}

/* Three satellites: A (SAT-0, 30 degrees high) and B (SAT-1, 20 degrees)
 * overlap, C (SAT-2) comes 20 minutes after A, and SAT-1 passes again an
 * hour later. The session tells its plan first, follows the passes it
 * took in order, sends the rotator to each AOS direction in time for a
 * turn at 3 degrees a second (from where it reports to be), parks it
 * between passes when there is time to come back, and ends after
 * --passes, or at --until. */
TEST(TrackFollow, SeveralSatellitesOneAfterAnother)
{
    synthetic_pass a, b, c, d;
    a.aos = T0 + 600.0 * S;
    a.az0 = 100.0;
    a.sweep = 60.0;
    a.peak = 30.0;
    b.aos = T0 + 900.0 * S;
    b.az0 = 200.0;
    b.sweep = -60.0;
    b.peak = 20.0;
    c.aos = a.los() + 1200.0 * S;
    c.az0 = 170.0;
    c.sweep = 80.0;
    c.peak = 50.0;
    d.aos = c.los() + 3600.0 * S;
    d.peak = 10.0;
    const fleet sats = {{a}, {b, d}, {c}};
    struct {
        const char *what;
        int passes;
        double until;
        std::vector<double> priority;
        std::vector<std::string> plan;        // the plan lines, without their time
        std::vector<std::string> followed;    // the satellites, in order
        bool until_reached;
    } cases[] = {
        {"two passes", 2, std::numeric_limits<double>::infinity(), {},
         {"plan take pass 1 SAT-0 AOS 2023-02-25 00:10:00 LOS 2023-02-25 00:20:00 culmination 30.0",
          "plan skip SAT-1 AOS 2023-02-25 00:15:00 LOS 2023-02-25 00:25:00 culmination 20.0: overlaps SAT-0 "
          "(culmination 30 over 20)",
          "plan take pass 2 SAT-2 AOS 2023-02-25 00:40:00 LOS 2023-02-25 00:50:00 culmination 50.0"},
         {"SAT-0", "SAT-2"}, false},
        {"the higher priority", 2, std::numeric_limits<double>::infinity(), {0, 1, 0},
         {"plan skip SAT-0 AOS 2023-02-25 00:10:00 LOS 2023-02-25 00:20:00 culmination 30.0: overlaps SAT-1 "
          "(priority 1 over 0)",
          "plan take pass 1 SAT-1 AOS 2023-02-25 00:15:00 LOS 2023-02-25 00:25:00 culmination 20.0",
          "plan take pass 2 SAT-2 AOS 2023-02-25 00:40:00 LOS 2023-02-25 00:50:00 culmination 50.0"},
         {"SAT-1", "SAT-2"}, false},
        {"until a second before C's LOS", 10000, c.los() - 1.0 * S, {},
         {"plan take pass 1 SAT-0 AOS 2023-02-25 00:10:00 LOS 2023-02-25 00:20:00 culmination 30.0",
          "plan skip SAT-1 AOS 2023-02-25 00:15:00 LOS 2023-02-25 00:25:00 culmination 20.0: overlaps SAT-0 "
          "(culmination 30 over 20)",
          "plan skip SAT-2 AOS 2023-02-25 00:40:00 LOS 2023-02-25 00:50:00 culmination 50.0: ends after the "
          "session's end"},
         {"SAT-0"}, true},
    };
    for (const auto &k : cases) {
        instant_rotator state;
        fake_daemon rot(state.answer());
        follow_options o = rotator_options(rot.port());
        o.range = {-180, 450};
        o.park = true;
        o.park_az_deg = 90.0;
        o.park_el_deg = 45.0;
        o.passes = k.passes;
        o.until_mjd = k.until;
        virtual_clock vc;
        std::vector<follow_event> events;
        follow_result res = follow_session(o, sky_of(sats), passes_of(sats, k.priority), vc.fn(),
                                           [&](const follow_event &e) { events.push_back(e); });
        ASSERT_TRUE(res.status.ok()) << k.what << ": " << res.status.message;
        EXPECT_EQ(res.passes_done, static_cast<int>(k.followed.size())) << k.what;
        EXPECT_EQ(res.until_reached, k.until_reached) << k.what;
        std::vector<std::string> plan;
        for (const follow_event &e : of_kind(events, follow_event_kind::plan)) {
            std::string line = format_event_plain(e);
            plan.push_back(line.substr(20, line.size() - 21));
        }
        EXPECT_EQ(plan, k.plan) << k.what;
        // Told before anything else.
        for (size_t i = 0; i < k.plan.size(); ++i) EXPECT_EQ(events.at(i).kind, follow_event_kind::plan) << k.what;
        std::vector<std::string> followed;
        for (const follow_event &e : of_kind(events, follow_event_kind::aos)) followed.push_back(e.satellite);
        EXPECT_EQ(followed, k.followed) << k.what;
        auto summaries = of_kind(events, follow_event_kind::pass);
        ASSERT_EQ(summaries.size(), k.followed.size()) << k.what;
        for (const follow_event &e : summaries) EXPECT_NEAR(e.aos_offset_deg, 0.0, 0.006) << k.what;
        EXPECT_EQ(events.back().kind, follow_event_kind::parked) << k.what;
        bool told_end = false;
        for (const follow_event &e : of_kind(events, follow_event_kind::notice))
            told_end = told_end || e.message == "no more passes end before 2023-02-25 00:49:59";
        EXPECT_EQ(told_end, k.until_reached) << k.what;
    }

    // When the rotator turns: each AOS direction at the pass's start
    // (elevation 0), sent the turn's time at 3 degrees a second plus 5 s
    // ahead of the AOS, from where the rotator reports to be: 0,0 at
    // first, the park position after the first pass (parked as there is
    // time to go there and back).
    instant_rotator state;
    fake_daemon rot(state.answer());
    follow_options o = rotator_options(rot.port());
    o.range = {-180, 450};
    o.park = true;
    o.park_az_deg = 90.0;
    o.park_el_deg = 45.0;
    o.passes = 2;
    virtual_clock vc;
    std::vector<follow_event> events;
    follow_result res =
        follow_session(o, sky_of(sats), passes_of(sats), vc.fn(), [&](const follow_event &e) { events.push_back(e); });
    ASSERT_TRUE(res.status.ok()) << res.status.message;
    auto turns = of_kind(events, follow_event_kind::preposition);
    ASSERT_EQ(turns.size(), 2u) << log_text(events);
    EXPECT_NEAR((a.aos - turns[0].mjd) / S, 100.0 / 3.0 + 5.0, 1e-3);
    EXPECT_NEAR(turns[0].rotator_az_deg, 100.0, 1e-9);
    EXPECT_NEAR(turns[0].rotator_el_deg, 0.0, 1e-9);
    EXPECT_NEAR((c.aos - turns[1].mjd) / S, 80.0 / 3.0 + 5.0, 1e-3);
    EXPECT_NEAR(turns[1].rotator_az_deg, 170.0, 1e-9);
    std::vector<std::string> order;
    for (const follow_event &e : events)
        if (e.kind == follow_event_kind::parked || e.kind == follow_event_kind::aos || e.kind == follow_event_kind::los)
            order.push_back(event_kind_name(e.kind));
    EXPECT_EQ(order, (std::vector<std::string>{"AOS", "LOS", "park", "AOS", "LOS", "park"})) << log_text(events);
    // The first update of each pass finds the rotator on the satellite.
    for (const follow_event &e : events)
        if (e.kind == follow_event_kind::tracking && e.mjd == e.aos_mjd) {
            EXPECT_TRUE(e.rotator_read);
            EXPECT_NEAR(e.rotator_read_az_deg, e.sky.az_deg, 0.006) << utc_text(e.mjd);
            EXPECT_NEAR(e.rotator_read_el_deg, e.sky.el_deg, 0.006) << utc_text(e.mjd);
        }
}

namespace {

/* A radio that takes every frequency and reports the last one it took. */
class echo_radio {
  public:
    fake_daemon::answer_fn answer()
    {
        return [this](const std::string &line, bool *) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (line == "f") return std::to_string(hz_) + "\n";
            if (line == "s") return std::string("0\nVFOA\n");
            if (line.rfind("F ", 0) == 0) {
                hz_ = std::atoll(line.c_str() + 2);
                return std::string("RPRT 0\n");
            }
            return std::string("RPRT -4\n");
        };
    }

  private:
    std::mutex mutex_;
    long long hz_ = 145000000;
};

std::vector<long long> frequencies_sent(const fake_daemon &fake)
{
    std::vector<long long> out;
    for (const std::string &line : fake.lines())
        if (line.rfind("F ", 0) == 0) out.push_back(std::atoll(line.c_str() + 2));
    return out;
}

} // namespace

/* A position goes out only when it moved more than --tolerance from the
 * last one sent (and at the first and last update); a frequency only
 * when it moved more than --freq-step. Fewer commands than without, and
 * none closer to the one before. */
TEST(TrackFollow, TolerancesThinTheCommands)
{
    synthetic_pass pass;  // 40 degrees in 10 minutes, 15 high, +-2.9 kHz at 145.8 MHz
    struct sent {
        std::vector<position> positions;
        std::vector<long long> frequencies;
        follow_event last;  // the last update
    };
    auto run = [&](double tolerance, double step) {
        instant_rotator state;
        echo_radio radio;
        fake_daemon rot(state.answer()), rig(radio.answer());
        follow_options o = rotator_options(rot.port());
        o.use_radio = true;
        o.radio = {"127.0.0.1", rig.port()};
        o.link.downlink_hz = 145.8e6;
        o.tolerance_deg = tolerance;
        o.freq_step_hz = step;
        virtual_clock vc;
        sent out;
        follow_result res = follow_session(o, sky_of(pass), passes_of({pass}), vc.fn(), [&](const follow_event &e) {
            if (e.kind == follow_event_kind::tracking) out.last = e;
        });
        EXPECT_TRUE(res.status.ok()) << res.status.message;
        out.positions = positions_sent(rot);
        out.frequencies = frequencies_sent(rig);
        return out;
    };
    const sent every = run(0.0, 0.0);
    const sent thin = run(0.5, 10.0);
    // 600 updates: at 0.067 degrees a second a position every 7 s or so;
    // 5.8 kHz of Doppler shift in all, at most 15 Hz a second.
    EXPECT_GT(every.positions.size(), 550u);
    EXPECT_LT(thin.positions.size(), every.positions.size() / 4);
    EXPECT_LT(thin.frequencies.size(), every.frequencies.size());
    ASSERT_GT(thin.positions.size(), 3u);
    for (size_t i = 1; i + 1 < thin.positions.size(); ++i) {
        const position &p = thin.positions[i], &q = thin.positions[i - 1];
        EXPECT_GT(std::max(std::fabs(p.az - q.az), std::fabs(p.el - q.el)), 0.5) << "command " << i;
    }
    // The last update goes out whatever it moved: the rotator ends on the
    // satellite.
    EXPECT_NEAR(thin.positions.back().az, thin.last.sky.az_deg, 0.006);
    EXPECT_NEAR(thin.positions.back().el, thin.last.sky.el_deg, 0.006);
    ASSERT_GT(thin.frequencies.size(), 2u);
    for (size_t i = 1; i < thin.frequencies.size(); ++i)
        EXPECT_GT(std::llabs(thin.frequencies[i] - thin.frequencies[i - 1]), 10) << "command " << i;
    // Within the step of the Doppler formula at the last update.
    EXPECT_LE(std::llabs(thin.frequencies.back() - expected_down(pass, 145.8e6, pass.u(thin.last.mjd))), 10);
}

/* The operator tunes a linear transponder by hand mid-pass ("F" from
 * another client of the dummy radio): the session takes the new
 * frequency as the operator's choice and keeps it, within the frequency
 * step of the Doppler formula applied to the frequency at the satellite
 * that the radio's frequency meant when the session read it, with the
 * uplink across the transponder (inverting or not); an FM mode is set
 * back. */
TEST(TrackFollow, TuningByHandIsKeptAcrossALinearTransponder)
{
    const link_plan fo29{"SSB", 435.85e6, 145.95e6, true, true, 435.8e6, 435.9e6, 145.9e6, 146.0e6};
    const link_plan ao7{"SSB", 145.95e6, 432.15e6, true, false, 145.925e6, 145.975e6, 432.125e6, 432.175e6};
    const link_plan fm{"FM", 145.8e6, 435.0e6};
    struct {
        const char *what;
        link_plan link;
        bool kept;
    } cases[] = {
        {"inverting (435.8-435.9 from 146.0-145.9)", fo29, true},
        {"not inverting (145.925-145.975 from 432.125-432.175)", ao7, true},
        {"FM", fm, false},
    };
    for (const auto &c : cases) {
        hamlib_daemon rig("rigctld");
        std::string why;
        ASSERT_TRUE(rig.start(0, &why)) << why;
        hamlib_client hand = connect_to(rig.port());
        split_on(hand);
        synthetic_pass pass;
        pass.duration = 150.0;  // the dummy radio takes 40 ms for "F" and 20 for "I"
        follow_options o;
        o.use_rotator = false;
        o.use_radio = true;
        o.radio = {"127.0.0.1", rig.port()};
        o.link = c.link;
        o.interval_s = 2.0;
        const double step = o.freq_step_hz;
        virtual_clock vc;
        double tuned_at = 0.0, read_at = 0.0;
        long long tuned_to = 0;
        struct check {
            double u;
            long long down, up;
        };
        std::vector<check> checks;
        std::vector<follow_event> events;
        follow_result res = follow_session(o, sky_of(pass), passes_of({pass}), vc.fn(), [&](const follow_event &e) {
            events.push_back(e);
            if (e.kind != follow_event_kind::tracking) return;
            double u = pass.u(e.mjd);
            if (tuned_at == 0.0 && u >= 0.3) {
                // The operator turns the dial 2.5 kHz up from where the
                // radio is.
                long long at = 0;
                ASSERT_TRUE(hand.get_frequency(&at).ok());
                tuned_to = at + 2500;
                ASSERT_TRUE(hand.set_frequency(tuned_to).ok());
                tuned_at = e.mjd;
            } else if (tuned_at != 0.0 && read_at == 0.0) {
                read_at = e.mjd;  // the update that read it
            } else if (read_at != 0.0 && checks.size() < 20 && (u > 0.4 + 0.03 * checks.size())) {
                check k{u, 0, 0};
                ASSERT_TRUE(hand.get_frequency(&k.down).ok());
                ASSERT_TRUE(hand.get_split_frequency(&k.up).ok());
                checks.push_back(k);
            }
        });
        ASSERT_TRUE(res.status.ok()) << c.what << ": " << res.status.message;
        ASSERT_GE(checks.size(), 12u) << c.what;
        // The downlink at the satellite the radio's frequency meant.
        const double beta = pass.rate(pass.u(read_at)) / C_KM_S;
        const double at_satellite = c.kept ? static_cast<double>(tuned_to) / (1.0 - beta) : c.link.downlink_hz;
        const double uplink = !c.kept ? c.link.uplink_hz
                              : c.link.inverting ? c.link.up_high_hz - (at_satellite - c.link.down_low_hz)
                                                 : c.link.up_low_hz + (at_satellite - c.link.down_low_hz);
        for (const check &k : checks) {
            double b = pass.rate(k.u) / C_KM_S;
            EXPECT_LE(std::fabs(static_cast<double>(k.down) - at_satellite * (1.0 - b)), step + 1.0)
                << c.what << " u " << k.u << ": " << k.down;
            EXPECT_LE(std::fabs(static_cast<double>(k.up) - uplink * (1.0 + b)), step + 1.0)
                << c.what << " u " << k.u << ": " << k.up;
        }
        int notes = 0;
        for (const follow_event &e : of_kind(events, follow_event_kind::notice))
            notes += e.message.find(": tuned by hand to ") != std::string::npos;
        EXPECT_EQ(notes, c.kept ? 1 : 0) << c.what << "\n" << log_text(events);
        auto summary = of_kind(events, follow_event_kind::pass);
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_EQ(summary[0].tunings, c.kept ? 1 : 0) << c.what;
        EXPECT_NEAR(summary[0].link_downlink_hz, at_satellite, 0.5) << c.what;
        EXPECT_NEAR(summary[0].link_uplink_hz, uplink, 0.5) << c.what;
    }
}

TEST(TrackFollow, ParksAfterLosAndOnStop)
{
    synthetic_pass first, second;
    first.az0 = 100.0;
    second.az0 = 200.0;
    second.aos = first.los() + 3600.0 * S;
    struct {
        const char *what;
        double stop_at;  // MJD at which the stop flag is set (0: never)
        int passes_done;
        bool stopped;
        int parks;
    } cases[] = {
        {"two passes", 0.0, 2, false, 2},
        {"stop in the second pass", second.aos + 300.0 * S, 1, true, 2},
        {"stop while waiting", T0 + 30.0 * S, 0, true, 1},
    };
    for (const auto &c : cases) {
        fake_daemon fake(taking_rotator);
        follow_options o = rotator_options(fake.port());
        o.park = true;
        o.park_az_deg = 90.0;
        o.park_el_deg = 10.0;
        o.passes = 2;
        std::atomic<bool> stop{false};
        o.stop = &stop;
        virtual_clock vc;
        std::vector<follow_event> events;
        double set_at = 0.0;
        follow_result res = follow_session(o, sky_of(fleet{{first, second}}), passes_of({first, second}), vc.fn(),
                                           [&](const follow_event &e) {
                                               events.push_back(e);
                                               if (c.stop_at != 0.0 && e.mjd >= c.stop_at && !stop) {
                                                   stop = true;
                                                   set_at = e.mjd;
                                               }
                                           });
        ASSERT_TRUE(res.status.ok()) << c.what << ": " << res.status.message;
        EXPECT_EQ(res.passes_done, c.passes_done) << c.what;
        EXPECT_EQ(res.stopped, c.stopped) << c.what;
        std::vector<std::string> lines = fake.lines();
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.back(), "P 90.00 10.00") << c.what;
        int parks = 0, moves = 0;
        for (const std::string &l : lines) {
            parks += l == "P 90.00 10.00";
            moves += l.rfind("P ", 0) == 0;
        }
        EXPECT_EQ(parks, c.parks) << c.what;
        // Every move and parking was taken; the tally counts them, and
        // the updates that wanted a position (an unchanged one is not
        // sent again) are at least as many.
        EXPECT_EQ(res.rotator.accepted, moves) << c.what;
        EXPECT_GE(res.rotator.wanted, res.rotator.accepted) << c.what;
        EXPECT_EQ(res.radio.wanted, 0) << c.what;
        ASSERT_EQ(of_kind(events, follow_event_kind::parked).size(), static_cast<size_t>(c.parks)) << c.what;
        if (c.stopped) {
            EXPECT_EQ(events.back().kind, follow_event_kind::stopped) << c.what;
            EXPECT_LE((events.back().mjd - set_at) / S, 1.0 + 1e-6) << c.what;  // within an update
        }
    }
}

TEST(TrackFollow, UnchangedCommandsGoOutOnceAndAgainAfterAReconnection)
{
    // A satellite standing still for two minutes: the same position and
    // frequency at every update. Each stand-in hangs up once mid-pass,
    // as a daemon restarting would; the reads at every update notice it.
    auto hanging_once = [](std::atomic<int> *count, int at) {
        return [count, at](const std::string &line, bool *hang_up) {
            if (++*count == at) {
                *hang_up = true;
                return std::string();
            }
            if (line == "p") return std::string("100.00\n30.00\n");
            if (line == "f") return std::string("145800000\n");
            return std::string("RPRT 0\n");
        };
    };
    std::atomic<int> rot_lines{0}, rig_lines{0};
    fake_daemon rot(hanging_once(&rot_lines, 20)), rig(hanging_once(&rig_lines, 10));
    follow_options o = rotator_options(rot.port());
    o.use_radio = true;
    o.radio = {"127.0.0.1", rig.port()};
    o.link.downlink_hz = 145.8e6;
    sky_source still = [](size_t, double, sky_point *out, std::string *) {
        *out = {100.0, 30.0, 1000.0, 0.0};
        return true;
    };
    pass_candidate pass;
    pass.aos_mjd = T0 + 10.0 * S;
    pass.los_mjd = T0 + 130.0 * S;
    pass.tca_mjd = T0 + 70.0 * S;
    candidate_source one = [pass](double, double, std::vector<pass_candidate> *out, std::string *) {
        out->push_back(pass);
        return true;
    };
    virtual_clock vc;
    std::vector<follow_event> events;
    follow_result res = follow_session(o, still, one, vc.fn(), [&](const follow_event &e) { events.push_back(e); });
    ASSERT_TRUE(res.status.ok()) << res.status.message;
    EXPECT_EQ(rot.connections(), 2) << log_text(events);
    EXPECT_EQ(rig.connections(), 2) << log_text(events);
    EXPECT_EQ(of_kind(events, follow_event_kind::recovered).size(), 2u) << log_text(events);
    // Over 120 updates each value goes out once, and once more to the
    // daemon that may have restarted; the first command after the
    // reconnection is that one.
    for (const fake_daemon *d : {&rot, &rig}) {
        const std::string set = d == &rot ? "P 100.00 30.00" : "F 145800000";
        std::vector<std::string> lines = d->lines();
        int sets = 0;
        for (const std::string &l : lines) sets += l == set;
        EXPECT_EQ(sets, 2) << set << "\n" << log_text(events);
        const int hung = d == &rot ? 20 : 10;
        ASSERT_GT(lines.size(), static_cast<size_t>(hung + 2));
        size_t again = 0;
        for (size_t i = static_cast<size_t>(hung); i < lines.size() && again == 0; ++i)
            if (lines[i][0] >= 'A' && lines[i][0] <= 'Z') again = i;
        ASSERT_GT(again, 0u);
        EXPECT_EQ(lines[again], set);
    }
}

TEST(TrackFollow, RefusalsAreReportedOnceAndTrackingGoesOn)
{
    std::atomic<int> answered{0};
    fake_daemon fake([&](const std::string &line, bool *) {
        ++answered;
        return std::string(line == "p" ? "0.00\n0.00\n" : "RPRT -9\n");
    });
    synthetic_pass pass;
    follow_options o = rotator_options(fake.port());
    o.range = {-180, 450};
    virtual_clock vc;
    std::vector<follow_event> events;
    follow_result res = follow_session(o, sky_of(pass), passes_of({pass}), vc.fn(),
                                       [&](const follow_event &e) { events.push_back(e); });
    ASSERT_TRUE(res.status.ok()) << res.status.message;
    EXPECT_EQ(res.passes_done, 1);
    auto faults = of_kind(events, follow_event_kind::fault);
    ASSERT_EQ(faults.size(), 1u) << log_text(events);
    EXPECT_NE(faults[0].message.find("refused: RPRT -9 (Command rejected by the rig)"), std::string::npos)
        << faults[0].message;
    EXPECT_EQ(fake.connections(), 1);          // a refusal keeps the connection
    EXPECT_GT(positions_sent(fake).size(), 500u);  // and each update tries again
    // It was asked at every update and took nothing.
    EXPECT_EQ(res.rotator.accepted, 0);
    EXPECT_EQ(static_cast<size_t>(res.rotator.wanted), positions_sent(fake).size());
}

TEST(TrackFollow, SilentDaemonTimesOutAndIsRetriedWithBackOff)
{
    // An empty reply without a hang-up sends nothing and leaves the connection open, so only the
    // client's own timeout can end the wait.
    fake_daemon fake([](const std::string &, bool *) { return std::string(); });
    synthetic_pass pass;
    pass.duration = 120.0;
    follow_options o = rotator_options(fake.port());
    // The timeout passes in real time while the virtual clock stands, so a short one keeps the
    // test quick without changing the number of retries.
    o.timeouts = {1.0, 0.05};
    virtual_clock vc;
    std::vector<follow_event> events;
    follow_result res = follow_session(o, sky_of(pass), passes_of({pass}), vc.fn(),
                                       [&](const follow_event &e) { events.push_back(e); });
    ASSERT_TRUE(res.status.ok()) << res.status.message;
    EXPECT_EQ(res.passes_done, 1);
    auto faults = of_kind(events, follow_event_kind::fault);
    ASSERT_EQ(faults.size(), 1u) << log_text(events);
    EXPECT_NE(faults[0].message.find("no answer to 'p' within 0.05 s"), std::string::npos) << faults[0].message;
    // 180 s of clock: retries at 0.5, 1, 2, 4, then every 8 s.
    EXPECT_GE(fake.connections(), 180 / 9);
    // Each timeout closes the connection, so connections count the attempts: 60 s of waiting and
    // 120 s of pass allow 20 to 28 of them.
    EXPECT_LE(fake.connections(), 6 + 180 / 8);
}

TEST(TrackFollow, BadOptionsAndFailingSourcesEndTheSession)
{
    struct {
        const char *what;
        std::function<void(follow_options &)> change;
        const char *message;
    } cases[] = {
        {"nothing to drive", [](follow_options &o) { o.use_rotator = false; }, "nothing to drive"},
        {"zero interval", [](follow_options &o) { o.interval_s = 0; }, "interval"},
        {"NaN interval", [](follow_options &o) { o.interval_s = std::nan(""); }, "interval"},
        {"no passes", [](follow_options &o) { o.passes = 0; }, "passes"},
        {"min-el", [](follow_options &o) { o.min_el_deg = 91; }, "min-el"},
        {"empty range", [](follow_options &o) { o.range = {10, 10}; }, "azimuth range"},
        {"park el 120 without flip", [](follow_options &o) { o.park = true; o.park_el_deg = 120; }, "park"},
        {"radio without frequency", [](follow_options &o) { o.use_radio = true; }, "no downlink or uplink"},
        {"radio without frequency for any satellite",
         [](follow_options &o) {
             o.use_radio = true;
             o.links.resize(3);
         },
         "no downlink or uplink"},
        {"negative frequency", [](follow_options &o) { o.use_radio = true; o.link.downlink_hz = -1; }, "frequencies"},
        {"a satellite's passband upside down",
         [](follow_options &o) {
             o.use_radio = true;
             o.link.downlink_hz = 145.8e6;
             o.links.resize(2);
             o.links[1].transponder = true;
             o.links[1].downlink_hz = 435.85e6;
             o.links[1].down_low_hz = 435.9e6;
             o.links[1].down_high_hz = 435.8e6;
         },
         "frequencies of satellite 2: a transponder's downlink passband must have edges LOW < HIGH"},
        {"passbands of two widths",
         [](follow_options &o) {
             o.use_radio = true;
             o.link = {"SSB", 435.85e6, 145.95e6, true, true, 435.8e6, 435.9e6, 145.9e6, 146.1e6};
         },
         "the passbands are 200 kHz (uplink) and 100 kHz (downlink) wide"},
        {"no slew", [](follow_options &o) { o.slew_deg_s = 0; }, "slew"},
        {"NaN clock speed", [](follow_options &o) { o.clock_speed = std::nan(""); }, "clock speed"},
        {"negative tolerance", [](follow_options &o) { o.tolerance_deg = -0.1; }, "tolerance"},
        {"NaN frequency step", [](follow_options &o) { o.freq_step_hz = std::nan(""); }, "frequency step"},
        {"NaN end", [](follow_options &o) { o.until_mjd = std::nan(""); }, "until"},
        {"zero timeout", [](follow_options &o) { o.timeouts.answer_s = 0; }, "timeouts"},
        {"back-off upside down", [](follow_options &o) { o.backoff_max_s = 0.1; }, "back-off"},
    };
    for (const auto &c : cases) {
        follow_options o = rotator_options(free_local_port());
        c.change(o);
        track_status st = check_follow_options(o);
        EXPECT_EQ(st.kind, track_fault::bad_option) << c.what;
        EXPECT_NE(st.message.find(c.message), std::string::npos) << c.what << ": " << st.message;
        virtual_clock vc;
        follow_result res = follow_session(o, sky_of(synthetic_pass{}), passes_of(fleet{}), vc.fn(), nullptr);
        EXPECT_EQ(res.status.kind, track_fault::bad_option) << c.what;
    }
    EXPECT_TRUE(check_follow_options(rotator_options(4533)).ok());
    follow_options flip = rotator_options(4533);
    flip.flip = true;
    flip.park = true;
    flip.park_el_deg = 120;
    EXPECT_TRUE(check_follow_options(flip).ok());

    // The sources and the clock failing: an error, after parking the
    // rotator that was pointed at the sky.
    synthetic_pass pass;
    struct {
        const char *what;
        sky_source sky;
        candidate_source passes;
        bool still_clock;
        track_fault kind;
        const char *message;
        bool parks;
    } failing[] = {
        {"no pass", sky_of(pass), passes_of(fleet{}), false, track_fault::source, "no pass to follow after "
         "2023-02-25 00:00:00 within 30 days", false},
        {"only passes already over", sky_of(pass), passes_of({[] {
             synthetic_pass over;
             over.aos = T0 - 1.0;
             return over;
         }()}),
         false, track_fault::source, "within 30 days", false},
        {"the pass search fails", sky_of(pass),
         [](double, double, std::vector<pass_candidate> *, std::string *why) {
             *why = "the planner has no station";
             return false;
         },
         false, track_fault::source, "the planner has no station", false},
        {"position lost mid-pass",
         [pass](size_t, double mjd, sky_point *out, std::string *why) {
             *out = pass.at(mjd);
             *why = "decayed";
             return pass.u(mjd) < 0.5;
         },
         passes_of({pass}), false, track_fault::source, "decayed", true},
        {"clock stands still", sky_of(pass), passes_of({pass}), true, track_fault::clock, "does not advance", false},
    };
    for (const auto &f : failing) {
        fake_daemon fake(taking_rotator);
        follow_options o = rotator_options(fake.port());
        o.park = true;
        o.park_az_deg = 90.0;
        virtual_clock vc;
        long readings = 0;
        track_clock clock = f.still_clock ? track_clock([&readings](double) {
            ++readings;
            return T0;
        })
                                          : vc.fn();
        follow_result res = follow_session(o, f.sky, f.passes, clock, nullptr);
        /* A clock that stands still is noticed within a few thousand
         * readings, not after endless waiting. */
        EXPECT_LT(readings, 5000) << f.what;
        EXPECT_EQ(res.status.kind, f.kind) << f.what;
        EXPECT_NE(res.status.message.find(f.message), std::string::npos) << f.what << ": " << res.status.message;
        std::vector<std::string> lines = fake.lines();
        EXPECT_EQ(!lines.empty() && lines.back() == "P 90.00 0.00", f.parks) << f.what;
    }
}

/* ---- split, clock, status text ---- */

TEST(TrackFollow, UplinkOnlyWhenTheRadioIsInSplit)
{
    hamlib_daemon rig("rigctld");
    std::string why;
    ASSERT_TRUE(rig.start(0, &why)) << why;
    synthetic_pass pass;
    pass.aos = T0 + 5.0 * S;
    pass.duration = 20.0;
    follow_options o;
    o.use_rotator = false;
    o.use_radio = true;
    o.radio = {"127.0.0.1", rig.port()};
    o.link.downlink_hz = 145.8e6;
    o.link.uplink_hz = 435.0e6;
    hamlib_client c = connect_to(rig.port());
    virtual_clock vc;
    std::vector<follow_event> events;
    follow_result res = follow_session(o, sky_of(pass), passes_of({pass}), vc.fn(),
                                       [&](const follow_event &e) { events.push_back(e); });
    ASSERT_TRUE(res.status.ok()) << res.status.message;
    auto notes = of_kind(events, follow_event_kind::notice);
    ASSERT_EQ(notes.size(), 1u) << log_text(events);
    EXPECT_NE(notes[0].message.find("split is off, so the uplink is not set"), std::string::npos);
    long long down = 0, tx = 0;
    track_status st = c.get_frequency(&down);
    ASSERT_TRUE(st.ok()) << st.message;
    st = c.get_split_frequency(&tx);
    ASSERT_TRUE(st.ok()) << st.message;
    // The last update, a second before LOS.
    double u_last = (pass.duration - 1.0) / pass.duration;
    EXPECT_EQ(down, expected_down(pass, 145.8e6, u_last));
    EXPECT_NE(tx, expected_up(pass, 435.0e6, u_last));
    // No update shows the uplink it did not set; the radio took the downlinks.
    auto updates = of_kind(events, follow_event_kind::tracking);
    ASSERT_FALSE(updates.empty());
    for (const follow_event &e : updates) {
        EXPECT_GT(e.downlink_hz, 0);
        EXPECT_EQ(e.uplink_hz, 0);
    }
    EXPECT_EQ(res.radio.wanted, static_cast<long>(updates.size()));
    EXPECT_GT(res.radio.accepted, 0);
}

TEST(TrackClock, ScaledClockRunsFasterThanRealTime)
{
    track_clock clock = make_scaled_clock(T0, 600.0);
    double t0 = clock(0.0);
    EXPECT_NEAR(t0, T0, 1.0 * S);
    double t1 = clock(60.0);  // 0.1 s of real time
    // The clock may run over the wait but never return early; the session relies on that to
    // advance from one update to the next.
    EXPECT_GE((t1 - t0) / S, 60.0);
    EXPECT_LT((t1 - t0) / S, 60.0 + 600.0);  // a generous bound: one real second late
    // NaN as the start stands for the present time, and with a scale of 1 the clock then follows
    // the system's.
    track_clock now = make_scaled_clock(std::nan(""), 1.0);
    auto real = std::chrono::system_clock::now().time_since_epoch();
    // The Unix epoch, 1970-01-01, is MJD 40587; the seconds since then are turned into days.
    double mjd = 40587.0 + std::chrono::duration<double>(real).count() / 86400.0;
    EXPECT_NEAR(now(0.0), mjd, 2.0 * S);
}

/* While it waits, the loop's countdown is shown at its start, at each
 * whole minute and every update of the last ten seconds; the other
 * updates are not milestones. */
TEST(TrackFollow, CountdownMilestones)
{
    synthetic_pass pass;
    pass.aos = T0 + 135.0 * S;
    pass.duration = 30.0;
    fake_daemon fake(taking_rotator);
    follow_options o = rotator_options(fake.port());
    virtual_clock vc;
    std::vector<follow_event> events;
    follow_result res = follow_session(o, sky_of(pass), passes_of({pass}), vc.fn(),
                                       [&](const follow_event &e) { events.push_back(e); });
    ASSERT_TRUE(res.status.ok()) << res.status.message;
    std::vector<double> shown;
    long waiting = 0;
    for (const follow_event &e : of_kind(events, follow_event_kind::waiting)) {
        ++waiting;
        if (e.milestone) shown.push_back(std::round(e.seconds_to_aos));
    }
    EXPECT_GT(waiting, 100);
    EXPECT_EQ(shown, (std::vector<double>{135, 120, 60, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

/* The AOS event says "pass in progress" when the session joins a pass
 * after its AOS, not when the clock reads a moment past the AOS it
 * waited for (its waits end 0.2 s late, as sleeps do). */
TEST(TrackFollow, JoiningLateSaysThePassIsInProgress)
{
    synthetic_pass pass;
    pass.aos = T0 + 30.25 * S;
    pass.duration = 20.0;
    for (double start_s : {0.0, 30.0, 40.0}) {
        fake_daemon fake(taking_rotator);
        follow_options o = rotator_options(fake.port());
        double t = T0 + start_s * S;
        track_clock late = [&t](double wait_s) {
            if (wait_s > 0.0) t += (wait_s + 0.2) * S;
            return t;
        };
        std::vector<follow_event> events;
        follow_result res = follow_session(o, sky_of(pass), passes_of({pass}), late,
                                           [&](const follow_event &e) { events.push_back(e); });
        ASSERT_TRUE(res.status.ok()) << res.status.message;
        auto aos = of_kind(events, follow_event_kind::aos);
        ASSERT_EQ(aos.size(), 1u);
        EXPECT_EQ(aos[0].message, start_s > 30.25 ? "pass in progress" : "") << start_s;
    }
}

/* The calendar text of times about midnight, against the day count of
 * the calendar: every midnight of 2016-2020, a second before, at and
 * half a second after. */
TEST(TrackStatusText, MidnightsBelongToTheirDays)
{
    const double jan1_2016 = 57388.0;
    for (int day = 0; day < 1827; ++day) {
        const double midnight = jan1_2016 + day;
        const std::string date = utc_text(midnight).substr(0, 10);
        EXPECT_EQ(utc_text(midnight), date + " 00:00:00");
        EXPECT_EQ(utc_text(midnight + 0.4 * S), date + " 00:00:00");
        EXPECT_EQ(utc_text(midnight - 1.0 * S).substr(11), "23:59:59");
        EXPECT_NE(utc_text(midnight - 1.0 * S).substr(0, 10), date);
        if (day > 0) {
            EXPECT_EQ(utc_text(midnight - 1.0 * S).substr(0, 10), utc_text(midnight - 1.0).substr(0, 10));
        }
    }
    EXPECT_EQ(utc_text(jan1_2016 + 59), "2016-02-29 00:00:00");
    EXPECT_EQ(utc_text(jan1_2016 + 1826), "2020-12-31 00:00:00");
}

TEST(TrackStatusText, TimesAndLineForms)
{
    EXPECT_EQ(utc_text(58139.0), "2018-01-21 00:00:00");
    EXPECT_EQ(utc_text(58139.5 + 0.4999 * S), "2018-01-21 12:00:00");
    EXPECT_EQ(utc_text(58139.0 - 0.3 * S), "2018-01-21 00:00:00");  // rounds into the next day
    // Rounding to the nearest second must carry into the date: 86399.6 s becomes 86400, thus the
    // next day, and not 24:00:00.
    EXPECT_EQ(utc_text(51544.0 + 86399.6 * S), "2000-01-02 00:00:00");
    // 2000 is divisible by 400 and so a leap year, although it ends a century.
    EXPECT_EQ(utc_text(51603.0), "2000-02-29 00:00:00");
    // A day number far beyond any calendar date that could be printed falls back to the plain MJD.
    EXPECT_EQ(utc_text(1e9), "MJD 1000000000.00000");

    // This one event is changed step by step through the following checks, so each expected line
    // depends on the fields set before it and the order can't be changed.
    follow_event e;
    e.kind = follow_event_kind::tracking;
    e.mjd = 58139.0 + 754.0 * S;
    e.pass = 1;
    e.sky = {123.456, 12.345, 1234.56, -5.4321};
    e.rotator_moved = true;
    e.rotator_az_deg = -236.544;
    e.rotator_el_deg = 12.345;
    e.radio_tuned = true;
    e.downlink_hz = 145802345;
    e.uplink_hz = 435007654;
    EXPECT_EQ(format_event_plain(e), "2018-01-21 00:12:34 track pass 1 az 123.46 el 12.35 range 1234.6 km rate "
                                     "-5.432 km/s rotator -236.54 12.35 down 145802345 Hz up 435007654 Hz\n");
    e.rotator_offline = true;
    e.radio_offline = true;
    // The last commanded values stay in the line and the offline marks follow them, so a reader
    // sees what the device was told before it was lost.
    EXPECT_EQ(format_event_plain(e), "2018-01-21 00:12:34 track pass 1 az 123.46 el 12.35 range 1234.6 km rate "
                                     "-5.432 km/s rotator -236.54 12.35 offline down 145802345 Hz up 435007654 Hz "
                                     "radio offline\n");
    e.rotator_offline = false;
    e.radio_offline = false;
    e.rotator_read = true;
    e.rotator_read_az_deg = -236.0;
    e.rotator_read_el_deg = 12.0;
    // The terminal form starts with a carriage return, clears the rest of the line and has no
    // newline, so each update writes over the one before; a shorter text leaves no remains of a
    // longer one.
    EXPECT_EQ(format_event_terminal(e), "\r2018-01-21 00:12:34  pass 1  az 123.5 el 12.3  1234.6 km  -5.432 km/s  "
                                        "rot -236.54 12.35 at -236.00 12.00  down 145.802345 MHz  up 435.007654 MHz\033[K");
    e.rotator_moved = false;
    e.radio_tuned = false;
    // The old azimuth is still in the event, but without rotator_moved it must show as "-"; the
    // frequencies disappear in the same way without radio_tuned.
    EXPECT_EQ(format_event_plain(e), "2018-01-21 00:12:34 track pass 1 az 123.46 el 12.35 range 1234.6 km rate "
                                     "-5.432 km/s rotator - at -236.00 12.00\n");

    follow_event w;
    w.kind = follow_event_kind::waiting;
    w.mjd = 58139.0;
    w.pass = 2;
    w.aos_mjd = 58139.0 + 3725.2 * S;
    w.seconds_to_aos = 3725.2;
    // A log would fill up with a line for each second of waiting, so the plain form prints only
    // the milestones.
    EXPECT_EQ(format_event_plain(w), "");
    w.milestone = true;
    // The two times round differently: AOS at 3725.2 s goes to the nearest second, 01:02:05, while
    // the countdown goes up to 1:02:06, so it doesn't reach zero before AOS.
    EXPECT_EQ(format_event_plain(w), "2018-01-21 00:00:00 wait pass 2 AOS 2018-01-21 01:02:05 in 1:02:06\n");
    EXPECT_EQ(format_event_terminal(w), "\r2018-01-21 00:00:00  pass 2  AOS in 1:02:06 at 2018-01-21 01:02:05\033[K");

    follow_event f;
    f.kind = follow_event_kind::fault;
    f.mjd = 58139.0;
    f.message = "rotator localhost:4533: connection refused";
    // The live line is cleared first and a newline follows, so the fault stays on the screen and
    // the next update starts on a line of its own.
    EXPECT_EQ(format_event_terminal(f), "\r\033[K2018-01-21 00:00:00 fault rotator localhost:4533: connection refused\n");
}

TEST(TrackStatusText, PlansSummariesAndJsonLines)
{
    follow_event p;
    p.kind = follow_event_kind::plan;
    p.mjd = 58139.75;
    p.satellite = "AO-85";
    p.aos_mjd = 58139.0 + 66118.0 * S;
    p.tca_mjd = 58139.0 + 66517.0 * S;
    p.los_mjd = 58139.0 + 66948.0 * S;
    p.culmination_deg = 31.36;
    p.message = "overlaps PCSAT (NO-44) (culmination 86.8 over 31.4)";
    EXPECT_EQ(format_event_plain(p), "2018-01-21 18:00:00 plan skip AO-85 AOS 2018-01-21 18:21:58 LOS 2018-01-21 "
                                     "18:35:48 culmination 31.4: overlaps PCSAT (NO-44) (culmination 86.8 over 31.4)\n");
    EXPECT_EQ(format_event_json(p),
              R"({"time":"2018-01-21T18:00:00Z","event":"plan","satellite":"AO-85","aos":"2018-01-21T18:21:58Z",)"
              R"("tca":"2018-01-21T18:28:37Z","los":"2018-01-21T18:35:48Z","culmination":31.36,"take":false,)"
              R"x("reason":"overlaps PCSAT (NO-44) (culmination 86.8 over 31.4)"})x"
              "\n");
    p.taken = true;
    p.pass = 2;
    EXPECT_EQ(format_event_plain(p), "2018-01-21 18:00:00 plan take pass 2 AO-85 AOS 2018-01-21 18:21:58 LOS "
                                     "2018-01-21 18:35:48 culmination 31.4\n");
    EXPECT_TRUE(event_in_log(p));

    p.message.clear();
    follow_event t = p;
    t.kind = follow_event_kind::preposition;
    t.mjd = 58139.0 + 66000.0 * S;
    t.rotator_az_deg = -41.5;
    t.rotator_el_deg = 0.0;
    t.seconds_to_aos = 118.0;
    EXPECT_EQ(format_event_plain(t), "2018-01-21 18:20:00 preposition rotator -41.50 0.00 pass 2 AOS in 0:01:58\n");

    follow_event s = p;
    s.kind = follow_event_kind::pass;
    s.mjd = p.los_mjd;
    s.with_rotator = true;
    s.with_radio = true;
    s.rotator_commands = 57;
    s.aos_offset_deg = 0.04;
    s.mode = "FM";
    s.link_downlink_hz = 145.98e6;
    s.link_uplink_hz = 435.25e6;
    s.radio_commands = 1;
    s.faults = 1;
    EXPECT_EQ(format_event_plain(s), "2018-01-21 18:35:48 pass 2 AO-85 AOS 2018-01-21 18:21:58 LOS 2018-01-21 "
                                     "18:35:48 culmination 31.4 at 2018-01-21 18:28:37; rotator 57 commands, 0.0 deg "
                                     "off at AOS; radio FM down 145.980000 MHz up 435.250000 MHz, 1 command; 1 fault\n");
    nlohmann::json j = nlohmann::json::parse(format_event_json(s));
    EXPECT_EQ(j["event"], "pass");
    EXPECT_EQ(j["pass"], 2);
    EXPECT_EQ(j["downlink_hz"], 145980000);
    EXPECT_EQ(j["uplink_hz"], 435250000);
    EXPECT_EQ(j["aos_offset"], 0.04);
    EXPECT_EQ(j["faults"], 1);
    EXPECT_EQ(j["los"], "2018-01-21T18:35:48Z");

    follow_event u;
    u.kind = follow_event_kind::tracking;
    u.mjd = 58139.0;
    u.pass = 1;
    u.satellite = "ISS";
    u.sky = {123.456, 12.345, 1234.56, -5.4321};
    u.rotator_moved = true;
    u.rotator_sent = true;
    u.rotator_az_deg = -236.544;
    u.rotator_el_deg = 12.345;
    u.radio_tuned = true;
    u.downlink_hz = 145802345;
    EXPECT_FALSE(event_in_log(u));
    EXPECT_EQ(format_event_json(u),
              R"({"time":"2018-01-21T00:00:00Z","event":"track","pass":1,"satellite":"ISS","az":123.46,"el":12.35,)"
              R"("range_km":1234.6,"range_rate_km_s":-5.432,"rotator":{"az":-236.54,"el":12.35,"sent":true,)"
              R"("flipped":false},"downlink_hz":145802345})"
              "\n");
    follow_event w;
    w.kind = follow_event_kind::waiting;
    EXPECT_EQ(format_event_json(w), "");
    EXPECT_FALSE(event_in_log(w));
}
