/*
 * Robustness: the program on hostile data files, settings, flags and
 * environments. Whatever the input, a run must end by itself within
 * seconds with a controlled status (0 with a report, 1 with a user or
 * data-file message and the usage text), never by a signal or a
 * sanitizer report, and it must leave every data file as it was. Status
 * 3 (a failed check or a trapped floating-point fault: an internal
 * failure) is a fault unless the case is listed in
 * EXPECTED_INTERNAL_FAILURES with its reason.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"
#include "run.h"
#include "vxfiles.h"

namespace {

const char *const REF_TIME = "60000.5";   /* reference time of most cases */
constexpr double EPOCH = 60000.0;

/* One hostile run: data files ("" leaves one out), flags, environment. */
struct hostile_case {
    std::string name;
    std::string orb;
    std::string qth;
    std::string ini;
    std::vector<std::string> args;
    std::vector<std::string> env = {};
};

elements leo() { return {EPOCH, 15.5, 51.6, 0.0005, 40.0, 120.0, 10.0, 1e-5f}; }

std::string sample_orb() { return orb_file({make_sat("SAT", leo(), "a")}); }
std::string sample_qth() { return qth_file({make_station("HOME", 51.5, -0.1, 0.05)}); }

std::vector<std::string> pass_args(std::vector<std::string> more = {})
{
    std::vector<std::string> a = {"-t", REF_TIME, "-o", "1", "-n", "2"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

/* Hostile cases (by name) whose run is known to end in status 3, each
 * with the reason. None is today: the last one, a station whose stored
 * Earth-fixed values lie far outside the Earth, is now refused as a
 * damaged file. */
struct expected_internal_failure {
    const char *case_name;
    const char *reason;
};
const std::vector<expected_internal_failure> EXPECTED_INTERNAL_FAILURES = {};

const expected_internal_failure *expected_to_fail_internally(const std::string &name)
{
    for (const expected_internal_failure &e : EXPECTED_INTERNAL_FAILURES)
        if (name == e.case_name) return &e;
    return nullptr;
}

/*
 * Runs one case in a fresh data directory (VANTORIX) with an empty
 * working directory, and checks the outcome is controlled and that the
 * data files are unchanged. Returns the result for further checks.
 */
run_result run_hostile(const hostile_case &c)
{
    std::string dir = make_data_dir(c.orb, c.qth, c.ini);
    std::string cwd = make_temp_dir();
    std::vector<std::string> env = {"VANTORIX=" + dir, "TZ=UTC0"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    std::vector<std::string> argv = {ZORVEX_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    run_result r = run_program(argv, env, cwd);

    SCOPED_TRACE(c.name);
    if (const expected_internal_failure *known = expected_to_fail_internally(c.name)) {
        EXPECT_EQ(r.status, 3) << c.name << " is listed as ending in 3: " << known->reason << "\n" << r.err;
        EXPECT_NE(r.err.find("abnormal program termination\n"), std::string::npos) << c.name;
    } else {
        EXPECT_TRUE(r.status == 0 || r.status == 1)
            << c.name << ": status " << r.status << "\n" << r.err.substr(0, 3000);
    }
    if (r.status == 1) {
        EXPECT_NE(r.err.find("\nUsage:  ZORVEX [flags] [satname]\n"), std::string::npos) << c.name;
    }
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err.find("[killed after timeout]"), std::string::npos) << c.name;
    if (!c.orb.empty()) {
        EXPECT_EQ(read_file(dir + "/VX.ORB"), c.orb) << c.name << ": VX.ORB changed";
    }
    if (!c.qth.empty()) {
        EXPECT_EQ(read_file(dir + "/VX.QTH"), c.qth) << c.name << ": VX.QTH changed";
    }
    if (!c.ini.empty()) {
        EXPECT_EQ(read_file(dir + "/vx.ini"), c.ini) << c.name << ": vx.ini changed";
    }
    return r;
}

std::string random_bytes(std::mt19937 &rng, size_t n)
{
    std::string s(n, '\0');
    for (char &ch : s) ch = static_cast<char>(rng() & 0xFF);
    return s;
}

/* Bit patterns that no computation may touch unguarded. */
double quiet_nan() { return std::numeric_limits<double>::quiet_NaN(); }
double signalling_nan()
{
    uint64_t u = 0x7FF0000000000001ULL;
    double d;
    memcpy(&d, &u, sizeof d);
    return d;
}
float signalling_nan_f()
{
    uint32_t u = 0x7F800001U;
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
}

struct special_value {
    const char *name;
    double d;
    float f;
};

const special_value specials[] = {
    {"qNaN", quiet_nan(), std::numeric_limits<float>::quiet_NaN()},
    {"sNaN", signalling_nan(), signalling_nan_f()},
    {"-qNaN", -quiet_nan(), -std::numeric_limits<float>::quiet_NaN()},
    {"+inf", HUGE_VAL, HUGE_VALF},
    {"-inf", -HUGE_VAL, -HUGE_VALF},
};

} // namespace

TEST(Robustness, RandomBytesAfterValidHeaders)
{
    std::mt19937 rng(20240601);
    std::vector<hostile_case> cases;
    for (size_t len : {ORB_FILE_SIZE - 5, 100L, 34800L * 2}) {
        std::string body = random_bytes(rng, static_cast<size_t>(len));
        cases.push_back({"orb 1.01a + " + std::to_string(len), ORB_VERSION + body, sample_qth(), "", pass_args({"-g", "*"})});
        cases.push_back({"orb 0.85b + " + std::to_string(len), OLD_ORB_VERSION + body, sample_qth(), "", pass_args({"-g", "*"})});
        cases.push_back({"qth + " + std::to_string(len), sample_orb(), std::string(QTH_VERSION "\0", 5) + body, "",
                         pass_args({"SAT"})});
        cases.push_back({"ini junk " + std::to_string(len), sample_orb(), sample_qth(), body, pass_args({"-z", "SAT"})});
    }
    /* Random records in every slot, but with sound checks, so the report
     * runs on them: kind 0, a NUL at byte 171 and a positive epoch. */
    for (int round = 0; round < 4; ++round) {
        std::string orb = ORB_VERSION + random_bytes(rng, ORB_FILE_SIZE - 5);
        for (int i = 0; i < MAXSAT; ++i) {
            char *r = orb.data() + 5 + i * ORB_RECORD_SIZE;
            r[ORB_OFF_KIND] = 0;
            r[ORB_OFF_KIND + 1] = 0;
            r[ORB_OFF_GROUP + 9] = 0;
            r[ORB_OFF_EPOCH + 7] = 0x40;  /* positive, finite */
        }
        cases.push_back({"orb sound random " + std::to_string(round), orb, sample_qth(), "", pass_args({"-g", "*"})});
    }
    for (const hostile_case &c : cases) run_hostile(c);
}

TEST(Robustness, TruncatedAtAndInsideEveryRecord)
{
    std::vector<sat_record> sats;
    for (int i = 0; i < MAXSAT - FIRSTSAT; ++i) sats.push_back(make_sat("S" + std::to_string(i), leo(), "a"));
    std::string orb = orb_file(sats);
    std::vector<station_record> stations;
    for (int i = 0; i < MAXSTA; ++i) stations.push_back(make_station("ST" + std::to_string(i), 10.0 + i, 5.0 * i, 0.1));
    std::string qth = qth_file(stations);
    std::vector<hostile_case> cases;
    for (int k = 0; k <= MAXSAT; ++k) {
        for (int inside : {0, ORB_RECORD_SIZE / 2}) {
            size_t at = static_cast<size_t>(5 + k * ORB_RECORD_SIZE + inside);
            if (at > orb.size()) continue;
            cases.push_back({"orb cut at " + std::to_string(at), orb.substr(0, at), qth, "", pass_args({"-o", "1", "S0", "S197"})});
        }
    }
    for (size_t at : {0UL, 3UL}) cases.push_back({"orb cut at " + std::to_string(at), orb.substr(0, at), "", "", pass_args({"S0"})});
    for (int k = 0; k <= MAXSTA; ++k) {
        for (int inside : {0, QTH_RECORD_SIZE / 2}) {
            size_t at = static_cast<size_t>(5 + k * QTH_RECORD_SIZE + inside);
            if (at > qth.size()) continue;
            cases.push_back({"qth cut at " + std::to_string(at), sample_orb(), qth.substr(0, at), "",
                             pass_args({"-s", "ST0", "SAT"})});
        }
    }
    for (const hostile_case &c : cases) run_hostile(c);
}

TEST(Robustness, NonFiniteInEverySatelliteField)
{
    std::vector<hostile_case> cases;
    const char *names[] = {"epoch", "mean_anomaly", "mean_motion", "inclination", "eccentricity", "arg_perigee", "raan"};
    for (const special_value &v : specials) {
        for (int field = 0; field < 7; ++field) {
            sat_record s = make_sat("SAT", leo());
            double *fields[] = {&s.epoch, &s.mean_anomaly, &s.mean_motion, &s.inclination,
                                &s.eccentricity, &s.arg_perigee, &s.raan};
            *fields[field] = v.d;
            cases.push_back({std::string(names[field]) + " = " + v.name, orb_file({s}), sample_qth(), "", pass_args({"SAT"})});
        }
        sat_record s = make_sat("SAT", leo());
        s.decay = v.f;
        cases.push_back({std::string("decay = ") + v.name, orb_file({s}), sample_qth(), "", pass_args({"SAT"})});
    }
    for (const hostile_case &c : cases) {
        run_result r = run_hostile(c);
        /* A stored epoch that is not a number, or below 0, marks the file
         * corrupt; every other such value leaves a satellite whose report
         * line says it cannot be computed. */
        bool corrupt = c.name == "epoch = qNaN" || c.name == "epoch = sNaN" || c.name == "epoch = -qNaN" ||
                       c.name == "epoch = -inf";
        if (corrupt) {
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_EQ(r.err.rfind("VX.ORB file appears to be corrupt.\n\a\n", 0), 0u) << c.name;
        } else {
            EXPECT_EQ(r.status, 0) << c.name;
            EXPECT_NE(r.out.find("SAT                 does not compute for some reason.\n"), std::string::npos)
                << c.name << "\n" << r.out;
        }
    }
}

TEST(Robustness, NonFiniteInEveryStationField)
{
    std::vector<hostile_case> cases;
    const char *names[] = {"lat", "lon", "alt", "reserved_44", "xy_radius", "z_coord", "plane_dist",
                           "cos_lat", "sin_lat", "ijk[0]", "ijk[1]", "ijk[2]"};
    for (const special_value &v : specials) {
        for (int field = 0; field < 12; ++field) {
            station_record st = make_station("HOME", 51.5, -0.1, 0.05);
            double *fields[] = {&st.lat, &st.lon, &st.alt, &st.reserved_44, &st.xy_radius, &st.z_coord,
                                &st.plane_dist, &st.cos_lat, &st.sin_lat, &st.ijk[0], &st.ijk[1], &st.ijk[2]};
            *fields[field] = v.d;
            /* The station in slot 0 and again, named, in slot 1. */
            std::string qth = qth_file({st, make_station("OTHER", 0, 0, 0)});
            cases.push_back({std::string(names[field]) + " = " + v.name, sample_orb(), qth, "", pass_args({"SAT"})});
            cases.push_back({std::string(names[field]) + " = " + v.name + " (slot 1)", sample_orb(),
                             qth_file({make_station("OTHER", 0, 0, 0), st}), "", pass_args({"-s", "home", "SAT"})});
        }
    }
    for (const hostile_case &c : cases) {
        run_result r = run_hostile(c);
        /* Fields the program never reads are carried; every other
         * non-finite field makes the station file corrupt. */
        bool unread = c.name.rfind("reserved_44", 0) == 0 || c.name.rfind("ijk", 0) == 0;
        if (unread) {
            EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        } else {
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_EQ(r.err.rfind("VX.QTH file appears to be corrupt.\n\a\n", 0), 0u) << c.name;
        }
    }
}

TEST(Robustness, ExtremeFiniteElementsAndStations)
{
    struct variant {
        const char *name;
        double ecc, n;
        float decay;
    };
    const variant variants[] = {
        {"ecc 0.99999", 0.99999, 15.5, 1e-5f}, {"ecc 1", 1.0, 15.5, 1e-5f},  {"ecc 1.5", 1.5, 15.5, 1e-5f},
        {"ecc -0.1", -0.1, 15.5, 1e-5f},       {"n -1", 0.0005, -1.0, 0.0f}, {"n -15.5", 0.0005, -15.5, 1e-5f},
        {"n 1e-300", 0.0005, 1e-300, 0.0f},    {"n 1e-6", 0.0005, 1e-6, 0.0f}, {"n 1e300", 0.0005, 1e300, 0.0f},
        {"n 30", 0.0005, 30.0, 0.0f},          {"n 17.05", 0.0005, 17.05, 0.0f},
        {"decay 3e38", 0.0005, 15.5, 3e38f},   {"decay -3e38", 0.0005, 15.5, -3e38f},
        {"decay 1e10", 0.0005, 15.5, 1e10f},   {"decay -1e10", 0.0005, 15.5, -1e10f},
        {"decay -0.01", 0.0005, 15.5, -0.01f}, {"decay -1.5 at n 1", 0.0005, 1.0, -1.5f},
        {"ecc 0.99999 n 1e-6", 0.99999, 1e-6, 1e-20f},
    };
    std::vector<hostile_case> cases;
    for (const variant &v : variants) {
        elements el = leo();
        el.ecc = v.ecc;
        el.mean_motion = v.n;
        el.decay = v.decay;
        for (const char *t : {"60000.5", "60400", "99999999"})
            cases.push_back({std::string(v.name) + " at " + t, orb_file({make_sat("SAT", el)}), sample_qth(), "",
                             {"-t", t, "-o", "3", "-n", "5", "SAT"}});
    }
    /* A stored mean motion so small that the searches' tolerance
     * 0.0005 / n overflows, the decay term making up an ordinary current
     * one (0.5 rev/day), as the fuzzer met it. */
    for (const char *t : {"60010", "60010.3", "60010.6"}) {
        const elements el = {EPOCH, 3.7624497e-317, 97.0, 0.001, 114.59, 257.83, 57.3, 0.05f};
        cases.push_back({std::string("n 3.8e-317, current 0.5 rev/day, at ") + t, orb_file({make_sat("SAT", el)}),
                         sample_qth(), "", {"-t", t, "-o", "2", "-n", "4", "SAT"}});
    }
    station_record high = make_station("HOME", 51.5, -0.1, 1e300);
    cases.push_back({"station alt 1e300 (stored fields sound)", sample_orb(),
                     qth_file({make_station("HOME", 51.5, -0.1, 0.05), high}), "", pass_args({"SAT"})});
    for (const hostile_case &c : cases) {
        run_result r = run_hostile(c);
        /* no tolerance to search with: the satellite's line says so */
        if (c.name.find("current 0.5 rev/day") != std::string::npos) {
            EXPECT_NE(r.out.find("\nSAT                 does not compute for some reason.\n"), std::string::npos)
                << c.name << "\n" << r.out;
        }
    }
}

/* A station whose stored Earth-fixed values lie far outside the Earth
 * (one flipped exponent bit is enough) is damage: the file's message,
 * status 1, not a floating-point fault in the views. Values up to 1e5 km
 * are taken as stored. */
TEST(Robustness, StationFarOutsideTheEarthIsCorrupt)
{
    const char *fname[] = {"xy_radius", "z_coord", "plane_dist"};
    for (double big : {1e300, -1e300, 1e154, 1e150, 2e5}) {
        for (int field = 0; field < 3; ++field) {
            if (field == 2 && big < 0) continue;  /* a negative plane_dist fails its own check */
            station_record st = make_station("HOME", 51.5, -0.1, 0.05);
            double *fields[] = {&st.xy_radius, &st.z_coord, &st.plane_dist};
            *fields[field] = big;
            char label[64];
            snprintf(label, sizeof label, "station %s = %g", fname[field], big);
            run_result r = run_hostile({label, sample_orb(), qth_file({make_station("A", 10, 10, 0), st}), "",
                                        pass_args({"SAT"})});
            EXPECT_EQ(r.status, 1) << label;
            EXPECT_EQ(r.err.substr(0, 37), "VX.QTH file appears to be corrupt.\n\a\n") << label;
        }
    }
    station_record edge = make_station("EDGE", 51.5, -0.1, 0.05);
    edge.xy_radius = 1e5;
    edge.z_coord = -1e5;
    edge.plane_dist = 1e5;
    EXPECT_EQ(run_hostile({"station at 1e5 km", sample_orb(), qth_file({edge}), "", pass_args({"SAT"})}).status, 0);
}

TEST(Robustness, ReferenceTimesFarAhead)
{
    std::vector<hostile_case> cases;
    for (const char *t : {"1e300", "99999999", "88070", "73050", "1.7976931348623157e308", "1e999", "nan", "inf",
                          "40000", "2147483648", "-1e300"}) {
        cases.push_back({std::string("-t ") + t, sample_orb(), sample_qth(), "", {"-t", t, "-o", "3", "-n", "5", "SAT"}});
        cases.push_back({std::string("-t ") + t + " -m", sample_orb(), sample_qth(), "", {"-m", "-t", t, "SAT"}});
        cases.push_back({std::string("-t ") + t + " -d", sample_orb(), sample_qth(), "", {"-d", "-t", t, "SAT"}});
        cases.push_back({std::string("-t ") + t + " -z", sample_orb(), sample_qth(), "timezone_offset_seconds = -2147483648\n",
                         {"-z", "-t", t, "SAT"}});
    }
    for (const hostile_case &c : cases) run_hostile(c);
}

/* So late a reference time that a second is lost in rounding: the
 * searches could not meet their tolerances (the maximum-elevation search
 * once ended in its iteration check at 1e14), so every satellite whose
 * orbit has not decayed there reads "does not compute" and the run ends
 * normally. */
TEST(Robustness, ReferenceTimesTooLateToResolveASecond)
{
    const elements families[] = {
        {EPOCH, 15.5, 51.6, 0.0005, 40.0, 120.0, 10.0, 0.0f},  /* low */
        {EPOCH, 2.006, 63.4, 0.74, 270.0, 30.0, 0.0, 0.0f},    /* Molniya-like */
        {EPOCH, 2.0056, 55.0, 0.01, 0.0, 0.0, 0.0, 0.0f},      /* medium */
        {EPOCH, 1.0027, 0.05, 0.0002, 0.0, 0.0, 200.0, 0.0f},  /* geostationary */
    };
    std::vector<sat_record> sats;
    std::string expected;
    for (size_t i = 0; i < std::size(families); ++i) {
        std::string name = "F" + std::to_string(i);
        sats.push_back(make_sat(name, families[i], "a"));
        expected += name + std::string(20 - name.size(), ' ') + "does not compute for some reason.\n";
    }
    for (const char *t : {"2e11", "1e12", "1e13", "1e14", "1e15", "1e16"}) {
        hostile_case c{std::string("late -t ") + t, orb_file(sats), sample_qth(), "", {"-d", "-t", t, "-n", "3", "-g", "a"}};
        run_result r = run_hostile(c);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.out, expected) << c.name;
    }
}

/* The longest window over a satellite that never rises must still end:
 * a geostationary satellite on the far side of the Earth, and a low
 * equatorial orbit under a station near the pole. */
TEST(Robustness, LongestWindowNeverUp)
{
    elements geo = {EPOCH, 1.0027, 0.01, 0.0002, 0.0, 0.0, 0.0, 0.0f};
    elements low = {EPOCH, 15.5, 0.0, 0.001, 0.0, 0.0, 0.0, 0.0f};
    std::string orb = orb_file({make_sat("GEO", geo), make_sat("LOW", low)});
    std::string qth = qth_file({make_station("HOME", 85.0, 0.0, 0.05)});
    for (const char *name : {"GEO", "LOW"}) {
        hostile_case c = {std::string("-o 32767 ") + name, orb, qth, "", {"-t", REF_TIME, "-o", "32767", name}};
        auto t0 = std::chrono::steady_clock::now();
        run_result r = run_hostile(c);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        printf("[  NOTE    ] %s: %.2f s\n", c.name.c_str(), seconds);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string(name) + std::string(20 - strlen(name), ' ') +
                             "won't be up for at least 32767 days.\n"),
                  std::string::npos)
            << r.out;
    }
}

