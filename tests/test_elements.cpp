/* Element-set reading: two- and three-line sets into element_set. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <unistd.h>
#include <utility>
#include <vector>

#include "elements.h"
#include "pieces.h"
#include "run.h"
#include "textparse.h"

namespace {

/* Copies of the shared element files (see tests/data/README.md). */
const std::string TEST_DATA = std::string(ZORVEX_SOURCE_DIR) + "/tests/data/";

/* The ISS set of the sample data, checksums and columns as published. */
const std::string ISS =
    "ISS (ZARYA)\n"
    "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n"
    "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n";

TEST(TleText, ReadsEveryFieldOfASet)
{
    std::vector<element_set> sets;
    std::string message;
    // ASSERT and not EXPECT, because the lines below index sets[0], which must exist.
    ASSERT_TRUE(read_tle_text(ISS, "iss.tle", &sets, &message)) << message;
    ASSERT_EQ(sets.size(), 1u);
    const element_set &s = sets[0];
    EXPECT_EQ(s.name, "ISS (ZARYA)");
    EXPECT_EQ(s.catalog_number, 25544u);
    EXPECT_EQ(s.classification, 'U');
    // The field is padded with blanks in the line; the stored text has none.
    EXPECT_EQ(s.object_id, "98067A");
    /* 2018 day 20.89808844: 1 January 2018 is MJD 58119. */
    EXPECT_NEAR(s.epoch_mjd, 58119.0 + 19.89808844, 1e-9);
    EXPECT_DOUBLE_EQ(s.mean_motion_dot, 0.00002078);
    EXPECT_DOUBLE_EQ(s.mean_motion_ddot, 0.0);
    EXPECT_DOUBLE_EQ(s.bstar, 0.38550e-4);
    EXPECT_EQ(s.ephemeris_type, 0);
    EXPECT_EQ(s.element_set_no, 999);
    EXPECT_DOUBLE_EQ(s.inclination, 51.6424);
    EXPECT_DOUBLE_EQ(s.raan, 32.9776);
    // The column holds only "0003646"; the decimal point before the first digit is implied.
    EXPECT_DOUBLE_EQ(s.eccentricity, 0.0003646);
    EXPECT_DOUBLE_EQ(s.arg_perigee, 28.7227);
    EXPECT_DOUBLE_EQ(s.mean_anomaly, 39.5332);
    EXPECT_DOUBLE_EQ(s.mean_motion, 15.54190080);
    EXPECT_EQ(s.rev_at_epoch, 9561);
    EXPECT_EQ(s.file, "iss.tle");
    EXPECT_EQ(s.line, 1);
}

/* Two-digit epoch years: 57..99 are 1957..1999, 00..56 are 2000..2056. */
TEST(TleText, EpochYearsAroundTheCenturyPivot)
{
    // Each MJD is that of 1 January of the full year. Day 1 is 1 January itself, so day
    // 20.89808844 adds 19.89808844.
    const struct {
        const char *yy;
        double jan1_mjd;
    } cases[] = {{"57", 35839.0}, {"56", 71998.0}, {"99", 51179.0}, {"00", 51544.0}};
    for (const auto &c : cases) {
        std::string l1 = "1 25544U 98067A   " + std::string(c.yy) + "020.89808844  .00002078  00000-0  38550-4 0  999";
        // Changing the year digits changes the checksum, so it is worked out again over the first
        // 68 characters: a digit counts as its value, a minus sign as 1, anything else as 0. The
        // sum modulo 10 becomes column 69; without it the reader would refuse the line.
        int sum = 0;
        for (char ch : l1) sum += ch >= '0' && ch <= '9' ? ch - '0' : ch == '-' ? 1 : 0;
        l1 += static_cast<char>('0' + sum % 10);
        std::string set = "ISS\n" + l1 + "\n2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n";
        std::vector<element_set> sets;
        std::string message;
        ASSERT_TRUE(read_tle_text(set, "y.tle", &sets, &message)) << c.yy << ": " << message;
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_NEAR(sets[0].epoch_mjd, c.jan1_mjd + 19.89808844, 1e-8) << c.yy;
    }
}

