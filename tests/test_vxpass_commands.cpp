/* The planner's command line: a subcommand for each job with its own
 * options and help, the old job options refused with the command line
 * that replaces them, an option that would do nothing refused with what
 * it needs, empty and zero values refused, and the satellites chosen
 * from element files and selection files, one satellite per catalogue
 * number. The built vxpass runs on the sample files. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run.h"
#include "tle_text.h"

namespace {

// The macros come from the build. Strings at namespace scope in one source file are initialised in
// the order they are written, so SRC has to stay above AMATEUR, which is built from it.
const std::string SRC = ZORVEX_SOURCE_DIR;
const std::string AMATEUR = SRC + "/data/amateur.tle";
// The element files are read from the source tree, but VX.ORB is read from the build tree, so
// these tests need a build that has already put the sample database there.
const std::string SAMPLE_DIR = std::string(ZORVEX_BINARY_DIR) + "/data";

// Runs the built program with its own environment entries. The default entry names VANTORIX with
// no value; the selection test passes VANTORIX=directory instead when the run is to read the
// sample database.
run_result vxpass(std::vector<std::string> args, std::vector<std::string> env = {"VANTORIX"})
{
    // The vector is taken by value, so putting the program in front changes this copy alone and a
    // caller can use its own argument list again.
    args.insert(args.begin(), VXPASS_EXE);
    return run_program(args, env);
}

// Joins the exit status and both output streams for a failure message, so a refusal that did not
// happen shows what the run printed instead.
std::string show(const run_result &r) { return "status " + std::to_string(r.status) + "\n" + r.out + r.err; }

// Splits at newlines only. Blank lines inside the text are kept, a final newline adds no empty
// last line, and a carriage return stays at the end of its line, which the ephemeris heading check
// counts on.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

/* The words of a command line as a shell reads them: blanks separate,
 * single quotes hold anything. */
std::vector<std::string> shell_words(const std::string &line)
{
    std::vector<std::string> words;
    std::string w;
    // The second flag tells an empty quoted word from no word at all: '' between blanks gives one
    // empty word, while two blanks in a row give none. Testing w.empty() instead would lose that
    // difference.
    bool quoted = false, any = false;
    for (char c : line) {
        // The quote itself is not copied, so 'ISS (ZARYA)' becomes the single word ISS (ZARYA).
        // Quotes may also open in the middle of a word, since the characters around them go into
        // the same word.
        if (c == '\'') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) words.push_back(w);
            w.clear();
            any = false;
        } else {
            w += c;
            any = true;
        }
    }
    // The last word has no blank after it to end it, so it is stored here. Without this step the
    // element file at the end of a command line would be lost.
    if (any) words.push_back(w);
    return words;
}

/* ---- one job, one subcommand ---- */

/* The option names of a --help text: the words that start its lines
 * and begin with "-" ("-s,--sat" gives both). */
std::set<std::string> help_options(const std::string &help)
{
    // A set makes the lookups below simple: count gives 1 for an option that is listed, however
    // often, and 0 for one that is not.
    std::set<std::string> names;
    for (const std::string &line : lines_of(help)) {
        std::istringstream words(line);
        std::string first;
        // A blank line fails the extraction and is skipped before first[0] is read. A line of
        // wrapped description that happened to start with "-" would be taken for an option, so
        // such a word can make a not_own check fail.
        if (!(words >> first) || first[0] != '-') continue;
        std::istringstream parts(first);
        // "-s,--sat" is cut at the comma into "-s" and "--sat", and "--db" passes through whole.
        // Later words of the line, such as the type of the value, were never read into this
        // string.
        for (std::string n; std::getline(parts, n, ',');) names.insert(n);
    }
    return names;
}

/* Each command's --help lists the shared inputs and its own options, and
 * none of another job's; vxpass --help lists the commands. */
TEST(VxpassCommands, EachCommandHasItsOwnOptionsAndHelp)
{
    // These have to appear in the help of each command in the table below, so an input option that
    // one command lacks does not belong here.
    const std::vector<std::string> shared = {"-s",       "--select",  "--db",        "--source", "--cache",
                                             "--max-age", "--offline", "--at",        "--stations", "--station",
                                             "--from"};
    // The words are the subcommand, or nothing for the pass list. The two option lists are what
    // the test looks for, not a full inventory: a listed option that neither names goes unnoticed.
    struct command {
        std::vector<std::string> words;
        std::vector<std::string> own, not_own;
    };
    const command commands[] = {
        {{}, {"--svg", "--timeline", "--format", "--local", "--min-el", "--days", "--all-epochs", "-j"},
         {"--step", "--rotctld", "--downlink", "--interval"}},
        {{"track"}, {"--step", "--downlink", "--uplink", "--format", "--local", "--min-el", "--horizon", "-j"},
         {"--svg", "--timeline", "--rotctld", "--interval", "--park"}},
        {{"ephemeris"}, {"--step", "--format", "--days", "--to", "-j", "--all-epochs"},
         {"--horizon", "--min-el", "--visible", "--local", "--svg", "--downlink", "--rotctld"}},
        {{"follow"}, {"--rotctld", "--rigctld", "--downlink", "--uplink", "--interval", "--park", "--passes",
                      "--az-range", "--flip", "--clock-speed", "--min-el", "--visible", "--horizon", "--until",
                      "--slew", "--tolerance", "--freq-step", "--frequencies", "--mode", "--priority", "--log",
                      "--format", "--horizon-mask"},
         {"--to", "--days", "--local", "--svg", "--step", "-j", "--all-epochs"}},
        {{"schedule"}, {"--requests", "--time-limit", "--beyond-wanted", "--satellite-summary", "--station-summary",
                        "--timeline", "--format", "--horizon", "--horizon-mask", "--min-el", "--days", "--to", "-j"},
         {"--svg", "--local", "--visible", "--twilight", "--all-epochs", "--step", "--rotctld"}},
    };
    for (const command &c : commands) {
        std::vector<std::string> args = c.words;
        args.push_back("--help");
        run_result r = vxpass(args);
        // The pass list has no subcommand word, so c.words[0] may be read only after the check for
        // an empty list.
        const std::string what = c.words.empty() ? "the pass list" : c.words[0];
        ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
        // Help is ordinary output: it has to come on stdout with status 0, and stderr has to stay
        // empty.
        EXPECT_EQ(r.err, "") << what;
        std::set<std::string> options = help_options(r.out);
        for (const std::string &o : shared) EXPECT_EQ(options.count(o), 1u) << what << " lacks " << o;
        for (const std::string &o : c.own) EXPECT_EQ(options.count(o), 1u) << what << " lacks " << o;
        for (const std::string &o : c.not_own) EXPECT_EQ(options.count(o), 0u) << what << " has " << o;
        if (c.words.empty()) {
            // The newline and two blanks in front tie the name to the start of a list entry, and
            // the blank behind it stops a longer name with the same beginning from matching. A
            // mention in running text does not count.
            for (const char *sub : {"track", "ephemeris", "follow", "schedule"})
                EXPECT_NE(r.out.find("\n  " + std::string(sub) + " "), std::string::npos) << sub << "\n" << r.out;
        }
    }
}

