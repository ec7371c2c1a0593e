/* The frequency file of a follow session and its priority file: the
 * modes of each satellite, linear transponders' passbands, priorities,
 * the faults a file can have, and what the rows give the satellites of
 * a session. */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frequencies.h"
#include "run.h"

namespace {

/* The man page's example: three satellites, one of them twice. */
const std::string EXAMPLE = "satellite,mode,downlink,uplink,inverting,priority\n"
                            "# FM voice repeater, and the packet digipeater\n"
                            "ISS (ZARYA),FM,437.800,145.990,,2\n"
                            "ISS (ZARYA),APRS,145.825,145.825,,\n"
                            "# FM, by catalogue number\n"
                            "43017,FM,145.960,435.250,,\n"
                            "# a linear transponder, inverting\n"
                            "JAS-2 (FO-29),SSB,435.800-435.900,145.900-146.000,yes,1\n";

// The vectors in satellite_links follow this order, so index 0 is the ISS and index 3 is AO-85 in
// the checks below. EXAMPLE names the ISS and FO-29 by name, reaches FOX-1B only through its
// number 43017, and has no row for AO-85, which covers both ways of matching and the satellite
// without a row.
const std::vector<std::pair<std::string, uint64_t>> SATS = {
    {"ISS (ZARYA)", 25544}, {"FOX-1B (AO-91)", 43017}, {"JAS-2 (FO-29)", 24278}, {"AO-85", 40967}};

/* The example of the man page's frequency file, as the page prints it
 * (roff's "\\-" a hyphen): the block after "For three satellites:". */
std::string man_example()
{
    const std::string page = read_file(std::string(ZORVEX_SOURCE_DIR) + "/man/vxpass.1");
    size_t at = page.find("For three satellites:");
    if (at == std::string::npos) return "";
    // If ".nf" is not found, open is npos; a search starting at npos finds nothing, so close is
    // npos too and a single check after both searches covers either one missing. An empty result
    // then fails the comparison with EXAMPLE.
    size_t open = page.find(".nf\n", at);
    size_t close = page.find(".fi\n", open);
    if (open == std::string::npos || close == std::string::npos) return "";
    // The 4 is the length of ".nf\n", so the text starts on the line after the macro and ends with
    // the newline before ".fi".
    std::string text = page.substr(open + 4, close - open - 4);
    // Each pass turns two characters into one and resumes at the same position, so
    // "435.800\-435.900" becomes "435.800-435.900" and the loop ends once no escape is left.
    for (size_t p = text.find("\\-"); p != std::string::npos; p = text.find("\\-", p)) text.replace(p, 2, "-");
    return text;
}

// Parses text that is expected to be good. A failure is recorded with EXPECT and does not stop the
// caller, so a test that indexes the rows should ASSERT their number first. No file is opened:
// "modes.csv" is the label that comes back in each row's where and in the messages.
std::vector<link_entry> read_ok(const std::string &text, bool priorities_only = false)
{
    std::vector<link_entry> rows;
    std::string message;
    EXPECT_TRUE(read_link_text(text, "modes.csv", priorities_only, &rows, &message)) << message;
    return rows;
}

} // namespace