TEST(TleText, CatalogueNumbersFiveDigitsAndAlpha5)
{
    const struct {
        const char *field;
        uint64_t number;
    } cases[] = {
        {"25544", 25544}, {"00005", 5}, {"    5", 5}, {"A0000", 100000}, {"A0001", 100001},
        {"H9999", 179999}, {"J0000", 180000}, {"N1234", 221234}, {"P0000", 230000}, {"Z9999", 339999},
        {"I0000", 0}, {"O0000", 0}, {"a0001", 0}, {"AB001", 0}, {"", 0}, {"12 45", 0},
        /* Alpha-5 has a letter and four digits, never three. */
        {" A123", 0}, {"A123 ", 0}, {"A123", 0}, {"Z 123", 0},
        /* and the field has five columns */
        {"123456", 0}, {"A12345", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(tle_catalog_number(c.field), c.number) << c.field;
}

/* The second derivative and the drag term are written as a mantissa
 * with the point before it and an exponent digit. */
TEST(TleText, ExponentFields)
{
    // This set has no name line. "-30915-6" reads as -0.30915e-6 and "18784-3" as 0.18784e-3.
    const std::string set = "1 16925U 86065D   06151.67415771  .02550794 -30915-6  18784-3 0  4486\n"
                            "2 16925  62.0906 295.0239 5596327 245.1593  47.9690  4.88511875148616\n";
    std::vector<element_set> sets;
    std::string message;
    ASSERT_TRUE(read_tle_text(set, "t", &sets, &message)) << message;
    EXPECT_DOUBLE_EQ(sets[0].mean_motion_ddot, -0.30915e-6);
    EXPECT_DOUBLE_EQ(sets[0].bstar, 0.18784e-3);
    // Without a name line the catalogue number's text serves as the name.
    EXPECT_EQ(sets[0].name, "16925");
}

/* A set line with some columns replaced and its checksum made right
 * again (digits count their value, '-' one). */
std::string changed_line(std::string line, const std::vector<std::pair<size_t, std::string>> &columns)
{
    for (const auto &[col, text] : columns) line.replace(col - 1, text.size(), text);
    int sum = 0;
    for (size_t i = 0; i + 1 < line.size(); ++i) sum += line[i] >= '0' && line[i] <= '9' ? line[i] - '0' : line[i] == '-';
    line.back() = static_cast<char>('0' + sum % 10);
    return line;
}

/* Each field's range holds its ends, and every classification a set may
 * carry (unclassified, classified, secret, or blank for unclassified). */
TEST(TleText, FieldsAtTheEndsOfTheirRangesAndEveryClassification)
{
    const std::string l1 = "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992";
    const std::string l2 = "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614";
    const struct {
        const char *what;
        std::vector<std::pair<size_t, std::string>> line1, line2;
        double element_set::*field;
        double value;
        char classification;
    } cases[] = {
        {"inclination 180", {}, {{9, "180.0000"}}, &element_set::inclination, 180.0, 'U'},
        {"inclination 0", {}, {{9, "  0.0000"}}, &element_set::inclination, 0.0, 'U'},
        {"node 360", {}, {{18, "360.0000"}}, &element_set::raan, 360.0, 'U'},
        {"perigee 360", {}, {{35, "360.0000"}}, &element_set::arg_perigee, 360.0, 'U'},
        {"first derivative -1", {{34, "-1.00000000"}}, {}, &element_set::mean_motion_dot, -1.0, 'U'},
        {"first derivative 1", {{34, " 1.00000000"}}, {}, &element_set::mean_motion_dot, 1.0, 'U'},
        {"last moment of a leap year", {{19, "16366.99999999"}}, {}, &element_set::epoch_mjd,
         57388.0 + 365.99999999, 'U'},
        {"classified", {{8, "C"}}, {}, &element_set::inclination, 51.6424, 'C'},
        {"secret", {{8, "S"}}, {}, &element_set::inclination, 51.6424, 'S'},
        {"blank", {{8, " "}}, {}, &element_set::inclination, 51.6424, 'U'},
    };
    for (const auto &c : cases) {
        std::vector<element_set> sets;
        std::string message;
        ASSERT_TRUE(read_tle_text(changed_line(l1, c.line1) + "\n" + changed_line(l2, c.line2) + "\n", "f", &sets,
                                  &message))
            << c.what << ": " << message;
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_NEAR(sets[0].*c.field, c.value, 1e-9) << c.what;
        EXPECT_EQ(sets[0].classification, c.classification) << c.what;
    }
}

/* Every published set of the shared element files reads, and so does
 * every set line of the propagator's verification cases (whose lines 2
 * carry start, stop and step after column 69). */
TEST(TleText, PublishedFilesRead)
{
    std::vector<element_set> sets;
    std::string message;
    ASSERT_TRUE(read_tle_text(read_file(TEST_DATA + "elements-2018-01.tle"), "e", &sets, &message)) << message;
    EXPECT_EQ(sets.size(), 979u);
    for (const element_set &s : sets) {
        EXPECT_GT(s.catalog_number, 0u);
        EXPECT_GT(s.epoch_mjd, 58000.0);
    }

    std::string cut, line;
    std::istringstream verification(read_file(TEST_DATA + "sgp4/SGP4-VER.TLE"));
    // Blank lines and "#" comment lines are left out, and the rest is cut to the 69 columns of a
    // set line. A shorter line is taken as it is.
    while (std::getline(verification, line))
        if (!line.empty() && line[0] != '#') cut += line.substr(0, 69) + "\n";
    /* Case 33333 carries a wrong checksum on purpose. */
    sets.clear();
    EXPECT_FALSE(read_tle_text(cut, "v", &sets, &message));
    // Cleared so that the count below comes from the second call alone; a failed read can leave
    // the sets it read before the fault.
    sets.clear();
    // With the checksum test switched off, the same text reads to its end, which shows that the
    // checksum was the only obstacle.
    ASSERT_TRUE(read_tle_text(cut, "v", &sets, &message, tle_read_options{false})) << message;
    EXPECT_EQ(sets.size(), 33u);
}

TEST(TleText, FaultsNameFileAndLine)
{
    const std::string l1 = "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992";
    const std::string l2 = "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614";
    auto replace = [](std::string s, size_t col, const std::string &with) { return s.replace(col - 1, with.size(), with); };
    auto numbered = [](const std::string &s, const std::string &number) { return changed_line(s, {{3, number}}); };
    const std::string bad_number = " (five digits above 00000, or a letter other than I and O and four digits)";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"\n\nISS\n" + l1 + "\n", "f:4: line 2 of the element set expected after line 1"},
        {l2 + "\n", "f:1: line 2 of an element set without its line 1"},
        {"ISS\n\n", "f:1: line 1 of the element set expected after the name line"},
        {replace(l1, 69, "1") + "\n" + l2 + "\n", "f:1: checksum error in line 1: computed 2, line has 1"},
        {l1 + "\n" + l2.substr(0, 68) + "\n", "f:2: malformed line 2: 68 characters, expected 69"},
        {l1 + "\n" + replace(replace(l2, 3, "25545"), 69, "5") + "\n",
         "f:2: catalogue numbers of line 1 (\"25544\") and line 2 (\"25545\") differ"},
        {l1 + "\n" + replace(replace(l2, 9, " 181.000"), 69, "2") + "\n",
         "f:2: inclination 181.000 out of range 0 to 180"},
        {replace(replace(l1, 54, " 3548x-4"), 69, "1") + "\n" + l2 + "\n",
         "f:1: malformed drag term \" 3548x-4\" in columns 54-61"},
        {std::string("NAME\x01\n") + l1 + "\n" + l2 + "\n", "f:1: name holds a control character"},
        {"Caf\xE9\n" + l1 + "\n" + l2 + "\n", "f:1: name is not valid UTF-8"},
        {replace(l1, 15, "\xE9") + "\n" + l2 + "\n", "f:1: malformed line 1: column 15 is not a printable ASCII character"},
        {replace(l1, 16, std::string(1, '\0')) + "\n" + l2 + "\n",
         "f:1: malformed line 1: column 16 is not a printable ASCII character"},
        /* Numbers that are no catalogue number are named as such, on the
         * line that has one, even when both lines agree. */
        {numbered(l1, " A123") + "\n" + numbered(l2, " A123") + "\n",
         "f:1: malformed catalogue number \" A123\" in columns 3-7" + bad_number},
        {l1 + "\n" + numbered(l2, "A123 ") + "\n", "f:2: malformed catalogue number \"A123 \" in columns 3-7" + bad_number},
        {numbered(l1, "00000") + "\n" + numbered(l2, "00000") + "\n",
         "f:1: malformed catalogue number \"00000\" in columns 3-7" + bad_number},
        {numbered(l1, "B0544") + "\n" + numbered(l2, "A0544") + "\n",
         "f:2: catalogue numbers of line 1 (\"B0544\") and line 2 (\"A0544\") differ"},
        /* Day 366.0 of 2018 is 1 January 2019; 2016 has a day 366. */
        {changed_line(l1, {{19, "18366.00000000"}}) + "\n" + l2 + "\n", "f:1: epoch day 366.00000000 out of range for 2018"},
        {changed_line(l1, {{19, "16367.00000000"}}) + "\n" + l2 + "\n", "f:1: epoch day 367.00000000 out of range for 2016"},
        {changed_line(l1, {{19, "18000.99999999"}}) + "\n" + l2 + "\n", "f:1: epoch day 000.99999999 out of range for 2018"},
        {changed_line(l1, {{8, "X"}}) + "\n" + l2 + "\n", "f:1: malformed classification 'X' in column 8"},
    };
    for (const auto &c : cases) {
        std::vector<element_set> sets;
        std::string message;
        EXPECT_FALSE(read_tle_text(c.text, "f", &sets, &message)) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
}

/* Three sets of the sample data, as name line, line 1 and line 2. */
struct three_lines {
    std::string name, l1, l2;
};
const three_lines SET_A{"ISS (ZARYA)", "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992",
                        "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614"};
const three_lines SET_B{"OSCAR 7 (AO-7)", "1 07530U 74089B   18020.92882759 -.00000031  00000-0  83259-4 0  9990",
                        "2 07530 101.6660 350.5859 0011799 260.7489 115.8236 12.53630761975916"};
const three_lines SET_C{"UOSAT 2 (UO-11)", "1 14781U 84021B   18020.70748358  .00000070  00000-0  14796-4 0  9997",
                        "2 14781  97.6694  63.0532 0008022 197.3881 162.7059 14.82974769822584"};

// Every line gets a newline, the last one too, so position i in the list is line i + 1 in the
// messages.
std::string lines_of(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &l : lines) text += l + "\n";
    return text;
}

