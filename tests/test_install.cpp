/* Installation: "cmake --install" of this build into a scratch prefix
 * puts the programs into bin/ and their manual pages into
 * share/man/man1/, and the installed copies run on their own. */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "driver.h"
#include "run.h"
#include "texts.h"

namespace {

/* Where the pages go under the prefix (GNUInstallDirs' default). */
const std::string MAN_DIR = "/share/man/man1/";

class Install : public ::testing::Test {
protected:
    static std::string prefix;
    static run_result install;

    /* One installation for all cases: it is what they examine. */
    static void SetUpTestSuite()
    {
        prefix = make_temp_dir() + "/usr";
        install = run_program({CMAKE_COMMAND_PATH, "--install", ZORVEX_BINARY_DIR, "--prefix", prefix});
    }

    void SetUp() override { ASSERT_EQ(install.status, 0) << install.out << install.err; }
};

std::string Install::prefix;
run_result Install::install;

TEST_F(Install, ProgramsAndPagesAreInPlace)
{
    for (const char *program : {"zorvex", "vxdb", "vxpass"})
        EXPECT_TRUE(file_exists(prefix + "/bin/" + program)) << program;
    for (const char *page : {"zorvex.1", "vxdb.1", "vxpass.1"}) {
        ASSERT_TRUE(file_exists(prefix + MAN_DIR + page)) << page;
        EXPECT_EQ(read_file(prefix + MAN_DIR + page), read_file(std::string(ZORVEX_SOURCE_DIR) + "/man/" + page))
            << page;
    }
}

TEST_F(Install, InstalledZorvexStartsUp)
{
    const std::string scratch = make_temp_dir();
    const std::string zorvex = prefix + "/bin/zorvex";
    // No database anywhere: the data-file error comes before the usage.
    run_result r = run_program({zorvex}, {"VANTORIX"}, scratch);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Can't find the VX.ORB file.\n\a\n" + BANNER + USAGE);

    // With the build's sample data: an empty command line is the usage.
    r = run_program({zorvex}, {std::string("VANTORIX=") + ZORVEX_BINARY_DIR + "/data"}, scratch);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, BANNER + USAGE);
}

TEST_F(Install, InstalledVxdbShowsItsUsage)
{
    const std::string vxdb = prefix + "/bin/vxdb";
    run_result bare = run_program({vxdb});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err.rfind("usage: vxdb orb ", 0), 0u) << bare.err;

    run_result help = run_program({vxdb, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, bare.err);
}

/* The installed tools alone make a data directory from the bundled
 * element sets and stations, and the installed program reads it: the
 * amateur satellites land in slots 2 upward exactly as in the build's
 * sample database, so the report equals the build's own. */
TEST_F(Install, InstalledToolsMakeADatabaseTheProgramReads)
{
    const std::string data = make_temp_dir();
    const std::string src = std::string(ZORVEX_SOURCE_DIR) + "/data/";
    run_result orb = run_program({prefix + "/bin/vxdb", "orb", "-o", data + "/VX.ORB", "-g", "a", src + "amateur.tle"});
    ASSERT_EQ(orb.status, 0) << orb.err;
    run_result qth = run_program({prefix + "/bin/vxdb", "qth", "-o", data + "/VX.QTH", src + "stations.txt"});
    ASSERT_EQ(qth.status, 0) << qth.err;

    const std::vector<std::string> report = {"-d", "-t", "58139", "-n", "2", "-g", "a"};
    std::vector<std::string> installed = {prefix + "/bin/zorvex"}, built = {ZORVEX_EXE};
    installed.insert(installed.end(), report.begin(), report.end());
    built.insert(built.end(), report.begin(), report.end());
    run_result mine = run_program(installed, {"VANTORIX=" + data});
    run_result sample = run_program(built, {std::string("VANTORIX=") + ZORVEX_BINARY_DIR + "/data"});
    EXPECT_EQ(mine.status, 0) << mine.err;
    EXPECT_EQ(mine.err, "");
    EXPECT_NE(mine.out.find("ISS (ZARYA)          5813"), std::string::npos) << mine.out;
    EXPECT_EQ(mine.out, sample.out);
}

/* The zorvex page documents every flag that the installed program's
 * usage text lists, each with its upper-case twin, and every exit
 * status. */
