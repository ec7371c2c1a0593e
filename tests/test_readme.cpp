/* The README's sample output is what its commands print: each command is
 * found in README.md as written there, run on this build, and its output
 * compared with the block that follows it (a line "..." in a block
 * stands for lines left out). The pictures are compared with the files
 * in docs/ byte for byte. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

#include "hamlib_daemon.h"
#include "run.h"
#include "track.h"

namespace {

const std::string SRC = ZORVEX_SOURCE_DIR;
const std::string BIN = ZORVEX_BINARY_DIR;

std::string readme() { return read_file(SRC + "/README.md"); }

/* The words of a command line as a shell splits them (double quotes and
 * a leading NAME=value only: what the README's commands use). */
struct command {
    std::vector<std::string> env;
    std::vector<std::string> argv;
};

command parse(const std::string &line)
{
    command c;
    std::string word;
    bool quoted = false, any = false;
    auto flush = [&] {
        if (!any) return;
        if (c.argv.empty() && word.find('=') != std::string::npos && word.find('/') != 0 && word[0] != '-')
            c.env.push_back(word);
        else
            c.argv.push_back(word);
        word.clear();
        any = false;
    };
    for (char ch : line) {
        if (ch == '"') {
            quoted = !quoted;
            any = true;
        } else if (ch == ' ' && !quoted) {
            flush();
        } else {
            word += ch;
            any = true;
        }
    }
    flush();
    return c;
}

/* Paths of the README (relative to the source tree, with build/ the
 * build directory) made absolute; docs/ outputs go to `out_dir`. */
std::string place(const std::string &word, const std::string &out_dir)
{
    if (word.rfind("./build/", 0) == 0) return BIN + "/" + word.substr(8);
    if (word.rfind("build/", 0) == 0) return BIN + "/" + word.substr(6);
    if (word.rfind("data/", 0) == 0) return SRC + "/" + word;
    if (word.rfind("docs/", 0) == 0) return out_dir + "/" + word.substr(5);
    return word;
}

run_result run_readme(const std::string &line, const std::string &out_dir)
{
    command c = parse(line);
    std::vector<std::string> env = {"LANG=C.UTF-8", "TZ=UTC0"};
    for (const std::string &e : c.env) {
        size_t eq = e.find('=');
        env.push_back(e.substr(0, eq + 1) + place(e.substr(eq + 1), out_dir));
    }
    std::vector<std::string> argv;
    for (const std::string &w : c.argv) argv.push_back(place(w, out_dir));
    return run_program(argv, env);
}

/* The fenced block after `from` in the README. */
std::string block_after(const std::string &text, size_t from)
{
    size_t open = text.find("```\n", from);
    if (open == std::string::npos) return "";
    open += 4;
    size_t close = text.find("```\n", open);
    return text.substr(open, close - open);
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(at, end - at);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
        at = end + 1;
    }
    return lines;
}

/* Every line of the block in the output, in order; "..." skips any
 * number of output lines, otherwise lines follow one another. */
void expect_output_shows(const std::string &block, const std::string &out, const std::string &what)
{
    std::vector<std::string> want = lines_of(block), got = lines_of(out);
    size_t g = 0;
    bool skipping = false;
    for (const std::string &w : want) {
        if (w == "...") {
            skipping = true;
            continue;
        }
        while (skipping && g < got.size() && got[g] != w) ++g;
        ASSERT_LT(g, got.size()) << what << ": the README's line is not in the output:\n" << w << "\n---\n" << out;
        EXPECT_EQ(got[g], w) << what;
        ++g;
        skipping = false;
    }
    if (!skipping) {
        EXPECT_EQ(g, got.size()) << what << ": the output goes on past the README's block\n" << out;
    }
}

/* Commands whose output block follows them: an indented command line
 * ("    cmd") or a block that starts with "$ cmd". */