/* Damaged files as they come: a set with a bad line, a lost line or a
 * mangled line start. With skip_bad each damage costs exactly one
 * warning and every intact set around it is read; without, the same
 * text is the error and the sets before it are kept. */
TEST(TleText, SkipBadResynchronisesAfterDamage)
{
    const three_lines &a = SET_A, &b = SET_B, &c = SET_C;
    std::string a1_bad_sum = a.l1.substr(0, 68) + "3";
    std::string a1_mangled = "X" + a.l1.substr(1);
    std::string a2_mangled = "3" + a.l2.substr(1);
    const struct {
        const char *what;
        std::vector<std::string> lines;
        std::vector<std::string> names;  /* read with skip_bad */
        std::string warning;
        size_t before;                   /* sets read before the fault */
    } cases[] = {
        {"checksum", {a.name, a1_bad_sum, a.l2, b.name, b.l1, b.l2, c.name, c.l1, c.l2}, {b.name, c.name},
         "f:2: checksum error in line 1: computed 2, line has 3", 0},
        {"line 2 lost", {a.name, a.l1, b.name, b.l1, b.l2, c.name, c.l1, c.l2}, {b.name, c.name},
         "f:3: line 2 of the element set expected after line 1", 0},
        {"both set lines lost", {a.name, b.name, b.l1, b.l2, c.name, c.l1, c.l2}, {b.name, c.name},
         "f:2: line 1 of the element set expected after the name line", 0},
        {"bad name", {a.name + "\x07", a.l1, a.l2, b.name, b.l1, b.l2}, {b.name}, "f:1: name holds a control character",
         0},
        {"line 1 start mangled", {a.name, a1_mangled, a.l2, b.name, b.l1, b.l2, c.name, c.l1, c.l2}, {b.name, c.name},
         "f:2: line 1 of the element set expected after the name line", 0},
        {"line 2 start mangled", {a.name, a.l1, a2_mangled, b.name, b.l1, b.l2, c.name, c.l1, c.l2}, {b.name, c.name},
         "f:3: line 2 of the element set expected after line 1", 0},
        {"stray line 2", {a.name, a.l1, a.l2, b.l2, b.name, b.l1, b.l2}, {a.name, b.name},
         "f:4: line 2 of an element set without its line 1", 1},
        {"middle set cut short", {a.name, a.l1, a.l2, b.name, b.l1, b.l2.substr(0, 60), c.name, c.l1, c.l2},
         {a.name, c.name}, "f:6: malformed line 2: 60 characters, expected 69", 1},
        {"file cut after a line 1", {a.name, a.l1, a.l2, b.name, b.l1, b.l2, c.name, c.l1}, {a.name, b.name},
         "f:8: line 2 of the element set expected after line 1", 2},
        {"two-line file, line 2 lost", {a.l1, b.l1, b.l2, c.l1, c.l2}, {"07530", "14781"},
         "f:2: line 2 of the element set expected after line 1", 0},
        {"two-line file, bad checksum", {a1_bad_sum, a.l2, b.l1, b.l2}, {"07530"},
         "f:1: checksum error in line 1: computed 2, line has 3", 0},
    };
    for (const auto &c : cases) {
        std::string text = lines_of(c.lines);
        expect_read_alike_in_pieces(text, "f");
        std::vector<element_set> sets;
        std::vector<std::string> warnings;
        std::string message;
        element_read_options skip;
        skip.skip_bad = true;
        ASSERT_TRUE(read_element_text(text, "f", &sets, &warnings, &message, skip)) << c.what << ": " << message;
        std::vector<std::string> names;
        for (const element_set &s : sets) names.push_back(s.name);
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.what;

        sets.clear();
        warnings.clear();
        EXPECT_FALSE(read_element_text(text, "f", &sets, &warnings, &message)) << c.what;
        EXPECT_EQ(message, c.warning) << c.what;
        EXPECT_EQ(sets.size(), c.before) << c.what;
        EXPECT_TRUE(warnings.empty()) << c.what;
    }
}

