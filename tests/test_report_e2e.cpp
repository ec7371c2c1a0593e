/* The pass report end to end: the built program on fixture databases,
 * whole standard output compared byte for byte. Every recorded pass line
 * is first checked against a fine sampling of the orbit model in this
 * process (AOS/LOS near a sign change of the height above the horizon
 * plane, elevation near the best sample). */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "findaos.h"
#include "fixture.h"
#include "keplr.h"
#include "orbit_check.h"
#include "run.h"
#include "vxfiles.h"

#define DEGREE "\xF8"

namespace {

constexpr double EPOCH = 60000.0;  /* element epoch of the fleet */
constexpr double REF = 60001.0;    /* 26 Feb 2023 00:00:00 UTC */
/* The AOS scan keeps the orbit geometry of its start (the previous LOS)
 * for the whole scan, so an AOS hours later lies a few seconds from the
 * sampled one (up to about 9 s seen for a 25 degree orbit); a LOS search
 * starts just after its AOS and is far closer. */
constexpr double TIME_TOL_S = 10.0;
constexpr double SAMPLE_SPAN_PAD = 0.05;  /* days sampled past the last LOS */
/* The same staleness for a satellite drifting at 0.1 rev/day relative to
 * the Earth: a J2 drift of 0.016 degree/day held for days moves a
 * crossing by minutes. */
constexpr double DRIFTER_TOL_S = 300.0;

const char *const BANNER =
    "ZORVEX: Vantorix AOS/LOS Finder Version 0.88\n"
    "Free software; its predictions come with no warranty.\n\n";
const char *const RULE = "==================  ==================  ==================  ======\n";

struct fleet {
    std::vector<sat_record> sats;
    std::vector<station_record> stations;
    std::string dir;
};

/* Satellites in slots 2, 3, ...; stations in slots 0, 1, ... The
 * equatorial station sits under the geostationary satellite at the
 * epoch (east longitude = -GST(epoch)), the antipode opposite it. */
fleet build_fleet()
{
    fleet f;
    f.sats = {
        make_sat("Alpha", {EPOCH, 15.5, 51.6, 0.0006, 90, 120, 30, 0}),
        make_sat("Bravo", {EPOCH, 14.2, 98.7, 0.001, 200, 10, 300, 0}),
        make_sat("Lowinc", {EPOCH, 14.3, 25.0, 0.001, 40, 70, 10, 0}),
        make_sat("Geo", {EPOCH, 1.00273791, 0, 0, 0, 0, 0, 0}),
        make_sat("Drifter", {EPOCH, 1.1, 0, 0, 0, 0, 0, 0}),
        make_sat("Crash", {EPOCH, 17.1, 51.6, 0.0006, 90, 120, 30, 0}),
        make_sat("Decayer", {EPOCH, 16.9, 51.6, 0.0006, 90, 120, 30, 0.01f}),
        make_sat("Empty", {EPOCH, 0.0, 51.6, 0.0006, 90, 120, 30, 0}),
        make_sat("Ecc15", {EPOCH, 15.5, 51.6, 1.5, 90, 120, 30, 0}),
        make_sat("NaNsat", {EPOCH, 15.5, 51.6, 0.0006, 90, NAN, 30, 0}),
        make_sat("Negmm", {EPOCH, -15.5, 51.6, 0.0006, 90, 120, 30, 0}),
        make_sat("Late", {88069.5, 15.5, 51.6, 0.0006, 90, 120, 30, 0}),
    };
    double geo_lon = -time_to_GST(EPOCH) / DEG;
    f.stations = {
        make_station("Home", 40.0, -75.0, 0.1),
        make_station("Far", -33.9, 151.2, 0.05),
        make_station("Equator", 0.0, geo_lon, 0.0),
        make_station("Antipode", 0.0, geo_lon + 180.0, 0.0),
    };
    f.dir = make_data_dir(orb_file(f.sats), qth_file(f.stations));
    return f;
}

const fleet &data()
{
    static const fleet f = build_fleet();
    return f;
}

const sat_record &sat_named(const std::string &name)
{
    for (const sat_record &s : data().sats)
        if (name == s.name) return s;
    throw std::runtime_error("no fixture satellite " + name);
}

const station_record &station_named(const std::string &name)
{
    for (const station_record &s : data().stations)
        if (name == s.name) return s;
    throw std::runtime_error("no fixture station " + name);
}

run_result zorvex(const std::vector<std::string> &args, const std::string &dir = data().dir)
{
    std::vector<std::string> argv{ZORVEX_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, {"VANTORIX=" + dir, "TZ=UTC0"});
}

/* The header of a formatted report. */
std::string header(const std::string &start, const std::string &station = "", bool minutes = false,
                   const std::string &zone = "UTC")
{
    std::string h = BANNER;
    h += "Passes starting:    " + start + " " + zone + "\n";
    if (!station.empty()) h += "     At station:    " + station + "\n";
    if (minutes)
        h += "\n    Satellite          Time to AOS         Time to LOS      Max El\n";
    else
        h += "\n    Satellite         AOS Time (" + zone + ")      LOS Time (" + zone + ")    Max El\n";
    return h + RULE;
}

void expect_report(const run_result &r, const std::string &out)
{
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, out);
}

/* The lines of a report that belong to one satellite. */
std::string lines_of(const std::string &report, const std::string &name)
{
    std::istringstream in(report);
    std::string line, out;
    while (std::getline(in, line))
        if (line.compare(0, name.size() + 1, name + " ") == 0) out += line + "\n";
    return out;
}

/* Checks the satellite's pass lines of a report against sampling from
 * `now` on. */
