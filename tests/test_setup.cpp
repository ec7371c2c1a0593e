/* scripts/setup, the start of the README's two commands: what it installs
 * and how, when it configures, and what it says where it cannot install.
 * It runs on a copy of the script and its package list, with stand-ins
 * for dpkg-query, apt-get, sudo, id and cmake on a PATH of their own that
 * log each call; the stand-ins' log is what the script did. */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "run.h"

namespace {

const std::string SRC = ZORVEX_SOURCE_DIR;

struct package {
    std::string name, group, provides;
};

/* The lines of scripts/packages.txt. */
std::vector<package> package_list()
{
    std::vector<package> list;
    std::string text = read_file(SRC + "/scripts/packages.txt");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::smatch m;
        if (std::regex_match(line, m, std::regex(R"((\S+)\s+(\S+)\s+(.*))")))
            list.push_back({m[1], m[2], m[3]});
        else
            ADD_FAILURE() << "a line of packages.txt without package, group and what it provides: " << line;
    }
    return list;
}

std::vector<std::string> names_of(const std::string &group)
{
    std::vector<std::string> names;
    for (const package &p : package_list())
        if (p.group == group) names.push_back(p.name);
    return names;
}

std::string joined(const std::vector<std::string> &words)
{
    std::string s;
    for (const std::string &w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

void write_script(const std::string &path, const std::string &text)
{
    write_file(path, "#!/bin/sh\n" + text);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

/* Stand-ins that log "NAME ARGS" (apt-get also its DEBIAN_FRONTEND) to
 * $SETUP_LOG. dpkg-query knows the packages of $STUB_INSTALLED; apt-get
 * ends with $STUB_APT_STATUS; id says $STUB_UID; cmake --version says
 * $STUB_CMAKE_VERSION (3.25.1 by default); sudo runs its command
 * after its VAR=value words. `tools` names the ones to make. */
std::string stub_dir(const std::set<std::string> &tools)
{
    std::string dir = make_temp_dir();
    const struct {
        const char *name, *body;
    } stubs[] = {
        {"dpkg-query", "printf '%s\\n' \"dpkg-query $*\" >>\"$SETUP_LOG\"\nshift 2\nfor p in \"$@\"; do\n"
                       "  case \" $STUB_INSTALLED \" in *\" $p \"*) echo \"ii  $p\" ;; *) echo \"no $p\" >&2 ;; esac\n"
                       "done\n"},
        {"apt-get", "echo \"apt-get $* [$DEBIAN_FRONTEND]\" >>\"$SETUP_LOG\"\nexit \"${STUB_APT_STATUS:-0}\"\n"},
        {"sudo", "echo \"sudo $*\" >>\"$SETUP_LOG\"\n"
                 "while case $1 in *=*) true ;; *) false ;; esac; do export \"$1\"; shift; done\nexec \"$@\"\n"},
        {"id", "echo \"$STUB_UID\"\n"},
        {"cmake", "if [ \"$1\" = --version ]; then echo \"cmake version ${STUB_CMAKE_VERSION:-3.25.1}\"; exit; fi\n"
                  "echo \"cmake $*\" >>\"$SETUP_LOG\"\n"},
    };
    for (const auto &s : stubs)
        if (tools.count(s.name) != 0) write_script(dir + "/" + s.name, s.body);
    return dir;
}

const std::set<std::string> ALL_TOOLS = {"dpkg-query", "apt-get", "sudo", "id", "cmake"};

/* A tree holding the script and its list, optionally a configured build/. */
std::string tree_with_script(bool configured)
{
    std::string tree = make_temp_dir();
    mkdir((tree + "/scripts").c_str(), 0755);
    write_file(tree + "/scripts/setup", read_file(SRC + "/scripts/setup"));
    write_file(tree + "/scripts/packages.txt", read_file(SRC + "/scripts/packages.txt"));
    if (configured) {
        mkdir((tree + "/build").c_str(), 0755);
        write_file(tree + "/build/CMakeCache.txt", "");
        write_file(tree + "/build/Makefile", "");
    }
    return tree;
}

struct setup_run {
    run_result r;
    std::string log;
};

/* Runs the script of `tree` from another directory, as bash runs it. */
setup_run run_setup(const std::string &tree, const std::string &stubs, const std::vector<std::string> &installed,
                    const std::string &uid, const std::vector<std::string> &args = {},
                    const std::string &apt_status = "0", const std::string &cmake_version = "3.25.1")
{
    std::string log = make_temp_dir() + "/log";
    write_file(log, "");
    std::vector<std::string> argv = {"/bin/bash", tree + "/scripts/setup"};
    argv.insert(argv.end(), args.begin(), args.end());
    run_result r = run_program(argv,
                               {"PATH=" + stubs, "SETUP_LOG=" + log, "STUB_INSTALLED=" + joined(installed),
                                "STUB_UID=" + uid, "STUB_APT_STATUS=" + apt_status, "STUB_CMAKE_VERSION=" + cmake_version, "DEBIAN_FRONTEND"},
                               make_temp_dir());
    return {r, read_file(log)};
}

/* Every package of `group` but those of `leave_out`. */
std::vector<std::string> all_but(const std::string &group, const std::set<std::string> &leave_out)
{
    std::vector<std::string> kept;
    for (const std::string &n : names_of(group))
        if (leave_out.count(n) == 0) kept.push_back(n);
    return kept;
}

} // namespace

/* The paths through the script: what it runs, in order, and its status. */
TEST(Setup, InstallsWhatIsMissingThenConfigures)
{
    const std::vector<std::string> build = names_of("build"), ci = names_of("ci");
    ASSERT_GE(build.size(), 3U);
    ASSERT_FALSE(ci.empty());
    const std::string query = "dpkg-query -W -f=${db:Status-Abbrev} ${Package}\\n ";
    const std::string configure = "cmake -S . -B build\n";
    /* Two missing packages, in the list's order whatever their place. */
    const std::vector<std::string> two = {build[1], build.back()};
    const std::string install_two = "apt-get install -y --no-install-recommends " + joined(two) + " [noninteractive]\n";
    const std::string update = "apt-get update [noninteractive]\n";
    const std::vector<std::string> have_all = all_but("build", {}), have_but_two = all_but("build", {two[0], two[1]});

    const struct {
        const char *what;
        bool configured;
        std::vector<std::string> installed;
        std::string uid;
        std::vector<std::string> args;
        std::string log;
        int status;
    } cases[] = {
        {"all there, build/ configured: nothing", true, have_all, "1000", {}, query + joined(build) + "\n", 0},
        {"all there, build/ not configured", false, have_all, "1000", {}, query + joined(build) + "\n" + configure, 0},
        {"two missing, as root: apt-get update first, then only those two, then configure again", true, have_but_two,
         "0", {}, query + joined(build) + "\n" + update + install_two + configure, 0},
        {"two missing, not root: through sudo", true, have_but_two, "1000", {},
         query + joined(build) + "\nsudo DEBIAN_FRONTEND=noninteractive apt-get update\n" + update +
             "sudo DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends " + joined(two) + "\n" +
             install_two + configure,
         0},
        {"--ci: CI's own packages, no configuring", false, have_all, "0", {"--ci"},
         query + joined(ci) + "\n" + update + "apt-get install -y --no-install-recommends " + joined(ci) +
             " [noninteractive]\n",
         0},
        {"--ci with CI's packages there: nothing", false, names_of("ci"), "0", {"--ci"}, query + joined(ci) + "\n", 0},
    };
    for (const auto &c : cases) {
        setup_run s = run_setup(tree_with_script(c.configured), stub_dir(ALL_TOOLS), c.installed, c.uid, c.args);
        EXPECT_EQ(s.r.status, c.status) << c.what << "\n" << s.r.err;
        EXPECT_EQ(s.log, c.log) << c.what;
        if (s.log.find("apt-get install") == std::string::npos) {
            EXPECT_EQ(s.r.out + s.r.err, "") << c.what << ": nothing to do is said with nothing";
        }
    }
}

/* Being told which way it installs. */
TEST(Setup, SaysHowItInstalls)
{
    const std::vector<std::string> build = names_of("build");
    const std::vector<std::string> have = all_but("build", {build[0]});
    setup_run root = run_setup(tree_with_script(true), stub_dir(ALL_TOOLS), have, "0");
    EXPECT_EQ(root.r.out, "scripts/setup: installing " + build[0] + "\n");
    setup_run user = run_setup(tree_with_script(true), stub_dir(ALL_TOOLS), have, "1000");
    EXPECT_EQ(user.r.out, "scripts/setup: not root: installing through sudo: " + build[0] + "\n");
}

/* Where it cannot install it says what to install and fails, before any
 * configuring: no apt at all, or not root without sudo, or apt-get
 * failing. */
TEST(Setup, FailsClearlyWhereItCannotInstall)
{
    const std::vector<std::string> build = names_of("build");
    const std::vector<std::string> have = all_but("build", {build[0], build[2]});

    setup_run no_apt = run_setup(tree_with_script(false), stub_dir({"id", "sudo", "cmake"}), {}, "0");
    EXPECT_EQ(no_apt.r.status, 1);
    EXPECT_EQ(no_apt.log, "");
    EXPECT_EQ(no_apt.r.out, "");
    EXPECT_NE(no_apt.r.err.find("there is no apt-get here"), std::string::npos) << no_apt.r.err;
    /* Its lines "  PACKAGE  PROVIDES": the build's packages, not CI's. */
    std::set<std::string> listed;
    const std::regex line(R"(\n  (\S+) +(.*))");
    for (std::sregex_iterator m(no_apt.r.err.begin(), no_apt.r.err.end(), line), end; m != end; ++m)
        listed.insert((*m)[1].str() + " | " + (*m)[2].str());
    std::set<std::string> build_lines;
    for (const package &p : package_list())
        if (p.group == "build") build_lines.insert(p.name + " | " + p.provides);
    EXPECT_EQ(listed, build_lines) << no_apt.r.err;

    setup_run no_sudo = run_setup(tree_with_script(false), stub_dir({"dpkg-query", "apt-get", "id", "cmake"}), have,
                                  "1000");
    EXPECT_EQ(no_sudo.r.status, 1);
    EXPECT_EQ(no_sudo.log.find("apt-get"), std::string::npos) << no_sudo.log;
    EXPECT_EQ(no_sudo.log.find("cmake -S"), std::string::npos) << no_sudo.log;
    EXPECT_NE(no_sudo.r.err.find("apt-get update && apt-get install -y --no-install-recommends " + build[0] + " " +
                                 build[2] + "\n"),
              std::string::npos)
        << no_sudo.r.err;

    setup_run apt_fails = run_setup(tree_with_script(false), stub_dir(ALL_TOOLS), have, "0", {}, "100");
    EXPECT_NE(apt_fails.r.status, 0);
    EXPECT_EQ(apt_fails.log.find("cmake -S"), std::string::npos) << apt_fails.log;

    /* Ubuntu 22.04's CMake is older than the build's floor: said before
     * configuring, which would fail further on with CMake's own words. */
    setup_run old_cmake = run_setup(tree_with_script(false), stub_dir(ALL_TOOLS), all_but("build", {}), "0", {}, "0",
                                    "3.22.1");
    EXPECT_EQ(old_cmake.r.status, 1);
    EXPECT_EQ(old_cmake.log.find("cmake -S"), std::string::npos) << old_cmake.log;
    EXPECT_NE(old_cmake.r.err.find("CMake 3.22.1 is older than the 3.25 the build needs"), std::string::npos)
        << old_cmake.r.err;
    setup_run new_cmake = run_setup(tree_with_script(false), stub_dir(ALL_TOOLS), all_but("build", {}), "0", {}, "0",
                                    "3.31.6");
    EXPECT_EQ(new_cmake.r.status, 0) << new_cmake.r.err;

    setup_run bad = run_setup(tree_with_script(true), stub_dir(ALL_TOOLS), {}, "0", {"--bogus"});
    EXPECT_EQ(bad.r.status, 2);
    EXPECT_EQ(bad.log, "");
}

/* Every package the build looks for is in the list: each find_package
 * and find_library of the CMake files names what a "build" line of
 * packages.txt provides. */
TEST(Setup, ListHoldsWhatTheBuildLooksFor)
{
    std::string provided;
    for (const package &p : package_list())
        if (p.group == "build") provided += p.provides + "\n";
    size_t looked_for = 0;
    for (const char *file : {"/CMakeLists.txt", "/tools/CMakeLists.txt", "/tests/CMakeLists.txt",
                             "/bench/CMakeLists.txt", "/fuzz/CMakeLists.txt"}) {
        if (!file_exists(SRC + file)) continue;
        const std::string text = read_file(SRC + file);
        const std::regex finds(R"(find_package\((\w+)|find_library\(\w+ NAMES ([\w.+-]+))");
        for (std::sregex_iterator m(text.begin(), text.end(), finds), end; m != end; ++m) {
            const std::string name = (*m)[1].matched ? (*m)[1].str() : (*m)[2].str();
            ++looked_for;
            EXPECT_TRUE(std::regex_search(provided, std::regex("(package|library) " + name + "\\b")))
                << file << " looks for " << name << ", which no build package of scripts/packages.txt provides";
        }
    }
    EXPECT_GT(looked_for, 0U);
}