/* A line far beyond any set line fails the file where it is met, also
 * with skip_bad (the sets before it read), without being held whole; a
 * long name is repeated only in part. */
TEST(TleText, LongLinesAndNames)
{
    const std::string set = SET_A.l1 + "\n" + SET_A.l2 + "\n";
    std::string message;
    std::vector<element_set> sets;
    std::vector<std::string> warnings;
    element_read_options skip;
    skip.skip_bad = true;

    /* At the limit the line is read, as a name that is too long. */
    std::string text = set + std::string(TLE_LINE_MAX, 'x') + "\r\n" + set;
    ASSERT_TRUE(read_element_text(text, "f", &sets, &warnings, &message, skip)) << message;
    EXPECT_EQ(sets.size(), 1u);
    EXPECT_EQ(warnings, std::vector<std::string>{"f:3: satellite name \"" + std::string(60, 'x') +
                                                 "...\" must have 1 to 59 characters, it has 4096"});
    sets.clear();
    warnings.clear();
    text = set + std::string(TLE_LINE_MAX + 1, 'x') + "\n" + set;
    expect_read_alike_in_pieces(text, "f", {}, {1, 4095, 4096, 4097});
    EXPECT_FALSE(read_element_text(text, "f", &sets, &warnings, &message, skip));
    EXPECT_EQ(message, "f:3: line longer than 4096 characters");
    EXPECT_EQ(sets.size(), 1u);  /* the set before the line */
    EXPECT_TRUE(warnings.empty());

    sets.clear();
    warnings.clear();
    text = std::string(1000, 'N') + "\n" + set + "SHORT\n" + set;
    ASSERT_TRUE(read_element_text(text, "f", &sets, &warnings, &message, skip)) << message;
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].name, "SHORT");
    EXPECT_EQ(warnings, std::vector<std::string>{"f:1: satellite name \"" + std::string(60, 'N') +
                                                 "...\" must have 1 to 59 characters, it has 1000"});
}

