/* What a network is told: station lists with what each station can do
 * (antennas, mask, minimum elevation, set-up time, satellites served)
 * and the satellites' request files in CSV and JSON, with their faults
 * named by file and line. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "requests.h"
#include "run.h"
#include "selection.h"
#include "stationdesc.h"
#include "textlines.h"

namespace {

// Uses EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a function
// that returns one. After a failed read the caller still gets whatever the list holds, so callers
// check its size before indexing.
std::vector<station_desc> descs_of(const std::string &text)
{
    std::vector<station_desc> d;
    std::string message;
    EXPECT_TRUE(read_station_descs(text, "net.txt", &d, &message)) << message;
    return d;
}

TEST(StationDescs, KeysAfterTheFourFieldsAndTheirDefaults)
{
    // The separator inside a mask or a list of satellites is the same comma that parts the fields.
    // A field without \"=\" after such a key therefore continues its value, until the next
    // KEY=VALUE field ends it.
    const std::vector<station_desc> d = descs_of(
        "# name, lat, lon, height, what it can do\n"
        "Svalbard, 78.23, 15.4077, 500, antennas=3, mask=0:5,90:12,180:3,270:8, setup=120  # the busy one\n"
        "\n"
        "Plain,     10,      20,     30\n"
        "Picky, -33.15, -70.667, 700, sats=NOAA 19, 25338,iss (zarya), min_el=10.5, mask = 45 : 2\n");
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].site.name, "Svalbard");
    EXPECT_EQ(d[0].site.lat_deg, 78.23);
    EXPECT_EQ(d[0].site.line, 2);
    EXPECT_EQ(d[0].antennas, 3);
    EXPECT_EQ(d[0].setup_s, 120.0);
    ASSERT_EQ(d[0].mask.points.size(), 4u);
    // Azimuth 45 lies halfway between the mask points 0:5 and 90:12, so linear interpolation gives
    // 5 + 7 * 45 / 90 = 8.5 degrees.
    EXPECT_EQ(mask_elevation(d[0].mask, 45.0), 8.5);
    // The flag tells a station without a minimum elevation of its own from one that names a value,
    // since 0 would be a valid elevation.
    EXPECT_FALSE(d[0].has_min_el);
    EXPECT_TRUE(d[0].sats.empty());

    EXPECT_EQ(d[1].site.line, 4);
    EXPECT_EQ(d[1].antennas, 1);
    EXPECT_EQ(d[1].setup_s, STATION_SETUP_DEFAULT_S);
    EXPECT_TRUE(d[1].mask.points.empty());
    // An empty satellite list means no restriction, so a made-up name is served too.
    EXPECT_TRUE(station_serves(d[1], "ANYTHING", 1));

    EXPECT_TRUE(d[2].has_min_el);
    EXPECT_EQ(d[2].min_el_deg, 10.5);
    // Spaces around \"=\" and \":\" are accepted, and a mask may consist of a single point.
    EXPECT_EQ(d[2].mask.points.size(), 1u);
    EXPECT_EQ(d[2].sats, (std::vector<std::string>{"NOAA 19", "25338", "iss (zarya)"}));
    // An entry of digits is compared with the catalogue number and other entries with the whole
    // name, ignoring case. So NOAA 15 is served through its number 25338, a satellite merely named
    // \"25338\" is not, and \"ISS\" fails as only a part of \"iss (zarya)\".
    struct {
        const char *name;
        unsigned long long number;
        bool served;
    } serves[] = {{"noaa 19", 33591, true}, {"NOAA 15", 25338, true}, {"ISS (ZARYA)", 25544, true},
                  {"NOAA 18", 28654, false}, {"25338", 0, false}, {"ISS", 25544, false}};
    for (const auto &c : serves) EXPECT_EQ(station_serves(d[2], c.name, c.number), c.served) << c.name;
}

TEST(StationDescs, PlainListsReadAsTheStationListDoes)
{
    // The literal is split after the byte-order mark because a hex escape takes as many hex digits
    // as follow: joined up, \"\\xBF\" and \"A\" would be read as one escape. The text also mixes a
    // comment line, a trailing comment and a CRLF ending.
    const std::string text = "\xEF\xBB\xBF" "A, 1, 2, 3\n# c\nB,-4.5,  5,6 # x\r\n";
    std::vector<station_site> sites;
    std::string message;
    ASSERT_TRUE(read_station_text(text, "l.txt", &sites, &message));
    std::vector<station_desc> d;
    ASSERT_TRUE(read_station_descs(text, "l.txt", &d, &message));
    // Must stop the test on a mismatch, as the loop indexes both lists with one counter.
    ASSERT_EQ(d.size(), sites.size());
    for (size_t i = 0; i < d.size(); i++) {
        EXPECT_EQ(d[i].site.name, sites[i].name);
        EXPECT_EQ(d[i].site.lat_deg, sites[i].lat_deg);
        EXPECT_EQ(d[i].site.lon_deg, sites[i].lon_deg);
        EXPECT_EQ(d[i].site.height_m, sites[i].height_m);
        EXPECT_EQ(d[i].site.line, sites[i].line);
    }
}

TEST(StationDescs, FaultsNameFileLineAndKey)
{
    // The cases compare the whole message. A stray field directly after the first four gets the
    // longer text that recalls the expected form, while one after a single-valued key such as
    // antennas gets the short one with its field number, counted from 1.
    struct {
        const char *text, *message;
    } cases[] = {
        {"A,1,2,3\nB,1,2,3,antennas=0\n", "net.txt:2: antennas: \"0\" is not a whole number 1 to 64"},
        {"B,1,2,3,antennas=65\n", "net.txt:1: antennas: \"65\" is not a whole number 1 to 64"},
        {"B,1,2,3,antennas=two\n", "net.txt:1: antennas: \"two\" is not a whole number 1 to 64"},
        {"B,1,2,3,setup=-1\n", "net.txt:1: setup: \"-1\" is not a number 0 to 86400"},
        {"B,1,2,3,min_el=91\n", "net.txt:1: min_el: \"91\" is not a number -90 to 90"},
        {"B,1,2,3,mask=0:5,90\n", "net.txt:1: mask: mask point \"90\" is not AZ:EL"},
        {"B,1,2,3,mask=90:5,10:5\n", "net.txt:1: mask: azimuths must increase: 10 after 90"},
        {"B,1,2,3,antennas=2,3\n", "net.txt:1: field 6 \"3\" is not KEY=VALUE"},
        {"B,1,2,3,hill\n", "net.txt:1: expected 4 fields \"name, latitude, longitude, height\", then KEY=VALUE fields: "
                            "field 5 \"hill\" is not KEY=VALUE"},
        {"B,1,2,3,antenna=2\n", "net.txt:1: unknown key \"antenna\" (antennas, mask, min_el, setup, sats)"},
        {"B,1,2,3,setup=1,setup=2\n", "net.txt:1: setup given twice"},
        {"B,1,2,3,sats=,NOAA 19\n", "net.txt:1: sats: an empty satellite name"},
        /* The four leading fields keep the station list's own rules and
         * messages, and the first faulty line is the one named. */
        {"A,1,2,3\nB,100,2,3,antennas=2\n", "net.txt:2: latitude 100 out of range -90 to 90"},
        {"A,1,2,3,antennas=0\nB,100,2,3\n", "net.txt:1: antennas: \"0\" is not a whole number 1 to 64"},
        {"A,100,2,3\nB,1,2,3,antennas=0\n", "net.txt:1: latitude 100 out of range -90 to 90"},
        {"A,1,2\n", "net.txt:1: expected 4 fields \"name, latitude, longitude, height\", found 3"},
        {"# none\n", "net.txt: no station in the list"},
    };
    for (const auto &c : cases) {
        std::vector<station_desc> d;
        std::string message;
        EXPECT_FALSE(read_station_descs(c.text, "net.txt", &d, &message)) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
        // Holds also where an earlier line was good, as in the first case: a fault leaves no
        // partial list behind.
        EXPECT_TRUE(d.empty());
    }
    std::vector<station_desc> d;
    std::string message;
    // The value alone fills the limit and the 13 characters before it push the line over. The
    // digits would be a faulty mask as well, so the expected message also shows that the length is
    // judged first.
    EXPECT_FALSE(read_station_descs("A,1,2,3,mask=" + std::string(TEXT_LINE_MAX, '1'), "net.txt", &d, &message));
    EXPECT_EQ(message, "net.txt:1: line longer than 4096 characters");
    const std::string dir = make_temp_dir();
    write_file(dir + "/n.txt", "A,1,2,3,antennas=2\n");
    ASSERT_TRUE(read_station_desc_file(dir + "/n.txt", &d, &message)) << message;
    EXPECT_EQ(d.back().antennas, 2);
}

