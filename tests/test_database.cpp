/* The core's database modules: whole VX.ORB and VX.QTH images, the
 * satellite record of an element set, station lists, selections, the
 * element-age rule and UTC time texts. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "child.h"
#include "database.h"
#include "elementage.h"
#include "elements.h"
#include "fixture.h"
#include "keplr.h"
#include "loaders.h"
#include "selection.h"
#include "stations.h"
#include "textlines.h"
#include "timetext.h"

namespace {

// Builds the stock record for these tests: plausible low-orbit elements and the group letters
// "ab", with the name and epoch left to the caller so that records in one table can be told apart.
sat_record sample(const std::string &name, double epoch)
{
    return make_sat(name, {epoch, 15.5, 51.6, 0.0007, 90.0, 200.0, 10.0, 1.5e-4f}, "ab");
}

/* ---- whole files ---- */

/* The core's decoder must give exactly the table the program's own
 * loader builds from the same file, for both layouts. */
TEST(DatabaseImage, DecodesAsTheProgramLoads)
{
    // Twelve different non-zero bytes, so a byte dropped, swapped or stored in the wrong place
    // shows up in the comparison of whole records.
    const unsigned char keys[6] = {1, 2, 3, 4, 5, 6}, values[6] = {10, 11, 12, 13, 14, 15};
    std::vector<std::string> old_records;
    // One pair for each old record. They mix signs and sizes and reach 32767, the largest int16_t,
    // so the core's conversion of old attitudes must agree with the program's at the edge of the
    // type as well as for ordinary values.
    const int16_t attitudes[][2] = {{45, -10}, {32766, 5}, {32767, -7}, {4000, -3277}, {-90, 180}};
    for (size_t i = 0; i < std::size(attitudes); ++i) {
        sat_record s = sample("OLD" + std::to_string(i), 45000.0 + static_cast<double>(i));
        // The five records get kinds 0, 1, 2, 0, 1. Kind 3 would not do here: the decoder refuses
        // it as damage, as a later test shows.
        s.kind = static_cast<int16_t>(i % 3);
        // This byte lies behind the zero that ends a short name such as "OLD0". The records are
        // compared byte by byte, so both loaders must treat such leftover bytes alike, though no
        // printed name would show them.
        s.name[50] = 'z';
        // The group argument is nine bytes long in both cases. Record 1 fills all nine with
        // letters and leaves no room for a closing zero; the others hold "gr" and seven zeros.
        old_records.push_back(old_orb_record(s, attitudes[i][0], attitudes[i][1], keys, values,
                                             i == 1 ? "abcdefghi" : "gr\0\0\0\0\0\0\0"));
    }
    // The slot numbers are given explicitly and leave a gap: slots 3 to 6 stay empty between the
    // two satellites, so the comparison covers empty slots as well as filled ones.
    std::vector<std::pair<int, sat_record>> slots = {{2, sample("ALPHA", 60000.5)}, {7, sample("BETA", 60001.25)}};
    slots[1].second.att_lat = 450;
    const std::string images[] = {orb_file(slots), old_orb_file(old_records)};
    for (const std::string &image : images) {
        orb_load program = load_orb(image);
        // The program's table is worth comparing only after a successful load. Stopping here also
        // shows the program's own error text instead of a mismatch for every slot.
        ASSERT_EQ(program.run.status, 0) << program.run.err;
        std::vector<sat_record> table;
        std::string message;
        ASSERT_TRUE(decode_orb_image(image, "db", &table, &message)) << message;
        ASSERT_EQ(table.size(), static_cast<size_t>(MAXSAT));
        /* Slots 0 and 1 are the program's reserved slots, set up by it. */
        for (int i = FIRSTSAT; i < MAXSAT; ++i)
            EXPECT_EQ(record_bytes(table[static_cast<size_t>(i)]), record_bytes(program.table[static_cast<size_t>(i)]))
                << image.substr(0, 5) << " slot " << i;
    }

    // The second station sits on the limits of both angles, latitude -90 and longitude 180, which
    // must be accepted. Heights are in kilometres here, unlike the metres of a station list.
    std::vector<station_record> stations = {make_station("Greenwich", 51.477928, -0.001545, 0.046),
                                            make_station("South Pole", -90.0, 180.0, 2.835)};
    qth_load program = load_qth(encode_qth_image(stations));
    ASSERT_EQ(program.run.status, 0) << program.run.err;
    std::vector<station_record> decoded;
    std::string message;
    ASSERT_TRUE(decode_qth_image(encode_qth_image(stations), "st", &decoded, &message)) << message;
    // All slots are compared, not just the two that were filled, so the empty ones must match byte
    // for byte too.
    for (int i = 0; i < MAXSTA; ++i)
        EXPECT_EQ(record_bytes(decoded[static_cast<size_t>(i)]), record_bytes(program.table[static_cast<size_t>(i)])) << i;
}