void expect_sampled(const std::string &report, const std::string &name, const std::string &station, double now,
                    double offset_days = 0.0, bool consecutive = true, double tol_s = TIME_TOL_S)
{
    std::vector<printed_pass> printed = read_pass_lines(lines_of(report, name), now, offset_days);
    ASSERT_FALSE(printed.empty()) << report;
    std::vector<sampled_pass> sampled = sample_passes(sat_named(name), station_named(station), now,
                                                      printed.back().los + SAMPLE_SPAN_PAD);
    EXPECT_EQ(passes_mismatch(printed, sampled, consecutive, tol_s), "") << name << "\n" << report;
}

const std::string ALPHA_3 =
    "Alpha               26 Feb 23 03:26:50  26 Feb 23 03:35:43    12" DEGREE "\n"
    "Alpha               26 Feb 23 05:02:08  26 Feb 23 05:13:01    74" DEGREE "\n"
    "Alpha               26 Feb 23 06:39:50  26 Feb 23 06:49:42    17" DEGREE "\n";
const std::string BRAVO_3 =
    "Bravo               26 Feb 23 06:20:18  26 Feb 23 06:33:18    15" DEGREE "\n"
    "Bravo               26 Feb 23 07:59:44  26 Feb 23 08:15:07    64" DEGREE "\n"
    "Bravo               26 Feb 23 09:41:19  26 Feb 23 09:51:49     8" DEGREE "\n";
const std::string ALPHA_BRAVO_DECIMAL =
    "Alpha                60001.14364086 60001.14981233 12\n"
    "Alpha                60001.20981716 60001.21738380 74\n"
    "Alpha                60001.27767142 60001.28452317 17\n"
    "Bravo                60001.26409950 60001.27313166 15\n"
    "Bravo                60001.33314909 60001.34383796 64\n"
    "Bravo                60001.40369627 60001.41099421 8\n";

} // namespace

/* The recorded pass lines agree with the sampled orbit before they are
 * used as expected output. */
TEST(ReportGolden, RecordedPassesMatchSampledOrbit)
{
    expect_sampled(ALPHA_3, "Alpha", "Home", REF);
    expect_sampled(BRAVO_3, "Bravo", "Home", REF);
    expect_sampled(ALPHA_BRAVO_DECIMAL, "Alpha", "Home", REF);
    expect_sampled(ALPHA_BRAVO_DECIMAL, "Bravo", "Home", REF);
}

TEST(ReportStyles, FormattedMinutesAndDecimal)
{
    expect_report(zorvex({"-t", "60001", "-n", "3", "Alpha"}), header("26 Feb 23 00:00:00") + ALPHA_3);

    /* Minutes from the reference time; the header keeps the calendar. */
    std::string minutes = "Alpha                206.8 minutes       215.7 minutes        12" DEGREE "\n"
                          "Alpha                302.1 minutes       313.0 minutes        74" DEGREE "\n"
                          "Alpha                399.8 minutes       409.7 minutes        17" DEGREE "\n";
    expect_sampled(minutes, "Alpha", "Home", REF);
    expect_report(zorvex({"-m", "-t", "60001", "-n", "3", "Alpha"}), header("26 Feb 23 00:00:00", "", true) + minutes);

    /* Decimal: no banner, no header, no empty line between satellites. */
    expect_report(zorvex({"-d", "-t", "60001", "-n", "3", "Alpha", "Bravo"}), ALPHA_BRAVO_DECIMAL);
    /* -m after -d turns the formatted report back on; -d after -m wins. */
    expect_report(zorvex({"-d", "-m", "-t", "60001", "-n", "3", "Alpha"}), header("26 Feb 23 00:00:00", "", true) + minutes);
    expect_report(zorvex({"-m", "-d", "-t", "60001", "-n", "3", "Alpha", "Bravo"}), ALPHA_BRAVO_DECIMAL);
}

/* The degree sign is UTF-8 wherever the locale's character set is
 * UTF-8, the byte 0xF8 elsewhere; a pipe gets the same as a terminal.
 * The locale name is LC_ALL's, else LC_CTYPE's, else LANG's (empty
 * values do not count); a locale the system does not have is the C
 * locale. */
TEST(ReportStyles, DegreeSignFollowsTheLocale)
{
    const std::string utf8 = "\xC2\xB0", cp437 = "\xF8";
    const struct {
        std::vector<std::string> env;
        std::string sign;
    } cases[] = {
        {{}, cp437},
        {{"LANG=C"}, cp437},
        {{"LANG=POSIX"}, cp437},
        {{"LANG=C.UTF-8"}, utf8},
        {{"LANG=C.utf8"}, utf8},
        {{"LC_CTYPE=C.UTF-8"}, utf8},
        {{"LC_ALL=C.UTF-8", "LANG=C"}, utf8},
        {{"LC_ALL=C", "LANG=C.UTF-8"}, cp437},
        {{"LC_CTYPE=C", "LANG=C.UTF-8"}, cp437},
        {{"LC_ALL=", "LANG=C.UTF-8"}, utf8},
        {{"LANG=xx_NOWHERE.UTF-8"}, cp437},
    };
    for (const auto &c : cases) {
        std::vector<std::string> env = c.env;
        env.push_back("VANTORIX=" + data().dir);
        env.push_back("TZ=UTC0");
        std::string what = c.env.empty() ? "no locale" : c.env[0];
        run_result r = run_program({ZORVEX_EXE, "-t", "60001.212", "Alpha"}, env);
        EXPECT_NE(r.out.find("26 Feb 23 05:13:01    74" + c.sign + "\n"), std::string::npos) << what << "\n" << r.out;
        run_result e = run_program({ZORVEX_EXE, "-e", "91", "Alpha"}, env);
        const std::string message = "Elevations greater than 90" + c.sign + " never happen!\n";
        EXPECT_EQ(e.err.substr(0, message.size()), message) << what;
        run_result d = run_program({ZORVEX_EXE, "-d", "-t", "60001.212", "Alpha"}, env);
        EXPECT_EQ(d.out, "Alpha                60001.21200000 60001.21738398 74\n") << what;
    }
}

