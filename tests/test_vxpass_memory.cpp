/*
 * vxpass's memory: a request whose memory would grow beyond the budget
 * (--memory, or half the machine's or the process's limit) is refused
 * before the work, with its estimate and the option that makes it
 * smaller, and leaves no file; the pictures draw a bounded number of
 * passes and say what they left out.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "run.h"

namespace {

const std::string SRC = ZORVEX_SOURCE_DIR;
const std::string AMATEUR = SRC + "/data/amateur.tle";
const std::string STATIONS = SRC + "/data/stations.txt";
const std::string CATALOGUE = SRC + "/tests/data/elements-2018-01.tle";

run_result vxpass(std::vector<std::string> args)
{
    args.insert(args.begin(), VXPASS_EXE);
    return run_program(args, {"VANTORIX"});
}

/* The catalogue's 979 satellites over the 13 sample stations. */
std::vector<std::string> catalogue(const std::string &days, std::vector<std::string> more = {})
{
    std::vector<std::string> args = {"--stations", STATIONS, "--from", "2018-01-21", "--days", days, CATALOGUE};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

/* stderr without the warning about old element sets */
std::string messages(const run_result &r)
{
    std::string out;
    for (const std::string &l : lines_of(r.err))
        if (l.rfind("vxpass: warning: ", 0) != 0) out += l + "\n";
    return out;
}

const std::string TABLE_ADVICE = "--format csv or json write the passes as they come, or take a shorter window, or "
                                 "fewer satellites or stations\n";

} // namespace

/* Refused at once, with nothing written (no report, no picture): a
 * table of a month of the catalogue (it holds its passes to align its
 * columns), the same as a track's table, and the family model's
 * planner, a job a satellite and station; under a process's memory
 * limit the budget is half of it. The estimate of the month's passes
 * is near the 2.24 million it holds (74,706 a day). */
