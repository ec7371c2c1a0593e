/*
 * make_seeds - writes the starting corpora of the fuzz targets into
 * DIR/<target>/ (fuzz/corpus in the source tree holds its output, plus
 * the sample databases built from data/).
 * Usage: fuzz_make_seeds DIR
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "constants.h"
#include "harness.h"
#include "keplr.h"
#include "vxfiles.h"

namespace {

// Each seed goes through here, and calling it again with the same names overwrites the files. The
// result of mkdir is ignored because the directory usually exists already from an earlier seed.
// mkdir makes only the last path component, so main has to create DIR before the first call.
void write_seed(const std::string &dir, const std::string &name, const std::string &bytes)
{
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

/* The old layout of the same table: 159-byte records, pair tables of
 * six entries, the group text at byte 150, attitude in whole degrees. */
std::string old_layout(const std::string &orb)
{
    // The length is given explicitly, so the version text is copied as a block of ORB_VERSION_SIZE
    // bytes, zero bytes included.
    std::string out(OLD_ORB_VERSION, ORB_VERSION_SIZE);
    for (int i = 0; i < MAXSAT; ++i) {
        // The input must hold the version text and MAXSAT whole records, since the pointer
        // arithmetic here has no bounds check. Empty slots are converted too, so every record
        // keeps its slot number.
        const char *r = orb.data() + ORB_VERSION_SIZE + i * ORB_RECORD_SIZE;
        // The first 138 bytes are the same in both layouts. With two pair tables of 6 bytes the
        // group text lands at 138 + 12 = 150, and its 9 bytes bring the record to 159.
        std::string rec(r, 138);
        rec.append(r + ORB_OFF_PAIR_KEY, 6);
        rec.append(r + ORB_OFF_PAIR_VALUE, 6);
        rec.append(r + ORB_OFF_GROUP, 9);
        out += rec;
    }
    return out;
}

// Appends the bits of d lowest byte first by shifting, so the seeds come out the same on a host of
// either byte order. For example 1.0, with the bits 0x3FF0000000000000, becomes six zero bytes,
// then F0 and 3F.
void put_double(std::string &b, double d)
{
    unsigned char raw[8];
    uint64_t u;
    memcpy(&u, &d, sizeof u);
    for (int i = 0; i < 8; ++i) raw[i] = static_cast<unsigned char>(u >> (8 * i));
    b.append(reinterpret_cast<char *>(raw), 8);
}

// The four-byte counterpart of put_double: 1.0f, with the bits 0x3F800000, becomes 00 00 80 3F.
// Passing a value to the wrong one of the two shifts every later field of the seed.
void put_float(std::string &b, float f)
{
    unsigned char raw[4];
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    for (int i = 0; i < 4; ++i) raw[i] = static_cast<unsigned char>(u >> (8 * i));
    b.append(reinterpret_cast<char *>(raw), 4);
}

/* A station at lat, lon (degrees), 100 m up, as eight raw doubles: its
 * position and the geometry the model derives from it. */
void put_station(std::string &b, double lat, double lon)
{
    station_record st;
    // Clears the fields that are not set below, so that the seed never depends on stack contents.
    memset(&st, 0, sizeof st);
    st.lat = lat * DEGREES_TO_RADIANS;
    st.lon = lon * DEGREES_TO_RADIANS;
    // Heights are in kilometres here, so 0.1 is the 100 m named above.
    st.alt = 0.1;
    // Must come after latitude, longitude and height are set and before the loop, which writes the
    // derived fields as well.
    process_1_station(&st);
    for (double v : {st.lat, st.lon, st.alt, st.xy_radius, st.z_coord, st.plane_dist, st.cos_lat, st.sin_lat})
        put_double(b, v);
}

