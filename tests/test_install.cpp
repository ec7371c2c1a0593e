/* Installation: "cmake --install" of this build into a scratch prefix
 * puts the programs into bin/ and their manual pages into
 * share/man/man1/, and the installed copies run on their own. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver.h"
#include "run.h"
#include "texts.h"

namespace {

/* A server started in the background: its process, the port its first
 * line names, and that line. */
struct served {
    pid_t pid = -1;
    int out = -1, err = -1;
    int port = 0;
    std::string first_line;
};

/* Starts argv with its output on pipes and reads its first line (10 s
 * at most); port 0 when none names one. */
served serve_in_background(const std::vector<std::string> &argv)
{
    served s;
    int o[2], e[2];
    if (pipe(o) != 0 || pipe(e) != 0) return s;
    s.pid = fork();
    if (s.pid == 0) {
        dup2(o[1], 1);
        dup2(e[1], 2);
        close(o[0]);
        close(e[0]);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(o[1]);
    close(e[1]);
    s.out = o[0];
    s.err = e[0];
    pollfd p{s.out, POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 10000) > 0 && read(s.out, &c, 1) == 1 && c != '\n') s.first_line += c;
    size_t at = s.first_line.find("127.0.0.1:");
    if (at != std::string::npos) s.port = std::atoi(s.first_line.c_str() + at + 10);
    return s;
}

/* SIGTERM and the exit status, with what it wrote on stderr. */
run_result stop_served(served *s)
{
    run_result r{-1, "", ""};
    if (s->pid <= 0) return r;
    kill(s->pid, SIGTERM);
    int status = 0;
    waitpid(s->pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    char b[4096];
    for (ssize_t n; (n = read(s->err, b, sizeof b)) > 0;) r.err.append(b, static_cast<size_t>(n));
    close(s->out);
    close(s->err);
    s->pid = -1;
    return r;
}

/* The whole response to a GET on 127.0.0.1 (10 s at most). */
std::string http_get(int port, const std::string &path)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        char b[65536];
        for (ssize_t n; (n = recv(fd, b, sizeof b, 0)) > 0;) got.append(b, static_cast<size_t>(n));
    }
    close(fd);
    return got;
}

/* The long options of a help text's option column (lines whose first
 * word is "-x,--name" or "--name"), without their dashes. */
std::vector<std::string> long_options(const std::string &help)
{
    std::vector<std::string> out;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] != '-') continue;
        std::string names = line.substr(first, line.find(' ', first) - first);
        size_t at = names.find("--");
        if (at != std::string::npos) out.push_back(names.substr(at + 2));
    }
    return out;
}

