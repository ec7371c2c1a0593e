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

#include <atomic>
#include <chrono>
#include <thread>

#include "hamlib_daemon.h"
#include "track.h"

namespace {

constexpr double T0 = 60000.0;           /* MJD where the tests' clocks start */
constexpr double S = 1.0 / 86400.0;      /* one second in days */
constexpr double PI = 3.141592653589793;
constexpr double C_KM_S = 299792.458;    /* km/s */

/* A smooth synthetic pass: over `duration` seconds from AOS the azimuth
 * sweeps linearly from az0 by `sweep` degrees, the elevation is
 * peak sin(pi u), the range rate -rr cos(pi u) (approaching, then
 * receding) for u = 0..1. */
struct synthetic_pass {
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
    pass_window window() const
    {
        pass_window w{aos, los(), {}};
        for (double t = 0.0; t <= duration; t += 10.0) w.track.push_back({aos + t * S, az(t / duration)});
        return w;
    }
};

sky_source sky_of(const synthetic_pass &p)
{
    return [p](double mjd, sky_point *out, std::string *) {
        *out = p.at(mjd);
        return true;
    };
}

/* The first of these passes still ahead of a time. */
pass_source passes_of(std::vector<synthetic_pass> list)
{
    return [list](double after, pass_window *out, std::string *why) {
        for (const synthetic_pass &p : list)
            if (p.los() > after) {
                *out = p.window();
                return true;
            }
        *why = "no more passes";
        return false;
    };
}

/* A clock that jumps over every wait: a whole pass in no real time. */
struct virtual_clock {
    double t = T0;
    track_clock fn()
    {
        return [this](double wait_s) {
            if (wait_s > 0.0) t += wait_s * S;
            return t;
        };
    }
};

double wrap180(double a)
{
    return std::remainder(a, 360.0);
}

follow_options rotator_options(int port)
{
    follow_options o;
    o.rotator = {"127.0.0.1", port};
    o.timeouts = {1.0, 1.0};
    return o;
}

std::vector<follow_event> of_kind(const std::vector<follow_event> &events, follow_event_kind kind)
{
    std::vector<follow_event> out;
    for (const follow_event &e : events)
        if (e.kind == kind) out.push_back(e);
    return out;
}

std::string log_text(const std::vector<follow_event> &events)
{
    std::string s;
    for (const follow_event &e : events) s += format_event_plain(e);
    return s;
}

/* A client of a test daemon, for the test's own look at the device. */
hamlib_client connect_to(int port)
{
    hamlib_client c;
    track_status st = c.open({"127.0.0.1", port}, {1.0, 1.0});
    EXPECT_TRUE(st.ok()) << st.message;
    return c;
}

/* Turns the dummy rotator to a position and waits until it is there
 * (it slews at a few degrees a second). */
void move_rotator(hamlib_client &c, double az, double el)
{
    ASSERT_TRUE(c.set_position(az, el).ok());
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    double a = 1e9, e = 1e9;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(c.get_position(&a, &e).ok());
        if (std::fabs(a - az) < 0.005 && std::fabs(e - el) < 0.005) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the dummy rotator did not reach " << az << " " << el << " (at " << a << " " << e << ")";
}

/* Where the dummy rotator comes to rest (polled until it stops moving). */
void resting_position(hamlib_client &c, double *az, double *el)
{
    double a = 1e9, e = 1e9;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        double a2 = 0.0, e2 = 0.0;
        ASSERT_TRUE(c.get_position(&a2, &e2).ok());
        if (a2 == a && e2 == e) break;
        a = a2;
        e = e2;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    *az = a;
    *el = e;
}

void split_on(hamlib_client &radio)
{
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
    o.downlink_hz = 145.8e6;
    o.uplink_hz = 435.0e6;
    return o;
}

/* Both dummies, and the test's own connections to them, open for the
 * whole test (see hamlib_daemon: no connection is closed while a daemon
 * is in use). */
struct dummies {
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
        move_rotator(rot_mon, aos_az, 0.0);
    }
    /* After a restart on the same ports: the radio forgot its split. */
    void reconnect()
    {
        rot_mon = connect_to(rot.port());
        rig_mon = connect_to(rig.port());
        split_on(rig_mon);
    }
};