/* One input of fuzz_finder (layout in fuzz_finder.cpp); angles in degrees. */
std::string finder_seed(double epoch, double n, double incl, double ecc, float decay, double t,
                        int days, int passes, int flags, double lat, double lon)
{
    // The fields have no separators, so order and width are the format: seven doubles (56 bytes),
    // the decay float (4), the start time (8), three single bytes and the station (64) make 135
    // bytes.
    std::string b;
    put_double(b, epoch);
    put_double(b, 1.0);
    put_double(b, n);
    put_double(b, incl * DEGREES_TO_RADIANS);
    put_double(b, ecc);
    put_double(b, 2.0);
    put_double(b, 3.0);
    put_float(b, decay);
    put_double(b, t);
    // Days and passes are stored less one, so a zero byte means 1; both arguments must therefore
    // be at least 1.
    b.push_back(static_cast<char>(days - 1));
    b.push_back(static_cast<char>(passes - 1));
    b.push_back(static_cast<char>(flags));
    put_station(b, lat, lon);
    return b;
}

/* One input of fuzz_pass (layout in fuzz_pass.cpp), with the raw
 * elements, station and start; angles in degrees. */
std::string pass_seed(double epoch, double n, double incl, double ecc, float decay, double start, int days,
                      int passes, bool in_progress, double lat, double lon)
{
    // The layout differs from finder_seed: the flags come first, and days and passes share one
    // byte. The total is 2 + 56 + 4 + 8 + 64 = 134 bytes.
    std::string b;
    // The fixed bits add up to 11, and a pass in progress adds 4 to make 15.
    b.push_back(static_cast<char>(1 | 2 | 8 | (in_progress ? 4 : 0)));
    // Packs two numbers in base 3: 3 days and 4 passes give 2 + 3 * 3 = 11. Days must stay within
    // 1 to 3, or the value would read as another pair; 4 days and 1 pass would give 3, the same as
    // 1 day and 2 passes.
    b.push_back(static_cast<char>((days - 1) + 3 * (passes - 1)));
    for (double v : {epoch, 1.0, n, incl * DEGREES_TO_RADIANS, ecc, 2.0, 3.0}) put_double(b, v);
    put_float(b, decay);
    put_double(b, start);
    put_station(b, lat, lon);
    return b;
}

// Stores a fraction from 0 up to 1 as a 32-bit integer, lowest byte first; 0.5 becomes 0x80000000,
// written 00 00 00 80. Only the upper end is clamped, so callers must pass no negative value.
void put_fraction(std::string &b, double f)
{
    // Without the clamp, f = 1 would give 4294967296, one more than a uint32_t holds, and the
    // conversion would be undefined.
    uint32_t u = static_cast<uint32_t>(std::fmin(f, 0.9999999) * 4294967296.0);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(u >> (8 * i)));
}

/* One input of fuzz_passtime (layout in fuzz_passtime.cpp); degrees, rev/day. */
std::string passtime_seed(int flags, double window_days, double horizon, double epoch_year_fraction, double n,
                          double ecc, double incl, double bstar_fraction, double lat, double lon, double start_fraction)
{
    // Physical values are mapped onto bytes and fractions here, so each formula is the inverse of
    // a range mapping and has to change together with the reader of this layout. The result is 3
    // single bytes and 12 fractions of 4 bytes, 51 bytes in all.
    std::string b;
    b.push_back(static_cast<char>(flags));
    // The window counts in steps of 1/128 day, less one: 1.0 gives 127 and 0.25 gives 31. One byte
    // covers windows from 1/128 day to 2 days.
    b.push_back(static_cast<char>(std::lround(window_days * 128) - 1));
    // Horizons from -1 to 89 degrees spread over 0 to 255: -1 gives 0, and 84 gives 85 / 90 * 255
    // = 240.8, rounded to 241.
    b.push_back(static_cast<char>(std::lround((horizon + 1) / 90 * 255)));
    put_fraction(b, epoch_year_fraction);
    // Mean motion is on a logarithmic scale from about 0.5 to 20 revolutions a day; 15.5 gives
    // (1.190 + 0.3) / 1.6 = 0.931. A value below about 0.5 would make the fraction negative.
    put_fraction(b, (std::log10(n) + 0.3) / 1.6);
    // The square root gives small eccentricities more of the range: 0.0005 maps to about 0.022 and
    // 0.72 to about 0.849. The upper end is 0.999.
    put_fraction(b, std::sqrt(ecc / 0.999));
    put_fraction(b, incl / 180);
    put_fraction(b, 0.3);
    put_fraction(b, 0.6);
    put_fraction(b, 0.1);
    put_fraction(b, bstar_fraction);
    // Latitude and longitude are shifted so that zero falls in the middle: latitude -45 gives 0.25
    // and longitude -70 gives about 0.306.
    put_fraction(b, lat / 180 + 0.5);
    put_fraction(b, lon / 360 + 0.5);
    put_fraction(b, 0.05);
    put_fraction(b, start_fraction);
    return b;
}