TEST(Robustness, LongTexts)
{
    std::string long_name(10000, 'N');
    std::string name59(59, 'A'), name60(60, 'B');
    sat_record full_name = make_sat("", leo());
    memcpy(full_name.name, name60.data(), 60);  /* no terminator in the block */
    sat_record s59 = make_sat(name59, leo());
    station_record full_station = make_station("", 51.5, -0.1, 0.05);
    memset(full_station.name, 'Q', sizeof full_station.name);
    std::string orb = orb_file({make_sat("SAT", leo(), "abcdefghi"), full_name, s59});
    std::string qth = qth_file({make_station("HOME", 51.5, -0.1, 0.05), full_station});
    std::string long_dir = "/" + std::string(4000, 'd');
    std::string ini_long_line = "timezone = " + std::string(10000, 'Z') + "\n";
    std::string ini_long_key = std::string(10000, ' ') + "timezone = EST5EDT\n";
    std::mt19937 rng(77);
    std::string ini_binary = random_bytes(rng, 10000);
    std::string ini_greyscale = "greyscale = " + std::string(10000, '9') + "," + std::string(200, '-') + "\n";
    std::string ini_offsets = "timezone_offset_seconds = 99999999999999999999\ntimezone = " +
                              std::string(30, 'X') + "\nauto_read_kepsfile = " + std::string(200, 'k') + "\n";

    std::vector<hostile_case> cases = {
        {"operand 10000 chars", orb, qth, "", pass_args({long_name})},
        {"operand 127 chars", orb, qth, "", pass_args({std::string(127, 'x'), "SAT"})},
        {"operand 128 chars", orb, qth, "", pass_args({std::string(128, 'x'), "SAT"})},
        {"operand of 60 bytes", orb, qth, "", pass_args({name60})},
        {"operand of 59 bytes", orb, qth, "", pass_args({name59.substr(0, 59)})},
        {"station 10000 chars", orb, qth, "", pass_args({"-s", long_name, "SAT"})},
        {"station of 20 bytes", orb, qth, "", pass_args({"-s", std::string(20, 'Q'), "SAT"})},
        {"station of 19 bytes", orb, qth, "", pass_args({"-s", std::string(19, 'q'), "SAT"})},
        {"group 10000 chars", orb, qth, "", pass_args({"-g", long_name})},
        {"group full letters", orb, qth, "", pass_args({"-g", std::string(10000, 'i')})},
        {"flag argument 10000 digits", orb, qth, "", {"-n", std::string(10000, '9'), "-o", std::string(10000, '9'), "SAT"}},
        {"-e 10000 digits", orb, qth, "", {"-e", "-" + std::string(10000, '9'), "SAT"}},
        {"-t 10000 digits", orb, qth, "", {"-t", std::string(10000, '9'), "SAT"}},
        {"-t 10000 decimals", orb, qth, "", {"-t", "60000." + std::string(10000, '5'), "SAT"}},
        {"flag 10000 letters", orb, qth, "", {"-" + std::string(10000, 'd'), "SAT"}},
        {"many operands", orb, qth, "", std::vector<std::string>(2000, "SAT")},
        {"ini line 10000 chars", orb, qth, ini_long_line, pass_args({"-z", "SAT"})},
        {"ini key after 10000 blanks", orb, qth, ini_long_key, pass_args({"-z", "SAT"})},
        {"ini binary junk", orb, qth, ini_binary, pass_args({"-z", "SAT"})},
        {"ini greyscale 10000 digits", orb, qth, ini_greyscale, pass_args({"SAT"})},
        {"ini out-of-range values", orb, qth, ini_offsets, pass_args({"-z", "SAT"})},
        {"VANTORIX 41 chars", orb, qth, "", pass_args({"SAT"}), {"VANTORIX=" + std::string(41, 'v')}},
        {"VANTORIX 4000 chars", orb, qth, "", pass_args({"SAT"}), {"VANTORIX=" + long_dir}},
        {"VANTORIX empty", orb, qth, "", pass_args({"SAT"}), {"VANTORIX="}},
        {"VANTORIX unset", orb, qth, "", pass_args({"SAT"}), {"VANTORIX"}},
        {"TZ 4000 chars", orb, qth, "", pass_args({"-z", "SAT"}), {"TZ=" + std::string(4000, 'T')}},
    };
    for (const hostile_case &c : cases) run_hostile(c);
}