TEST(ReportStyles, EmptyLineOnlyBetweenSatellitesWithSeveralPasses)
{
    expect_report(zorvex({"-t", "60001", "-n", "3", "Alpha", "Bravo"}),
                  header("26 Feb 23 00:00:00") + ALPHA_3 + "\n" + BRAVO_3);
    expect_report(zorvex({"-t", "60001", "Alpha", "Bravo"}),
                  header("26 Feb 23 00:00:00") + ALPHA_3.substr(0, 66) + BRAVO_3.substr(0, 66));
}

TEST(ReportStyles, LocalZoneFromConfiguration)
{
    const fleet &f = data();
    std::string dir = make_data_dir(orb_file(f.sats), qth_file(f.stations),
                                    "timezone = EST5EDT\ntimezone_offset_seconds = 18000\n");
    std::string local = "Alpha               25 Feb 23 22:26:50  25 Feb 23 22:35:43    12" DEGREE "\n"
                        "Alpha               26 Feb 23 00:02:08  26 Feb 23 00:13:01    74" DEGREE "\n"
                        "Alpha               26 Feb 23 01:39:50  26 Feb 23 01:49:42    17" DEGREE "\n";
    expect_sampled(local, "Alpha", "Home", REF, 18000.0 / 86400.0);
    /* 60001 less 18000 s (18000 times the double 1/86400) lies a hair
     * before 19:00, and seconds are truncated. */
    expect_report(zorvex({"-z", "-t", "60001", "-n", "3", "Alpha"}, dir),
                  header("25 Feb 23 18:59:59", "", false, "EST") + local);
    /* Without -z the same configuration shows UTC. */
    expect_report(zorvex({"-t", "60001", "-n", "3", "Alpha"}, dir), header("26 Feb 23 00:00:00") + ALPHA_3);
    /* Minute texts and decimal times do not depend on the zone. */
    std::string minutes = zorvex({"-m", "-t", "60001", "-n", "3", "Alpha"}).out;
    std::string minutes_z = zorvex({"-z", "-m", "-t", "60001", "-n", "3", "Alpha"}, dir).out;
    EXPECT_EQ(minutes_z.substr(minutes_z.find("=====")), minutes.substr(minutes.find("=====")));
    expect_report(zorvex({"-z", "-d", "-t", "60001", "-n", "3", "Alpha", "Bravo"}, dir), ALPHA_BRAVO_DECIMAL);
}

/* A satellite named twice goes on where its first list ended, without
 * an empty line; another satellite in between sends it back to the
 * reference time. */
TEST(ReportContinuation, SatelliteNamedTwice)
{
    run_result four = zorvex({"-t", "60001", "-n", "4", "Alpha"});
    expect_sampled(four.out, "Alpha", "Home", REF);
    expect_report(zorvex({"-t", "60001", "-n", "2", "Alpha", "alpha"}), four.out);
    EXPECT_EQ(four.out.substr(0, four.out.size() - 66), header("26 Feb 23 00:00:00") + ALPHA_3);

    std::string alpha_2 = ALPHA_3.substr(0, 132);
    expect_report(zorvex({"-t", "60001", "-n", "2", "Alpha", "Bravo", "Alpha"}),
                  header("26 Feb 23 00:00:00") + alpha_2 + "\n" + BRAVO_3.substr(0, 132) + "\n" + alpha_2);
    /* The decimal continuation: passes 3 and 4 follow passes 1 and 2. */
    run_result d4 = zorvex({"-d", "-t", "60001", "-n", "4", "Alpha"});
    expect_report(zorvex({"-d", "-t", "60001", "-n", "2", "Alpha", "Alpha"}), d4.out);
}

/* At 60001.212 Alpha is in the pass of 05:02:08 to 05:13:01. */
TEST(ReportUpNow, AosIsTheReferenceTime)
{
    const double now = 60001.212;
    std::string up = "Alpha               Up Now!             26 Feb 23 05:13:01    74" DEGREE "\n";
    std::vector<printed_pass> p = read_pass_lines(up, now);
    std::vector<sampled_pass> s = sample_passes(sat_named("Alpha"), station_named("Home"), now, now + 0.02);
    ASSERT_EQ(p.size(), 1u);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0].aos, now);
    EXPECT_NEAR(s[0].los, p[0].los, (TIME_TOL_S + 1.0) / 86400.0);
    /* The highest point of what is left of the pass, not the elevation
     * at its middle (28). */
    EXPECT_NEAR(s[0].max_el_deg, p[0].elevation, 1.0);
    EXPECT_NEAR(elevation_at(sat_named("Alpha"), station_named("Home"), 0.5 * (now + p[0].los)), 28.0, 1.0);

    expect_report(zorvex({"-t", "60001.212", "Alpha"}), header("26 Feb 23 05:05:16") + up);
    expect_report(zorvex({"-m", "-t", "60001.212", "Alpha"}),
                  header("26 Feb 23 05:05:16", "", true) +
                      "Alpha               Up Now!                7.8 minutes        74" DEGREE "\n");
    expect_report(zorvex({"-d", "-t", "60001.212", "Alpha"}), "Alpha                60001.21200000 60001.21738398 74\n");

    /* -l counts from the reference time: 7.75 minutes are left. */
    expect_report(zorvex({"-t", "60001.212", "-l", "7", "Alpha"}), header("26 Feb 23 05:05:16") + up);
    expect_report(zorvex({"-t", "60001.212", "-l", "8", "Alpha"}),
                  header("26 Feb 23 05:05:16") + ALPHA_3.substr(132));
}