// Joins the argument words with a zero byte between them and none at the end, so words may contain
// spaces. An empty list and a single empty word both give an empty string.
std::string words(const std::vector<std::string> &w)
{
    std::string b;
    for (size_t i = 0; i < w.size(); ++i) {
        if (i > 0) b.push_back('\0');
        b += w[i];
    }
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_make_seeds DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    // An existing DIR is fine, but its parent must already exist.
    mkdir(dir.c_str(), 0755);
    std::string orb = fuzz_sample_orb(), qth = fuzz_sample_qth();

    // Both targets of each pair get identical bytes, so one format change reaches both corpora.
    for (const char *t : {"orb", "report_orb"}) {
        write_seed(dir + "/" + t, "two_sats", orb);
        write_seed(dir + "/" + t, "two_sats_old_layout", old_layout(orb));
        // Keeps three whole records and 61 bytes of the fourth. The sample's satellites sit in
        // slots 2 and 3, so the first is complete and the cut falls inside the second.
        write_seed(dir + "/" + t, "cut_in_record_3", orb.substr(0, ORB_VERSION_SIZE + 3 * ORB_RECORD_SIZE + 61));
    }
    for (const char *t : {"qth", "report_qth"}) {
        write_seed(dir + "/" + t, "one_station", qth);
        // The whole record in slot 0 is the sample's only station; the cut leaves 30 bytes of the
        // unused slot 1.
        write_seed(dir + "/" + t, "cut_in_record_1", qth.substr(0, QTH_VERSION_SIZE + QTH_RECORD_SIZE + 30));
    }
    for (const char *t : {"ini", "report_ini"}) {
        write_seed(dir + "/" + t, "zone", "# settings\ntimezone = EST5EDT\nvga_resolution=2\n");
        write_seed(dir + "/" + t, "offset", "TIMEZONE_OFFSET_SECONDS = -3600\ntimezone=CET-1CEST\n");
        // Number styles are mixed on purpose: plain decimal, 0x63 with a prefix, ff without one, a
        // negative value and a comma-separated list.
        write_seed(dir + "/" + t, "all_keys",
                   "force_bios_chargen_g = 1\nkct_int_number = 0x63\nradiodrv_int_number = ff\n"
                   "printer_lines_per_page = 59\nprinter_formfeed_at_end = 1\nprinter_columns = 80\n"
                   "force_greyscale = 0\ngreyscale = 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\n"
                   "vga_resolution = 7\ncga_mapcolors = 0\nhgc_mapcolors = 0\nnasa_checksum_type = 0\n"
                   "check_zelth_checksum = 1\nfast_forward_delay = 50\northographic_latlon = 1\n"
                   "win98_idledetect_workaround = -5\nauto_read_kepsfile = C:\\KEPS\\NASA.TXT\n");
    }
    // No line break follows the 150 x characters, so they join the timezone text into one line of
    // 163 characters.
    write_seed(dir + "/ini", "long_line_and_comments",
               "# comment = 1\n\n  Vga_Resolution =   9\n" + std::string(150, 'x') + "timezone=UTC0\n"
               "nasa_checksum_type=0x2\nkct_int_number = 0xFFFF\ngreyscale = 1 , 2,,3\n");

    // Covers a comment line, a blank line, a comment after data, a negative value with an exponent
    // and a CR LF line end.
    write_seed(dir + "/stations", "list",
               "# name, latitude, longitude, height\nHOME, 50.5, 10.25, 300\n\nPOLE, 90, -180, 0  # pole\n"
               "LOW, -33.9, 18.4, -10.5e0\r\n");
    // The literal is split after \xBF because a hex escape takes every hex digit that follows, and
    // the A would become part of it. Station B has a latitude past 90.
    write_seed(dir + "/stations", "bom_and_bad_line", "\xEF\xBB\xBF" "A, 1, 2, 3\nB, 91, 0, 0\n");
    write_seed(dir + "/stations", "only_comments", "# nothing\n   \n");

    // The bytes field must equal the length of the body after the blank line; A,B and 1 with their
    // line breaks make 6. Editing the body means editing the count.
    write_seed(dir + "/fetch", "cache_file",
               "# zorvex element cache 1\nsource: CATNR=25544\nurl: https://celestrak.org/NORAD/elements/gp.php"
               "?CATNR=25544&FORMAT=csv\nfetched: 2018-01-21T12:00:00Z\netag: \"abc\"\nlast-modified: Mon, 22 Jan "
               "2018 12:00:00 GMT\ncontent-type: text/csv\nbytes: 6\n\nA,B\n1\n");
    // The byte 0x15 sits inside the quoted etag, and the body is empty to agree with the count of
    // 0.
    write_seed(dir + "/fetch", "cache_file_control_character",
               "# zorvex element cache 1\nsource: s\nurl: http://a/b\nfetched: 2018-01-21T12:00:00Z\n"
               "etag: \"a\x15\"\nbytes: 0\n\n");
    write_seed(dir + "/fetch", "config",
               "# sources\n[sources]\nham = GROUP=amateur\nham = CATNR=25544&FORMAT=tle\nst = "
               "spacetrack:NORAD_CAT_ID/25544\nurl = https://me:pw@example.org/a.tle\n[fetch]\nmax-age = 90m\n"
               "max-bytes = 10M\ntimeout = 0.5\noffline = no\n");
    // Holds a macro definition ended by its blank line, a default entry, and a machine entry
    // spread over several lines.
    write_seed(dir + "/fetch", "netrc",
               "machine other.org login a password b\nmacdef init\ncd /\n\ndefault login u password p\n"
               "machine example.org\n  login user\n  password secret\n");

    /* The station page's API: the page's own requests and some it refuses. */
    const std::pair<const char *, const char *> requests[] = {
        {"passes", "/api/passes?from=2018-01-21T16:00Z&days=0.5&station=Greenwich&min-el=10"},
        {"positions", "/api/positions?t=2018-01-21T17:00Z&footprint=1&horizon=5"},
        {"track", "/api/track?sat=25544&station=Parkes&days=1&step=30&freq=437.8"},
        {"sky", "/api/sky.svg?station=Greenwich&days=1&at=2018-01-21T17:00Z&pass=1,2"},
        {"map_now", "/api/map.svg?t=2018-01-21T17:00Z&sat=ISS (ZARYA)"},
        {"map_window", "/api/map.svg?from=2018-01-21&days=0.3&station=Parkes"},
        {"lists", "/api/satellites"},
        {"bad", "/api/passes?days=15&sat=nope&sat=nope&min-el="},
        {"file", "/../js/app.js"},
    };
    for (const auto &[name, target] : requests) write_seed(dir + "/api", name, target);

    /* Land: a square both ways, and a cap round the south pole. */
    write_seed(dir + "/land", "square.json",
               "{\"type\": \"Topology\", \"transform\": {\"scale\": [0.5, 0.25], \"translate\": [-180, -90]},"
               " \"arcs\": [[[360, 360], [20, 0], [0, 40]], [[380, 400], [-20, 0], [0, -40]]],"
               " \"objects\": {\"land\": {\"type\": \"GeometryCollection\", \"geometries\": ["
               "{\"type\": \"Polygon\", \"arcs\": [[0, 1]]},"
               " {\"type\": \"MultiPolygon\", \"arcs\": [[[-2, -1]]]}]}}}\n");
    // With no transform, the arc positions are plain longitudes and latitudes rather than scaled
    // steps from point to point.
    write_seed(dir + "/land", "pole_cap.json",
               "{\"type\": \"Topology\", \"arcs\": [[[-180, -70], [-90, -72], [0, -68], [90, -75], [179, -70]]],"
               " \"objects\": {\"land\": {\"type\": \"Polygon\", \"arcs\": [[0]]}}}\n");

    // Known keys carry values of unsuitable kinds, and the array also holds items that are not
    // objects.
    write_seed(dir + "/elements", "json_kinds.json",
               "[{\"OBJECT_NAME\": true, \"NORAD_CAT_ID\": null, \"EPOCH\": false, \"MEAN_MOTION\": [1],"
               " \"ECCENTRICITY\": {}}, 7, \"x\", [], null]\n");
    write_seed(dir + "/elements", "xml_foreign_root.xml", "<?xml version=\"1.0\"?>\n<opm><header/></opm>\n");
    /* One set as an omm element, with its name written as given. */
    auto iss_omm = [](const std::string &name) {
        // The name is inserted without escaping, so callers write character references themselves
        // and can also pass malformed ones. The result has no XML declaration and can stand alone
        // or inside an ndm element.
        return "<omm id=\"CCSDS_OMM_VERS\" version=\"2.0\">\n<body><segment><metadata><OBJECT_NAME>" + name +
               "</OBJECT_NAME></metadata>\n<data><meanElements><EPOCH>2018-01-20T21:33:14.841216</EPOCH>"
               "<MEAN_MOTION>15.54190080</MEAN_MOTION><ECCENTRICITY>0.0003646</ECCENTRICITY>"
               "<INCLINATION>51.6424</INCLINATION><RA_OF_ASC_NODE>32.9776</RA_OF_ASC_NODE>"
               "<ARG_OF_PERICENTER>28.7227</ARG_OF_PERICENTER><MEAN_ANOMALY>39.5332</MEAN_ANOMALY></meanElements>\n"
               "<tleParameters><NORAD_CAT_ID>25544</NORAD_CAT_ID><BSTAR>0.38550E-4</BSTAR>"
               "<MEAN_MOTION_DOT>0.00002078</MEAN_MOTION_DOT><MEAN_MOTION_DDOT><![CDATA[0]]></MEAN_MOTION_DDOT>"
               "</tleParameters></data></segment></body></omm>\n";
    };
    // The single byte E9 is an e with acute accent in ISO-8859-1, matching the declared encoding;
    // by itself it would not be valid UTF-8.
    write_seed(dir + "/elements", "xml_latin1.xml",
               "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<ndm>\n" + iss_omm("Caf\xE9") + "</ndm>\n");
    // The comment inside the DOCTYPE contains a closing bracket, so the first bracket found is not
    // the end of the internal subset.
    write_seed(dir + "/elements", "xml_markup.xml",
               "<?xml version='1.0' encoding='utf-8' standalone='no'?>\n<!-- sets -->\n"
               "<!DOCTYPE ndm [<!ENTITY x \"y\"> <!-- ] -->]>\n<?note a?>\n<ndm a=\"&amp;&#x41;\">\ntext &lt;\n"
               "<COMMENT>c&#233;</COMMENT>\n" + iss_omm("ISS &#x1F6F0; &quot;A&quot;") + "<![CDATA[<x>]]></ndm>\n<!-- end -->\n");
    // XML does not allow a reference to character 0. A well-formed set follows the bad one.
    write_seed(dir + "/elements", "xml_bad_reference.xml", "<ndm>\n" + iss_omm("AB&#0;CD") + iss_omm("ISS") + "</ndm>\n");
    write_seed(dir + "/elements", "xml_one_omm.xml", "\r\n  <?xml version=\"1.0\"?>\r\n" + iss_omm("ONE"));
    // The name uses a surrogate pair and escaped quotes, numbers appear both as strings and as
    // literals, and an extra key holds nested values.
    write_seed(dir + "/elements", "json_escapes.json",
               "\n[{\"OBJECT_NAME\":\"\\u00e9 \\ud83d\\ude80 \\\"q\\\"\",\"EPOCH\":\"2018-01-20T21:33:14.841216\","
               "\"MEAN_MOTION\":\"15.54190080\",\"ECCENTRICITY\":3.646e-4,\"INCLINATION\":51.6424,"
               "\"RA_OF_ASC_NODE\":32.9776,\"ARG_OF_PERICENTER\":28.7227,\"MEAN_ANOMALY\":39.5332,"
               "\"NORAD_CAT_ID\":25544,\"BSTAR\":0.38550E-4,\"MEAN_MOTION_DOT\":0.00002078,\"MEAN_MOTION_DDOT\":0,"
               "\"X\":[null,{\"y\":\"\\u0000\"}]}]\n");
    // Quoted fields hold doubled quotes and a line break, so the first record spans two lines. The
    // accent is UTF-8 in that record but a lone E9 byte in the next name.
    write_seed(dir + "/elements", "csv_quoted_lines.csv",
               "\r\nOBJECT_NAME,COMMENT,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,ARG_OF_PERICENTER,"
               "MEAN_ANOMALY,NORAD_CAT_ID,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT\r\n"
               "\"ISS \"\"A\"\"\",\"two\r\nlines, \xC3\xA9\",2018-01-20T21:33:14.841216,15.54190080,0.0003646,51.6424,"
               "32.9776,28.7227,39.5332,25544,0.38550E-4,0.00002078,0\r\n"
               "Caf\xE9,x,2018-01-20T21:33:14.841216,15.54190080,0.0003646,51.6424,32.9776,28.7227,39.5332,25544,"
               "0.38550E-4,0.00002078,0\r\n");
    write_seed(dir + "/elements", "tle_crlf.tle",
               "\r\n\r\n0 ISS (ZARYA) \xC3\xA9\r\n"
               "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\r\n"
               "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\r\n");


    // A zero byte at the start of a literal would end it when it is converted to std::string, so
    // it is added as a string of length one. The first byte of each args seed goes with the kind
    // of text after it, 0 to 4.
    const std::string nul(1, '\0');
    write_seed(dir + "/args", "utc_iso", nul + "2018-01-21T12:00:00Z");
    write_seed(dir + "/args", "utc_mjd", nul + " 58139.25 ");
    write_seed(dir + "/args", "utc_bad", nul + "2018-13-01");
    write_seed(dir + "/args", "iso_ordinal", "\x01" + nul + "2018-021T12:00");
    // The iso seeds carry a second byte before the text. The literal is split so that the digits
    // of the year do not join the hex escape.
    write_seed(dir + "/args", "iso_offset_strict", "\x01\x1f" "2018-01-21 12:00:00.125+02:00");
    write_seed(dir + "/args", "iso_leap_day", "\x01\x20" "2000-02-29T23:59:59.9999-0530");
    write_seed(dir + "/args", "station_named", "\x02" "50.5,10.25,300,HOME");
    write_seed(dir + "/args", "station_place", "\x02" " -33.9 , 18.4 ");
    write_seed(dir + "/args", "station_bad", "\x02" "91,0");
    write_seed(dir + "/args", "omm_epoch", "\x03" "2018-01-21T12:00:00.123456Z");
    write_seed(dir + "/args", "omm_epoch_ordinal", "\x03" "1957-300T00:00:00");
    write_seed(dir + "/args", "decimal", "\x04" " -1.5e-3 ");
    // The exponent is beyond the range of a double, whose largest value is about 1.8e308.
    write_seed(dir + "/args", "decimal_huge", "\x04" "1e400");

    write_seed(dir + "/pass", "leo", pass_seed(60000.0, 15.5, 51.6, 0.0005, 1e-4f, 60000.25, 1, 3, false, 51.5, 0.0));
    write_seed(dir + "/pass", "geo", pass_seed(60000.0, 1.0027, 0.05, 0.0002, 0.0f, 60001.0, 2, 2, true, 0.0, 10.0));
    write_seed(dir + "/pass", "molniya", pass_seed(60000.0, 2.006, 63.4, 0.72, 0.0f, 60003.0, 3, 4, true, 60.0, 30.0));
    write_seed(dir + "/pass", "decaying", pass_seed(60000.0, 16.2, 97.0, 0.001, 0.05f, 60010.0, 3, 4, false, -33.9, 151.2));
    write_seed(dir + "/pass", "pole_station", pass_seed(59000.0, 14.2, 98.7, 0.0011, 2e-6f, 60500.0, 1, 4, false, 90.0, 180.0));
    // The first byte is 0, so none of the bits set by pass_seed are on. The whole seed is 10
    // bytes, far shorter than the raw layout.
    write_seed(dir + "/pass", "mapped", std::string(1, '\0') + std::string("\x05\x10\x20\x30\x40\x50\x60\x70\x80", 9));

    write_seed(dir + "/passtime", "leo", passtime_seed(3, 1.0, 0.0, 0.6, 15.5, 0.0005, 51.6, 0.7, 51.5, 0.0, 0.5));
    write_seed(dir + "/passtime", "geo", passtime_seed(1, 0.5, 5.0, 0.4, 1.0027, 0.0002, 0.1, 0.0, 0.0, 10.0, 0.4));
    write_seed(dir + "/passtime", "molniya", passtime_seed(2, 1.0, 10.0, 0.5, 2.006, 0.72, 63.4, 0.5, 60.0, 30.0, 0.6));
    write_seed(dir + "/passtime", "deep", passtime_seed(0, 0.25, -1.0, 0.7, 0.9, 0.3, 30.0, 0.9, -45.0, -70.0, 0.9));
    /* a pass near the zenith above a high horizon, sharper than a grid
     * step; and a retrograde equatorial orbit, whose elevation jumps */
    write_seed(dir + "/passtime", "zenith", passtime_seed(1, 1.0, 84.0, 0.6, 15.5, 0.0005, 51.6, 0.7, 51.5, 0.0, 0.5));
    write_seed(dir + "/passtime", "retrograde", passtime_seed(1, 0.25, 1.0, 0.5, 4.57, 0.36, 179.998, 0.3, 18.0, -144.0, 0.9));

    write_seed(dir + "/cli", "name", words({"-t", "60000.5", "FUZZSAT"}));
    write_seed(dir + "/cli", "group", words({"-g", "AG", "-n", "3", "-o", "2", "-m", "-z"}));
    write_seed(dir + "/cli", "filters", words({"-e", "10", "-l", "5", "-d", "-s", "home", "fuzzsat", "-x"}));
    // Mixes a value attached to its option, a double dash, and a last option with no value after
    // it.
    write_seed(dir + "/cli", "errors", words({"-E", "91", "-T", "39999.9", "-e5", "--", "-n"}));
    write_seed(dir + "/cli", "empty", "");

    // These repeat the orbits, stations and starts of the pass seeds in the finder layout, where
    // passes have a byte of their own and can go up to 5 here.
    write_seed(dir + "/report_finder", "leo", finder_seed(60000.0, 15.5, 51.6, 0.0005, 1e-4f, 60000.25, 1, 3, 0, 51.5, 0.0));
    write_seed(dir + "/report_finder", "geo", finder_seed(60000.0, 1.0027, 0.05, 0.0002, 0.0f, 60001.0, 2, 2, 2, 0.0, 10.0));
    write_seed(dir + "/report_finder", "molniya", finder_seed(60000.0, 2.006, 63.4, 0.72, 0.0f, 60003.0, 3, 5, 1, 60.0, 30.0));
    write_seed(dir + "/report_finder", "decaying", finder_seed(60000.0, 16.2, 97.0, 0.001, 0.05f, 60010.0, 3, 5, 4, -33.9, 151.2));
    write_seed(dir + "/report_finder", "pole_station", finder_seed(59000.0, 14.2, 98.7, 0.0011, 2e-6f, 60500.0, 1, 5, 0, 90.0, 180.0));
    return 0;
}