/* A long option as a manual page writes it: "\-\-name\-part". */
std::string roff_option(const std::string &name)
{
    std::string roff = "\\-\\-";
    for (char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    return roff;
}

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

/* The installed schedule loads its solver module from beside the
 * program (the dynamic loader's own account of the files it loads), and
 * a run that does not schedule loads no library of the solver's. */
TEST_F(Install, InstalledVxpassSchedulesWithTheModuleBesideIt)
{
    const std::string module = prefix + "/lib/zorvex/zorvex-schedule.so";
    ASSERT_TRUE(file_exists(module));
    const std::string src = std::string(ZORVEX_SOURCE_DIR) + "/data/";
    run_result r = run_program({prefix + "/bin/vxpass", "schedule", "-s", "25544", "--at", "51.4779,-0.0015,46,Greenwich",
                                "--from", "2018-01-21", "--days", "0.25", "--format", "csv", src + "amateur.tle"},
                               {"LD_DEBUG=files"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("satellite,catalog_number,station,antenna,start,", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("file=" + module), std::string::npos) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("libCbc"), std::string::npos);
    run_result list = run_program({prefix + "/bin/vxpass", "-s", "25544", "--at", "51.4779,-0.0015", "--from",
                                   "2018-01-21", "--days", "0.25", src + "amateur.tle"},
                                  {"LD_DEBUG=files"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err.find("libCbc"), std::string::npos) << list.err.substr(0, 2000);
    EXPECT_EQ(list.err.find("zorvex-schedule"), std::string::npos);
}

/* A program without its solver module (copied out of its prefix), or
 * with a file in the module's place that is none, refuses to schedule
 * at once, before any planning, with what it looked for and exit status
 * 1, and leaves no picture; its pass list does not need the module. */
TEST_F(Install, ScheduleWithoutItsModuleSaysSoAndLeavesNothing)
{
    const std::string other = make_temp_dir();
    ASSERT_EQ(mkdir((other + "/bin").c_str(), 0755), 0);
    const std::string vxpass = other + "/bin/vxpass";
    std::filesystem::copy_file(prefix + "/bin/vxpass", vxpass);
    std::filesystem::permissions(vxpass, std::filesystem::perms::owner_all);
    const std::string src = std::string(ZORVEX_SOURCE_DIR) + "/data/";
    const std::vector<std::string> where = {"-s", "25544", "--at", "51.4779,-0.0015,46,Greenwich", "--from",
                                            "2018-01-21", "--days", "0.25", src + "amateur.tle"};
    auto schedule = [&]() {
        std::vector<std::string> args = {vxpass, "schedule", "--timeline", other + "/week.svg"};
        args.insert(args.end(), where.begin(), where.end());
        return run_program(args);
    };
    const std::string module = other + "/lib/zorvex/zorvex-schedule.so";

    run_result r = schedule();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vxpass: the exact solver's module zorvex-schedule.so is not installed (looked for " + module +
                         ")\n");
    EXPECT_FALSE(file_exists(other + "/week.svg"));

    std::filesystem::create_directories(other + "/lib/zorvex");
    write_file(module, "not a shared object\n");
    r = schedule();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("vxpass: cannot load the exact solver's module: " + module + ": ", 0), 0u) << r.err;
    EXPECT_FALSE(file_exists(other + "/week.svg"));

    std::vector<std::string> list = {vxpass};
    list.insert(list.end(), where.begin(), where.end());
    r = run_program(list);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ISS (ZARYA)"), std::string::npos) << r.out;
}

/* The planner's page documents every option that the help of each of
 * its commands lists, has a section for each command, and gives both
 * exit statuses. */
TEST_F(Install, VxpassPageCoversOptions)
{
    const std::string page = read_file(prefix + MAN_DIR + "vxpass.1");
    for (const char *command : {"", "track", "ephemeris", "follow", "serve"}) {
        std::vector<std::string> argv = {prefix + "/bin/vxpass"};
        if (*command != '\0') argv.emplace_back(command);
        argv.emplace_back("--help");
        run_result help = run_program(argv);
        ASSERT_EQ(help.status, 0) << command << ": " << help.err;
        std::vector<std::string> options = long_options(help.out);
        for (const std::string &o : options) EXPECT_NE(page.find(roff_option(o)), std::string::npos) << command << " " << o;
        EXPECT_GT(options.size(), 10u) << command;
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
    // The server's section names every path of its API, its errors, limits and safety.
    const size_t serve = page.find("\n.SH SERVE\n");
    ASSERT_NE(serve, std::string::npos);
    const std::string server = page.substr(serve, page.find("\n.SH ", serve + 1) - serve);
    for (const char *part : {"/api/passes", "/api/positions", "/api/track", "/api/stations", "/api/satellites",
                             "/api/sky.svg", "/api/map.svg", "\n.SS API\n", "\n.SS Errors\n", "\n.SS Limits\n",
                             "\n.SS Safety\n"})
        EXPECT_NE(server.find(part), std::string::npos) << part;
}

/* The page's files and the coastlines are installed beside the programs
 * (share/zorvex/), as in the source tree. */
TEST_F(Install, ThePageAndTheCoastlinesAreInPlace)
{
    const std::string share = prefix + "/share/zorvex/";
    const std::string src = ZORVEX_SOURCE_DIR;
    for (const char *f : {"web/index.html", "web/style.css", "web/js/app.js", "web/js/api.js"})
        EXPECT_EQ(read_file(share + f), read_file(src + "/" + f)) << f;
    EXPECT_EQ(read_file(share + "land-110m.json"), read_file(src + "/data/land-110m.json"));
    EXPECT_TRUE(file_exists(share + "LICENSE-world-atlas"));
}

/* The installed server finds its page, coastlines and HTTP module by
 * itself: it starts without a warning, serves the installed index.html,
 * and draws the coastlines on its map. */
TEST_F(Install, InstalledVxpassServesItsPage)
{
    const std::string src = std::string(ZORVEX_SOURCE_DIR) + "/data/";
    served s = serve_in_background({prefix + "/bin/vxpass", "serve", "--at", "51.4779,-0.0015,46,Greenwich",
                                    "--listen", "127.0.0.1:0", "--now", "2018-01-21T17:00Z", src + "amateur.tle"});
    ASSERT_GT(s.port, 0) << s.first_line;
    EXPECT_EQ(s.first_line.rfind("vxpass: serving http://127.0.0.1:", 0), 0u) << s.first_line;
    std::string index = http_get(s.port, "/");
    EXPECT_NE(index.find("\r\n\r\n" + read_file(prefix + "/share/zorvex/web/index.html")), std::string::npos);
    std::string map = http_get(s.port, "/api/map.svg?sat=25544");
    EXPECT_EQ(map.rfind("HTTP/1.1 200 OK", 0), 0u) << map.substr(0, 200);
    EXPECT_NE(map.find("class=\"land\""), std::string::npos);
    run_result end = stop_served(&s);
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.err, "");
}

/* The HTTP library (with its TLS and compression libraries) is loaded
 * by the server alone, from its module: the planner's every other run
 * starts without it. */
TEST_F(Install, OnlyTheServerLoadsTheHttpLibrary)
{
    run_result deps = run_program({prefix + "/bin/vxpass", "--version"}, {"LD_TRACE_LOADED_OBJECTS=1"});
    ASSERT_EQ(deps.status, 0) << deps.err;
    EXPECT_NE(deps.out.find("libc.so"), std::string::npos) << deps.out;
    for (const char *lib : {"httplib", "libssl", "libcrypto", "brotli"})
        EXPECT_EQ(deps.out.find(lib), std::string::npos) << lib << "\n" << deps.out;
    const std::string module = prefix + "/lib/zorvex/zorvex-http.so";
    ASSERT_TRUE(file_exists(module));
    run_result mod = run_program({"/usr/bin/ldd", module});
    EXPECT_NE(mod.out.find("libcpp-httplib"), std::string::npos) << mod.out;
}

/* A server whose HTTP module is missing says so, and serves nothing. */
TEST_F(Install, AServerWithoutItsModuleSaysSo)
{
    const std::string bin = make_temp_dir() + "/bin";
    ASSERT_EQ(run_program({"/bin/mkdir", "-p", bin}).status, 0);
    ASSERT_EQ(run_program({"/bin/cp", prefix + "/bin/vxpass", bin + "/vxpass"}).status, 0);
    const std::string src = std::string(ZORVEX_SOURCE_DIR);
    run_result r = run_program({bin + "/vxpass", "serve", "--at", "51.48,0", "--listen", "127.0.0.1:0", "--web",
                                src + "/web", "--land", src + "/data/land-110m.json", src + "/data/amateur.tle"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("vxpass: cannot load the HTTP module: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zorvex-http.so"), std::string::npos) << r.err;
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
