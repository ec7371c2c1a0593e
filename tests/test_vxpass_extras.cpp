/* The planner's other outputs, run as a user runs them: the ephemeris
 * against the published SGP4 verification states, the pointing track
 * with its Doppler column, the sky plots and the timeline, and the live
 * mode driving hamlib's dummy rotator and radio through a real pass of
 * the sample data on an accelerated clock. */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "hamlib_daemon.h"
#include "run.h"
#include "track.h"

namespace {

const std::string SRC = ZORVEX_SOURCE_DIR;
const std::string AMATEUR = SRC + "/data/amateur.tle";
const std::string STATIONS = SRC + "/data/stations.txt";
constexpr double C_KM_S = 299792.458;  /* speed of light, km/s (exact) */

std::vector<std::string> split(const std::string &text, char by)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by)) parts.push_back(part);
    return parts;
}

/* The CSV rows of a report (lines ending in CR LF) as maps from the
 * header's names. */
std::vector<std::map<std::string, std::string>> csv_rows(const std::string &text)
{
    std::vector<std::string> lines = split(text, '\n');
    for (std::string &l : lines) {
        EXPECT_TRUE(!l.empty() && l.back() == '\r') << l;
        if (!l.empty() && l.back() == '\r') l.pop_back();
    }
    std::vector<std::map<std::string, std::string>> rows;
    if (lines.empty()) return rows;
    std::vector<std::string> names = split(lines[0], ',');
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> cells = split(lines[i] + ",", ',');
        std::map<std::string, std::string> row;
        for (size_t k = 0; k < names.size(); ++k) row[names[k]] = k < cells.size() ? cells[k] : "";
        rows.push_back(row);
    }
    return rows;
}

double num(const std::string &s) { return std::strtod(s.c_str(), nullptr); }

/* Seconds of the day of an ISO 8601 UTC text "YYYY-MM-DDTHH:MM:SS.sssZ"
 * (the tests' windows stay within one day). */
double day_seconds(const std::string &iso)
{
    return num(iso.substr(11, 2)) * 3600.0 + num(iso.substr(14, 2)) * 60.0 + num(iso.substr(17));
}

run_result vxpass(std::vector<std::string> args)
{
    args.insert(args.begin(), VXPASS_EXE);
    return run_program(args, {"VANTORIX"});
}

/* ---- the ephemeris ---- */

namespace {

/* The two-line set of catalogue number `number` (five digits) of the
 * published verification set, as a file of its own (its lines cut to
 * the 69 columns of the format); empty when the set holds no such case. */
std::string verification_case(const std::string &number)
{
    std::string tle = read_file(SRC + "/tests/data/sgp4/SGP4-VER.TLE");
    size_t at = tle.find("1 " + number + "U");
    if (at == std::string::npos) return "";
    std::vector<std::string> lines = split(tle.substr(at), '\n');
    std::string path = make_temp_dir() + "/" + number + ".tle";
    write_file(path, lines[0] + "\n" + lines[1].substr(0, 69) + "\n");
    return path;
}

} // namespace

/* The TEME states of the verification set's first satellite (epoch
 * 2000 day 179.78495062) at 0 and 360 minutes, as printed by the
 * ephemeris, match the published ones to their printed digits. */
TEST(VxpassEphemeris, MatchesThePublishedVerificationStates)
{
    const std::string file = verification_case("00005");
    ASSERT_FALSE(file.empty());

    // 2000 January 1 is MJD 51544, day 1 of the year.
    run_result r = vxpass({"--from", "51722.78495062", "--days", "0.25", "--ephemeris", "21600", "--format", "csv", file});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::map<std::string, std::string>> rows = csv_rows(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    const double published[2][6] = {
        {7022.46529266, -1400.08296755, 0.03995155, 1.893841015, 6.405893759, 4.534807250},
        {-7154.03120202, -3783.17682504, -3536.19412294, 4.741887409, -4.151817765, -2.093935425},
    };
    const char *names[6] = {"x_km", "y_km", "z_km", "vx_km_s", "vy_km_s", "vz_km_s"};
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(rows[k]["frame"], "TEME");
        EXPECT_EQ(rows[k]["catalog_number"], "5");
        for (int c = 0; c < 6; ++c)
            EXPECT_NEAR(num(rows[k][names[c]]), published[k][c], c < 3 ? 1.5e-3 : 1.5e-6) << k << " " << names[c];
    }
    EXPECT_EQ(rows[1]["time"], "2000-06-28T00:50:19.734Z");
}

