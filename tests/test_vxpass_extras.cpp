/* The planner's other jobs, run as a user runs them: the ephemeris
 * against the published SGP4 verification states, the pointing track
 * with its Doppler columns, the pictures of the pass list (one file per
 * station, all or nothing), and the live mode driving hamlib's dummy
 * rotator and radio, and stand-in daemons, through real passes of the
 * sample data on an accelerated clock. */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "hamlib_daemon.h"
#include "run.h"
#include "tle_text.h"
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

/* "YYYY-MM-DD HH:MM:SS" of an ISO time rounded to the second, as the
 * live mode's lines write times (within one day). */
std::string second_of(const std::string &iso)
{
    double s = std::floor(day_seconds(iso) + 0.5);
    char b[16];
    snprintf(b, sizeof b, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60) % 60,
             static_cast<int>(s) % 60);
    return iso.substr(0, 10) + " " + b;
}

run_result vxpass(std::vector<std::string> args)
{
    args.insert(args.begin(), VXPASS_EXE);
    return run_program(args, {"VANTORIX"});
}

std::string show(const run_result &r) { return "status " + std::to_string(r.status) + "\n" + r.out + r.err; }

/* ---- the ephemeris ---- */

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

const char *const STATE_COLUMNS[6] = {"x_km", "y_km", "z_km", "vx_km_s", "vy_km_s", "vz_km_s"};

/* The TEME states of the verification set's first satellite (epoch
 * 2000 day 179.78495062) at 0 and 360 minutes match the published ones
 * within the printed rounding (5e-7 km, 5e-10 km/s), the published one
 * (5e-9 km, 5e-10 km/s) and SGP4's agreement with the published run in
 * double precision (2e-7 km, 1e-9 km/s). */
TEST(VxpassEphemeris, MatchesThePublishedVerificationStates)
{
    const std::string file = verification_case("00005");
    ASSERT_FALSE(file.empty());

    // 2000 January 1 is MJD 51544, day 1 of the year.
    run_result r = vxpass({"ephemeris", "--from", "51722.78495062", "--days", "0.25", "--step", "21600", "--format",
                           "csv", file});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::map<std::string, std::string>> rows = csv_rows(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    const double published[2][6] = {
        {7022.46529266, -1400.08296755, 0.03995155, 1.893841015, 6.405893759, 4.534807250},
        {-7154.03120202, -3783.17682504, -3536.19412294, 4.741887409, -4.151817765, -2.093935425},
    };
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(rows[k]["frame"], "TEME");
        EXPECT_EQ(rows[k]["catalog_number"], "5");
        for (int c = 0; c < 6; ++c)
            EXPECT_NEAR(num(rows[k][STATE_COLUMNS[c]]), published[k][c], c < 3 ? 7.1e-7 : 2e-9)
                << k << " " << STATE_COLUMNS[c];
    }
    EXPECT_EQ(rows[1]["time"], "2000-06-28T00:50:19.734Z");
}

/* Positions to 1e-6 km and velocities to 1e-9 km/s in every form: the
 * CSV's texts have those decimals, the table's cells are the same texts
 * and JSON's numbers the same values, with and without a station. */
TEST(VxpassEphemeris, MicrometreDigitsInEveryForm)
{
    for (bool station : {false, true}) {
        std::vector<std::string> args = {"ephemeris", "-s", "25544", "--from", "2018-01-21T02:00Z", "--days", "0.01",
                                         "--step", "97", AMATEUR};
        if (station) args.insert(args.end(), {"--at", "51.48,0,46,Greenwich"});
        auto as = [&](const char *format) {
            std::vector<std::string> a = args;
            a.insert(a.end(), {"--format", format});
            run_result r = vxpass(a);
            EXPECT_EQ(r.status, 0) << r.err;
            return r.out;
        };
        const std::vector<std::map<std::string, std::string>> rows = csv_rows(as("csv"));
        const std::vector<std::string> table = split(as("table"), '\n'), json = split(as("json"), '\n');
        ASSERT_EQ(rows.size(), 9u);  // 864 s at 97 s a step
        ASSERT_EQ(table.size(), rows.size() + 1);
        ASSERT_EQ(json.size(), rows.size());
        static const std::regex position(R"(^-?\d+\.\d{6}$)"), velocity(R"(^-?\d+\.\d{9}$)");
        for (size_t i = 0; i < rows.size(); ++i) {
            std::vector<std::string> cells;
            std::istringstream words(table[i + 1]);
            for (std::string w; words >> w;) cells.push_back(w);
            nlohmann::json object = nlohmann::json::parse(json[i]);
            for (int c = 0; c < 6; ++c) {
                const std::string &text = rows[i].at(STATE_COLUMNS[c]);
                EXPECT_TRUE(std::regex_match(text, c < 3 ? position : velocity)) << text;
                EXPECT_NE(std::find(cells.begin(), cells.end(), text), cells.end()) << table[i + 1];
                EXPECT_EQ(object[STATE_COLUMNS[c]].get<double>(), std::stod(text)) << json[i];
            }
            EXPECT_TRUE(object["catalog_number"].is_number_integer()) << json[i];
        }
    }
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
    run_result r = vxpass({"ephemeris", "--from", "53703.02012661", "--days", "0.1", "--step", "600", "--format", "csv",
                           file});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::map<std::string, std::string>> rows = csv_rows(r.out);
    ASSERT_EQ(rows.size(), 6u) << r.out;
    EXPECT_EQ(rows.back()["time"], "2005-11-29T01:18:58.939Z");
    EXPECT_EQ(r.err, "vxpass: 28872: no position at 2005-11-29T01:28:58.939Z (decayed); rows after it are not in the "
                     "ephemeris\n");
}

/* ---- the pointing track ---- */

struct track_case {
    const char *name;
    const char *model;  /* sgp4 or zorvex, the family's */
    std::string from;
    double step_s;
    /* the elevation at the AOS within this: SGP4's search refines the
     * AOS to a millisecond, the family's finder to 0.0005 / n days (2.8 s
     * for the ISS, rising under 0.08 degrees a second) */
    double aos_el_deg;
    std::vector<std::string> air;  /* --refraction and its air, or none */
};

/* The case's name is also its printed value, so that the test's name
 * stays the same from build to build. */
void PrintTo(const track_case &c, std::ostream *os) { *os << c.name; }

class VxpassTrack : public ::testing::TestWithParam<track_case> {};

/* The track of each pass starts at the pass list's AOS, holds its
 * culmination and ends at its LOS; rows in between fall every step from
 * the AOS. The range rate is the slope of the range, and the downlink and
 * uplink columns are the first-order Doppler shifts of that slope: both
 * against central differences of the printed ranges, never of the
 * printed rate; with either orbit model. With --refraction the pass
 * list's times and the track's elevations are apparent alike: the track
 * rises from 0.00 at the refracted AOS, where the geometric elevation is
 * -0.57. */
TEST_P(VxpassTrack, FollowsThePassListAndTheDopplerFormula)
{
    const track_case c = GetParam();
    const double down_mhz = 437.8, up_mhz = 145.99;
    std::vector<std::string> base = {"-s", "25544", "--stations", STATIONS, "--station", "Greenwich", "--from", c.from,
                                     "--days", "0.25", "--model", c.model, "--format", "csv", AMATEUR};
    base.insert(base.end(), c.air.begin(), c.air.end());
    run_result list = vxpass(base);
    ASSERT_EQ(list.status, 0) << list.err;
    std::vector<std::string> track_args = base;
    track_args.insert(track_args.begin(), "track");
    track_args.insert(track_args.end(), {"--step", std::to_string(c.step_s), "--downlink", "437.8", "--uplink", "145.99"});
    run_result track = vxpass(track_args);
    ASSERT_EQ(track.status, 0) << track.err;

    std::vector<std::map<std::string, std::string>> passes = csv_rows(list.out), rows = csv_rows(track.out);
    ASSERT_GE(passes.size(), 2u);
    size_t i = 0, doppler_rows = 0;
    for (const auto &p : passes) {
        ASSERT_LT(i, rows.size());
        EXPECT_EQ(rows[i]["event"], "aos");
        EXPECT_EQ(rows[i]["time"], p.at("aos"));
        EXPECT_NEAR(num(rows[i]["el"]), 0.0, c.aos_el_deg);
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
        // Sunlit rows where the pass list has the pass sunlit, and only there.
        size_t lit = 0;
        for (size_t k = first; k <= i; ++k) lit += rows[k]["sunlit"] == "yes";
        EXPECT_EQ(lit > 0, num(p.at("sunlit_fraction")) > 0.0) << p.at("aos");
        if (num(p.at("sunlit_fraction")) == 1.0) {
            EXPECT_EQ(lit, i - first + 1) << p.at("aos");
        }
        for (size_t k = first + 2; k + 2 <= i; ++k) {
            if (!rows[k - 1]["event"].empty() || !rows[k]["event"].empty() || !rows[k + 1]["event"].empty()) continue;
            // A central difference errs by h^2/6 times the third derivative
            // of the range, under 0.003 km/s^3 for a low orbit passing the
            // zenith; the printed range adds 5e-4 km / h.
            double slope = (num(rows[k + 1]["range_km"]) - num(rows[k - 1]["range_km"])) / (2.0 * c.step_s);
            double bound = 5e-4 * c.step_s * c.step_s + 5e-4 / c.step_s + 1e-6;
            EXPECT_NEAR(slope, num(rows[k]["range_rate_km_s"]), bound) << rows[k]["time"];
            // f0 (1 -+ v/c): the slope's bound in hertz, and the whole hertz.
            EXPECT_NEAR(num(rows[k]["downlink_hz"]), down_mhz * 1e6 * (1.0 - slope / C_KM_S),
                        down_mhz * 1e6 * bound / C_KM_S + 0.51)
                << rows[k]["time"];
            EXPECT_NEAR(num(rows[k]["uplink_hz"]), up_mhz * 1e6 * (1.0 + slope / C_KM_S),
                        up_mhz * 1e6 * bound / C_KM_S + 0.51)
                << rows[k]["time"];
            ++doppler_rows;
        }
        ++i;
    }
    EXPECT_EQ(i, rows.size());
    EXPECT_GT(doppler_rows, 20u);
}