/* The numbers of the readers: a decimal, surrounding blanks allowed;
 * words, hexadecimal, trailing text and magnitudes beyond a double's
 * range (overflowing, or underflowing to nothing) are refused. */
TEST(TextParse, DecimalNumbers)
{
    const struct {
        const char *text;
        bool read;
        double value;
    } cases[] = {
        {"1.5", true, 1.5}, {" -2e3 ", true, -2000.0}, {"+.5", true, 0.5}, {"7.", true, 7.0}, {"1e-300", true, 1e-300},
        {"\t0.00002078\r", true, 0.00002078}, {"1e-400", false, 0.0}, {"1e999", false, 0.0}, {"-1e999", false, 0.0},
        {"nan", false, 0.0}, {"inf", false, 0.0}, {"0x10", false, 0.0}, {"1.5x", false, 0.0}, {"", false, 0.0},
        {" ", false, 0.0}, {".", false, 0.0}, {"--1", false, 0.0}, {"1 2", false, 0.0}, {"e5", false, 0.0},
    };
    for (const auto &c : cases) {
        double v = -7.0;
        EXPECT_EQ(vx::parse_decimal(c.text, &v), c.read) << c.text;
        EXPECT_EQ(v, c.read ? c.value : -7.0) << c.text;
    }
}

/* An input holds at most its limit, whether a file (whose size tells)
 * or a pipe (read until it passes the limit). */
TEST(TextInput, HoldsAtMostItsLimitFromFilesAndPipes)
{
    const std::string dir = make_temp_dir();
    const size_t limit = 1000;
    for (size_t size : {limit - 1, limit, limit + 1, 5 * limit}) {
        const std::string bytes(size, 'x');
        write_file(dir + "/file", bytes);
        /* A pipe already written and closed (its buffer holds 64 KiB),
         * named as a shell names one. */
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        ASSERT_EQ(write(p[1], bytes.data(), size), static_cast<ssize_t>(size));
        close(p[1]);
        const std::string pipe_path = "/dev/fd/" + std::to_string(p[0]);
        for (const std::string &path : {dir + "/file", pipe_path}) {
            std::string got, message;
            const bool read = read_text_input(path, limit, &got, &message);
            EXPECT_EQ(read, size <= limit) << path << ", " << size << " bytes";
            if (read) {
                EXPECT_EQ(got, bytes);
            } else {
                EXPECT_EQ(message, path + ": larger than 1000 bytes");
            }
        }
        close(p[0]);
    }
}

} // namespace