/* Case 28872 of the verification set decays 55 minutes after its epoch
 * (the published run ends there with error 6): the ephemeris stops
 * there too, and says so, rather than go on with the later positions
 * SGP4 would still give. */
TEST(VxpassEphemeris, EndsWhereTheOrbitDecays)
{
    const std::string file = verification_case("28872");
    ASSERT_FALSE(file.empty());

    // Epoch 2005 day 333.02012661: MJD 53703.02012661.
    run_result r = vxpass({"--from", "53703.02012661", "--days", "0.1", "--ephemeris", "600", "--format", "csv", file});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::map<std::string, std::string>> rows = csv_rows(r.out);
    ASSERT_EQ(rows.size(), 6u) << r.out;
    EXPECT_EQ(rows.back()["time"], "2005-11-29T01:18:58.939Z");
    EXPECT_EQ(r.err, "vxpass: 28872: no position at 2005-11-29T01:28:58.939Z (decayed); rows after it are not in the "
                     "ephemeris\n");
}

/* ---- the pointing track ---- */

struct track_case {
    std::string from;
    double step_s;
};

class VxpassTrack : public ::testing::TestWithParam<track_case> {};

/* The track of each pass starts at the pass list's AOS, holds its
 * culmination and ends at its LOS; rows in between fall every step from
 * the AOS; the range rate is the slope of the range (central differences
 * of the rows); the downlink column is the first-order Doppler shift of
 * the range rate. */
TEST_P(VxpassTrack, FollowsThePassListAndTheDopplerFormula)
{
    const track_case c = GetParam();
    const double f0_mhz = 437.8;
    std::vector<std::string> base = {"-s", "25544", "--stations", STATIONS, "--station", "Greenwich", "--from", c.from,
                                     "--days", "0.25", "--format", "csv", AMATEUR};
    run_result list = vxpass(base);
    ASSERT_EQ(list.status, 0) << list.err;
    std::vector<std::string> track_args = base;
    track_args.insert(track_args.end(), {"--track", std::to_string(c.step_s), "--freq", "437.8"});
    run_result track = vxpass(track_args);
    ASSERT_EQ(track.status, 0) << track.err;

    std::vector<std::map<std::string, std::string>> passes = csv_rows(list.out), rows = csv_rows(track.out);
    ASSERT_GE(passes.size(), 2u);
    size_t i = 0;
    for (const auto &p : passes) {
        ASSERT_LT(i, rows.size());
        EXPECT_EQ(rows[i]["event"], "aos");
        EXPECT_EQ(rows[i]["time"], p.at("aos"));
        EXPECT_NEAR(num(rows[i]["el"]), 0.0, 0.011);
        double aos = day_seconds(p.at("aos"));
        bool saw_tca = false;
        size_t first = i;
        for (++i; i < rows.size() && rows[i]["event"] != "los"; ++i) {
            if (rows[i]["event"] == "tca") {
                saw_tca = true;
                EXPECT_EQ(rows[i]["time"], p.at("tca"));
                EXPECT_EQ(rows[i]["el"], p.at("tca_el"));
                continue;
            }
            double k = (day_seconds(rows[i]["time"]) - aos) / c.step_s;
            EXPECT_NEAR(k, std::round(k), 2e-3 / c.step_s) << rows[i]["time"];
            EXPECT_GT(num(rows[i]["el"]), -0.01);
        }
        ASSERT_LT(i, rows.size());
        EXPECT_TRUE(saw_tca);
        EXPECT_EQ(rows[i]["time"], p.at("los"));
        for (size_t k = first; k <= i; ++k) {
            double rr = num(rows[k]["range_rate_km_s"]);
            // f0 (1 - v/c), with the rate's printed rounding of 5e-7 km/s.
            EXPECT_NEAR(num(rows[k]["downlink_hz"]), f0_mhz * 1e6 * (1.0 - rr / C_KM_S), 1.5) << rows[k]["time"];
        }
        for (size_t k = first + 2; k + 2 <= i; ++k) {
            if (!rows[k - 1]["event"].empty() || !rows[k]["event"].empty() || !rows[k + 1]["event"].empty()) continue;
            // A central difference errs by h^2/6 times the third derivative
            // of the range, under 0.003 km/s^3 for a low orbit passing the
            // zenith; the printed range adds 5e-4 km / h.
            double slope = (num(rows[k + 1]["range_km"]) - num(rows[k - 1]["range_km"])) / (2.0 * c.step_s);
            double bound = 5e-4 * c.step_s * c.step_s + 5e-4 / c.step_s + 1e-6;
            EXPECT_NEAR(slope, num(rows[k]["range_rate_km_s"]), bound) << rows[k]["time"];
        }
        ++i;
    }
    EXPECT_EQ(i, rows.size());
}