INSTANTIATE_TEST_SUITE_P(Steps, VxpassTrack,
                         ::testing::Values(track_case{"Night_10s", "sgp4", "2018-01-21T00:00Z", 10.0, 0.011, {}},
                                           track_case{"Night_1s", "sgp4", "2018-01-21T00:00Z", 1.0, 0.011, {}},
                                           track_case{"Evening_7_5s", "sgp4", "2018-01-21T18:00Z", 7.5, 0.011, {}},
                                           track_case{"FamilyModel_Night_1s", "zorvex", "2018-01-21T00:00Z", 1.0, 0.23, {}},
                                           track_case{"FamilyModel_Evening_7_5s", "zorvex", "2018-01-21T18:00Z", 7.5,
                                                      0.23, {}},
                                           track_case{"Refracted_10s", "sgp4", "2018-01-21T00:00Z", 10.0, 0.011,
                                                      {"--refraction"}},
                                           track_case{"RefractedColdAir_5s", "sgp4", "2018-01-21T18:00Z", 5.0, 0.011,
                                                      {"--refraction", "--pressure", "1030", "--temperature", "-10"}}),
                         [](const ::testing::TestParamInfo<track_case> &info) { return std::string(info.param.name); });

/* The track's sunlit column, point by point, against the pass list's
 * sunlit part: AO-85 over Greenwich at dusk is lit from its AOS until it
 * enters the shadow (the end of its visible part, the sky being dark),
 * unlit after; rows every second, both orbit models. */
TEST(VxpassTrackWindow, SunlitRowsEndWhereThePassEntersTheShadow)
{
    for (const char *model : {"sgp4", "zorvex"}) {
        SCOPED_TRACE(model);
        const std::vector<std::string> base = {"-s", "AO-85", "--stations", STATIONS, "--station", "Greenwich",
                                               "--from", "2018-01-21T18:15Z", "--days", "0.02", "--model", model,
                                               "--format", "csv", AMATEUR};
        run_result list = vxpass(base);
        ASSERT_EQ(list.status, 0) << list.err;
        std::vector<std::map<std::string, std::string>> passes = csv_rows(list.out);
        ASSERT_EQ(passes.size(), 1u) << list.out;
        const double shadow = day_seconds(passes[0].at("visible_end"));
        ASSERT_GT(num(passes[0].at("sunlit_fraction")), 0.3);
        ASSERT_LT(num(passes[0].at("sunlit_fraction")), 0.7);
        std::vector<std::string> args = base;
        args.insert(args.begin(), "track");
        args.insert(args.end(), {"--step", "1"});
        run_result track = vxpass(args);
        ASSERT_EQ(track.status, 0) << track.err;
        size_t lit = 0, dark = 0;
        for (auto &row : csv_rows(track.out)) {
            const double t = day_seconds(row["time"]);
            if (std::fabs(t - shadow) < 0.5) continue;  // the search's ends are within 0.05 s
            EXPECT_EQ(row["sunlit"], t < shadow ? "yes" : "no") << row["time"];
            (t < shadow ? lit : dark) += 1;
        }
        EXPECT_GT(lit, 300u);
        EXPECT_GT(dark, 300u);
    }
}

/* A pass the window cuts: the track of a pass in progress at the window's
 * start begins with a "start" row at the start, one cut by the window's
 * end ends with an "end" row at the end (no "aos" and no "los" there),
 * the satellite up at both; the pass list flags the same passes
 * in-progress and window-end. Both orbit models; the ISS is up over
 * Greenwich at 00:45 and 02:20 on 21 January 2018. */
TEST(VxpassTrackWindow, PassesCutByTheWindowStartAndEnd)
{
    for (const char *model : {"sgp4", "zorvex"}) {
        SCOPED_TRACE(model);
        const std::vector<std::string> base = {"-s",   "25544", "--at", "51.477928,-0.001545,46,Greenwich", "--from",
                                               "2018-01-21T00:45:00Z", "--to", "2018-01-21T02:20:00Z", "--model",
                                               model, "--format", "csv", AMATEUR};
        run_result list = vxpass(base);
        ASSERT_EQ(list.status, 0) << list.err;
        std::vector<std::map<std::string, std::string>> passes = csv_rows(list.out);
        ASSERT_EQ(passes.size(), 2u) << list.out;
        EXPECT_EQ(passes[0].at("flags"), "in-progress");
        EXPECT_EQ(passes[1].at("flags"), "window-end");

        std::vector<std::string> args = base;
        args.insert(args.begin(), "track");
        args.insert(args.end(), {"--step", "60"});
        run_result track = vxpass(args);
        ASSERT_EQ(track.status, 0) << track.err;
        std::vector<std::map<std::string, std::string>> rows = csv_rows(track.out);
        ASSERT_GE(rows.size(), 8u) << track.out;
        // The culminations aside (the cut pass's is at the window's end),
        // the events in time order.
        std::vector<std::string> events;
        size_t culminations = 0;
        for (size_t k = 0; k < rows.size(); ++k) {
            if (k > 0) {
                EXPECT_LE(day_seconds(rows[k - 1]["time"]), day_seconds(rows[k]["time"]));
            }
            if (rows[k]["event"] == "tca") ++culminations;
            else if (!rows[k]["event"].empty()) events.push_back(rows[k]["event"]);
        }
        EXPECT_EQ(events, (std::vector<std::string>{"start", "los", "aos", "end"})) << track.out;
        EXPECT_EQ(culminations, 2u);
        EXPECT_EQ(rows.front()["time"], "2018-01-21T00:45:00.000Z");
        EXPECT_GT(num(rows.front()["el"]), 10.0);
        size_t end = 0;
        while (end < rows.size() && rows[end]["event"] != "end") ++end;
        ASSERT_LT(end, rows.size());
        EXPECT_EQ(rows[end]["time"], "2018-01-21T02:20:00.000Z");
        EXPECT_GT(num(rows[end]["el"]), 10.0);
    }
}

/* ---- the tables of the track and the ephemeris ---- */

/* The table form of the track and of the ephemeris is the CSV form's
 * cells aligned: a column as wide as its widest cell or heading (in
 * characters), numbers (and their headings) to the right, text to the
 * left, two blanks between columns, no blank at a line's end. Tracks
 * with empty event cells and both links, ephemerides with and without a
 * station. */
TEST(VxpassTables, TrackAndEphemerisTablesAreTheirCsvAligned)
{
    const std::set<std::string> numbers = {"catalog_number", "x_km", "y_km", "z_km", "vx_km_s", "vy_km_s",
                                           "vz_km_s", "az", "el", "range_km", "range_rate_km_s", "downlink_hz",
                                           "uplink_hz"};
    const std::vector<std::string> where = {"--at", "51.4779,-0.0015,46,Greenwich", "--from", "2018-01-21T02:00Z"};
    // A satellite named in three-byte characters, for columns counted in characters.
    const std::vector<std::string> iss = set_lines(AMATEUR, "25544");
    const std::string named = make_temp_dir() + "/named.tle";
    write_file(named, "\xE5\x9B\xBD\xE9\x99\x85\xE7\xAB\x99\n" + iss[1] + "\n" + iss[2] + "\n");
    auto characters = [](const std::string &text) {
        size_t n = 0;
        for (unsigned char ch : text) n += (ch & 0xC0) != 0x80;
        return n;
    };
    const std::vector<std::vector<std::string>> jobs = {
        {"track", "-s", "25544", "--days", "0.05", "--step", "60", "--downlink", "437.8", "--uplink", "145.99"},
        {"track", "--days", "0.05", "--step", "60", named},
        {"track", "-s", "7530", "-s", "25544", "--days", "0.2", "--step", "120", "--model", "zorvex"},
        {"ephemeris", "-s", "25544", "--days", "0.01", "--step", "90"},
    };
    for (size_t with_station = 0; with_station < 2; ++with_station)
        for (const std::vector<std::string> &job : jobs) {
            if (!with_station && job[0] == "track") continue;
            std::vector<std::string> args = job;
            if (with_station) args.insert(args.end(), where.begin(), where.end());
            else args.insert(args.end(), {"--from", "2018-01-21T02:00Z"});
            if (job.back() != named) args.push_back(AMATEUR);
            const std::string what = job[0] + " " + job[2] + (with_station ? " at Greenwich" : "");
            run_result table = vxpass(args);
            args.insert(args.end(), {"--format", "csv"});
            run_result csv = vxpass(args);
            ASSERT_EQ(table.status, 0) << what << "\n" << table.err;
            ASSERT_EQ(csv.status, 0) << what << "\n" << csv.err;
            std::vector<std::string> lines = split(csv.out, '\n');
            ASSERT_GT(lines.size(), 5u) << what;
            std::vector<std::vector<std::string>> cells;
            for (std::string l : lines) {
                if (!l.empty() && l.back() == '\r') l.pop_back();
                cells.push_back(split(l + ",", ','));
                for (const std::string &cell : cells.back()) ASSERT_EQ(cell.find('"'), std::string::npos) << l;
            }
            const std::vector<std::string> &names = cells[0];
            std::vector<size_t> width(names.size(), 0);
            for (const auto &row : cells) {
                ASSERT_EQ(row.size(), names.size()) << what;
                for (size_t k = 0; k < row.size(); ++k) width[k] = std::max(width[k], characters(row[k]));
            }
            std::string want;
            for (const auto &row : cells) {
                std::string line;
                for (size_t k = 0; k < row.size(); ++k) {
                    const std::string pad(width[k] - characters(row[k]), ' ');
                    line += (k ? "  " : "") + (numbers.count(names[k]) ? pad + row[k] : row[k] + pad);
                }
                while (!line.empty() && line.back() == ' ') line.pop_back();
                want += line + "\n";
            }
            EXPECT_EQ(table.out, want) << what;
        }
}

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
        std::string hms = second_of(p.at("aos")).substr(11);
        EXPECT_NE(sky[p.at("station")].find(hms), std::string::npos) << p.at("satellite") << " " << hms;
        std::string row = p.at("satellite") + " @ " + p.at("station");
        std::string escaped;
        for (char ch : row) escaped += ch == '&' ? std::string("&amp;") : std::string(1, ch);
        EXPECT_NE(line.find(escaped), std::string::npos) << row;
    }
}

/* With standard magnitudes the sky plot marks each visible pass's
 * brightest point with the pass list's brightest magnitude, to 0.1 and
 * with a true minus sign; a pass seen in no part, or a plot without
 * magnitudes, has no mark. */
