/* Element sets as CCSDS OMM (CSV, JSON, XML), their epochs, the
 * recognition of formats, and sets left out with skip_bad. */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>

#include "elements.h"
#include "pieces.h"
#include "run.h"

namespace {

// Ends in a slash, so file names are appended directly.
const std::string TEST_DATA = std::string(ZORVEX_SOURCE_DIR) + "/tests/data/";

// About 1.16e-11 days. A double near MJD 58138 has steps of 2^-37 days, some 0.63 microseconds, so
// this tolerance leaves room for little more than one step of rounding.
constexpr double MICROSECOND_DAYS = 1e-6 / 86400.0;
// A plain character pointer, so one operand of a concatenation must be a std::string; that is why
// the uses below wrap it or add it to a string.
constexpr const char *BOM = "\xEF\xBB\xBF";

/* The ISS set of the sample data; its epoch 18020.89808844 is
 * 2018-01-20 21:33:14.841216 UTC (0.89808844 d = 77594.841216 s), and
 * 1 January 2018 is MJD 58119. */
const std::string ISS_TLE = "ISS (ZARYA)\n"
                            "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n"
                            "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n";
// Day 20 of the year is 19 days after 1 January, so 19 and not 20 is added, giving 58138.89808844.
constexpr double ISS_EPOCH = 58119.0 + 19.89808844;

// The two-line reading serves as the reference for the OMM tests. at(0) throws when the read gave
// nothing, so a failure here ends the calling test instead of reading past the end of an empty
// vector.
element_set iss_from_tle()
{
    std::vector<element_set> sets;
    std::string message;
    EXPECT_TRUE(read_tle_text(ISS_TLE, "iss.tle", &sets, &message)) << message;
    return sets.at(0);
}

/* expect_same_elements: every number of `got` has the bits of `want`,
 * the epoch within 1 us (OMM gives it to the microsecond). */
void expect_same_elements(const element_set &got, const element_set &want, const std::string &where)
{
    // Pairs each number with its name, so that one loop can compare them and the failure message
    // can say which element differs.
    const struct {
        const char *what;
        double a, b;
    } numbers[] = {
        {"mean motion", got.mean_motion, want.mean_motion},
        {"eccentricity", got.eccentricity, want.eccentricity},
        {"inclination", got.inclination, want.inclination},
        {"node", got.raan, want.raan},
        {"perigee", got.arg_perigee, want.arg_perigee},
        {"anomaly", got.mean_anomaly, want.mean_anomaly},
        {"first derivative", got.mean_motion_dot, want.mean_motion_dot},
        {"second derivative", got.mean_motion_ddot, want.mean_motion_ddot},
        {"drag term", got.bstar, want.bstar},
    };
    // Comparing the bits is stricter than ==: it also tells 0.0 from -0.0, and it allows no
    // rounding. This holds only if both readers turn decimal text into the nearest double,
    // whatever digits or exponent form the text uses.
    for (const auto &n : numbers)
        EXPECT_EQ(std::bit_cast<uint64_t>(n.a), std::bit_cast<uint64_t>(n.b)) << where << ", " << n.what << ": " << n.a
                                                                              << " vs " << n.b;
    // The epoch is the one number not compared bit for bit: a two-line set gives a fraction of a
    // day, OMM gives hours, minutes and seconds, so the two are rounded differently.
    EXPECT_NEAR(got.epoch_mjd, want.epoch_mjd, MICROSECOND_DAYS) << where;
    EXPECT_EQ(got.classification, want.classification) << where;
    EXPECT_EQ(got.ephemeris_type, want.ephemeris_type) << where;
    EXPECT_EQ(got.element_set_no, want.element_set_no) << where;
    EXPECT_EQ(got.rev_at_epoch, want.rev_at_epoch) << where;
}

/* The 979 sets of the shared OMM files are those of the two-line file:
 * numbers bit for bit (so databases built from either are equal),
 * epochs within 1 us, names and catalogue numbers equal; and each set
 * knows where it was read. */
TEST(OmmFiles, EverySetEqualsItsTwoLineReading)
{
    std::vector<element_set> tle;
    std::vector<std::string> warnings;
    std::string message;
    ASSERT_TRUE(read_element_file(TEST_DATA + "elements-2018-01.tle", &tle, &warnings, &message)) << message;
    // Fixes the size of the reference first; otherwise two readers that both lost sets could still
    // agree with each other.
    ASSERT_EQ(tle.size(), 979u);

    const struct {
        const char *file;
        element_format format;
        int first_line, line_step;  /* CSV: a header line; XML: a declaration and <ndm>; JSON: element numbers */
    } files[] = {
        {"elements-2018-01.csv", element_format::omm_csv, 2, 1},
        {"elements-2018-01.json", element_format::omm_json, 1, 1},
        {"elements-2018-01.xml", element_format::omm_xml, 3, 1},
    };
    for (const auto &f : files) {
        std::string bytes = read_file(TEST_DATA + f.file);
        // The format is recognised from the bytes alone; the file's extension is not handed over.
        EXPECT_EQ(detect_element_format(bytes), f.format) << f.file;
        /* With a byte-order mark in front the same sets come out. */
        for (const std::string &text : {bytes, BOM + bytes}) {
            // A fresh vector for each of the two texts, so the second pass cannot pass on the sets
            // of the first.
            std::vector<element_set> omm;
            ASSERT_TRUE(read_element_text(text, f.file, &omm, &warnings, &message)) << message;
            // Stops the test on a difference, as the loop below indexes the two-line sets by the
            // position in this list.
            ASSERT_EQ(omm.size(), tle.size()) << f.file;
            for (size_t i = 0; i < omm.size(); ++i) {
                std::string where = std::string(f.file) + " set " + std::to_string(i + 1) + " (" + tle[i].name + ")";
                EXPECT_EQ(omm[i].name, tle[i].name) << where;
                EXPECT_EQ(omm[i].catalog_number, tle[i].catalog_number) << where;
                expect_same_elements(omm[i], tle[i], where);
                // The set records the name handed to the reader as it stands, here without the
                // directory.
                EXPECT_EQ(omm[i].file, f.file);
                EXPECT_EQ(omm[i].line, f.first_line + static_cast<int>(i) * f.line_step) << where;
            }
        }
        // The one vector has gone through the two-line read and the reads so far, so it stays
        // empty only if none of them warned.
        EXPECT_TRUE(warnings.empty());
        /* In pieces, as a file or pipe hands them over, alike. */
        expect_read_alike_in_pieces(bytes, f.file, {}, {61, 4096});
    }
}

/* ISO epochs against published dates: J2000.0 is JD 2451545.0 (MJD
 * 51544.5); Sputnik 1 was launched 1957-10-04 19:28:34 UTC (MJD 36115 is
 * that day); 2016 is a leap year (1 January 2016 is MJD 57388). */
TEST(OmmEpoch, IsoTimesToMjd)
{
    // The day of the year counts from 1: 2016-060 is 31 + 29 days in, so 29 February, 57388 + 59 =
    // 57447. The time adds seconds / 86400: 19:28:34 is 70114 s. The cases also cover a trailing
    // Z, spaces round the text, and more fractional digits than a double can hold.
    const struct {
        const char *text;
        double mjd;
    } good[] = {
        {"2000-01-01T12:00:00", 51544.5},
        {"2000-001T12:00:00Z", 51544.5},
        {"1957-10-04T19:28:34Z", 36115.0 + 70114.0 / 86400.0},
        {"1957-01-01T00:00:00", 35839.0},
        {"2016-02-29T00:00:00", 57447.0},
        /* 2000 is a leap year: divisible by 400 (MJD 51544 + 31 + 28) */
        {"2000-02-29T00:00:00", 51603.0},
        {"2000-366T00:00:00", 51909.0},
        {"2016-060T00:00:00.000", 57447.0},
        {"2016-366T23:59:59.5", 57754.0 - 0.5 / 86400.0},
        {" 2018-01-20T21:33:14.841216 ", ISS_EPOCH},
        {"2018-01-20T21:33:14.841216000Z", ISS_EPOCH},
        {"2018-01-20T21:33:15", 58138.0 + 77595.0 / 86400.0},
        {"2018-01-20T21:33:14.1234567890123", 58138.0 + 77594.1234567890123 / 86400.0},
        {"2056-12-31T23:59:59.999999", 72364.0 - 1e-6 / 86400.0},
    };
    for (const auto &c : good) {
        double mjd = 0.0;
        std::string what;
        ASSERT_TRUE(iso_time_to_mjd(c.text, &mjd, &what)) << c.text << ": " << what;
        // Equal to within four steps of a double, about 2.5 microseconds at these dates, because
        // the expected value and the reader may add day and fraction in a different order.
        EXPECT_DOUBLE_EQ(mjd, c.mjd) << c.text;
    }

    // Two kinds of fault are kept apart. Text of the wrong shape, such as a single-digit month, a
    // missing second or an offset, is malformed; text of the right shape that names no accepted
    // time, such as 29 February 2018, hour 24 or second 60, is out of range. Only a year outside
    // 1957 to 2056 adds the accepted years to the message.
    const struct {
        const char *text;
        const char *what;
    } bad[] = {
        {"2018-01-20 21:33:14", "malformed time \"2018-01-20 21:33:14\""},
        {"2018-1-20T21:33:14", "malformed time \"2018-1-20T21:33:14\""},
        {"2018-01-20T21:33", "malformed time \"2018-01-20T21:33\""},
        {"2018-01-20T21:33:14.", "malformed time \"2018-01-20T21:33:14.\""},
        {"2018-01-20T21:33:14,5", "malformed time \"2018-01-20T21:33:14,5\""},
        {"2018-01-20T21:33:14+01:00", "malformed time \"2018-01-20T21:33:14+01:00\""},
        {"2018-01-20T21:33:14ZZ", "malformed time \"2018-01-20T21:33:14ZZ\""},
        {"18020.89808844", "malformed time \"18020.89808844\""},
        {"", "malformed time \"\""},
        {"2018-02-29T00:00:00", "time \"2018-02-29T00:00:00\" out of range"},
        {"2018-13-01T00:00:00", "time \"2018-13-01T00:00:00\" out of range"},
        {"2018-366T00:00:00", "time \"2018-366T00:00:00\" out of range"},
        {"2018-000T00:00:00", "time \"2018-000T00:00:00\" out of range"},
        {"2018-01-20T24:00:00", "time \"2018-01-20T24:00:00\" out of range"},
        {"2016-12-31T23:59:60", "time \"2016-12-31T23:59:60\" out of range"},
        {"1956-12-31T23:59:59", "time \"1956-12-31T23:59:59\" out of range (years 1957 to 2056)"},
        {"2057-01-01T00:00:00", "time \"2057-01-01T00:00:00\" out of range (years 1957 to 2056)"},
    };
    for (const auto &c : bad) {
        // The value -1 marks the output, so the last check of the loop shows that a refused text
        // leaves it unwritten.
        double mjd = -1.0;
        std::string what;
        EXPECT_FALSE(iso_time_to_mjd(c.text, &mjd, &what)) << c.text;
        EXPECT_EQ(what, c.what);
        EXPECT_EQ(mjd, -1.0) << c.text;
    }
}

/* The ISS set as OMM keywords: the text of each value, and whether JSON
 * writes it as a number. */
struct keyword_value {
    // The value is kept as text and not as a number, because the exact digits go into the
    // fixtures: trailing zeros as in 15.54190080 and the exponent form of the drag term are part
    // of what is tested.
    std::string key, value;
    bool number;
};
const std::vector<keyword_value> ISS_OMM = {
    {"OBJECT_NAME", "ISS (ZARYA)", false},
    {"OBJECT_ID", "1998-067A", false},
    {"CENTER_NAME", "EARTH", false},
    {"REF_FRAME", "TEME", false},
    {"TIME_SYSTEM", "UTC", false},
    {"MEAN_ELEMENT_THEORY", "SGP4", false},
    {"EPOCH", "2018-01-20T21:33:14.841216", false},
    {"MEAN_MOTION", "15.54190080", true},
    {"ECCENTRICITY", "0.0003646", true},
    {"INCLINATION", "51.6424", true},
    {"RA_OF_ASC_NODE", "32.9776", true},
    {"ARG_OF_PERICENTER", "28.7227", true},
    {"MEAN_ANOMALY", "39.5332", true},
    {"EPHEMERIS_TYPE", "0", true},
    {"CLASSIFICATION_TYPE", "U", false},
    {"NORAD_CAT_ID", "25544", true},
    {"ELEMENT_SET_NO", "999", true},
    {"REV_AT_EPOCH", "9561", true},
    {"BSTAR", "0.38550E-4", true},
    {"MEAN_MOTION_DOT", "0.00002078", true},
    {"MEAN_MOTION_DDOT", "0", true},
};
// The first six entries of ISS_OMM, up to MEAN_ELEMENT_THEORY, go into the XML metadata, the next
// seven, EPOCH to MEAN_ANOMALY, into meanElements, and the remaining eight into tleParameters.
// Adjust these counts together with the list.
constexpr size_t METADATA_KEYS = 6, MEAN_ELEMENT_KEYS = 7;

/* Changes to the ISS set: a keyword's new text, as it is written into the
 * file (raw), or none to leave the keyword out. */
using changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

/* The keywords and raw values of the ISS set with the changes made; for
 * JSON, text values are quoted unless changed. */
std::vector<std::pair<std::string, std::string>> changed(const changes &c, bool json)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const keyword_value &kv : ISS_OMM) {
        // Quotes are added only to the standard values. A change replaces the finished text, so
        // for JSON it must bring its own quotes, which lets a fixture put a number, null or broken
        // text where a string belongs.
        std::optional<std::string> value = json && !kv.number ? "\"" + kv.value + "\"" : kv.value;
        // The whole list of changes is searched, so the last one for a keyword wins. A key not
        // among the ISS keywords changes nothing here; json_object relies on that for its extra
        // members.
        for (const auto &[key, v] : c)
            if (key == kv.key) value = v;
        // A keyword left out keeps its place, marked by a value no fixture uses by itself. So the
        // result has one entry for each ISS keyword, and the callers choose between an empty field
        // and no text at all. A name that merely ends in this character is still written.
        out.emplace_back(kv.key, value ? *value : std::string("\x01"));  /* \x01: left out */
    }
    return out;
}

