/* Finding the data files: the VANTORIX directory, then the current one. */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "child.h"
#include "run.h"
#include "vxfiles.h"
#include "vxsearch.h"

namespace {

/* A data directory as long as a build's in a deep checkout, and the
 * length at which the lookup used to cut it. */
constexpr size_t LONG_DIR_LENGTH = 70;
constexpr size_t CUT_LENGTH = 40;

/* Opens `name` through vx_fopen in a child with VANTORIX set to `vantorix`
 * (null: unset) and working directory `cwd`; returns what the stream
 * reads, or "(null)". */
std::string open_through(const char *vantorix, const std::string &cwd, const char *name, const char *mode = "rb")
{
    run_result r = run_in_child([&] {
        if (vantorix != nullptr) setenv("VANTORIX", vantorix, 1);
        else unsetenv("VANTORIX");
        if (chdir(cwd.c_str()) != 0) _exit(99);
        FILE *f = vx_fopen(name, mode);
        if (f == nullptr) {
            fputs("(null)", stdout);
            return;
        }
        char buf[256];
        size_t n = fread(buf, 1, sizeof buf, f);
        fwrite(buf, 1, n, stdout);
        fclose(f);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "vx_fopen prints nothing";
    return r.out;
}

/* A directory holding one file `name` with content `text`. */
std::string dir_with(const std::string &name, const std::string &text)
{
    std::string d = make_temp_dir();
    write_file(d + "/" + name, text);
    return d;
}

} // namespace

TEST(VxFopen, UnsetVantorixUsesTheCurrentDirectory)
{
    std::string cwd = dir_with("vx.ini", "cwd");
    EXPECT_EQ(open_through(nullptr, cwd, "vx.ini"), "cwd");
    EXPECT_EQ(open_through(nullptr, make_temp_dir(), "vx.ini"), "(null)");
}

TEST(VxFopen, DataDirectoryFirstThenCurrentDirectory)
{
    std::string data = dir_with("VX.ORB", "data");
    std::string cwd = dir_with("VX.ORB", "cwd");
    std::string empty = make_temp_dir();
    EXPECT_EQ(open_through(data.c_str(), cwd, "VX.ORB"), "data");
    /* a separator at the end of the value is harmless here */
    EXPECT_EQ(open_through((data + "/").c_str(), cwd, "VX.ORB"), "data");
    /* the data directory lacks the file, or does not exist, or is a file */
    EXPECT_EQ(open_through(empty.c_str(), cwd, "VX.ORB"), "cwd");
    EXPECT_EQ(open_through((empty + "/missing").c_str(), cwd, "VX.ORB"), "cwd");
    EXPECT_EQ(open_through((cwd + "/VX.ORB").c_str(), cwd, "VX.ORB"), "cwd");
    EXPECT_EQ(open_through(empty.c_str(), empty, "VX.ORB"), "(null)");
}

/* An empty value still makes a directory part: the path starts at the
 * root, and the bare name is the fallback. */
TEST(VxFopen, EmptyVantorixMeansTheRoot)
{
    std::string cwd = dir_with("vx.ini", "cwd");
    EXPECT_EQ(open_through("", cwd, "vx.ini"), "cwd");
    ASSERT_TRUE(file_exists("/etc/hostname") || file_exists("/etc/passwd"));
    const char *rooted = file_exists("/etc/hostname") ? "etc/hostname" : "etc/passwd";
    EXPECT_NE(open_through("", cwd, rooted), "(null)");
    EXPECT_EQ(open_through(nullptr, cwd, rooted), "(null)");
}

/* With an empty value the root's entries are matched without regard to
 * case too. The root seen is a scratch directory: the child makes it
 * its root (chroot, in a user namespace of its own when it is not
 * privileged), so nothing is written to the real one. */
TEST(VxFopen, EmptyVantorixFindsAnotherCaseAtTheRoot)
{
    std::string root = dir_with("Vx.Orb", "root");
    ASSERT_EQ(mkdir((root + "/cwd").c_str(), 0700), 0);
    run_result r = run_in_child([&] {
        if (chroot(root.c_str()) != 0 && (unshare(CLONE_NEWUSER) != 0 || chroot(root.c_str()) != 0)) {
            fputs("(no chroot)", stdout);
            return;
        }
        if (chdir("/cwd") != 0) _exit(99);
        setenv("VANTORIX", "", 1);
        for (const char *name : {"VX.ORB", "vx.orb", "VX.QTH"}) {
            FILE *f = vx_fopen(name, "rb");
            char buf[64] = "";
            if (f != nullptr) {
                buf[fread(buf, 1, sizeof buf - 1, f)] = '\0';
                fclose(f);
            }
            printf("%s:%s\n", name, f != nullptr ? buf : "(null)");
        }
    });
    ASSERT_EQ(r.status, 0) << r.err;
    if (r.out == "(no chroot)") GTEST_SKIP() << "no way to give a child a root of its own here";
    EXPECT_EQ(r.out, "VX.ORB:root\nvx.orb:root\nVX.QTH:(null)\n");
}

/* The whole value names the directory, however long: a data directory
 * of 70 characters is used as it is, never its first 40 characters
 * (which here name a directory too, holding another file). */
TEST(VxFopen, VantorixIsUsedWhole)
{
    std::string base = make_temp_dir();
    ASSERT_LT(base.size() + 2, CUT_LENGTH);
    std::string cut = base + "/" + std::string(CUT_LENGTH - base.size() - 1, 'd');
    std::string whole = cut + std::string(LONG_DIR_LENGTH - CUT_LENGTH, 'd');
    ASSERT_EQ(whole.size(), LONG_DIR_LENGTH);
    ASSERT_EQ(mkdir(cut.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(whole.c_str(), 0700), 0);
    write_file(cut + "/VX.ORB", "cut");
    write_file(whole + "/VX.ORB", "whole");
    write_file(whole + "/Vx.Qth", "whole, other case");
    std::string cwd = dir_with("VX.ORB", "cwd");
    EXPECT_EQ(open_through(whole.c_str(), cwd, "VX.ORB"), "whole");
    EXPECT_EQ(open_through(whole.c_str(), cwd, "VX.qth"), "whole, other case");
    EXPECT_EQ(open_through((cut + "/not/there").c_str(), cwd, "VX.ORB"), "cwd");
    /* without the file there the current directory is next */
    unlink((whole + "/VX.ORB").c_str());
    EXPECT_EQ(open_through(whole.c_str(), cwd, "VX.ORB"), "cwd");
}

/* A value longer than a path may be names no directory: the current
 * directory is tried, as for a directory that is not there. A long path
 * that fits is opened whole (a chain of directories close to the limit,
 * reached through a relative value). */
TEST(VxFopen, VantorixAtThePathLimit)
{
    std::string cwd = dir_with("VX.ORB", "cwd");
    std::string too_long(PATH_MAX + 10, 'x');
    too_long[0] = '/';
    EXPECT_EQ(open_through(too_long.c_str(), cwd, "VX.ORB"), "cwd");
    EXPECT_EQ(open_through(too_long.c_str(), make_temp_dir(), "VX.ORB"), "(null)");

    /* "d/d/.../d" under cwd, PATH_MAX - 20 characters long, made and
     * removed one level at a time (its whole path is too long to name) */
    std::string rel = "d";
    while (rel.size() + 2 < PATH_MAX - 20) rel += "/d";
    const size_t depth = (rel.size() + 1) / 2;
    auto in_chain = [&](bool make) {
        return run_in_child([&] {
            if (chdir(cwd.c_str()) != 0) _exit(99);
            size_t level = 0;
            for (; level < depth; ++level)
                if ((make && mkdir("d", 0700) != 0) || chdir("d") != 0) break;
            if (level < depth) _exit(98);
            if (make) {
                write_file("VX.ORB", "deep");
                return;
            }
            unlink("VX.ORB");
            for (; level > 0; --level)
                if (chdir("..") != 0 || rmdir("d") != 0) _exit(97);
        });
    };
    ASSERT_EQ(in_chain(true).status, 0);
    EXPECT_EQ(open_through(rel.c_str(), cwd, "VX.ORB"), "deep");
    EXPECT_EQ(open_through((rel + "/" + std::string(30, 'x')).c_str(), cwd, "VX.ORB"), "cwd");
    EXPECT_EQ(in_chain(false).status, 0);
}

/* The tools say where they looked: the text names the paths that
 * vx_fopen tries, in its order. */
TEST(VxFopen, SearchTextNamesThePathsTried)
{
    const std::string long_dir = "/" + std::string(LONG_DIR_LENGTH - 1, 'v');
    const std::string too_long = "/" + std::string(PATH_MAX, 'v');
    const struct {
        const char *vantorix;
        std::string text;
    } cases[] = {
        {nullptr, "./VX.ORB, names in any case (VANTORIX is not set)"},
        {"build/data", "build/data/VX.ORB (VANTORIX) and ./VX.ORB, names in any case"},
        {"", "/VX.ORB (VANTORIX) and ./VX.ORB, names in any case"},
        {long_dir.c_str(), long_dir + "/VX.ORB (VANTORIX) and ./VX.ORB, names in any case"},
        {too_long.c_str(), "./VX.ORB, names in any case (VANTORIX is too long for a path: " +
                               std::to_string(too_long.size()) + " characters)"},
    };
    for (const auto &c : cases) {
        run_result r = run_in_child([&] {
            if (c.vantorix != nullptr) setenv("VANTORIX", c.vantorix, 1);
            else unsetenv("VANTORIX");
            fputs(vx_search_text("VX.ORB").c_str(), stdout);
        });
        EXPECT_EQ(r.out, c.text);
    }
}

/* The run: zorvex and vxpass with VANTORIX set to a data
 * directory of 70 characters, made by the build, find the files there;
 * and vxpass, without them, names what it tried. */
TEST(VxFopen, ProgramsUseALongDataDirectory)
{
    std::string base = make_temp_dir();
    std::string dir = base + "/" + std::string(LONG_DIR_LENGTH - base.size() - 1, 'd');
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string sample = std::string(ZORVEX_BINARY_DIR) + "/data";
    write_file(dir + "/VX.ORB", read_file(sample + "/VX.ORB"));
    write_file(dir + "/VX.QTH", read_file(sample + "/VX.QTH"));
    const std::string cwd = make_temp_dir();
    const std::vector<std::string> env = {"VANTORIX=" + dir, "TZ=UTC0"};

    run_result z = run_program({ZORVEX_EXE, "-d", "-t", "58139", "ISS (ZARYA)"}, env, cwd);
    EXPECT_EQ(z.status, 0) << z.err;
    EXPECT_EQ(z.out, "ISS (ZARYA)          58139.02785545 58139.03536842 89\n");
#ifdef VXPASS_EXE
    const std::vector<std::string> vxpass = {VXPASS_EXE, "-s", "ISS (ZARYA)", "--station", "Greenwich", "--from",
                                             "58139", "--days", "0.05", "--format", "csv"};
    run_result p = run_program(vxpass, env, cwd);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.out.find("\nISS (ZARYA),,Greenwich,2018-01-21T00:40:06.711Z,"), std::string::npos) << p.out;

    unlink((dir + "/VX.ORB").c_str());
    p = run_program(vxpass, env, cwd);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, "vxpass: no element file given and no VX.ORB found at " + dir +
                         "/VX.ORB (VANTORIX) and ./VX.ORB, names in any case; --db FILE names one\n");
    unlink((dir + "/VX.QTH").c_str());
    p = run_program({VXPASS_EXE, "--from", "58139", std::string(ZORVEX_SOURCE_DIR) + "/data/amateur.tle"}, env, cwd);
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find("keep a VX.QTH where VANTORIX points (none at " + dir +
                         "/VX.QTH (VANTORIX) and ./VX.QTH, names in any case)\n"),
              std::string::npos)
        << p.err;
#endif
    /* zorvex's own message stays as it was */
    unlink((dir + "/VX.QTH").c_str());
    z = run_program({ZORVEX_EXE, "-d", "-t", "58139", "ISS (ZARYA)"}, env, cwd);
    EXPECT_EQ(z.status, 1);
    EXPECT_EQ(z.err.substr(0, 30), "Can't find the VX.ORB file.\n\a\n");
}