TEST(Robustness, UnwritableStandardOutput)
{
    std::string dir = make_data_dir(sample_orb(), sample_qth());
    std::string orb = read_file(dir + "/VX.ORB");
    for (std::vector<std::string> args : {std::vector<std::string>{"-t", REF_TIME, "-n", "3", "SAT"},
                                          std::vector<std::string>{"-d", "-t", REF_TIME, "-g", "*"}}) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", ZORVEX_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        run_result r = run_program(argv, {"VANTORIX=" + dir, "TZ=UTC0"});
        EXPECT_EQ(r.status, 32) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    }
    EXPECT_EQ(read_file(dir + "/VX.ORB"), orb);
}

/* Something other than a regular file in a data file's place: a FIFO
 * must not block the run, a device must not feed it for ever. VX.ORB
 * and VX.QTH are damaged then (status 1, the file's message); vx.ini is
 * ignored, as a missing one is; a TZ naming such a file counts as UTC. */
TEST(Robustness, SpecialFilesInPlaceOfDataFiles)
{
    const std::string orb_corrupt = "VX.ORB file appears to be corrupt.\n\a\n";
    const std::string qth_corrupt = "VX.QTH file appears to be corrupt.\n\a\n";
    struct special {
        const char *what;
        const char *file;          /* name in the data directory */
        const char *kind;          /* "fifo", "dir", "zero", "urandom", "loop" */
        std::string message;       /* start of stderr; empty: a normal report */
    };
    const special cases[] = {
        {"FIFO as VX.ORB", "VX.ORB", "fifo", orb_corrupt},
        {"FIFO as vx.orb (case-insensitive match)", "vx.orb", "fifo", orb_corrupt},
        {"directory as VX.ORB", "VX.ORB", "dir", orb_corrupt},
        {"/dev/zero as VX.ORB", "VX.ORB", "zero", orb_corrupt},
        {"FIFO as VX.QTH", "VX.QTH", "fifo", qth_corrupt},
        {"/dev/urandom as VX.QTH", "VX.QTH", "urandom", qth_corrupt},
        {"VX.QTH a link to itself (exists, cannot be opened)", "VX.QTH", "loop", qth_corrupt},
        {"FIFO as vx.ini", "vx.ini", "fifo", ""},
        {"/dev/zero as vx.ini", "vx.ini", "zero", ""},
        {"/dev/urandom as vx.ini", "vx.ini", "urandom", ""},
    };
    const std::string normal = run_hostile({"plain", sample_orb(), sample_qth(), "", pass_args({"-d", "SAT"})}).out;
    ASSERT_FALSE(normal.empty());
    for (const special &c : cases) {
        std::string dir = make_temp_dir();
        if (strcmp(c.file, "VX.ORB") != 0 && strcmp(c.file, "vx.orb") != 0) write_file(dir + "/VX.ORB", sample_orb());
        if (strcmp(c.file, "VX.QTH") != 0) write_file(dir + "/VX.QTH", sample_qth());
        std::string path = dir + "/" + c.file;
        std::string kind = c.kind;
        int made = -1;
        if (kind == "fifo") made = mkfifo(path.c_str(), 0600);
        if (kind == "dir") made = mkdir(path.c_str(), 0700);
        if (kind == "zero") made = symlink("/dev/zero", path.c_str());
        if (kind == "urandom") made = symlink("/dev/urandom", path.c_str());
        if (kind == "loop") made = symlink(c.file, path.c_str());
        ASSERT_EQ(made, 0) << c.what;
        run_result r = run_program({ZORVEX_EXE, "-d", "-t", REF_TIME, "-o", "1", "-n", "2", "SAT"},
                                   {"VANTORIX=" + dir, "TZ=UTC0"}, make_temp_dir());
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
            EXPECT_EQ(r.out, normal) << c.what;
        } else {
            EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
            EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << c.what;
        }
    }

    /* The zone: a FIFO named by timezone in vx.ini, or by TZ itself. */
    std::string dir = make_data_dir(sample_orb(), sample_qth());
    std::string fifo = dir + "/zone";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    write_file(dir + "/vx.ini", "timezone = zone\n");
    run_result z = run_program({ZORVEX_EXE, "-z", "-t", REF_TIME, "SAT"}, {"VANTORIX=" + dir, "TZDIR=" + dir});
    EXPECT_EQ(z.status, 0) << z.err;
    EXPECT_NE(z.out.find("AOS Time (UTC)"), std::string::npos) << z.out;
    unlink((dir + "/vx.ini").c_str());
    for (const std::string &tz : {fifo, ":" + fifo, std::string("/dev/zero")}) {
        run_result t = run_program({ZORVEX_EXE, "-z", "-t", REF_TIME, "SAT"}, {"VANTORIX=" + dir, "TZ=" + tz});
        EXPECT_EQ(t.status, 0) << tz << "\n" << t.err;
        EXPECT_NE(t.out.find("AOS Time (UTC)"), std::string::npos) << tz << "\n" << t.out;
    }
}