/* CSV: the header (line 1), the changed row (line 2), the ISS row (3).
 * A keyword left out gets an empty field. */
std::string csv_text(const changes &c)
{
    // The header and both rows are built from the same keyword order, so the columns line up
    // whatever is changed.
    std::string header, bad, good;
    for (const auto &[key, value] : changed(c, false)) {
        header += (header.empty() ? "" : ",") + key;
        // The value goes in raw, without CSV quoting. A comma in it therefore makes an extra
        // field, which is how \"0,0\" gives 22 fields under a header of 21, and a lone quote
        // breaks the row on purpose.
        bad += (bad.empty() ? "" : ",") + (value == "\x01" ? "" : value);
    }
    // The unchanged row comes last, so a reader that skips the bad row must find its way back to
    // the start of the next one to read it.
    for (const auto &[key, value] : changed({}, false)) good += (good.empty() ? "" : ",") + value;
    return header + "\n" + bad + "\n" + good + "\n";
}

/* JSON: one element per line: "[" (line 1), the changed set, the ISS set. */
std::string json_object(const changes &c)
{
    std::string text;
    // The opening brace takes the place of the first comma: it is written with the first member
    // that is present, even when earlier keywords were left out.
    for (const auto &[key, value] : changed(c, true))
        if (value != "\x01") text += (text.empty() ? "{" : ",") + ("\"" + key + "\":") + value;
    // Extra members come after the standard ones. \"+EPOCH\" thus gives a second EPOCH beside the
    // first, which changed() could not do as it holds one value for each keyword. Such a change
    // must carry a value, since it is dereferenced here.
    for (const auto &[key, value] : c)
        if (key[0] == '+') text += ",\"" + key.substr(1) + "\":" + *value;  /* "+KEY": an extra member */
    return text + "}";
}
std::string json_text(const changes &c) { return "[\n" + json_object(c) + ",\n" + json_object({}) + "\n]\n"; }