TEST_F(Install, ZorvexPageCoversFlagsAndExitStatuses)
{
    const std::string page = read_file(prefix + MAN_DIR + "zorvex.1");
    run_result usage = run_program({prefix + "/bin/zorvex"}, {std::string("VANTORIX=") + ZORVEX_BINARY_DIR + "/data"});
    const std::string flag_line = "\n       -";
    int flags = 0;
    for (size_t at = usage.err.find(flag_line); at != std::string::npos; at = usage.err.find(flag_line, at + 1)) {
        const char c = usage.err[at + flag_line.size()];
        const char upper = static_cast<char>(c - 'a' + 'A');
        EXPECT_NE(page.find(std::string(".BR \\-") + c + " ,\\  \\-" + upper), std::string::npos) << c;
        ++flags;
    }
    EXPECT_EQ(flags, 10);
    const size_t status = page.find(".SH EXIT STATUS");
    ASSERT_NE(status, std::string::npos);
    const std::string section = page.substr(status, page.find(".SH", status + 1) - status);
    for (const char *code : {"\n.B 0\n", "\n.B 1\n", "\n.B 3\n", "\n.B 32\n"})
        EXPECT_NE(section.find(code), std::string::npos) << code;
    for (const char *topic : {"VANTORIX", "VX.ORB", "VX.QTH", "vx.ini", "timezone_offset_seconds", "999999", "\\-1"})
        EXPECT_NE(page.find(topic), std::string::npos) << topic;
}

/* The installed planner runs on its own: the passes of the ISS over one
 * station from the bundled element sets. */
TEST_F(Install, InstalledVxpassPlans)
{
    const std::string src = std::string(ZORVEX_SOURCE_DIR) + "/data/";
    run_result r = run_program({prefix + "/bin/vxpass", "-s", "25544", "--at", "51.4779,-0.0015,46,Greenwich", "--from",
                                "2018-01-21", "--days", "0.25", "--format", "csv", src + "amateur.tle"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("satellite,catalog_number,station,aos,", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nISS (ZARYA),25544,Greenwich,2018-01-21T"), std::string::npos) << r.out;
}

/* The planner's page documents every option that the help of each of
 * its commands lists, has a section for each command, and gives both
 * exit statuses. */
TEST_F(Install, VxpassPageCoversOptions)
{
    const std::string page = read_file(prefix + MAN_DIR + "vxpass.1");
    for (const char *command : {"", "track", "ephemeris", "follow"}) {
        std::vector<std::string> argv = {prefix + "/bin/vxpass"};
        if (*command != '\0') argv.emplace_back(command);
        argv.emplace_back("--help");
        run_result help = run_program(argv);
        ASSERT_EQ(help.status, 0) << command << ": " << help.err;
        // The option column: lines whose first word is "-x,--name" or "--name".
        int options = 0;
        std::istringstream lines(help.out);
        for (std::string line; std::getline(lines, line);) {
            size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos || line[first] != '-') continue;
            std::string names = line.substr(first, line.find(' ', first) - first);
            size_t at = names.find("--");
            if (at == std::string::npos) continue;
            std::string roff = "\\-\\-";
            for (char c : names.substr(at + 2)) roff += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(page.find(roff), std::string::npos) << command << " " << names;
            ++options;
        }
        EXPECT_GT(options, 10) << command;
        if (*command != '\0') {
            std::string section = std::string("\n.SH ") + command;
            for (char &c : section) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            EXPECT_NE(page.find(section + "\n"), std::string::npos) << section;
        }
    }
    const size_t status = page.find(".SH EXIT STATUS");
    ASSERT_NE(status, std::string::npos);
    const std::string section = page.substr(status, page.find(".SH", status + 1) - status);
    for (const char *code : {"\n.B 0\n", "\n.B 1\n"}) EXPECT_NE(section.find(code), std::string::npos) << code;
}

/* Every page formats without a single warning, when groff is at hand. */
TEST_F(Install, PagesFormatWithoutWarnings)
{
    const std::string groff = "/usr/bin/groff";
    if (!file_exists(groff)) GTEST_SKIP() << "groff is not installed";
    for (const char *page : {"zorvex.1", "vxdb.1", "vxpass.1"}) {
        run_result r = run_program({groff, "-man", "-Tutf8", "-ww", "-z", prefix + MAN_DIR + page});
        EXPECT_EQ(r.status, 0) << page;
        EXPECT_EQ(r.err, "") << page;
    }
}

/* The installed pages are where man looks under the prefix, and read
 * as the README says: "man -l man/PAGE" from the source tree. */
TEST_F(Install, PagesReadWithMan)
{
    const std::string man = "/usr/bin/man";
    if (!file_exists(man)) GTEST_SKIP() << "man (man-db) is not installed";
    for (const char *name : {"zorvex", "vxdb", "vxpass"}) {
        const std::string title = "NAME\n       " + std::string(name) + " - ";
        run_result installed = run_program({man, "-M", prefix + "/share/man", "-P", "cat", name}, {"MANWIDTH=80"});
        EXPECT_EQ(installed.status, 0) << name << "\n" << installed.err;
        EXPECT_EQ(installed.err, "") << name;
        EXPECT_NE(installed.out.find(title), std::string::npos) << name << "\n" << installed.out.substr(0, 300);
        run_result local = run_program({man, "-P", "cat", "-l", std::string("man/") + name + ".1"}, {"MANWIDTH=80"},
                                       ZORVEX_SOURCE_DIR);
        EXPECT_EQ(local.status, 0) << name << "\n" << local.err;
        EXPECT_EQ(local.out, installed.out) << name;
    }
}

} // namespace