/* --track STEP, --ephemeris STEP, --follow SATELLITE and --schedule
 * chose a job before the jobs were subcommands: each is refused with the command
 * line that does the job now (--freq became --downlink), which runs. */
TEST(VxpassCommands, OldJobOptionsGiveTheNewCommandLine)
{
    // These arguments go to the old command line as separate words, and the refusal has to repeat
    // them unchanged behind the translated options.
    const std::vector<std::string> where = {"--at", "51.4779,-0.0015,46,Greenwich", "--from", "2018-01-21T02:00Z",
                                            "--days", "0.05", AMATEUR};
    // This is the same list as the vector above, written as text; a change to one needs the same
    // change in the other. The path is left unquoted, so it must hold no blank, or shell_words
    // would cut it in two.
    const std::string where_text = "--at 51.4779,-0.0015,46,Greenwich --from 2018-01-21T02:00Z --days 0.05 " + AMATEUR;
    struct old_line {
        std::vector<std::string> old_words;  /* before `where` */
        std::string message;                 /* up to the new command line */
        std::string now;                     /* the new command line, up to `where` */
        bool runs;                           /* the new line runs as it is */
    };
    // The rows cover a value given as the next word and one joined with "=", a name that needs
    // quotes in the new line, a --follow with no satellite, whose place the message marks with
    // SATELLITE, and a --schedule that takes no value.
    const old_line cases[] = {
        {{"--track", "60", "-s", "25544", "--freq", "437.8"}, "--track is now the subcommand \"track\"",
         "vxpass track --step 60 -s 25544 --downlink 437.8", true},
        {{"--ephemeris=600", "-s", "25544"}, "--ephemeris is now the subcommand \"ephemeris\"",
         "vxpass ephemeris --step 600 -s 25544", true},
        {{"--follow", "ISS (ZARYA)", "--rotctld", "localhost"}, "--follow is now the subcommand \"follow\"",
         "vxpass follow -s 'ISS (ZARYA)' --rotctld localhost", false},
        {{"--follow", "--rotctld", "localhost"},
         "--follow is now the subcommand \"follow\", which needs -s SATELLITE",
         "vxpass follow -s SATELLITE --rotctld localhost", false},
        {{"--schedule", "-s", "25544", "--time-limit", "5"}, "--schedule is now the subcommand \"schedule\"",
         "vxpass schedule -s 25544 --time-limit 5", true},
    };
    for (const old_line &c : cases) {
        std::vector<std::string> args = c.old_words;
        args.insert(args.end(), where.begin(), where.end());
        run_result r = vxpass(args);
        EXPECT_EQ(r.status, 1) << c.old_words[0];
        EXPECT_EQ(r.out, "");
        const std::string line = c.now + " " + where_text;
        // The whole of stderr is compared, so a second message, a warning or a different quoting
        // of the new command line fails the case.
        EXPECT_EQ(r.err, "vxpass: " + c.message + ": " + line + "\n");
        // The two follow lines stop here: they would need a rotator daemon on localhost, and one
        // of them still holds the placeholder SATELLITE.
        if (!c.runs) continue;
        std::vector<std::string> words = shell_words(line);
        // The message says plain "vxpass", which need not be on the search path, so the built
        // program takes its place. The words then already start with a program, which is why
        // run_program is called directly: vxpass() would put a second one in front.
        words[0] = VXPASS_EXE;
        run_result now = run_program(words, {"VANTORIX"});
        EXPECT_EQ(now.status, 0) << line << "\n" << now.err;
        // The satellite's name in the output shows that the translated line still chooses the ISS
        // and does a job, which status 0 alone would not show.
        EXPECT_NE(now.out.find("ISS (ZARYA)"), std::string::npos) << now.out;
    }
}

/* ---- what is refused ---- */

struct refusal {
    // This becomes the last part of the parameterised test's name, so it has to be unique in the
    // table and made of characters that GoogleTest takes in a test name: letters, digits and
    // underscores.
    const char *name;               /* the case's test name */
    std::vector<std::string> args;  /* DIR: a scratch directory; TLE, ORB: the sample files */
    std::string message;            /* part of the one error line; DIR replaced too */
};

/* The case's name is also its printed value, so that the test's name
 * stays the same from build to build. */
void PrintTo(const refusal &c, std::ostream *os) { *os << c.name; }

// The fixture holds no state. Each case makes its own directory in the test body, so cases can run
// alone or in any order.
class VxpassRefuses : public ::testing::TestWithParam<refusal> {};

/* Each is refused: status 1, nothing on stdout, one message that names
 * the option and what it needs, and no file written. */
TEST_P(VxpassRefuses, WithAMessage)
{
    const refusal &c = GetParam();
    // A fresh directory for each case lets the comparison at the end tell a file left by this run
    // from one left by another.
    const std::string dir = make_temp_dir();
    const std::string orb = SAMPLE_DIR + "/VX.ORB";
    // One byte longer than the sample VX.ORB, for the case that refuses a database larger than its
    // layout.
    write_file(dir + "/big.orb", read_file(orb) + "x");
    write_file(dir + "/sel.txt", "ISS (ZARYA)\nNO SUCH\n");
    write_file(dir + "/mask.txt", "0 5\n180 10\n");
    write_file(dir + "/bad.csv", "satellite,weight\nISS (ZARYA),0\n");
    write_file(dir + "/good.csv", "satellite,weight\nISS (ZARYA),2\n");
    // A sound file with the modes FM and SSB, which is the list that the refusal of --mode CW has
    // to print.
    write_file(dir + "/modes.csv", "satellite,mode,downlink,uplink,inverting\n25544,FM,437.8,145.99,\n"
                                   "JAS-2 (FO-29),SSB,435.8-435.9,145.9-146.0,yes\n");
    write_file(dir + "/bad-modes.csv", "satellite,mode,downlink,uplink,inverting\n25544,FM,437.8,145.99,\n"
                                       "JAS-2 (FO-29),SSB,435.8-435.9,145.9-146.0,\n");
    write_file(dir + "/mag.txt", "25544 -1.8\n");
    write_file(dir + "/mag-bad.txt", "25544 -1.8\n7530 bright\n");
    // Taken after the last input file is written and before the program runs. A fixture added
    // below this line would look like output of the run and fail each case.
    const std::set<std::string> fixtures = directory_entries(dir);
    // Fills in the paths that are known only at run time. TLE and ORB count only as whole words,
    // while DIR may stand anywhere in a word. The same function serves arguments and expected
    // messages, so both name the same path.
    auto place = [&](const std::string &a) {
        if (a == "TLE") return AMATEUR;
        if (a == "ORB") return orb;
        // Only the first DIR of a string is replaced. "DIR/bad.csv:2: weight" becomes the scratch
        // path followed by "/bad.csv:2: weight"; a message that names two files in the directory
        // would keep its second DIR as it is.
        size_t at = a.find("DIR");
        return at == std::string::npos ? a : a.substr(0, at) + dir + a.substr(at + 3);
    };
    std::vector<std::string> args;
    for (const std::string &a : c.args) args.push_back(place(a));
    // The station comes on top of what the case gives. A case with an --at of its own therefore
    // has two stations, which HorizonMaskOfTwoStations and PassBeyondEveryPlot need. The first
    // word is looked at only when there is one, so a case may also have no arguments.
    args.insert(args.end(), {"--at", "51.48,0,46,Greenwich"});
    // The server has no window: its clock starts now (or at --now).
    if (c.args.empty() || c.args[0] != "serve") args.insert(args.end(), {"--from", "2018-01-21"});
    run_result r = vxpass(args);
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_EQ(r.out, "");
    // A search with rfind from position 0 can match only at the start, so this asks that stderr
    // begins with the program's name, not merely that it holds it somewhere.
    EXPECT_EQ(r.err.rfind("vxpass: ", 0), 0u) << r.err;
    // Only a part has to match, so a case can leave out text that varies, such as the number of
    // passes in a plot. The part should still be long enough to tell this refusal from the others
    // that the same arguments could meet.
    EXPECT_NE(r.err.find(place(c.message)), std::string::npos) << r.err;
    // The names in the directory have to be the same as before the run, so a picture, table or
    // summary that was begun and then given up fails the case. Contents are not compared.
    EXPECT_EQ(directory_entries(dir), fixtures);
}