TEST(DatabaseImage, EncodesTheLayout)
{
    std::vector<sat_record> table = cleared_sat_table();
    table[5] = sample("FIVE", 58000.0);
    std::string image = encode_orb_image(table);
    // A five-byte version text and 200 slots of 174 bytes: 5 + 200 * 174 = 34805. Slot 5 therefore
    // starts at byte 5 + 5 * 174 = 875, where the record is looked for below.
    ASSERT_EQ(image.size(), 34805u);
    EXPECT_EQ(image.substr(0, 5), "1.01a");
    EXPECT_EQ(image.substr(5 + 5 * 174, 174), record_bytes(table[5]));
    /* A shorter table leaves the other slots cleared. */
    EXPECT_EQ(encode_orb_image(std::vector<sat_record>(table.begin(), table.begin() + 6)), image);

    std::string qth = encode_qth_image({make_station("A", 1.0, 2.0, 0.003)});
    // The same scheme with 50 slots of 116 bytes: 5 + 50 * 116 = 5805. The version text is only
    // four characters, so its closing zero is the fifth byte; the expected string needs an
    // explicit length to include it. Behind the first station, 49 slots of zeros fill the file.
    ASSERT_EQ(qth.size(), 5805u);
    EXPECT_EQ(qth.substr(0, 5), std::string("0.80\0", 5));
    EXPECT_EQ(qth.substr(5 + 116), std::string(49 * 116, '\0'));
}

TEST(DatabaseImage, RefusesIncompleteForeignAndDamagedImages)
{
    std::string orb = orb_file(std::vector<sat_record>{sample("A", 60000.0)});
    std::string damaged = orb;
    // Only one satellite is in the file and slot 9 is not its slot, so this shows that the
    // soundness test also looks at slots without a satellite. The change hits the low byte of the
    // field, which makes the kind read as 3.
    damaged[5 + 9 * 174 + ORB_OFF_KIND] = 3;
    std::string qth = encode_qth_image({make_station("A", 1.0, 2.0, 0.003)});
    std::string bad_station = qth;
    // Byte 7 is the top byte of a little-endian double. With the other seven bytes zero, 0x40
    // there makes exactly 2.0, which is beyond the pole at pi/2, about 1.571. Station slot 3 is
    // otherwise empty.
    bad_station[5 + 3 * 116 + QTH_OFF_LAT + 7] = 0x40;  /* latitude 2.0 rad */
    // One image that must be refused. The flag orb picks the decoder, so a file of the wrong type
    // can be handed to either one; what only labels a failed check.
    struct refusal {
        const char *what;
        std::string bytes;
        bool orb;
        std::string message;
    };
    // The expected texts fix the order of the checks. The leading bytes choose the layout first,
    // and only then is the length compared with that layout: 100 bytes of an old file are measured
    // against 31805 (5 + 200 * 159), while an empty image or a station file matches no layout and
    // gets no word about length. The "db" in front is the label passed by the caller.
    const refusal cases[] = {
        {"cut", orb.substr(0, 34804), true, "db: a VX.ORB file holds 34805 bytes, this one 34804"},
        {"longer", orb + "x", true, "db: a VX.ORB file holds 34805 bytes, this one 34806"},
        {"old, cut", old_orb_file({}).substr(0, 100), true, "db: a VX.ORB 0.85b file holds 31805 bytes, this one 100"},
        {"station file", qth, true, "db: not a VX.ORB file (layout 1.01a or 0.85b)"},
        {"empty", "", true, "db: not a VX.ORB file (layout 1.01a or 0.85b)"},
        {"damaged kind", damaged, true, "db: slot 9 is damaged (kind, epoch or group field)"},
        {"satellite file", orb, false, "db: not a VX.QTH file (version 0.80)"},
        {"qth cut", qth.substr(0, 5804), false, "db: a VX.QTH file holds 5805 bytes, this one 5804"},
        {"damaged station", bad_station, false, "db: station slot 3 is damaged"},
    };
    for (const refusal &c : cases) {
        std::string message;
        std::vector<sat_record> table;
        std::vector<station_record> stations;
        bool ok = c.orb ? decode_orb_image(c.bytes, "db", &table, &message)
                        : decode_qth_image(c.bytes, "db", &stations, &message);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
    }
    /* Without the soundness test a damaged file still decodes (for show). */
    std::vector<sat_record> table;
    std::string message;
    // The last argument, false, turns off the soundness test. The decoder then hands over the
    // stored value unchanged, as the kind of 3 read back from slot 9 shows.
    EXPECT_TRUE(decode_orb_image(damaged, "db", &table, &message, false)) << message;
    EXPECT_EQ(table[9].kind, 3);
}

