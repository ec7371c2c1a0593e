/* vxpass schedule end to end, the built program on the sample files and
 * on the benchmark's network: small instances whose optimum is known by
 * hand (three passes in a row over one antenna, each overlapping the
 * next, of different weights; a set-up time that forbids the second of
 * two passes 32 s apart; one satellite over two stations one at a time),
 * compared with the exact output; then every rule checked on both
 * schedules of a network day (antennas and set-up times, stations at
 * once, wanted counts as a cap, the stations' satellites and the
 * requests' avoided stations and lengths, the summaries' sums, every
 * contact a pass of the pass list, and every second of a contact at a
 * masked station above its mask by a fine sampling of the model), the
 * exact schedule at least as good as the greedy one; and the files it
 * writes. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "constants.h"
#include "elements.h"
#include "horizonmask.h"
#include "plan.h"
#include "run.h"
#include "stationdesc.h"
#include "timetext.h"

namespace {

const std::string SRC = ZORVEX_SOURCE_DIR;
const std::string WEATHER = SRC + "/data/weather.tle";
const std::string AMATEUR = SRC + "/data/amateur.tle";
const std::string STATIONS = SRC + "/data/stations.txt";
const std::string DATA = SRC + "/tests/data/";

constexpr double MS = 1e-3 / DAY_SECONDS;  /* a millisecond, days: the reports' times */

run_result vxpass(std::vector<std::string> args)
{
    args.insert(args.begin(), VXPASS_EXE);
    return run_program(args, {"VANTORIX"});
}

std::string show(const run_result &r) { return "status " + std::to_string(r.status) + "\n" + r.out + r.err; }

/* The report with the solvers' seconds (the one figure that is not the
 * problem's) as "T". */
std::string without_seconds(const std::string &report)
{
    static const std::regex seconds(", [0-9]+\\.[0-9]{3} s\n");
    return std::regex_replace(report, seconds, ", T s\n");
}

double mjd_of(const std::string &iso)
{
    double t = 0.0;
    std::string message;
    EXPECT_TRUE(parse_utc_time(iso, &t, &message)) << iso << ": " << message;
    return t;
}

std::vector<std::vector<std::string>> csv_rows(const std::string &text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> f;
        std::string cell;
        bool quoted = false;
        for (char c : line) {
            if (c == '"') quoted = !quoted;
            else if (c == ',' && !quoted) {
                f.push_back(cell);
                cell.clear();
            } else
                cell += c;
        }
        f.push_back(cell);
        rows.push_back(f);
    }
    return rows;
}

/* ---- small instances ---- */

/* Three weather satellites over McMurdo between 00:00 and 00:40 on 21
 * January 2018, one pass each: TERRA 00:00:39-00:14:02, METOP-B
 * 00:07:15-00:21:11, NOAA 18 00:21:43-00:33:51 (the pass list's). TERRA
 * and METOP-B overlap; METOP-B ends 32 s before NOAA 18 rises, within a
 * set-up time of 60 s but not of 30 s; TERRA and NOAA 18 go together. */
struct hand_case {
    const char *what;
    const char *station;   /* McMurdo's line */
    const char *requests;
    const char *report;    /* the table, seconds as T */
};