TEST(Selection, EntryNamesASatelliteByNumberOrWholeName)
{
    // Leading zeros do not matter, so \"0025544\" is 25544. Digits too many for 64 bits match
    // nothing instead of wrapping round, and \"0\" does not match a satellite whose number is 0.
    struct {
        const char *entry, *name;
        uint64_t number;
        bool named;
    } cases[] = {{"25544", "ISS (ZARYA)", 25544, true}, {"0025544", "ISS (ZARYA)", 25544, true},
                 {"25544", "ISS (ZARYA)", 0, false},    {"iss (zarya)", "ISS (ZARYA)", 25544, true},
                 {"ISS", "ISS (ZARYA)", 25544, false},  {"99999999999999999999999", "X", 25544, false},
                 {"0", "X", 0, false}};
    for (const auto &c : cases) EXPECT_EQ(names_satellite(c.entry, c.name, c.number), c.named) << c.entry;
}

/* The same requests in both forms. */
const char *const REQUESTS_CSV =
    "Satellite,WEIGHT,wanted,per,min_length,avoid,at_once\r\n"
    "ISS (ZARYA),5,6,day,300,Troll;Okinawa,1\r\n"
    "\r\n"
    "25338,2.5,1,orbit,,,\r\n"
    "\"NOAA 19, the last\",,3,,, Perth ,2\r\n"
    "TERRA,,,,,,\r\n";