/* XML: a declaration, <ndm>, then each omm with one keyword per line: the
 * changed omm starts on line 3, its OBJECT_NAME is on line 6, EPOCH on
 * 13, INCLINATION on 16 (each left-out keyword moves the later ones up). */
std::string xml_omm(const changes &c)
{
    std::string text = "<omm id=\"CCSDS_OMM_VERS\" version=\"2.0\">\n<header><CREATION_DATE/><ORIGINATOR/></header>\n"
                       "<body><segment><metadata>\n";
    size_t i = 0;
    for (const auto &[key, value] : changed(c, false)) {
        if (i == METADATA_KEYS) text += "</metadata><data><meanElements>\n";
        if (i == METADATA_KEYS + MEAN_ELEMENT_KEYS) text += "</meanElements><tleParameters>\n";
        if (value != "\x01") text += "<" + key + ">" + value + "</" + key + ">\n";
        // Counts keywords left out as well, so the sections still change at the right keyword when
        // an earlier one is missing.
        ++i;
    }
    return text + "</tleParameters></data></segment></body></omm>\n";
}
std::string xml_text(const changes &c)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ndm>\n" + xml_omm(c) + xml_omm({}) + "</ndm>\n";
}

/* The forms the sources write, each holding the ISS set (or variants
 * of it): the numbers must come out as the two-line reading's. */
TEST(OmmText, VariantsOfEachEncoding)
{
    const element_set iss = iss_from_tle();
    // Holds only what differs between the variants. The remaining elements are taken from the
    // two-line reading, so a variant may write its numbers in other digits but not with other
    // values.
    struct expected_set {
        std::string name;
        uint64_t catalog;
        int line;
        double epoch;
        char classification = 'U';
    };
    const struct {
        const char *what;
        std::string text;
        std::vector<expected_set> sets;
    } variants[] = {
        {"CSV: other column order, quoted names with commas and quotes, a field across two lines, CRLF, a "
         "byte-order mark, epochs with 6 and 0 fractional digits, values of other digits for the same numbers",
         std::string(BOM) +
             "NORAD_CAT_ID,\"OBJECT_NAME\",COMMENT,EPOCH,INCLINATION,RA_OF_ASC_NODE,ECCENTRICITY,ARG_OF_PERICENTER,"
             "MEAN_ANOMALY,MEAN_MOTION,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT,CLASSIFICATION_TYPE,ELEMENT_SET_NO,"
             "REV_AT_EPOCH,OBJECT_ID,EPHEMERIS_TYPE\r\n"
             "25544,\"ISS (ZARYA), \"\"ALPHA\"\"\",\"two,\r\nlines\",2018-01-20T21:33:14.841216Z,51.6424,32.9776,"
             "0.0003646,28.7227,39.5332,15.54190080,3.855E-5,2.078e-5,0,U,999,9561,1998-067A,0\r\n"
             "\r\n"
             "25544, ISS ,,2018-01-20T21:33:15,51.64240,32.9776,.0003646,28.7227,39.5332,15.5419008,0.38550E-4,"
             ".00002078,0.0E0,U,999,9561,1998-067A,\r\n",
         {{"ISS (ZARYA), \"ALPHA\"", 25544, 2, ISS_EPOCH}, {"ISS", 25544, 5, 58138.0 + 77595.0 / 86400.0}}},
        {"JSON: numbers as strings, keys not read (of every type), nulls, 9 fractional digits; a nine-digit "
         "catalogue number without a name",
         "[{\"CCSDS_OMM_VERS\":\"2.0\",\"OBJECT_NAME\":\"ISS (ZARYA)\",\"OBJECT_ID\":\"1998-067A\","
         "\"CENTER_NAME\":\"EARTH\",\"REF_FRAME\":\"TEME\",\"TIME_SYSTEM\":\"UTC\",\"MEAN_ELEMENT_THEORY\":\"SGP4\","
         "\"EPOCH\":\"2018-01-20T21:33:14.841216000\",\"MEAN_MOTION\":\"15.54190080\",\"ECCENTRICITY\":\"0.00036460\","
         "\"INCLINATION\":\"51.6424\",\"RA_OF_ASC_NODE\":\"32.9776\",\"ARG_OF_PERICENTER\":\"28.7227\","
         "\"MEAN_ANOMALY\":\"39.5332\",\"EPHEMERIS_TYPE\":\"0\",\"CLASSIFICATION_TYPE\":\"U\",\"NORAD_CAT_ID\":\"25544\","
         "\"ELEMENT_SET_NO\":\"999\",\"REV_AT_EPOCH\":\"9561\",\"BSTAR\":\"0.38550E-4\",\"MEAN_MOTION_DOT\":\"0.00002078\","
         "\"MEAN_MOTION_DDOT\":\"0\",\"DECAY_DATE\":null,\"PERIOD\":92.65,\"ACTIVE\":true,"
         "\"EXTRA\":{\"MEAN_MOTION\":[1,{\"EPOCH\":false}]}},\n"
         " {\"NORAD_CAT_ID\":270000123,\"OBJECT_NAME\":null,\"EPOCH\":\"2018-01-20T21:33:14.841216\","
         "\"MEAN_MOTION\":15.54190080,\"ECCENTRICITY\":3.646e-4,\"INCLINATION\":51.6424,\"RA_OF_ASC_NODE\":32.9776,"
         "\"ARG_OF_PERICENTER\":28.7227,\"MEAN_ANOMALY\":39.5332,\"ELEMENT_SET_NO\":999,\"REV_AT_EPOCH\":9561,"
         "\"BSTAR\":3.855E-5,\"MEAN_MOTION_DOT\":0.00002078,\"MEAN_MOTION_DDOT\":0}]",
         {{"ISS (ZARYA)", 25544, 1, ISS_EPOCH}, {"270000123", 270000123, 2, ISS_EPOCH}}},
        {"JSON: one object, not in an array",
         "{\"OBJECT_NAME\":\"ISS (ZARYA)\",\"EPOCH\":\"2018-020T21:33:14.841216\",\"MEAN_MOTION\":15.54190080,"
         "\"ECCENTRICITY\":0.0003646,\"INCLINATION\":51.6424,\"RA_OF_ASC_NODE\":32.9776,\"ARG_OF_PERICENTER\":28.7227,"
         "\"MEAN_ANOMALY\":39.5332,\"NORAD_CAT_ID\":25544,\"ELEMENT_SET_NO\":999,\"REV_AT_EPOCH\":9561,"
         "\"BSTAR\":0.38550E-4,\"MEAN_MOTION_DOT\":0.00002078,\"MEAN_MOTION_DDOT\":0}\n",
         {{"ISS (ZARYA)", 25544, 1, ISS_EPOCH}}},
        {"XML: one omm, with a byte-order mark, a namespace prefix, units, comments, an entity, CRLF",
         std::string(BOM) +
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
             "<!-- one set -->\r\n"
             "<o:omm xmlns:o=\"urn:ccsds:recommendation:navigation:schema:ndmxml\" id=\"CCSDS_OMM_VERS\" "
             "version=\"2.0\">\r\n"
             "<o:header><o:CREATION_DATE>2018-01-21T00:00:00</o:CREATION_DATE></o:header>\r\n"
             "<o:body><o:segment><o:metadata>\r\n"
             "  <o:OBJECT_NAME>ISS &amp; ZARYA</o:OBJECT_NAME><o:OBJECT_ID>1998-067A</o:OBJECT_ID>\r\n"
             "  <o:CENTER_NAME>EARTH</o:CENTER_NAME><o:REF_FRAME>TEME</o:REF_FRAME>\r\n"
             "  <o:TIME_SYSTEM>UTC</o:TIME_SYSTEM><o:MEAN_ELEMENT_THEORY>SGP/SGP4</o:MEAN_ELEMENT_THEORY>\r\n"
             "</o:metadata><o:data><o:COMMENT>mean elements</o:COMMENT><o:meanElements>\r\n"
             "  <o:EPOCH>2018-01-20T21:33:15Z</o:EPOCH>\r\n"
             "  <o:MEAN_MOTION units=\"rev/day\"> 15.54190080 </o:MEAN_MOTION>\r\n"
             "  <o:ECCENTRICITY>0.0003646</o:ECCENTRICITY>\r\n"
             "  <o:INCLINATION units=\"deg\">51.6424</o:INCLINATION>\r\n"
             "  <o:RA_OF_ASC_NODE units=\"deg\">32.9776</o:RA_OF_ASC_NODE>\r\n"
             "  <o:ARG_OF_PERICENTER units=\"deg\">28.7227</o:ARG_OF_PERICENTER>\r\n"
             "  <o:MEAN_ANOMALY units=\"deg\">39.5332</o:MEAN_ANOMALY>\r\n"
             "</o:meanElements><o:tleParameters>\r\n"
             "  <o:EPHEMERIS_TYPE>0</o:EPHEMERIS_TYPE><o:CLASSIFICATION_TYPE>U</o:CLASSIFICATION_TYPE>\r\n"
             "  <o:NORAD_CAT_ID>25544</o:NORAD_CAT_ID><o:ELEMENT_SET_NO>999</o:ELEMENT_SET_NO>\r\n"
             "  <o:REV_AT_EPOCH>9561</o:REV_AT_EPOCH><o:BSTAR units=\"1/ER\">0.38550E-4</o:BSTAR>\r\n"
             "  <o:MEAN_MOTION_DOT units=\"rev/day**2\">0.00002078</o:MEAN_MOTION_DOT>\r\n"
             "  <o:MEAN_MOTION_DDOT units=\"rev/day**3\"><![CDATA[0]]></o:MEAN_MOTION_DDOT>\r\n"
             "</o:tleParameters></o:data></o:segment></o:body></o:omm>\r\n",
         {{"ISS & ZARYA", 25544, 3, 58138.0 + 77595.0 / 86400.0}}},
        {"XML: an ndm with comments of its own before and between its omm, sets classified S and C",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ndm>\n<COMMENT>two sets</COMMENT>\n" +
             xml_omm({{"CLASSIFICATION_TYPE", "S"}}) + "<COMMENT>and another</COMMENT>\n" +
             xml_omm({{"CLASSIFICATION_TYPE", "C"}}) + "</ndm>\n",
         {{"ISS (ZARYA)", 25544, 4, ISS_EPOCH, 'S'}, {"ISS (ZARYA)", 25544, 32, ISS_EPOCH, 'C'}}},
        {"CSV and JSON: classification S", csv_text({{"CLASSIFICATION_TYPE", "S"}}),
         {{"ISS (ZARYA)", 25544, 2, ISS_EPOCH, 'S'}, {"ISS (ZARYA)", 25544, 3, ISS_EPOCH}}},
        {"JSON: classification S", json_text({{"CLASSIFICATION_TYPE", "\"S\""}}),
         {{"ISS (ZARYA)", 25544, 1, ISS_EPOCH, 'S'}, {"ISS (ZARYA)", 25544, 2, ISS_EPOCH}}},
    };
    for (const auto &v : variants) {
        std::vector<element_set> sets;
        std::vector<std::string> warnings;
        std::string message;
        ASSERT_TRUE(read_element_text(v.text, "v", &sets, &warnings, &message)) << v.what << ": " << message;
        // Checked before the loop, which indexes the expected sets by the position of those read.
        ASSERT_EQ(sets.size(), v.sets.size()) << v.what;
        expect_read_alike_in_pieces(v.text, "v");
        for (size_t i = 0; i < sets.size(); ++i) {
            const expected_set &want = v.sets[i];
            std::string where = std::string(v.what) + ", set " + std::to_string(i + 1);
            EXPECT_EQ(sets[i].name, want.name) << where;
            EXPECT_EQ(sets[i].catalog_number, want.catalog) << where;
            EXPECT_EQ(sets[i].line, want.line) << where;
            // Starts from the whole ISS set and replaces only epoch and classification, so fields
            // a variant leaves out are tested for their defaults. The second JSON set has neither
            // EPHEMERIS_TYPE nor CLASSIFICATION_TYPE and must come out as type 0 and U.
            element_set expected = iss;
            expected.epoch_mjd = want.epoch;
            expected.classification = want.classification;
            expect_same_elements(sets[i], expected, where);
        }
    }
}