TEST(VxpassPictures, TheSkyPlotGivesTheBrightestMagnitude)
{
    const std::string dir = make_temp_dir();
    write_file(dir + "/mag.txt", "25544 -1.8\n");
    std::vector<std::string> args = {"-s", "25544", "--at", "52.2,0.12,20,Garden", "--from", "2018-01-29T16:00Z",
                                     "--days", "0.25", "--magnitudes", dir + "/mag.txt", AMATEUR};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = args;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    run_result csv = vxpass(with({"--format", "csv"}));
    ASSERT_EQ(csv.status, 0) << csv.err;
    run_result svg = vxpass(with({"--svg", dir + "/sky.svg"}));
    ASSERT_EQ(svg.status, 0) << svg.err;
    pugi::xml_document x;
    ASSERT_TRUE(x.load_file((dir + "/sky.svg").c_str()));
    std::vector<std::map<std::string, std::string>> passes = csv_rows(csv.out);
    ASSERT_GE(passes.size(), 3u);
    size_t bright = 0;
    for (size_t i = 0; i < passes.size(); ++i) {
        const std::string n = std::to_string(i + 1), mag = passes[i].at("part_brightest_mag");
        pugi::xpath_node mark = x.select_node(("//*[@id='markers-" + n + "']/*[@class='brightest']").c_str());
        pugi::xpath_node text = x.select_node(("//*[@id='labels-" + n + "']/*[contains(@class, 'magnitude')]").c_str());
        EXPECT_EQ(static_cast<bool>(mark), !mag.empty()) << passes[i].at("aos");
        if (mag.empty()) continue;
        ++bright;
        ASSERT_TRUE(text) << passes[i].at("aos");
        /* One decimal of the magnitude the CSV gives to two. */
        std::smatch m;
        const std::string shown = text.node().child_value();
        ASSERT_TRUE(std::regex_match(shown, m, std::regex("^(\xE2\x88\x92)?(\\d+\\.\\d)$"))) << shown;
        EXPECT_EQ(m[1].matched, std::stod(mag) < -0.05) << shown;
        EXPECT_NEAR((m[1].matched ? -1.0 : 1.0) * std::stod(m[2].str()), std::stod(mag), 0.0501) << shown;
    }
    EXPECT_GE(bright, 2u);
    args.erase(args.end() - 3, args.end() - 1);  /* without --magnitudes */
    ASSERT_EQ(vxpass(with({"--visible", "--svg", dir + "/plain.svg"})).status, 0);
    EXPECT_EQ(read_file(dir + "/plain.svg").find("brightest"), std::string::npos);
}

/* Stations whose names give one file name ("A B", "A_B" and "A/B" all
 * become A_B) get a file each, numbered in the order of the list, each
 * holding its own station and no other. */
TEST(VxpassPictures, StationFilesNeverCollide)
{
    const std::string dir = make_temp_dir();
    const std::string list = dir + "/three.txt";
    write_file(list, "A B, 51.5, 0, 0\nA_B, 51.5, 0, 0\nA/B, 51.5, 0, 0\n");
    run_result r = vxpass({"--stations", list, "--from", "2018-01-21T17:00Z", "--days", "0.1", "--svg",
                           dir + "/sky.svg", AMATEUR});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"sky-A_B.svg", "A B"}, {"sky-A_B-2.svg", "A_B"}, {"sky-A_B-3.svg", "A/B"}};
    std::set<std::string> names = {"three.txt"};
    for (const auto &[file, station] : files) names.insert(file);
    EXPECT_EQ(directory_entries(dir), names);
    for (const auto &[file, station] : files) {
        const std::string doc = read_file(dir + "/" + file);
        for (const auto &[other_file, other] : files)
            EXPECT_EQ(doc.find(">Sky plot: " + other + "<") != std::string::npos, other == station)
                << file << " " << other;
    }
}

/* A run that fails writes none of its pictures, and leaves the files it
 * would have replaced as they were: a picture that cannot be written, a
 * report that cannot be written, two pictures of one file, a picture
 * over an input. */
TEST(VxpassPictures, AFailedRunLeavesNoPicture)
{
    struct failure {
        const char *what;
        std::vector<std::string> args;  /* DIR: the test's directory */
        bool report_to_full_disk;
        const char *message;
    };
    const failure cases[] = {
        {"the second picture in a missing directory", {"--svg", "DIR/sky.svg", "--timeline", "DIR/none/line.svg"}, false,
         "DIR/none/line.svg: cannot create a temporary file"},
        {"the report on a full disk", {"--svg", "DIR/sky.svg", "--timeline", "DIR/line.svg"}, true, ""},
        {"the map in a missing directory", {"--svg", "DIR/sky.svg", "--map", "DIR/none/map.svg"}, false,
         "DIR/none/map.svg: cannot create a temporary file"},
        {"a map over the element file", {"--timeline", "DIR/line.svg", "--map", "DIR/amateur.tle"}, false,
         "is an input of this run"},
        {"a timeline over a sky plot", {"--svg", "DIR/sky.svg", "--timeline", "DIR/./sky-Cape_Town.svg"}, false,
         "named twice"},
        {"a picture over the element file", {"--svg", "DIR/sky.svg", "--timeline", "DIR/amateur.tle"}, false,
         "is an input of this run"},
    };
    for (const failure &c : cases) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/amateur.tle", read_file(AMATEUR));
        write_file(dir + "/sky-Greenwich.svg", "old");
        std::vector<std::string> args = {VXPASS_EXE, "--stations", STATIONS, "--station", "Greenwich", "--station",
                                         "Cape Town", "--from", "2018-01-21T17:00Z", "--days", "0.2",
                                         dir + "/amateur.tle"};
        for (std::string a : c.args) args.push_back(a.rfind("DIR", 0) == 0 ? dir + a.substr(3) : a);
        int full = c.report_to_full_disk ? open("/dev/full", O_WRONLY) : -1;
        run_result r = run_program_to(args, full, {"VANTORIX"});
        if (full >= 0) close(full);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
        std::string message = c.message;
        if (message.rfind("DIR", 0) == 0) message = dir + message.substr(3);
        EXPECT_NE(r.err.find(message), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"amateur.tle", "sky-Greenwich.svg"})) << c.what;
        EXPECT_EQ(read_file(dir + "/sky-Greenwich.svg"), "old") << c.what;
        EXPECT_EQ(read_file(dir + "/amateur.tle"), read_file(AMATEUR)) << c.what;
    }
}

/* The passes a sky plot draws, by number: each one's id ("pass-3"),
 * colour, and title and track's points. */
struct drawn_pass {
    std::string stroke, track;
    bool operator==(const drawn_pass &) const = default;
};
std::map<std::string, drawn_pass> drawn_passes(const std::string &svg)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(svg.c_str()));
    std::map<std::string, drawn_pass> out;
    for (const pugi::xpath_node &n : doc.select_nodes("//*[local-name()='g'][@class='pass']")) {
        pugi::xml_node g = n.node();
        std::string track = g.child("title").text().get();  /* "#3 NAME: AOS - LOS" */
        for (pugi::xml_node c : g.children()) track += std::string(" ") + c.attribute("points").value();
        out[g.attribute("id").value()] = {g.attribute("stroke").value(), track};
    }
    return out;
}

/* --pass: the plot draws the passes of those numbers as the plot of all
 * draws them (same number, colour and track), lists only them in its
 * table, and says how many of the station's passes it shows; with two
 * stations, each plot its own pass of that number. */
TEST(VxpassPictures, ChosenPassesOfTheSkyPlot)
{
    const std::string dir = make_temp_dir();
    const std::vector<std::string> base = {"--stations", STATIONS, "--station", "Greenwich", "--from",
                                           "2018-01-21T17:00Z", "--days", "0.5", AMATEUR};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = base;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    run_result csv = vxpass(with({"--format", "csv"}));
    ASSERT_EQ(csv.status, 0) << csv.err;
    const size_t passes = csv_rows(csv.out).size();
    ASSERT_GT(passes, 12u);
    ASSERT_EQ(vxpass(with({"--svg", dir + "/all.svg"})).status, 0);
    run_result chosen = vxpass(with({"--svg", dir + "/chosen.svg", "--pass", "2,5", "--pass", "12"}));
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(chosen.out, vxpass(with({})).out);  // the report is the pass list's, whatever the plot draws

    const std::map<std::string, drawn_pass> all = drawn_passes(read_file(dir + "/all.svg"));
    ASSERT_EQ(all.size(), passes);
    const std::string picture = read_file(dir + "/chosen.svg");
    std::map<std::string, drawn_pass> want;
    for (const char *id : {"pass-2", "pass-5", "pass-12"}) want[id] = all.at(id);
    EXPECT_EQ(drawn_passes(picture), want);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(picture.c_str()));
    std::vector<std::string> rows;
    for (const pugi::xpath_node &n : doc.select_nodes("//*[local-name()='g'][@class='table-row']"))
        rows.emplace_back(n.node().attribute("id").value());
    EXPECT_EQ(rows, (std::vector<std::string>{"row-2", "row-5", "row-12"}));
    EXPECT_NE(picture.find("3 of " + std::to_string(passes) + " passes"), std::string::npos);

    // Two stations: pass #1 of each plot, which are different passes.
    run_result two = vxpass({"--stations", STATIONS, "--station", "Greenwich", "--station", "Cape Town", "--from",
                             "2018-01-21T17:00Z", "--days", "0.5", "--svg", dir + "/two.svg", "--pass", "1", AMATEUR});
    ASSERT_EQ(two.status, 0) << two.err;
    for (const char *file : {"two-Greenwich.svg", "two-Cape_Town.svg"}) {
        const std::map<std::string, drawn_pass> one = drawn_passes(read_file(dir + "/" + file));
        EXPECT_EQ(one.size(), 1u) << file;
        EXPECT_EQ(one.count("pass-1"), 1u) << file;
    }
    EXPECT_NE(drawn_passes(read_file(dir + "/two-Greenwich.svg")), drawn_passes(read_file(dir + "/two-Cape_Town.svg")));
}

/* The points of an SVG path of the map ("Mx,yLx,y..."; x the longitude,
 * y minus the latitude), one list a subpath. */
