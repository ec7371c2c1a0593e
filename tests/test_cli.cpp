/* The command line end to end: flag checks and their messages, the usage
 * text, station and satellite selection, and the exit status. Satellites
 * here have a mean motion of 0, so each one chosen prints one fixed
 * "does not compute" line without any orbit computation, and the order
 * of the lines shows the order of selection. */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver.h"
#include "fixture.h"
#include "run.h"
#include "texts.h"

namespace {

/* What fatal_error prints for a message. */
std::string fatal(const std::string &message) { return message + "\a\n" + BANNER + USAGE; }

/* The report line of a satellite without usable elements. */
std::string no_compute(const std::string &name)
{
    std::string padded = name;
    if (padded.size() < 20) padded.resize(20, ' ');
    return padded + "does not compute for some reason.\n";
}

sat_record idle_sat(const std::string &name, const std::string &group = "")
{
    return make_sat(name, elements{58000.0, 0.0, 51.6, 0.001, 10.0, 20.0, 30.0, 0.0f}, group);
}

const std::string LONG_NAME(59, 'L');  /* the longest name a record holds */

/* Runs the program with the data directory as VANTORIX and as working
 * directory, with display times in UTC. */
run_result zorvex(const std::string &dir, std::vector<std::string> args)
{
    args.insert(args.begin(), ZORVEX_EXE);
    return run_program(args, {"VANTORIX=" + dir, "TZ=UTC0"}, dir);
}

/* Runs the program with standard output on /dev/full. */
run_result zorvex_to_full(const std::string &dir, std::vector<std::string> args)
{
    args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full", ZORVEX_EXE});
    return run_program(args, {"VANTORIX=" + dir, "TZ=UTC0"}, dir);
}

class Cli : public testing::Test {
protected:
    /* flags_dir: one satellite "Zero" and the longest name, two stations.
     * select_dir: names and group letters chosen for the selection rules
     * (slot 7 has group letters but no name). */
    static void SetUpTestSuite()
    {
        flags_dir = make_data_dir(orb_file({idle_sat("Zero"), idle_sat(LONG_NAME)}),
                                  qth_file({make_station("Home", 52.0, 4.0, 0.01),
                                            make_station("Cabin", -33.9, 151.2, 0.2)}));
        select_dir = make_data_dir(orb_file({idle_sat("Alpha", "AB"), idle_sat("twin", "c"),
                                             idle_sat("Gamma", ""), idle_sat("TWIN", "b"),
                                             idle_sat("-dash", ""), idle_sat("", "a"),
                                             idle_sat("Star", "%")}));
        empty_dir = make_temp_dir();
    }
    static void TearDownTestSuite()
    {
        for (const std::string *d : {&flags_dir, &select_dir, &empty_dir}) std::filesystem::remove_all(*d);
    }
    static std::string flags_dir, select_dir, empty_dir;
};
std::string Cli::flags_dir, Cli::select_dir, Cli::empty_dir;

struct cli_case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

void expect_run(const std::string &dir, const cli_case &c)
{
    std::string shown;
    for (const std::string &a : c.args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    run_result r = zorvex(dir, c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
}

} // namespace

TEST_F(Cli, EmptyCommandLineShowsUsageWithoutBell)
{
    expect_run(flags_dir, {{}, "", BANNER + USAGE, 1});
}

TEST_F(Cli, MissingSatelliteDatabaseComesBeforeEverything)
{
    const std::string missing = fatal("Can't find the VX.ORB file.\n");
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{}, {"-x"}, {"-e", "0"}, {"-d", "Zero"}, {"-s", "Nowhere"}})
        expect_run(empty_dir, {args, "", missing, 1});
}