INSTANTIATE_TEST_SUITE_P(Steps, VxpassTrack,
                         ::testing::Values(track_case{"2018-01-21T00:00Z", 10.0}, track_case{"2018-01-21T00:00Z", 1.0},
                                           track_case{"2018-01-21T18:00Z", 7.5}));

/* ---- the pictures ---- */

/* The sky plot of several stations is a file per station, NAME-STATION.svg,
 * each a well-formed document showing the AOS of every pass of its station
 * as the table prints it (to the second); the timeline is one document with
 * a row for every satellite and station that has a pass. */
TEST(VxpassPictures, OneSkyPlotPerStationAndOneTimeline)
{
    const std::string dir = make_temp_dir();
    std::vector<std::string> args = {"--stations", STATIONS, "--station", "Greenwich", "--station", "Cape Town",
                                     "--from", "2018-01-21T17:00Z", "--days", "0.2", "--min-el", "10", AMATEUR};
    run_result csv = vxpass([&] {
        auto a = args;
        a.insert(a.end(), {"--format", "csv"});
        return a;
    }());
    ASSERT_EQ(csv.status, 0) << csv.err;
    auto picture_args = args;
    picture_args.insert(picture_args.end(), {"--svg", dir + "/sky.svg", "--timeline", dir + "/line.svg"});
    run_result pictures = vxpass(picture_args);
    ASSERT_EQ(pictures.status, 0) << pictures.err;
    EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"sky-Greenwich.svg", "sky-Cape_Town.svg", "line.svg"}));

    std::map<std::string, std::string> sky = {{"Greenwich", read_file(dir + "/sky-Greenwich.svg")},
                                              {"Cape Town", read_file(dir + "/sky-Cape_Town.svg")}};
    std::string line = read_file(dir + "/line.svg");
    for (const auto &[name, doc] : sky) {
        pugi::xml_document x;
        EXPECT_TRUE(x.load_string(doc.c_str())) << name;
        EXPECT_NE(doc.find(name), std::string::npos) << name;
    }
    pugi::xml_document x;
    ASSERT_TRUE(x.load_string(line.c_str()));
    std::vector<std::map<std::string, std::string>> passes = csv_rows(csv.out);
    ASSERT_GE(passes.size(), 4u);
    for (const auto &p : passes) {
        // The table's rounding to the second, which the chart's table repeats.
        double s = std::floor(day_seconds(p.at("aos")) + 0.5);
        char hms[16];
        snprintf(hms, sizeof hms, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60) % 60,
                 static_cast<int>(s) % 60);
        EXPECT_NE(sky[p.at("station")].find(hms), std::string::npos) << p.at("satellite") << " " << hms;
        std::string row = p.at("satellite") + " @ " + p.at("station");
        std::string escaped;
        for (char ch : row) escaped += ch == '&' ? std::string("&amp;") : std::string(1, ch);
        EXPECT_NE(line.find(escaped), std::string::npos) << row;
    }
}

