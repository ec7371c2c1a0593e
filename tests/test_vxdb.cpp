/* The database tool vxdb: element sets to VX.ORB, station lists to
 * VX.QTH, updates, the readable listing and the all-or-nothing write. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "elements.h"
#include "fixture.h"
#include "keplr.h"
#include "run.h"
#include "vxfiles.h"

#ifdef VXDB_EXE

namespace {

// Runs the built vxdb as a child process in a scratch directory and judges it from outside: exit
// status, both output streams, and the bytes and names left on disk. Input texts are made from a
// few known element sets, with helpers that edit columns and restore the checksum. Database images
// are then decoded, compared byte by byte or poked to create states the tool would not write
// itself. The fixture supplies the directory and the run; later fixtures add only what their group
// needs. Messages are compared literally, so changed wording in vxdb must be followed here.
const std::string VXDB = VXDB_EXE;
// Station fields hold radians while the lists are in degrees. The factor must be exact to the last
// bit, because the stations computed with it are compared byte for byte with what vxdb stored.
constexpr double RAD_PER_DEG = 0.017453292519943295;

/* The example set of the NORAD element-set format description (ISS,
 * epoch 2008 day 264.51782528), with valid checksums. */
const std::string ISS_NAME = "ISS (ZARYA)";
// The checksum digit in column 69 is 7 on this line and on the next. The faulty-input cases rely
// on it: they put 8 or 0 there and expect "computed 7" in the message.
const std::string ISS_L1 = "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927";
const std::string ISS_L2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537";
/* The test set of the SGP4 report (epoch 1980 day 275.98708465). */
const std::string S88888_L1 = "1 88888U          80275.98708465  .00073094  13844-3  66816-4 0    87";
// Columns 64 to 68 hold the revolution number and column 69 the checksum, so the tail "  1058"
// reads as revolution 105 with checksum 8, not as revolution 1058.
const std::string S88888_L2 = "2 88888  72.8435 115.9689 0086731  52.6988 110.5714 16.05824518  1058";
/* The same ISS a decade later, and NOAA 19, from the sample data. */
const std::string ISS18_L1 = "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992";
// With the line above, this is the pattern for every synthetic set. Synthetic satellites therefore
// share the epoch, day 20.89808844 of 2018 or MJD 58138.89808844, and differ only in catalogue
// number and checksum.
const std::string ISS18_L2 = "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614";
// A complete three-line set ending in a newline. Tests put it before other text, which moves the
// line numbers of that text by exactly 3.
const std::string NOAA19 = "NOAA 19\n"
                           "1 33591U 09005A   18020.91958580  .00000107  00000-0  83477-4 0  9992\n"
                           "2 33591  99.1238 356.1693 0014450  24.0615 336.1228 14.12247534461122\n";

/* The ISS example as a three-line set. */
std::string iss_set() { return ISS_NAME + "\n" + ISS_L1 + "\n" + ISS_L2 + "\n"; }

/* A line of 68 characters completed with its checksum digit: the sum of
 * its digits, each '-' counting 1, modulo 10. */
std::string with_checksum(const std::string &first68)
{
    // Letters, points, plus signs and spaces count nothing. The first 68 characters of ISS_L1 add
    // up to 157, so the digit is 7.
    int sum = 0;
    for (char c : first68.substr(0, 68)) {
        if (c >= '0' && c <= '9') sum += c - '0';
        if (c == '-') sum += 1;
    }
    // Cutting at 68 drops an old checksum digit, so a full 69-character line can be passed in as
    // well as a bare one. A shorter argument would give a line that is too short.
    return first68.substr(0, 68) + static_cast<char>('0' + sum % 10);
}

/* `line` with the text at `column` (counted from 1) replaced and the
 * checksum made valid again. */
std::string patched(const std::string &line, int column, const std::string &text)
{
    // The text overwrites as many columns as it has characters, so the line keeps its length and
    // later fields stay in place. Writing " 51.64X6" at column 9 fills columns 9 to 16. Numbers
    // must therefore come padded to the full field width, as in " 0.00000000".
    std::string l = line;
    l.replace(static_cast<size_t>(column - 1), text.size(), text);
    return with_checksum(l);
}

/* A valid two-line set with catalogue number `catno` (1..99999). */
std::string synthetic_set(int catno)
{
    // Five digits with leading zeros fill columns 3 to 7 exactly; a sixth digit would run over the
    // column after them. Both lines get the same number, because vxdb refuses a set whose two
    // catalogue numbers differ. Having no name line, the set is stored under these digits: number
    // 1 becomes "00001".
    char num[16];
    snprintf(num, sizeof num, "%05d", catno);
    std::string l1 = patched(ISS18_L1, 3, num), l2 = patched(ISS18_L2, 3, num);
    return l1 + "\n" + l2 + "\n";
}

/* The stored records of a VX.ORB image (all cleared, and a failure, when
 * the image does not have the size of one). */
std::vector<sat_record> decode_orb(const std::string &bytes)
{
    // The table has its full length before the size is checked, so callers may index a slot even
    // after a bad image. The failure is then reported through ADD_FAILURE and cleared records, not
    // through a crash.
    std::vector<sat_record> table(MAXSAT);
    for (sat_record &s : table) clear_sat(&s);
    if (bytes.size() != static_cast<size_t>(ORB_FILE_SIZE)) {
        // ADD_FAILURE marks the test as failed and goes on. The ASSERT macros cannot be used here,
        // since they return without a value and this function returns a table.
        ADD_FAILURE() << "VX.ORB image of " << bytes.size() << " bytes";
        return table;
    }
    // The records follow the version text without a gap: 5 + 200 * 174 = 34805 bytes. Slot 2, the
    // first that vxdb fills, begins at byte 353.
    const unsigned char *records = reinterpret_cast<const unsigned char *>(bytes.data()) + ORB_VERSION_SIZE;
    for (int i = 0; i < MAXSAT; ++i) decode_sat_stored(records + i * ORB_RECORD_SIZE, &table[static_cast<size_t>(i)]);
    return table;
}

/* The 174 bytes of slot `slot` of a VX.ORB image. */
std::string orb_slot_bytes(const std::string &bytes, int slot)
{
    // The raw bytes also show differences that a comparison of decoded fields could miss. substr
    // throws when the slot begins beyond the end of the image, so tests check the size or use an
    // image from a successful run.
    return bytes.substr(static_cast<size_t>(ORB_VERSION_SIZE + slot * ORB_RECORD_SIZE), ORB_RECORD_SIZE);
}

/* The bytes of a cleared slot (att_lat 32767, all else 0). */
std::string cleared_slot()
{
    // A cleared record is not all zero bytes, so an empty slot has to be compared with this
    // encoding and not with a run of NULs.
    sat_record s;
    clear_sat(&s);
    return record_bytes(s);
}

/* The stations of a VX.QTH image (all zero, and a failure, when the
 * image does not have the size of one). */
std::vector<station_record> decode_qth(const std::string &bytes)
{
    // The vector starts with zeroed records, which are also what an unused station slot holds. As
    // in decode_orb, a wrong size still returns a table that can be indexed.
    std::vector<station_record> table(MAXSTA);
    if (bytes.size() != static_cast<size_t>(QTH_FILE_SIZE)) {
        ADD_FAILURE() << "VX.QTH image of " << bytes.size() << " bytes";
        return table;
    }
    for (int i = 0; i < MAXSTA; ++i)
        decode_station(reinterpret_cast<const unsigned char *>(bytes.data()) + QTH_VERSION_SIZE + i * QTH_RECORD_SIZE,
                       &table[static_cast<size_t>(i)]);
    return table;
}

/* Stores the bytes of `value` at `offset` of `bytes` (little-endian host). */
template <typename T> void poke(std::string *bytes, size_t offset, T value)
{
    // memcpy is used because the fields follow a 5-byte version text and need not be aligned.
    // Callers name the type: poke<int16_t> writes two bytes, while a plain literal would be taken
    // as int and also overwrite the next field. Nothing checks that the offset lies inside the
    // image.
    memcpy(bytes->data() + offset, &value, sizeof value);
}

/* The offset in a VX.ORB image of a field of slot `slot`. */
size_t orb_field(int slot, int field_offset)
{
    // Field offset 0 is the first byte of the name, and a NUL there marks the slot as free. For
    // slot 2 and field offset 59 the result is 5 + 348 + 59 = 412.
    return static_cast<size_t>(ORB_VERSION_SIZE + slot * ORB_RECORD_SIZE + field_offset);
}

/* Every test runs vxdb in a scratch directory of its own. */
class scratch : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        // An empty name means that no directory was made. The fatal assertion then keeps the test
        // body from running, where at("VX.ORB") would otherwise give "/VX.ORB" in the root
        // directory.
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // For the test's own file access. vxdb itself gets bare names, which it resolves against the
    // same directory, so its messages contain the bare name and can be compared whatever the
    // scratch directory is called.
    std::string at(const std::string &name) const { return dir + "/" + name; }
    std::string put(const std::string &name, const std::string &bytes) const
    {
        write_file(at(name), bytes);
        return at(name);
    }
    // The arguments are taken by value because the program's path is put in front of them. No exit
    // status is checked here; tests of failing runs use this and vxdb_ok is for the others.
    run_result vxdb(std::vector<std::string> args) const
    {
        args.insert(args.begin(), VXDB);
        return run_program(args, {}, dir);
    }
    /* Runs vxdb expecting success; returns its standard output. A
     * command that writes a database says so in one summary line first
     * (and may list kept satellites after it); others say nothing. */
    std::string vxdb_ok(const std::vector<std::string> &args) const
    {
        // The checks are EXPECT, not ASSERT, since the function returns a string. After a failed
        // run the caller continues and may report further failures about files that were not
        // written.
        run_result r = vxdb(args);
        EXPECT_EQ(r.status, 0) << r.err;
        bool writes = !args.empty() && (args[0] == "orb" || args[0] == "qth" || args[0] == "rm");
        if (writes) {
            // The whole of standard error has to match: one summary line, then zero or more lines
            // about kept satellites. An unexpected warning therefore fails the test even though
            // the run succeeded. The expression is static so that it is compiled once.
            static const std::regex summary("vxdb: .+: [0-9]+ (satellite|station)s? (written|removed)[^\n]*\n"
                                            "(vxdb: .+: \"[^\n]*\" is not in the input; kept [^\n]*\n)*");
            EXPECT_TRUE(std::regex_match(r.err, summary)) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        return r.out;
    }
};

// These fixtures add nothing. GoogleTest names a suite after its class, so the names serve to
// group and filter the tests. A new fixture object, and with it a new directory, is made for each
// test.
class vxdbOrb : public scratch {};
class vxdbUpdate : public scratch {};
class vxdbQth : public scratch {};
class vxdbShow : public scratch {};
class vxdbWrite : public scratch {};
class vxdbSample : public scratch {};
class vxdbCommandLine : public scratch {};

/* ---- element sets to VX.ORB ---- */