TEST_F(Cli, FlagErrors)
{
    const std::string e_flag = "E flag requires a positive integer argument!\n";
    const std::string too_high = "Elevations greater than 90\xF8 never happen!\n";
    const std::string l_flag = "L flag requires a positive integer argument!\n";
    const std::string n_flag = "n requires a positive integer argument!\n";
    const std::string o_flag = "O flag requires a positive integer argument!\n";
    const std::string t_flag = "t requires a modified Julian date argument!\n";
    const std::string unknown = "Unknown flag or missing argument.\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-e", "0", "Zero"}, e_flag},
        {{"-e", "x", "Zero"}, e_flag},
        {{"-e", "-5", "Zero"}, e_flag},
        {{"-e", "", "Zero"}, e_flag},
        {{"-e", "91", "Zero"}, too_high},
        {{"-e", "99999", "Zero"}, too_high},
        {{"-e", "99999999999", "Zero"}, too_high},
        {{"-l", "0", "Zero"}, l_flag},
        {{"-l", "-1", "Zero"}, l_flag},
        {{"-l", "40000", "Zero"}, l_flag},
        {{"-n", "0", "Zero"}, n_flag},
        {{"-n", "32768", "Zero"}, n_flag},
        {{"-n", "40000", "Zero"}, n_flag},
        {{"-n", "65537", "Zero"}, n_flag},
        {{"-o", "0", "Zero"}, o_flag},
        {{"-o", "99999", "Zero"}, o_flag},
        {{"-t", "39999.9", "Zero"}, t_flag},
        {{"-t", "now", "Zero"}, t_flag},
        {{"-t", "nan", "Zero"}, t_flag},
        {{"-t", "inf", "Zero"}, t_flag},
        {{"-t", "-inf", "Zero"}, t_flag},
        {{"-t", "1e999", "Zero"}, t_flag},
        {{"-t", "", "Zero"}, t_flag},
        {{"-e5", "Zero"}, unknown},
        {{"-de", "5", "Zero"}, unknown},
        {{"-x", "Zero"}, unknown},
        {{"-:", "Zero"}, unknown},
        {{"-d", "-e"}, unknown},
        {{"-s"}, unknown},
        /* The first error ends the run. */
        {{"-e", "0", "-l", "0", "Zero"}, e_flag},
        {{"-x", "-e", "0", "Zero"}, unknown},
        {{"-d", "-n", "0", "-s", "Nowhere", "Zero"}, n_flag},
        /* Flag errors come before the missing-name check. */
        {{"-o", "0"}, o_flag},
    };
    for (const auto &[args, message] : cases) expect_run(flags_dir, {args, "", fatal(message), 1});
}

TEST_F(Cli, AcceptedFlagValues)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-e", "90"},        {"-e", "1"},          {"-e", "5x"},     {"-e", " +7"},
        {"-l", "1"},         {"-l", "32767"},      {"-n", "32767"},  {"-o", "32767"},
        {"-t", "40000"},     {"-t", "40000.5junk"}, {"-t", " 58000"}, {"-t", "1e5"},
        {"-s", "cabin"},     {"-s", "HOME"},       {"-g", ""},       {"-z"},
    };
    for (std::vector<std::string> args : cases) {
        args.insert(args.begin(), "-d");
        args.push_back("Zero");
        expect_run(flags_dir, {args, no_compute("Zero"), "", 0});
    }
}

TEST_F(Cli, SatelliteNameRequired)
{
    const std::string need = fatal("You must specify a satellite name.\n");
    const std::vector<std::vector<std::string>> cases = {
        {"-d"}, {"-e", "10"}, {"--"}, {"-d", "--"}, {"-g", ""}, {"-s", "Home"},
    };
    for (const std::vector<std::string> &args : cases) expect_run(flags_dir, {args, "", need, 1});
}

TEST_F(Cli, UnknownStation)
{
    const auto station_error = [](const std::string &name) {
        return "Station " + name + " not found in database.\n" + BANNER + USAGE;
    };
    expect_run(flags_dir, {{"-s", "NoWhere", "Zero"}, "", station_error("NoWhere"), 1});
    expect_run(flags_dir, {{"-S", "nowhere", "Zero"}, "", station_error("nowhere"), 1});
    /* The file's first station replaces the built-in one. */
    expect_run(flags_dir, {{"-s", "MYQTH", "Zero"}, "", station_error("MYQTH"), 1});
    /* Only whole names match. */
    expect_run(flags_dir, {{"-s", "Hom", "Zero"}, "", station_error("Hom"), 1});
    expect_run(flags_dir, {{"-s", "Homes", "Zero"}, "", station_error("Homes"), 1});
    /* Empty slots hold no station: an empty name finds none. */
    expect_run(flags_dir, {{"-s", "", "Zero"}, "", station_error(""), 1});
    /* The first error ends the run, whichever it is. */
    expect_run(flags_dir, {{"-s", "Nowhere", "-e", "0", "Zero"}, "", station_error("Nowhere"), 1});
    expect_run(flags_dir, {{"-e", "0", "-s", "Nowhere", "Zero"}, "",
                           fatal("E flag requires a positive integer argument!\n"), 1});
}

TEST_F(Cli, BuiltInStationWithoutStationFile)
{
    std::string dir = make_data_dir(orb_file({idle_sat("Zero")}));
    expect_run(dir, {{"-d", "-s", "myqth", "Zero"}, no_compute("Zero"), "", 0});
    expect_run(dir, {{"-d", "-s", "Home", "Zero"}, "", "Station Home not found in database.\n" + BANNER + USAGE, 1});
    std::filesystem::remove_all(dir);
}

