/* Element-set reading: two- and three-line sets into element_set. */
#include <gtest/gtest.h>

#include <cmath>

#include "elements.h"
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
    ASSERT_TRUE(read_tle_text(ISS, "iss.tle", &sets, &message)) << message;
    ASSERT_EQ(sets.size(), 1u);
    const element_set &s = sets[0];
    EXPECT_EQ(s.name, "ISS (ZARYA)");
    EXPECT_EQ(s.catalog_number, 25544u);
    EXPECT_EQ(s.classification, 'U');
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
    EXPECT_DOUBLE_EQ(s.eccentricity, 0.0003646);
    EXPECT_DOUBLE_EQ(s.arg_perigee, 28.7227);
    EXPECT_DOUBLE_EQ(s.mean_anomaly, 39.5332);
    EXPECT_DOUBLE_EQ(s.mean_motion, 15.54190080);
    EXPECT_EQ(s.rev_at_epoch, 9561);
    EXPECT_EQ(s.file, "iss.tle");
    EXPECT_EQ(s.line, 1);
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
    };
    for (const auto &c : cases) EXPECT_EQ(tle_catalog_number(c.field), c.number) << c.field;
}

/* The second derivative and the drag term are written as a mantissa
 * with the point before it and an exponent digit. */
TEST(TleText, ExponentFields)
{
    const std::string set = "1 16925U 86065D   06151.67415771  .02550794 -30915-6  18784-3 0  4486\n"
                            "2 16925  62.0906 295.0239 5596327 245.1593  47.9690  4.88511875148616\n";
    std::vector<element_set> sets;
    std::string message;
    ASSERT_TRUE(read_tle_text(set, "t", &sets, &message)) << message;
    EXPECT_DOUBLE_EQ(sets[0].mean_motion_ddot, -0.30915e-6);
    EXPECT_DOUBLE_EQ(sets[0].bstar, 0.18784e-3);
    EXPECT_EQ(sets[0].name, "16925");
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

    std::string cut;
    for (const vx::text_line &l : vx::split_lines(read_file(TEST_DATA + "SGP4-VER.TLE")))
        if (!l.text.empty() && l.text[0] != '#') cut += l.text.substr(0, 69) + "\n";
    /* Case 33333 carries a wrong checksum on purpose. */
    sets.clear();
    EXPECT_FALSE(read_tle_text(cut, "v", &sets, &message));
    sets.clear();
    ASSERT_TRUE(read_tle_text(cut, "v", &sets, &message, tle_read_options{false})) << message;
    EXPECT_EQ(sets.size(), 33u);
}

TEST(TleText, FaultsNameFileAndLine)
{
    const std::string l1 = "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992";
    const std::string l2 = "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614";
    auto replace = [](std::string s, size_t col, const std::string &with) { return s.replace(col - 1, with.size(), with); };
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
    };
    for (const auto &c : cases) {
        std::vector<element_set> sets;
        std::string message;
        EXPECT_FALSE(read_tle_text(c.text, "f", &sets, &message)) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
}

} // namespace