/* Names are matched without regard to case, exact spelling first. */
TEST(VxFopen, NamesDifferingInCase)
{
    std::string empty = make_temp_dir();
    struct row {
        const char *stored;
        const char *asked;
    };
    const row rows[] = {
        {"VX.QTH", "VX.qth"}, {"vx.qth", "VX.qth"}, {"Vx.QtH", "VX.qth"},
        {"VX.orb", "VX.ORB"}, {"VX.INI", "vx.ini"},
    };
    for (const row &r : rows) {
        std::string data = dir_with(r.stored, r.stored);
        EXPECT_EQ(open_through(data.c_str(), empty, r.asked), r.stored) << r.asked;
        /* also in the current directory */
        EXPECT_EQ(open_through(nullptr, data, r.asked), r.stored) << r.asked;
        EXPECT_EQ(open_through(empty.c_str(), data, r.asked), r.stored) << r.asked;
    }
    /* the exact name wins over another spelling */
    std::string both = dir_with("VX.QTH", "upper");
    write_file(both + "/VX.qth", "exact");
    EXPECT_EQ(open_through(both.c_str(), empty, "VX.qth"), "exact");
    /* the data directory's other spelling wins over the current
     * directory's exact one */
    std::string data = dir_with("vx.qth", "data");
    std::string cwd = dir_with("VX.qth", "cwd");
    EXPECT_EQ(open_through(data.c_str(), cwd, "VX.qth"), "data");
    /* a name that only shares a prefix is not taken */
    std::string near_miss = dir_with("VX.QTHX", "x");
    write_file(near_miss + "/VX.QT", "y");
    EXPECT_EQ(open_through(near_miss.c_str(), empty, "VX.qth"), "(null)");
}