// Add a case under the heading of its kind, with a new name and arguments that have one fault. The
// station and, except for serve, the start are added by the test, so most cases leave them out.
// The follow cases name localhost, where these tests start no daemon: a connection error in place
// of the expected message fails them, so the check has to come first. A range refusal quotes both
// limits, so changing a limit in the program means changing its text here.
const refusal REFUSALS[] = {
    // an option of another job
    {"RotatorInThePassList", {"--rotctld", "localhost", "TLE"},
     "--rotctld is an option of vxpass follow and vxpass serve, not of the pass list (vxpass without a subcommand)"},
    {"PictureInTrack", {"track", "--svg", "DIR/sky.svg", "TLE"},
     "--svg is an option of the pass list (vxpass without a subcommand), not of vxpass track"},
    {"LocalInFollow", {"follow", "--local", "TLE"},
     "--local is an option of the pass list (vxpass without a subcommand) and vxpass track, not of vxpass follow"},
    {"HorizonInEphemeris", {"ephemeris", "--horizon", "10", "TLE"}, "--horizon is an option of"},
    {"HorizonMaskInEphemeris", {"ephemeris", "--horizon-mask", "DIR/mask.txt", "TLE"}, "--horizon-mask is an option of"},
    {"PicturesOfThePassListInSchedule", {"schedule", "--svg", "DIR/sky.svg", "TLE"}, "--svg is an option of"},
    {"LocalInSchedule", {"schedule", "--local", "TLE"}, "--local is an option of"},
    {"VisibleInSchedule", {"schedule", "--visible", "TLE"}, "--visible is an option of"},
    {"AllEpochsInSchedule", {"schedule", "--all-epochs", "TLE"}, "--all-epochs is an option of"},
    {"TimeLimitInThePassList", {"--time-limit", "5", "TLE"}, "--time-limit is an option of vxpass schedule"},
    {"LocalInEphemeris", {"ephemeris", "--local", "TLE"}, "--local is an option of"},
    {"WindowEndInFollow", {"follow", "-s", "25544", "--rotctld", "localhost", "--days", "2", "TLE"},
     "--days is an option of"},
    {"OptionBeforeTheSubcommand", {"--days", "1", "track", "TLE"},
     "options and element files follow the subcommand: vxpass track [options] [ELEMENT_FILE...] (--days came "
     "before \"track\")"},
    {"ElementFileBeforeTheSubcommand", {"TLE", "ephemeris"}, "came before \"ephemeris\""},
    {"UnknownOption", {"--colour", "TLE"}, "unknown option or argument \"--colour\""},
    // an option that needs another
    {"LocalWithCsvAlone", {"--local", "--format", "csv", "TLE"}, "CSV and JSON times are UTC"},
    {"TrackLocalWithJson", {"track", "--local", "--format", "json", "TLE"}, "CSV and JSON times are UTC"},
    {"TrackTwilightWithoutVisible", {"track", "--twilight", "-12", "TLE"}, "give --visible too"},
    {"FollowTwilightWithoutVisible", {"follow", "--rotctld", "localhost", "-s", "25544", "--twilight", "-12", "TLE"},
     "give --visible too"},
    {"FollowWithoutDaemon", {"follow", "-s", "25544", "TLE"}, "follow needs a rotator (--rotctld HOST[:PORT])"},
    {"SlewWithoutRotator", {"follow", "--rigctld", "localhost", "--downlink", "437.8", "--slew", "2", "TLE"},
     "--slew is the rotator's: give --rotctld HOST[:PORT]"},
    {"FrequenciesWithoutRadio", {"follow", "--rotctld", "localhost", "--frequencies", "DIR/modes.csv", "TLE"},
     "--frequencies is the radio's: give --rigctld HOST[:PORT]"},
    {"ModeWithoutFrequencies", {"follow", "--rigctld", "localhost", "--downlink", "437.8", "--mode", "SSB", "TLE"},
     "--mode picks a mode of the frequency file: give --frequencies FILE"},
    {"ModeThatNoSatelliteHas", {"follow", "--rigctld", "localhost", "--frequencies", "DIR/modes.csv", "--mode", "CW",
                                "TLE"},
     "--mode CW: no satellite followed has that mode (their modes: FM, SSB)"},
    {"FrequencyFileFault", {"follow", "--rigctld", "localhost", "--frequencies", "DIR/bad-modes.csv", "TLE"},
     "DIR/bad-modes.csv:3: inverting: say yes or no for a transponder with two passbands"},
    {"PriorityFileWithFrequencies", {"follow", "--rotctld", "localhost", "--priority", "DIR/modes.csv", "TLE"},
     "DIR/modes.csv:1: unknown column \"mode\" (a priority file has satellite and priority)"},
    {"FollowFormatCsv", {"follow", "--rotctld", "localhost", "--format", "csv", "TLE"}, "--format: csv not in"},
    {"UntilBeforeTheStart", {"follow", "--rotctld", "localhost", "--until", "2018-01-20", "TLE"},
     "--until 2018-01-20 is not after the session's start (2018-01-21 00:00:00)"},
    {"UntilNotATime", {"follow", "--rotctld", "localhost", "--until", "soon", "TLE"}, "--until: "},
    {"LogIntoAnInput", {"follow", "--rotctld", "localhost", "--log", "TLE", "TLE"},
     "is an input of this run"},
    {"ParkWithoutRotator", {"follow", "-s", "25544", "--rigctld", "localhost", "--downlink", "437.8", "--park", "0,90",
                            "TLE"},
     "--park is the rotator's: give --rotctld HOST[:PORT]"},
    {"FlipWithoutRotator", {"follow", "-s", "25544", "--rigctld", "localhost", "--downlink", "437.8", "--flip", "TLE"},
     "--flip is the rotator's"},
    {"DownlinkWithoutRadio", {"follow", "-s", "25544", "--rotctld", "localhost", "--downlink", "437.8", "TLE"},
     "--downlink and --uplink tune a radio: give --rigctld HOST[:PORT]"},
    {"RadioWithoutFrequency", {"follow", "-s", "25544", "--rigctld", "localhost", "TLE"},
     "--rigctld tunes a radio to --downlink or --uplink"},
    {"DbWithElementFiles", {"--db", "ORB", "TLE"}, "--db names the VX.ORB to read instead of element files"},
    {"AllEpochsWithVxOrb", {"--db", "ORB", "--all-epochs"}, "--all-epochs keeps older element sets of element files"},
    {"DbWithSource", {"--db", "ORB", "--source", "stations"},
     "--db names the VX.ORB to read instead of element sets from --source: give one or the other"},
    {"CacheWithoutSource", {"--cache", "DIR", "TLE"},
     "--cache is a setting of fetching from --source: give --source SOURCE too"},
    {"OfflineWithoutSourceInEphemeris", {"ephemeris", "--offline", "TLE"},
     "--offline is a setting of fetching from --source"},
    {"TimeoutWithoutSourceInFollow", {"follow", "-s", "25544", "--rotctld", "localhost", "--timeout", "5", "TLE"},
     "--timeout is a setting of fetching from --source"},
    // a station on the command line
    {"StationOfOneField", {"--at", "48.1", "TLE"}, "--at 48.1: expected LAT,LON[,HEIGHT_M[,NAME]]"},
    {"StationOfOneFieldInTrack", {"track", "--at", "48.1", "TLE"}, "--at 48.1: expected LAT,LON[,HEIGHT_M[,NAME]]"},
    {"StationHeightNotANumber", {"--at", "48.1,11.6,abc", "TLE"}, "--at 48.1,11.6,abc: height \"abc\" is not a number"},
    // zero, empty and out of range
    {"NoDays", {"--days", "0", "TLE"}, "--days must be a positive number"},
    {"NegativeDays", {"track", "--days", "-1", "TLE"}, "--days must be a positive number"},
    {"EndlessDays", {"ephemeris", "--days", "inf", "TLE"}, "--days must be a positive number"},
    {"TrackStepZero", {"track", "--step", "0", "TLE"}, "--step must lie within 0.001 to 3600 seconds"},
    {"EphemerisStepZero", {"ephemeris", "--step", "0", "TLE"}, "--step must lie within 0.001 to 86400 seconds"},
    {"TrackDownlinkZero", {"track", "--downlink", "0", "TLE"}, "--downlink must lie within 0.001 to 300000 MHz"},
    {"TrackUplinkNegative", {"track", "--uplink", "-145", "TLE"}, "--uplink must lie within 0.001 to 300000 MHz"},
    {"FollowDownlinkZero", {"follow", "-s", "25544", "--rigctld", "localhost", "--downlink", "0", "TLE"},
     "--downlink must lie within 0.001 to 300000 MHz"},
    {"EmptySkyPlot", {"--svg", "", "TLE"}, "--svg: the value is empty"},
    {"EmptyTimeline", {"--timeline", "", "TLE"}, "--timeline: the value is empty"},
    {"EmptyWindowEnd", {"--to", "", "TLE"}, "--to: the value is empty"},
    {"EmptyWindowStart", {"ephemeris", "--from", "", "TLE"}, "--from: the value is empty"},
    {"EmptySatellite", {"track", "-s", "", "TLE"}, "--sat: the value is empty"},
    {"EmptySource", {"--source", "", "TLE"}, "--source: the value is empty"},
    {"EmptyCache", {"track", "--source", "stations", "--cache", ""}, "--cache: the value is empty"},
    {"EmptyElementFile", {""}, "ELEMENT_FILE: the value is empty"},
    {"NoThreads", {"-j", "0", "TLE"}, "--jobs must lie within 1 to 1024"},
    {"ScheduleTimeLimitZero", {"schedule", "--time-limit", "0", "TLE"}, "--time-limit must lie within 0.1 to 86400 seconds"},
    {"ScheduleBeyondWantedAboveOne", {"schedule", "--beyond-wanted", "1.5", "TLE"},
     "--beyond-wanted must lie within 0 to 1"},
    {"ScheduleEmptyRequests", {"schedule", "--requests", "", "TLE"}, "--requests: the value is empty"},
    {"TooManyThreads", {"-j", "1025", "TLE"}, "--jobs must lie within 1 to 1024"},
    {"IntervalBelowItsFloor", {"follow", "-s", "25544", "--rotctld", "localhost", "--interval", "1e-9", "TLE"},
     "--interval must lie within 0.1 to 3600 seconds"},
    {"NoPassesToFollow", {"follow", "-s", "25544", "--rotctld", "localhost", "--passes", "0", "TLE"},
     "--passes must lie within 1 to 10000"},
    {"ClockStandingStill", {"follow", "-s", "25544", "--rotctld", "localhost", "--clock-speed", "0", "TLE"},
     "--clock-speed must lie within 0.01 to 10000"},
    {"SlewStandingStill", {"follow", "--rotctld", "localhost", "--slew", "0", "TLE"},
     "--slew must lie within 0.01 to 100 degrees a second"},
    {"ToleranceBeyondItsRange", {"follow", "--rotctld", "localhost", "--tolerance", "45", "TLE"},
     "--tolerance must lie within 0 to 30 degrees"},
    {"NegativeFrequencyStep", {"follow", "--rigctld", "localhost", "--downlink", "437.8", "--freq-step", "-1", "TLE"},
     "--freq-step must lie within 0 to 100000 Hz"},
    {"TrackTooManyRows", {"track", "--step", "0.001", "--days", "366", "-s", "25544", "TLE"},
     "track --step: a step that small gives more than 50 million rows"},
    // brightness and refraction
    {"MagnitudesWithVxOrb", {"--db", "ORB", "--magnitudes", "DIR/mag.txt"},
     "--magnitudes gives standard magnitudes by catalogue number, which VX.ORB does not keep: plan from element sets"},
    {"MaxMagWithoutMagnitudes", {"--max-mag", "2", "TLE"},
     "--max-mag chooses passes by their brightness, and no satellite planned has a standard magnitude: give them "
     "with --magnitudes FILE"},
    {"MaxMagOutOfRange", {"--max-mag", "31", "--magnitudes", "DIR/mag.txt", "TLE"}, "--max-mag must lie within -30 to 30"},
    {"TrackMagnitudesWithoutMaxMag", {"track", "--magnitudes", "DIR/mag.txt", "TLE"},
     "--magnitudes gives the brightness --max-mag chooses passes by (this command shows none): give --max-mag MAG too"},
    {"PressureWithoutRefraction", {"--pressure", "900", "TLE"},
     "--pressure is the air of --refraction: give --refraction too"},
    {"TemperatureWithoutRefraction", {"track", "--temperature", "20", "TLE"},
     "--temperature is the air of --refraction: give --refraction too"},
    {"PressureOutOfRange", {"--refraction", "--pressure", "1300", "TLE"}, "--pressure must lie within 0 to 1200 mbar"},
    {"TemperatureOutOfRange", {"--refraction", "--temperature", "-91", "TLE"},
     "--temperature must lie within -90 to 60 degrees Celsius"},
    {"HorizonBelowTheRefractedSearch", {"--refraction", "--horizon", "-0.5", "TLE"},
     "--horizon must lie within -0.34 to 89 degrees with --refraction: the search reaches 1 degree below the "
     "geometric horizon"},
    {"RefractionInEphemeris", {"ephemeris", "--refraction", "TLE"}, "--refraction is an option of"},
    // the pictures' choices
    {"PassWithoutSkyPlot", {"--pass", "2", "TLE"}, "--pass chooses the passes the sky plot draws: give --svg FILE too"},
    {"PassNotANumber", {"--svg", "DIR/sky.svg", "--pass", "2,x", "TLE"},
     "--pass: give the numbers of the sky plot's passes: N or N,M,... (\"2,x\")"},
    {"PassZero", {"--svg", "DIR/sky.svg", "--pass", "0", "TLE"}, "(\"0\")"},
    {"PassBeyondWhatAPlotDraws", {"--svg", "DIR/sky.svg", "--pass", "7,201", "--days", "9", "TLE"},
     "--pass: a sky plot draws its first 200 passes at most, and #201 is beyond them"},
    {"PassBeyondThePlot", {"--svg", "DIR/sky.svg", "--pass", "3,199", "TLE"},
     "--pass: no pass #199 (the sky plot has "},
    {"PassBeyondEveryPlot", {"--svg", "DIR/sky.svg", "--at", "-33.9,18.4,0,Cape", "--pass", "199", "TLE"},
     "--pass: no pass #199 (the sky plots have "},
    {"LandWithoutMap", {"--land", "DIR/land.json", "TLE"},
     "--land gives the world map its coastlines: give --map FILE too"},
    {"LandNotTopoJson", {"--map", "DIR/map.svg", "--land", "TLE", "TLE"}, "data/amateur.tle: not JSON"},
    {"EmptyMap", {"--map", "", "TLE"}, "--map: the value is empty"},
    {"MapInTrack", {"track", "--map", "DIR/map.svg", "TLE"}, "--map is an option of the pass list"},
    // the server
    {"ServeWorkersZero", {"serve", "--workers", "0", "TLE"}, "--workers must lie within 1 to 256"},
    {"ServeTooManyConnections", {"serve", "--connections", "5000", "TLE"}, "--connections must lie within 1 to 4096"},
    {"ServeListenBadPort", {"serve", "--listen", "127.0.0.1:99999", "TLE"},
     "--listen 127.0.0.1:99999: give ADDR:PORT (127.0.0.1:8734, 0.0.0.0:8734, [::1]:8734) with a port of 0 to 65535"},
    {"ServeNowNotATime", {"serve", "--now", "yesterday", "TLE"}, "--now: time \"yesterday\" is neither an MJD"},
    {"ServeRotatorAddress", {"serve", "--rotctld", "[::1", "TLE"}, "--rotctld: bad address \"[::1\""},
    {"ServeWithoutItsPage", {"serve", "--web", "DIR/none", "TLE"}, "DIR/none: not a directory of the page's files"},
    {"ServeLandMissing", {"serve", "--land", "DIR/none.json", "TLE"}, "DIR/none.json: cannot open"},
    {"ServeWindow", {"serve", "--days", "2", "TLE"}, "--days is an option of"},
    {"ServeAllEpochs", {"serve", "--all-epochs", "TLE"},
     "--all-epochs is an option of the pass list (vxpass without a subcommand), vxpass track and vxpass ephemeris, "
     "not of vxpass serve"},
    {"ServeEmptyListen", {"serve", "--listen", "", "TLE"}, "--listen: the value is empty"},
    {"ServeDbWithElementFiles", {"serve", "--db", "ORB", "TLE"}, "--db names the VX.ORB to read instead of element files"},
    {"ServeMagnitudesFault", {"serve", "--magnitudes", "DIR/mag-bad.txt", "TLE"}, "DIR/mag-bad.txt:2: "},
    // files
    {"MagnitudesFileFault", {"--magnitudes", "DIR/mag-bad.txt", "TLE"}, "DIR/mag-bad.txt:2: "},
    {"MagnitudesFileMissing", {"--magnitudes", "DIR/none.txt", "TLE"}, "DIR/none.txt"},
    {"DbDirectory", {"--db", "DIR"}, "DIR: a directory, not a VX.ORB"},
    {"DbLargerThanItsLayout", {"--db", "DIR/big.orb"},
     "DIR/big.orb: larger than 34805 bytes, the size of a VX.ORB of its layout"},
    {"SelectionEntryNotFound", {"--select", "DIR/sel.txt", "TLE"},
     "DIR/sel.txt:2: no input file holds the satellite \"NO SUCH\""},
    {"HorizonMaskOfTwoStations", {"--horizon-mask", "DIR/mask.txt", "--at", "52,1,0,Other", "TLE"},
     "--horizon-mask is the mask of one station, and the run has 2: pick one with --station NAME, or give each its "
     "mask= in the station list"},
    {"HorizonMaskFileMissing", {"track", "--horizon-mask", "DIR/none.txt", "TLE"}, "DIR/none.txt"},
    {"ScheduleRequestsMissing", {"schedule", "--requests", "DIR/none.csv", "TLE"}, "DIR/none.csv"},
    /* A failed run leaves no output file. */
    {"ScheduleBadRequestLeavesNoTimeline",
     {"schedule", "--timeline", "DIR/t.svg", "--satellite-summary", "DIR/s.csv", "--requests", "DIR/bad.csv", "TLE"},
     "DIR/bad.csv:2: weight: \"0\" is not a number above 0"},
    {"ScheduleSummaryOverAnInput",
     {"schedule", "--station-summary", "DIR/good.csv", "--requests", "DIR/good.csv", "-s", "25544", "TLE"},
     "DIR/good.csv: is an input of this run ("},
};

