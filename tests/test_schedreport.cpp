/* A schedule's texts and picture for a day of four contacts whose every
 * figure is worked by hand: the rows, what each contact earns (two
 * wanted a day, the third at a tenth), the summaries (use of 23 minutes
 * on two antennas in a day: 0.80 %) in the table, CSV and JSON, and the
 * timeline's antenna rows read back from the SVG. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "schedreport.h"
#include "schedule.h"
#include "schedule_check.h"

namespace {

// Each test builds the same small problem, solves it exactly, and compares what the report
// functions return with literals worked out beforehand. One helper makes the problem; the other
// solves it, checks it and pins the run time, so whole texts can be compared character by
// character. The tests share no mutable state and can run in any order, but a change to the
// helper's problem alters the expected figures in all of them.
constexpr double T0 = 58139.0;  /* 2018-01-21 0h UTC */
constexpr double HOUR = 1.0 / 24.0;
constexpr double MINUTE = HOUR / 60.0;

schedule_problem day()
{
    schedule_problem p;
    p.t0 = T0;
    // The one-day window makes 1440 minutes per antenna the denominator of the stations' use.
    p.t1 = T0 + 1.0;
    schedule_satellite alpha;
    alpha.name = "ALPHA";
    alpha.catalog_number = 1001;
    alpha.weight = 2.0;
    // ALPHA has three passes, so its third contact goes beyond this count and earns 0.1 * 2.0 =
    // 0.2.
    alpha.wanted = 2;
    schedule_satellite beta;
    // The comma forces quoting in the CSV. The unset catalogue number and wanted count exercise
    // the blank, dash and null outputs.
    beta.name = "BETA, THE";
    p.sats = {alpha, beta};
    schedule_station north;
    north.name = "North";
    north.antennas = 2;
    schedule_station south;
    south.name = "South";
    p.stations = {north, south};
    auto at = [](double h, double m) { return T0 + h * HOUR + m * MINUTE; };
    // The first two numbers index p.sats and p.stations, so their order above matters. The first
    // two passes overlap at North from 01:05 to 01:10, which is what brings its second antenna
    // into use.
    p.passes = {
        {0, 0, at(1, 0), at(1, 10), at(1, 5), 45.5, 0},
        {1, 0, at(1, 5), at(1, 12), at(1, 8.5), 12.25, 0},
        {0, 1, at(3, 0), at(3, 12), at(3, 6), 80.0, 0},
        {0, 0, at(5, 0), at(5, 6), at(5, 3), 20.0, 0},
    };
    return p;
}

// Solves with default options and has the independent checker confirm the result before any text
// is made from it, so a solver fault shows up here and not only as a differing report.
schedule_result solved(const schedule_problem &p)
{
    schedule_result r;
    std::string message;
    // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions that
    // return void.
    EXPECT_TRUE(schedule_exact(p, schedule_options{}, &r, &message)) << message;
    EXPECT_EQ(schedule_faults(p, schedule_options{}, r), "");
    r.seconds = 0.25;  /* the one figure that is not the problem's */
    return r;
}

TEST(ScheduleReport, SummariesAddUpTheContacts)
{
    const schedule_problem p = day();
    const schedule_result r = solved(p);
    // Fatal, since the checks that follow mean nothing with another number of contacts.
    ASSERT_EQ(r.contacts.size(), 4u);
    EXPECT_NEAR(r.weight, 2.0 + 1.0 + 2.0 + 0.2, 1e-12);
    const std::vector<schedule_sat_summary> s = schedule_sat_summaries(p, r);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].wanted, 2);
    EXPECT_EQ(s[0].given, 3);
    // 10 + 12 + 6 minutes. Times near 58139 days are spaced about 7e-12 day apart in a double, so
    // differences of them carry some 1e-8 minute of noise and need a looser tolerance than the
    // weights.
    EXPECT_NEAR(s[0].minutes, 28.0, 1e-6);
    EXPECT_NEAR(s[0].weight, 4.2, 1e-12);
    EXPECT_EQ(s[1].wanted, 0);
    EXPECT_EQ(s[1].given, 1);
    EXPECT_NEAR(s[1].minutes, 7.0, 1e-6);
    const std::vector<schedule_station_summary> st = schedule_station_summaries(p, r);
    EXPECT_EQ(st[0].contacts, 3);
    EXPECT_NEAR(st[0].minutes, 23.0, 1e-6);
    // North's 10 + 7 + 6 = 23 minutes are divided by the minutes of both antennas, 2 * 1440 =
    // 2880, which gives about 0.799 %.
    EXPECT_NEAR(st[0].use_percent, 100.0 * 23.0 / (2.0 * 1440.0), 1e-9);
    EXPECT_NEAR(st[1].use_percent, 100.0 * 12.0 / 1440.0, 1e-9);
}