const hand_case HAND_CASES[] = {
    {"outer pair beats the middle", "McMurdo, -77.846300, 166.668100, 10\n",
     "satellite,weight\nTERRA,2\nMETOP-B,3\nNOAA 18,2\n",
     "Schedule: optimal, 2 contacts, weight 4.000, bound 4.000 (gap 0.00 %), T s\n"
     "Greedy:   2 contacts, weight 4.000 (0.00 % below the bound), T s\n"
     "\n"
     "Satellite  Station  Ant  Start (UTC)          End       Culmination    El  Weight\n"
     "TERRA      McMurdo    1  2018-01-21 00:00:39  00:14:02  00:07:19     25.9   2.000\n"
     "NOAA 18    McMurdo    1  2018-01-21 00:21:43  00:33:51  00:27:46     10.6   2.000\n"
     "\n"
     "Satellite  Wanted  Given  Minutes  Weight\n"
     "NOAA 18         -      1     12.1   2.000\n"
     "METOP-B         -      0      0.0   0.000\n"
     "TERRA           -      1     13.4   2.000\n"
     "\n"
     "Station  Antennas  Contacts  Minutes  Use %\n"
     "McMurdo         1         2     25.5   63.8\n"},
    /* The greedy baseline, by earliest end, takes the outer two and loses. */
    {"middle beats the outer pair", "McMurdo, -77.846300, 166.668100, 10\n",
     "satellite,weight\nTERRA,1\nMETOP-B,3\nNOAA 18,1\n",
     "Schedule: optimal, 1 contact, weight 3.000, bound 3.000 (gap 0.00 %), T s\n"
     "Greedy:   2 contacts, weight 2.000 (33.33 % below the bound), T s\n"
     "\n"
     "Satellite  Station  Ant  Start (UTC)          End       Culmination    El  Weight\n"
     "METOP-B    McMurdo    1  2018-01-21 00:07:15  00:21:11  00:14:12     19.6   3.000\n"
     "\n"
     "Satellite  Wanted  Given  Minutes  Weight\n"
     "NOAA 18         -      0      0.0   0.000\n"
     "METOP-B         -      1     13.9   3.000\n"
     "TERRA           -      0      0.0   0.000\n"
     "\n"
     "Station  Antennas  Contacts  Minutes  Use %\n"
     "McMurdo         1         1     13.9   34.8\n"},
    /* 30 s of set-up lets NOAA 18 follow METOP-B 32 s later. */
    {"a shorter set-up time allows back-to-back passes", "McMurdo, -77.846300, 166.668100, 10, setup=30\n",
     "satellite,weight\nTERRA,1\nMETOP-B,3\nNOAA 18,1\n",
     "Schedule: optimal, 2 contacts, weight 4.000, bound 4.000 (gap 0.00 %), T s\n"
     "Greedy:   2 contacts, weight 2.000 (50.00 % below the bound), T s\n"
     "\n"
     "Satellite  Station  Ant  Start (UTC)          End       Culmination    El  Weight\n"
     "METOP-B    McMurdo    1  2018-01-21 00:07:15  00:21:11  00:14:12     19.6   3.000\n"
     "NOAA 18    McMurdo    1  2018-01-21 00:21:43  00:33:51  00:27:46     10.6   1.000\n"
     "\n"
     "Satellite  Wanted  Given  Minutes  Weight\n"
     "NOAA 18         -      1     12.1   1.000\n"
     "METOP-B         -      1     13.9   3.000\n"
     "TERRA           -      0      0.0   0.000\n"
     "\n"
     "Station  Antennas  Contacts  Minutes  Use %\n"
     "McMurdo         1         2     26.1   65.1\n"},
    /* A second antenna takes both overlapping passes. */
    {"two antennas take all three", "McMurdo, -77.846300, 166.668100, 10, antennas=2\n",
     "satellite,weight\nTERRA,1\nMETOP-B,3\nNOAA 18,1\n",
     "Schedule: optimal, 3 contacts, weight 5.000, bound 5.000 (gap 0.00 %), T s\n"
     "Greedy:   3 contacts, weight 5.000 (0.00 % below the bound), T s\n"
     "\n"
     "Satellite  Station  Ant  Start (UTC)          End       Culmination    El  Weight\n"
     "TERRA      McMurdo    1  2018-01-21 00:00:39  00:14:02  00:07:19     25.9   1.000\n"
     "METOP-B    McMurdo    2  2018-01-21 00:07:15  00:21:11  00:14:12     19.6   3.000\n"
     "NOAA 18    McMurdo    1  2018-01-21 00:21:43  00:33:51  00:27:46     10.6   1.000\n"
     "\n"
     "Satellite  Wanted  Given  Minutes  Weight\n"
     "NOAA 18         -      1     12.1   1.000\n"
     "METOP-B         -      1     13.9   3.000\n"
     "TERRA           -      1     13.4   1.000\n"
     "\n"
     "Station  Antennas  Contacts  Minutes  Use %\n"
     "McMurdo         2         3     39.4   49.3\n"},
};