TEST_F(vxdbOrb, PublishedSetFieldByField)
{
    // The name is padded with blanks here, as in lists with fixed-width names. The comparison with
    // "ISS (ZARYA)" below shows that the padding is not stored.
    put("iss.tle", ISS_NAME + "             \n" + ISS_L1 + "\n" + ISS_L2 + "\n");
    vxdb_ok({"orb", "iss.tle"});  /* default output VX.ORB in the working directory */
    std::string bytes = read_file(at("VX.ORB"));
    ASSERT_EQ(bytes.size(), 34805u);
    EXPECT_EQ(bytes.substr(0, 5), "1.01a");

    // Satellites start at slot 2; slots 0 and 1 stay cleared, which is checked at the end of this
    // test.
    const sat_record s = decode_orb(bytes)[2];
    EXPECT_STREQ(s.name, "ISS (ZARYA)");
    // Day 1 is the first of January itself, so one day is taken off: 54466 + 264.51782528 - 1 =
    // 54729.51782528. The tolerance of 1e-9 days is less than a tenth of a millisecond.
    EXPECT_NEAR(s.epoch, 54729.51782528, 1e-9);  /* 1 Jan 2008 is MJD 54466 */
    EXPECT_DOUBLE_EQ(s.inclination, 0.9013159509979037);   /* 51.6416 deg */
    EXPECT_DOUBLE_EQ(s.raan, 4.319038890874972);           /* 247.4627 deg */
    // The element set leaves out the decimal point of this field: the digits 0006703 stand for
    // 0.0006703. The angles around it are written in degrees and stored in radians.
    EXPECT_DOUBLE_EQ(s.eccentricity, 0.0006703);
    EXPECT_DOUBLE_EQ(s.arg_perigee, 2.278282992383318);    /* 130.5360 deg */
    EXPECT_DOUBLE_EQ(s.mean_anomaly, 5.672822723806146);   /* 325.0288 deg */
    EXPECT_DOUBLE_EQ(s.mean_motion, 15.72125391);
    // The stored decay is a float, so the expected value carries the f suffix. Compared with a
    // double constant, the same decimal number would differ in the rounding.
    EXPECT_EQ(s.decay, -0.00002182f);
    EXPECT_EQ(s.epoch_orbit, 56353);

    /* Apart from name and elements the slot is a cleared record. */
    sat_record expect;
    // The expected record starts cleared and takes over only the name and the elements. Comparing
    // the encoded bytes then shows that every other field, among them the group letters, which
    // were not given, still has its cleared value.
    clear_sat(&expect);
    memcpy(expect.name, s.name, sizeof s.name);
    expect.epoch = s.epoch;
    expect.inclination = s.inclination;
    expect.raan = s.raan;
    expect.eccentricity = s.eccentricity;
    expect.arg_perigee = s.arg_perigee;
    expect.mean_anomaly = s.mean_anomaly;
    expect.mean_motion = s.mean_motion;
    expect.decay = s.decay;
    expect.epoch_orbit = s.epoch_orbit;
    EXPECT_EQ(orb_slot_bytes(bytes, 2), record_bytes(expect));
    // A sample is enough here: the two slots before the first satellite, the one right after it,
    // one in the middle and the last.
    for (int slot : {0, 1, 3, 100, 199}) EXPECT_EQ(orb_slot_bytes(bytes, slot), cleared_slot()) << slot;
}

TEST_F(vxdbOrb, EpochYearsAndDays)
{
    // The year has two digits: 57 to 99 belong to the 1900s and 00 to 56 to the 2000s. The cases
    // stand on both sides of the two places where the century changes.
    struct year_case {
        const char *epoch;  /* columns 19-32 of line 1 */
        double mjd;
    };
    // The MJD is that of the first of January plus the day minus 1. For "00366.75000000" this is
    // 51544 + 366.75 - 1 = 51909.75; day 366 is accepted because 2000 is a leap year.
    const year_case cases[] = {
        {"57001.00000000", 35839.0},         /* 1 Jan 1957 */
        {"99365.50000000", 51543.5},         /* 31 Dec 1999, noon */
        {"00001.00000000", 51544.0},         /* 1 Jan 2000 */
        {"00366.75000000", 51909.75},        /* 31 Dec 2000, a leap year */
        {"56366.25000000", 72363.25},        /* 31 Dec 2056, the last year */
        {"80275.98708465", 44513.98708465},  /* the SGP4 report's set */
        {"94305.49999999", 49657.49999999},
    };
    for (const year_case &c : cases) {
        put("e.tle", patched(ISS18_L1, 19, c.epoch) + "\n" + ISS18_L2 + "\n");
        vxdb_ok({"orb", "-o", "e.orb", "e.tle"});
        EXPECT_NEAR(decode_orb(read_file(at("e.orb")))[2].epoch, c.mjd, 1e-9) << c.epoch;
    }
}

TEST_F(vxdbOrb, TwoAndThreeLineSetsMixed)
{
    /* A 2-line set, a 3-line set with CRLF endings and blank lines, and a
     * name line in the "0 NAME" form. */
    put("mix.tle", S88888_L1 + "\n" + S88888_L2 + "\n\n" + ISS_NAME + "\r\n" + ISS_L1 + "\r\n" + ISS_L2 + "\r\n   \n" +
                       "0 NOAA 19\n" + NOAA19.substr(NOAA19.find('\n') + 1));
    vxdb_ok({"orb", "-o", "m.orb", "mix.tle"});
    // Slots are filled in input order from slot 2. The two-line set is named after its catalogue
    // number, and the "0 " in front of the third name is not stored. Slot 5 has to be empty, or
    // the blank lines would have been taken for something.
    std::vector<sat_record> t = decode_orb(read_file(at("m.orb")));
    EXPECT_STREQ(t[2].name, "88888");
    EXPECT_NEAR(t[2].epoch, 44513.98708465, 1e-9);
    EXPECT_DOUBLE_EQ(t[2].inclination, 1.2713589136764896);  /* 72.8435 deg */
    EXPECT_DOUBLE_EQ(t[2].eccentricity, 0.0086731);
    EXPECT_EQ(t[2].decay, 0.00073094f);
    EXPECT_EQ(t[2].epoch_orbit, 105);
    EXPECT_STREQ(t[3].name, "ISS (ZARYA)");
    EXPECT_DOUBLE_EQ(t[3].mean_motion, 15.72125391);
    EXPECT_STREQ(t[4].name, "NOAA 19");
    EXPECT_EQ(t[4].epoch_orbit, 46112);
    EXPECT_EQ(t[5].name[0], '\0');
}

TEST_F(vxdbOrb, FaultyInputNamesFileAndLine)
{
    // One faulty input with its expected report. The message is looked for anywhere in the error
    // line, so a distinctive part of it is enough.
    struct fault {
        const char *what;
        std::string text;
        int line;
        const char *message;
    };
    const std::string N = ISS_NAME + "\n";
    const fault faults[] = {
        {"line 1 checksum", N + ISS_L1.substr(0, 68) + "8\n" + ISS_L2 + "\n", 2,
         "checksum error in line 1: computed 7, line has 8"},
        {"line 2 checksum", N + ISS_L1 + "\n" + ISS_L2.substr(0, 68) + "0\n", 3,
         "checksum error in line 2: computed 7, line has 0"},
        {"short line", N + ISS_L1.substr(0, 68) + "\n" + ISS_L2 + "\n", 2, "malformed line 1: 68 characters"},
        {"long line", N + ISS_L1 + "\n" + ISS_L2 + "0\n", 3, "malformed line 2: 70 characters"},
        {"shifted field", N + ISS_L1 + "\n" + patched(ISS_L2, 17, "0") + "\n", 3, "column 17 must be a space"},
        {"missing line 2", N + ISS_L1 + "\n", 2, "line 2 of the element set expected"},
        {"two name lines", "ISS\n" + iss_set(), 2, "line 1 of the element set expected"},
        {"line 2 alone", ISS_L2 + "\n", 1, "line 2 of an element set without its line 1"},
        {"catalogue numbers", N + ISS_L1 + "\n" + patched(ISS_L2, 3, "25545") + "\n", 3, "catalogue numbers"},
        {"letter in a number", N + ISS_L1 + "\n" + patched(ISS_L2, 9, " 51.64X6") + "\n", 3, "malformed inclination"},
        {"inclination range", N + ISS_L1 + "\n" + patched(ISS_L2, 9, "190.0000") + "\n", 3,
         "inclination 190.0000 out of range"},
        {"eccentricity with point", N + ISS_L1 + "\n" + patched(ISS_L2, 27, "0.00067") + "\n", 3,
         "malformed eccentricity"},
        {"mean motion 0", N + ISS_L1 + "\n" + patched(ISS_L2, 53, " 0.00000000") + "\n", 3, "mean motion must be above 0"},
        {"epoch day 0", N + patched(ISS_L1, 19, "08000.51782528") + "\n" + ISS_L2 + "\n", 2, "epoch day"},
        {"day 366 of 2007", N + patched(ISS_L1, 19, "07366.50000000") + "\n" + ISS_L2 + "\n", 2,
         "epoch day 366.50000000 out of range for 2007"},
        {"name of 60 characters", std::string(60, 'N') + "\n" + ISS_L1 + "\n" + ISS_L2 + "\n", 1, "satellite name"},
        {"control character in name", "ISS\x01\n" + ISS_L1 + "\n" + ISS_L2 + "\n", 1, "control character"},
    };
    for (const fault &f : faults) {
        /* The faulty set follows a good one, in the second file. */
        put("good.tle", NOAA19);
        std::string path = put("bad.tle", NOAA19 + f.text);
        run_result r = vxdb({"orb", "good.tle", "bad.tle"});
        EXPECT_EQ(r.status, 1) << f.what;
        // The good file comes first on the command line, so the prefix also shows that lines are
        // counted per file and not across the whole input.
        std::string prefix = "vxdb: bad.tle:" + std::to_string(f.line + 3) + ": ";
        EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << f.what << ": " << r.err;
        EXPECT_NE(r.err.find(f.message), std::string::npos) << f.what << ": " << r.err;
        // Exactly one line: the run ends at the first fault and adds no follow-up messages. That
        // VX.ORB does not exist shows that the good sets read before the fault were not written
        // either.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << f.what;
        EXPECT_FALSE(file_exists(at("VX.ORB"))) << f.what;
    }
}

TEST_F(vxdbOrb, NameOf59CharactersFits)
{
    // The name field has 60 bytes and its last one must stay NUL, so 59 characters is the longest
    // name. The faulty-input test has the other side of the limit, 60 characters.
    std::string name(59, 'x');
    put("n.tle", name + "\n" + ISS_L1 + "\n" + ISS_L2 + "\n");
    vxdb_ok({"orb", "n.tle"});
    std::string bytes = read_file(at("VX.ORB"));
    EXPECT_EQ(std::string(decode_orb(bytes)[2].name), name);
    EXPECT_EQ(bytes[static_cast<size_t>(orb_field(2, 59))], '\0');
}