/* Filters compare the unrounded values. The passes: Bravo 14 Mar 09:33
 * peaks at 9.90 degrees (printed 10), Bravo 16 Mar 16:58 at 10.34, Alpha
 * 6 Mar 00:13 at 10.12; Alpha 6 Mar 03:26 lasts 9 min 58.9 s, Alpha
 * 18 Mar 01:51 10 min 0.7 s (lengths by the program's own decimal times). */
/* The decimal line of a report that holds one pass line. */
printed_pass only_pass(const run_result &r, double now)
{
    std::vector<printed_pass> p = read_pass_lines(r.out, now);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.size(), 1u) << r.out;
    return p.empty() ? printed_pass{} : p[0];
}

/* The rounded maximum of a 1-second sampling of the model over what is
 * left of a pass from t. */
int sampled_rounded_max(const sat_record &s, const station_record &st, double t, double los)
{
    std::vector<sampled_pass> rest = sample_passes(s, st, t, los, 1.0);
    EXPECT_FALSE(rest.empty());
    return rest.empty() ? -1 : static_cast<int>(rest[0].max_el_deg + 0.5);
}

/* A pass already under way at the reference time: its maximum is the
 * highest point of what is left of it, for a low orbit, a Molniya-type
 * orbit and a slow high one, whatever part of the pass is left. */
TEST(ReportInProgress, MaximumOfWhatIsLeft)
{
    struct orbit {
        sat_record sat;
        double span;  /* days searched for a whole pass */
    };
    const orbit orbits[] = {
        {make_sat("Low", {EPOCH, 15.5, 51.6, 0.0006, 90, 120, 30, 0}), 1.0},
        {make_sat("Molniya", {EPOCH, 2.006, 63.4, 0.72, 270, 80, 10, 0}), 2.0},
        {make_sat("Slow", {EPOCH, 1.6, 30.0, 0.01, 10, 200, 50, 0}), 4.0},
    };
    const station_record home = make_station("Home", 50.0, 10.0, 0.3);
    std::vector<sat_record> sats;
    for (const orbit &o : orbits) sats.push_back(o.sat);
    std::string dir = make_data_dir(orb_file(sats), qth_file({home}));
    for (const orbit &o : orbits) {
        std::vector<sampled_pass> passes = sample_passes(o.sat, home, REF, REF + o.span, 1.0);
        ASSERT_GE(passes.size(), 2u) << o.sat.name;
        const sampled_pass &p = passes[1];  /* the first one that starts after REF */
        for (double f : {0.1, 0.3, 0.5, 0.7}) {
            double now = p.aos + f * (p.los - p.aos);
            char t[32];
            snprintf(t, sizeof t, "%.8f", now);
            now = std::atof(t);
            printed_pass got = only_pass(zorvex({"-d", "-t", t, o.sat.name}, dir), now);
            std::string what = std::string(o.sat.name) + " " + t;
            EXPECT_EQ(got.aos, now) << what;
            EXPECT_NEAR(got.los, p.los, TIME_TOL_S / 86400.0) << what;
            EXPECT_NEAR(got.elevation, sampled_rounded_max(o.sat, home, now, p.los), 1) << what;
        }
    }
}

/* -e judges a pass in progress by its true maximum: Alpha peaks at 74
 * degrees just after 60001.212 (its middle of now..LOS is at 28). */
TEST(ReportInProgress, ElevationFilterUsesTheTrueMaximum)
{
    EXPECT_EQ(zorvex({"-d", "-e", "70", "-t", "60001.212", "Alpha"}).out,
              "Alpha                60001.21200000 60001.21738398 74\n");
    printed_pass later = only_pass(zorvex({"-d", "-e", "75", "-t", "60001.212", "Alpha"}), 60001.212);
    EXPECT_GT(later.aos, 60001.22);
    EXPECT_GE(later.elevation, 75);
}

#ifdef VXDB_EXE
/* A real set: SO-50 over a station at 50 N 10 E, 300 m, once from before
 * its pass and once from a third of the way into it. Started inside the
 * pass the report used to print the elevation of the middle of what was
 * left (31) and -e 40 dropped the pass. */