TEST(ElementFormats, RecognisedByContent)
{
    // The first line of an element set, which is what marks a text as two-line elements, with or
    // without a name line before it.
    const std::string l1 = "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n";
    const struct {
        std::string text;
        element_format format;
    } cases[] = {
        {"", element_format::empty},
        {" \r\n\t\n", element_format::empty},
        {"[]", element_format::omm_json},
        {"\n  {\"EPOCH\":1}", element_format::omm_json},
        {"<?xml version=\"1.0\"?><ndm/>", element_format::omm_xml},
        {"\n<html></html>", element_format::omm_xml},
        {"OBJECT_NAME,EPOCH,NORAD_CAT_ID\n", element_format::omm_csv},
        {"\"CCSDS_OMM_VERS\", \"COMMENT\" ,\"EPOCH\"\r\n", element_format::omm_csv},
        {"ISS (ZARYA)\n" + l1, element_format::tle},
        {l1, element_format::tle},
        {"ISS, THE STATION\n" + l1, element_format::tle},
        {"NAME A\nNAME B\n" + l1, element_format::tle},
        {"NAME,OTHER\nx,y\n", element_format::unknown},
        {"EPOCH;MEAN_MOTION\n", element_format::unknown},
        {"hello\nworld\nagain\n" + l1, element_format::unknown},
    };
    for (const auto &c : cases) EXPECT_EQ(detect_element_format(c.text), c.format) << c.text;

    std::vector<element_set> sets;
    std::vector<std::string> warnings;
    std::string message;
    element_read_options skip;
    // Set to show that skipping does not help here: a text of no known format is a fault of the
    // whole document, not of one set.
    skip.skip_bad = true;
    EXPECT_FALSE(read_element_text("\n\nhello\nworld\n", "f", &sets, &warnings, &message, skip));
    EXPECT_EQ(message, "f:3: not an element file: expected two- or three-line element sets, or OMM as CSV with a "
                       "header row of keywords, JSON or XML");
    // A text of nothing but a byte-order mark and a line end is no fault. It reads as an empty
    // list, without skip_bad as well.
    EXPECT_TRUE(read_element_text(std::string(BOM) + "\n", "f", &sets, &warnings, &message));
    EXPECT_TRUE(sets.empty());
}

/* A text read in the format given reads as it is recognised when that
 * is its format, and as the given format's reader finds it otherwise. */
TEST(ElementFormats, ReadInTheFormatGiven)
{
    std::vector<element_set> recognised, given;
    std::vector<std::string> warnings;
    std::string message;
    const std::string csv = std::string(BOM) + "\n" + read_file(TEST_DATA + "elements-2018-01.csv");
    ASSERT_TRUE(read_element_text(csv, "c", &recognised, &warnings, &message)) << message;
    ASSERT_TRUE(read_element_text_as(element_format::omm_csv, csv, "c", &given, &warnings, &message)) << message;
    ASSERT_EQ(given.size(), recognised.size());
    for (size_t i = 0; i < given.size(); ++i) EXPECT_TRUE(same_element_set(given[i], recognised[i])) << i;
    EXPECT_EQ(given[0].line, 3);

    const struct {
        element_format format;
        std::string text, message;
    } cases[] = {
        {element_format::omm_xml, "\n[{\"EPOCH\":1}]\n", "f:2: malformed XML: content before the root element"},
        {element_format::tle, "OBJECT_NAME,EPOCH\nISS,1\n", "f:2: line 1 of the element set expected after the name line"},
        {element_format::omm_csv, " \n\n", "f:3: no CSV header row of OMM keywords"},
        {element_format::omm_json, "", "f:1: malformed JSON: syntax error while parsing value - unexpected end of input; "
                                       "expected '[', '{', or a literal"},
        {element_format::unknown, ISS_TLE, "f: no reader of the format unknown"},
    };
    for (const auto &c : cases) {
        // The vector still holds the sets of the read above, so it is emptied before each of
        // these.
        given.clear();
        EXPECT_FALSE(read_element_text_as(c.format, c.text, "f", &given, &warnings, &message)) << c.message;
        EXPECT_EQ(message, c.message);
    }
}