// Turns each row into a test of its own, named for example
// Cases/VxpassRefuses.WithAMessage/NoDays, so a single refusal can be run with a filter. Without
// the naming function the tests would be numbered, and a row inserted in the middle would rename
// those after it.
INSTANTIATE_TEST_SUITE_P(Cases, VxpassRefuses, ::testing::ValuesIn(REFUSALS),
                         [](const ::testing::TestParamInfo<refusal> &info) { return std::string(info.param.name); });

/* The ends of each range are taken: the largest step of the track and
 * of the ephemeris, the lowest and highest frequencies, as many threads
 * as allowed, the pass rules' limits. */
TEST(VxpassCommands, TheEndsOfARangeAreTaken)
{
    // One satellite and a window of 0.1 day, 2.4 hours, keep the runs short. The element file
    // stands last here, but options may still follow it, as the insertion below makes them do.
    const std::vector<std::string> where = {"-s", "25544", "--at", "51.48,0,46,Greenwich", "--from", "2018-01-21",
                                            "--days", "0.1", "--format", "csv", AMATEUR};
    // Each run needs at least two words, because the failure messages print the first two. Several
    // limits share a run where they do not disturb each other, such as the highest downlink with
    // the lowest uplink.
    const std::vector<std::vector<std::string>> runs = {
        {"track", "--step", "3600", "--downlink", "300000", "--uplink", "0.001"},
        {"ephemeris", "--step", "86400"},
        {"-j", "1024"},
        {"--horizon", "89"},
        {"--horizon", "-1", "--min-el", "-90"},
        {"--min-el", "90", "--visible", "--twilight", "-90"},
    };
    for (const std::vector<std::string> &run : runs) {
        std::vector<std::string> args = run;
        // Options have to follow the subcommand, so the common arguments go in after a first word
        // that is one, and at the front otherwise. {"track", "--step", "3600"} becomes track -s
        // 25544 ... --step 3600, while {"-j", "1024"} becomes -s 25544 ... -j 1024.
        args.insert(args.begin() + (run[0][0] == '-' ? 0 : 1), where.begin(), where.end());
        const run_result r = vxpass(args);
        // The test asks that the values are accepted, not what they give: a horizon of 89 degrees
        // may well leave no pass in so short a window.
        EXPECT_EQ(r.status, 0) << run[0] << " " << run[1] << "\n" << r.err;
        EXPECT_EQ(r.err, "") << run[0] << " " << run[1];
    }
}