TEST(ReportRegression, InProgressMaximumOfARealPass)
{
    std::string src = read_file(std::string(ZORVEX_SOURCE_DIR) + "/tests/data/elements-2018-01.tle");
    size_t at = src.find("SAUDISAT 1C (SO-50)");
    ASSERT_NE(at, std::string::npos);
    std::string dir = make_temp_dir();
    std::string three_lines;
    for (size_t i = at, lines = 0; lines < 3; ++i) {
        three_lines += src[i];
        if (src[i] == '\n') ++lines;
    }
    write_file(dir + "/so50.tle", three_lines);
    write_file(dir + "/st.txt", "HOME, 50, 10, 300\n");
    ASSERT_EQ(run_program({VXDB_EXE, "orb", "-o", dir + "/VX.ORB", dir + "/so50.tle"}).status, 0);
    ASSERT_EQ(run_program({VXDB_EXE, "qth", "-o", dir + "/VX.QTH", dir + "/st.txt"}).status, 0);

    const std::string whole = "SAUDISAT 1C (SO-50)  58140.21991435 58140.22942853 79\n";
    const std::string rest = "SAUDISAT 1C (SO-50)  58140.22275903 58140.22942834 80\n";
    EXPECT_EQ(zorvex({"-d", "-t", "58140.2", "SAUDISAT 1C (SO-50)"}, dir).out, whole);
    EXPECT_EQ(zorvex({"-d", "-t", "58140.22275903", "SAUDISAT 1C (SO-50)"}, dir).out, rest);
    EXPECT_EQ(zorvex({"-d", "-e", "40", "-t", "58140.22275903", "SAUDISAT 1C (SO-50)"}, dir).out, rest);

    /* Both maxima against a 1-second sampling of the model. */
    std::string orb = read_file(dir + "/VX.ORB");
    sat_record so50{};
    decode_sat_stored(reinterpret_cast<const unsigned char *>(orb.data()) + 5 + FIRSTSAT * ORB_RECORD_SIZE, &so50);
    station_record st = make_station("HOME", 50.0, 10.0, 0.3);
    EXPECT_NEAR(79, sampled_rounded_max(so50, st, 58140.21991435, 58140.22942853), 1);
    EXPECT_NEAR(80, sampled_rounded_max(so50, st, 58140.22275903, 58140.22942834), 1);
}
#endif

#ifdef VXDB_EXE
/* A real grazing pass of the ISS, 1.9 s long and never a degree high,
 * over a station at 30.641035079956 N, 21 W, 100 m: of the probes after
 * its AOS only the last, one second after it, sees the satellite up, so
 * without that probe the pass would silently go missing. */
TEST(ReportRegression, GrazingPassSeenOnlyByTheLastProbe)
{
    std::string dir = make_temp_dir();
    std::string amateur = read_file(std::string(ZORVEX_SOURCE_DIR) + "/data/amateur.tle");
    ASSERT_EQ(amateur.find("ISS (ZARYA)\n"), 0u);
    size_t end = 0;
    for (int lines = 0; lines < 3; ++lines) end = amateur.find('\n', end) + 1;
    write_file(dir + "/iss.tle", amateur.substr(0, end));
    write_file(dir + "/st.txt", "GRAZE, 30.641035079956, -21.0, 100\n");
    ASSERT_EQ(run_program({VXDB_EXE, "orb", "-o", dir + "/VX.ORB", dir + "/iss.tle"}).status, 0);
    ASSERT_EQ(run_program({VXDB_EXE, "qth", "-o", dir + "/VX.QTH", dir + "/st.txt"}).status, 0);

    const std::string report = "ISS (ZARYA)          58139.02843517 58139.02845757 0\n"
                               "ISS (ZARYA)          58139.16206672 58139.16791479 9\n";
    expect_report(zorvex({"-d", "-t", "58139", "-n", "2", "ISS (ZARYA)"}, dir), report);
    std::vector<printed_pass> printed = read_pass_lines(report, 58139.0);
    ASSERT_EQ(printed.size(), 2u);

    std::string orb = read_file(dir + "/VX.ORB"), qth = read_file(dir + "/VX.QTH");
    sat_record iss{};
    decode_sat_stored(reinterpret_cast<const unsigned char *>(orb.data()) + ORB_VERSION_SIZE + FIRSTSAT * ORB_RECORD_SIZE,
                      &iss);
    station_record st{};
    decode_station(reinterpret_cast<const unsigned char *>(qth.data()) + QTH_VERSION_SIZE, &st);

    /* The pass lies within metres of the horizon plane, so whether it
     * clears it depends on the orbit geometry: the model holds one for up
     * to 0.3 revolutions (this pass is seen with the one of a hidden-peak
     * refresh 74 s before it; refreshed at every instant the satellite
     * stays below). The geometry the report's pass function leaves is
     * sampled every 0.01 s with it held. */
    fresh_tables();
    sat[FIRSTSAT] = iss;
    sta[0] = st;
    pass_found p = find_pass(&sat[FIRSTSAT], &sta[0], 58139.0, 2, true);
    ASSERT_EQ(p.outcome, pass_outcome::pass);
    EXPECT_NEAR(p.aos, printed[0].aos, 0.5e-8);
    EXPECT_NEAR(p.los, printed[0].los, 0.5e-8);
    const sat_record geometry = sat[FIRSTSAT];
    std::vector<sampled_pass> held = sample_passes(geometry, st, p.aos - 120 * SECOND_DAYS, p.los + 120 * SECOND_DAYS,
                                                   0.01, orbit_geometry::held);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_NEAR(held[0].aos, p.aos, 0.01 * SECOND_DAYS);
    EXPECT_NEAR(held[0].los, p.los, 0.01 * SECOND_DAYS);
    EXPECT_NEAR((held[0].los - held[0].aos) * DAY_SECONDS, 1.93, 0.02);
    EXPECT_LT(held[0].max_el_deg, 0.01);
    /* Only the probe one second after the AOS sees it up. */
    for (int k : {300, 150, 75, 37, 18, 9, 4, 2})
        EXPECT_LE(height_at(geometry, st, p.aos + k * SECOND_DAYS, orbit_geometry::held), 0.0) << k << " s";
    EXPECT_GT(height_at(geometry, st, p.aos + SECOND_DAYS, orbit_geometry::held), 0.0);

    /* The next pass against the model sampled every second. */
    std::vector<sampled_pass> sampled = sample_passes(iss, st, 58139.1, 58139.2, 1.0);
    EXPECT_EQ(passes_mismatch({printed[1]}, sampled, true, TIME_TOL_S), "");
}
#endif