/* The integers at the ends of their ranges are read, in every encoding. */
TEST(OmmText, IntegersAtTheEndsOfTheirRanges)
{
    // The largest values accepted. One more is refused for three of these keys by the cases of
    // FaultsNameFileAndPlace: 1000000000, 10000 and 10. The two tests together fix where the
    // limits lie.
    const changes limits = {{"NORAD_CAT_ID", "999999999"}, {"ELEMENT_SET_NO", "9999"}, {"EPHEMERIS_TYPE", "9"},
                            {"REV_AT_EPOCH", "999999999"}};
    // The catalogue number starts at 1, the other three at 0.
    const changes lows = {{"NORAD_CAT_ID", "1"}, {"ELEMENT_SET_NO", "0"}, {"EPHEMERIS_TYPE", "0"}, {"REV_AT_EPOCH", "0"}};
    // The changes are plain digits, so the same list fits CSV, XML and JSON, where they become
    // numbers without quotes.
    const struct {
        const char *what;
        std::string file, text;
        uint64_t catalog;
        int set_no, type;
        int64_t revolution;
    } cases[] = {
        {"highest, CSV", "f.csv", csv_text(limits), 999999999, 9999, 9, 999999999},
        {"highest, JSON", "f.json", json_text(limits), 999999999, 9999, 9, 999999999},
        {"highest, XML", "f.xml", xml_text(limits), 999999999, 9999, 9, 999999999},
        {"lowest, CSV", "f.csv", csv_text(lows), 1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        std::vector<element_set> sets;
        std::vector<std::string> warnings;
        std::string message;
        ASSERT_TRUE(read_element_text(c.text, c.file, &sets, &warnings, &message)) << c.what << ": " << message;
        // The set with the limits and the ISS set after it. Only the first is looked at below.
        ASSERT_EQ(sets.size(), 2u) << c.what;
        EXPECT_EQ(sets[0].catalog_number, c.catalog) << c.what;
        EXPECT_EQ(sets[0].element_set_no, c.set_no) << c.what;
        EXPECT_EQ(sets[0].ephemeris_type, c.type) << c.what;
        EXPECT_EQ(sets[0].rev_at_epoch, c.revolution) << c.what;
    }
}

/* ---- Faults. Each fixture holds a bad set and then the ISS set. ---- */

/* Every kind of fault, with its message. A fault of a set costs that set
 * only with skip_bad (one warning, the same text, the ISS set after it
 * still read); a fault of the document fails the read either way. */
TEST(OmmText, FaultsNameFileAndPlace)
{
    /* The ISS rows with the changed one's last field left out. */
    auto short_row = [] {
        std::string t = csv_text({});
        // Finds the changed row: it begins after the line end of the header and stops at the next
        // one.
        size_t row = t.find('\n') + 1, end = t.find('\n', row);
        size_t last = t.rfind(',', end);
        // Erases from the last comma of the row up to its line end, which stays. That takes the
        // field away altogether, leaving 20 of 21, where a keyword left out by changed() would
        // leave an empty field.
        return t.erase(last, end - last);
    };
    // Longer than a name may be, and longer than the messages quote: they cut it after 60
    // characters, or after 59 and the opening quote in the JSON case.
    const std::string long_name = std::string(100, 'N');
    const std::string good_json = json_object({});
    const std::string good_xml = xml_text({});
    /* The text with its first `from` made `to`. */
    auto with = [](std::string text, const std::string &from, const std::string &to) {
        // The first match only. The text to replace must be there: otherwise find gives npos and
        // replace throws, so a fixture that no longer matches fails loudly instead of testing an
        // unchanged text.
        return text.replace(text.find(from), from.size(), to);
    };
    /* CSV with a column that is not read, COMMENT (field 22): `bad` in
     * the changed row, "ok" in the ISS row. */
    auto csv_comment = [](const std::string &bad) {
        std::string t = csv_text({});
        size_t header_end = t.find('\n');
        t.insert(header_end, ",COMMENT");
        // The eight characters just inserted moved the end of the header to header_end + 8.
        // Searching from + 9, the start of the next row, finds the end of the changed row.
        t.insert(t.find('\n', header_end + 9), "," + bad);
        // The last character is the final line end, so this puts the field at the end of the ISS
        // row. Without it that row would have one field fewer than the header and be a second
        // fault.
        return t.insert(t.size() - 1, ",ok");
    };
    /* A quoted field of lines that together pass the longest row. */
    std::string tall_field = "\"";
    while (tall_field.size() <= ELEMENT_RECORD_MAX) tall_field += std::string(CSV_LINE_MAX / 2, 'x') + "\n";
    // The closing quote makes the field complete, so size is its one fault. Its lines are about
    // half of CSV_LINE_MAX, so the limit on a line is not met before the limit on a row.
    tall_field += "\"";
    /* Its last line, "</ndm>", and the line after it. */
    const auto xml_lines = std::count(good_xml.begin(), good_xml.end(), '\n');
    // Each line of the text ends in a line end, so their count is the number of the last line, 57.
    // Anything appended after it stands on the line after.
    const std::string xml_last_line = std::to_string(xml_lines), xml_end_line = std::to_string(xml_lines + 1);
    // The cases are fed to the reader twice, without and with skip_bad, and the two flags at the
    // end say how the outcomes differ. The message is compared in full, so a change of wording in
    // a reader has to be made here too.
    const struct {
        std::string file, text, message;
        // True where the reader cannot tell where the next set begins, as with an unclosed quote,
        // broken JSON or XML, or where a limit on size is passed. False where the fault stays
        // within one set and reading can go on after it.
        bool whole_document;
        int sets_before = 0;  /* read before a fault of the document */
    } cases[] = {
        /* Values, read alike in every encoding (so shown once, in CSV). */
        {"f.csv", csv_text({{"INCLINATION", "181.0"}}), "f.csv:2: INCLINATION: 181.0 out of range 0 to 180", false},
        {"f.csv", csv_text({{"RA_OF_ASC_NODE", "-0.5"}}), "f.csv:2: RA_OF_ASC_NODE: -0.5 out of range 0 to 360", false},
        {"f.csv", csv_text({{"MEAN_MOTION_DOT", "1.5"}}), "f.csv:2: MEAN_MOTION_DOT: 1.5 out of range -1 to 1", false},
        {"f.csv", csv_text({{"MEAN_MOTION", "2e6"}}), "f.csv:2: MEAN_MOTION: 2e6 out of range 0 to 1e+06", false},
        {"f.csv", csv_text({{"MEAN_MOTION", "0"}}), "f.csv:2: MEAN_MOTION: must be above 0", false},
        {"f.csv", csv_text({{"ECCENTRICITY", "1.0"}}), "f.csv:2: ECCENTRICITY: 1.0 must be at least 0 and below 1",
         false},
        {"f.csv", csv_text({{"MEAN_MOTION", "15.5x"}}), "f.csv:2: MEAN_MOTION: malformed number \"15.5x\"", false},
        {"f.csv", csv_text({{"BSTAR", "nan"}}), "f.csv:2: BSTAR: malformed number \"nan\"", false},
        {"f.csv", csv_text({{"ELEMENT_SET_NO", "9.5"}}), "f.csv:2: ELEMENT_SET_NO: malformed integer \"9.5\"", false},
        {"f.csv", csv_text({{"REV_AT_EPOCH", "-1"}}), "f.csv:2: REV_AT_EPOCH: -1 out of range 0 to 999999999", false},
        {"f.csv", csv_text({{"EPHEMERIS_TYPE", "10"}}), "f.csv:2: EPHEMERIS_TYPE: 10 out of range 0 to 9", false},
        {"f.csv", csv_text({{"NORAD_CAT_ID", "1000000000"}}),
         "f.csv:2: NORAD_CAT_ID: 1000000000 out of range 1 to 999999999", false},
        {"f.csv", csv_text({{"NORAD_CAT_ID", "99999999999999999999999"}}),
         "f.csv:2: NORAD_CAT_ID: 99999999999999999999999 out of range 1 to 999999999", false},
        {"f.csv", csv_text({{"NORAD_CAT_ID", "0"}}), "f.csv:2: NORAD_CAT_ID: 0 out of range 1 to 999999999", false},
        /* 2^64 + 25544: digits a 64-bit integer cannot hold must not wrap
         * round to a number in range */
        {"f.csv", csv_text({{"NORAD_CAT_ID", "18446744073709577160"}}),
         "f.csv:2: NORAD_CAT_ID: 18446744073709577160 out of range 1 to 999999999", false},
        {"f.csv", csv_text({{"ELEMENT_SET_NO", "10000"}}), "f.csv:2: ELEMENT_SET_NO: 10000 out of range 0 to 9999", false},
        {"f.csv", csv_text({{"EPOCH", "2018-01-20 21:33:14"}}),
         "f.csv:2: EPOCH: malformed time \"2018-01-20 21:33:14\"", false},
        {"f.csv", csv_text({{"EPOCH", "2018-02-29T00:00:00"}}),
         "f.csv:2: EPOCH: time \"2018-02-29T00:00:00\" out of range", false},
        {"f.csv", csv_text({{"BSTAR", std::nullopt}}), "f.csv:2: BSTAR: missing", false},
        {"f.csv", csv_text({{"CLASSIFICATION_TYPE", "X"}}), "f.csv:2: CLASSIFICATION_TYPE: \"X\" is not U, C or S",
         false},
        {"f.csv", csv_text({{"TIME_SYSTEM", "TAI"}}), "f.csv:2: TIME_SYSTEM: \"TAI\": only UTC is read", false},
        {"f.csv", csv_text({{"MEAN_ELEMENT_THEORY", "DSST"}}),
         "f.csv:2: MEAN_ELEMENT_THEORY: \"DSST\": only SGP4 is read", false},
        {"f.csv", csv_text({{"OBJECT_NAME", "\"" + long_name + "\""}}),
         "f.csv:2: OBJECT_NAME: satellite name \"" + long_name.substr(0, 60) +
             "...\" must have 1 to 59 characters, it has 100",
         false},
        {"f.csv", csv_text({{"OBJECT_NAME", "\"ISS\x1b[2J\""}}), "f.csv:2: OBJECT_NAME: name holds a control character",
         false},
        /* CSV form. */
        {"f.csv", csv_text({{"OBJECT_NAME", "IS\"S"}}), "f.csv:2: quote inside the unquoted field 1", false},
        {"f.csv", csv_text({{"OBJECT_NAME", "\"ISS\" (ZARYA)"}}),
         "f.csv:2: characters after the closing quote of field 1", false},
        {"f.csv", csv_text({{"MEAN_MOTION_DDOT", "0,0"}}), "f.csv:2: 22 fields, the header has 21", false},
        {"f.csv", short_row(), "f.csv:2: 20 fields, the header has 21", false},
        {"f.csv", csv_text({{"OBJECT_NAME", "\"ISS"}}), "f.csv:2: quoted field not closed", true},
        {"f.csv", "OBJECT_NAME,NORAD_CAT_ID,MEAN_MOTION\nISS,25544,15.5\n", "f.csv:1: CSV header has no EPOCH column",
         true},
        {"f.csv", "\n" + csv_text({}).replace(0, 11, "EPOCH"), "f.csv:2: CSV header names EPOCH twice", true},
        {"f.csv", csv_text({{"OBJECT_ID", std::string(CSV_LINE_MAX, 'x')}}),
         "f.csv:2: line longer than 65536 characters", true},
        /* JSON. */
        {"f.json", json_text({{"MEAN_MOTION", "true"}}),
         "f.json: element 1, MEAN_MOTION: a number or a string of a number expected, found true", false},
        {"f.json", json_text({{"INCLINATION", "{\"value\":51.6}"}}),
         "f.json: element 1, INCLINATION: a number or a string of a number expected, found an object", false},
        {"f.json", json_text({{"OBJECT_NAME", "25544"}}), "f.json: element 1, OBJECT_NAME: a string expected, found a number",
         false},
        {"f.json", json_text({{"EPOCH", "[\"2018-01-20T21:33:14\"]"}}),
         "f.json: element 1, EPOCH: a string expected, found an array", false},
        {"f.json", json_text({{"BSTAR", "\"1.2.3\""}}), "f.json: element 1, BSTAR: malformed number \"1.2.3\"", false},
        {"f.json", json_text({{"NORAD_CAT_ID", "25544.0"}}),
         "f.json: element 1, NORAD_CAT_ID: malformed integer \"25544.0\"", false},
        {"f.json", json_text({{"EPOCH", std::nullopt}}), "f.json: element 1, EPOCH: missing", false},
        {"f.json", json_text({{"EPOCH", "null"}}), "f.json: element 1, EPOCH: missing", false},
        {"f.json", json_text({{"+EPOCH", "\"2018-01-20T21:33:14\""}}), "f.json: element 1, EPOCH: given twice", false},
        {"f.json", "[\n5,\n" + good_json + "]", "f.json: element 1: an object expected, found a number", false},
        {"f.json", json_text({}).substr(0, json_text({}).rfind("\"BSTAR\"")),
         "f.json:3: malformed JSON: syntax error while parsing object key - unexpected end of input; expected string "
         "literal",
         true, 1},
        {"f.json", json_text({{"OBJECT_ID", "\"1998-067A}"}}),
         "f.json:2: malformed JSON: syntax error while parsing object - invalid literal; last read: "
         "'\"1998-067A},\"C'; expected '}'",
         true},
        {"f.json", json_text({{"OBJECT_ID", "\"" + long_name + "\n\""}}),
         "f.json:2: malformed JSON: syntax error while parsing value - invalid string: control character U+000A (LF) "
         "must be escaped to \\u000A or \\n; last read: '\"" + long_name.substr(0, 59) + "...'",
         true},
        {"f.json", json_text({{"BSTAR", "1e999"}}), "f.json:2: malformed JSON: number overflow parsing '1e999'", true},
        /* XML. */
        {"f.xml", xml_text({{"INCLINATION", "181"}}), "f.xml:16: INCLINATION: 181 out of range 0 to 180", false},
        {"f.xml", xml_text({{"EPOCH", std::nullopt}}), "f.xml:3: EPOCH: missing", false},
        {"f.xml", xml_text({{"OBJECT_ID", "<x>1998-067A</x>"}}),
         "f.xml:7: OBJECT_ID: text expected, found the element <x>", false},
        {"f.xml", "<ndm>\n<opm/>\n" + xml_omm({}) + "</ndm>", "f.xml:2: <opm> in the ndm: only omm is read", false},
        {"f.xml", "<ndm>\n<omm>\n</omm>\n" + xml_omm({}) + "</ndm>", "f.xml:2: omm without body/segment", false},
        {"f.xml", xml_text({}).substr(0, xml_text({}).rfind("<BSTAR>")),
         "f.xml:52: malformed XML: the document ends before its elements are closed", true, 1},
        {"f.xml", xml_text({{"MEAN_MOTION", "15.5</MEAN_MOTIO"}}), "f.xml:14: malformed XML: Start-end tags mismatch",
         true},
        {"f.xml", "<!DOCTYPE html>\n<html><body>Not found</body></html>\n",
         "f.xml:2: XML root element <html>, expected <ndm> or <omm>", true},
        {"f.xml", "<ndm/>\n<ndm/>\n", "f.xml:2: malformed XML: a second root element", true},
        /* Text read strictly: in every format a name must be UTF-8, and
         * XML must be well-formed in its declared encoding. */
        {"f.csv", csv_text({{"OBJECT_NAME", "Caf\xE9"}}), "f.csv:2: OBJECT_NAME: name is not valid UTF-8", false},
        {"f.csv", csv_text({{"OBJECT_NAME", std::string("A\0B", 3)}}),
         "f.csv:2: OBJECT_NAME: name holds a control character", false},
        {"f.csv", csv_text({{"OBJECT_ID", "1998-067\xC0\xC1"}}), "f.csv:2: OBJECT_ID: designator is not valid UTF-8",
         false},
        {"f.csv", csv_comment("caf\xE9"), "f.csv:2: field 22 is not valid UTF-8", false},
        {"f.csv", csv_comment(std::string("a\0b", 3)), "f.csv:2: field 22 holds a NUL byte", false},
        {"f.csv", csv_text({{"OBJECT_ID", tall_field}}), "f.csv:2: row longer than 1048576 characters", true},
        {"f.json", json_text({{"OBJECT_NAME", "\"A\\u0000B\""}}),
         "f.json: element 1, OBJECT_NAME: name holds a control character", false},
        {"f.json", json_text({{"OBJECT_NAME", "\"Caf\xE9\""}}),
         "f.json:2: malformed JSON: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last "
         "read: '\"Caf?\"'",
         true},
        {"f.json", json_text({{"OBJECT_NAME", "\"A\\ud800B\""}}),
         "f.json:2: malformed JSON: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must "
         "be followed by U+DC00..U+DFFF; last read: '\"A\\ud800B'",
         true},
        {"f.json", json_text({{"OBJECT_NAME", std::string("\"A\0B\"", 5)}}),
         "f.json:2: malformed JSON: syntax error while parsing value - invalid string: control character U+0000 "
         "(NUL) must be escaped to \\u0000; last read: '\"A<U+0000>'",
         true},
        {"f.json", json_text({{"+COMMENT", "\"" + std::string(ELEMENT_RECORD_MAX, 'x') + "\""}}),
         "f.json:2: JSON string or number longer than 1048576 bytes", true},
        {"f.json", json_text({{"NORAD_CAT_ID", std::string(ELEMENT_RECORD_MAX + 1, '1')}}),
         "f.json:2: JSON string or number longer than 1048576 bytes", true},
        {"f.xml", xml_text({{"OBJECT_NAME", "AB&#0;CD"}}),
         "f.xml:6: malformed XML: character reference \"&#0;\" is not an XML character", true},
        {"f.xml", xml_text({{"MEAN_MOTION", "15.5&#0;999"}}),
         "f.xml:14: malformed XML: character reference \"&#0;\" is not an XML character", true},
        {"f.xml", xml_text({{"OBJECT_NAME", "AB&#xD800;"}}),
         "f.xml:6: malformed XML: character reference \"&#xD800;\" is not an XML character", true},
        {"f.xml", xml_text({{"OBJECT_NAME", "AB&#x110000;"}}),
         "f.xml:6: malformed XML: character reference \"&#x110000;\" is not an XML character", true},
        {"f.xml", xml_text({{"OBJECT_NAME", "&#1114112;"}}),
         "f.xml:6: malformed XML: character reference \"&#1114112;\" is not an XML character", true},
        {"f.xml", xml_text({{"OBJECT_NAME", "AB&#99999999999999999999;"}}),
         "f.xml:6: malformed XML: character reference \"&#999999999999999999...\" is not an XML character", true},
        {"f.xml", xml_text({{"OBJECT_NAME", "AB&#x;"}}), "f.xml:6: malformed XML: malformed character reference \"&#x;\"",
         true},
        {"f.xml", xml_text({{"OBJECT_NAME", "AB&nbsp;"}}),
         "f.xml:6: XML entity \"&nbsp;\" is not read: only &lt; &gt; &amp; &apos; and &quot; are", true},
        {"f.xml", with(good_xml, "<CREATION_DATE/>", "<CREATION_DATE>&today;</CREATION_DATE>"),
         "f.xml:4: XML entity \"&today;\" is not read: only &lt; &gt; &amp; &apos; and &quot; are", true},
        {"f.xml", with(good_xml, "version=\"2.0\"", "version=\"&v;\""),
         "f.xml:3: XML entity \"&v;\" is not read: only &lt; &gt; &amp; &apos; and &quot; are", true},
        {"f.xml", with(xml_text({{"OBJECT_NAME", "&sat;"}}), "\n<ndm>", "\n<!DOCTYPE ndm [<!ENTITY sat \"ISS\">]><ndm>"),
         "f.xml:6: XML entity \"&sat;\" is not read: only &lt; &gt; &amp; &apos; and &quot; are", true},
        {"f.xml", xml_text({{"OBJECT_NAME", "AT&T"}}),
         "f.xml:6: malformed XML: \"&\" that starts no entity or character reference", true},
        {"f.xml", xml_text({{"OBJECT_NAME", std::string("AB\0CD", 5)}}),
         "f.xml:6: malformed XML: character U+0000 is not allowed in XML", true},
        {"f.xml", xml_text({{"OBJECT_NAME", "AB\x01"}}), "f.xml:6: malformed XML: character U+0001 is not allowed in XML",
         true},
        {"f.xml", xml_text({{"OBJECT_NAME", "AB\xEF\xBF\xBE"}}),
         "f.xml:6: malformed XML: character U+FFFE is not allowed in XML", true},
        {"f.xml", xml_text({{"OBJECT_NAME", "Caf\xE9"}}),
         "f.xml:6: malformed XML: byte 0xE9 is not UTF-8; a document in another encoding must declare it", true},
        {"f.xml", xml_text({{"OBJECT_NAME", "AB\xED\xA0\x80"}}),
         "f.xml:6: malformed XML: byte 0xED is not UTF-8; a document in another encoding must declare it", true},
        {"f.xml", xml_text({{"OBJECT_NAME", "AB\xC0\xAF"}}),
         "f.xml:6: malformed XML: byte 0xC0 is not UTF-8; a document in another encoding must declare it", true},
        {"f.xml", with(xml_text({{"OBJECT_NAME", "Caf\xE9"}}), "UTF-8", "US-ASCII"),
         "f.xml:6: malformed XML: byte 0xE9 is not US-ASCII, the declared encoding", true},
        {"f.xml", with(good_xml, "UTF-8", "windows-1252"),
         "f.xml:1: XML encoding \"windows-1252\" is not read: only UTF-8, US-ASCII and ISO-8859-1 are", true},
        {"f.xml", with(good_xml, "UTF-8", "UTF-16"),
         "f.xml:1: XML encoding \"UTF-16\" is not read: only UTF-8, US-ASCII and ISO-8859-1 are", true},
        {"f.xml", std::string(BOM) + with(good_xml, "UTF-8", "ISO-8859-1"),
         "f.xml:1: XML declaration names encoding \"ISO-8859-1\", but the file starts with the byte-order mark of "
         "UTF-8",
         true},
        {"f.xml", with(good_xml, " version=\"1.0\"", ""), "f.xml:1: malformed XML: malformed XML declaration", true},
        {"f.xml", with(good_xml, "version=\"2.0\"", "version=\"<2\""),
         "f.xml:3: malformed XML: \"<\" in an attribute value", true},
        {"f.xml", with(good_xml, "version=\"2.0\"", "version=\"2.0\" version=\"2.1\""),
         "f.xml:3: malformed XML: attribute \"version\" given twice", true},
        {"f.xml", with(good_xml, "<ndm>", "<ndm id=\"1\" id=\"2\">"),
         "f.xml:2: malformed XML: attribute \"id\" given twice", true},
        {"f.xml", xml_text({{"OBJECT_NAME", "ISS]]>"}}), "f.xml:6: malformed XML: \"]]>\" in text", true},
        {"f.xml", with(good_xml, "</header>", "<!-- a -- b --></header>"),
         "f.xml:4: malformed XML: \"--\" inside a comment", true},
        {"f.xml", with(good_xml, "<header>", "<?xml version=\"1.0\"?><header>"),
         "f.xml:4: malformed XML: an XML declaration that is not at the start of the document", true},
        {"f.xml", with(good_xml, "\n<ndm>", "\nfile list\n<ndm>"),
         "f.xml:2: malformed XML: content before the root element", true},
        {"f.xml", good_xml + "</omm>\n", "f.xml:" + xml_end_line + ": malformed XML: content after the root element",
         true, 2},
        {"f.xml", xml_text({{"OBJECT_ID", std::string(ELEMENT_RECORD_MAX, 'x')}}),
         "f.xml:3: XML element <omm> longer than 1048576 bytes", true},
        {"f.xml", good_xml.substr(0, good_xml.rfind("</ndm>")) + "<!-- to be\n",
         "f.xml:" + xml_last_line + ": malformed XML: the document ends before its elements are closed", true, 2},
        /* Text between the omm elements holding a character (U+0110) and
         * then stray bytes: the stray byte is the fault however the text
         * comes cut (a piece ending within the run of high bytes once cut
         * the character and blamed its lead byte). */
        {"f.xml", with(good_xml, "<ndm>\n", "<ndm>\n\xC4\x90\x92\x92\xDF\x96\x9B\xCB#\n"),
         "f.xml:3: malformed XML: byte 0x92 is not UTF-8; a document in another encoding must declare it", true},
        /* A tab is an XML character, but no character of a name. */
        {"f.xml", xml_text({{"OBJECT_NAME", "AB&#9;CD"}}), "f.xml:6: OBJECT_NAME: name holds a control character",
         false},
    };
    // What the set after the bad one must equal once that has been skipped.
    const element_set iss = iss_from_tle();
    for (const auto &c : cases) {
        /* However the bytes come in, the same fault (and sets before it). */
        expect_read_alike_in_pieces(c.text, c.file);
        // Fresh for each case, so the counts of sets and warnings below belong to this case alone.
        std::vector<element_set> sets;
        std::vector<std::string> warnings;
        std::string message;
        EXPECT_FALSE(read_element_text(c.text, c.file, &sets, &warnings, &message)) << c.message;
        EXPECT_EQ(message, c.message);
        // The sets completed before the fault stay in the list although the read fails. For a
        // fault of a set that is none, since the bad set comes first; a document cut off in its
        // second set gives 1. The 0u makes the comparison unsigned.
        EXPECT_EQ(sets.size(), 0u + c.sets_before) << c.message;
        // Without skip_bad the fault is reported as the message only, not as a warning as well.
        EXPECT_TRUE(warnings.empty()) << c.message;

        element_read_options skip;
        skip.skip_bad = true;
        // The message still holds the text of the first read, with which the next check would pass
        // even if the second read wrote nothing.
        message.clear();
        sets.clear();
        bool read = read_element_text(c.text, c.file, &sets, &warnings, &message, skip);
        // Skipping must make no difference for these: the read fails with the same message, and
        // the fault is not turned into a warning.
        if (c.whole_document) {
            EXPECT_FALSE(read) << c.message;
            EXPECT_EQ(message, c.message);
            EXPECT_TRUE(warnings.empty()) << c.message;
            continue;
        }
        ASSERT_TRUE(read) << c.message << ": " << message;
        // Exactly one warning, with the very text the read fails with otherwise. More than one
        // would mean that the reader lost its place after the bad set and blamed something that
        // was fine.
        EXPECT_EQ(warnings, std::vector<std::string>{c.message});
        ASSERT_EQ(sets.size(), 1u) << c.message;
        // The set left must be the second one of the text, read as if nothing stood before it.
        EXPECT_EQ(sets[0].name, "ISS (ZARYA)") << c.message;
        expect_same_elements(sets[0], iss, c.message);
        /* Without a list for the warnings the set is still left out. */
        sets.clear();
        // A caller may pass no list for the warnings. The set is then dropped without a word, and
        // the return value is still true.
        EXPECT_TRUE(read_element_text(c.text, c.file, &sets, nullptr, &message, skip)) << c.message;
        EXPECT_EQ(sets.size(), 1u) << c.message;
    }
}

/* The declared encoding is read: ISO-8859-1 bytes come out as UTF-8
 * (é is C3 A9), character references give UTF-8 in any encoding, and
 * the shared file declared in each encoding it can be read in gives its
 * 979 sets unchanged. */
TEST(OmmXml, DeclaredEncodingIsHonoured)
{
    // The same bytes give different names under different declarations: C3 A9 is one character in
    // UTF-8, but two in latin1, each of which becomes two bytes, C3 83 C2 A9. A reference names a
    // Unicode character whatever the encoding, so &#8364; gives the euro sign, E2 82 AC, in a
    // document whose own encoding has no such character.
    const struct {
        const char *declaration;  /* "" for none */
        std::string name;         /* OBJECT_NAME as written */
        std::string read;         /* as read, UTF-8 */
    } cases[] = {
        {"", "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"<?xml version='1.0' encoding='utf-8' standalone='yes'?>", "\xE2\x82\xAC 1", "\xE2\x82\xAC 1"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "Caf\xE9", "Caf\xC3\xA9"},
        {"<?xml version=\"1.0\" encoding=\"latin1\"?>", "\xC3\xA9", "\xC3\x83\xC2\xA9"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "\xFF\xA0x", "\xC3\xBF\xC2\xA0x"},
        {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?>", "Caf&#233;", "Caf\xC3\xA9"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "&#x1F6F0; &#8364;", "\xF0\x9F\x9B\xB0 \xE2\x82\xAC"},
        {"<?xml version=\"1.0\"?>", "&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
    };
    for (const auto &c : cases) {
        std::string text = std::string(c.declaration) + "\n<ndm>\n" + xml_omm({{"OBJECT_NAME", c.name}}) + "</ndm>\n";
        std::vector<element_set> sets;
        std::vector<std::string> warnings;
        std::string message;
        ASSERT_TRUE(read_element_text(text, "e.xml", &sets, &warnings, &message)) << c.declaration << ": " << message;
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].name, c.read) << c.declaration << " " << c.name;
        EXPECT_EQ(sets[0].line, 3) << c.declaration;
    }

    // The reading under the file's own declaration is the reference, and the file is then read
    // again with only the declared name changed.
    std::vector<element_set> utf8, other;
    std::vector<std::string> warnings;
    std::string message;
    const std::string shared = read_file(TEST_DATA + "elements-2018-01.xml");
    ASSERT_TRUE(read_element_text(shared, "x", &utf8, &warnings, &message)) << message;
    ASSERT_EQ(utf8.size(), 979u);
    // Works because the file holds ASCII bytes only, which the three encodings read alike; any
    // higher byte would be refused under US-ASCII.
    for (const char *encoding : {"US-ASCII", "ISO-8859-1"}) {
        std::string text = shared;
        // Replaces the first \"UTF-8\" in the text, the one in the declaration; 5 is its length.
        // The line ends are untouched, so the line numbers must stay the same as well.
        text.replace(text.find("UTF-8"), 5, encoding);
        other.clear();
        ASSERT_TRUE(read_element_text(text, "x", &other, &warnings, &message)) << encoding << ": " << message;
        ASSERT_EQ(other.size(), utf8.size()) << encoding;
        for (size_t i = 0; i < other.size(); ++i) {
            EXPECT_EQ(other[i].name, utf8[i].name) << encoding;
            EXPECT_EQ(other[i].line, utf8[i].line) << encoding;
            expect_same_elements(other[i], utf8[i], encoding);
        }
    }
}

} // namespace