TEST(ScheduleReport, TableAndCsv)
{
    const schedule_problem p = day();
    const schedule_result r = solved(p);
    schedule_result g = schedule_greedy(p, schedule_options{});
    // The greedy result does not pass through the helper, so its measured time has to be fixed
    // here for the summary line to match.
    g.seconds = 0.001;
    // The elevation 12.25 is exact in binary, a tie at one decimal, and is expected as 12.2, the
    // even digit. Both stations show 0.8 although their use differs (0.799 and 0.833).
    EXPECT_EQ(schedule_table(p, r, &g),
              "Schedule: optimal, 4 contacts, weight 5.200, bound 5.200 (gap 0.00 %), 0.250 s\n"
              "Greedy:   4 contacts, weight 5.200 (0.00 % below the bound), 0.001 s\n"
              "\n"
              "Satellite  Station  Ant  Start (UTC)          End       Culmination    El  Weight\n"
              "ALPHA      North      1  2018-01-21 01:00:00  01:10:00  01:05:00     45.5   2.000\n"
              "BETA, THE  North      2  2018-01-21 01:05:00  01:12:00  01:08:30     12.2   1.000\n"
              "ALPHA      South      1  2018-01-21 03:00:00  03:12:00  03:06:00     80.0   2.000\n"
              "ALPHA      North      1  2018-01-21 05:00:00  05:06:00  05:03:00     20.0   0.200\n"
              "\n"
              "Satellite  Wanted  Given  Minutes  Weight\n"
              "ALPHA           2      3     28.0   4.200\n"
              "BETA, THE       -      1      7.0   1.000\n"
              "\n"
              "Station  Antennas  Contacts  Minutes  Use %\n"
              "North           2         3     23.0    0.8\n"
              "South           1         1     12.0    0.8\n");
    // Lines end in CRLF, the name with a comma is quoted, and a missing catalogue number leaves
    // its field empty. Elevations keep two decimals here, so 12.25 survives whole.
    EXPECT_EQ(schedule_csv(p, r),
              "satellite,catalog_number,station,antenna,start,end,culmination,max_el,duration_s,weight\r\n"
              "ALPHA,1001,North,1,2018-01-21T01:00:00.000Z,2018-01-21T01:10:00.000Z,2018-01-21T01:05:00.000Z,45.50,600.000,2.000\r\n"
              "\"BETA, THE\",,North,2,2018-01-21T01:05:00.000Z,2018-01-21T01:12:00.000Z,2018-01-21T01:08:30.000Z,12.25,420.000,1.000\r\n"
              "ALPHA,1001,South,1,2018-01-21T03:00:00.000Z,2018-01-21T03:12:00.000Z,2018-01-21T03:06:00.000Z,80.00,720.000,2.000\r\n"
              "ALPHA,1001,North,1,2018-01-21T05:00:00.000Z,2018-01-21T05:06:00.000Z,2018-01-21T05:03:00.000Z,20.00,360.000,0.200\r\n");
    // BETA's wanted count of 0 becomes an empty field, as its catalogue number does, hence the
    // three commas in a row.
    EXPECT_EQ(schedule_sat_csv(p, r),
              "satellite,catalog_number,wanted,given,minutes,weight\r\n"
              "ALPHA,1001,2,3,28.0,4.200\r\n"
              "\"BETA, THE\",,,1,7.0,1.000\r\n");
    EXPECT_EQ(schedule_station_csv(p, r),
              "station,antennas,contacts,minutes,use_percent\r\n"
              "North,2,3,23.0,0.80\r\n"
              "South,1,1,12.0,0.83\r\n");
}