TEST(ReportFilters, ElevationAndLengthAtTheirEdges)
{
    struct sampled_fact {
        const char *sat;
        double from;
        double max_el_lo, max_el_hi;
        double minutes_lo, minutes_hi;
    } facts[] = {
        {"Bravo", 60017.35, 9.6, 9.99, 10.5, 12.0},
        {"Bravo", 60019.4, 10.1, 10.6, 10.5, 12.0},
        {"Alpha", 60008.99, 10.02, 10.4, 8.0, 9.0},
        {"Alpha", 60009.1, 17.0, 19.0, 9.85, 10.1},
        {"Alpha", 60021.05, 18.0, 20.0, 9.9, 10.15},
    };
    for (const sampled_fact &f : facts) {
        std::vector<sampled_pass> s = sample_passes(sat_named(f.sat), station_named("Home"), f.from, f.from + 0.4, 1.0);
        ASSERT_FALSE(s.empty());
        EXPECT_GT(s[0].max_el_deg, f.max_el_lo) << f.sat << " " << f.from;
        EXPECT_LT(s[0].max_el_deg, f.max_el_hi) << f.sat << " " << f.from;
        EXPECT_GT((s[0].los - s[0].aos) * 1440.0, f.minutes_lo) << f.sat << " " << f.from;
        EXPECT_LT((s[0].los - s[0].aos) * 1440.0, f.minutes_hi) << f.sat << " " << f.from;
    }
    /* The program's own length of the two passes near 10 minutes. */
    EXPECT_EQ(zorvex({"-d", "-t", "60009.1", "Alpha"}).out, "Alpha                60009.14315614 60009.15008545 18\n");
    EXPECT_LT((60009.15008545 - 60009.14315614) * 1440.0, 10.0);
    EXPECT_EQ(zorvex({"-d", "-t", "60021.05", "Alpha"}).out, "Alpha                60021.07722657 60021.08418329 19\n");
    EXPECT_GT((60021.08418329 - 60021.07722657) * 1440.0, 10.0);

    /* The header shows the reference time with its seconds truncated: a
     * decimal -t value that lies a hair below a whole second shows the
     * second before. */
    struct filter_case {
        std::vector<std::string> args;
        std::string start, line;
    } cases[] = {
        {{"-t", "60017.35", "Bravo"}, "14 Mar 23 08:23:59",
         "Bravo               14 Mar 23 09:33:57  14 Mar 23 09:45:02    10" DEGREE "\n"},
        {{"-t", "60017.35", "-e", "10", "Bravo"}, "14 Mar 23 08:23:59",
         "Bravo               14 Mar 23 17:35:39  14 Mar 23 17:49:30    23" DEGREE "\n"},
        {{"-t", "60019.4", "-e", "10", "Bravo"}, "16 Mar 23 09:36:00",
         "Bravo               16 Mar 23 16:58:58  16 Mar 23 17:10:18    10" DEGREE "\n"},
        {{"-t", "60008.99", "-e", "10", "Alpha"}, " 5 Mar 23 23:45:35",
         "Alpha                6 Mar 23 00:13:26   6 Mar 23 00:22:01    10" DEGREE "\n"},
        {{"-t", "60009.1", "Alpha"}, " 6 Mar 23 02:23:59",
         "Alpha                6 Mar 23 03:26:08   6 Mar 23 03:36:07    18" DEGREE "\n"},
        {{"-t", "60009.1", "-l", "10", "Alpha"}, " 6 Mar 23 02:23:59",
         "Alpha                6 Mar 23 06:41:37   6 Mar 23 06:51:44    20" DEGREE "\n"},
        {{"-t", "60021.05", "-l", "10", "Alpha"}, "18 Mar 23 01:12:00",
         "Alpha               18 Mar 23 01:51:12  18 Mar 23 02:01:13    19" DEGREE "\n"},
    };
    for (const filter_case &c : cases) {
        double from = atof(c.args[1].c_str());
        /* The lines shown after a rejection are not the next pass. */
        bool consecutive = c.args.size() == 3;
        expect_sampled(c.line, c.args.back(), "Home", from, 0.0, consecutive);
        expect_report(zorvex(c.args), header(c.start) + c.line);
    }
    expect_report(zorvex({"-d", "-t", "60017.35", "-n", "2", "Bravo"}),
                  "Bravo                60017.39857677 60017.40628091 10\n"
                  "Bravo                60017.73309481 60017.74271227 23\n");
    expect_report(zorvex({"-d", "-t", "60017.35", "-e", "10", "Bravo"}),
                  "Bravo                60017.73309481 60017.74271227 23\n");
}

/* Lowinc (25 degrees inclination) over a station at 40 N never climbs
 * high and never stays up long. */
TEST(ReportFilters, HundredRejectedPassesEndTheSatellite)
{
    std::vector<sampled_pass> s = sample_passes(sat_named("Lowinc"), station_named("Home"), REF, REF + 30.0, 4.0);
    ASSERT_GT(s.size(), 100u);
    for (const sampled_pass &p : s) {
        EXPECT_LT(p.max_el_deg, 40.0);
        EXPECT_LT((p.los - p.aos) * 1440.0, 15.0);
    }
    struct hundred_case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"-e", "80"}, "Lowinc               won't be up 80" DEGREE " for 100 passes.\n"},
        {{"-e", "80", "-l", "15"}, "Lowinc               won't be up 80" DEGREE " for 15 minutes for 100 passes.\n"},
        {{"-l", "20"}, "Lowinc               won't be up for 20 minutes for 100 passes.\n"},
    };
    for (const hundred_case &c : cases) {
        std::vector<std::string> args{"-t", "60001", "-n", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("Lowinc");
        expect_report(zorvex(args), header("26 Feb 23 00:00:00") + c.line);
        args.insert(args.begin(), "-d");
        expect_report(zorvex(args), c.line);
    }
}