/* What the test reads back from the dummies at one moment of a pass. */
struct reading {
    double u;
    double az, el;
    long long down, up;
};

/* Reads the dummies (through the given connections, either may be null)
 * when the pass passes the given fractions u. */
struct checkpoints {
    const synthetic_pass &pass;
    std::vector<double> at;
    hamlib_client *rot = nullptr;
    hamlib_client *rig = nullptr;
    std::vector<reading> got;
    size_t next = 0;

    void see(const follow_event &e)
    {
        if (e.kind != follow_event_kind::tracking || next >= at.size() || pass.u(e.mjd) < at[next]) return;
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
    return std::llround(f0 * (1.0 - p.rate(u) / C_KM_S));
}
long long expected_up(const synthetic_pass &p, double f0, double u)
{
    return std::llround(f0 * (1.0 + p.rate(u) / C_KM_S));
}

} // namespace

/* ---- addresses ---- */

TEST(TrackAddress, HostsPortsAndBracketedAddresses)
{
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
    EXPECT_EQ(endpoint_text({"::1", 4532}), "[::1]:4532");
    EXPECT_EQ(endpoint_text({"localhost", 4533}), "localhost:4533");
}

TEST(TrackAddress, MalformedAddressesAreRefusedWithAReason)
{
    const char *cases[] = {"", ":4533", "host:", "host:0", "host:65536", "host:45x", "host:-1", "host:+80",
                           "[::1", "[::1]x", "[::1]:", "[]:4533", "a b:4533", "host:99999999999"};
    for (const char *text : cases) {
        endpoint e{"untouched", 7};
        track_status st = parse_endpoint(text, ROTCTLD_PORT, &e);
        EXPECT_EQ(st.kind, track_fault::bad_address) << '"' << text << '"';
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
    EXPECT_EQ(whole_hz(145800000.5), 145800001);
    EXPECT_EQ(whole_hz(145800000.49), 145800000);
}

TEST(TrackDoppler, FirstOrderIsWithinBetaSquaredOfTheExactForms)
{
    for (double f0 : {145.8e6, 435e6, 2.4e9, 10.45e9})
        for (double rdot = -8.0; rdot <= 8.0; rdot += 0.25) {
            double b = rdot / C_KM_S;
            double bound = f0 * b * b * 1.001 + 1e-6;
            EXPECT_LE(std::fabs(downlink_hz(f0, rdot) - f0 / (1.0 + b)), bound) << f0 << " " << rdot;
            EXPECT_LE(std::fabs(uplink_hz(f0, rdot) - f0 / (1.0 - b)), bound) << f0 << " " << rdot;
            EXPECT_LE(std::fabs(downlink_hz(f0, rdot) - f0 * std::sqrt((1.0 - b) / (1.0 + b))), bound / 2.0 + 1e-6);
        }
    // The header's figure: 8 km/s at 10 GHz is off by about 7 Hz.
    double b = 8.0 / C_KM_S;
    EXPECT_NEAR(std::fabs(downlink_hz(10e9, 8.0) - 10e9 / (1.0 + b)), 7.12, 0.01);
}

/* ---- pointing ---- */

TEST(TrackPointing, ShorterWayWithinTheRange)
{
    struct {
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
    } cases[] = {
        {"through north, stop at north", 340, 40, 0, 360, false, 0, false, false, 340, 380},
        {"through north, stop at north, flips", 340, 40, 0, 360, true, 0, true, true, 160, 200},
        {"through north, stop at south", 340, 40, -180, 180, true, 0, false, true, -20, 20},
        {"through south, stop at south, flips", 100, 150, -180, 180, true, 0, true, true, -80, 70},
        {"through south, stop at north", 100, 150, 0, 360, true, 0, false, true, 100, 250},
        {"overlap: branch nearest 0", 340, 40, -180, 450, false, 0, false, true, -20, 20},
        {"overlap: branch nearest 400", 340, 40, -180, 450, false, 400, false, true, 340, 380},
        {"westward over north in 0..450", 20, -40, 0, 450, false, 0, false, true, 380, 340},
        {"wider than a limited rotator", 90, 210, 0, 180, true, 0, false, false, 90, 300},
    };
    for (const auto &c : cases) {
        pass_plan plan = plan_rotator_pass(track(c.az0, c.sweep), {c.min, c.max}, c.flip_allowed, c.current);
        EXPECT_EQ(plan.flip, c.flip) << c.what;
        EXPECT_EQ(plan.fits, c.fits) << c.what;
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
    }
    pass_plan none = plan_rotator_pass({}, {0, 360}, true, 0);
    EXPECT_FALSE(none.flip);
    EXPECT_TRUE(none.path.empty());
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
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    track_status st = client.set_position(2, 2);
    EXPECT_EQ(st.kind, track_fault::bad_answer) << st.message;
    EXPECT_NE(st.message.find("unexpected data before 'P 2.00 2.00': \"RPRT 0\""), std::string::npos) << st.message;
    EXPECT_FALSE(client.is_open());
    EXPECT_EQ(fake.lines().size(), 1u);  // the command was not sent

    // A command holding a line break would be two commands.
    ASSERT_TRUE(client.open({"127.0.0.1", fake.port()}, {1.0, 0.5}).ok());
    st = client.transact("P 1 1\nK", 0, nullptr);
    EXPECT_EQ(st.kind, track_fault::bad_option) << st.message;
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
        EXPECT_NEAR(r.az, -5.0 + 40.0 * r.u, 0.5) << "u " << r.u;
        EXPECT_NEAR(r.el, pass.el(r.u), 0.5) << "u " << r.u;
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
    for (const reading &r : check.got) {
        EXPECT_NEAR(r.az, pass.az(r.u), 0.5) << r.u;
        EXPECT_NEAR(r.el, pass.el(r.u), 0.5) << r.u;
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
            EXPECT_NEAR(r.az, -5.0 + 10.0 * r.u, 0.5) << r.u;
            EXPECT_NEAR(r.el, pass.el(r.u), 0.5) << r.u;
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
        if (std::sscanf(line.c_str(), "P %lf %lf", &p.az, &p.el) == 2) out.push_back(p);
    }
    return out;
}

} // namespace