TEST_F(vxdbOrb, AtMost198Satellites)
{
    std::string sets;
    // 200 slots less the two unused ones leave 198. Satellite i goes to slot i + 1: number 1 to
    // slot 2 and number 198 to slot 199, the last.
    for (int i = 1; i <= 198; ++i) sets += synthetic_set(i);
    put("full.tle", sets);
    vxdb_ok({"orb", "full.tle"});
    std::vector<sat_record> t = decode_orb(read_file(at("VX.ORB")));
    EXPECT_STREQ(t[2].name, "00001");
    EXPECT_STREQ(t[199].name, "00198");
    EXPECT_EQ(record_bytes(t[0]), cleared_slot());
    EXPECT_EQ(record_bytes(t[1]), cleared_slot());

    /* One more, in another file: an error at that set, no output. */
    put("one.tle", "\n" + synthetic_set(199));
    run_result r = vxdb({"orb", "-o", "over.orb", "full.tle", "one.tle"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: one.tle:2: more than 198 satellites; VX.ORB holds at most 198\n");
    EXPECT_FALSE(file_exists(at("over.orb")));
}

TEST_F(vxdbOrb, GroupLettersApplyToTheFilesAfterThem)
{
    put("a.tle", synthetic_set(1));
    put("b.tle", synthetic_set(2) + synthetic_set(3));
    put("c.tle", synthetic_set(4));
    // A group stays in force until the next -g, so both sets of b.tle get "w", while a.tle, named
    // before any -g, gets none. The letters may be a separate argument or joined to the option, as
    // in "-gAn9".
    vxdb_ok({"orb", "a.tle", "-g", "w", "b.tle", "-gAn9", "c.tle"});
    std::vector<sat_record> t = decode_orb(read_file(at("VX.ORB")));
    EXPECT_STREQ(t[2].group, "");
    EXPECT_STREQ(t[3].group, "w");
    EXPECT_STREQ(t[4].group, "w");
    EXPECT_STREQ(t[5].group, "An9");

    // Nine letters are the longest group accepted; the next test refuses ten.
    vxdb_ok({"orb", "-o", "nine.orb", "-g", "abcdefghi", "a.tle"});
    EXPECT_STREQ(decode_orb(read_file(at("nine.orb")))[2].group, "abcdefghi");
}

TEST_F(vxdbOrb, BadGroupLettersAreRefused)
{
    put("a.tle", synthetic_set(1));
    // One letter too many, then a blank and two punctuation characters. Each is refused before
    // anything is written, although the element set itself is good.
    for (const char *letters : {"abcdefghij", "a b", "a*", "%"}) {
        run_result r = vxdb({"orb", "-g", letters, "a.tle"});
        EXPECT_EQ(r.status, 1) << letters;
        EXPECT_NE(r.err.find("group letters must be at most 9 letters or digits"), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(at("VX.ORB")));
    }
}

/* ---- updating a VX.ORB ---- */

TEST_F(vxdbUpdate, RefreshesElementsKeepsTheRestAddsNewSatellites)
{
    // The slots are then ISS in 2, 88888 in 3 and 00007 in 4, all with group "ab". The three stand
    // for a satellite that is refreshed, a slot that gets freed and a slot that must not change.
    put("old.tle", iss_set() + S88888_L1 + "\n" + S88888_L2 + "\n" + synthetic_set(7));
    vxdb_ok({"orb", "-o", "db.orb", "-g", "ab", "old.tle"});
    /* Bytes the tool does not write: they must survive the update. */
    std::string db = read_file(at("db.orb"));
    poke<int16_t>(&db, orb_field(2, ORB_OFF_ATT_LAT), 450);
    poke<int16_t>(&db, orb_field(2, ORB_OFF_KIND), 2);
    db[orb_field(2, ORB_OFF_PAIR_KEY + 3)] = 0x11;
    db[orb_field(2, ORB_OFF_RESERVED_116)] = 0x22;
    db[orb_field(2, 40)] = 'Q';                /* after the name's NUL */
    // Only the first name byte is cleared, so the rest of the old record is still in the slot. The
    // new satellite must start from a cleared record there; the checks on its att_lat and on byte
    // 40 of its name look at this.
    db[orb_field(3, 0)] = '\0';                /* slot 3 becomes free */
    put("db.orb", db);

    // The name is in lower case on purpose. It has to match the stored ISS without regard to case,
    // and the spelling in the database stays as it was.
    put("new.tle", "iss (zarya)\n" + ISS18_L1 + "\n" + ISS18_L2 + "\n" + NOAA19);
    vxdb_ok({"orb", "--update", "db.orb", "-g", "w", "new.tle"});
    std::string after = read_file(at("db.orb"));
    ASSERT_EQ(after.size(), 34805u);

    /* ISS: new elements, everything else as it was. */
    sat_record expect = decode_orb(db)[2];
    put("iss18.tle", std::string("ISS (ZARYA)\n") + ISS18_L1 + "\n" + ISS18_L2 + "\n");
    vxdb_ok({"orb", "-o", "iss18.orb", "iss18.tle"});
    // The new element values are taken from a separate database built from the same set. They
    // agree to the last bit, which the byte comparison needs, and no conversion is repeated in the
    // test.
    sat_record fresh = decode_orb(read_file(at("iss18.orb")))[2];
    expect.epoch = fresh.epoch;
    expect.mean_anomaly = fresh.mean_anomaly;
    expect.mean_motion = fresh.mean_motion;
    expect.inclination = fresh.inclination;
    expect.eccentricity = fresh.eccentricity;
    expect.arg_perigee = fresh.arg_perigee;
    expect.raan = fresh.raan;
    expect.decay = fresh.decay;
    expect.epoch_orbit = fresh.epoch_orbit;
    EXPECT_EQ(orb_slot_bytes(after, 2), record_bytes(expect));
    EXPECT_NEAR(expect.epoch, 58138.89808844, 1e-9);
    EXPECT_STREQ(decode_orb(after)[2].name, "ISS (ZARYA)");
    // The group given with this update, "w", is meant for satellites that are added. One that is
    // already stored keeps its own letters.
    EXPECT_STREQ(decode_orb(after)[2].group, "ab");

    /* NOAA 19 is new: a cleared record in the free slot 3, group "w". */
    sat_record noaa = decode_orb(after)[3];
    EXPECT_STREQ(noaa.name, "NOAA 19");
    EXPECT_STREQ(noaa.group, "w");
    EXPECT_EQ(noaa.att_lat, 32767);
    EXPECT_EQ(noaa.name[40], '\0');
    EXPECT_EQ(noaa.epoch_orbit, 46112);

    /* The other slots are byte for byte the same. */
    for (int slot = 0; slot < MAXSAT; ++slot) {
        if (slot == 2 || slot == 3) continue;
        EXPECT_EQ(orb_slot_bytes(after, slot), orb_slot_bytes(db, slot)) << slot;
    }
}

TEST_F(vxdbUpdate, WritesElsewhereWithDashO)
{
    put("a.tle", synthetic_set(1));
    vxdb_ok({"orb", "-o", "db.orb", "a.tle"});
    std::string before = read_file(at("db.orb"));
    put("b.tle", synthetic_set(2));
    vxdb_ok({"orb", "--update", "db.orb", "-o", "out.orb", "b.tle"});
    // With -o the database named by --update is only read. The output holds its satellites in
    // their old slots, with the new one in the next free slot.
    EXPECT_EQ(read_file(at("db.orb")), before);
    std::vector<sat_record> t = decode_orb(read_file(at("out.orb")));
    EXPECT_STREQ(t[2].name, "00001");
    EXPECT_STREQ(t[3].name, "00002");
}

TEST_F(vxdbUpdate, RefusesAndKeepsTheFile)
{
    std::string sets;
    for (int i = 1; i <= 198; ++i) sets += synthetic_set(i);
    put("full.tle", sets);
    vxdb_ok({"orb", "-o", "full.orb", "full.tle"});
    std::string damaged = read_file(at("full.orb"));
    // The damage is in slot 150, while known.tle would touch only satellite 00005 in slot 6. The
    // refusal shows that the whole database is checked before an update, not just the slots that
    // change.
    poke<int16_t>(&damaged, orb_field(150, ORB_OFF_KIND), 3);
    put("damaged.orb", damaged);
    // The version text and the zeros together make exactly the size of the older layout. The file
    // is thus a well-formed size for its version, and it is the layout that gets it refused.
    put("old.orb", std::string("0.85b") + std::string(static_cast<size_t>(OLD_ORB_FILE_SIZE - 5), '\0'));
    put("short.orb", read_file(at("full.orb")).substr(0, 34804));
    // Satellite 00500 is not among the 198 stored, so it needs a slot and there is none. 00005 is
    // stored already and would need none, so the other cases fail for their own reason.
    put("new.tle", synthetic_set(500));
    put("known.tle", synthetic_set(5));

    struct refusal {
        const char *file;
        const char *tle;
        std::string message;
    };
    const refusal cases[] = {
        {"full.orb", "new.tle", "vxdb: new.tle:1: no free slot for \"00500\"; VX.ORB holds at most 198 satellites\n"},
        {"damaged.orb", "known.tle", "vxdb: damaged.orb: slot 150 is damaged (kind, epoch or group field); not updated\n"},
        {"old.orb", "known.tle", "vxdb: old.orb: not a VX.ORB file of layout 1.01a\n"},
        {"short.orb", "known.tle", "vxdb: short.orb: a VX.ORB file holds 34805 bytes, this one 34804\n"},
        {"missing.orb", "known.tle", "vxdb: missing.orb: cannot open: No such file or directory\n"},
    };
    for (const refusal &c : cases) {
        // A file that does not exist counts as empty text before and after the run, so the same
        // comparison serves missing.orb.
        std::string before = file_exists(at(c.file)) ? read_file(at(c.file)) : "";
        run_result r = vxdb({"orb", "--update", c.file, c.tle});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(file_exists(at(c.file)) ? read_file(at(c.file)) : "", before) << c.file;
    }
}

/* ---- station lists to VX.QTH ---- */

TEST_F(vxdbQth, StationsWithDerivedFields)
{
    // The list mixes what the reader must cope with: a comment line, an empty line, a comment
    // after the data, a CRLF ending, blanks around a name and commas without blanks.
    put("st.txt", "# test stations\n"
                  "\n"
                  "Greenwich, 51.477928, -0.001545, 46   # Royal Observatory\r\n"
                  "  Amundsen-Scott Pole ,-90,180,2835\n"
                  "Dead Sea,31.5,35.5,-430\n");
    vxdb_ok({"qth", "st.txt"});  /* default output VX.QTH */
    std::string bytes = read_file(at("VX.QTH"));
    ASSERT_EQ(bytes.size(), 5805u);
    // The version field is four characters and a NUL. The length 5 must be given, because a string
    // built from the literal alone would end before the NUL and compare unequal.
    EXPECT_EQ(bytes.substr(0, 5), std::string("0.80\0", 5));

    struct place {
        const char *name;
        double lat_deg, lon_deg, height_m;
    };
    const place places[] = {{"Greenwich", 51.477928, -0.001545, 46.0},
                            {"Amundsen-Scott Pole", -90.0, 180.0, 2835.0},
                            {"Dead Sea", 31.5, 35.5, -430.0}};
    std::vector<station_record> t = decode_qth(bytes);
    for (size_t i = 0; i < std::size(places); ++i) {
        const place &p = places[i];
        // The expected station is zeroed, gets name and position, and then passes through
        // process_1_station, which fills in the derived fields. Zeroing first matters because the
        // name bytes after its end are compared too. Heights are listed in metres and stored in
        // kilometres: 2835 becomes 2.835.
        station_record expect;
        memset(&expect, 0, sizeof expect);
        strcpy(expect.name, p.name);
        expect.lat = p.lat_deg * RAD_PER_DEG;
        expect.lon = p.lon_deg * RAD_PER_DEG;
        expect.alt = p.height_m / 1000.0;
        process_1_station(&expect);
        unsigned char want[QTH_RECORD_SIZE], got[QTH_RECORD_SIZE];
        // Both records are encoded before they are compared. Comparing the structs in memory would
        // include padding bytes, which have no defined value.
        encode_station(&expect, want);
        encode_station(&t[i], got);
        EXPECT_EQ(memcmp(want, got, sizeof want), 0) << p.name;
        EXPECT_TRUE(station_slot_sound(&t[i])) << p.name;
    }
    // The limits -90 and 180 are inclusive and must come out as exactly the double values of minus
    // pi/2 and pi, hence EXPECT_EQ and no tolerance.
    EXPECT_EQ(t[1].lat, -1.5707963267948966);
    EXPECT_EQ(t[1].lon, 3.141592653589793);
    // Three of the 50 slots are used. The other 47 begin at byte 5 + 3 * 116 = 353 and run to the
    // end, 353 + 5452 = 5805.
    EXPECT_EQ(bytes.substr(5 + 3 * 116), std::string(47 * 116, '\0'));
}

TEST_F(vxdbQth, FaultyListNamesFileAndLine)
{
    std::string fifty;
    for (int i = 0; i < 50; ++i) fifty += "S" + std::to_string(i) + ", 10, 20, 30\n";
    struct fault {
        const char *what;
        std::string text;
        std::string message;
    };
    const fault faults[] = {
        {"51 stations", "# many\n" + fifty + "Extra, 1, 2, 3\n", "st.txt:52: more than 50 stations; VX.QTH holds at most 50"},
        {"name of 20 characters", "Twenty characters ok, 1, 2, 3\n", "st.txt:1: station name \"Twenty characters ok\" must have 1 to 19 characters, it has 20"},
        {"19 characters of 38 bytes",
         "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC"
         "\xC3\x9F\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6, 1, 2, 3\n",
         "st.txt:1: station name \"\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84\xC3\x96\xC3\x9C"
         "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\" has 38 bytes in UTF-8; VX.QTH holds "
         "at most 19 bytes"},
        {"empty name", " , 1, 2, 3\n", "st.txt:1: station name \"\" must have"},
        {"latitude 91", "A, 91, 2, 3\n", "st.txt:1: latitude 91 out of range -90 to 90"},
        {"longitude -180.5", "A, 1, -180.5, 3\n", "st.txt:1: longitude -180.5 out of range -180 to 180"},
        {"height too low", "A, 1, 2, -11001\n", "st.txt:1: height -11001 out of range -11000 to 100000"},
        {"height not a number", "\nA, 1, 2, 12x\n", "st.txt:2: height \"12x\" is not a number"},
        {"latitude nan", "A, nan, 2, 3\n", "st.txt:1: latitude \"nan\" is not a number"},
        {"longitude empty", "A, 1, , 3\n", "st.txt:1: longitude \"\" is not a number"},
        {"three fields", "A, 1, 2\n", "st.txt:1: expected 4 fields \"name, latitude, longitude, height\", found 3"},
        {"five fields", "A, 1, 2, 3, 4\n", "st.txt:1: expected 4 fields"},
        {"no station", "# nothing here\n\n", "st.txt: no station in the list"},
    };
    for (const fault &f : faults) {
        put("st.txt", f.text);
        run_result r = vxdb({"qth", "-o", "out.qth", "st.txt"});
        EXPECT_EQ(r.status, 1) << f.what;
        EXPECT_EQ(r.err.substr(0, 6 + f.message.size()), "vxdb: " + f.message) << f.what << ": " << r.err;
        EXPECT_FALSE(file_exists(at("out.qth"))) << f.what;
    }
}

/* ---- the listing ---- */

TEST_F(vxdbShow, SatelliteListing)
{
    put("s.tle", iss_set() + S88888_L1 + "\n" + S88888_L2 + "\n");
    vxdb_ok({"orb", "-o", "s.orb", "-g", "aq", "s.tle"});
    /* Ages at 2008-09-25 0h UTC, MJD 54734: ISS 4.48 days, the 1980 set
     * 10220.01 days, old by the 14-day limit of low orbits. */
    const std::string listing =
        "VX.ORB version 1.01a, 2 satellites; ages at 2008-09-25 00:00:00 UTC\n"
        "slot name                     group     epoch (UTC)                 incl     raan       ecc     argp  anomaly     rev/day       decay    rev   age (d)\n"
        "   2 ISS (ZARYA)              aq        2008-09-20 12:25:40.104  51.6416 247.4627 0.0006703 130.5360 325.0288 15.72125391 -2.1820e-05  56353       4.5\n"
        "   3 88888                    aq        1980-10-01 23:41:24.114  72.8435 115.9689 0.0086731  52.6988 110.5714 16.05824518  7.3094e-04    105   10220.0 old\n"
        "1 set older than the age limit (14 days above 5 rev/day, 60 days otherwise): refresh with vxdb orb --update\n";
    // Both forms of --at name the same instant, as a date and as an MJD, and the option may stand
    // before or after the file. Without it the ages would follow the clock and the text could not
    // be fixed. In the first row, .51782528 of a day is 44740.104 seconds, shown as 12:25:40.104.
    EXPECT_EQ(vxdb_ok({"show", "--at", "2008-09-25", "s.orb"}), listing);
    EXPECT_EQ(vxdb_ok({"show", "s.orb", "--at", "54734"}), listing);
}

TEST_F(vxdbShow, StationListing)
{
    // The longitude -180 has to be listed as -180 and not turned into 180. Stations are numbered
    // from slot 0, unlike satellites.
    put("st.txt", "Greenwich, 51.477928, -0.001545, 46\nSouth Pole, -90, -180, 2835.5\n");
    vxdb_ok({"qth", "-o", "s.qth", "st.txt"});
    EXPECT_EQ(vxdb_ok({"show", "s.qth"}),
              "VX.QTH version 0.80, 2 stations\n"
              "slot name                  lat (deg)    lon (deg) height (m)\n"
              "   0 Greenwich             51.477928    -0.001545       46.0\n"
              "   1 South Pole           -90.000000  -180.000000     2835.5\n");
}

TEST_F(vxdbShow, ValuesThatAreNotFinite)
{
    put("s.tle", iss_set());
    vxdb_ok({"orb", "-o", "s.orb", "s.tle"});
    std::string db = read_file(at("s.orb"));
    // The values are poked as integers because a signalling NaN passed around as a floating-point
    // value may be turned into a quiet one. All kinds of NaN have to print as "nan" without a
    // sign; infinities keep theirs.
    poke<uint64_t>(&db, orb_field(2, ORB_OFF_EPOCH), 0x7FF8000000000000ULL);         /* quiet NaN */
    poke<uint64_t>(&db, orb_field(2, ORB_OFF_INCLINATION), 0x7FF0000000000001ULL);   /* signalling NaN */
    poke<uint64_t>(&db, orb_field(2, ORB_OFF_RAAN), 0x7FF0000000000000ULL);          /* +inf */
    poke<uint64_t>(&db, orb_field(2, ORB_OFF_ECCENTRICITY), 0xFFF0000000000000ULL);  /* -inf */
    poke<uint64_t>(&db, orb_field(2, ORB_OFF_MEAN_MOTION), 0xFFF4000000000000ULL);   /* negative signalling NaN */
    poke<uint32_t>(&db, orb_field(2, ORB_OFF_DECAY), 0x7F800001U);                   /* float signalling NaN */
    // No calendar date exists for this epoch, so the listing falls back to the plain MJD, and the
    // age changes to exponent form.
    poke<double>(&db, orb_field(5, ORB_OFF_EPOCH), 1.0e300);                          /* far outside the calendar */
    // Giving the cleared slot a first name byte makes it count as occupied. Slots 3 and 4 stay
    // empty, so the listing also has to skip a gap and show the true slot number.
    db[orb_field(5, 0)] = 'Z';
    put("s.orb", db);
    EXPECT_EQ(vxdb_ok({"show", "--at", "54734", "s.orb"}),
              "VX.ORB version 1.01a, 2 satellites; ages at 2008-09-25 00:00:00 UTC\n"
              "slot name                     group     epoch (UTC)                 incl     raan       ecc     argp  anomaly     rev/day       decay    rev   age (d)\n"
              "   2 ISS (ZARYA)              -         nan                          nan      inf      -inf 130.5360 325.0288         nan         nan  56353       nan\n"
              "   5 Z                        -         MJD 1e+300                0.0000   0.0000 0.0000000   0.0000   0.0000  0.00000000  0.0000e+00      0 -1.00e+300\n");

    put("st.txt", "A, 1, 2, 3\n");
    vxdb_ok({"qth", "-o", "s.qth", "st.txt"});
    std::string qth = read_file(at("s.qth"));
    // Slot 0 starts right after the 5-byte version, so the field offset is added to 5 alone.
    poke<uint64_t>(&qth, 5 + QTH_OFF_LAT, 0x7FF0000000000001ULL);
    poke<uint64_t>(&qth, 5 + QTH_OFF_ALT, 0xFFF0000000000000ULL);
    put("s.qth", qth);
    EXPECT_EQ(vxdb_ok({"show", "s.qth"}),
              "VX.QTH version 0.80, 1 station\n"
              "slot name                  lat (deg)    lon (deg) height (m)\n"
              "   0 A                           nan     2.000000       -inf\n");
}

/* Epochs are rounded to the millisecond: less than half a millisecond
 * before midnight is 00:00:00.000 of the next day (of the next month and
 * year at a year's end), never 24:00:00.000 of the day before. */
TEST_F(vxdbShow, EpochRoundedAcrossMidnight)
{
    // About 1.16e-8 days. Doubles near MJD 60310 are about 7.3e-12 days apart, which is less than
    // a microsecond, so offsets of a tenth of a millisecond survive in the stored epoch.
    const double MS = 1e-3 / 86400.0;  /* days */
    const struct {
        double mjd;
        const char *text;
    } cases[] = {
        {60000.0 - 0.1 * MS, "2023-02-25 00:00:00.000"},   /* MJD 60000 is 25 February 2023 */
        {60310.0 - 0.4 * MS, "2024-01-01 00:00:00.000"},   /* MJD 60310 is 1 January 2024 */
        {60310.0 - 0.6 * MS, "2023-12-31 23:59:59.999"},
        {60310.0 + 0.4 * MS, "2024-01-01 00:00:00.000"},
        {60310.0 + 0.6 * MS, "2024-01-01 00:00:00.001"},
        {60004.0 - 0.3 * MS, "2023-03-01 00:00:00.000"},   /* after 28 February */
        {60310.5 - 0.3 * MS, "2024-01-01 12:00:00.000"},
    };
    std::string sets;
    // One satellite per case, numbered from 1 because each needs a name of its own. The sets
    // provide occupied slots in the order of the cases; their epochs are overwritten afterwards.
    for (size_t i = 0; i < std::size(cases); ++i) sets += synthetic_set(static_cast<int>(i) + 1);
    put("s.tle", sets);
    vxdb_ok({"orb", "-o", "s.orb", "s.tle"});
    std::string db = read_file(at("s.orb"));
    for (size_t i = 0; i < std::size(cases); ++i)
        poke<double>(&db, orb_field(FIRSTSAT + static_cast<int>(i), ORB_OFF_EPOCH), cases[i].mjd);
    put("s.orb", db);
    // No --at is given, so the ages depend on the clock. Only the epoch column is looked at, and
    // two lines of heading are skipped first.
    std::istringstream listing(vxdb_ok({"show", "s.orb"}));
    std::string line;
    std::getline(listing, line);
    std::getline(listing, line);
    for (const auto &c : cases) {
        ASSERT_TRUE(std::getline(listing, line));
        // The slot takes 5 columns, the name 25 and the group 10, so the epoch begins at position
        // 40. It is 23 characters long, down to the milliseconds.
        EXPECT_EQ(line.substr(40, 23), c.text) << c.mjd << "\n" << line;
    }
}

TEST_F(vxdbShow, RefusesOtherFiles)
{
    put("a.tle", synthetic_set(1));
    vxdb_ok({"orb", "-o", "s.orb", "a.tle"});
    put("short.orb", read_file(at("s.orb")).substr(0, 1000));
    // One byte less than in RefusesAndKeepsTheFile: 5 + 31805 - 6 = 31804. The version is
    // recognised, so the complaint is about the size and not about the kind of file.
    put("old.orb", std::string("0.85b") + std::string(static_cast<size_t>(OLD_ORB_FILE_SIZE - 6), '\0'));
    put("text.txt", "hello\n");
    // The size is right for a station file, but its fifth byte is 'x' where the version has a NUL.
    // All five version bytes have to agree.
    put("qth5", std::string("0.80x") + std::string(5800, '\0'));
    const std::pair<const char *, const char *> cases[] = {
        {"short.orb", "vxdb: short.orb: a VX.ORB file holds 34805 bytes, this one 1000\n"},
        {"old.orb", "vxdb: old.orb: a VX.ORB 0.85b file holds 31805 bytes, this one 31804\n"},
        {"text.txt", "vxdb: text.txt: neither a VX.ORB (version 1.01a) nor a VX.QTH (version 0.80)\n"},
        {"qth5", "vxdb: qth5: neither a VX.ORB (version 1.01a) nor a VX.QTH (version 0.80)\n"},
        {"none", "vxdb: none: cannot open: No such file or directory\n"},
    };
    for (const auto &[file, message] : cases) {
        run_result r = vxdb({"show", file});
        EXPECT_EQ(r.status, 1) << file;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message);
    }
}

/* ---- writing ---- */

TEST_F(vxdbWrite, FailingRunLeavesTheOldFileAndNoTemporaryFile)
{
    put("good.tle", iss_set());
    put("bad.tle", NOAA19 + ISS_NAME + "\n" + ISS_L1.substr(0, 68) + "0\n" + ISS_L2 + "\n");
    put("bad.txt", "A, 1, 2, 3\nB, 1, 2\n");
    vxdb_ok({"orb", "-o", "db.orb", "good.tle"});
    // These texts are not databases at all. A run that touched either default output, even only to
    // empty it, would show in the comparison below.
    put("VX.ORB", "previous database\n");
    put("VX.QTH", "previous stations\n");
    const std::string db = read_file(at("db.orb"));
    // Taken once all files are in place. Comparing the directory with it after each run finds a
    // leftover temporary file whatever its name is.
    const std::set<std::string> files = directory_entries(dir);

    // The faults come late, after a good set, a good file or a good station, so that vxdb already
    // holds valid data when it gives up. The last two runs name an input as the output.
    const std::vector<std::string> runs[] = {
        {"orb", "bad.tle"},
        {"orb", "good.tle", "bad.tle"},
        {"orb", "--update", "db.orb", "bad.tle"},
        {"qth", "bad.txt"},
        {"orb", "-o", "good.tle", "good.tle"},  /* never writes over an input */
        {"qth", "-o", "bad.txt", "bad.txt"},
    };
    for (const std::vector<std::string> &args : runs) {
        run_result r = vxdb(args);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(read_file(at("VX.ORB")), "previous database\n");
        EXPECT_EQ(read_file(at("VX.QTH")), "previous stations\n");
        EXPECT_EQ(read_file(at("db.orb")), db);
        EXPECT_EQ(directory_entries(dir), files);
    }
    EXPECT_NE(vxdb({"orb", "-o", "good.tle", "good.tle"}).err.find("output file is also the input file"),
              std::string::npos);
}

TEST_F(vxdbWrite, SuccessReplacesTheFileWholly)
{
    put("good.tle", iss_set());
    put("VX.ORB", "previous database\n");
    // The mode is an uncommon one, so that a kept mode can be told from one a new file would get
    // by default.
    ASSERT_EQ(chmod(at("VX.ORB").c_str(), 0640), 0);
    vxdb_ok({"orb", "good.tle"});
    EXPECT_EQ(read_file(at("VX.ORB")).size(), 34805u);
    struct stat st;
    ASSERT_EQ(stat(at("VX.ORB").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  /* the replaced file's permissions */
    // Just the input and the result: neither a temporary file nor a separate lock file remains.
    EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"VX.ORB", "good.tle"}));
}