TEST(VxpassSchedule, SmallInstancesWhoseOptimumIsKnownByHand)
{
    const std::string dir = make_temp_dir();
    const std::vector<std::string> common = {"--from", "2018-01-21T00:00Z", "--to", "2018-01-21T00:40Z", "-s", "TERRA",
                                             "-s", "METOP-B", "-s", "NOAA 18", WEATHER};
    /* The passes the cases are worked from, as the pass list gives them. */
    write_file(dir + "/mcmurdo.txt", HAND_CASES[0].station);
    std::vector<std::string> list = {"--stations", dir + "/mcmurdo.txt", "--format", "csv"};
    list.insert(list.end(), common.begin(), common.end());
    const run_result passes = vxpass(list);
    ASSERT_EQ(passes.status, 0) << show(passes);
    std::map<std::string, std::pair<std::string, std::string>> pass_of;
    for (const auto &row : csv_rows(passes.out))
        if (row.size() > 8 && row[0] != "satellite") pass_of[row[0]] = {row[3], row[8]};
    ASSERT_EQ(pass_of.size(), 3u) << passes.out;
    EXPECT_EQ(pass_of["METOP-B"].second.substr(11, 8), "00:21:10");
    EXPECT_EQ(pass_of["NOAA 18"].first.substr(11, 8), "00:21:42");

    for (const hand_case &c : HAND_CASES) {
        SCOPED_TRACE(c.what);
        write_file(dir + "/station.txt", c.station);
        write_file(dir + "/requests.csv", c.requests);
        std::vector<std::string> args = {"schedule", "--stations", dir + "/station.txt", "--requests",
                                         dir + "/requests.csv"};
        args.insert(args.end(), common.begin(), common.end());
        const run_result table = vxpass(args);
        ASSERT_EQ(table.status, 0) << show(table);
        EXPECT_EQ(table.err, "");
        EXPECT_EQ(without_seconds(table.out), c.report);
        /* Each contact is its satellite's pass, to the millisecond. */
        args.insert(args.end(), {"--format", "csv"});
        const run_result csv = vxpass(args);
        ASSERT_EQ(csv.status, 0) << show(csv);
        for (const auto &row : csv_rows(csv.out)) {
            if (row[0] == "satellite") continue;
            ASSERT_EQ(row.size(), 10u);
            EXPECT_EQ(row[4], pass_of[row[0]].first) << row[0];
            EXPECT_EQ(row[5], pass_of[row[0]].second) << row[0];
        }
        /* CSV holds the contacts; the totals are on stderr. */
        EXPECT_EQ(without_seconds(csv.err.substr(0, csv.err.find("\n", csv.err.find("Greedy")) + 1)),
                  "vxpass: " + std::string(c.report).substr(0, std::string(c.report).find('\n') + 1) + "vxpass: " +
                      std::string(c.report).substr(std::string(c.report).find('\n') + 1,
                                                   std::string(c.report).find("\n\n") -
                                                       std::string(c.report).find('\n')));
    }
}

/* The ISS over Greenwich and Jodrell Bank, 250 km apart, for six hours:
 * three pairs of passes, the two of a pair within a minute of each
 * other. One station at a time takes one pass of each pair; with
 * at_once 2 both stations take all six. */