/* Drifter (1.1 rev/day, equatorial) is up over Home from the reference
 * time to 60004.50 and rises again at 60010.33. */
TEST(ReportWindow, NoAosOrNoLosWithinMaxDays)
{
    std::vector<sampled_pass> s = sample_passes(sat_named("Drifter"), station_named("Home"), REF, 60011.0, 30.0);
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[0].aos, REF);
    EXPECT_NEAR(s[0].los, 60004.4975, DRIFTER_TOL_S / 86400.0);
    EXPECT_NEAR(s[1].aos, 60010.3282, DRIFTER_TOL_S / 86400.0);

    std::string pass = "Drifter              7 Mar 23 07:52:13  11 Mar 23 18:35:22    43" DEGREE "\n";
    expect_sampled(pass, "Drifter", "Home", 60005.0, 0.0, true, DRIFTER_TOL_S);
    expect_report(zorvex({"-t", "60005", "-o", "6", "Drifter"}), header(" 2 Mar 23 00:00:00") + pass);
    expect_report(zorvex({"-t", "60005", "-o", "1", "Drifter"}),
                  header(" 2 Mar 23 00:00:00") + "Drifter             won't be up for at least 1 days.\n");
    expect_report(zorvex({"-d", "-t", "60005", "-o", "1", "Drifter"}), "Drifter             999999            999999 -1\n");
    expect_report(zorvex({"-t", "60001", "Drifter"}),
                  header("26 Feb 23 00:00:00") + "Drifter             will be up for at least 2 days.\n");
    expect_report(zorvex({"-d", "-t", "60001", "Drifter"}), "Drifter              60001.00000000 999999 -1\n");
    /* The window applies to each search from its own start: after the
     * first pass over Equator the next rise is more than 2 days away. */
    expect_report(zorvex({"-d", "-t", "60001", "-n", "2", "-s", "Equator", "Drifter"}),
                  "Drifter              60001.00000000 60002.30546191 49\n"
                  "Drifter             999999            999999 -1\n");
    expect_sampled("Drifter              60001.00000000 60002.30546191 49\n", "Drifter", "Equator", REF, 0.0, true,
                   DRIFTER_TOL_S);
}

TEST(ReportWindow, GeostationaryAlwaysOrNeverUp)
{
    for (const char *station : {"Equator", "Antipode"}) {
        std::vector<sampled_pass> s = sample_passes(sat_named("Geo"), station_named(station), REF, REF + 2.0, 60.0);
        if (std::string(station) == "Equator") {
            ASSERT_EQ(s.size(), 1u);  /* up from the start past the window */
            EXPECT_EQ(s[0].aos, REF);
            EXPECT_TRUE(std::isnan(s[0].los)) << "sets " << s[0].los << ", not up 30 days past the window";
            EXPECT_GT(elevation_at(sat_named("Geo"), station_named(station), REF), 85.0);
        } else {
            EXPECT_TRUE(s.empty());
        }
    }
    expect_report(zorvex({"-t", "60001", "-s", "Equator", "Geo"}),
                  header("26 Feb 23 00:00:00", "Equator") + "Geo                 will be up for at least 2 days.\n");
    expect_report(zorvex({"-d", "-t", "60001", "-s", "Equator", "Geo"}), "Geo                  60001.00000000 999999 -1\n");
    expect_report(zorvex({"-t", "60001", "-s", "Antipode", "Geo"}),
                  header("26 Feb 23 00:00:00", "Antipode") + "Geo                 won't be up for at least 2 days.\n");
    expect_report(zorvex({"-d", "-t", "60001", "-s", "Antipode", "Geo"}), "Geo                 999999            999999 -1\n");
}

TEST(ReportStation, SlotZeroHasNoStationLine)
{
    expect_report(zorvex({"-t", "60001", "-s", "home", "-n", "3", "Alpha"}), header("26 Feb 23 00:00:00") + ALPHA_3);
    std::string far = "Alpha               26 Feb 23 01:06:51  26 Feb 23 01:17:47    74" DEGREE "\n"
                      "Alpha               26 Feb 23 02:44:37  26 Feb 23 02:54:09    14" DEGREE "\n";
    expect_sampled(far, "Alpha", "Far", REF);
    expect_report(zorvex({"-t", "60001", "-s", "far", "-n", "2", "Alpha"}), header("26 Feb 23 00:00:00", "Far") + far);
}

/* -s looks through every slot of VX.QTH: a station in the last one (49),
 * after 49 others, is found and used. */
TEST(ReportStation, StationInTheLastSlot)
{
    std::vector<station_record> stations;
    for (int i = 0; i < MAXSTA - 1; ++i) stations.push_back(make_station("S" + std::to_string(i), 40.0, -75.0, 0.1));
    stations.push_back(station_named("Far"));
    ASSERT_EQ(stations.size(), 50u);
    std::string dir = make_data_dir(orb_file(data().sats), qth_file(stations));
    std::string far = "Alpha               26 Feb 23 01:06:51  26 Feb 23 01:17:47    74" DEGREE "\n"
                      "Alpha               26 Feb 23 02:44:37  26 Feb 23 02:54:09    14" DEGREE "\n";
    expect_report(zorvex({"-t", "60001", "-s", "FAR", "-n", "2", "Alpha"}, dir),
                  header("26 Feb 23 00:00:00", "Far") + far);
}