const char *const PRINTING[] = {
    "./build/tools/vxpass --stations data/stations.txt --station Greenwich --from 2018-01-21T17:00Z --days 0.25 "
    "--min-el 20 data/amateur.tle",
    "./build/tools/vxpass -s \"ISS (ZARYA)\" --stations data/stations.txt --from 2018-01-21 --days 2 --visible "
    "--min-el 10 data/amateur.tle",
    "VANTORIX=build/data ./build/tools/vxpass -s \"ISS (ZARYA)\" --station Greenwich --from 58139 --days 0.2 "
    "--format csv",
    "./build/tools/vxpass track -s 25544 --at 51.4779,-0.0015,46,Greenwich --from 2018-01-21T02:00Z --days 0.05 "
    "--step 60 --downlink 437.8 data/amateur.tle",
    "./build/tools/vxpass -s 25544 --at 52.2,0.12,20,Garden --from 2018-01-24 --days 7 --visible --magnitudes "
    "data/magnitudes.txt data/amateur.tle",
    "./build/tools/vxpass -s 25544 --at 52.2,0.12,20,Garden --from 2018-01-29T18:00Z --days 0.2 --visible --refraction "
    "--temperature 15 --magnitudes data/magnitudes.txt data/amateur.tle",
};

TEST(Readme, PlannerOutputIsWhatItsCommandsPrint)
{
    const std::string text = readme();
    for (const char *cmd : PRINTING) {
        size_t at = text.find(std::string("    ") + cmd + "\n");
        ASSERT_NE(at, std::string::npos) << "not in the README: " << cmd;
        run_result r = run_readme(cmd, make_temp_dir());
        EXPECT_EQ(r.status, 0) << cmd << "\n" << r.err;
        expect_output_shows(block_after(text, at), r.out, cmd);
    }
}

/* The schedule's two first lines end in the seconds each took, which
 * vary: they are compared up to them. */
std::string without_seconds(const std::string &text)
{
    std::string out;
    for (const std::string &l : lines_of(text)) {
        const bool totals = l.rfind("Schedule: ", 0) == 0 || l.rfind("Greedy: ", 0) == 0;
        const size_t comma = l.rfind(", ");
        out += (totals && comma != std::string::npos && l.size() > 2 && l.compare(l.size() - 2, 2, " s") == 0
                    ? l.substr(0, comma) + ", (seconds)"
                    : l) +
               "\n";
    }
    return out;
}

/* The sample network's schedule as the README shows it: the exact and
 * greedy totals, the contacts and both summaries. */