TEST(VxpassSchedule, OneSatelliteOverTwoStationsOneAtATime)
{
    const std::string dir = make_temp_dir();
    const std::vector<std::string> common = {"schedule", "--stations", STATIONS, "--station", "Greenwich", "--station",
                                             "Jodrell Bank", "--from", "2018-01-21T00:00Z", "--days", "0.25",
                                             "-s", "25544", "--format", "csv", AMATEUR};
    run_result one = vxpass(common);
    ASSERT_EQ(one.status, 0) << show(one);
    std::vector<std::pair<double, double>> taken;
    for (const auto &row : csv_rows(one.out))
        if (row[0] != "satellite") taken.push_back({mjd_of(row[4]), mjd_of(row[5])});
    ASSERT_EQ(taken.size(), 3u) << one.out;
    std::sort(taken.begin(), taken.end());
    for (size_t i = 1; i < taken.size(); i++) EXPECT_GT(taken[i].first, taken[i - 1].second);
    EXPECT_NE(one.err.find("Schedule: optimal, 3 contacts, weight 3.000, bound 3.000"), std::string::npos) << one.err;

    write_file(dir + "/both.csv", "satellite,at_once\n25544,2\n");
    std::vector<std::string> args = common;
    args.insert(args.end() - 1, {"--requests", dir + "/both.csv"});
    run_result both = vxpass(args);
    ASSERT_EQ(both.status, 0) << show(both);
    EXPECT_EQ(both.out,
              "satellite,catalog_number,station,antenna,start,end,culmination,max_el,duration_s,weight\r\n"
              "ISS (ZARYA),25544,Jodrell Bank,1,2018-01-21T00:39:45.407Z,2018-01-21T00:50:25.588Z,2018-01-21T00:45:05.349Z,64.49,640.181,1.000\r\n"
              "ISS (ZARYA),25544,Greenwich,1,2018-01-21T00:40:09.624Z,2018-01-21T00:50:52.852Z,2018-01-21T00:45:31.155Z,89.06,643.228,1.000\r\n"
              "ISS (ZARYA),25544,Jodrell Bank,1,2018-01-21T02:16:08.648Z,2018-01-21T02:26:25.751Z,2018-01-21T02:21:17.538Z,30.67,617.103,1.000\r\n"
              "ISS (ZARYA),25544,Greenwich,1,2018-01-21T02:16:37.278Z,2018-01-21T02:27:02.349Z,2018-01-21T02:21:50.228Z,36.45,625.071,1.000\r\n"
              "ISS (ZARYA),25544,Jodrell Bank,1,2018-01-21T03:52:59.704Z,2018-01-21T04:00:56.933Z,2018-01-21T03:56:58.568Z,8.18,477.229,1.000\r\n"
              "ISS (ZARYA),25544,Greenwich,1,2018-01-21T03:53:31.983Z,2018-01-21T04:01:36.936Z,2018-01-21T03:57:34.735Z,8.61,484.953,1.000\r\n");
}

/* ---- every rule on every output ---- */

/* The benchmark's network (twelve stations: antennas, masks, set-up
 * times, a minimum elevation) and requests for one day of its first 40
 * satellites, the wanted counts a cap. */
struct network_day {
    std::string dir, elements;
    std::vector<station_desc> descs;
    std::vector<plan_satellite> sats;
    std::vector<plan_station> stations;
    double t0 = 58139.0, t1 = 58140.0;

    network_day()
    {
        dir = make_temp_dir();
        const std::string all = read_file(DATA + "elements-2018-01.tle");
        size_t end = 0;
        for (int line = 0; line < 3 * 40; line++) end = all.find('\n', end) + 1;
        elements = dir + "/forty.tle";
        write_file(elements, all.substr(0, end));
        std::vector<element_set> sets;
        std::string message;
        EXPECT_TRUE(read_element_file(elements, &sets, nullptr, &message)) << message;
        for (const element_set &e : sets) sats.push_back(plan_satellite_of(e, orbit_model::sgp4));
        EXPECT_TRUE(read_station_desc_file(DATA + "network-12.txt", &descs, &message)) << message;
        for (const station_desc &d : descs) {
            plan_station st;
            EXPECT_TRUE(plan_station_of_desc(d, &st, &message)) << message;
            stations.push_back(st);
        }
    }
    size_t sat_index(const std::string &name) const
    {
        for (size_t i = 0; i < sats.size(); i++)
            if (sats[i].name == name) return i;
        ADD_FAILURE() << "no satellite " << name;
        return 0;
    }
    size_t station_index(const std::string &name) const
    {
        for (size_t j = 0; j < descs.size(); j++)
            if (descs[j].site.name == name) return j;
        ADD_FAILURE() << "no station " << name;
        return 0;
    }
};

