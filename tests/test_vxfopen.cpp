/* Finding the data files: the VANTORIX directory, then the current one. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "child.h"
#include "run.h"
#include "vxfiles.h"

namespace {

constexpr size_t DATA_DIR_CHARS = 40;  /* characters of VANTORIX that count */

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

/* Only the first 40 characters of VANTORIX name the directory. */
TEST(VxFopen, VantorixLongerThanFortyCharacters)
{
    std::string base = make_temp_dir();
    ASSERT_LT(base.size() + 2, DATA_DIR_CHARS);
    std::string dir40 = base + "/" + std::string(DATA_DIR_CHARS - base.size() - 1, 'd');
    ASSERT_EQ(dir40.size(), DATA_DIR_CHARS);
    ASSERT_EQ(mkdir(dir40.c_str(), 0700), 0);
    write_file(dir40 + "/VX.ORB", "forty");
    /* the whole value is a real directory too, holding another file */
    std::string longer = dir40 + "longer";
    ASSERT_EQ(mkdir(longer.c_str(), 0700), 0);
    write_file(longer + "/VX.ORB", "whole");
    std::string cwd = dir_with("VX.ORB", "cwd");
    EXPECT_EQ(open_through(longer.c_str(), cwd, "VX.ORB"), "forty");
    EXPECT_EQ(open_through((dir40 + "/ignored/part").c_str(), cwd, "VX.ORB"), "forty");
    /* without the file in the cut directory the current one is used, never
     * the whole value */
    unlink((dir40 + "/VX.ORB").c_str());
    EXPECT_EQ(open_through(longer.c_str(), cwd, "VX.ORB"), "cwd");
    /* a value of exactly 40 characters is used whole */
    write_file(dir40 + "/VX.ORB", "forty");
    EXPECT_EQ(open_through(dir40.c_str(), cwd, "VX.ORB"), "forty");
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