/* ---- satellite records of element sets ---- */

element_set iss()
{
    std::vector<element_set> sets;
    std::string message;
    const std::string text = "ISS (ZARYA)\n"
                             "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
                             "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n";
    // An ASSERT cannot be used in a function that returns a value, so a failed read is only
    // recorded here. The at() below then throws on an empty list, where plain indexing would be
    // undefined.
    EXPECT_TRUE(read_tle_text(text, "iss.tle", &sets, &message)) << message;
    return sets.at(0);
}

TEST(SatFromSet, StoredFieldsOfThePublishedExample)
{
    sat_record s = sat_from_element_set(iss(), "w");
    EXPECT_STREQ(s.name, "ISS (ZARYA)");
    EXPECT_STREQ(s.group, "w");
    // Day 1 of the year is 1 January, MJD 54466 in 2008, so the epoch is 54466 + 264.51782528 - 1
    // = 54729.51782528.
    EXPECT_NEAR(s.epoch, 54729.51782528, 1e-9);          /* 2008 day 264.51782528 */
    EXPECT_DOUBLE_EQ(s.inclination, 0.9013159509979037);  /* 51.6416 deg */
    EXPECT_DOUBLE_EQ(s.raan, 4.319038890874972);          /* 247.4627 deg */
    EXPECT_DOUBLE_EQ(s.arg_perigee, 2.278282992383318);   /* 130.5360 deg */
    EXPECT_DOUBLE_EQ(s.mean_anomaly, 5.672822723806146);  /* 325.0288 deg */
    // The set writes the eccentricity as 0006703, with the decimal point understood in front of
    // the first digit.
    EXPECT_DOUBLE_EQ(s.eccentricity, 0.0006703);
    EXPECT_DOUBLE_EQ(s.mean_motion, 15.72125391);
    EXPECT_EQ(s.decay, -0.00002182f);
    // The orbit number follows the mean motion without a blank: 15.72125391563537 splits into the
    // motion 15.72125391, the orbit 56353 and the check digit 7.
    EXPECT_EQ(s.epoch_orbit, 56353);
    /* Everything else as a cleared slot. */
    sat_record cleared;
    // The expected attitude is taken from clear_sat and not written as a number, so this check
    // follows whatever a cleared slot holds.
    clear_sat(&cleared);
    EXPECT_EQ(s.att_lat, cleared.att_lat);
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(s.pair_key), 12), std::string(12, '\0'));
}