TEST_F(Cli, UpperCaseTwinsActAsLowerCase)
{
    /* Each pair must give the same run; the lower-case forms' own
     * effects are checked elsewhere. -t fixes the header's time. */
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> twins = {
        {{"-d", "Zero"}, {"-D", "Zero"}},
        {{"-t", "58000", "-m", "Zero"}, {"-T", "58000", "-M", "Zero"}},
        {{"-t", "58000", "-z", "Zero"}, {"-t", "58000", "-Z", "Zero"}},
        {{"-e", "91", "Zero"}, {"-E", "91", "Zero"}},
        {{"-l", "0", "Zero"}, {"-L", "0", "Zero"}},
        {{"-n", "0", "Zero"}, {"-N", "0", "Zero"}},
        {{"-o", "0", "Zero"}, {"-O", "0", "Zero"}},
        {{"-t", "1", "Zero"}, {"-T", "1", "Zero"}},
        {{"-s", "x", "Zero"}, {"-S", "x", "Zero"}},
        {{"-d", "-s", "cabin", "Zero"}, {"-D", "-S", "cabin", "Zero"}},
        {{"-d", "-g", "z"}, {"-d", "-G", "z"}},
    };
    for (const auto &[lower, upper] : twins) {
        SCOPED_TRACE(upper[0]);
        run_result a = zorvex(select_dir, lower), b = zorvex(select_dir, upper);
        run_result c = zorvex(flags_dir, lower), d = zorvex(flags_dir, upper);
        EXPECT_EQ(a.out, b.out);
        EXPECT_EQ(a.err, b.err);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(c.out, d.out);
        EXPECT_EQ(c.err, d.err);
        EXPECT_EQ(c.status, d.status);
    }
    expect_run(flags_dir, {{"-E", "10", "-D", "Zero"}, no_compute("Zero"), "", 0});
}

TEST_F(Cli, LaterReportStyleFlagWins)
{
    /* MJD 58000 is 4 September 2017, 0h. */
    const std::string minutes_header = BANNER + "\n" +
        "Passes starting:     4 Sep 17 00:00:00 UTC\n"
        "\n    Satellite          Time to AOS         Time to LOS      Max El\n"
        "==================  ==================  ==================  ======\n";
    expect_run(flags_dir, {{"-d", "-m", "-t", "58000", "Zero"}, minutes_header + no_compute("Zero"), "", 0});
    expect_run(flags_dir, {{"-m", "-d", "-t", "58000", "Zero"}, no_compute("Zero"), "", 0});
    expect_run(flags_dir, {{"-D", "-M", "-D", "Zero"}, no_compute("Zero"), "", 0});
}

TEST_F(Cli, SelectionByName)
{
    const std::vector<cli_case> cases = {
        {{"-d", "Alpha"}, no_compute("Alpha"), "", 0},
        {{"-d", "aLPHA"}, no_compute("Alpha"), "", 0},
        /* Of equal names the higher slot is reported. */
        {{"-d", "Twin"}, no_compute("TWIN"), "", 0},
        {{"-d", "twin"}, no_compute("TWIN"), "", 0},
        /* Operands in the order typed, repeats included. */
        {{"-d", "Star", "Alpha", "star"}, no_compute("Star") + no_compute("Alpha") + no_compute("Star"), "", 0},
        /* After the first operand a leading dash is part of a name. */
        {{"-d", "Alpha", "-dash"}, no_compute("Alpha") + no_compute("-dash"), "", 0},
        {{"-d", "Alpha", "-e", "0"}, no_compute("Alpha"),
         "No such satellite as -e in the database.\nNo such satellite as 0 in the database.\n", 0},
        {{"-d", "--", "-dash"}, no_compute("-dash"), "", 0},
        {{"-d", "--", "--"}, "", "No such satellite as -- in the database.\n", 0},
        {{"-d", "-", "Alpha"}, no_compute("Alpha"), "No such satellite as - in the database.\n", 0},
        /* Unknown names are reported alone and the run goes on. */
        {{"-d", "Nope", "Gamma", "Alph"}, no_compute("Gamma"),
         "No such satellite as Nope in the database.\nNo such satellite as Alph in the database.\n", 0},
        /* Without -d the word is read as flags. */
        {{"-dash"}, "", fatal("Unknown flag or missing argument.\n"), 1},
        /* Slots with an empty name hold no satellite: an empty operand
         * names none, even where such a slot carries other data. */
        {{"-d", ""}, "", "No such satellite as  in the database.\n", 0},
    };
    for (const cli_case &c : cases) expect_run(select_dir, c);
}

TEST_F(Cli, LongNamesAndOperands)
{
    expect_run(flags_dir, {{"-d", LONG_NAME}, no_compute(LONG_NAME), "", 0});
    const std::vector<std::string> unmatched = {LONG_NAME + "L", std::string(127, 'L'), std::string(128, 'L'),
                                                std::string(300, 'Q')};
    for (const std::string &operand : unmatched)
        expect_run(flags_dir, {{"-d", operand, "Zero"}, no_compute("Zero"),
                               "No such satellite as " + operand + " in the database.\n", 0});
}