TEST(TrackFollow, MinElevationRangeAndFlipShapeTheCommands)
{
    struct {
        const char *what;
        double az0, sweep, peak, min_el, min, max;
        bool flip;
        bool flipped;        // the commands are flipped
        double lo, hi;       // all commanded azimuths within
        int jumps;           // steps of more than 5 degrees between commands
    } cases[] = {
        {"min-el 5, no north", 100, 60, 20, 5, 0, 360, false, false, 100, 160, 0},
        {"stop at north forces a swing", 340, 40, 30, 0, 0, 360, false, false, 0, 360, 1},
        {"stop at north, flipped", 340, 40, 60, 0, 0, 360, true, true, 160, 200, 0},
        {"stop at south, no flip needed", 340, 40, 60, 0, -180, 180, true, false, -20, 20, 0},
        {"westward over north on the upper branch", 20, -40, 30, 2, 0, 450, false, false, 340, 380, 0},
        {"dead sector 270..360 holds at 270", 200, 100, 30, 0, 0, 270, false, false, 200, 270, 0},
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
        virtual_clock vc;
        follow_result res = follow_session(o, sky_of(pass), passes_of({pass}), vc.fn(), nullptr);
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
            if (c.max - c.min < 360 && p.az == 270.0) continue;  // held at the end
            double u = wrap180(dir - c.az0) / c.sweep;
            ASSERT_TRUE(u >= -0.001 && u <= 1.001) << c.what << ": az " << p.az;
            // Two decimals on the wire: 0.005 in el, and in az, which
            // places u to 0.005 / sweep.
            EXPECT_NEAR(el, pass.el(u), 0.006 + c.peak * PI * 0.006 / std::fabs(c.sweep)) << c.what << ": u " << u;
            EXPECT_GE(el, c.min_el - 0.005) << c.what;
        }
        EXPECT_EQ(jumps, c.jumps) << c.what;
        // The first command comes within one update of the rise above min-el.
        double first_el = c.flipped ? 180.0 - sent.front().el : sent.front().el;
        EXPECT_LT(first_el, c.min_el + c.peak * PI / 600.0 + 0.01) << c.what;
        // One command per update while the satellite is above min-el.
        double up_fraction = 1.0 - 2.0 * std::asin(c.min_el / c.peak) / PI;
        EXPECT_NEAR(static_cast<double>(sent.size()), up_fraction * 600.0, 3.0) << c.what;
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
        follow_result res = follow_session(o, sky_of(first), passes_of({first, second}), vc.fn(),
                                           [&](const follow_event &e) {
                                               events.push_back(e);
                                               if (c.stop_at != 0.0 && e.mjd >= c.stop_at) stop = true;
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
            EXPECT_LT((events.back().mjd - c.stop_at) / S, 1.5) << c.what;  // within an update
        }
    }
}