TEST(SatFromSet, NameRulesAndHeldRanges)
{
    // A name and catalogue number as read, and the name the record must hold for them.
    struct name_case {
        std::string name;
        uint64_t catnr;
        std::string stored;
    };
    const std::string e_acute = "\xC3\xA9";  /* two bytes in UTF-8 */
    // The rules behind the table: outer blanks are dropped, a name that is then empty becomes the
    // catalogue number, at most 59 bytes are kept, and control characters turn into question
    // marks. Blanks are also dropped after the cut: 51 letters and 8 blanks make exactly 59 bytes,
    // of which only the letters remain.
    const name_case cases[] = {
        {"  NOAA 19  ", 33591, "NOAA 19"},
        {"", 33591, "33591"},
        {"   ", 100001, "100001"},
        {std::string(59, 'x'), 1, std::string(59, 'x')},
        {std::string(70, 'x'), 1, std::string(59, 'x')},
        /* 58 bytes and a two-byte letter: the letter would end past byte
         * 59, so it goes whole. */
        {std::string(58, 'x') + e_acute + "yz", 1, std::string(58, 'x')},
        {std::string(57, 'x') + e_acute + "yz", 1, std::string(57, 'x') + e_acute},
        {std::string(51, 'x') + "        " + "tail", 1, std::string(51, 'x')},  /* cut after blanks */
        {"A\tB\x7F", 1, "A?B?"},
    };
    for (const name_case &c : cases) {
        element_set set = iss();
        set.name = c.name;
        set.catalog_number = c.catnr;
        EXPECT_EQ(stored_sat_name(set), c.stored) << c.name;
        // Eleven group letters are passed on purpose. The record keeps the first nine, so "jk" is
        // lost without an error.
        sat_record s = sat_from_element_set(set, "abcdefghijk");
        EXPECT_EQ(std::string(s.name), c.stored) << c.name;
        EXPECT_EQ(std::string(s.group), "abcdefghi");
    }
    element_set set = iss();
    // Both values are too large for their fields. 2^40 does not fit a 32-bit orbit number and must
    // stop at 2147483647 instead of wrapping round. 1e300 is far above the largest float, about
    // 3.4e38, yet the stored decay must still be finite.
    set.rev_at_epoch = int64_t{1} << 40;
    set.mean_motion_dot = 1e300;
    sat_record s = sat_from_element_set(set, "");
    EXPECT_EQ(s.epoch_orbit, 2147483647);
    EXPECT_TRUE(float_is_finite_bits(s.decay));
}

/* ---- station lists ---- */

TEST(StationList, ReadsTheListFormat)
{
    std::vector<station_site> sites;
    std::string message;
    const std::string text = "\xEF\xBB\xBF# stations\r\n"
                             "Greenwich, 51.477928, -0.001545, 46   # Royal Observatory\r\n"
                             "\n"
                             "  Amundsen-Scott Pole ,-90,180,2835\n"
                             "Dead Sea,31.5,35.5,-430";
    ASSERT_TRUE(read_station_text(text, "st.txt", &sites, &message)) << message;
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].name, "Greenwich");  /* the byte-order mark is not part of the list */
    EXPECT_EQ(sites[0].line, 2);
    EXPECT_EQ(sites[1].name, "Amundsen-Scott Pole");
    EXPECT_EQ(sites[1].lat_deg, -90.0);
    EXPECT_EQ(sites[2].line, 5);
    EXPECT_EQ(sites[2].height_m, -430.0);

    // The list gives the height as 46 metres and the record holds 0.046 kilometres, so equal bytes
    // prove the conversion of the unit along with that of the angles.
    station_record r = station_from_site(sites[0]);
    station_record expect = make_station("Greenwich", 51.477928, -0.001545, 0.046);
    EXPECT_EQ(record_bytes(r), record_bytes(expect));
    /* 19 characters of two bytes each: a name of the list; the model's
     * record of 19 bytes holds the first 9 whole. */
    const std::string nineteen = "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84\xC3\x96"
                                 "\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6";
    // The reader takes account of stations already in the list it is given, so the earlier ones
    // are removed before a list of one station is expected.
    sites.clear();
    ASSERT_TRUE(read_station_text(nineteen + ", 10, 20, 30\n", "u.txt", &sites, &message)) << message;
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].name, nineteen);
    r = station_from_site(sites[0]);
    // Nine letters take 18 bytes. Filling the nineteenth as well would store the first half of the
    // tenth letter and leave invalid UTF-8 in the record.
    EXPECT_EQ(std::string(r.name), nineteen.substr(0, 18));
}

/* No two stations of one name, case ignored, whether they come from one
 * list, from the command line, or from both. */