// The raw string needs its own delimiter: the text holds a closing bracket followed by a quote, in
// \"ISS (ZARYA)\", which would end a plain raw string there. Null, an empty array and a missing
// key stand for the empty fields of the CSV.
const char *const REQUESTS_JSON = R"json([
  {"satellite": "ISS (ZARYA)", "weight": 5, "wanted": 6, "per": "day", "min_length": 300,
   "avoid": ["Troll", "Okinawa"], "at_once": 1},
  {"satellite": 25338, "weight": 2.5, "wanted": 1, "per": "orbit"},
  {"satellite": "NOAA 19, the last", "wanted": 3, "avoid": ["Perth"], "at_once": 2, "min_length": null},
  {"satellite": "TERRA", "avoid": []}
])json";

TEST(Requests, CsvAndJsonSayTheSame)
{
    // Both texts go through the same call without being told their format, so this also covers the
    // choice between the two readers.
    for (const char *text : {REQUESTS_CSV, REQUESTS_JSON}) {
        std::vector<sat_request> r;
        std::string message;
        ASSERT_TRUE(read_requests(text, "req", &r, &message)) << message;
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[0].satellite, "ISS (ZARYA)");
        EXPECT_EQ(r[0].weight, 5.0);
        EXPECT_EQ(r[0].wanted, 6);
        EXPECT_EQ(r[0].per, wanted_per::day);
        EXPECT_EQ(r[0].min_length_s, 300.0);
        EXPECT_EQ(r[0].avoid, (std::vector<std::string>{"Troll", "Okinawa"}));
        EXPECT_EQ(r[0].at_once, 1);
        // JSON gives this satellite as a number, CSV as text; both must end as the same string.
        EXPECT_EQ(r[1].satellite, "25338");
        EXPECT_EQ(r[1].weight, 2.5);
        EXPECT_EQ(r[1].per, wanted_per::orbit);
        EXPECT_EQ(r[2].satellite, "NOAA 19, the last");
        // Weight was left out here, in CSV as an empty field and in JSON as a missing key, and
        // falls back to 1.
        EXPECT_EQ(r[2].weight, 1.0);
        EXPECT_EQ(r[2].wanted, 3);
        EXPECT_EQ(r[2].per, wanted_per::day);  /* wanted alone is per day */
        EXPECT_EQ(r[2].min_length_s, 0.0);
        // The CSV field is written with spaces round the name, which must be trimmed for it to
        // equal the JSON entry.
        EXPECT_EQ(r[2].avoid, (std::vector<std::string>{"Perth"}));
        EXPECT_EQ(r[2].at_once, 2);
        EXPECT_EQ(r[3].satellite, "TERRA");
        EXPECT_EQ(r[3].wanted, 0);
        // Without a wanted count there is no period either, whereas the request above, with a
        // count but no period, was taken as per day.
        EXPECT_EQ(r[3].per, wanted_per::none);
        EXPECT_TRUE(r[3].avoid.empty());
        EXPECT_EQ(r[3].at_once, 1);
    }
    std::vector<sat_request> r;
    std::string message;
    ASSERT_TRUE(read_requests(REQUESTS_CSV, "req.csv", &r, &message));
    EXPECT_EQ(r[2].where, "req.csv:5");
    ASSERT_TRUE(read_requests(REQUESTS_JSON, "req.json", &r, &message));
    EXPECT_EQ(r.back().where, "req.json: request 4");
}