TEST(TrackFollow, UnchangedCommandsAreRefreshedAndResentAfterAReconnection)
{
    // A satellite standing still for a minute: the same position and
    // frequency at every update. Each stand-in hangs up once, on its
    // fifth line, as a daemon restarting would.
    auto hanging_once = [](std::atomic<int> *count) {
        return [count](const std::string &line, bool *hang_up) {
            if (++*count == 5) {
                *hang_up = true;
                return std::string();
            }
            return std::string(line == "p" ? "100.00\n30.00\n" : "RPRT 0\n");
        };
    };
    std::atomic<int> rot_lines{0}, rig_lines{0};
    fake_daemon rot(hanging_once(&rot_lines)), rig(hanging_once(&rig_lines));
    follow_options o = rotator_options(rot.port());
    o.use_radio = true;
    o.radio = {"127.0.0.1", rig.port()};
    o.downlink_hz = 145.8e6;
    sky_source still = [](double, sky_point *out, std::string *) {
        *out = {100.0, 30.0, 1000.0, 0.0};
        return true;
    };
    pass_source one = [](double, pass_window *w, std::string *) {
        *w = {T0 + 10.0 * S, T0 + 130.0 * S, {}};
        return true;
    };
    virtual_clock vc;
    std::vector<follow_event> events;
    follow_result res = follow_session(o, still, one, vc.fn(), [&](const follow_event &e) { events.push_back(e); });
    ASSERT_TRUE(res.status.ok()) << res.status.message;
    EXPECT_EQ(rot.connections(), 2) << log_text(events);
    EXPECT_EQ(rig.connections(), 2) << log_text(events);
    EXPECT_EQ(of_kind(events, follow_event_kind::recovered).size(), 2u) << log_text(events);
    // Over 120 updates: not at every one, but every ten seconds or so.
    for (const fake_daemon *d : {&rot, &rig}) {
        std::vector<std::string> lines = d->lines();
        int sets = 0;
        for (const std::string &l : lines) sets += l == "P 100.00 30.00" || l == "F 145800000";
        EXPECT_GE(sets, 120 / 11) << log_text(events);
        EXPECT_LE(sets, 120 / 9 + 2) << log_text(events);
        // The first command after the reconnection sets the value again.
        ASSERT_GT(lines.size(), 7u);
        EXPECT_EQ(lines[d == &rot ? 6 : 5], d == &rot ? "P 100.00 30.00" : "F 145800000");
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
    fake_daemon fake([](const std::string &, bool *) { return std::string(); });
    synthetic_pass pass;
    pass.duration = 120.0;
    follow_options o = rotator_options(fake.port());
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
        {"negative frequency", [](follow_options &o) { o.use_radio = true; o.downlink_hz = -1; }, "frequencies"},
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
        follow_result res = follow_session(o, sky_of(synthetic_pass{}), passes_of({}), vc.fn(), nullptr);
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
        pass_source passes;
        bool still_clock;
        track_fault kind;
        const char *message;
        bool parks;
    } failing[] = {
        {"no pass", sky_of(pass), passes_of({}), false, track_fault::source, "no more passes", false},
        {"pass already over", sky_of(pass),
         [](double, pass_window *w, std::string *) {
             *w = {T0 - 1.0, T0 - 0.5, {}};
             return true;
         },
         false, track_fault::source, "not ahead", false},
        {"position lost mid-pass",
         [pass](double mjd, sky_point *out, std::string *why) {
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
    o.downlink_hz = 145.8e6;
    o.uplink_hz = 435.0e6;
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
    EXPECT_GE((t1 - t0) / S, 60.0);
    EXPECT_LT((t1 - t0) / S, 60.0 + 600.0);  // a generous bound: one real second late
    track_clock now = make_scaled_clock(std::nan(""), 1.0);
    auto real = std::chrono::system_clock::now().time_since_epoch();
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
    EXPECT_EQ(utc_text(51544.0 + 86399.6 * S), "2000-01-02 00:00:00");
    EXPECT_EQ(utc_text(51603.0), "2000-02-29 00:00:00");
    EXPECT_EQ(utc_text(1e9), "MJD 1000000000.00000");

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
    EXPECT_EQ(format_event_plain(e), "2018-01-21 00:12:34 track pass 1 az 123.46 el 12.35 range 1234.6 km rate "
                                     "-5.432 km/s rotator -236.54 12.35 offline down 145802345 Hz up 435007654 Hz "
                                     "radio offline\n");
    e.rotator_offline = false;
    e.radio_offline = false;
    e.rotator_read = true;
    e.rotator_read_az_deg = -236.0;
    e.rotator_read_el_deg = 12.0;
    EXPECT_EQ(format_event_terminal(e), "\r2018-01-21 00:12:34  pass 1  az 123.5 el 12.3  1234.6 km  -5.432 km/s  "
                                        "rot -236.54 12.35 at -236.00 12.00  down 145.802345 MHz  up 435.007654 MHz\033[K");
    e.rotator_moved = false;
    e.radio_tuned = false;
    EXPECT_EQ(format_event_plain(e), "2018-01-21 00:12:34 track pass 1 az 123.46 el 12.35 range 1234.6 km rate "
                                     "-5.432 km/s rotator - at -236.00 12.00\n");

    follow_event w;
    w.kind = follow_event_kind::waiting;
    w.mjd = 58139.0;
    w.pass = 2;
    w.aos_mjd = 58139.0 + 3725.2 * S;
    w.seconds_to_aos = 3725.2;
    EXPECT_EQ(format_event_plain(w), "");
    w.milestone = true;
    EXPECT_EQ(format_event_plain(w), "2018-01-21 00:00:00 wait pass 2 AOS 2018-01-21 01:02:05 in 1:02:06\n");
    EXPECT_EQ(format_event_terminal(w), "\r2018-01-21 00:00:00  pass 2  AOS in 1:02:06 at 2018-01-21 01:02:05\033[K");

    follow_event f;
    f.kind = follow_event_kind::fault;
    f.mjd = 58139.0;
    f.message = "rotator localhost:4533: connection refused";
    EXPECT_EQ(format_event_terminal(f), "\r\033[K2018-01-21 00:00:00 fault rotator localhost:4533: connection refused\n");
}