TEST(StationList, NamesAreUniqueCaseIgnored)
{
    station_site at_home, at_away;
    std::string message;
    // On the command line the name comes last, behind latitude, longitude and height, while a line
    // of a station list begins with it.
    ASSERT_TRUE(parse_station_argument("52,0,100,HOME", &at_home, &message)) << message;
    ASSERT_TRUE(parse_station_argument("10,20,0,home", &at_away, &message)) << message;
    EXPECT_FALSE(check_station_names({at_home, at_away}, &message));
    EXPECT_EQ(message, "--at: station \"home\" again: the station at --at has the same name (case ignored)");
    EXPECT_TRUE(check_station_names({at_home}, &message));

    // The list starts with the station from the command line. The reader must check new names
    // against it as well as against each other, and the message names the place of the later
    // station first, then that of the earlier one.
    std::vector<station_site> sites = {at_home};
    EXPECT_FALSE(read_station_text("Away, 1, 2, 3\nHome, 4, 5, 6\n", "st.txt", &sites, &message));
    EXPECT_EQ(message, "st.txt:2: station \"Home\" again: the station at --at has the same name (case ignored)");

    /* Only the case of ASCII letters is ignored, as stations are picked
     * by name: "\xC3\xA9" and "\xC3\x89" (e and E with an acute) differ. */
    sites.clear();
    EXPECT_TRUE(read_station_text("Caf\xC3\xA9, 1, 2, 3\ncaf\xC3\x89, 4, 5, 6\n", "st.txt", &sites, &message)) << message;
}

TEST(StationList, FaultsNameFileAndLine)
{
    // Faults of one line carry file and line number, faults of the whole list only the file. Long
    // names are shortened to 40 bytes in the message: the name of 3000 letters is cut, while the
    // one of 20 two-byte letters is exactly 40 bytes long and appears whole. The lone byte E9 is
    // an e with an acute in Latin-1, but in UTF-8 it needs two more bytes behind it.
    const std::pair<std::string, std::string> cases[] = {
        {"A, 1, 2, 3\n" + std::string(5000, 'x') + "\n", "st.txt:2: line longer than 4096 characters"},
        {std::string(3000, 'N') + ", 1, 2, 3\n",
         "st.txt:1: station name \"" + std::string(40, 'N') + "...\" must have 1 to 19 characters, it has 3000"},
        {"A, 1, 2, 3, 4\n", "st.txt:1: expected 4 fields \"name, latitude, longitude, height\", found 5"},
        /* Names count characters of UTF-8, not bytes: 20 letters of two
         * bytes each are one too many. */
        {"\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84\xC3\x96\xC3\x9C"
         "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC, 1, 2, 3\n",
         "st.txt:1: station name \"\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84\xC3\x96\xC3\x9C"
         "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\" must have 1 to 19 "
         "characters, it has 20"},
        {"Caf\xE9, 1, 2, 3\n", "st.txt:1: station name is not valid UTF-8"},
        {"Home, 1, 2, 3\nAway, 4, 5, 6\n# again\nhome, 7, 8, 9\n",
         "st.txt:4: station \"home\" again: the station at st.txt:1 has the same name (case ignored)"},
        {"\xEF\xBB\xBF\n\n", "st.txt: no station in the list"},
        {"", "st.txt: no station in the list"},
    };
    for (const auto &[text, expected] : cases) {
        std::vector<station_site> sites;
        std::string message;
        EXPECT_FALSE(read_station_text(text, "st.txt", &sites, &message)) << expected;
        EXPECT_EQ(message, expected);
    }
}

/* Lines are read in place: 50 MB of newlines need no memory beyond the
 * text itself (a vector of lines would take gigabytes). */