/* A station file that is there but cannot be read is an error, not "no
 * station file": the report would silently use the built-in station.
 * Permissions do not bind root, so as root the program runs without the
 * capabilities that override them (setpriv, of util-linux). */
TEST(Robustness, UnreadableStationFile)
{
    std::vector<std::string> argv = {ZORVEX_EXE, "-d", "-t", REF_TIME, "SAT"};
    if (geteuid() == 0) {
        const std::string setpriv = "/usr/bin/setpriv";
        if (!file_exists(setpriv))
            GTEST_SKIP() << "skipped as root: permissions do not bind root, and setpriv is not installed";
        argv.insert(argv.begin(), {setpriv, "--bounding-set=-dac_override,-dac_read_search"});
    }
    std::string dir = make_data_dir(sample_orb(), sample_qth());
    ASSERT_EQ(chmod((dir + "/VX.QTH").c_str(), 0), 0);
    run_result r = run_program(argv, {"VANTORIX=" + dir, "TZ=UTC0"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.substr(0, 37), "VX.QTH file appears to be corrupt.\n\a\n");
    /* the same file readable is read */
    ASSERT_EQ(chmod((dir + "/VX.QTH").c_str(), 0600), 0);
    EXPECT_EQ(run_program(argv, {"VANTORIX=" + dir, "TZ=UTC0"}).status, 0);
}

/* A reader that goes away: the run stops at the first failed write and
 * ends with 32, instead of computing the rest of a report nobody reads
 * (this one would take well over the run limit of the test helper). */
TEST(Robustness, ReaderGoneStopsTheRun)
{
    std::string dir = make_data_dir(orb_file({make_sat("SAT", leo(), "a"), make_sat("SAT2", leo(), "a")}), sample_qth());
    for (const char *sink : {"| head -c 10 >/dev/null", ">/dev/full"}) {
        run_result r = run_program({"/bin/bash", "-c",
                                    std::string("set -o pipefail; \"$0\" -d -t ") + REF_TIME +
                                        " -n 32767 -o 32767 -g '*' " + sink,
                                    ZORVEX_EXE},
                                   {"VANTORIX=" + dir, "TZ=UTC0"});
        EXPECT_EQ(r.status, 32) << sink << "\n" << r.err;
    }
}