TEST(FrequencyFile, ModesPassbandsAndPriorities)
{
    EXPECT_EQ(man_example(), EXAMPLE) << "the man page's example is not the one read here";
    std::vector<link_entry> rows = read_ok(EXAMPLE);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].satellite, "ISS (ZARYA)");
    EXPECT_EQ(rows[0].link.mode, "FM");
    // Compared exactly: 437.800 read as MHz has to give the same double as 437.8e6. Only the
    // computed passband centres further down get a tolerance.
    EXPECT_EQ(rows[0].link.downlink_hz, 437.8e6);
    EXPECT_EQ(rows[0].link.uplink_hz, 145.99e6);
    EXPECT_FALSE(rows[0].link.transponder);
    EXPECT_TRUE(rows[0].has_priority);
    EXPECT_EQ(rows[0].priority, 2.0);
    EXPECT_EQ(rows[0].where, "modes.csv:3");
    EXPECT_EQ(rows[1].link.mode, "APRS");
    // A blank priority is recorded as not given, which is different from a priority of 0;
    // otherwise this row would contradict the 2 on the ISS's other row.
    EXPECT_FALSE(rows[1].has_priority);
    // The number stays as the text written in the file. It is matched to a satellite later, in
    // links_for_satellites, which has the list to look it up in.
    EXPECT_EQ(rows[2].satellite, "43017");
    EXPECT_EQ(rows[2].where, "modes.csv:6");
    const link_plan &fo29 = rows[3].link;
    EXPECT_TRUE(fo29.transponder);
    EXPECT_TRUE(fo29.inverting);
    EXPECT_EQ(fo29.down_low_hz, 435.8e6);
    EXPECT_EQ(fo29.down_high_hz, 435.9e6);
    EXPECT_EQ(fo29.up_low_hz, 145.9e6);
    EXPECT_EQ(fo29.up_high_hz, 146.0e6);
    // Tuning starts at the passband's centre, whose uplink is the centre too.
    EXPECT_NEAR(fo29.downlink_hz, 435.85e6, 1e-6);
    EXPECT_NEAR(fo29.uplink_hz, 145.95e6, 1e-6);

    // Columns in any order and case, quoted fields, CR LF, a byte-order
    // mark, a downlink passband alone, a downlink alone.
    rows = read_ok("\xEF\xBB\xBFPriority,Downlink,SATELLITE,Mode\r\n"
                   "-3,29.400-29.500,\"OSCAR 7 (AO-7)\",\"CW, beacon\"\r\n"
                   ",145.825,\"ISS (ZARYA)\",APRS\r\n");
    // A byte-order mark left on the first header name would make Priority an unknown column and
    // the whole read would fail, so this count also shows that the mark is dropped.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].satellite, "OSCAR 7 (AO-7)");
    EXPECT_EQ(rows[0].link.mode, "CW, beacon");
    EXPECT_TRUE(rows[0].link.transponder);
    // Zero stands for no uplink. Without an uplink passband the inverting column can be left out,
    // although a transponder with two passbands must state it.
    EXPECT_EQ(rows[0].link.uplink_hz, 0.0);
    EXPECT_EQ(rows[0].priority, -3.0);
    EXPECT_EQ(rows[1].link.downlink_hz, 145.825e6);
    EXPECT_EQ(rows[1].link.uplink_hz, 0.0);

    rows = read_ok("satellite,priority\nAO-85,5\n25544,-1\n", true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].priority, -1.0);
    // With priorities_only set, a row carries just a satellite and its priority, so its link stays
    // empty.
    EXPECT_TRUE(rows[1].link.empty());

    // From a file, as --frequencies reads it.
    const std::string path = make_temp_dir() + "/modes.csv";
    write_file(path, EXAMPLE);
    std::vector<link_entry> from_file;
    std::string message;
    ASSERT_TRUE(read_link_file(path, false, &from_file, &message)) << message;
    EXPECT_EQ(from_file.size(), 4u);
    EXPECT_EQ(from_file[3].where, path + ":8");
}