std::vector<std::vector<std::pair<double, double>>> subpaths(const std::string &d)
{
    std::vector<std::vector<std::pair<double, double>>> out;
    const char *p = d.c_str();
    while (*p != '\0') {
        char op = *p++;
        if (op == 'Z' || op == 'z' || op == ' ') continue;
        char *end = nullptr;
        double x = std::strtod(p, &end);
        double y = std::strtod(end + 1, &end);
        p = end;
        if (op == 'M' || out.empty()) out.emplace_back();
        out.back().emplace_back(x, -y);
    }
    return out;
}

/* Whether (lon, lat) lies inside the ring (crossings of a ray east). */
bool inside(const std::vector<std::pair<double, double>> &ring, double lon, double lat)
{
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const auto [xi, yi] = ring[i];
        const auto [xj, yj] = ring[j];
        if ((yi > lat) != (yj > lat) && lon < xi + (lat - yi) * (xj - xi) / (yj - yi)) in = !in;
    }
    return in;
}

/* --map: the world map of the passes holds a ground track and footprints
 * for each satellite that has a pass, in the order of their first pass
 * and named in its key;
 * a footprint for each of its passes, each (at the culmination, where
 * the satellite is above the horizon) around the station of its pass;
 * the stations; and the coastlines. */
TEST(VxpassPictures, WorldMapOfThePasses)
{
    const std::string dir = make_temp_dir();
    const std::vector<std::string> args = {"--stations", STATIONS,      "--station",         "Greenwich",
                                           "--station",  "Cape Town",   "--from",            "2018-01-21T17:00Z",
                                           "--days",     "0.25",        "-s",                "ISS (ZARYA)",
                                           "-s",         "OSCAR 7 (AO-7)", "-s",             "FUNCUBE-1 (AO-73)",
                                           "-s",         "XW-2A",       AMATEUR};
    std::vector<std::string> csv_args = args, map_args = args;
    csv_args.insert(csv_args.end(), {"--format", "csv"});
    map_args.insert(map_args.end(), {"--map", dir + "/map.svg"});
    run_result csv = vxpass(csv_args);
    ASSERT_EQ(csv.status, 0) << csv.err;
    run_result map = vxpass(map_args);
    ASSERT_EQ(map.status, 0) << map.err;
    EXPECT_EQ(map.err, "");
    const std::map<std::string, std::pair<double, double>> station_at = {{"Greenwich", {-0.001545, 51.477928}},
                                                                         {"Cape Town", {18.4241, -33.9249}}};
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> stations_of;
    for (const auto &p : csv_rows(csv.out)) {
        if (stations_of.count(p.at("satellite")) == 0) order.push_back(p.at("satellite"));
        stations_of[p.at("satellite")].push_back(p.at("station"));
    }
    ASSERT_GE(order.size(), 3u);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir + "/map.svg").c_str()));
    std::vector<std::string> drawn;
    for (const pugi::xpath_node &n : doc.select_nodes("//*[local-name()='g'][@class='satellite-geometry']")) {
        pugi::xml_node g = n.node();
        const std::string name = g.child("title").text().get();
        drawn.push_back(name);
        std::vector<std::string> rings;
        int tracks = 0;
        for (pugi::xml_node c : g.children()) {
            std::string cls = c.attribute("class").value();
            if (cls == "footprint") rings.emplace_back(c.attribute("d").value());
            tracks += cls == "track";
        }
        EXPECT_EQ(tracks, 1) << name;
        ASSERT_EQ(rings.size(), stations_of[name].size()) << name;
        for (size_t k = 0; k < rings.size(); ++k) {
            const auto [lon, lat] = station_at.at(stations_of[name][k]);
            bool around = false;
            for (const auto &ring : subpaths(rings[k])) around = around || inside(ring, lon, lat);
            EXPECT_TRUE(around) << name << " pass " << k + 1 << " over " << stations_of[name][k];
        }
    }
    EXPECT_EQ(drawn, order);
    // Tracks without a mark are named in the key, each in its colour.
    std::vector<std::string> key;
    for (const pugi::xpath_node &n : doc.select_nodes("//*[local-name()='g'][@class='key-entry']"))
        key.emplace_back(n.node().child("text").text().get());
    EXPECT_EQ(key, order);
    std::vector<std::string> stations;
    for (const pugi::xpath_node &n : doc.select_nodes("//*[local-name()='g'][@class='station']"))
        stations.emplace_back(n.node().child("title").text().get());
    EXPECT_EQ(stations, (std::vector<std::string>{"Greenwich", "Cape Town"}));
    EXPECT_FALSE(doc.select_nodes("//*[@class='land']").empty());
    EXPECT_NE(read_file(dir + "/map.svg").find("2018-01-21T17:00:00.000Z"), std::string::npos);
}

/* A map of more than 100 satellites would be unreadable: refused before
 * the work, so before anything is written. */
TEST(VxpassPictures, AMapOfTooManySatellitesIsRefused)
{
    const std::string dir = make_temp_dir();
    std::vector<std::string> iss = set_lines(AMATEUR, "25544");
    std::string many;
    for (int k = 0; k < 101; ++k) {
        const std::string number = std::to_string(80000 + k);
        many += "SAT " + number + "\n" + with_checksum(iss[1].substr(0, 2) + number + iss[1].substr(7)) + "\n" +
                with_checksum(iss[2].substr(0, 2) + number + iss[2].substr(7)) + "\n";
    }
    write_file(dir + "/many.tle", many);
    run_result r = vxpass({"--at", "51.48,0,46,Greenwich", "--from", "2018-01-21T17:00Z", "--days", "0.5", "--map",
                           dir + "/map.svg", dir + "/many.tle"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("vxpass: --map: the request holds 101 satellites, and a map draws at most 100"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"many.tle"}));
}

/* --local is refused for CSV and JSON alone (their times are UTC) but
 * taken with a picture, whose times it sets: the CSV stays in UTC. */