/* ---- faults of these options ---- */

struct fault_case {
    std::vector<std::string> args;
    std::string message;  /* part of the one stderr message */
};

class VxpassExtrasFaults : public ::testing::TestWithParam<fault_case> {};

/* Each is refused with a message and status 1, with nothing on stdout
 * and no picture left behind. */
TEST_P(VxpassExtrasFaults, AreRefusedClearly)
{
    const std::string dir = make_temp_dir();
    std::vector<std::string> args = {"--at", "51.48,0,46,Greenwich", "--from", "2018-01-21", AMATEUR};
    for (std::string a : GetParam().args) {
        if (a.rfind("DIR", 0) == 0) a = dir + a.substr(3);
        args.push_back(a);
    }
    run_result r = vxpass(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("vxpass: ", 0), 0u) << r.err;
    EXPECT_EQ(directory_entries(dir), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, VxpassExtrasFaults,
    ::testing::Values(fault_case{{"--freq", "437.8"}, "give --track STEP too"},
                      fault_case{{"--track", "0.0001"}, "--track must lie within"},
                      fault_case{{"--ephemeris", "-5"}, "--ephemeris must lie within"},
                      fault_case{{"--track", "0.001", "--days", "366", "-s", "25544"}, "50 million rows"},
                      fault_case{{"--svg", "DIR/no/such/dir/sky.svg"}, "sky.svg"},
                      fault_case{{"--follow", "25544", "-s", "25544"}, "leave out -s"},
                      fault_case{{"--follow", "25544", "--rotctld", "127.0.0.1:1", "--downlink", "437.8"}, "give --rigctld"},
                      fault_case{{"--follow", "25544", "--rotctld", "localhost:notaport"}, "--rotctld"},
                      fault_case{{"--follow", "25544", "--rotctld", "127.0.0.1:1", "--park", "10"}, "--park"},
                      fault_case{{"--follow", "25544", "--clock-speed", "0"}, "--clock-speed must lie within"}));

/* ---- the live mode ---- */

/* A whole pass of the ISS over Greenwich followed on a clock 100 times as
 * fast, from 40 s before its AOS, with hamlib's dummy rotator and radio
 * (in split): the session waits, tracks from AOS to LOS, parks the rotator
 * and ends with status 0. The AOS and LOS it follows are the planner's;
 * every track line's downlink and uplink are the Doppler shifts of its
 * range rate; the directions follow the planner's track; afterwards the
 * daemons hold the park position and the last frequencies commanded. */
TEST(VxpassFollow, FollowsARealPassWithTheDummyDaemons)
{
    hamlib_daemon rot("rotctld"), rig("rigctld");
    std::string why;
    ASSERT_TRUE(rot.start(0, &why)) << why;
    ASSERT_TRUE(rig.start(0, &why)) << why;
    hamlib_client radio;
    track_timeouts timeouts;
    ASSERT_TRUE(radio.open({"127.0.0.1", rig.port()}, timeouts).ok());
    ASSERT_TRUE(radio.transact("S 1 VFOB", 0, nullptr).ok());

    const std::vector<std::string> where = {"--at", "51.477928,-0.001545,46,Greenwich", AMATEUR};
    std::vector<std::string> plan_args = {"-s", "25544", "--from", "2018-01-21T02:16:00Z", "--days", "0.02",
                                          "--format", "csv", "--track", "1"};
    plan_args.insert(plan_args.end(), where.begin(), where.end());
    run_result plan = vxpass(plan_args);
    ASSERT_EQ(plan.status, 0) << plan.err;
    std::vector<std::map<std::string, std::string>> track = csv_rows(plan.out);
    ASSERT_GT(track.size(), 100u);
    ASSERT_EQ(track.front()["event"], "aos");

    std::vector<std::string> args = {"--follow", "25544", "--from", "2018-01-21T02:16:00Z", "--clock-speed", "100",
                                     "--interval", "5", "--park", "10,90", "--rotctld",
                                     "127.0.0.1:" + std::to_string(rot.port()), "--rigctld",
                                     "127.0.0.1:" + std::to_string(rig.port()), "--downlink", "437.8", "--uplink",
                                     "145.99"};
    args.insert(args.end(), where.begin(), where.end());
    run_result r = vxpass(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    // "YYYY-MM-DD HH:MM:SS" of an ISO time rounded to the second (the
    // pass lies within one day).
    auto hms = [](const std::string &iso) {
        double s = std::floor(day_seconds(iso) + 0.5);
        char b[16];
        snprintf(b, sizeof b, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60) % 60,
                 static_cast<int>(s) % 60);
        return iso.substr(0, 10) + " " + b;
    };
    std::vector<std::string> lines = split(r.out, '\n');
    ASSERT_GE(lines.size(), 10u);
    EXPECT_NE(lines[0].find(" wait pass 1 AOS "), std::string::npos) << lines[0];
    size_t aos = 0, los = 0, park = 0, tracked = 0;
    long long last_down = 0, last_up = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string &l = lines[k];
        EXPECT_FALSE(l.empty()) << "line " << k;
        if (l.find(" AOS pass 1 LOS ") != std::string::npos) {
            aos = k;
            // The LOS to the second, as the planner has it.
            EXPECT_EQ(l.substr(l.size() - 19), hms(track.back()["time"])) << l;
        } else if (l.find(" LOS pass 1") != std::string::npos) {
            los = k;
        } else if (l.find(" park rotator 10.00 90.00") != std::string::npos) {
            park = k;
        } else if (l.find(" track pass 1 ") != std::string::npos) {
            ++tracked;
            std::vector<std::string> w = split(l, ' ');
            // date time track pass 1 az A el E range R km rate V km/s rotator ... down D Hz up U Hz
            ASSERT_GE(w.size(), 25u) << l;
            double az = num(w[6]), el = num(w[8]), rate = num(w[13]);
            long long down = std::atoll(w[w.size() - 5].c_str()), up = std::atoll(w[w.size() - 2].c_str());
            EXPECT_NEAR(static_cast<double>(down), 437.8e6 * (1.0 - rate / C_KM_S), 2.0) << l;
            EXPECT_NEAR(static_cast<double>(up), 145.99e6 * (1.0 + rate / C_KM_S), 2.0) << l;
            last_down = down;
            last_up = up;
            // The planner's direction within the second the line shows.
            double t = day_seconds(w[0] + "T" + w[1] + "Z");
            bool near = false;
            for (auto &row : track) {
                double dt = day_seconds(row["time"]) - t;
                if (std::fabs(dt) > 1.0) continue;
                double daz = std::fabs(std::remainder(num(row["az"]) - az, 360.0));
                if (daz < 0.5 + std::fabs(dt) && std::fabs(num(row["el"]) - el) < 0.5 + std::fabs(dt)) near = true;
            }
            EXPECT_TRUE(near) << l;
        }
    }
    EXPECT_GT(aos, 0u) << r.out;
    EXPECT_GT(los, aos) << r.out;
    EXPECT_GT(park, los) << r.out;
    EXPECT_GT(tracked, 5u) << r.out;  // how many depends on the daemons' speed

    // The dummy rotator slews a few degrees a second: it is on its way to
    // the park position, or there.
    hamlib_client rotator;
    ASSERT_TRUE(rotator.open({"127.0.0.1", rot.port()}, timeouts).ok());
    auto off_park = [&rotator] {
        double az = 0, el = 0;
        EXPECT_TRUE(rotator.get_position(&az, &el).ok());
        return std::hypot(std::remainder(az - 10.0, 360.0), el - 90.0);
    };
    double before = off_park();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double after = off_park();
    EXPECT_TRUE(after < 0.5 || after < before) << before << " " << after;
    long long hz = 0;
    ASSERT_TRUE(radio.get_frequency(&hz).ok());
    EXPECT_EQ(hz, last_down);
    ASSERT_TRUE(radio.get_split_frequency(&hz).ok());
    EXPECT_EQ(hz, last_up);
}

} // namespace