TEST_F(Cli, SelectionByGroup)
{
    const std::vector<cli_case> cases = {
        {{"-d", "-g", "b"}, no_compute("Alpha") + no_compute("TWIN"), "", 0},
        {{"-d", "-g", "B"}, no_compute("Alpha") + no_compute("TWIN"), "", 0},
        /* The text is a set of letters, matched in slot order. */
        {{"-d", "-g", "ca"}, no_compute("Alpha") + no_compute("twin"), "", 0},
        {{"-d", "-g", "ac"}, no_compute("Alpha") + no_compute("twin"), "", 0},
        {{"-d", "-g", "xyzc"}, no_compute("twin"), "", 0},
        /* A slot without a name is never a member. */
        {{"-d", "-g", "a"}, no_compute("Alpha"), "", 0},
        {{"-d", "-g", "*"},
         no_compute("Alpha") + no_compute("twin") + no_compute("Gamma") + no_compute("TWIN") + no_compute("-dash") +
             no_compute("Star"),
         "", 0},
        /* % selects satellites without letters, and is a letter itself. */
        {{"-d", "-g", "%"}, no_compute("Gamma") + no_compute("-dash") + no_compute("Star"), "", 0},
        {{"-d", "-g", "c%"}, no_compute("twin") + no_compute("Gamma") + no_compute("-dash") + no_compute("Star"), "",
         0},
        /* A later -g replaces an earlier one. */
        {{"-d", "-g", "c", "-g", "b"}, no_compute("Alpha") + no_compute("TWIN"), "", 0},
        /* A group without members: one message, in lower case; status 0. */
        {{"-d", "-g", "Z"}, "", "There are no satellites in Group z.\n", 0},
        {{"-d", "-g", "XyZ"}, "", "There are no satellites in Group xyz.\n", 0},
        {{"-g", "z"}, "", "There are no satellites in Group z.\n", 0},
        /* Only the first 30 characters count: the 31st letter b is cut. */
        {{"-d", "-g", std::string(30, 'Q') + "b"}, "",
         "There are no satellites in Group " + std::string(30, 'q') + ".\n", 0},
        {{"-d", "-g", std::string(29, 'Q') + "b"}, no_compute("Alpha") + no_compute("TWIN"), "", 0},
        /* Named satellites first, then the group; no "no members" line
         * when the group has some. */
        {{"-d", "-g", "c", "Star", "Alpha"}, no_compute("Star") + no_compute("Alpha") + no_compute("twin"), "", 0},
        {{"-d", "-g", "b", "twin"}, no_compute("TWIN") + no_compute("Alpha") + no_compute("TWIN"), "", 0},
        {{"-d", "-g", "z", "Nope", "Gamma"}, no_compute("Gamma"),
         "No such satellite as Nope in the database.\nThere are no satellites in Group z.\n", 0},
    };
    for (const cli_case &c : cases) expect_run(select_dir, c);
}

TEST_F(Cli, FailedReportWriteGivesStatus32)
{
    run_result r = zorvex_to_full(flags_dir, {"-d", "Zero"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 32);
    r = zorvex_to_full(select_dir, {"-d", "-g", "*"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 32);
    /* Nothing written, nothing failed. */
    r = zorvex_to_full(select_dir, {"-d", "-g", "z"});
    EXPECT_EQ(r.err, "There are no satellites in Group z.\n");
    EXPECT_EQ(r.status, 0);
    /* A user error keeps its own status. */
    r = zorvex_to_full(flags_dir, {"-e", "0", "Zero"});
    EXPECT_EQ(r.err, fatal("E flag requires a positive integer argument!\n"));
    EXPECT_EQ(r.status, 1);
}

/* A reader that stops reading (a closed pipe) makes the report's writes
 * fail: status 32, not death by SIGPIPE. The report (about 160 KB) is
 * longer than a pipe holds, so some write must come after the reader is
 * gone; the status is passed out through fd 4. */
TEST_F(Cli, ClosedPipeGivesStatus32)
{
    std::vector<std::string> args = {"/bin/sh", "-c",
                                     "exec 4>&1; { \"$0\" \"$@\"; echo $? >&4; } | head -c 1 >/dev/null",
                                     ZORVEX_EXE, "-d", "-n", "400"};
    for (int i = 0; i < 3000; ++i) args.push_back("Zero");
    run_result r = run_program(args, {"VANTORIX=" + flags_dir, "TZ=UTC0"}, flags_dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "32\n");
}