TEST(FrequencyFile, FaultsNameTheFileAndTheLine)
{
    const std::string head = "satellite,mode,downlink,uplink,inverting,priority\n";
    struct {
        const char *what;
        std::string text;
        bool priorities_only;
        // The start of the expected message, not necessarily all of it: the unclosed quote, for
        // example, fixes only the file and line.
        const char *message;
    } cases[] = {
        {"empty", "", false, "modes.csv: no row"},
        {"a header alone", head + "# nothing yet\n", false, "modes.csv: no row"},
        {"an unknown column", "satellite,mode,downlink,beacon\n", false,
         "modes.csv:1: unknown column \"beacon\" (satellite, mode, downlink, uplink, inverting, priority)"},
        {"a column twice", "satellite,mode,downlink,Downlink\n", false, "modes.csv:1: column downlink twice"},
        {"no mode column", "satellite,downlink\nAO-85,145.98\n", false, "modes.csv:1: no mode column"},
        {"fields short", head + "AO-85,FM,145.98\n", false, "modes.csv:2: 3 fields, the header has 6"},
        {"no satellite", head + ",FM,145.98,,,\n", false, "modes.csv:2: no satellite"},
        {"no mode", head + "AO-85,,145.98,,,\n", false, "modes.csv:2: no mode (a label such as FM or SSB)"},
        {"no frequency", head + "AO-85,FM,,,,\n", false, "modes.csv:2: no downlink or uplink"},
        {"not MHz", head + "AO-85,FM,145.98 MHz,,,\n", false,
         "modes.csv:2: downlink: \"145.98 MHz\" is not MHz from 0.001 to 300000, nor a passband LOW-HIGH of them"},
        {"zero", head + "AO-85,FM,0,,,\n", false, "modes.csv:2: downlink: \"0\" is not MHz"},
        {"passband upside down", head + "FO-29,SSB,435.9-435.8,145.9-146.0,yes,\n", false,
         "modes.csv:2: downlink: the passband \"435.9-435.8\" is not LOW-HIGH with LOW below HIGH"},
        {"inverting not said", head + "FO-29,SSB,435.8-435.9,145.9-146.0,,\n", false,
         "modes.csv:2: inverting: say yes or no for a transponder with two passbands"},
        {"inverting without passbands", head + "AO-85,FM,145.98,435.17,no,\n", false,
         "modes.csv:2: inverting: only for a transponder with downlink and uplink passbands"},
        {"inverting neither yes nor no", head + "FO-29,SSB,435.8-435.9,145.9-146.0,inverted,\n", false,
         "modes.csv:2: inverting: \"inverted\" is not yes or no"},
        {"an uplink passband alone", head + "FO-29,SSB,435.85,145.9-146.0,,\n", false,
         "modes.csv:2: an uplink passband needs a downlink passband (the transponder's)"},
        {"a downlink passband with one uplink", head + "FO-29,SSB,435.8-435.9,145.95,,\n", false,
         "modes.csv:2: a downlink passband with one uplink frequency: give the uplink passband too"},
        {"passbands of two widths", head + "FO-29,SSB,435.8-435.9,145.9-146.1,yes,\n", false,
         "modes.csv:2: the mode: the passbands are 200 kHz (uplink) and 100 kHz (downlink) wide"},
        {"priority out of range", head + "AO-85,FM,145.98,,,1e7\n", false,
         "modes.csv:2: priority: \"1e7\" is not a number from -1000000 to 1000000"},
        {"a mode twice", head + "AO-85,FM,145.98,,,\nao-85,fm,145.98,435.17,,\n", false,
         "modes.csv:3: mode \"FM\" of \"AO-85\" twice (modes.csv:2)"},
        {"an unclosed quote", head + "\"AO-85,FM,145.98,,,\n", false, "modes.csv:2: "},
        {"a line too long", head + std::string(5000, 'x') + "\n", false, "modes.csv:2: line longer than 4096"},
        {"a priority file with modes", "satellite,mode,priority\n", true,
         "modes.csv:1: unknown column \"mode\" (a priority file has satellite and priority)"},
        {"a priority file without priorities", "satellite,priority\nAO-85,\n", true, "modes.csv:2: no priority"},
        {"a priority file naming a satellite twice", "satellite,priority\nAO-85,1\nAO-85,2\n", true,
         "modes.csv:3: satellite \"AO-85\" twice (modes.csv:2)"},
    };
    for (const auto &c : cases) {
        std::vector<link_entry> rows;
        std::string message;
        EXPECT_FALSE(read_link_text(c.text, "modes.csv", c.priorities_only, &rows, &message)) << c.what;
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
        EXPECT_TRUE(rows.empty()) << c.what;
    }
}