TEST(Readme, ScheduleIsWhatItsCommandPrints)
{
    const std::string text = readme();
    const std::string cmd = "./build/tools/vxpass schedule --stations data/network.txt --requests data/requests.csv "
                            "--from 2018-01-21 --days 0.25 data/weather.tle";
    size_t at = text.find("    " + cmd + "\n");
    ASSERT_NE(at, std::string::npos) << "not in the README: " << cmd;
    run_result r = run_readme(cmd, make_temp_dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string block = block_after(text, at);
    ASSERT_EQ(block.rfind("Schedule: optimal, ", 0), 0u) << block;
    expect_output_shows(without_seconds(block), without_seconds(r.out), cmd);
}

TEST(Readme, ZorvexOutputIsWhatItsCommandsPrint)
{
    const std::string text = readme();
    // The run command's report (after the build part of the line).
    const std::string run = "VANTORIX=build/data ./build/zorvex -t 58139 -n 2 -g a";
    size_t at = text.find("&& " + run + "\n");
    ASSERT_NE(at, std::string::npos);
    size_t prints = text.find("The run command above prints", at);
    ASSERT_NE(prints, std::string::npos);
    run_result r = run_readme(run, make_temp_dir());
    EXPECT_EQ(r.status, 0) << r.err;
    expect_output_shows(block_after(text, prints), r.out, run);

    // The decimal report, whose block starts with its command.
    const std::string decimal = "VANTORIX=build/data ./build/zorvex -d -t 58139 -n 2 \"ISS (ZARYA)\" \"GOES 16\" HIMAWARI-8";
    at = text.find("```\n$ " + decimal + "\n");
    ASSERT_NE(at, std::string::npos);
    std::string block = block_after(text, at);
    r = run_readme(decimal, make_temp_dir());
    EXPECT_EQ(r.status, 0) << r.err;
    expect_output_shows(block.substr(block.find('\n') + 1), r.out, decimal);
}

/* The two commands under "The two commands" start with the set-up
 * script, which must be there and executable as a fresh clone has it. */
TEST(Readme, TheTwoCommandsStartWithTheSetUp)
{
    const std::string text = readme();
    const size_t section = text.find("\n## The two commands\n");
    ASSERT_NE(section, std::string::npos);
    for (const char *label : {"\nRun (", "\nTest ("}) {
        size_t at = text.find(label, section);
        ASSERT_NE(at, std::string::npos) << label;
        at = text.find("\n    ", at);
        const std::string line = text.substr(at + 5, text.find('\n', at + 1) - at - 5);
        const std::string setup = "scripts/setup";
        EXPECT_EQ(line.substr(0, setup.size() + 4), setup + " && ") << line;
        EXPECT_EQ(access((SRC + "/" + setup).c_str(), X_OK), 0) << setup << " is not executable";
    }
}

TEST(Readme, PicturesAreWhatTheirCommandsDraw)
{
    const std::string text = readme();
    for (const char *picture : {"sky-greenwich.svg", "timeline-greenwich.svg", "map-greenwich.svg"}) {
        size_t at = text.find(std::string(" docs/") + picture + " data/amateur.tle\n");
        ASSERT_NE(at, std::string::npos) << picture;
        size_t start = text.rfind("    ./build/tools/vxpass ", at);
        std::string line = text.substr(start + 4, text.find('\n', at) - start - 4);
        const std::string dir = make_temp_dir();
        run_result r = run_readme(line, dir);
        EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
        EXPECT_NE(text.find(std::string("](docs/") + picture + ")"), std::string::npos) << picture << " not shown";
        EXPECT_EQ(read_file(dir + "/" + picture), read_file(SRC + "/docs/" + picture)) << picture;
    }
}

/* The unattended night: the README's command, with the test's own dummy
 * daemons (the radio in split, as the README puts it) in place of
 * "localhost", prints the plan the README shows and logs it. The clock
 * runs at 1000, not at 60 (11 s for the three hours): which passes are
 * taken depends only on the passes and the rotator's real slew rate, not
 * on the clock's speed. Faster, a daemon's answer of a few milliseconds
 * would be minutes of the clock. */
TEST(Readme, AnUnattendedNightPlansAsItSays)
{
    const std::string text = readme();
    const std::string start = "    ./build/tools/vxpass follow -s AO-85 ";
    size_t at = text.find(start);
    ASSERT_NE(at, std::string::npos);
    const std::string line = text.substr(at + 4, text.find('\n', at) - at - 4);
    hamlib_daemon rot("rotctld"), rig("rigctld");
    std::string why;
    ASSERT_TRUE(rot.start(0, &why)) << why;
    ASSERT_TRUE(rig.start(0, &why)) << why;
    hamlib_client radio;
    ASSERT_TRUE(radio.open({"127.0.0.1", rig.port()}, track_timeouts{}).ok());
    ASSERT_TRUE(radio.transact("S 1 VFOB", 0, nullptr).ok());

    const std::string dir = make_temp_dir();
    command c = parse(line);
    ASSERT_TRUE(c.env.empty());
    std::vector<std::string> argv;
    std::string option;
    for (const std::string &w : c.argv) {
        if (option == "--rotctld") argv.push_back("127.0.0.1:" + std::to_string(rot.port()));
        else if (option == "--rigctld") argv.push_back("127.0.0.1:" + std::to_string(rig.port()));
        else if (option == "--clock-speed") argv.push_back("1000");
        else if (option == "--log") argv.push_back(dir + "/" + w);
        else argv.push_back(place(w, dir));
        option = w;
    }
    run_result r = run_program(argv, {"LANG=C.UTF-8", "TZ=UTC0"});
    ASSERT_EQ(r.status, 0) << line << "\n" << r.err;
    EXPECT_EQ(r.err, "");
    const std::string block = block_after(text, at);
    expect_output_shows(block, r.out, line);

    // The log: the plan first, and the end of the night last.
    std::vector<std::string> plan = lines_of(block.substr(0, block.find("...\n")));
    std::vector<std::string> logged = lines_of(read_file(dir + "/night.log"));
    ASSERT_GT(logged.size(), plan.size());
    EXPECT_EQ(std::vector<std::string>(logged.begin(), logged.begin() + static_cast<long>(plan.size())), plan);
    EXPECT_NE(logged.back().find(" end 4 passes followed; rotator 127.0.0.1:"), std::string::npos) << logged.back();
}

/* The one-pass rehearsal: the README's command (its two lines), with the
 * test's own dummy daemons (the radio in split, as the README's set-up
 * puts it) for "localhost" and a clock 1000 times as fast, prints the
 * README's lines that do not hang on the real clock: the plan, the
 * preposition, the first countdown, the AOS, the LOS, the parking and the
 * end's first words (from the AOS on without their time: the fast clock
 * runs on while a wake-up comes late or the dummy radio takes a command). */
TEST(Readme, OnePassRehearsalPrintsItsLines)
{
    const std::string text = readme();
    const std::string start = "    ./build/tools/vxpass follow -s 25544 ";
    size_t at = text.find(start);
    ASSERT_NE(at, std::string::npos);
    size_t eol = text.find(" \\\n", at);
    ASSERT_NE(eol, std::string::npos);
    size_t next = text.find_first_not_of(' ', eol + 3);
    std::string line = text.substr(at + 4, eol - at - 4) + " " + text.substr(next, text.find('\n', next) - next);
    hamlib_daemon rot("rotctld"), rig("rigctld");
    std::string why;
    ASSERT_TRUE(rot.start(0, &why)) << why;
    ASSERT_TRUE(rig.start(0, &why)) << why;
    hamlib_client radio;
    ASSERT_TRUE(radio.open({"127.0.0.1", rig.port()}, track_timeouts{}).ok());
    ASSERT_TRUE(radio.transact("S 1 VFOB", 0, nullptr).ok());
    const std::string rot_at = "127.0.0.1:" + std::to_string(rot.port());
    const std::string rig_at = "127.0.0.1:" + std::to_string(rig.port());
    std::vector<std::string> argv;
    std::string option;
    for (const std::string &w : parse(line).argv) {
        if (option == "--rotctld") argv.push_back(rot_at);
        else if (option == "--rigctld") argv.push_back(rig_at);
        else if (option == "--clock-speed") argv.push_back("1000");
        else argv.push_back(place(w, make_temp_dir()));
        option = w;
    }
    run_result r = run_program(argv, {"LANG=C.UTF-8", "TZ=UTC0"});
    ASSERT_EQ(r.status, 0) << line << "\n" << r.err;
    std::vector<std::string> got = lines_of(r.out);
    std::vector<std::string> want = lines_of(block_after(text, at));
    ASSERT_GE(want.size(), 5u);
    auto kind = [](const std::string &l) { return l.size() > 20 ? l.substr(20, l.find(' ', 20) - 20) : ""; };
    auto local = [&](std::string l) {
        for (const auto &[name, addr] : {std::pair<std::string, std::string>{"localhost:4533", rot_at},
                                         std::pair<std::string, std::string>{"localhost:4532", rig_at}})
            if (l.find(name) != std::string::npos) l.replace(l.find(name), name.size(), addr);
        return l;
    };
    for (const char *k : {"plan", "preposition", "wait", "AOS", "LOS", "park"}) {
        auto in = [&](const std::vector<std::string> &ls) {
            for (const std::string &l : ls)
                if (kind(l) == k) return l;
            return std::string();
        };
        ASSERT_NE(in(want), "") << k;
        // Lines after the wait may come a moment late on the fast clock:
        // they are compared without their time.
        const std::string kk = k;
        const size_t from = kk == "plan" || kk == "preposition" || kk == "wait" ? 0 : 20;
        EXPECT_EQ(in(got).substr(std::min(from, in(got).size())), local(in(want)).substr(from)) << k << "\n" << r.out;
    }
    const std::string end = want.back().substr(20, want.back().find(" took ") - 20);
    EXPECT_EQ(got.back().substr(20, got.back().find(" took ") - 20), local(end)) << r.out;
}

} // namespace