/* ---- the satellites ---- */

/* The set of the ISS in the sample file with its epoch moved `days`
 * earlier (the day of the year, columns 21-32), as a three-line file. */
std::string iss_moved(const std::string &dir, const std::string &name, double days)
{
    std::vector<std::string> iss = set_lines(AMATEUR, "25544");
    // Offset 20 and length 12 are columns 21-32 counted from 0. The year in front of them is not
    // touched, so the shift must leave the day at 1 or later; the tests move by 0, 2 and 4 days.
    double day = std::stod(iss[1].substr(20, 12)) - days;
    char field[16];
    // Three digits, a point and eight decimals fill the field's 12 columns exactly: 20.5 becomes
    // "020.50000000". Without the leading zero the rest of the line would slide to the left and be
    // read from the wrong columns.
    snprintf(field, sizeof field, "%012.8f", day);
    const std::string path = dir + "/" + name;
    write_file(path, iss[0] + "\n" + with_checksum(iss[1].substr(0, 20) + field + iss[1].substr(32)) + "\n" + iss[2] +
                         "\n");
    return path;
}

/* The epoch of a two-line set's line 1 (2000-2056) as milliseconds of
 * 2018 from its day-of-year field: 2018 day 1.0 is 0. */
double epoch_ms_of_2018(const std::string &line1)
{
    // Day 20.5 gives 19.5 * 86400000 = 1684800000 ms. The field's eighth decimal is worth 0.864
    // ms, so the sum is rounded to whole milliseconds, and the tests allow 1 ms when they compare
    // it with a printed epoch. The year columns are not read.
    return std::round((std::stod(line1.substr(20, 12)) - 1.0) * 86400000.0);
}