TEST(VxpassPictures, LocalTimesWithCsvAndAPicture)
{
    const std::string dir = make_temp_dir();
    for (const char *picture : {"--svg", "--timeline", "--map"}) {
        SCOPED_TRACE(picture);
        const std::string file = dir + "/" + std::string(picture + 2) + ".svg";
        run_result r = run_program({VXPASS_EXE, "-s", "25544", "--at", "51.48,0,46,Greenwich", "--from", "2018-01-21",
                                    "--local", "--format", "csv", picture, file, AMATEUR},
                                   {"VANTORIX", "TZ=CET-1"});
        ASSERT_EQ(r.status, 0) << show(r);
        EXPECT_EQ(r.out.rfind("satellite,catalog_number,station,aos,", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(",2018-01-21T00:40:09.636Z,"), std::string::npos) << r.out;  // UTC, not 01:40 CET
        EXPECT_FALSE(read_file(file).empty());
    }
}

/* ---- the live mode ---- */

/* A rotator that takes every command: its position is (0, 0). */
std::string taking_rotator(const std::string &line, bool *)
{
    if (line == "p") return "0.00\n0.00\n";
    if (line.rfind("P ", 0) == 0) return "RPRT 0\n";
    return "RPRT -4\n";
}

/* A rotator that answers where it is but refuses to move. */
std::string stuck_rotator(const std::string &line, bool *)
{
    return line == "p" ? "0.00\n0.00\n" : "RPRT -9\n";
}

std::string local(int port) { return "127.0.0.1:" + std::to_string(port); }

/* A whole pass of the ISS over Greenwich followed on a clock 100 times as
 * fast, from 40 s before its AOS, with hamlib's dummy rotator and radio
 * (in split): the session waits, tracks from AOS to LOS, parks the rotator
 * and ends with status 0 and its summary. The AOS and LOS it follows are
 * the planner's; every track line's downlink and uplink are the Doppler
 * shifts of its range rate; the directions follow the planner's track;
 * afterwards the daemons hold the park position and the last frequencies
 * commanded (within the frequency step). */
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
    std::vector<std::string> plan_args = {"track", "-s", "25544", "--from", "2018-01-21T02:16:00Z", "--days", "0.02",
                                          "--format", "csv", "--step", "1"};
    plan_args.insert(plan_args.end(), where.begin(), where.end());
    run_result plan = vxpass(plan_args);
    ASSERT_EQ(plan.status, 0) << plan.err;
    std::vector<std::map<std::string, std::string>> track = csv_rows(plan.out);
    ASSERT_GT(track.size(), 100u);
    ASSERT_EQ(track.front()["event"], "aos");

    std::vector<std::string> args = {"follow", "-s", "25544", "--from", "2018-01-21T02:16:00Z", "--clock-speed", "100",
                                     "--interval", "5", "--park", "10,90", "--rotctld", local(rot.port()), "--rigctld",
                                     local(rig.port()), "--downlink", "437.8", "--uplink", "145.99"};
    args.insert(args.end(), where.begin(), where.end());
    run_result r = vxpass(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    std::vector<std::string> lines = split(r.out, '\n');
    ASSERT_GE(lines.size(), 10u);
    // The pass it will take, first: the planner's AOS and LOS.
    EXPECT_EQ(lines[0].substr(0, lines[0].find(" culmination ")),
              "2018-01-21 02:16:00 plan take pass 1 ISS (ZARYA) AOS " + second_of(track.front()["time"]) + " LOS " +
                  second_of(track.back()["time"]))
        << lines[0];
    size_t aos = 0, los = 0, park = 0, tracked = 0;
    long long last_down = 0, last_up = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string &l = lines[k];
        EXPECT_FALSE(l.empty()) << "line " << k;
        if (l.find(" AOS pass 1 ISS (ZARYA) LOS ") != std::string::npos) {
            aos = k;
            // The LOS to the second, as the planner has it.
            EXPECT_EQ(l.substr(l.size() - 19), second_of(track.back()["time"])) << l;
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
    // The summary: how many commands each took depends on the daemons' speed.
    static const std::regex summary(R"(^2018-01-21 \d\d:\d\d:\d\d end 1 pass followed; rotator 127\.0\.0\.1:\d+ took )"
                                    R"(\d+ commands; radio 127\.0\.0\.1:\d+ took \d+ commands$)");
    EXPECT_TRUE(std::regex_match(lines.back(), summary)) << lines.back();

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
    // The radio holds the last frequencies within the step a frequency
    // must move before it is sent again (--freq-step, 10 Hz).
    long long hz = 0;
    ASSERT_TRUE(radio.get_frequency(&hz).ok());
    EXPECT_LE(std::llabs(hz - last_down), 10) << hz << " " << last_down;
    ASSERT_TRUE(radio.get_split_frequency(&hz).ok());
    EXPECT_LE(std::llabs(hz - last_up), 10) << hz << " " << last_up;
}

/* --min-el chooses the passes followed, as in the pass list: from 19:03
 * the ISS first makes a pass of half a degree over 52.2 N 0.12 E, then
 * one of 17 degrees; with --min-el 10 the session waits for the second,
 * follows it from its AOS to its LOS and ends there. */
TEST(VxpassFollow, MinimumElevationChoosesThePassFollowed)
{
    fake_daemon rotator(taking_rotator);
    const std::vector<std::string> common = {"-s", "ISS (ZARYA)", "--at", "52.2,0.12,20,G4XYZ", "--from",
                                             "2018-01-21T19:03:00Z", "--min-el", "10", AMATEUR};
    std::vector<std::string> list_args = common;
    list_args.insert(list_args.end(), {"--days", "0.2", "--format", "csv"});
    run_result list = vxpass(list_args);
    ASSERT_EQ(list.status, 0) << list.err;
    std::vector<std::map<std::string, std::string>> passes = csv_rows(list.out);
    ASSERT_FALSE(passes.empty());
    ASSERT_EQ(second_of(passes[0].at("aos")), "2018-01-21 20:36:07");  // not the low pass at 19:04

    /* 1000 times as fast: a wake-up up to 10 ms late (an interval of the
     * clock) still starts the pass at its AOS, not as one joined late. */
    std::vector<std::string> args = {"follow", "--clock-speed", "1000", "--interval", "10", "--rotctld",
                                     local(rotator.port())};
    args.insert(args.end(), common.begin(), common.end());
    run_result r = vxpass(args);
    ASSERT_EQ(r.status, 0) << show(r);
    std::vector<std::string> lines = split(r.out, '\n');
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_NE(lines[0].find(" plan take pass 1 ISS (ZARYA) AOS " + second_of(passes[0].at("aos")) + " LOS "),
              std::string::npos)
        << lines[0];
    EXPECT_NE(r.out.find(" wait pass 1 AOS " + second_of(passes[0].at("aos")) + " in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" AOS pass 1 ISS (ZARYA) LOS " + second_of(passes[0].at("los")) + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" LOS pass 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("pass 2"), std::string::npos) << r.out;
    // The pass is followed from its AOS: below 10 degrees too the rotator
    // is pointed ("rotator AZ EL", not "rotator -").
    size_t low = 0;
    for (const std::string &l : lines) {
        std::vector<std::string> w = split(l, ' ');
        if (w.size() < 17 || w[2] != "track" || !(num(w[8]) < 10.0)) continue;
        ++low;
        EXPECT_NE(w[16], "-") << l;
    }
    EXPECT_GT(low, 0u) << r.out;

    /* Started in the middle of that pass: it is joined at once, said to
     * be in progress, and followed from the clock's time to its LOS. */
    args = {"follow", "--clock-speed", "1000", "--interval", "10", "--rotctld", local(rotator.port())};
    args.insert(args.end(), common.begin(), common.end());
    *std::find(args.begin(), args.end(), "2018-01-21T19:03:00Z") = "2018-01-21T20:40:00Z";
    r = vxpass(args);
    ASSERT_EQ(r.status, 0) << show(r);
    lines = split(r.out, '\n');
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(r.out.find(" wait pass 1 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" AOS pass 1 ISS (ZARYA) LOS " + second_of(passes[0].at("los")) + " (pass in progress)\n"),
              std::string::npos)
        << r.out;
    size_t first = 0;
    while (first < lines.size() && lines[first].find(" track pass 1 ") == std::string::npos) ++first;
    ASSERT_LT(first, lines.size()) << r.out;
    EXPECT_EQ(lines[first].substr(0, 16), "2018-01-21 20:40") << lines[first];
    EXPECT_NE(r.out.find(" LOS pass 1\n"), std::string::npos) << r.out;
}

/* A session that starts while a pass is up follows that pass at once,
 * from where the satellite is, and says it joined it in progress: from
 * 00:45 the ISS is up over Greenwich until 00:50:53 (the pass list's LOS,
 * to the second). --min-el 80 keeps that pass (89 degrees at 00:45:31). */
TEST(VxpassFollow, APassInProgressAtTheStartIsFollowed)
{
    fake_daemon rotator(taking_rotator);
    const std::vector<std::string> common = {"-s",     "25544", "--at", "51.477928,-0.001545,46,Greenwich", "--from",
                                             "2018-01-21T00:45:00Z", "--min-el", "80", AMATEUR};
    std::vector<std::string> list_args = common;
    list_args.insert(list_args.end(), {"--days", "0.01", "--format", "csv"});
    run_result list = vxpass(list_args);
    ASSERT_EQ(list.status, 0) << list.err;
    std::vector<std::map<std::string, std::string>> passes = csv_rows(list.out);
    ASSERT_EQ(passes.size(), 1u) << list.out;
    ASSERT_EQ(passes[0].at("flags"), "in-progress");
    ASSERT_EQ(second_of(passes[0].at("los")), "2018-01-21 00:50:53");

    std::vector<std::string> args = {"follow", "--clock-speed", "200", "--interval", "5", "--rotctld",
                                     local(rotator.port())};
    args.insert(args.end(), common.begin(), common.end());
    run_result r = vxpass(args);
    ASSERT_EQ(r.status, 0) << show(r);
    std::vector<std::string> lines = split(r.out, '\n');
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(r.out.find(" wait "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2018-01-21 00:45:00 AOS pass 1 ISS (ZARYA) LOS 2018-01-21 00:50:53 (pass in progress)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" LOS pass 1\n"), std::string::npos) << r.out;
    // The first track line is near the zenith, where the pass was joined.
    for (const std::string &l : lines) {
        std::vector<std::string> w = split(l, ' ');
        if (w.size() < 9 || w[2] != "track") continue;
        EXPECT_GT(num(w[8]), 50.0) << l;
        break;
    }
}

/* A pass over the zenith's north side crosses north (271 degrees up,
 * 2 at the top, 92 down; the ISS over Greenwich at 23:48): with --flip
 * the rotator takes it on the flipped side from the start, as the
 * pass's track over its whole length shows, and never swings round. */
TEST(VxpassFollow, AFlipChosenFromTheWholePass)
{
    fake_daemon rotator(taking_rotator);
    std::vector<std::string> args = {"follow", "-s", "25544", "--at", "51.477928,-0.001545,46,Greenwich", "--from",
                                     "2018-01-21T23:47:40Z", "--clock-speed", "200", "--interval", "5", "--flip",
                                     "--rotctld", local(rotator.port()), AMATEUR};
    run_result r = vxpass(args);
    ASSERT_EQ(r.status, 0) << show(r);
    std::vector<std::pair<double, double>> sent;
    for (const std::string &l : rotator.lines()) {
        std::vector<std::string> w = split(l, ' ');
        if (w.size() == 3 && w[0] == "P") sent.push_back({num(w[1]), num(w[2])});
    }
    ASSERT_GT(sent.size(), 20u) << r.out;
    EXPECT_GT(sent.front().second, 90.0) << "flipped from the start: " << sent.front().first << " " << sent.front().second;
    for (size_t k = 1; k < sent.size(); ++k)
        EXPECT_LT(std::fabs(sent[k].first - sent[k - 1].first), 120.0)  // fast at the zenith, never round
            << sent[k - 1].first << " -> " << sent[k].first << " (" << k << ")";
}

/* A satellite that never rises over the station (LAPAN-A2, in a 6
 * degree orbit, over Greenwich) ends the session with status 1 and a
 * message of how far it looked, with or without pass rules. */
TEST(VxpassFollow, NoPassToFollowIsSaid)
{
    const std::string none = "vxpass: no pass to follow after 2018-01-21 00:00:00 within 30 days\n";
    const std::string catalogue = SRC + "/tests/data/elements-2018-01.tle";
    const struct {
        std::string sat, file;
        std::vector<std::string> rules;
        std::string message, notice;
    } cases[] = {
        {"LAPAN-A2 (IO-86)", AMATEUR, {}, none, ""},
        {"LAPAN-A2 (IO-86)", AMATEUR, {"--min-el", "-5"}, none, ""},
        {"LAPAN-A2 (IO-86)", AMATEUR, {"--visible"}, none, ""},
        /* up at 32 degrees all the time: a pass that never ends is not one to follow */
        {"METEOSAT-10 (MSG-3)", catalogue, {}, none, " METEOSAT-10 (MSG-3) never sets over Greenwich: it is not followed\n"},
    };
    for (const auto &c : cases) {
        fake_daemon rotator(taking_rotator);
        std::vector<std::string> args = {"follow", "-s", c.sat, "--rotctld", local(rotator.port()), "--at",
                                         "51.48,0,46,Greenwich", "--from", "2018-01-21", c.file};
        args.insert(args.end(), c.rules.begin(), c.rules.end());
        run_result r = vxpass(args);
        EXPECT_EQ(r.status, 1) << show(r);
        EXPECT_EQ(r.err, c.message);
        if (!c.notice.empty()) {
            EXPECT_NE(r.out.find(c.notice), std::string::npos) << r.out;
        }
    }
}

/* The station's mask chooses where a followed pass starts, as in the
 * pass list: the ISS rises over Greenwich at 02:16:37 in the
 * west-north-west, behind a wall of 15 degrees from azimuth 265 to 300;
 * with the mask the session waits for the pass list's later AOS, points
 * the rotator first at the top of the wall and never below it. */
TEST(VxpassFollow, HorizonMaskStartsThePassWhereTheSatelliteClearsIt)
{
    const std::string dir = make_temp_dir();
    write_file(dir + "/mask.txt", "0 0\n250 0\n265 15\n300 15\n315 0\n");
    const std::vector<std::string> common = {"-s", "25544", "--at", "51.477928,-0.001545,46,Greenwich", "--from",
                                             "2018-01-21T02:16:00Z", "--horizon-mask", dir + "/mask.txt", AMATEUR};
    std::vector<std::string> list_args = common;
    list_args.insert(list_args.end(), {"--days", "0.01", "--format", "csv"});
    run_result list = vxpass(list_args);
    ASSERT_EQ(list.status, 0) << list.err;
    std::vector<std::map<std::string, std::string>> passes = csv_rows(list.out);
    ASSERT_EQ(passes.size(), 1u) << list.out;
    ASSERT_EQ(second_of(passes[0].at("aos")), "2018-01-21 02:19:30");  /* not 02:16:37, below the wall */

    fake_daemon rotator(taking_rotator);
    std::vector<std::string> args = {"follow", "--clock-speed", "1000", "--interval", "10", "--rotctld",
                                     local(rotator.port())};
    args.insert(args.end(), common.begin(), common.end());
    run_result r = vxpass(args);
    ASSERT_EQ(r.status, 0) << show(r);
    std::vector<std::string> lines = split(r.out, '\n');
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_NE(r.out.find(" wait pass 1 AOS 2018-01-21 02:19:30 in "), std::string::npos) << r.out;
    /* The rotator waits where the satellite clears the wall. */
    EXPECT_NE(r.out.find(" preposition rotator 269.93 15.00 pass 1 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" AOS pass 1 ISS (ZARYA) LOS " + second_of(passes[0].at("los")) + "\n"), std::string::npos)
        << r.out;
    size_t tracked = 0;
    for (const std::string &l : lines) {
        std::vector<std::string> w = split(l, ' ');
        if (w.size() < 17 || w[2] != "track") continue;
        const double az = num(w[6]), el = num(w[8]);
        /* The first point at the AOS, up to a late wake-up of the fast
         * clock (the elevation rises about 0.2 degree a second). */
        if (tracked++ == 0) {
            EXPECT_NEAR(az, 269.93, 0.5) << l;
            EXPECT_GE(el, 14.99) << l;
            EXPECT_LT(el, 16.0) << l;
        }
        if (az >= 265.0 && az <= 300.0) {
            EXPECT_GE(el, 14.99) << l;
        }
    }
    EXPECT_GT(tracked, 10u) << r.out;
}

/* A session in which a daemon never accepted a command it was sent
 * drove nothing there: it ends with status 1, and the summary and a
 * message say which. A rotator that refuses every move, a radio whose
 * daemon is not running, and a radio out of split asked for an uplink
 * alone. */
TEST(VxpassFollow, ADaemonThatNeverAcceptedACommandFailsTheSession)
{
    fake_daemon stuck(stuck_rotator);
    hamlib_daemon rig("rigctld");
    std::string why;
    ASSERT_TRUE(rig.start(0, &why)) << why;
    const int nobody = free_local_port();
    struct session {
        const char *what;
        std::vector<std::string> args;
        std::string device;  /* "rotator 127.0.0.1:N" */
    };
    const session cases[] = {
        {"refused moves", {"--rotctld", local(stuck.port())}, "rotator " + local(stuck.port())},
        {"no radio daemon", {"--rigctld", local(nobody), "--downlink", "437.8"}, "radio " + local(nobody)},
        {"uplink out of split", {"--rigctld", local(rig.port()), "--uplink", "145.99"}, "radio " + local(rig.port())},
    };
    for (const session &c : cases) {
        std::vector<std::string> args = {"follow", "-s", "25544", "--at", "51.477928,-0.001545,46,Greenwich", "--from",
                                         "2018-01-21T02:16:00Z", "--clock-speed", "1000", "--interval", "10", AMATEUR};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result r = vxpass(args);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << show(r);
        std::vector<std::string> lines = split(r.out, '\n');
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_NE(lines.back().find(" end 1 pass followed; " + c.device + " never accepted a command"),
                  std::string::npos)
            << c.what << "\n" << lines.back();
        std::string device = c.device.substr(0, c.device.find(' '));
        EXPECT_NE(r.err.find("vxpass: the " + device + " (" + c.device.substr(device.size() + 1) +
                             ") never accepted a command\n"),
                  std::string::npos)
            << c.what << "\n" << r.err;
    }
}

/* SIGINT, SIGTERM and SIGHUP while the session waits for the AOS: the
 * rotator is parked, the session says it stopped and ends with status 0. */
TEST(VxpassFollow, SignalsParkAndEndTheSession)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        fake_daemon rotator(taking_rotator);
        // Real time, a quarter of an hour before the pass: the signal comes
        // while it waits.
        run_result r = run_program_signalled({VXPASS_EXE, "follow", "-s", "25544", "--at",
                                              "51.477928,-0.001545,46,Greenwich", "--from", "2018-01-21T02:00:00Z",
                                              "--rotctld", local(rotator.port()), "--park", "180,90", AMATEUR},
                                             " wait pass 1 ", sig, {"VANTORIX"});
        EXPECT_EQ(r.status, 0) << strsignal(sig) << "\n" << show(r);
        std::vector<std::string> lines = split(r.out, '\n');
        ASSERT_GE(lines.size(), 4u) << strsignal(sig) << "\n" << r.out;
        EXPECT_NE(lines[lines.size() - 3].find(" park rotator 180.00 90.00"), std::string::npos) << r.out;
        EXPECT_NE(lines[lines.size() - 2].find(" stopped"), std::string::npos) << r.out;
        EXPECT_NE(lines.back().find(" end 0 passes followed, stopped; rotator " + local(rotator.port()) +
                                    " took 1 command"),
                  std::string::npos)
            << lines.back();
        EXPECT_EQ(rotator.lines().back(), "P 180.00 90.00") << strsignal(sig);
    }
}

/* The words of an output line. */
std::vector<std::string> words(const std::string &line) { return split(line, ' '); }

/* The first line of `lines` from index `from` holding `text`; npos when none. */
size_t line_with(const std::vector<std::string> &lines, const std::string &text, size_t from = 0)
{
    for (size_t k = from; k < lines.size(); ++k)
        if (lines[k].find(text) != std::string::npos) return k;
    return std::string::npos;
}

/* Which satellites and passes a session plans: every satellite of the
 * input, or those of --select; the higher culmination where passes
 * overlap, unless --priority ranks them; only --visible passes. The plan
 * lines are checked against the planner's own pass list for the same
 * satellites and options (rows by index). */
TEST(VxpassFollow, ThePlanTakesThePlannersPassesByItsRules)
{
    const std::string dir = make_temp_dir();
    write_file(dir + "/sel.txt", "AO-85\nPCSAT (NO-44)\n");
    write_file(dir + "/prio.csv", "satellite,priority\nAO-85,1\n");
    struct decision {
        bool take;
        size_t row;
        std::string why;  // of a skip
    };
    struct session {
        const char *what;
        std::vector<std::string> options;
        std::vector<decision> plan;
    };
    const session cases[] = {
        {"every satellite, the higher culmination",
         {"--from", "2018-01-21T18:05:00Z", "--min-el", "15", "--passes", "2"},
         {{true, 0, ""}, {false, 1, "overlaps PCSAT (NO-44) (culmination 86.8 over 31.4)"}, {true, 2, ""}}},
        {"--select, ranked by --priority",
         {"--select", dir + "/sel.txt", "--priority", dir + "/prio.csv", "--from", "2018-01-21T18:05:00Z", "--min-el",
          "15"},
         {{false, 0, "overlaps AO-85 (priority 1 over 0)"}, {true, 1, ""}}},
        {"--visible", {"-s", "JAS-2 (FO-29)", "--from", "2018-01-21T20:00:00Z", "--min-el", "10", "--visible"},
         {{true, 0, ""}}},
        /* The first search ends a day after the start, at 21:25 on the
         * 22nd, inside the sixth pass (LOS 21:29:47): that pass is taken
         * whole, from the next search. */
        {"a pass cut by the first search's end",
         {"-s", "25544", "--from", "2018-01-21T21:25:00Z", "--min-el", "10", "--passes", "6"},
         {{true, 0, ""}, {true, 1, ""}, {true, 2, ""}, {true, 3, ""}, {true, 4, ""}, {true, 5, ""}}},
    };
    for (const session &c : cases) {
        std::vector<std::string> where = c.options;
        where.insert(where.end(), {"--at", "51.477928,-0.001545,46,Greenwich", AMATEUR});
        std::vector<std::string> list_args = {"--days", "2", "--format", "csv"};
        for (size_t w = 0; w < where.size(); ++w) {
            if (where[w] == "--passes" || where[w] == "--priority") ++w;  // follow's own, with their values
            else list_args.push_back(where[w]);
        }
        run_result list = vxpass(list_args);
        ASSERT_EQ(list.status, 0) << c.what << "\n" << list.err;
        std::vector<std::map<std::string, std::string>> rows = csv_rows(list.out);

        fake_daemon rotator(taking_rotator);
        std::vector<std::string> args = {"follow", "--clock-speed", "10000", "--interval", "10", "--rotctld",
                                         local(rotator.port())};
        args.insert(args.end(), where.begin(), where.end());
        run_result r = vxpass(args);
        ASSERT_EQ(r.status, 0) << c.what << "\n" << show(r);
        std::vector<std::string> plan;
        for (const std::string &l : split(r.out, '\n'))
            if (l.size() > 20 && l.compare(20, 5, "plan ") == 0) plan.push_back(l.substr(20));
        ASSERT_EQ(plan.size(), c.plan.size()) << c.what << "\n" << r.out;
        int taken = 0;
        for (size_t k = 0; k < plan.size(); ++k) {
            const decision &d = c.plan[k];
            ASSERT_LT(d.row, rows.size()) << c.what;
            const auto &row = rows[d.row];
            std::string want = std::string("plan ") + (d.take ? "take pass " + std::to_string(++taken) + " " : "skip ") +
                               row.at("satellite") + " AOS " + second_of(row.at("aos")) + " LOS " +
                               second_of(row.at("los")) + " culmination ";
            EXPECT_EQ(plan[k].substr(0, want.size()), want) << c.what;
            if (!d.take) {
                EXPECT_EQ(plan[k].substr(plan[k].find(": ") + 2), d.why) << c.what;
            }
        }
    }
}

/* The end line is what an unattended night's reader looks at first: it
 * counts the faults, and a rotator that would not take its park position
 * (left pointing where the last pass left it) fails the session, in text
 * and in JSON, on the output and in the log. */
TEST(VxpassFollow, TheEndTellsFaultsAndARotatorLeftUnparked)
{
    // Takes every position but the park position.
    auto unparkable = [](const std::string &line, bool *hang_up) {
        return line == "P 180.00 90.00" ? std::string("RPRT -1\n") : taking_rotator(line, hang_up);
    };
    struct session {
        const char *what;
        fake_daemon::answer_fn rotator;
        bool json;
        int status;
        std::string end;  // the end line after the rotator's tally
        std::string err;
    };
    const session cases[] = {
        {"parked", taking_rotator, false, 0, "", ""},
        {"refused", unparkable, false, 1, "; 1 fault; the rotator was not parked",
         "vxpass: the rotator (ADDR) was not parked at the end\n"},
        {"refused, json", unparkable, true, 1, "", "vxpass: the rotator (ADDR) was not parked at the end\n"},
    };
    for (const session &c : cases) {
        fake_daemon rotator(c.rotator);
        const std::string addr = local(rotator.port());
        const std::string log = make_temp_dir() + "/night.log";
        std::vector<std::string> args = {"follow", "-s", "25544", "--at", "51.477928,-0.001545,46,Greenwich",
                                         "--from", "2018-01-21T02:16:00Z", "--clock-speed", "1000", "--interval",
                                         "10", "--rotctld", addr, "--park", "180,90", "--log", log, AMATEUR};
        if (c.json) args.insert(args.end(), {"--format", "json"});
        run_result r = vxpass(args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << show(r);
        std::string err = c.err;
        if (err.find("ADDR") != std::string::npos) err.replace(err.find("ADDR"), 4, addr);
        EXPECT_EQ(r.err, err) << c.what;
        std::vector<std::string> lines = split(r.out, '\n');
        ASSERT_FALSE(lines.empty()) << c.what;
        std::vector<std::string> logged = split(read_file(log), '\n');
        ASSERT_FALSE(logged.empty()) << c.what;
        EXPECT_EQ(logged.back(), lines.back()) << c.what;
        if (c.json) {
            nlohmann::json end = nlohmann::json::parse(lines.back());
            EXPECT_EQ(end["event"], "end") << lines.back();
            EXPECT_EQ(end["faults"], 1) << lines.back();
            EXPECT_EQ(end["parked"], false) << lines.back();
            continue;
        }
        const std::string tally = " end 1 pass followed; rotator " + addr + " took ";
        size_t at = lines.back().find(tally);
        ASSERT_NE(at, std::string::npos) << c.what << "\n" << lines.back();
        std::string rest = lines.back().substr(at + tally.size());
        EXPECT_EQ(rest.substr(rest.find(" commands") + 9), c.end) << c.what << "\n" << lines.back();
        EXPECT_EQ(line_with(lines, addr + ": not parked (the daemon does not take commands)") != std::string::npos,
                  c.status != 0)
            << c.what << "\n" << r.out;
    }
}

/* With the radio out of split the uplink is not set, and no line shows
 * one: a note says so once and the downlink alone is tuned. */
TEST(VxpassFollow, TheUplinkIsShownOnlyWhereItIsSent)
{
    hamlib_daemon rig("rigctld");
    std::string why;
    ASSERT_TRUE(rig.start(0, &why)) << why;
    run_result r = vxpass({"follow", "-s", "25544", "--at", "51.477928,-0.001545,46,Greenwich", "--from",
                           "2018-01-21T02:16:00Z", "--clock-speed", "1000", "--interval", "10", "--rigctld",
                           local(rig.port()), "--downlink", "437.8", "--uplink", "145.99", AMATEUR});
    ASSERT_EQ(r.status, 0) << show(r);
    size_t tracked = 0, notes = 0;
    for (const std::string &l : split(r.out, '\n')) {
        if (l.find(" track pass 1 ") != std::string::npos) {
            ++tracked;
            EXPECT_NE(l.find(" down 43"), std::string::npos) << l;
            EXPECT_EQ(l.find(" up "), std::string::npos) << l;
        }
        notes += l.find(" note radio ") != std::string::npos && l.find("split is off") != std::string::npos;
    }
    EXPECT_GT(tracked, 10u) << r.out;
    EXPECT_EQ(notes, 1u) << r.out;
}

/* Three satellites over Greenwich from 19:50, passes above 10 degrees,
 * with hamlib's dummy rotator (6 degrees a second, -180..450) on a clock
 * 100 times as fast: the session takes the passes of the planner's own
 * list that do not overlap a higher one (EO-88's at 20:01 overlaps
 * FO-29's), says so first, follows them in order with the planner's AOS
 * and LOS, and has the rotator at each AOS direction within a degree at
 * AOS (turned there ahead of the pass). The log holds the night's record:
 * the plan, the passes, the end, no updates. */
TEST(VxpassFollow, ThreeSatellitesOneAfterAnotherOnTimeAtEachAos)
{
    hamlib_daemon rot("rotctld");
    std::string why;
    ASSERT_TRUE(rot.start(0, &why)) << why;
    const std::vector<std::string> common = {"-s", "JAS-2 (FO-29)", "-s", "FOX-1D (AO-92)", "-s", "NAYIF-1 (EO-88)",
                                             "--at", "51.477928,-0.001545,46,Greenwich", "--from",
                                             "2018-01-21T19:50:00Z", "--min-el", "10", AMATEUR};
    std::vector<std::string> list_args = common;
    list_args.insert(list_args.end(), {"--days", "0.1", "--format", "csv"});
    run_result list = vxpass(list_args);
    ASSERT_EQ(list.status, 0) << list.err;
    std::vector<std::map<std::string, std::string>> rows = csv_rows(list.out);
    ASSERT_GE(rows.size(), 4u);
    // The planner's list: EO-88 20:01 (21 degrees) overlaps FO-29 20:09
    // (60 degrees); AO-92 20:56 and EO-88 21:34 overlap nothing.
    ASSERT_EQ(rows[0]["satellite"], "NAYIF-1 (EO-88)");
    ASSERT_EQ(rows[1]["satellite"], "JAS-2 (FO-29)");
    ASSERT_EQ(rows[2]["satellite"], "FOX-1D (AO-92)");
    ASSERT_EQ(rows[3]["satellite"], "NAYIF-1 (EO-88)");
    auto window = [&](size_t i) {
        return rows[i]["satellite"] + " AOS " + second_of(rows[i]["aos"]) + " LOS " + second_of(rows[i]["los"]);
    };

    const std::string log = make_temp_dir() + "/night.log";
    std::vector<std::string> args = {"follow", "--clock-speed", "100", "--interval", "10", "--passes", "3",
                                     "--rotctld", local(rot.port()), "--az-range", "-180,450", "--slew", "6",
                                     "--log", log};
    args.insert(args.end(), common.begin(), common.end());
    run_result r = vxpass(args);
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = split(r.out, '\n');
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(20), "plan skip " + window(0) + " culmination 20.7: overlaps JAS-2 (FO-29) "
                                    "(culmination 60.2 over 20.7)");
    for (size_t k = 1; k <= 3; ++k)
        EXPECT_EQ(lines[k].substr(20, lines[k].find(" culmination ") - 20),
                  "plan take pass " + std::to_string(k) + " " + window(k))
            << lines[k];
    size_t at = 4;
    for (size_t k = 1; k <= 3; ++k) {
        const std::string pass = "pass " + std::to_string(k) + " ";
        at = line_with(lines, " AOS " + pass + rows[k]["satellite"] + " LOS " + second_of(rows[k]["los"]), at);
        ASSERT_NE(at, std::string::npos) << k << "\n" << r.out;
        EXPECT_EQ(lines[at].substr(0, 19), second_of(rows[k]["aos"])) << lines[at];
        // The first update reads the rotator where the session turned it.
        size_t first = line_with(lines, " track " + pass, at);
        ASSERT_NE(first, std::string::npos);
        std::vector<std::string> w = words(lines[first]);
        ASSERT_GE(w.size(), 21u) << lines[first];
        ASSERT_EQ(w[18], "at") << lines[first];
        EXPECT_LE(std::fabs(std::remainder(num(w[19]) - num(rows[k]["aos_az"]), 360.0)), 1.0) << lines[first];
        EXPECT_LE(std::fabs(num(w[20])), 1.0) << lines[first];
        size_t summary = line_with(lines, " " + pass + window(k) + " culmination ", at);
        ASSERT_NE(summary, std::string::npos) << r.out;
        EXPECT_NE(lines[summary].find(" deg off at AOS; 0 faults"), std::string::npos) << lines[summary];
        at = summary;
    }
    EXPECT_NE(lines.back().find(" end 3 passes followed; rotator " + local(rot.port()) + " took "), std::string::npos)
        << lines.back();

    // The log: the same lines, all but the updates and the countdown.
    std::vector<std::string> logged = split(read_file(log), '\n');
    std::vector<std::string> kept;
    for (const std::string &l : lines)
        if (l.find(" track pass ") == std::string::npos && l.find(" wait pass ") == std::string::npos) kept.push_back(l);
    EXPECT_EQ(logged, kept);
}

/* No command turns the rotator more than the pass itself does. AO-85's
 * pass over Greenwich at 18:21 crosses north (318 to 105 degrees): with
 * the stop at north (0..360) no path avoids a turn, which a note says
 * before AOS; the rotator holds at 0 while the satellite is west of
 * north, then follows it, turning 105 degrees for the pass's 147. Over
 * -180..180 the whole pass fits; with --flip it is followed over the
 * top. The rotator is a stand-in that is at once where it is sent. */
TEST(VxpassFollow, NoFullTurnMidPass)
{
    const std::vector<std::string> where = {"-s", "AO-85", "--at", "51.477928,-0.001545,46,Greenwich", "--from",
                                            "2018-01-21T18:15:00Z", AMATEUR};
    std::vector<std::string> track_args = {"track", "--days", "0.02", "--step", "1", "--format", "csv"};
    track_args.insert(track_args.end(), where.begin(), where.end());
    run_result track = vxpass(track_args);
    ASSERT_EQ(track.status, 0) << track.err;
    std::vector<std::map<std::string, std::string>> rows = csv_rows(track.out);
    ASSERT_GT(rows.size(), 800u);
    double pass_turn = 0.0;
    for (size_t i = 1; i < rows.size(); ++i) pass_turn += std::fabs(std::remainder(num(rows[i]["az"]) - num(rows[i - 1]["az"]), 360.0));
    ASSERT_NEAR(pass_turn, 147.0, 1.0);  // 318 through north to 105
    // The most the satellite's azimuth moves in 20 s (ten updates: on a
    // busy machine a clock 1000 times as fast may pass a few between two
    // commands), far below the 180 or 360 degrees of a flip or a turn.
    const size_t late = 20;
    double most = 0.0;
    for (size_t i = late; i < rows.size(); ++i)
        most = std::max(most, std::fabs(std::remainder(num(rows[i]["az"]) - num(rows[i - late]["az"]), 360.0)));
    ASSERT_LT(most, 30.0);

    struct {
        const char *what;
        std::vector<std::string> options;
        bool told;       // the note before AOS
        bool flipped;
        double lo, hi;   // the range
        double turn;     // the rotator's turn through the pass
    } cases[] = {
        {"stop at north", {}, true, false, 0, 360, 105.0},
        {"stop at south", {"--az-range", "-180,180"}, false, false, -180, 180, 147.0},
        {"stop at north, over the top", {"--flip"}, false, true, 0, 360, 147.0},
    };
    for (const auto &c : cases) {
        instant_rotator state;
        fake_daemon rotator(state.answer());
        std::vector<std::string> args = {"follow", "--clock-speed", "1000", "--interval", "2", "--rotctld",
                                         local(rotator.port())};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), where.begin(), where.end());
        run_result r = vxpass(args);
        ASSERT_EQ(r.status, 0) << c.what << "\n" << show(r);
        std::vector<std::string> lines = split(r.out, '\n');
        size_t aos = line_with(lines, " AOS pass 1 AO-85 LOS ");
        ASSERT_NE(aos, std::string::npos) << r.out;
        EXPECT_EQ(lines[aos].size() > 8 && lines[aos].substr(lines[aos].size() - 8) == " flipped", c.flipped)
            << lines[aos];
        size_t note = line_with(lines, "no azimuth path avoids a turn");
        EXPECT_EQ(note != std::string::npos, c.told) << c.what << "\n" << r.out;
        if (c.told) {
            EXPECT_LT(note, aos);
            EXPECT_NE(lines[note].find(": the pass of AO-85 leaves the rotator's range 0..360 by up to "),
                      std::string::npos)
                << lines[note];
            EXPECT_NE(lines[note].find(" so the rotator holds at 0 meanwhile; a rotator reaching elevation 180 "
                                       "(--flip) would follow it whole"),
                      std::string::npos)
                << lines[note];
        }
        // What the rotator was sent: within the range, never a step
        // beyond what the satellite moves in a few updates, and no more
        // turn than the pass's in all.
        double turn = 0.0, last = 0.0;
        std::vector<std::string> sent = rotator.lines();
        size_t positions = 0;
        for (const std::string &l : sent) {
            double az = 0.0, el = 0.0;
            if (std::sscanf(l.c_str(), "P %lf %lf", &az, &el) != 2) continue;
            EXPECT_TRUE(az >= c.lo && az <= c.hi) << c.what << ": " << l;
            EXPECT_EQ(el > 90.0, c.flipped) << c.what << ": " << l;
            if (positions++ > 0) {
                EXPECT_LE(std::fabs(az - last), most) << c.what << ": " << l;
                turn += std::fabs(az - last);
            }
            last = az;
        }
        EXPECT_GT(positions, 50u) << c.what;
        EXPECT_NEAR(turn, c.turn, 1.5) << c.what;
        // Each update: the satellite's direction on the branch, or the
        // end of the range while the satellite is beyond it.
        for (const std::string &l : lines) {
            std::vector<std::string> w = words(l);
            if (w.size() < 18 || w[2] != "track") continue;
            double sky = num(w[6]), el = num(w[8]), az = num(w[16]);
            double want = c.flipped ? sky + 180.0 : sky;
            if (c.told && sky > 300.0) {
                EXPECT_EQ(w[16], "0.00") << l;  // held at the stop
                continue;
            }
            EXPECT_LE(std::fabs(std::remainder(az - want, 360.0)), 0.006) << c.what << ": " << l;
            EXPECT_NEAR(num(w[17]), c.flipped ? 180.0 - el : el, 0.006) << c.what << ": " << l;
        }
    }
}

/* With the tolerance (0.5 degrees by default) fewer positions go out
 * than with none, and none within the tolerance of the one before (but
 * the first of the pass, after the one sent ahead of it, and the last,
 * which put the rotator on the satellite at AOS and at LOS). */
TEST(VxpassFollow, ToleranceSendsFewerPositions)
{
    auto positions = [](const std::vector<std::string> &tolerance) {
        instant_rotator state;
        fake_daemon rotator(state.answer());
        std::vector<std::string> args = {"follow", "-s", "25544", "--at", "51.477928,-0.001545,46,Greenwich",
                                         "--from", "2018-01-21T02:16:00Z", "--clock-speed", "100", "--rotctld",
                                         local(rotator.port()), AMATEUR};
        args.insert(args.end(), tolerance.begin(), tolerance.end());
        run_result r = vxpass(args);
        EXPECT_EQ(r.status, 0) << show(r);
        std::vector<std::pair<double, double>> sent;
        for (const std::string &l : rotator.lines()) {
            double az = 0.0, el = 0.0;
            if (std::sscanf(l.c_str(), "P %lf %lf", &az, &el) == 2) sent.emplace_back(az, el);
        }
        return sent;
    };
    const auto every = positions({"--tolerance", "0"});
    const auto thin = positions({});
    EXPECT_GT(every.size(), 500u);  // a position each second of a ten-minute pass
    EXPECT_LT(thin.size() * 2, every.size());  // 621 and 240 here
    ASSERT_GT(thin.size(), 3u);
    for (size_t i = 2; i + 1 < thin.size(); ++i)
        EXPECT_GT(std::max(std::fabs(thin[i].first - thin[i - 1].first), std::fabs(thin[i].second - thin[i - 1].second)),
                  0.5)
            << i;
}

/* Each satellite with its own frequencies from a frequency file, on
 * hamlib's dummy radio in split: the ISS's FM voice and then FO-29's
 * transponder, from its passband's centre; every update's downlink and
 * uplink are the Doppler formula on them. With --format json the output
 * and the log are JSON lines; --mode picks another mode, and a satellite
 * without it keeps its first. */
TEST(VxpassFollow, EachSatelliteWithItsOwnFrequencies)
{
    hamlib_daemon rig("rigctld");
    std::string why;
    ASSERT_TRUE(rig.start(0, &why)) << why;
    hamlib_client radio;
    ASSERT_TRUE(radio.open({"127.0.0.1", rig.port()}, track_timeouts{}).ok());
    ASSERT_TRUE(radio.transact("S 1 VFOB", 0, nullptr).ok());
    const std::string dir = make_temp_dir();
    write_file(dir + "/modes.csv", "satellite,mode,downlink,uplink,inverting\n"
                                   "25544,FM,437.800,145.990,\n"
                                   "ISS (ZARYA),APRS,145.825,145.825,\n"
                                   "JAS-2 (FO-29),SSB,435.800-435.900,145.900-146.000,yes\n");
    const std::vector<std::string> common = {"follow", "-s", "ISS (ZARYA)", "-s", "JAS-2 (FO-29)", "--at",
                                             "51.477928,-0.001545,46,Greenwich", "--from", "2018-01-21T20:00:00Z",
                                             "--min-el", "10", "--passes", "2", "--clock-speed", "500", "--interval",
                                             "10", "--rigctld", local(rig.port()), "--frequencies",
                                             dir + "/modes.csv", AMATEUR};
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--format", "json", "--log", dir + "/night.jsonl"});
    run_result r = vxpass(args);
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.err, "");
    struct nominal {
        double down, up;
    };
    const std::map<std::string, nominal> at_satellite = {{"JAS-2 (FO-29)", {435.85e6, 145.95e6}},
                                                         {"ISS (ZARYA)", {437.8e6, 145.99e6}}};
    std::vector<std::string> kinds, followed;
    std::vector<std::string> logged_expected;
    size_t updates = 0;
    for (const std::string &l : split(r.out, '\n')) {
        nlohmann::json j = nlohmann::json::parse(l);
        std::string kind = j["event"];
        kinds.push_back(kind);
        if (kind != "track" && kind != "wait") logged_expected.push_back(l);
        if (kind == "AOS") followed.push_back(j["satellite"]);
        if (kind == "track") {
            ++updates;
            const nominal &f = at_satellite.at(j["satellite"]);
            double b = j["range_rate_km_s"].get<double>() / C_KM_S;
            // The range rate shown to a thousandth of a km/s: 1.5 Hz.
            EXPECT_NEAR(j["downlink_hz"].get<double>(), f.down * (1.0 - b), 2.0) << l;
            EXPECT_NEAR(j["uplink_hz"].get<double>(), f.up * (1.0 + b), 2.0) << l;
        }
        if (kind == "pass") {
            const nominal &f = at_satellite.at(j["satellite"]);
            EXPECT_EQ(j["mode"], j["satellite"] == "ISS (ZARYA)" ? "FM" : "SSB") << l;
            EXPECT_EQ(j["downlink_hz"].get<double>(), f.down) << l;
            EXPECT_EQ(j["uplink_hz"].get<double>(), f.up) << l;
            EXPECT_EQ(j["tunings"], 0) << l;
        }
        if (kind == "end") {
            EXPECT_EQ(j["passes"], 2) << l;
            EXPECT_EQ(j["radio"]["address"], local(rig.port())) << l;
            EXPECT_EQ(j["radio"]["never_accepted"], false) << l;
        }
    }
    EXPECT_EQ(followed, (std::vector<std::string>{"JAS-2 (FO-29)", "ISS (ZARYA)"}));
    EXPECT_GT(updates, 20u);  // the dummy radio takes 60 ms to set both
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), "plan");
    EXPECT_EQ(kinds.back(), "end");
    EXPECT_EQ(split(read_file(dir + "/night.jsonl"), '\n'), logged_expected);

    args = common;
    args.insert(args.end(), {"--mode", "APRS"});
    r = vxpass(args);
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.err, "vxpass: --mode: JAS-2 (FO-29) has no mode APRS: its SSB is tuned\n");
    EXPECT_NE(r.out.find(" pass 2 ISS (ZARYA) AOS "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; radio APRS down 145.825000 MHz up 145.825000 MHz, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; radio SSB down 435.850000 MHz up 145.950000 MHz, "), std::string::npos) << r.out;
}

} // namespace