TEST(StationList, ManyEmptyLinesCostNoMemory)
{
#ifdef ZORVEX_UNDER_ASAN
    GTEST_SKIP() << "an address-space limit does not work with AddressSanitizer";
#else
    // The limit applies to the whole process and would stay in force for the tests that follow, so
    // the work is done in a child.
    run_result r = run_in_child([] {
        std::string text(50000000, '\n');
        // 400 MiB of address space, which must also cover the program and the text of 50 MB
        // allocated just before. A list with even one 16-byte entry for each line would need 800
        // MB and fail.
        rlimit limit{400u << 20, 400u << 20};
        setrlimit(RLIMIT_AS, &limit);
        std::vector<station_site> sites;
        std::string message;
        read_station_text(text, "nl.txt", &sites, &message);
        // The message is the only result that leaves the child. The parent compares it and the
        // exit status, so running out of memory cannot pass for an ordinary refusal.
        fputs(message.c_str(), stdout);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "nl.txt: no station in the list");
#endif
}

/* ---- selections ---- */

TEST(Selection, NamesAndNumbersFromTheListAndTheCommandLine)
{
    // The list gives two names and two numbers. An entry made of digits is a catalogue number, and
    // leading zeros do not matter: 00005 selects number 5.
    sat_selection sel;
    std::string message;
    ASSERT_TRUE(read_selection_text("\xEF\xBB\xBF# wanted\nnoaa 19   # by name\n\n25544\n  00005 \nNOT THERE\n",
                                    "sel.txt", &sel, &message))
        << message;
    sel.add_name("AO-7");
    ASSERT_TRUE(sel.add_catalog_number("99999", "", &message));
    element_set set = iss();
    // Each call also notes which entries the set has met, and missing() reports the rest, so it
    // must come after the last set. A set is taken if either its name or its number is wanted:
    // NOAA 19 gets in by name alone, OTHER by number 5 alone.
    EXPECT_TRUE(sel.takes(set));  /* 25544 */
    set.name = "NOAA 19";
    set.catalog_number = 33591;
    EXPECT_TRUE(sel.takes(set));
    set.name = "Ao-7";
    EXPECT_TRUE(sel.takes(set));
    set.name = "OTHER";
    set.catalog_number = 5;
    EXPECT_TRUE(sel.takes(set));
    set.catalog_number = 6;
    EXPECT_FALSE(sel.takes(set));
    // An entry from the list is reported with its file and line. The number added directly was
    // given an empty origin, so its message starts without one.
    EXPECT_EQ(sel.missing(), (std::vector<std::string>{"sel.txt:6: no input file holds the satellite \"NOT THERE\"",
                                                       "no input file holds catalogue number 99999"}));

    for (const char *bad : {"0", "1234567890", "12x", ""}) {
        EXPECT_FALSE(sel.add_catalog_number(bad, "", &message)) << bad;
        EXPECT_NE(message.find("is not a number from 1 to 999999999"), std::string::npos) << message;
    }
    // 4097 characters are one more than a line may have. The short line in front makes sure that
    // the number reported is that of the long line.
    EXPECT_FALSE(read_selection_text("A\n" + std::string(4097, '1') + "\n", "s", &sel, &message));
    EXPECT_EQ(message, "s:2: line longer than 4096 characters");
}

/* ---- the age of elements ---- */

/* Sets of one catalogue number are one satellite: the newest epoch,
 * where the number's first set stood (ties: the first read); with every
 * epoch kept, one set of each distinct epoch, in the order read. Sets
 * without a number are never merged. */
TEST(Selection, OneSetPerCatalogueNumberAndEpoch)
{
    auto set = [](const char *name, uint64_t number, double epoch) {
        element_set e{};
        e.name = name;
        e.catalog_number = number;
        e.epoch_mjd = epoch;
        return e;
    };
    // Number 25544 occurs four times with three different epochs, two sets sharing the newest. The
    // two sets without a number are identical, so any merging of them would show in the counts.
    const std::vector<element_set> read = {
        set("ISS old", 25544, 58138.0), set("NOAA 19", 33591, 58139.0), set("ISS new", 25544, 58139.5),
        set("ISS again", 25544, 58139.5), set("NO NUMBER", 0, 1.0),     set("NO NUMBER", 0, 1.0),
        set("ISS older", 25544, 58137.0),
    };
    auto names = [](const std::vector<element_set> &sets) {
        std::vector<std::string> n;
        for (const element_set &e : sets) n.push_back(e.name);
        return n;
    };
    std::vector<element_set> newest = read;
    // The function returns how many sets it removed. Of seven, four stay: the three losing sets of
    // 25544 go, and "ISS new" moves up to the first place, where "ISS old" stood. It wins over
    // "ISS again", which has the same epoch but was read later.
    EXPECT_EQ(keep_newest_epochs(&newest, false), 3u);
    EXPECT_EQ(names(newest), (std::vector<std::string>{"ISS new", "NOAA 19", "NO NUMBER", "NO NUMBER"}));
    std::vector<element_set> every = read;
    // With every epoch kept, only "ISS again" goes, as it repeats both number and epoch of "ISS
    // new". Nothing moves, so an older epoch may follow a newer one.
    EXPECT_EQ(keep_newest_epochs(&every, true), 1u);
    EXPECT_EQ(names(every), (std::vector<std::string>{"ISS old", "NOAA 19", "ISS new", "NO NUMBER", "NO NUMBER",
                                                      "ISS older"}));
}

TEST(ElementAge, FourteenDaysForLowOrbitsSixtyForTheOthers)
{
    struct age_case {
        double mean_motion;  /* rev/day */
        double age;          /* days */
        bool old;
    };
    // The limits themselves still count as fresh: 14.0 days is not old, 14.001 is. At 14.5 days
    // the motion of 5.0001 is already judged by the shorter limit.
    const age_case cases[] = {
        {15.5, 14.0, false},  {15.5, 14.001, true},  {5.0001, 14.5, true},
        {5.0, 59.9, false},   {5.0, 60.1, true},     /* 5 rev/day is not more than 5 */
        {1.0027, 59.0, false}, {1.0027, 61.0, true}, {2.006, 100.0, true},
        {15.5, -30.0, false},                        /* epoch after the time */
        {NAN, 30.0, false},   {NAN, 61.0, true},     /* unknown motion: the longer limit */
    };
    const double at = 58139.0;
    for (const age_case &c : cases)
        EXPECT_EQ(elements_old(at - c.age, c.mean_motion, at), c.old) << c.mean_motion << " " << c.age;
    // Without a known epoch there is no age to compare with the limit, and the set is not called
    // old.
    EXPECT_FALSE(elements_old(NAN, 15.5, at));
    EXPECT_EQ(element_age_limit(15.5), 14.0);
    EXPECT_EQ(element_age_limit(1.0), 60.0);
    EXPECT_DOUBLE_EQ(element_age(58130.25, 58139.0), 8.75);
}

/* ---- UTC times ---- */

TEST(UtcTime, ReadsMjdAndIsoForms)
{
    struct time_case {
        const char *text;
        double mjd;
    };
    /* MJD = JD - 2400000.5: J2000.0 (JD 2451545.0) is 2000-01-01 12:00. */
    const time_case cases[] = {
        {"2000-01-01T12:00:00Z", 51544.5},
        {"2000-01-01 12:00", 51544.5},
        {"1970-01-01", 40587.0},
        {"2018-01-21", 58139.0},
        {"2016-02-29T18:00:00+00:00", 57447.75},
        /* 2000 is a leap year (divisible by 400): 31 + 28 days after
         * 2000-01-01 (MJD 51544). */
        {"2000-02-29", 51603.0},
        {"2000-366T12:00Z", 51909.5},
        {"1901-01-01T00:00:00.000Z", 15385.0},
        {"2099-12-31T23:59:59.5", 88068.0 + 86399.5 / 86400.0},
        {"2008-09-20T12:25:40.104Z", 54729.0 + (12 * 3600 + 25 * 60 + 40.104) / 86400.0},
        {"58139", 58139.0},
        {" 58139.25 ", 58139.25},
        /* An explicit offset from UTC is subtracted. */
        {"2018-01-21T12:00+01:00", 58139.5 - 1.0 / 24.0},
        {"2018-01-21T06:00:00-05:30", 58139.25 + 5.5 / 24.0},
        {"2018-01-21T12:00+0200", 58139.5 - 2.0 / 24.0},
        {"2018-01-21T12:00+02", 58139.5 - 2.0 / 24.0},
        /* the widest offsets */
        {"2018-01-21T12:00+18:00", 58139.5 - 0.75},
        {"2018-01-21T12:00-1800", 58139.5 + 0.75},
        /* Day of the year: 2018-021 is 21 January. */
        {"2018-021T12:00Z", 58139.5},
    };
    // The tolerance of 1e-9 days is about 0.09 milliseconds, fine enough to check the times given
    // with fractions of a second.
    for (const time_case &c : cases) {
        double mjd = 0.0;
        std::string message;
        ASSERT_TRUE(parse_utc_time(c.text, &mjd, &message)) << c.text << ": " << message;
        EXPECT_NEAR(mjd, c.mjd, 1e-9) << c.text;
    }
    // Many of these lie just past a limit: the years next to 1901 and 2099, hour 24, minute 60,
    // second 60, an offset one minute above 18:00, day 366 of a common year. Others are incomplete
    // or carry too few digits, such as an hour without minutes. The words nan and 1e999 could pass
    // as numbers but give no finite date.
    for (const char *bad : {"2018-02-30", "2017-02-29", "2018-13-01", "1900-12-31", "2100-01-01", "2018-01-21T24:00",
                            "2018-01-21T12:60", "2018-01-21T12:00:60", "2018-01-21T12", "2018-01-21T12:00+19:00",
                            "2018-01-21T12:00+18:01", "2099-12-31T23:59:59.9-18:10",
                            "2018-01-21T12:00+01:", "2018-01-21T12:00+1", "2018-01-21T12:00 UTC", "2018-366",
                            "2018-01-21T12:00:5", "2018-1-21", "yesterday", "", "nan", "1e999"}) {
        // No valid time here gives -1, so the value shows whether a refused text has touched the
        // caller's variable. It must not.
        double mjd = -1.0;
        std::string message;
        EXPECT_FALSE(parse_utc_time(bad, &mjd, &message)) << bad;
        EXPECT_EQ(mjd, -1.0) << bad;
        EXPECT_NE(message.find("time \""), std::string::npos) << bad;
    }
}

/* The Gregorian rule: every fourth year is a leap year, but not those
 * divisible by 100 unless divisible by 400, so 2000 has a 29 February
 * and 1900 and 2100 have none. The core's calendar runs from 1901 to
 * 2099, so the days that do exist are taken from within it; those that
 * do not are refused before any calendar is asked, whatever the years
 * the rules allow. */
TEST(UtcTime, LeapDaysFollowTheGregorianRule)
{
    // The year range is widened so that 1900, 2100 and 2200 pass the check of the year. A refusal
    // of their 29 February or day 366 can then come only from the leap-year rule.
    iso8601_rules wide;
    wide.first_year = 1800;
    wide.last_year = 2400;
    struct leap_case {
        const char *text;
        bool exists;
    } cases[] = {
        {"2000-02-29", true}, {"2000-366", true}, {"1996-02-29", true}, {"2004-366", true},
        {"1900-02-29", false}, {"2100-02-29", false}, {"1900-366", false}, {"2100-366", false},
        {"2200-02-29", false}, {"2001-02-29", false}, {"1999-366", false},
    };
    for (const leap_case &c : cases) {
        double mjd = -1.0;
        iso8601_fault got = parse_iso8601(c.text, wide, &mjd);
        EXPECT_EQ(got, c.exists ? iso8601_fault::none : iso8601_fault::field_out_of_range) << c.text;
        if (!c.exists) {
            EXPECT_EQ(mjd, -1.0) << c.text;
        }
    }
}

TEST(UtcTime, WritesCalendarTimes)
{
    EXPECT_EQ(utc_time_text(51544.5, 0), "2000-01-01 12:00:00");
    // The fraction 0.51782528 of a day is 44740.104 seconds, that is 12 h 25 min 40.104 s.
    EXPECT_EQ(utc_time_text(54729.51782528, 3), "2008-09-20 12:25:40.104");
    EXPECT_EQ(utc_time_text(58139.0 - 0.4 / 86400.0, 0), "2018-01-21 00:00:00");  /* rounds into the next day */
    // This is half a day before 1 January 1901 (MJD 15385), where the calendar begins. Such a time
    // is written as a plain day number, and values that are not finite as bare words.
    EXPECT_EQ(utc_time_text(15384.5, 0), "MJD 15384.5");
    EXPECT_EQ(utc_time_text(NAN, 3), "nan");
    EXPECT_EQ(utc_time_text(-INFINITY, 3), "-inf");
}

/* ---- message excerpts ---- */

TEST(Excerpt, CutsLongTextOnACharacterBoundary)
{
    EXPECT_EQ(excerpt("short"), "short");
    EXPECT_EQ(excerpt(std::string(41, 'a')), std::string(40, 'a') + "...");
    // The text is 42 bytes long, and byte 40 is the first half of the accented letter. The cut
    // moves back to 39 so that the message stays valid UTF-8.
    EXPECT_EQ(excerpt(std::string(39, 'a') + "\xC3\xA9" + "b"), std::string(39, 'a') + "...");
    // The literal is in two parts because b is a hexadecimal digit: written together, the escape
    // would read as \x01b.
    EXPECT_EQ(excerpt("a\x01" "b"), "a?b");
}

} // namespace