struct contact {
    size_t sat, station;
    int antenna;
    double start, end, weight;
};

/* The faults of one schedule of the JSON report against the rules, one
 * a line. */
std::string faults_of(const network_day &n, const nlohmann::json &s, const std::map<std::string, int> &at_once,
                      const std::map<std::string, std::set<std::string>> &avoid,
                      const std::map<std::string, double> &min_length, const std::map<std::string, int> &wanted_a_day,
                      const std::map<std::string, int> &wanted_an_orbit,
                      const std::set<std::tuple<size_t, size_t, double, double>> &pass_list)
{
    std::string bad;
    std::vector<contact> cs;
    std::map<std::pair<size_t, long>, int> per_orbit;
    for (const auto &c : s["schedule"]) {
        cs.push_back({n.sat_index(c["satellite"]), n.station_index(c["station"]), c["antenna"].get<int>(),
                      mjd_of(c["start"]), mjd_of(c["end"]), c["weight"].get<double>()});
        /* An orbit's contacts are those culminating in it, orbits counted
         * from the window's start. */
        const plan_satellite &sat = n.sats[cs.back().sat];
        per_orbit[{cs.back().sat, static_cast<long>(std::floor((mjd_of(c["culmination"]) - n.t0) * sat.mean_motion))}]++;
    }
    if (cs.size() != s["contacts"].get<size_t>()) bad += "the count is not the contacts'\n";
    double total = 0.0;
    std::map<std::pair<size_t, int>, std::vector<contact>> on_antenna;
    std::map<size_t, std::vector<contact>> of_sat;
    std::map<std::pair<size_t, long>, int> per_day;
    for (const contact &c : cs) {
        const station_desc &d = n.descs[c.station];
        const std::string &name = n.sats[c.sat].name;
        total += c.weight;
        if (c.antenna < 1 || c.antenna > d.antennas) bad += name + ": antenna " + std::to_string(c.antenna) + "\n";
        on_antenna[{c.station, c.antenna}].push_back(c);
        of_sat[c.sat].push_back(c);
        per_day[{c.sat, 0}]++;
        if (!station_serves(d, name, n.sats[c.sat].catalog_number)) bad += d.site.name + " does not serve " + name + "\n";
        if (avoid.count(name) && avoid.at(name).count(d.site.name)) bad += name + " avoids " + d.site.name + "\n";
        if (min_length.count(name) && (c.end - c.start) * DAY_SECONDS < min_length.at(name) - 1e-3)
            bad += name + ": a contact shorter than its request's\n";
        /* Every contact a pass of the pass list (to the millisecond). */
        bool found = false;
        for (auto it = pass_list.lower_bound({c.sat, c.station, c.start - MS, -1e9});
             it != pass_list.end() && std::get<0>(*it) == c.sat && std::get<1>(*it) == c.station &&
             std::get<2>(*it) <= c.start + MS;
             ++it)
            if (std::fabs(std::get<3>(*it) - c.end) <= MS) found = true;
        if (!found) bad += name + " at " + d.site.name + ": no such pass in the pass list\n";
    }
    if (std::fabs(total - s["weight"].get<double>()) > 1e-3 * std::max(1.0, total)) bad += "the weights do not add up\n";
    /* No antenna holds two contacts closer than its station's set-up time. */
    for (auto &[key, list] : on_antenna) {
        std::sort(list.begin(), list.end(), [](const contact &a, const contact &b) { return a.start < b.start; });
        for (size_t i = 1; i < list.size(); i++)
            if (list[i].start < list[i - 1].end + n.descs[key.first].setup_s / DAY_SECONDS - MS)
                bad += n.descs[key.first].site.name + " antenna " + std::to_string(key.second) + ": " +
                       n.sats[list[i].sat].name + " starts within the set-up time\n";
    }
    /* No satellite over more stations at once than it allows. */
    for (auto &[sat, list] : of_sat) {
        std::vector<std::pair<double, int>> marks;
        for (const contact &c : list) {
            marks.push_back({c.start, 1});
            marks.push_back({c.end, -1});
        }
        std::sort(marks.begin(), marks.end());
        int depth = 0, most = 0;
        for (const auto &m : marks) most = std::max(most, depth += m.second);
        const std::string &name = n.sats[sat].name;
        int allowed = at_once.count(name) ? at_once.at(name) : 1;
        if (most > allowed) bad += name + " over " + std::to_string(most) + " stations at once\n";
    }
    /* Wanted counts a day, a cap (one day: one period), and an orbit. */
    for (const auto &[name, w] : wanted_a_day)
        if (per_day[{n.sat_index(name), 0}] > w) bad += name + " over its wanted count\n";
    for (const auto &[key, count] : per_orbit)
        if (wanted_an_orbit.count(n.sats[key.first].name) && count > wanted_an_orbit.at(n.sats[key.first].name))
            bad += n.sats[key.first].name + " over its wanted count in orbit " + std::to_string(key.second) + "\n";
    /* The summaries: the contacts counted. */
    std::map<std::string, int> given;
    for (const contact &c : cs) given[n.sats[c.sat].name]++;
    for (const auto &m : s["satellites"])
        if (m["given"].get<int>() != given[m["satellite"].get<std::string>()])
            bad += m["satellite"].get<std::string>() + ": summary's count\n";
    int station_total = 0;
    for (const auto &m : s["stations"]) station_total += m["contacts"].get<int>();
    if (station_total != static_cast<int>(cs.size())) bad += "the stations' summary does not count every contact\n";
    return bad;
}