TEST(ScheduleReport, JsonHoldsBothSchedules)
{
    const schedule_problem p = day();
    const schedule_result r = solved(p);
    const schedule_result g = schedule_greedy(p, schedule_options{});
    // Malformed output makes parse throw, which gtest reports as a failure of this test.
    const nlohmann::json j = nlohmann::json::parse(schedule_json(p, r, &g));
    EXPECT_EQ(j["window"]["start"], "2018-01-21T00:00:00.000Z");
    EXPECT_EQ(j["window"]["end"], "2018-01-22T00:00:00.000Z");
    const nlohmann::json &s = j["schedule"];
    EXPECT_EQ(s["status"], "optimal");
    EXPECT_EQ(s["contacts"], 4);
    EXPECT_EQ(s["weight"], 5.2);
    EXPECT_EQ(s["bound"], 5.2);
    EXPECT_EQ(s["gap"], 0.0);
    EXPECT_EQ(s["seconds"], 0.25);
    ASSERT_EQ(s["schedule"].size(), 4u);
    const nlohmann::json &c = s["schedule"][1];
    EXPECT_EQ(c["satellite"], "BETA, THE");
    EXPECT_TRUE(c["catalog_number"].is_null());
    EXPECT_EQ(c["station"], "North");
    EXPECT_EQ(c["antenna"], 2);
    EXPECT_EQ(c["start"], "2018-01-21T01:05:00.000Z");
    EXPECT_EQ(c["culmination"], "2018-01-21T01:08:30.000Z");
    EXPECT_EQ(c["max_el"], 12.25);
    EXPECT_EQ(c["duration_s"], 420.0);
    EXPECT_EQ(c["weight"], 1.0);
    // The contacts run in order of start, so index 3 is the 05:00 pass, ALPHA's third, at the
    // reduced worth.
    EXPECT_EQ(s["schedule"][3]["weight"], 0.2);
    EXPECT_EQ(s["satellites"][0]["wanted"], 2);
    EXPECT_TRUE(s["satellites"][1]["wanted"].is_null());
    EXPECT_EQ(s["satellites"][0]["minutes"], 28.0);
    // Compared exactly because the figure arrives rounded to two decimals: 0.799 is written as
    // 0.8, and South's 0.833 as 0.83.
    EXPECT_EQ(s["stations"][0]["use_percent"], 0.8);
    EXPECT_EQ(s["stations"][1]["use_percent"], 0.83);
    EXPECT_EQ(j["greedy"]["status"], "greedy");
    // A greedy schedule proves no bound and holds NaN there. JSON has no NaN, so null stands for
    // it, and for the gap that would be derived from it.
    EXPECT_TRUE(j["greedy"]["bound"].is_null());
    EXPECT_TRUE(j["greedy"]["gap"].is_null());
    // Without a greedy result the key is left out altogether, not written as null.
    EXPECT_FALSE(nlohmann::json::parse(schedule_json(p, r, nullptr)).contains("greedy"));
}

TEST(ScheduleReport, TimelineHasARowPerAntennaAndNamesEachContact)
{
    const schedule_problem p = day();
    const schedule_result r = solved(p);
    const std::string svg = schedule_timeline_svg(p, r, "");
    pugi::xml_document doc;
    // Parsing comes first and is fatal, as the queries below need a document; a failure prints
    // only the first 200 characters of the SVG.
    ASSERT_TRUE(doc.load_string(svg.c_str())) << svg.substr(0, 200);
    std::vector<std::string> labels, tips;
    for (const pugi::xpath_node &n : doc.select_nodes("//*[@class='row-label']")) labels.push_back(n.node().child_value());
    EXPECT_EQ(labels, (std::vector<std::string>{"antenna 1 @ North", "antenna 2 @ North", "antenna 1 @ South"}));
    for (const pugi::xpath_node &n : doc.select_nodes("//*[@class='pass']/title")) tips.push_back(n.node().child_value());
    // Contacts are grouped by antenna row and not by time: ALPHA's 05:00 contact comes before
    // BETA's of 01:05, which lies on the next row. Elevations are in whole degrees, 45.5 giving 46
    // and 12.25 giving 12.
    EXPECT_EQ(tips, (std::vector<std::string>{"antenna 1 @ North: ALPHA, culmination 46°",
                                              "antenna 1 @ North: ALPHA, culmination 20°",
                                              "antenna 2 @ North: BETA, THE, culmination 12°",
                                              "antenna 1 @ South: ALPHA, culmination 80°"}));
    EXPECT_NE(svg.find("<title>Schedule</title>"), std::string::npos);
    /* The labels take the elevations' place on the bars. */
    for (const pugi::xpath_node &n : doc.select_nodes("//*[@class='elevation']"))
        EXPECT_EQ(std::string(n.node().child_value()).find("°"), std::string::npos) << n.node().child_value();
}

} // namespace