/* Milliseconds of 2018 of "2018-MM-DDTHH:MM:SS.mmmZ". */
double ms_of_2018(const std::string &iso)
{
    // The days before each month in a year of 365 days, which 2018 is. The year in the text is not
    // checked, so a time of a leap year would come out a day short from March on.
    static const int month_days[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // January 21 gives 0 + 21 - 1 = 20 full days since the year began, the same zero point as in
    // epoch_ms_of_2018, so the two results can be subtracted.
    int day = month_days[std::stoi(iso.substr(5, 2)) - 1] + std::stoi(iso.substr(8, 2)) - 1;
    // 2018-01-20T12:00:00.000Z gives (19 * 24 + 12) * 60 * 60000 = 1684800000, the same as day
    // 20.5 of an element set. Seconds are read with their three decimals from offset 17, so the
    // text must have them.
    return ((day * 24.0 + std::stoi(iso.substr(11, 2))) * 60.0 + std::stoi(iso.substr(14, 2))) * 60000.0 +
           std::round(std::stod(iso.substr(17, 6)) * 1000.0);
}

/* Sets of one catalogue number are one satellite: old and new elements
 * together, in either order, or one file twice, give the passes of the
 * newest set alone, and one line says how many sets were left out. With
 * --all-epochs every epoch is planned, each row with its set's epoch;
 * one epoch given twice is still one. */
TEST(VxpassSatellites, SetsOfOneCatalogueNumberAreOneSatellite)
{
    const std::string dir = make_temp_dir();
    // The shift of 0 sends the newest set through the same rewriting as the older one, so the
    // files differ in nothing but the epoch and its checksum.
    const std::string now = iss_moved(dir, "new.tle", 0.0), old = iss_moved(dir, "old.tle", 2.0);
    const std::vector<std::string> where = {"--at", "51.48,0,46,Greenwich", "--from", "2018-01-21", "--days", "1",
                                            "--format", "csv"};
    // The list may start with options as well as files: the --all-epochs runs below pass theirs
    // through here too. It is a copy, so the loop's vectors stay as they are.
    auto run = [&](std::vector<std::string> files) {
        files.insert(files.end(), where.begin(), where.end());
        return vxpass(files);
    };
    // The reference for the rest of the test. It has to succeed with nothing on stderr, or the
    // comparisons below would only show that two runs go wrong alike.
    const run_result alone = run({now});
    ASSERT_EQ(alone.status, 0) << alone.err;
    ASSERT_EQ(alone.err, "");
    const std::string left_out = "vxpass: left out 1 element set of satellites given more than once: the newest "
                                 "epoch of each is used (--all-epochs keeps every epoch)\n";
    // Older set first, newest first, and one file twice. The first two show that the epoch decides
    // and not the order of reading; the third shows that equal epochs also leave one set.
    for (const std::vector<std::string> &files :
         {std::vector<std::string>{old, now}, std::vector<std::string>{now, old}, std::vector<std::string>{now, now}}) {
        const run_result r = run(files);
        EXPECT_EQ(r.status, 0) << r.err;
        // The whole output is compared, heading included, so this also shows that no epoch column
        // appears without --all-epochs.
        EXPECT_EQ(r.out, alone.out) << files[0] << " " << files[1];
        EXPECT_EQ(r.err, left_out) << files[0] << " " << files[1];
    }

    // Two left out, said as two.
    const run_result three = run({iss_moved(dir, "oldest.tle", 4.0), old, now});
    EXPECT_EQ(three.out, alone.out);
    EXPECT_EQ(three.err, "vxpass: left out 2 element sets of satellites given more than once: the newest epoch of "
                         "each is used (--all-epochs keeps every epoch)\n");

    // Every epoch: the rows of the newest set are those of the set alone,
    // with its epoch; the older set's rows carry the older epoch.
    std::vector<std::string> all = {"--all-epochs", old, now};
    run_result epochs = run(all);
    ASSERT_EQ(epochs.status, 0) << epochs.err;
    EXPECT_EQ(epochs.err, "");
    std::vector<std::string> rows = lines_of(epochs.out), plain = lines_of(alone.out);
    // Asks for the heading and at least three passes, so that the checks of rows below cannot
    // succeed on an empty plan.
    ASSERT_GT(rows.size(), 3u);
    // The heading is compared by name up to visible_parts; the columns from there on are covered
    // by the next check.
    EXPECT_EQ(rows[0].substr(0, rows[0].find(",visible_parts,")),
              "satellite,catalog_number,epoch,station,aos,aos_az,tca,tca_el,tca_az,los,los_az,duration_s,"
              "sunlit_fraction,visible_start,visible_end,flags");
    // Adding 6 to the position of ",epoch," lands on its closing comma, so both sides start with
    // ",station,". From there on the two headings must be equal: the option adds the one column
    // and moves no other.
    EXPECT_EQ(rows[0].substr(rows[0].find(",epoch,") + 6), plain[0].substr(plain[0].find(",station,")));
    // Read back from the files just written, so that the expected epoch has gone through the same
    // eight decimals as the one the program reads.
    const double new_ms = epoch_ms_of_2018(set_lines(now, "25544")[1]);
    const double old_ms = epoch_ms_of_2018(set_lines(old, "25544")[1]);
    std::vector<std::string> newest;
    size_t older = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> f;
        std::istringstream cells(rows[i]);
        // A plain split at commas, without CSV quoting. It is enough for the leading cells used
        // here, whose satellite name has no comma; do not rely on it for cells further right.
        for (std::string cell; std::getline(cells, cell, ',');) f.push_back(cell);
        ASSERT_GT(f.size(), 3u) << rows[i];
        const double ms = ms_of_2018(f[2]);
        if (std::fabs(ms - new_ms) <= 1.0) {
            // Rebuilds the row without its epoch. The three lengths plus the two commas between
            // them lead to the comma behind the epoch, so the rest starts with the station and the
            // result has the form of a row of the plain run.
            newest.push_back(f[0] + "," + f[1] + rows[i].substr(f[0].size() + f[1].size() + f[2].size() + 2));
        } else {
            // A row with neither the new epoch nor the old one fails here, so each row has to
            // belong to one of the two sets.
            EXPECT_LE(std::fabs(ms - old_ms), 1.0) << rows[i];
            ++older;
        }
    }
    // Compares content and order: the newest set's rows, wherever they stand among the older ones,
    // have to follow each other as in the run of that set alone.
    EXPECT_EQ(newest, std::vector<std::string>(plain.begin() + 1, plain.end()));
    // plain.size() - 1 is the number of passes of the newest set, so the older set may have one
    // fewer. Its passes fall at other times, and one can drop out at an end of the window.
    EXPECT_GE(older, plain.size() - 2);
    // JSON keeps the key order of the CSV.
    run_result json = vxpass({"--all-epochs", old, now, "--at", "51.48,0,46,Greenwich", "--from", "2018-01-21",
                              "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The output holds one JSON object a line, so the first line parses alone. The ordered type is
    // needed because nlohmann::json sorts its keys, which would hide the order that is tested.
    nlohmann::ordered_json first = nlohmann::ordered_json::parse(lines_of(json.out).at(0));
    auto key = first.begin();
    for (const char *k : {"satellite", "catalog_number", "epoch", "station"}) EXPECT_EQ((key++).key(), k);

    // The table: the epoch follows the satellite, in its heading and in
    // every row (to the second), the station after it.
    run_result table = vxpass({"--all-epochs", old, now, "--at", "51.48,0,46,Greenwich", "--from", "2018-01-21"});
    ASSERT_EQ(table.status, 0) << table.err;
    const std::vector<std::string> table_rows = lines_of(table.out);
    // One line for each CSV row and one heading, so that index i means the same pass in both
    // below. This command gives no --days, and its count has to match that of the one-day run all
    // the same.
    ASSERT_EQ(table_rows.size(), rows.size()) << table.out;
    // Columns are at least two blanks apart, while single blanks occur inside cells: "ISS
    // (ZARYA)", "Epoch (UTC)", and the date and time of an epoch. Splitting at single blanks would
    // break these.
    static const std::regex wide_gap("  +");
    auto table_cells = [](const std::string &line) {
        std::vector<std::string> cells;
        // The -1 asks the iterator for the text between the matches, which is the cells, rather
        // than for the gaps themselves.
        std::copy(std::sregex_token_iterator(line.begin(), line.end(), wide_gap, -1), std::sregex_token_iterator(),
                  std::back_inserter(cells));
        return cells;
    };
    const std::vector<std::string> heading = table_cells(table_rows[0]);
    ASSERT_GE(heading.size(), 3u) << table_rows[0];
    EXPECT_EQ(heading[1], "Epoch (UTC)");
    EXPECT_EQ(heading[2], "Station");
    for (size_t i = 1; i < table_rows.size(); ++i) {
        const std::vector<std::string> cells = table_cells(table_rows[i]);
        std::vector<std::string> f;
        std::istringstream in(rows[i]);
        for (std::string cell; std::getline(in, cell, ',');) f.push_back(cell);
        ASSERT_GE(cells.size(), 3u) << table_rows[i];
        ASSERT_GT(f.size(), 3u) << rows[i];
        EXPECT_EQ(cells[0], f[0]) << table_rows[i];
        // The table prints the epoch with a blank between date and time and no fraction, so it is
        // rewritten into the form that ms_of_2018 reads. Rounding to the nearest second can be off
        // by half a second, hence 500 ms.
        EXPECT_LE(std::fabs(ms_of_2018(cells[1].substr(0, 10) + "T" + cells[1].substr(11) + ".000Z") - ms_of_2018(f[2])),
                  500.0)
            << table_rows[i];
        EXPECT_EQ(cells[2], f[3]) << table_rows[i];
    }

    // One epoch twice is one set, even with every epoch kept.
    run_result twice = run({"--all-epochs", now, now});
    EXPECT_EQ(twice.status, 0) << twice.err;
    // The wording differs from the notice above because the reason does: no older epoch was
    // dropped, the same one was given again.
    EXPECT_EQ(twice.err, "vxpass: left out 1 element set of a catalogue number and epoch given before\n");
    EXPECT_EQ(lines_of(twice.out).size(), plain.size());
}

/* The ephemeris with every epoch: an epoch column after catalog_number
 * in every form (a string in JSON, where the catalogue number is an
 * integer); the newest set's rows are those of that set alone and the
 * older set's come first, as read, with their own positions; the same
 * text on one thread and on four. */
TEST(VxpassSatellites, EphemerisOfEveryEpoch)
{
    const std::string dir = make_temp_dir();
    const std::string now = iss_moved(dir, "new.tle", 0.0), old = iss_moved(dir, "old.tle", 2.0);
    // The subcommand goes to the very front, because --all-epochs ahead of it would be refused.
    // Each run has to succeed without a message, so the callers can compare the text alone.
    auto run = [&](std::vector<std::string> args, const char *format) {
        args.insert(args.begin(), {"ephemeris", "--step", "600"});
        args.insert(args.end(), {"--at", "51.48,0,46,Greenwich", "--from", "2018-01-21", "--days", "0.25", "--format",
                                 format});
        run_result r = vxpass(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    };
    const std::vector<std::string> alone = lines_of(run({now}, "csv"));
    const std::vector<std::string> every = lines_of(run({"--all-epochs", old, now}, "csv"));
    // 6 hours at 600 s are 36 steps and so 37 rows, since both ends of the window have one; the
    // heading makes 38.
    ASSERT_EQ(alone.size(), 38u);  // a header and 6 hours at 10 minutes a row
    // Two sets of 37 rows under a single heading: 2 * 38 - 1 = 75 lines.
    ASSERT_EQ(every.size(), 2 * alone.size() - 1);
    // The CSV lines end in CR LF and lines_of cuts at the LF, so the CR belongs to the expected
    // text.
    EXPECT_EQ(every[0], "satellite,catalog_number,epoch,station,frame,time,x_km,y_km,z_km,vx_km_s,vy_km_s,vz_km_s,az,"
                        "el,range_km,range_rate_km_s\r");
    const double new_ms = epoch_ms_of_2018(set_lines(now, "25544")[1]);
    const double old_ms = epoch_ms_of_2018(set_lines(old, "25544")[1]);
    for (size_t i = 1; i < every.size(); ++i) {
        // The first three commas of the row; the epoch stands between the second and the third.
        const size_t a = every[i].find(','), b = every[i].find(',', a + 1), c = every[i].find(',', b + 1);
        ASSERT_NE(c, std::string::npos) << every[i];
        // Rows 1 to 37 are the older set's, because its file is given first, and rows 38 to 74 are
        // the newest set's. The order is part of what is tested: sorting by time would mix the
        // two.
        const bool older = i < alone.size();
        EXPECT_LE(std::fabs(ms_of_2018(every[i].substr(b + 1, c - b - 1)) - (older ? old_ms : new_ms)), 1.0) << every[i];
        // Cuts from the comma in front of the epoch up to the one behind it, which leaves a row in
        // the form of the run without --all-epochs.
        const std::string without = every[i].substr(0, b) + every[i].substr(c);
        // Finds the reference row of the same time. For an older row that is the same index; for
        // the newest set, row 38 maps to 38 - 38 + 1 = 1 and row 74 to 37.
        const std::string &same_time = alone[older ? i : i - alone.size() + 1];
        // At the same time the older set must give another position, which shows that its rows
        // come from its own elements and not from the newest set's under an older label.
        if (older) EXPECT_NE(without, same_time) << "the older set's own positions";
        else EXPECT_EQ(without, same_time);
    }
    nlohmann::ordered_json first = nlohmann::ordered_json::parse(lines_of(run({"--all-epochs", old, now}, "json"))[0]);
    auto key = first.begin();
    for (const char *k : {"satellite", "catalog_number", "epoch", "station", "frame"}) EXPECT_EQ((key++).key(), k);
    EXPECT_TRUE(first["catalog_number"].is_number_integer());
    EXPECT_TRUE(first["epoch"].is_string());
    const std::string table = run({"--all-epochs", old, now}, "table");
    // Fixes the widths of the leading columns as well as their names and order, so a change in the
    // table's padding fails here.
    EXPECT_EQ(table.rfind("satellite    catalog_number  epoch                     station    frame", 0), 0u) << table;
    // The output must not depend on which thread finishes first, so the two texts have to be equal
    // to the last character.
    EXPECT_EQ(run({"--all-epochs", old, now, "-j", "1"}, "table"), run({"--all-epochs", old, now, "-j", "4"}, "table"));
}

/* A selection file chooses as -s does: catalogue numbers and names (case
 * ignored), comments and blank lines skipped, for element files and, by
 * name, for VX.ORB, which keeps no catalogue numbers. */
TEST(VxpassSatellites, SelectionFileChoosesAsSatOptionsDo)
{
    const std::string dir = make_temp_dir();
    const std::string list = dir + "/mine.txt", names = dir + "/names.txt";
    write_file(list, "# my satellites\n25544\n\n  noaa 19   # the weather\n");
    // Names only, for the run that reads VX.ORB. Their case differs from that of the -s options
    // they are compared with, in one entry each way.
    write_file(names, "iss (zarya)\nNOAA 19\n");
    const std::vector<std::string> where = {"--at", "51.48,0,46,Greenwich", "--from", "2018-01-21", "--format", "csv"};
    auto run = [&](std::vector<std::string> args, std::vector<std::string> env) {
        args.insert(args.end(), where.begin(), where.end());
        run_result r = vxpass(args, env);
        EXPECT_EQ(r.status, 0) << r.err;
        // Two empty results would compare equal, so each run has to print at least five lines
        // before its text is used.
        EXPECT_FALSE(lines_of(r.out).size() < 5) << r.out;
        return r.out;
    };
    const std::string weather = SRC + "/data/weather.tle";
    // The first environment names no database, for the runs with element files; the second sends a
    // run without element files to the sample VX.ORB.
    const std::vector<std::string> no_db = {"VANTORIX"}, db = {"VANTORIX=" + SAMPLE_DIR};
    EXPECT_EQ(run({"--select", list, AMATEUR, weather}, no_db),
              run({"-s", "25544", "-s", "NOAA 19", AMATEUR, weather}, no_db));
    // Neither command names an element file or --db, so the satellites come from the directory in
    // the environment.
    EXPECT_EQ(run({"--select", names}, db), run({"-s", "ISS (ZARYA)", "-s", "noaa 19"}, db));
    // Called without the helper above, which expects success. The list that worked with element
    // files has to fail here at its first entry, the catalogue number, rather than skip it and
    // plan the satellite given by name.
    run_result numbers = vxpass({"--select", list, "--at", "51.48,0,46,Greenwich"}, db);
    EXPECT_EQ(numbers.status, 1);
    EXPECT_EQ(numbers.err, "vxpass: " + list +
                               ":2: the database holds no satellite \"25544\" (VX.ORB keeps names, not catalogue "
                               "numbers)\n");
}

} // namespace