TEST(VxpassSchedule, EveryRuleHoldsOnBothSchedulesOfANetworkDay)
{
    const network_day n;
    /* Requests in the benchmark's manner for these satellites (CALIPSO
     * by its number), the wanted counts a cap. */
    const std::string requests = n.dir + "/requests.csv";
    write_file(requests, "satellite,weight,wanted,per,min_length,avoid,at_once\n"
                         "JPSS-1,5,1,orbit,300,,1\n"
                         "TERRA,4,8,day,,Kiruna;Svalbard,2\n"
                         "NOAA 19,3,6,day,240,,1\n"
                         "FLOCK 2P-1,2,3,day,180,Okinawa;Bangalore,\n"
                         "29108,2,4,day,,,3\n"
                         "SL-14 R/B 18020/11267,0.2,,,,,\n");
    const std::map<std::string, int> at_once = {{"TERRA", 2}, {"CALIPSO", 3}};
    const std::map<std::string, std::set<std::string>> avoid = {{"TERRA", {"Kiruna", "Svalbard"}},
                                                                {"FLOCK 2P-1", {"Okinawa", "Bangalore"}}};
    const std::map<std::string, double> min_length = {{"JPSS-1", 300.0}, {"NOAA 19", 240.0}, {"FLOCK 2P-1", 180.0}};
    const std::map<std::string, int> wanted = {{"TERRA", 8}, {"NOAA 19", 6}, {"FLOCK 2P-1", 3}, {"CALIPSO", 4}};
    const std::map<std::string, int> wanted_an_orbit = {{"JPSS-1", 1}};
    const std::vector<std::string> inputs = {"--stations", DATA + "network-12.txt", "--from", "2018-01-21",
                                             "--days", "1", n.elements};
    std::vector<std::string> args = {"schedule", "--requests", requests, "--beyond-wanted", "0", "--time-limit",
                                     "20", "--format", "json", "--timeline", n.dir + "/timeline.svg",
                                     "--satellite-summary", n.dir + "/sats.csv", "--station-summary",
                                     n.dir + "/stations.csv"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const run_result r = vxpass(args);
    ASSERT_EQ(r.status, 0) << show(r);
    const nlohmann::json j = nlohmann::json::parse(r.out);

    /* The pass list of the same inputs: what a contact may be. */
    std::vector<std::string> list = {"--format", "csv"};
    list.insert(list.end(), inputs.begin(), inputs.end());
    const run_result lr = vxpass(list);
    ASSERT_EQ(lr.status, 0) << show(lr);
    std::set<std::tuple<size_t, size_t, double, double>> passes;
    for (const auto &row : csv_rows(lr.out))
        if (row[0] != "satellite")
            passes.insert({n.sat_index(row[0]), n.station_index(row[2]), std::max(mjd_of(row[3]), n.t0),
                           std::min(mjd_of(row[8]), n.t1)});
    ASSERT_GT(passes.size(), 2000u);

    for (const char *which : {"schedule", "greedy"}) {
        SCOPED_TRACE(which);
        EXPECT_EQ(faults_of(n, j[which], at_once, avoid, min_length, wanted, wanted_an_orbit, passes), "");
    }
    const double exact = j["schedule"]["weight"], greedy = j["greedy"]["weight"], bound = j["schedule"]["bound"];
    EXPECT_GE(exact, greedy);
    EXPECT_GE(bound, exact);
    EXPECT_LT(j["schedule"]["gap"].get<double>(), 0.01);
    EXPECT_GT(j["schedule"]["contacts"].get<int>(), 500);

    /* Masks held: every second of every contact at a masked station, and
     * its ends, above the mask by the model's own view. */
    long samples = 0;
    const double tolerance = 1e-3;  /* degrees: 1 ms of rise near the horizon */
    for (const char *which : {"schedule", "greedy"})
        for (const auto &c : j[which]["schedule"]) {
            const size_t i = n.sat_index(c["satellite"]), k = n.station_index(c["station"]);
            const horizon_mask &mask = n.descs[k].mask;
            if (mask.points.empty()) continue;
            const double a = mjd_of(c["start"]), b = mjd_of(c["end"]);
            plan_viewer viewer(n.sats[i], n.stations[k]);
            for (double t = a; t <= b + 0.5 / DAY_SECONDS; t += 1.0 / DAY_SECONDS) {
                const double at = std::min(t, b);
                plan_view v{};
                ASSERT_TRUE(viewer.at(at, &v));
                /* The reported ends are rounded to the millisecond. */
                const double slack = (at - a < 2 * MS || b - at < 2 * MS) ? 0.02 : tolerance;
                EXPECT_GE(v.el_deg - mask_elevation(mask, v.az_deg), -slack)
                    << c["satellite"] << " at " << c["station"] << ", " << iso_time_text(at, 3);
                samples++;
            }
        }
    EXPECT_GT(samples, 10000);

    /* The files: the summaries as CSV, the timeline with a row per
     * antenna (the network has 17). */
    const std::vector<std::vector<std::string>> sats = csv_rows(read_file(n.dir + "/sats.csv"));
    EXPECT_EQ(sats.front(), (std::vector<std::string>{"satellite", "catalog_number", "wanted", "given", "minutes", "weight"}));
    EXPECT_EQ(sats.size(), n.sats.size() + 1);
    int given = 0;
    for (size_t s = 1; s < sats.size(); s++) given += std::stoi(sats[s][3]);
    EXPECT_EQ(given, j["schedule"]["contacts"].get<int>());
    const std::vector<std::vector<std::string>> st = csv_rows(read_file(n.dir + "/stations.csv"));
    EXPECT_EQ(st.size(), n.descs.size() + 1);
    const std::string svg = read_file(n.dir + "/timeline.svg");
    size_t rows = 0;
    for (size_t at = svg.find("class=\"row-label\""); at != std::string::npos; at = svg.find("class=\"row-label\"", at + 1))
        rows++;
    EXPECT_EQ(rows, 17u);
    EXPECT_NE(svg.find(">antenna 3 @ Svalbard<"), std::string::npos);
}

} // namespace