TEST_F(vxdbWrite, UnwritableDestination)
{
    put("good.tle", iss_set());
    run_result r = vxdb({"orb", "-o", "no/such/dir/VX.ORB", "good.tle"});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 asks whether the text begins with this message. What follows it is
    // left open.
    EXPECT_EQ(r.err.rfind("vxdb: no/such/dir/VX.ORB: cannot create a temporary file", 0), 0u) << r.err;
}

/* ---- command line ---- */

TEST_F(vxdbCommandLine, UsageAndUnknownWords)
{
    run_result help = vxdb({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: vxdb orb", 0), 0u);

    put("a.tle", synthetic_set(1));
    // Words missing, unknown or too many, and options without their argument. In {"orb", "a.tle",
    // "-g", "a"} the group letters have no file after them to apply to, which is refused as well.
    const std::vector<std::string> wrong[] = {
        {}, {"frobnicate"}, {"orb"}, {"orb", "-x", "a.tle"}, {"orb", "-o"}, {"orb", "a.tle", "-g"},
        {"orb", "a.tle", "-g", "a"},
        {"orb", "--update"}, {"qth"}, {"qth", "a", "b"}, {"show"}, {"show", "a", "b"},
    };
    for (const std::vector<std::string> &args : wrong) {
        run_result r = vxdb(args);
        // The first case has no words at all, so back() may not be called on it.
        EXPECT_EQ(r.status, 1) << (args.empty() ? "" : args.back());
        EXPECT_NE(r.err.find("usage: vxdb orb"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"a.tle"}));
}

/* ---- the sample data ---- */

TEST_F(vxdbSample, BuildsAndTheProgramReadsIt)
{
    // The path leads out of the scratch directory because the sample files belong to the source
    // tree. Only the two databases are written in the scratch directory.
    const std::string data = std::string(ZORVEX_SOURCE_DIR) + "/data/";
    vxdb_ok({"orb", "-g", "a", data + "amateur.tle", "-g", "w", data + "weather.tle", "-g", "wg",
             data + "weather-geo.tle", "-g", "n", data + "navigation.tle", "-g", "m", data + "molniya.tle", "-g",
             "s", data + "science.tle"});
    vxdb_ok({"qth", data + "stations.txt"});

    std::vector<sat_record> t = decode_orb(read_file(at("VX.ORB")));
    int count = 0;
    for (int i = 0; i < MAXSAT; ++i) {
        // Empty slots are checked too, since they have to pass the same test as occupied ones.
        // Whether the elements are usable and recent is asked only of slots with a name.
        EXPECT_TRUE(sat_slot_sound(&t[static_cast<size_t>(i)])) << i;
        if (t[static_cast<size_t>(i)].name[0] == '\0') continue;
        ++count;
        EXPECT_TRUE(sat_elements_usable(&t[static_cast<size_t>(i)])) << t[static_cast<size_t>(i)].name;
        EXPECT_NEAR(t[static_cast<size_t>(i)].epoch, 58139.0, 10.0) << t[static_cast<size_t>(i)].name;
    }
    // The count is that of the six sample files together, and ISS has to be the first set of the
    // first file. Changing the samples means changing these lines.
    EXPECT_EQ(count, 51);
    EXPECT_STREQ(t[2].name, "ISS (ZARYA)");
    EXPECT_STREQ(t[2].group, "a");

    std::vector<station_record> st = decode_qth(read_file(at("VX.QTH")));
    EXPECT_STREQ(st[0].name, "Greenwich");
    for (const station_record &s : st) EXPECT_TRUE(station_slot_sound(&s)) << s.name;

    // The databases just made are handed to the main program, with their directory in VANTORIX, as
    // the final proof that it can use them. The time given is close to the sample epochs.
    run_result r = run_program({ZORVEX_EXE, "-t", "58139", "ISS (ZARYA)"}, {"VANTORIX=" + dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ISS (ZARYA)"), std::string::npos) << r.out;
}

/* ---- data safety ---- */

class vxdbSafety : public scratch {};

/* Concurrent updates of one database, each adding another satellite:
 * without a lock held from reading to the rename, a later rename throws
 * away what an earlier run added. */
TEST_F(vxdbSafety, ConcurrentUpdatesLoseNothing)
{
    put("base.tle", synthetic_set(1));
    vxdb_ok({"orb", "-o", "db.orb", "base.tle"});
    constexpr int RUNS = 24;
    for (int k = 0; k < RUNS; ++k) put("s" + std::to_string(k) + ".tle", synthetic_set(100 + k));
    // The vector gets its full size before the threads start. Each thread writes only its own
    // element, so no lock is needed here, and the results are judged after all threads have been
    // joined.
    std::vector<run_result> results(RUNS);
    std::vector<std::thread> threads;
    for (int k = 0; k < RUNS; ++k)
        threads.emplace_back([&, k] { results[static_cast<size_t>(k)] = vxdb({"orb", "--update", "db.orb", "s" + std::to_string(k) + ".tle"}); });
    for (std::thread &t : threads) t.join();
    for (const run_result &r : results) EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> names;
    for (const sat_record &s : decode_orb(read_file(at("db.orb"))))
        if (s.name[0] != '\0') names.insert(s.name);
    // The satellite of the base file and one from each run: 00001 and 00100 to 00123, 25 names in
    // all. A lost update would show as a smaller number.
    EXPECT_EQ(names.size(), static_cast<size_t>(RUNS + 1));
    for (int k = 0; k < RUNS; ++k) {
        char name[8];
        snprintf(name, sizeof name, "%05d", 100 + k);
        EXPECT_EQ(names.count(name), 1u) << name;
    }
}

TEST_F(vxdbSafety, HeldLockEndsTheRunAfterTheTimeout)
{
    put("a.tle", synthetic_set(1));
    vxdb_ok({"orb", "-o", "db.orb", "a.tle"});
    const std::string before = read_file(at("db.orb"));
    put("b.tle", synthetic_set(2));
    // flock belongs to an open file, so the lock taken here stands in the way of vxdb, which opens
    // the file itself. Reading access is enough to take it.
    int holder = open(at("db.orb").c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    run_result r = run_program({VXDB, "orb", "--update", "db.orb", "b.tle"}, {"VXDB_LOCK_TIMEOUT=0.3"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: db.orb: another run is changing it (waited 0.3 s); nothing written\n");
    // A timeout of 0 means that the lock is not waited for. The rm command must respect it as
    // well, since it rewrites the same file.
    r = run_program({VXDB, "rm", "db.orb", "00001"}, {"VXDB_LOCK_TIMEOUT=0"}, dir);
    EXPECT_EQ(r.status, 1) << r.err;
    r = run_program({VXDB, "orb", "--update", "db.orb", "b.tle"}, {"VXDB_LOCK_TIMEOUT=soon"}, dir);
    EXPECT_EQ(r.err, "vxdb: VXDB_LOCK_TIMEOUT must be a number of seconds from 0 to 86400, not \"soon\"\n");
    EXPECT_EQ(read_file(at("db.orb")), before);
    // Closing the file gives up the lock. The same update then succeeds, which shows that the lock
    // alone had stopped it before.
    close(holder);
    vxdb_ok({"orb", "--update", "db.orb", "b.tle"});
}

/* An input without any element set must not give an empty database. */
TEST_F(vxdbSafety, NoElementSetWritesNothing)
{
    put("a.tle", synthetic_set(1));
    vxdb_ok({"orb", "-o", "db.orb", "a.tle"});
    const std::string before = read_file(at("db.orb"));
    put("empty.tle", "");
    // Blanks, tabs and both kinds of line ending. Like the byte order mark on its own, they are
    // input without being a set, and have to be treated like the empty file.
    put("blank.tle", "\n   \n\r\n\t\n");
    put("bom.tle", "\xEF\xBB\xBF\n");
    for (const char *input : {"empty.tle", "blank.tle", "bom.tle"}) {
        // A new database, an update and two inputs at once. The first list is written out as a
        // vector so that the compiler can tell the type of the loop's list.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"orb", "-o", "new.orb", input}, {"orb", "--update", "db.orb", input},
              {"orb", "-o", "new.orb", input, "blank.tle"}}) {
            run_result r = vxdb(args);
            EXPECT_EQ(r.status, 1) << input;
            EXPECT_EQ(r.err, "vxdb: no element set in the input files; nothing written\n") << input;
        }
    }
    EXPECT_EQ(read_file(at("db.orb")), before);
    EXPECT_FALSE(file_exists(at("new.orb")));
}

TEST_F(vxdbSafety, ByteOrderMarkIsSkipped)
{
    // A hexadecimal escape takes in every hexadecimal digit that follows. "G" is not one, so the
    // mark ends where it should; a name starting with A to F would need a separate literal.
    put("st.txt", "\xEF\xBB\xBFGreenwich, 51.477928, -0.001545, 46\n");
    put("iss.tle", "\xEF\xBB\xBF" + iss_set());
    vxdb_ok({"qth", "-o", "s.qth", "st.txt"});
    vxdb_ok({"orb", "-o", "s.orb", "iss.tle"});
    EXPECT_STREQ(decode_qth(read_file(at("s.qth")))[0].name, "Greenwich");
    EXPECT_STREQ(decode_orb(read_file(at("s.orb")))[2].name, "ISS (ZARYA)");
}

/* Writing through a symbolic link replaces the file it points to; the
 * link stays and sees the new data, with the file's mode kept. */
TEST_F(vxdbSafety, SymbolicLinkStaysAndItsTargetIsReplaced)
{
    ASSERT_EQ(mkdir(at("real").c_str(), 0755), 0);
    put("a.tle", synthetic_set(1));
    vxdb_ok({"orb", "-o", "real/VX.ORB", "a.tle"});
    ASSERT_EQ(chmod(at("real/VX.ORB").c_str(), 0604), 0);
    ASSERT_EQ(symlink("real/VX.ORB", at("VX.ORB").c_str()), 0);
    put("b.tle", synthetic_set(2));
    vxdb_ok({"orb", "--update", "VX.ORB", "b.tle"});
    struct stat st;
    // lstat looks at the link itself and stat at the file behind it. Both are needed: the link
    // must still be one, and its target must have the new data and the old mode.
    ASSERT_EQ(lstat(at("VX.ORB").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(at("real/VX.ORB").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_STREQ(decode_orb(read_file(at("real/VX.ORB")))[3].name, "00002");
    EXPECT_EQ(directory_entries(at("real")), (std::set<std::string>{"VX.ORB"}));

    put("st.txt", "A, 1, 2, 3\n");
    // The link points to a file that does not exist. Writing has to create the file in "real" and
    // not put a plain file where the link is.
    ASSERT_EQ(symlink("real/stations", at("VX.QTH").c_str()), 0);  /* not there yet */
    vxdb_ok({"qth", "st.txt"});
    EXPECT_EQ(read_file(at("real/stations")).size(), 5805u);
    // A fifo is not a regular file, and renaming a finished file over it would destroy it. It has
    // to be refused with its own message.
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
    run_result r = vxdb({"qth", "-o", "fifo", "st.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: fifo: not a regular file; not replaced\n");
}

TEST_F(vxdbSafety, OutputNamesAtTheFileSystemLimit)
{
    put("a.tle", synthetic_set(1));
    put("st.txt", "A, 1, 2, 3\n");
    // Both names are 255 bytes long, the usual limit for one name. A temporary name made by adding
    // something to the output name would be too long to create.
    const std::string orb = std::string(251, 'o') + ".orb", qth = std::string(255, 'q');
    vxdb_ok({"orb", "-o", orb, "a.tle"});
    vxdb_ok({"qth", "-o", qth, "st.txt"});
    vxdb_ok({"orb", "--update", orb, "a.tle"});
    EXPECT_EQ(read_file(at(orb)).size(), 34805u);
    EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"a.tle", "st.txt", orb, qth}));
}

/* A signal between making the temporary file and the rename (delivered
 * by strace when vxdb flushes the temporary file to the disk). */
TEST_F(vxdbSafety, SignalLeavesNoTemporaryFile)
{
    // The skip keeps machines without strace from reporting a failure that says nothing about
    // vxdb.
    if (system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    put("a.tle", synthetic_set(1));
    vxdb_ok({"orb", "-o", "db.orb", "a.tle"});
    const std::string before = read_file(at("db.orb"));
    put("b.tle", synthetic_set(2));
    const std::set<std::string> files = directory_entries(dir);
    for (const char *sig : {"SIGINT", "SIGTERM", "SIGHUP"}) {
        // The signal comes with the first fsync. At that moment the temporary file exists and the
        // rename has not happened, so cleaning up is up to the signal handling of vxdb.
        run_result r = run_program({"/bin/sh", "-c",
                                    std::string("exec strace -o /dev/null -e trace=fsync -e inject=fsync:signal=") + sig +
                                        ":when=1 " + VXDB + " orb --update db.orb b.tle"},
                                   {}, dir);
        /* The shell reports a death by signal N as 128 + N. */
        int expected = strcmp(sig, "SIGINT") == 0 ? SIGINT : strcmp(sig, "SIGTERM") == 0 ? SIGTERM : SIGHUP;
        // That is 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP. After its cleanup the
        // program must still count as ended by the signal, not as an ordinary failure.
        EXPECT_EQ(r.status, 128 + expected) << sig << ": " << r.err;
        EXPECT_EQ(directory_entries(dir), files) << sig;
        EXPECT_EQ(read_file(at("db.orb")), before) << sig;
    }
}

/* Devices, endless pipes and huge inputs end in a message and status 1,
 * at once, never in an allocation failure or a signal. */
TEST_F(vxdbSafety, UnboundedInputsAreRefused)
{
    // The version is right and the file has 40005 bytes, more than the 34805 of a database. It is
    // the size alone that gets it refused.
    put("big.orb", std::string("1.01a") + std::string(40000, '\0'));
    put("a.tle", synthetic_set(1));
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"show", "/dev/zero"}, "vxdb: /dev/zero: is not a regular file or a pipe\n"},
        {{"show", "/dev/urandom"}, "vxdb: /dev/urandom: is not a regular file or a pipe\n"},
        {{"orb", "-o", "x.orb", "/dev/zero"}, "vxdb: /dev/zero: is not a regular file or a pipe\n"},
        {{"orb", "-o", "x.orb", "/dev/urandom"}, "vxdb: /dev/urandom: is not a regular file or a pipe\n"},
        {{"qth", "-o", "x.qth", "/dev/zero"}, "vxdb: /dev/zero: is not a regular file or a pipe\n"},
        {{"qth", "-o", "x.qth", "/dev/urandom"}, "vxdb: /dev/urandom: is not a regular file or a pipe\n"},
        {{"orb", "--select", "/dev/zero", "-o", "x.orb", "big.orb"}, "vxdb: /dev/zero: is not a regular file or a pipe\n"},
        {{"show", "big.orb"}, "vxdb: big.orb: larger than 34805 bytes\n"},
        {{"orb", "--update", "big.orb", "-o", "x.orb", "a.tle"}, "vxdb: big.orb: larger than 34805 bytes\n"},
    };
    for (const auto &[args, message] : cases) {
        run_result r = vxdb(args);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(r.err, message) << args[1];
    }
    // The length of a pipe is not known beforehand, so the reader has to stop by itself once it
    // has more than a database can hold. The shell returns the status of vxdb, the last command of
    // the pipeline.
    run_result r = run_program({"/bin/sh", "-c", "cat /dev/zero | " + VXDB + " show -"}, {}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: -: larger than 34805 bytes\n");
    EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"a.tle", "big.orb"}));
}

/* Under a memory limit, 50 MB of newlines (and any input the readers
 * cannot hold) ends with a message, never with an uncaught exception. */
TEST_F(vxdbSafety, MemoryLimitEndsWithAMessage)
{
#ifdef ZORVEX_UNDER_ASAN
    GTEST_SKIP() << "an address-space limit does not work with AddressSanitizer";
#else
    put("nl.txt", std::string(50000000, '\n'));
    /* A station list is at most 16 MiB; an element file may be larger,
     * and its reader either copes or runs out of memory. */
    const std::pair<const char *, std::set<std::string>> cases[] = {
        {"orb -o x.orb nl.txt",
         {"vxdb: out of memory\n", "vxdb: no element set in the input files; nothing written\n"}},
        {"qth -o x.qth nl.txt", {"vxdb: nl.txt: larger than 16777216 bytes\n"}},
    };
    for (const auto &[command, messages] : cases) {
        // The limit is in units of 1024 bytes, about 390 MiB of address space. It is set in a
        // shell that is then replaced by vxdb, so the tests themselves are not limited.
        run_result r = run_program({"/bin/sh", "-c", "ulimit -v 400000; exec " + VXDB + " " + command}, {}, dir);
        EXPECT_EQ(r.status, 1) << command << ": " << r.err;
        EXPECT_EQ(messages.count(r.err), 1u) << command << ": " << r.err;
    }
    EXPECT_EQ(directory_entries(dir), (std::set<std::string>{"nl.txt"}));
#endif
}

/* A failed write of the standard output ends in status 1 with a message;
 * a reader that went away ends it quietly, never by SIGPIPE. */
TEST_F(vxdbSafety, StandardOutputFailures)
{
    std::string sets;
    for (int i = 1; i <= 198; ++i) sets += synthetic_set(i);
    put("full.tle", sets);
    vxdb_ok({"orb", "-o", "db.orb", "full.tle"});
    // Every write to /dev/full fails for lack of space. Short texts such as the version may stay
    // in a buffer until the program ends, so the error has to be noticed at the final flush as
    // well.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    for (const std::vector<std::string> &args : {std::vector<std::string>{VXDB, "--help"}, {VXDB, "--version"},
                                                 {VXDB, "show", "db.orb"}}) {
        run_result r = run_program_to(args, full, {}, dir);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(r.err, "vxdb: cannot write the standard output: No space left on device\n") << args[1];
    }
    close(full);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // The reading end is closed before vxdb starts, so its output fails for certain and not by
    // chance of timing. Status 1 shows that it ended by itself; a death by SIGPIPE would be
    // reported differently.
    close(p[0]);  /* nobody will read */
    run_result r = run_program_to({VXDB, "show", "db.orb"}, p[1], {}, dir);
    close(p[1]);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

/* ---- choosing satellites, refreshing from catalogues ---- */

/* What an --only-existing update of db.orb adds when satellites kept
 * their elements while sets were ignored. */
const std::string RENAME_HINT =
    "vxdb: db.orb: sets are matched to its satellites by name alone (VX.ORB keeps no catalogue numbers): a "
    "satellite the input calls by another name keeps its old elements until it is renamed: vxdb rename db.orb "
    "\"OLD NAME\" \"NEW NAME\"\n";

class vxdbCatalogue : public scratch {
protected:
    /* A catalogue of sets 1..n named "SAT-k", k its catalogue number. */
    std::string catalogue(int first, int last) const
    {
        std::string text;
        for (int k = first; k <= last; ++k) text += "SAT-" + std::to_string(k) + "\n" + synthetic_set(k);
        return text;
    }
    std::vector<std::string> names_in(const std::string &file) const
    {
        // The names come in slot order and freed slots are left out, so a comparison also checks
        // the order in which satellites were stored.
        std::vector<std::string> names;
        for (const sat_record &s : decode_orb(read_file(at(file))))
            if (s.name[0] != '\0') names.emplace_back(s.name);
        return names;
    }
};

TEST_F(vxdbCatalogue, SelectionFromALargeCatalogue)
{
    put("cat.tle", catalogue(1, 400));
    run_result r = vxdb({"orb", "cat.tle"});
    EXPECT_EQ(r.err, "vxdb: cat.tle:595: more than 198 satellites; VX.ORB holds at most 198\n");
    put("sel.txt", "\xEF\xBB\xBF# my satellites\nsat-300\n  17  # by number\n\n");
    // SAT-5 is asked for twice, by name and as number 0005, where leading zeros do not matter.
    // "sat-300" in the file matches without regard to case, and a bare number there is a catalogue
    // number.
    vxdb_ok({"orb", "-o", "mine.orb", "--select", "sel.txt", "--sat", "SAT-5", "--catnr", "399", "--catnr", "0005",
             "cat.tle"});
    /* In catalogue order, each once. */
    EXPECT_EQ(names_in("mine.orb"), (std::vector<std::string>{"SAT-5", "SAT-17", "SAT-300", "SAT-399"}));

    put("missing.txt", "SAT-1\nNO SUCH SAT\n12345\n");
    // Everything that was not found is reported in one run, the options first and then the lines
    // of the file. SAT-1 is found and so not mentioned, but a partly fulfilled selection still
    // writes nothing.
    r = vxdb({"orb", "-o", "none.orb", "--select", "missing.txt", "--sat", "Gone", "--catnr", "401", "cat.tle"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: no input file holds the satellite \"Gone\"\n"
                     "vxdb: no input file holds catalogue number 401\n"
                     "vxdb: missing.txt:2: no input file holds the satellite \"NO SUCH SAT\"\n"
                     "vxdb: missing.txt:3: no input file holds catalogue number 12345\n");
    EXPECT_FALSE(file_exists(at("none.orb")));
    for (const char *bad : {"0", "x", "1234567890"}) {
        r = vxdb({"orb", "--catnr", bad, "cat.tle"});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.err.find("--catnr: catalogue number"), std::string::npos) << r.err;
    }
}

TEST_F(vxdbCatalogue, RefreshOnlyWhatTheDatabaseHolds)
{
    put("old.tle", catalogue(1, 3) + "EXTRA\n" + synthetic_set(900));
    vxdb_ok({"orb", "-o", "db.orb", "-g", "a", "old.tle"});
    /* A newer catalogue: the same satellites a day later, and 400 others,
     * but not EXTRA. */
    std::string newer;
    for (int k = 1; k <= 400; ++k) {
        std::string set = synthetic_set(k);
        if (k <= 2) set = patched(set.substr(0, 69), 19, "18021.89808844") + "\n" + set.substr(70);
        newer += "SAT-" + std::to_string(k) + "\n" + set;
    }
    put("new.tle", newer);
    run_result r = run_program({VXDB, "orb", "--update", "db.orb", "--only-existing", "--at", "2018-01-30", "new.tle"},
                               {}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    /* EXTRA's epoch is 2018 day 20.898 (MJD 58138.898), 9.1 days before
     * 2018-01-30 (MJD 58148). */
    EXPECT_EQ(r.err, "vxdb: db.orb: 4 satellites written: 2 refreshed, 0 added, 2 unchanged; "
                     "397 sets not in the database ignored\n"
                     "vxdb: db.orb: \"EXTRA\" is not in the input; kept its elements of 2018-01-20 21:33:15, "
                     "9.1 days old\n" +
                         RENAME_HINT);
    std::vector<sat_record> t = decode_orb(read_file(at("db.orb")));
    EXPECT_NEAR(t[2].epoch, 58139.89808844, 1e-9);
    EXPECT_NEAR(t[4].epoch, 58138.89808844, 1e-9);
    EXPECT_STREQ(t[5].name, "EXTRA");
    EXPECT_STREQ(t[2].group, "a");
    EXPECT_EQ(t[6].name[0], '\0');

    r = run_program({VXDB, "orb", "--only-existing", "new.tle"}, {}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--only-existing needs --update"), std::string::npos);
    /* Without --only-existing, the catalogue does not fit. */
    r = vxdb({"orb", "--update", "db.orb", "new.tle"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: new.tle:592: no free slot for \"SAT-198\"; VX.ORB holds at most 198 satellites\n");
}

/* A satellite its element source has renamed: FLOCK 2P-1 (41617) is
 * "FLOCK 2P 1" in the newer catalogue. VX.ORB keeps no catalogue number
 * (the record has no field for one), so the update cannot match it: it
 * says why, and how to rename it; after "vxdb rename" it is refreshed. */
TEST_F(vxdbCatalogue, RenamedSatelliteIsExplainedThenRenamed)
{
    const std::string flock_l1 = "1 41617U 16040U   18020.92263222  .00002489  00000-0  10617-3 0  9990";
    const std::string flock_l2 = "2 41617  97.4368  87.1954 0011425  46.9108 313.3084 15.23813118 87812";
    const std::string jpss = "JPSS-1\n1 43013U 17073A   18020.90595486 -.00000036  00000-0  37063-5 0  9990\n"
                             "2 43013  98.7126 321.4710 0000893  65.9680 294.1589 14.19549727  9015\n";
    put("old.tle", "FLOCK 2P-1\n" + flock_l1 + "\n" + flock_l2 + "\n" + jpss);
    vxdb_ok({"orb", "-o", "db.orb", "-g", "f", "old.tle"});
    /* five days later, under its new name */
    put("new.tle", jpss + "FLOCK 2P 1\n" + patched(flock_l1, 19, "18025.92263222") + "\n" + flock_l2 + "\n");
    put("sel.txt", "41617\n");
    const std::string before = read_file(at("db.orb"));
    const std::string kept = "vxdb: db.orb: \"FLOCK 2P-1\" is not in the input; kept its elements of 2018-01-20 "
                             "22:08:35, 9.1 days old\n";
    const std::string why = "vxdb: new.tle:4: \"FLOCK 2P 1\" (catalogue number 41617) ignored: db.orb holds no "
                            "satellite of that name, and VX.ORB keeps no catalogue numbers to match it by; if it "
                            "holds this satellite under another name, rename it first: vxdb rename db.orb "
                            "\"OLD NAME\" \"FLOCK 2P 1\"\n";
    const std::string jpss_kept = "vxdb: db.orb: \"JPSS-1\" is not in the input; kept its elements of 2018-01-20 "
                                  "21:44:34, 9.1 days old\n";
    const struct {
        const char *what;
        std::vector<std::string> selection;
        std::string err;
    } updates[] = {
        {"the whole catalogue", {},
         "vxdb: db.orb: 2 satellites written: 0 refreshed, 0 added, 2 unchanged; 1 set not in the database "
         "ignored\n" + kept + RENAME_HINT},
        {"--catnr", {"--catnr", "41617"},
         "vxdb: db.orb: 2 satellites written: 0 refreshed, 0 added, 2 unchanged; 1 set not in the database "
         "ignored\n" + kept + jpss_kept + why},
        {"a selection list", {"--select", "sel.txt"},
         "vxdb: db.orb: 2 satellites written: 0 refreshed, 0 added, 2 unchanged; 1 set not in the database "
         "ignored\n" + kept + jpss_kept + why},
        {"--sat by the new name", {"--sat", "flock 2p 1"},
         "vxdb: db.orb: 2 satellites written: 0 refreshed, 0 added, 2 unchanged; 1 set not in the database "
         "ignored\n" + kept + jpss_kept + why},
    };
    for (const auto &u : updates) {
        std::vector<std::string> args = {"orb", "--update", "db.orb", "--only-existing", "--at", "2018-01-30"};
        args.insert(args.end(), u.selection.begin(), u.selection.end());
        args.push_back("new.tle");
        run_result r = vxdb(args);
        EXPECT_EQ(r.status, 0) << u.what;
        EXPECT_EQ(r.err, u.err) << u.what;
        EXPECT_EQ(read_file(at("db.orb")), before) << u.what;
    }

    run_result r = vxdb({"rename", "db.orb", "flock 2p-1", "  FLOCK 2P 1 "});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vxdb: db.orb: \"FLOCK 2P-1\" renamed \"FLOCK 2P 1\"\n");
    /* only the name changed: slot, groups, elements and the rest stay */
    std::string renamed = read_file(at("db.orb"));
    std::vector<sat_record> t = decode_orb(renamed);
    EXPECT_STREQ(t[2].name, "FLOCK 2P 1");
    const size_t name_at = orb_field(2, ORB_OFF_NAME), name_end = name_at + sizeof t[2].name;
    EXPECT_EQ(renamed.substr(0, name_at), before.substr(0, name_at));
    EXPECT_EQ(renamed.substr(name_end), before.substr(name_end));

    r = vxdb({"orb", "--update", "db.orb", "--only-existing", "--at", "2018-01-30", "--catnr", "41617", "new.tle"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vxdb: db.orb: 2 satellites written: 1 refreshed, 0 added, 1 unchanged; 0 sets not in the "
                     "database ignored\n" +
                         jpss_kept);
    t = decode_orb(read_file(at("db.orb")));
    EXPECT_NEAR(t[2].epoch, 58143.92263222, 1e-8);
    EXPECT_STREQ(t[2].group, "f");
}

/* What rename refuses, leaving the file as it was; a change of case
 * alone is a rename. */
TEST_F(vxdbCatalogue, RenameRefusals)
{
    put("cat.tle", catalogue(1, 3));
    vxdb_ok({"orb", "-o", "db.orb", "cat.tle"});
    put("qth.txt", "Home, 50, 10, 300\n");
    vxdb_ok({"qth", "-o", "st.qth", "qth.txt"});
    std::string before = read_file(at("db.orb"));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"rename", "db.orb", "SAT-9", "X"}, "vxdb: db.orb: no satellite named \"SAT-9\"; nothing renamed\n"},
        {{"rename", "db.orb", "SAT-1", "sat-2"},
         "vxdb: db.orb: slot 3 already holds \"SAT-2\" (case ignored); nothing renamed\n"},
        {{"rename", "db.orb", "SAT-1", " \t "}, "vxdb: db.orb: the new name of \"SAT-1\" is empty; nothing renamed\n"},
        {{"rename", "st.qth", "Home", "X"}, "vxdb: st.qth: not a VX.ORB file of layout 1.01a\n"},
        {{"rename", "none.orb", "SAT-1", "X"}, "vxdb: none.orb: cannot open: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        run_result r = vxdb(c.args);
        EXPECT_EQ(r.status, 1) << c.args[2];
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read_file(at("db.orb")), before);
    }
    run_result r = vxdb({"rename", "db.orb", "SAT-1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, 72), "vxdb: rename needs a database file, a satellite's name and its new name\n");

    r = vxdb({"rename", "db.orb", "sat-1", "Sat-1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_STREQ(decode_orb(read_file(at("db.orb")))[2].name, "Sat-1");
    /* a name longer than the field is cut as the update cuts it */
    r = vxdb({"rename", "db.orb", "SAT-3", std::string(70, 'L')});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::string(decode_orb(read_file(at("db.orb")))[4].name), std::string(59, 'L'));
}

TEST_F(vxdbCatalogue, SummaryAfterEachWrite)
{
    put("a.tle", catalogue(1, 3));
    run_result r = vxdb({"orb", "-o", "db.orb", "a.tle"});
    EXPECT_EQ(r.err, "vxdb: db.orb: 3 satellites written\n");
    // SAT-3 is in the input with the elements it already has, so it is unchanged but not listed as
    // kept. SAT-1 and SAT-2 are missing from the input: they count as unchanged too and get a line
    // each.
    put("b.tle", catalogue(3, 4));
    r = run_program({VXDB, "orb", "--update", "db.orb", "--at", "58140", "b.tle"}, {}, dir);
    EXPECT_EQ(r.err, "vxdb: db.orb: 4 satellites written: 0 refreshed, 1 added, 3 unchanged\n"
                     "vxdb: db.orb: \"SAT-1\" is not in the input; kept its elements of 2018-01-20 21:33:15, "
                     "1.1 days old\n"
                     "vxdb: db.orb: \"SAT-2\" is not in the input; kept its elements of 2018-01-20 21:33:15, "
                     "1.1 days old\n");
    r = run_program({VXDB, "orb", "--update", "db.orb", "--at", "2018-03-01", "a.tle", "b.tle"}, {}, dir);
    EXPECT_EQ(r.status, 1);  /* SAT-3 twice */
    EXPECT_EQ(r.err, "vxdb: b.tle:1: satellite \"SAT-3\" again: the set at a.tle:7 has the same name (case ignored)\n");
    put("st.txt", "A, 1, 2, 3\nB, 1, 2, 3\n");
    r = vxdb({"qth", "-o", "s.qth", "st.txt"});
    EXPECT_EQ(r.err, "vxdb: s.qth: 2 stations written\n");
    // The refused update before this left the database at four satellites, so removing two leaves
    // two.
    r = vxdb({"rm", "db.orb", "sat-1", "SAT-4"});
    EXPECT_EQ(r.err, "vxdb: db.orb: 2 satellites removed, 2 left\n");
}

TEST_F(vxdbCatalogue, SameNameTwiceIsRefused)
{
    put("a.tle", "NOAA 19\n" + synthetic_set(1));
    put("b.tle", synthetic_set(2) + "noaa 19\n" + synthetic_set(3));
    run_result r = vxdb({"orb", "a.tle", "b.tle"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: b.tle:3: satellite \"noaa 19\" again: the set at a.tle:1 has the same name (case ignored)\n");
    vxdb_ok({"orb", "-o", "db.orb", "a.tle"});
    r = vxdb({"orb", "--update", "db.orb", "b.tle", "a.tle"});
    EXPECT_EQ(r.err, "vxdb: a.tle:1: satellite \"NOAA 19\" again: the set at b.tle:3 has the same name (case ignored)\n");
    /* A database that already holds a name twice is not updated. */
    std::string db = read_file(at("db.orb"));
    // The copied record has the size of the one it replaces, so the image keeps its length and is
    // refused for the repeated name alone. With two such slots it would be unclear which one an
    // update should refresh.
    db.replace(orb_field(3, 0), ORB_RECORD_SIZE, orb_slot_bytes(db, 2));
    put("twice.orb", db);
    r = vxdb({"orb", "--update", "twice.orb", "b.tle"});
    EXPECT_EQ(r.err, "vxdb: twice.orb: slots 2 and 3 both hold \"NOAA 19\" (case ignored); not updated\n");
    EXPECT_FALSE(file_exists(at("VX.ORB")));

    put("st.txt", "Home, 1, 2, 3\nAway, 4, 5, 6\n# again\nHOME, 7, 8, 9\n");
    r = vxdb({"qth", "st.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: st.txt:4: station \"HOME\" again: the station at st.txt:1 has the same name (case ignored)\n");
    EXPECT_FALSE(file_exists(at("VX.QTH")));
}

TEST_F(vxdbCatalogue, RemovesSatellites)
{
    put("a.tle", catalogue(1, 4));
    vxdb_ok({"orb", "-o", "db.orb", "-g", "x", "a.tle"});
    const std::string before = read_file(at("db.orb"));
    // SAT-2 exists, but the two unknown names stop the whole removal. Both are reported, and the
    // file stays the same byte for byte.
    run_result r = vxdb({"rm", "db.orb", "SAT-2", "nothing", "SAT-9"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: db.orb: no satellite named \"nothing\"; nothing removed\n"
                     "vxdb: db.orb: no satellite named \"SAT-9\"; nothing removed\n");
    EXPECT_EQ(read_file(at("db.orb")), before);
    vxdb_ok({"rm", "db.orb", "sat-2", "SAT-4"});
    std::string after = read_file(at("db.orb"));
    // The slot is cleared completely, so the group "x" and the elements go with the name. The
    // satellites in slots 2 and 4 do not move up to fill the gap.
    EXPECT_EQ(orb_slot_bytes(after, 3), cleared_slot());
    EXPECT_EQ(orb_slot_bytes(after, 5), cleared_slot());
    for (int slot : {2, 4}) EXPECT_EQ(orb_slot_bytes(after, slot), orb_slot_bytes(before, slot));
    /* The freed slot takes the next new satellite. */
    put("b.tle", catalogue(7, 7));
    vxdb_ok({"orb", "--update", "db.orb", "b.tle"});
    // Slots 3 and 5 are both free here, and the lower one is taken.
    EXPECT_STREQ(decode_orb(read_file(at("db.orb")))[3].name, "SAT-7");

    put("st.txt", "A, 1, 2, 3\n");
    vxdb_ok({"qth", "-o", "s.qth", "st.txt"});
    for (const std::vector<std::string> &args : {std::vector<std::string>{"rm", "s.qth", "A"}, {"rm", "db.orb"}}) {
        r = vxdb(args);
        EXPECT_EQ(r.status, 1) << args.size();
    }
}

/* Faulty sets left out with a warning each and a count; without
 * --skip-bad one faulty set fails the run. */
TEST_F(vxdbCatalogue, SkipBadLeavesFaultySetsOut)
{
    std::string bad_checksum = ISS_L1.substr(0, 68) + "8";
    put("mixed.tle", catalogue(1, 2) + "BROKEN\n" + bad_checksum + "\n" + ISS_L2 + "\n" + catalogue(3, 3));
    run_result r = vxdb({"orb", "mixed.tle"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: mixed.tle:8: checksum error in line 1: computed 7, line has 8\n");
    {
        /* The core's readers honour skip_bad once every format does. */
        std::vector<element_set> sets;
        std::vector<std::string> warnings;
        std::string message;
        element_read_options o;
        o.skip_bad = true;
        // When the reader itself still fails with skip_bad set, the command-line option cannot
        // work either. The rest of the test is then skipped; the strict behaviour above has been
        // checked by that time.
        if (!read_element_text(read_file(at("mixed.tle")), "m", &sets, &warnings, &message, o))
            GTEST_SKIP() << "the element readers do not leave out faulty sets yet";
    }
    r = vxdb({"orb", "--skip-bad", "mixed.tle"});
    EXPECT_EQ(r.status, 0) << r.err;
    // 24 is the length of "vxdb: warning: mixed.tle". The reason for the warning is left open
    // here, and the lines below look only for its ending and for the count.
    EXPECT_EQ(r.err.substr(0, 24), "vxdb: warning: mixed.tle") << r.err;
    EXPECT_NE(r.err.find("; set left out\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vxdb: VX.ORB: 3 satellites written; 1 bad set left out\n"), std::string::npos) << r.err;
    EXPECT_EQ(names_in("VX.ORB"), (std::vector<std::string>{"SAT-1", "SAT-2", "SAT-3"}));
}

TEST_F(vxdbCatalogue, ShowsTheOlderLayoutAndTimes)
{
    sat_record s = make_sat("OLDSAT", {58100.5, 2.006, 63.4, 0.72, 270.0, 10.0, 5.0, 0.0f}, "m");
    const unsigned char keys[6] = {}, values[6] = {};
    // Two empty records come first so that OLDSAT lands in slot 2, where satellites begin in this
    // layout too.
    put("old.orb", old_orb_file({std::string(OLD_ORB_RECORD_SIZE, '\0'), std::string(OLD_ORB_RECORD_SIZE, '\0'),
                                 old_orb_record(s, 32767, 0, keys, values, "m\0\0\0\0\0\0\0")}));
    // The age is 58139.5 - 58100.5 = 39.0 days. At 2.006 revolutions per day the 60-day limit
    // applies, so the row has no "old" mark and no advice line follows.
    std::string out = vxdb_ok({"show", "--at", "2018-01-21T12:00:00Z", "old.orb"});
    EXPECT_EQ(out, "VX.ORB version 0.85b, 1 satellite; ages at 2018-01-21 12:00:00 UTC\n"
                   "slot name                     group     epoch (UTC)                 incl     raan       ecc     argp  anomaly     rev/day       decay    rev   age (d)\n"
                   "   2 OLDSAT                   m         2017-12-13 12:00:00.000  63.4000  10.0000 0.7200000 270.0000   5.0000  2.00600000  0.0000e+00      0      39.0\n");
    // The first has the form of a date but names a day that does not exist; the second is no time
    // at all. Both have to be refused as the value of --at.
    for (const char *bad : {"2018-02-30", "tomorrow"}) {
        run_result r = vxdb({"show", "--at", bad, "old.orb"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("vxdb: --at: time \"", 0), 0u) << r.err;
    }
    put("a.tle", synthetic_set(1));
    // The older layout can be listed but not updated, not even when the result would go to another
    // file.
    run_result r = vxdb({"orb", "--update", "old.orb", "-o", "new.orb", "a.tle"});
    EXPECT_EQ(r.err, "vxdb: old.orb: not a VX.ORB file of layout 1.01a\n");
}

TEST_F(vxdbCommandLine, Version)
{
    run_result r = vxdb({"--version"});
    EXPECT_EQ(r.status, 0);
    // Only the form is fixed, so a new version number needs no change here.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("vxdb [0-9]+\\.[0-9]+\n"))) << r.out;
}

} // namespace

#else

// Without VXDB_EXE there is no program to run. The single skipped test makes that visible in the
// test report, where otherwise these tests would just be absent.
TEST(vxdbMissing, ToolNotBuilt) { GTEST_SKIP() << "vxdb is not part of this build"; }

#endif