TEST(FrequencyFile, WhatTheRowsGiveEachSatellite)
{
    const std::vector<link_entry> modes = read_ok(EXAMPLE);
    // One result is reused for all the calls below, so each successful call has to replace what
    // the previous one left, notes included.
    satellite_links got;
    std::string message;

    // Each satellite's first mode, by name or number; AO-85 has none.
    ASSERT_TRUE(links_for_satellites(modes, {}, SATS, "", &got, &message)) << message;
    ASSERT_EQ(got.links.size(), 4u);
    EXPECT_EQ(got.links[0].mode, "FM");
    EXPECT_EQ(got.links[0].downlink_hz, 437.8e6);
    EXPECT_EQ(got.links[1].downlink_hz, 145.96e6);
    EXPECT_EQ(got.links[2].mode, "SSB");
    EXPECT_TRUE(got.links[3].empty());
    // In the order of SATS: the ISS has 2 from its FM row, its APRS row being blank; FOX-1B gave
    // none and counts as 0; FO-29 has 1; AO-85 has no row and is 0 as well.
    EXPECT_EQ(got.priorities, (std::vector<double>{2, 0, 1, 0}));
    EXPECT_TRUE(got.any_priority);
    EXPECT_TRUE(got.notes.empty());

    // --mode picks a mode (case ignored); a satellite without it keeps
    // its first, and is named.
    ASSERT_TRUE(links_for_satellites(modes, {}, SATS, "aprs", &got, &message)) << message;
    EXPECT_EQ(got.links[0].mode, "APRS");
    EXPECT_EQ(got.links[0].downlink_hz, 145.825e6);
    EXPECT_EQ(got.links[1].mode, "FM");
    // The notes follow the order of SATS and repeat the mode as it was asked for. AO-85 gets no
    // note, since it has no mode that could be tuned instead.
    EXPECT_EQ(got.notes, (std::vector<std::string>{"FOX-1B (AO-91) has no mode aprs: its FM is tuned",
                                                   "JAS-2 (FO-29) has no mode aprs: its SSB is tuned"}));

    // A mode that none has.
    EXPECT_FALSE(links_for_satellites(modes, {}, SATS, "CW", &got, &message));
    // The modes are listed once each, in the order they first appear: the FM of 43017 adds nothing
    // to that of the ISS.
    EXPECT_EQ(message, "--mode CW: no satellite followed has that mode (their modes: FM, APRS, SSB)");

    // A priority file takes the place of the frequency file's priorities.
    const std::vector<link_entry> priorities = read_ok("satellite,priority\n25544,-1\nAO-85,7\n", true);
    ASSERT_TRUE(links_for_satellites(modes, priorities, SATS, "", &got, &message)) << message;
    // The replacement goes satellite by satellite: the ISS changes from 2 to -1 and AO-85 gains 7
    // without having a frequency row, while FO-29, not named in the priority file, keeps its 1.
    EXPECT_EQ(got.priorities, (std::vector<double>{-1, 0, 1, 7}));

    // One satellite, two priorities (by name on one row, by number on another).
    const std::vector<link_entry> two = read_ok("satellite,mode,downlink,priority\nISS (ZARYA),FM,437.8,2\n"
                                                "25544,APRS,145.825,3\n");
    // The text reads without fault because its two rows name the satellite differently; only the
    // list in SATS shows that "ISS (ZARYA)" and 25544 are the same one, so the clash comes out
    // here.
    EXPECT_FALSE(links_for_satellites(two, {}, SATS, "", &got, &message));
    EXPECT_EQ(message, "modes.csv:3: priority 3 of ISS (ZARYA) differs from 2 (modes.csv:2)");
}