TEST(Requests, FaultsNameFileAndLineOrRequest)
{
    // Faults in a CSV value are placed by line, faults in a JSON value by request number, and
    // malformed JSON by line, since no request can be told apart there. Column and satellite names
    // are compared without case, so \"Weight\" repeats weight and \"a\" repeats \"A\".
    struct {
        const char *text, *message;
    } cases[] = {
        {"satellite,weight\nA,0\n", "r:2: weight: \"0\" is not a number above 0 up to 1e+06"},
        {"satellite,weight\nA,-1\n", "r:2: weight: \"-1\" is not a number above 0 up to 1e+06"},
        {"satellite,wanted\nA,1.5\n", "r:2: wanted: \"1.5\" is not a whole number 1 to 10000"},
        {"satellite,wanted,per\nA,2,week\n", "r:2: per: \"week\" is not day or orbit"},
        {"satellite,per\nA,day\n", "r:2: per without wanted"},
        {"satellite,min_length\nA,-5\n", "r:2: min_length: \"-5\" is not a number of seconds 0 to 86400"},
        {"satellite,at_once\nA,0\n", "r:2: at_once: \"0\" is not a whole number 1 to 64"},
        {"satellite,avoid\nA,Troll;;Perth\n", "r:2: avoid: \"\" is not a station name of 1 to 19 characters"},
        {"satellite,weight\nA,1\nB\n", "r:3: 1 fields, the header has 2"},
        {"satellite,weight\nA,1\na,2\n", "r:3: satellite \"a\" has a request already (r:2)"},
        {"satellite,weight\n,1\n", "r:2: no satellite"},
        {"satelite,weight\nA,1\n", "r:1: unknown column \"satelite\" (satellite, weight, wanted, per, min_length, avoid, at_once)"},
        {"weight\n1\n", "r:1: no satellite column"},
        {"satellite,weight,Weight\nA,1,2\n", "r:1: column weight twice"},
        {"satellite\n\"A\n", "r:2: quoted field not closed"},
        {"satellite\n", "r: no request"},
        {"  \n", "r: no request"},
        {"[{\"satellite\": \"A\", \"wanted\": 2.5}]", "r: request 1: wanted: \"2.5\" is not a whole number 1 to 10000"},
        {"[{\"satellite\": \"A\"}, {\"satellite\": \"B\", \"priority\": 2}]",
         "r: request 2: unknown key \"priority\" (satellite, weight, wanted, per, min_length, avoid, at_once)"},
        {"[{\"satellite\": \"A\", \"weight\": \"high\"}]", "r: request 1: weight: not a number"},
        {"[{\"satellite\": \"A\", \"avoid\": \"Troll\"}]", "r: request 1: avoid: not an array of station names"},
        {"[{\"weight\": 2}]", "r: request 1: no satellite"},
        {"[{\"satellite\": \"A\"}, 7]", "r: request 2: not an object"},
        {"[{\"satellite\": \"A\"}, {\"satellite\": \"A\"}]", "r: request 2: satellite \"A\" has a request already (r: request 1)"},
        {"[]", "r: no request"},
        {"[\n{\"satellite\": \"A\",\n}]", "r:3: malformed JSON: syntax error while parsing object key - unexpected '}'; expected string literal"},
    };
    for (const auto &c : cases) {
        std::vector<sat_request> r;
        std::string message;
        EXPECT_FALSE(read_requests(c.text, "r", &r, &message)) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
        // Faults in a second row or request are among the cases, so good requests read before them
        // must be dropped too.
        EXPECT_TRUE(r.empty());
    }
    /* A line over the limit of a text list, where the CSV reader meets it. */
    std::vector<sat_request> long_one;
    std::string long_message;
    // The name is quoted and sits on the third line, so the fault must be placed there although
    // header and first row were fine.
    EXPECT_FALSE(read_requests("satellite,weight\nA,1\n\"" + std::string(5000, 'B') + "\",2\n", "r", &long_one,
                               &long_message));
    EXPECT_EQ(long_message, "r:3: line longer than 4096 characters");
    const std::string dir = make_temp_dir();
    write_file(dir + "/r.csv", "satellite\nA\n");
    std::vector<sat_request> r;
    std::string message;
    ASSERT_TRUE(read_request_file(dir + "/r.csv", &r, &message)) << message;
    EXPECT_EQ(r.size(), 1u);
}

} // namespace