TEST(VxpassMemory, ARequestBeyondTheBudgetIsRefusedBeforeTheWork)
{
    struct refusal {
        const char *what;
        std::vector<std::string> args;
        std::string says, middle, ends;  /* the message's start, a part after the estimate, its end */
    };
    const refusal cases[] = {
        {"a month's table", catalogue("30", {"--memory", "100M", "-j", "4"}), "vxpass: the table would hold about 2,",
         "; a table aligns its columns over every row", "beyond the memory budget of 100 MB (--memory): " + TABLE_ADVICE},
        {"a month's track table", [] {
             std::vector<std::string> a = catalogue("30", {"--memory", "100M", "--step", "600"});
             a.insert(a.begin(), "track");
             return a;
         }(),
         "vxpass: the table would hold about 2,", "; a table aligns its columns over every row", "beyond the memory budget of 100 MB (--memory): " +
         TABLE_ADVICE},
        {"the family model's jobs", catalogue("1", {"--memory", "50M", "--model", "zorvex", "--format", "csv"}),
         "vxpass: the planner (12,727 jobs, and the passes of two spans of the window) would take about ",
         " MB, beyond the memory budget of 50 MB (--memory): ", "take fewer satellites or stations, or --model sgp4 (one job a satellite for every station)\n"},
    };
    for (const refusal &c : cases) {
        const std::string dir = make_temp_dir();
        std::vector<std::string> args = c.args;
        if (args.front() != "track") args.insert(args.end(), {"--svg", dir + "/sky.svg", "--timeline", dir + "/t.svg"});
        run_result r = vxpass(args);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        const std::string m = messages(r);
        EXPECT_EQ(m.rfind(c.says, 0), 0u) << c.what << "\n" << m;
        EXPECT_NE(m.find(c.middle), std::string::npos) << c.what << "\n" << m;
        EXPECT_EQ(m.size() >= c.ends.size() && m.compare(m.size() - c.ends.size(), c.ends.size(), c.ends) == 0, true)
            << c.what << "\n" << m;
        EXPECT_EQ(directory_entries(dir), std::set<std::string>{}) << c.what;
    }
#ifndef ZORVEX_UNDER_ASAN
    /* A year of the catalogue's table under a 2 GB address space. */
    std::string command = "ulimit -v 2000000 && exec '" + std::string(VXPASS_EXE) + "'";
    for (const std::string &a : catalogue("365")) command += " '" + a + "'";
    run_result r = run_program({"/bin/sh", "-c", command}, {"VANTORIX"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string m = messages(r);
    EXPECT_EQ(m.rfind("vxpass: the table would hold about 2", 0), 0u) << m;
    EXPECT_NE(m.find("beyond the memory budget of 1.0 GB (half the memory of the machine or of the process's limit; "
                     "--memory sets another): " + TABLE_ADVICE),
              std::string::npos)
        << m;
#endif
}

/* The option the refusal names does the work within the same budget,
 * and a table that fits it is written: the same passes either way. */
TEST(VxpassMemory, WithinTheBudgetTheReportIsWritten)
{
    run_result csv = vxpass(catalogue("0.5", {"--memory", "100M", "--format", "csv"}));
    run_result table = vxpass(catalogue("0.5", {"--memory", "100M"}));
    ASSERT_EQ(csv.status, 0) << csv.err;
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_GT(lines_of(csv.out).size(), 30000u);
    EXPECT_EQ(lines_of(csv.out).size(), lines_of(table.out).size());
}

/* --memory reads a whole number of bytes, 1M to 1000T, with k, M, G or T
 * for powers of 1000. */
TEST(VxpassMemory, MemoryValues)
{
    const std::string refused =
        "vxpass: --memory must be a byte count of 1M to 1000T (a whole number, or with k, M, G or T: \"4G\")\n";
    struct value {
        const char *text;
        bool taken;
    };
    const value cases[] = {{"4G", true},   {"1M", true},    {"1000T", true}, {"2500000", true}, {"0", false},
                           {"999k", false}, {"1001T", false}, {"12x", false},  {"1.5G", false},   {"-4G", false},
                           {"", false},     {"G", false},     {"4 G", false}};
    for (const value &c : cases) {
        run_result r = vxpass({"--at", "51.48,0,46,G", "--from", "2018-01-21", "--days", "0.1", "--memory", c.text,
                               AMATEUR});
        EXPECT_EQ(r.status, c.taken ? 0 : 1) << c.text << "\n" << r.err;
        EXPECT_EQ(messages(r) == refused, !c.taken) << c.text << "\n" << r.err;
    }
}

/* Fifty days of the amateur satellites over one station: 5,472 passes
 * of 15 satellites in the report. The sky plot draws its first 200
 * (those the report lists first), the timeline its first 5000 bars, the
 * map 5000 footprints; the plot and the timeline count every pass and
 * say in a note what they left out, and stderr says so for all three. A
 * picture within its caps says nothing. */
TEST(VxpassMemory, PicturesDrawABoundedNumberOfPasses)
{
    const std::string dir = make_temp_dir();
    std::vector<std::string> args = {"--at", "51.48,0,46,G", "--from", "2018-01-21", "--format", "csv", AMATEUR,
                                     "--svg", dir + "/sky.svg", "--timeline", dir + "/line.svg", "--map",
                                     dir + "/map.svg", "--days"};
    std::vector<std::string> fifty = args, one = args;
    fifty.push_back("50");
    one.push_back("1");
    run_result r = vxpass(fifty);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 5473u);
    EXPECT_EQ(messages(r), "vxpass: " + dir + "/sky.svg: the sky plot of G draws the first 200 of its 5472 passes "
                                              "(at most 200 a plot); the report lists them all\n"
                           "vxpass: " + dir + "/line.svg: the timeline draws the first 5000 of the 5472 passes of "
                                              "its rows (at most 5000); the report lists every pass\n"
                           "vxpass: " + dir + "/map.svg: the world map draws the footprints of 5000 of its 5472 "
                                              "passes (the first 5000 and each satellite's first); the report lists "
                                              "them all\n");

    const std::string sky = read_file(dir + "/sky.svg");
    EXPECT_EQ(count_of(sky, "<title>#"), 200u);
    EXPECT_NE(sky.find(" · 200 of 5472 passes<"), std::string::npos);
    EXPECT_NE(sky.find(">5272 more passes are not drawn: a sky plot draws at most 200, the first.<"),
              std::string::npos);
    /* The 200th drawn is the report's 200th pass. */
    const std::string row200 = rows[200];
    const std::string name200 = row200.substr(0, row200.find(','));
    EXPECT_NE(sky.find("<title>#200 " + name200 + ": "), std::string::npos) << row200;
    EXPECT_EQ(sky.find("<title>#201 "), std::string::npos);

    const std::string line = read_file(dir + "/line.svg");
    EXPECT_EQ(count_of(line, "class=\"bar\""), 5000u);
    EXPECT_NE(line.find(" · 15 rows, 5472 passes<"), std::string::npos);
    EXPECT_NE(line.find(">472 later passes of these rows not drawn (at most 5000 passes).<"), std::string::npos);

    /* Every satellite with a pass has its ground track. */
    const std::string map = read_file(dir + "/map.svg");
    EXPECT_EQ(count_of(map, "class=\"footprint\""), 5000u);
    EXPECT_EQ(count_of(map, "class=\"track\""), 15u);

    run_result small = vxpass(one);
    ASSERT_EQ(small.status, 0) << small.err;
    EXPECT_EQ(messages(small), "");
    const std::string small_sky = read_file(dir + "/sky.svg");
    EXPECT_EQ(count_of(small_sky, "<title>#"), lines_of(small.out).size() - 1);
    EXPECT_EQ(small_sky.find("not drawn"), std::string::npos);
}