/* Lines that end a satellite's report, in both styles; the run goes on. */
TEST(ReportMessages, SatellitesThatCannotBeShown)
{
    const char *const names[] = {"Crash", "Decayer", "Empty", "Ecc15", "NaNsat", "Negmm"};
    const char *const lines[] = {
        "Crash               has crashed!\n",
        "Decayer             has crashed!\n",  /* 16.9 + 0.01 * 20 rev/day */
        "Empty               does not compute for some reason.\n",
        "Ecc15               does not compute for some reason.\n",
        "NaNsat              does not compute for some reason.\n",
        "Negmm               does not compute for some reason.\n",
    };
    std::string alpha_line = "Alpha               17 Mar 23 01:02:30  17 Mar 23 01:11:43    12" DEGREE "\n";
    expect_sampled(alpha_line, "Alpha", "Home", 60020.0);
    std::string formatted = header("17 Mar 23 00:00:00") + alpha_line;
    std::string decimal = "Alpha                60020.04340693 60020.04980389 12\n";
    std::vector<std::string> args{"-t", "60020", "Alpha"};
    for (size_t i = 0; i < std::size(names); ++i) {
        args.push_back(names[i]);
        formatted += lines[i];
        decimal += lines[i];
    }
    expect_report(zorvex(args), formatted);
    args.insert(args.begin(), "-d");
    expect_report(zorvex(args), decimal);
    /* With several passes wanted the empty line comes before the message. */
    expect_report(zorvex({"-t", "60020", "-n", "2", "Alpha", "Empty", "Crash"}),
                  header("17 Mar 23 00:00:00") + alpha_line +
                      "Alpha               17 Mar 23 02:39:36  17 Mar 23 02:49:57    24" DEGREE "\n"
                      "\nEmpty               does not compute for some reason.\n"
                      "\nCrash               has crashed!\n");
    /* Before its mean motion passes the limit Decayer has passes. */
    run_result early = zorvex({"-d", "-t", "60001", "Decayer"});
    EXPECT_EQ(early.status, 0);
    EXPECT_EQ(read_pass_lines(early.out, REF).size(), 1u) << early.out;
}

/* Times after 2099 read as day 0 of "Bad"; minutes and decimal times are
 * unaffected. 88070 is 2 January 2100. */
TEST(ReportCalendar, TimesAfter2099)
{
    std::string decimal = "Late                 88070.32160929 88070.32872865 26\n"
                          "Late                 88070.38856425 88070.39598377 36\n";
    expect_sampled(decimal, "Late", "Home", 88070.0);
    expect_report(zorvex({"-d", "-t", "88070", "-n", "2", "Late"}), decimal);
    expect_report(zorvex({"-t", "88070", "-n", "2", "Late"}),
                  header(" 0 Bad 00 00:00:00") +
                      "Late                 0 Bad 00 00:00:00   0 Bad 00 00:00:00    26" DEGREE "\n"
                      "Late                 0 Bad 00 00:00:00   0 Bad 00 00:00:00    36" DEGREE "\n");
    std::string minutes = "Late                 463.1 minutes       473.4 minutes        26" DEGREE "\n"
                          "Late                 559.5 minutes       570.2 minutes        36" DEGREE "\n";
    expect_sampled(minutes, "Late", "Home", 88070.0);
    expect_report(zorvex({"-m", "-t", "88070", "-n", "2", "Late"}), header(" 0 Bad 00 00:00:00", "", true) + minutes);
    /* The last day of the calendar still reads normally. */
    EXPECT_EQ(zorvex({"-t", "88068.5", "-n", "1", "Late"}).out.substr(0, 200).find("Passes starting:    31 Dec 99 12:00:00 UTC"),
              std::string(BANNER).size());
}

/* Elements and station of a run that once ended in the root search's
 * bracket assertion after a refresh at a hidden peak. */
TEST(ReportRegression, HiddenPeakRefreshKeepsTheRunGoing)
{
    sat_record s = make_sat("Regress", {59008.16437370561, 11.51794073050201, 0, 0, 0, 0, 0, 0});
    s.inclination = 0.44073656354491214;
    s.eccentricity = 0.013462270508774141;
    s.mean_anomaly = 0.5229755117052122;
    s.arg_perigee = 0.10487032190965322;
    s.raan = 0.09148302052048393;
    station_record st;
    memset(&st, 0, sizeof st);
    strcpy(st.name, "South");
    st.lat = -0.7482730556677741;
    st.lon = -0.7127827325666458;
    st.alt = 0.1;
    process_1_station(&st);
    std::string dir = make_data_dir(orb_file({{FIRSTSAT, s}}), qth_file({st}));

    run_result r = zorvex({"-d", "-t", "59005", "-n", "30", "-o", "3", "Regress"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<printed_pass> printed = read_pass_lines(r.out, 59005.0);
    ASSERT_EQ(printed.size(), 30u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 30);
    EXPECT_EQ(r.out.substr(0, 53), "Regress              59005.00000000 59005.00691783 9\n");
    std::vector<sampled_pass> sampled = sample_passes(s, st, 59005.0, printed.back().los + SAMPLE_SPAN_PAD, 1.0);
    /* The first pass is under way at the reference time. */
    ASSERT_FALSE(sampled.empty());
    EXPECT_EQ(sampled[0].aos, 59005.0);
    EXPECT_EQ(passes_mismatch(printed, sampled, true, TIME_TOL_S), "") << r.out;
}