/* Whether a failed search found the file without being able to open it
 * (the loaders then call the file damaged) or found nothing there (no
 * such file: the station file is optional). A VANTORIX that names a file
 * or a missing directory finds nothing; a link loop in the file's place
 * is found. */
TEST(VxFopen, FailureTellsFoundFromMissing)
{
    std::string cwd = make_temp_dir();
    std::string plain = dir_with("VX.ORB", "x") + "/VX.ORB";
    std::string missing = make_temp_dir() + "/missing";
    std::string loop = make_temp_dir();
    ASSERT_EQ(symlink("VX.QTH", (loop + "/VX.QTH").c_str()), 0);
    const struct {
        const char *what;
        std::string vantorix;
        bool found;
    } cases[] = {
        {"empty directory", make_temp_dir(), false},
        {"VANTORIX names a file", plain, false},
        {"VANTORIX names a missing directory", missing, false},
        {"a link to itself", loop, true},
    };
    for (const auto &c : cases) {
        run_result r = run_in_child([&] {
            setenv("VANTORIX", c.vantorix.c_str(), 1);
            if (chdir(cwd.c_str()) != 0) _exit(99);
            bool found = false;
            FILE *f = vx_fopen_found("VX.QTH", "rb", &found);
            printf("%s %s", f == nullptr ? "null" : "open", found ? "found" : "missing");
        });
        EXPECT_EQ(r.out, std::string("null ") + (c.found ? "found" : "missing")) << c.what;
    }
}

/* The three files through their readers' own modes. */
TEST(VxFopen, ModeIsPassedOn)
{
    std::string data = dir_with("vx.ini", "text\n");
    EXPECT_EQ(open_through(data.c_str(), make_temp_dir(), "vx.ini", "r"), "text\n");
    /* a mode that cannot open the file fails both attempts */
    EXPECT_EQ(open_through(data.c_str(), data, "vx.ini", "bogus"), "(null)");
}
