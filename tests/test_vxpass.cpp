/* The pass planner's program end to end: the built vxpass on the sample
 * data made by the project's own tools (build/data, from data/ by vxdb)
 * and on the element files of tests/data. Its rises and sets at horizon
 * 0 with the family's model against zorvex's; the three report forms
 * read back with parsers of the test's own (RFC 4180, nlohmann-json, the
 * table's columns) and held against each other; the order; the same
 * bytes on any number of threads; the filters, local times, OMM input;
 * and bad input refused with a message and nothing on stdout. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "run.h"
#include "sky.h"
#include "tle_text.h"
#include "vxfiles.h"
#include "zorvex.h"

namespace {

const std::string VXPASS = VXPASS_EXE;
const std::string ZORVEX = ZORVEX_EXE;
const std::string SAMPLE_DIR = std::string(ZORVEX_BINARY_DIR) + "/data";
const std::string TEST_DATA = std::string(ZORVEX_SOURCE_DIR) + "/tests/data";
const std::string ELEMENTS = TEST_DATA + "/elements-2018-01";  /* .tle, .csv, .json, .xml */
const std::string CLASSES = TEST_DATA + "/passtime/classes.tle";
constexpr double DAY_S = 86400.0;
constexpr double WINDOW_START = 58139.25;  /* 21 January 2018 06:00 UTC, near the sample epochs */
const std::string FROM = "58139.25";
const std::string FROM_ISO = "2018-01-21T06:00Z";

const std::vector<std::string> CSV_KEYS = {
    "satellite",       "catalog_number",     "station",           "aos",              "aos_az",
    "tca",             "tca_el",             "tca_az",            "los",              "los_az",
    "duration_s",      "sunlit_fraction",    "visible_start",     "visible_end",      "flags",
    /* the visible part's figures and the sky, after today's columns */
    "visible_parts",   "part_start",         "part_start_az",     "part_start_el",    "part_start_mag",
    "part_start_edge", "part_highest",       "part_highest_az",   "part_highest_el",  "part_highest_mag",
    "part_end",        "part_end_az",        "part_end_el",       "part_end_mag",     "part_end_edge",
    "part_brightest",  "part_brightest_az",  "part_brightest_el", "part_brightest_mag", "std_mag",
    "sun_el",          "moon_el",            "moon_fraction"};
const std::string CSV_HEADER =
    "satellite,catalog_number,station,aos,aos_az,tca,tca_el,tca_az,los,los_az,duration_s,sunlit_fraction,"
    "visible_start,visible_end,flags,visible_parts,part_start,part_start_az,part_start_el,part_start_mag,"
    "part_start_edge,part_highest,part_highest_az,part_highest_el,part_highest_mag,part_end,part_end_az,part_end_el,"
    "part_end_mag,part_end_edge,part_brightest,part_brightest_az,part_brightest_el,part_brightest_mag,std_mag,sun_el,"
    "moon_el,moon_fraction\r\n";
/* The columns of the longest visible part: times, and the angles and
 * magnitudes after each. */
constexpr size_t PART_TIME_COLUMNS[] = {16, 21, 25, 30};
constexpr size_t FIRST_SKY_COLUMN = 15;

/* vxpass with the sample data where VANTORIX points (unless env says
 * otherwise). */
run_result vxpass(std::vector<std::string> args, std::vector<std::string> env = {"VANTORIX=" + SAMPLE_DIR})
{
    args.insert(args.begin(), VXPASS);
    return run_program(args, env);
}

std::string show(const run_result &r) { return "status " + std::to_string(r.status) + ", stderr:\n" + r.err; }

/* ---- reading the report back ---- */

/* RFC 4180: records end in CRLF; a field in quotes may hold commas, CR,
 * LF and quotes (doubled). False, with *error, for anything else. */
bool parse_csv(const std::string &text, std::vector<std::vector<std::string>> *rows, std::string *error)
{
    rows->clear();
    size_t i = 0;
    while (i < text.size()) {
        std::vector<std::string> row;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                for (++i;; ++i) {
                    if (i >= text.size()) return *error = "unclosed quote", false;
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
                        else break;
                    } else {
                        field += text[i];
                    }
                }
                ++i;
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                    if (text[i] == '"') return *error = "quote inside an unquoted field", false;
                    field += text[i++];
                }
            }
            row.push_back(field);
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            if (text.compare(i, 2, "\r\n") != 0) {
                *error = "record not ended by CRLF at byte " + std::to_string(i);
                return false;
            }
            i += 2;
            break;
        }
        rows->push_back(row);
    }
    return true;
}

/* Days from 1970-01-01 of a proleptic Gregorian date (Hinnant's
 * days_from_civil). */
long days_from_civil(long y, long m, long d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
constexpr long MJD_OF_1970 = 40587;

/* The MJD of "YYYY-MM-DDTHH:MM:SS.mmmZ", NaN for any other text. */
double iso_mjd(const std::string &s)
{
    static const std::regex form(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})Z$)");
    std::smatch m;
    if (!std::regex_match(s, m, form)) return NAN;
    auto n = [&m](int i) { return std::stol(m[i].str()); };
    if (n(2) < 1 || n(2) > 12 || n(3) < 1 || n(3) > 31 || n(4) > 23 || n(5) > 59 || n(6) > 59) return NAN;
    const double seconds = static_cast<double>(n(4) * 3600 + n(5) * 60 + n(6)) + static_cast<double>(n(7)) / 1000.0;
    return static_cast<double>(days_from_civil(n(1), n(2), n(3)) + MJD_OF_1970) + seconds / DAY_S;
}

/* One row of the CSV report. */
struct csv_row {
    std::vector<std::string> f;  /* the fields as written */
    const std::string &sat() const { return f[0]; }
    const std::string &station() const { return f[2]; }
    double aos() const { return iso_mjd(f[3]); }
    double tca() const { return iso_mjd(f[5]); }
    double los() const { return iso_mjd(f[8]); }
    double num(size_t i) const { return std::stod(f[i]); }
    const std::string &flags() const { return f[14]; }
    bool visible() const { return !f[12].empty(); }
};

/* The rows of a CSV report, after its header (which must be exact). */
std::vector<csv_row> csv_rows(const std::string &text)
{
    std::vector<csv_row> out;
    EXPECT_EQ(text.substr(0, CSV_HEADER.size()), CSV_HEADER);
    std::vector<std::vector<std::string>> rows;
    std::string error;
    EXPECT_TRUE(parse_csv(text, &rows, &error)) << error;
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].size(), CSV_KEYS.size()) << "row " << i;
        if (rows[i].size() == CSV_KEYS.size()) out.push_back({rows[i]});
    }
    return out;
}

/* The field forms of the CSV report: ISO 8601 times with milliseconds
 * and Z, angles with two decimals, empty fields where nothing applies. */
std::string csv_form_misfit(const csv_row &r)
{
    static const std::regex angle(R"(^-?\d{1,3}\.\d{2}$)"), duration(R"(^\d+\.\d{3}$)"),
        fraction(R"(^(0\.\d{3}|1\.000)$)"), catalog(R"(^([1-9]\d*)?$)"),
        flags(R"(^((in-progress|window-end|always-up)(;(in-progress|window-end|always-up))*)?$)");
    const auto &f = r.f;
    for (size_t i : {3, 5, 8})
        if (std::isnan(iso_mjd(f[i]))) return "time " + f[i];
    for (size_t i : {4, 6, 7, 9})
        if (!std::regex_match(f[i], angle)) return "angle " + f[i];
    for (size_t i : {4, 7, 9})
        if (!(r.num(i) >= 0.0 && r.num(i) < 360.0)) return "azimuth " + f[i];
    if (!(r.num(6) >= -90.0 && r.num(6) <= 90.0)) return "elevation " + f[6];
    if (!std::regex_match(f[10], duration)) return "duration " + f[10];
    if (!std::regex_match(f[11], fraction)) return "sunlit fraction " + f[11];
    if (!std::regex_match(f[1], catalog)) return "catalogue number " + f[1];
    if (f[12].empty() != f[13].empty()) return "a visible part with one end";
    if (r.visible() && (std::isnan(iso_mjd(f[12])) || std::isnan(iso_mjd(f[13])))) return "visible times";
    if (!std::regex_match(f[14], flags)) return "flags " + f[14];
    if (f[0].empty() || f[2].empty()) return "no name";
    /* the duration is that of the times written */
    if (std::fabs((r.los() - r.aos()) * DAY_S - r.num(10)) > 2e-3) return "duration against its times";
    if (!(r.aos() <= r.tca() && r.tca() <= r.los())) return "times out of order";
    /* The visible part's figures: all empty without one, and within it
     * (the part inside the visible span), its edges named. */
    static const std::regex count(R"(^\d+$)"), magnitude(R"(^-?\d+\.\d{2}$)"),
        edge(R"(^(rise|set|window|shadow|twilight)$)");
    if (!std::regex_match(f[15], count)) return "visible parts " + f[15];
    const bool parts = f[15] != "0";
    if (parts != r.visible()) return "visible parts without a visible span, or none in one";
    for (size_t t : PART_TIME_COLUMNS) {
        const bool brightest = t == 30;
        if (f[t].empty()) {
            if (parts && !brightest) return "part time missing at column " + std::to_string(t);
            for (size_t k = t + 1; k <= t + 3; ++k)
                if (!f[k].empty()) return "a figure of a point without its time: " + CSV_KEYS[k];
            continue;
        }
        if (!parts) return "a part's time without a part";
        double at = iso_mjd(f[t]);
        if (!(at >= iso_mjd(f[12]) - 1e-3 / DAY_S && at <= iso_mjd(f[13]) + 1e-3 / DAY_S)) return "part time outside";
        if (!std::regex_match(f[t + 1], angle) || !(r.num(t + 1) >= 0.0 && r.num(t + 1) < 360.0)) return "part az";
        if (!std::regex_match(f[t + 2], angle) || !(r.num(t + 2) >= -1.0 && r.num(t + 2) <= 90.0)) return "part el";
        if (!f[t + 3].empty() && !std::regex_match(f[t + 3], magnitude)) return "part mag " + f[t + 3];
    }
    for (size_t k : {20, 29})
        if (f[k].empty() ? parts : !std::regex_match(f[k], edge)) return "edge " + f[k];
    if (!f[34].empty() && !std::regex_match(f[34], magnitude)) return "std_mag " + f[34];
    for (size_t k : {35, 36})
        if (!std::regex_match(f[k], angle) || !(r.num(k) >= -90.0 && r.num(k) <= 90.0)) return CSV_KEYS[k] + " " + f[k];
    if (!std::regex_match(f[37], fraction)) return "moon_fraction " + f[37];
    return "";
}

/* ---- the sample data ---- */

/* The names of the satellites of the sample VX.ORB, read by the
 * project's loader. */
std::vector<std::string> sample_satellites()
{
    std::vector<sat_record> table(MAXSAT);
    for (sat_record &s : table) clear_sat(&s);
    const std::string path = SAMPLE_DIR + "/VX.ORB";
    FILE *f = fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (f == nullptr) return {};
    db_result r = load_elements_stream(f, table.data());
    EXPECT_EQ(r.status, db_status::ok);
    std::vector<std::string> names;
    for (int i = FIRSTSAT; i < MAXSAT; ++i)
        if (table[static_cast<size_t>(i)].name[0] != '\0')
            names.emplace_back(table[static_cast<size_t>(i)].name, sat_name_len(&table[static_cast<size_t>(i)]));
    return names;
}

/* A scratch file of the given text. */
std::string scratch(const std::string &name, const std::string &text)
{
    static const std::string dir = make_temp_dir();
    const std::string path = dir + "/" + name;
    write_file(path, text);
    return path;
}

/* ---- vxpass against zorvex ---- */

/* A pass of zorvex's decimal report. */
struct zorvex_pass {
    double aos, los;  /* los 999999: no set within its search */
};

/* zorvex's passes, in order, up to the first line that has none ("won't
 * be up": 999999 as the AOS), with whether that line came. */
std::vector<zorvex_pass> zorvex_passes(const std::string &out, bool *ended)
{
    std::vector<zorvex_pass> passes;
    *ended = false;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.size() < 4) continue;
        const double aos = std::stod(w[w.size() - 3]), los = std::stod(w[w.size() - 2]);
        if (aos == 999999.0) {
            *ended = true;
            break;
        }
        passes.push_back({aos, los});
        if (los == 999999.0) {
            *ended = true;
            break;
        }
    }
    return passes;
}

/* Every satellite of the sample VX.ORB over five stations (one in the
 * Arctic, one in the Antarctic), two days, the family's model at horizon
 * 0: every rise and set vxpass reports is zorvex's own to 0.01 s (the
 * CSV's milliseconds against zorvex's eight decimals of a day). The first
 * pass may be in progress (zorvex's AOS is then the start, as vxpass's);
 * a pass cut by the window's end has vxpass's LOS there; a satellite
 * zorvex says "won't be up" for has no pass in vxpass. */
TEST(Vxpass, AgreesWithZorvexAtHorizonZero)
{
    const std::vector<std::string> stations = {"Greenwich", "Svalbard", "Parkes", "Arecibo", "McMurdo"};
    const double t1 = WINDOW_START + 2.0;
    std::vector<std::string> args = {"--format", "csv", "--from", FROM, "--days", "2"};
    for (const auto &s : stations) args.insert(args.end(), {"--station", s});
    const run_result r = vxpass(args);
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.err, "");
    std::map<std::pair<std::string, std::string>, std::vector<csv_row>> planned;
    for (const csv_row &row : csv_rows(r.out)) planned[{row.sat(), row.station()}].push_back(row);

    const std::vector<std::string> sats = sample_satellites();
    // Every satellite planned is one of the file's (no empty slot planned).
    for (const auto &[key, rows] : planned)
        EXPECT_NE(std::find(sats.begin(), sats.end(), key.first), sats.end()) << "\"" << key.first << "\"";
    ASSERT_GT(sats.size(), 40u);
    constexpr double TOL_S = 0.01;
    double largest = 0.0;
    size_t compared = 0, never_up = 0, in_progress = 0, cut = 0;
    for (const auto &station : stations)
        for (const auto &sat : sats) {
            const std::string what = sat + " over " + station;
            const run_result z = run_program({ZORVEX, "-d", "-t", FROM, "-n", "60", "-o", "3", "-s", station, sat},
                                             {"VANTORIX=" + SAMPLE_DIR});
            ASSERT_EQ(z.status, 0) << what << "\n" << z.err;
            bool ended = false;
            std::vector<zorvex_pass> want = zorvex_passes(z.out, &ended);
            ASSERT_TRUE(ended || (!want.empty() && want.back().aos >= t1)) << what << ": ask zorvex for more passes";
            while (!want.empty() && want.back().aos >= t1) want.pop_back();
            const std::vector<csv_row> &got = planned[{sat, station}];
            if (want.empty() && ended) ++never_up;
            ASSERT_EQ(got.size(), want.size()) << what << "\n" << z.out;
            for (size_t i = 0; i < want.size(); ++i) {
                const csv_row &p = got[i];
                const bool window_end = p.flags().find("window-end") != std::string::npos;
                const double da = std::fabs(p.aos() - want[i].aos) * DAY_S;
                EXPECT_LE(da, TOL_S) << what << ", pass " << i;
                EXPECT_EQ(p.flags().find("in-progress") != std::string::npos, i == 0 && want[i].aos == WINDOW_START)
                    << what;
                in_progress += p.flags().find("in-progress") != std::string::npos;
                largest = std::max(largest, da);
                if (window_end) {
                    ++cut;
                    EXPECT_GE(want[i].los, t1) << what << ", pass " << i;
                    EXPECT_EQ(p.f[8], "2018-01-23T06:00:00.000Z") << what;
                } else {
                    const double dl = std::fabs(p.los() - want[i].los) * DAY_S;
                    EXPECT_LE(dl, TOL_S) << what << ", pass " << i;
                    largest = std::max(largest, dl);
                }
                ++compared;
            }
        }
    /* the comparison holds every kind of case */
    EXPECT_GT(compared, 1000u);
    EXPECT_GT(never_up, 10u);
    EXPECT_GT(in_progress, 20u);
    EXPECT_GT(cut, 20u);
    printf("[  NOTE    ] %zu passes compared (%zu in progress, %zu cut), %zu never up; largest difference %.2g s\n",
           compared, in_progress, cut, never_up, largest);
}

/* --model zorvex runs the family's model on element sets: the passes of
 * the sample VX.ORB, which vxdb made from the same sets (the catalogue
 * number aside, which VX.ORB does not keep), and not SGP4's. */
TEST(Vxpass, FamilyModelOfElementSetsIsTheSampleVxOrbs)
{
    const std::vector<std::string> common = {"-s", "ISS (ZARYA)", "-s", "OSCAR 7 (AO-7)", "-s", "AO-85", "--station",
                                             "Greenwich", "--from", "58139", "--days", "1", "--format", "csv"};
    auto without_number = [](const std::string &csv) {
        std::vector<std::string> rows;
        for (const csv_row &r : csv_rows(csv)) {
            std::vector<std::string> f = r.f;
            f.erase(f.begin() + 1);
            std::string joined;
            for (const std::string &x : f) joined += x + ",";
            rows.push_back(joined);
        }
        return rows;
    };
    const run_result db = vxpass(common);
    ASSERT_EQ(db.status, 0) << show(db);
    for (const char *model : {"zorvex", "sgp4"}) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--model", model, std::string(ZORVEX_SOURCE_DIR) + "/data/amateur.tle"});
        const run_result sets = vxpass(args);
        ASSERT_EQ(sets.status, 0) << show(sets);
        const std::vector<std::string> a = without_number(db.out), b = without_number(sets.out);
        ASSERT_GT(a.size(), 10u);
        if (std::string(model) == "zorvex") {
            EXPECT_EQ(b, a);
        } else {
            EXPECT_NE(b, a);
        }
    }
}

/* ---- the report's forms ---- */

/* A fixture of three sets, named to need quoting (a comma and quotes), a
 * quote alone, and nothing. */
std::string quoting_fixture()
{
    const std::string tle = ELEMENTS + ".tle";
    const std::vector<std::string> iss = set_lines(tle, "25544"), noaa = set_lines(tle, "33591"),
                                   molniya = set_lines(tle, "25485");
    std::string text = "ISS \"ZARYA\", CREW\n" + iss[1] + "\n" + iss[2] + "\n";
    text += "NOAA \"19\"\n" + noaa[1] + "\n" + noaa[2] + "\n";
    text += molniya[0] + "\n" + molniya[1] + "\n" + molniya[2] + "\n";
    return scratch("quoting.tle", text);
}

const std::vector<std::string> FORM_STATIONS = {"--at", "52,0,100,Home", "--at", "-35,150,600,Far South"};

TEST(Vxpass, CsvHeaderFieldsAndQuoting)
{
    const std::string file = quoting_fixture();
    std::vector<std::string> args = {file, "--format", "csv", "--from", FROM_ISO, "--days", "1.5"};
    args.insert(args.end(), FORM_STATIONS.begin(), FORM_STATIONS.end());
    const run_result r = vxpass(args);
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.out.compare(0, CSV_HEADER.size(), CSV_HEADER), 0) << r.out.substr(0, 200);
    const std::vector<csv_row> rows = csv_rows(r.out);
    std::set<std::string> names;
    bool visible = false, invisible = false, flagged = false;
    for (const csv_row &row : rows) {
        EXPECT_EQ(csv_form_misfit(row), "") << row.sat();
        names.insert(row.sat());
        visible = visible || row.visible();
        invisible = invisible || !row.visible();
        flagged = flagged || !row.flags().empty();
        const std::string &number = row.f[1];
        EXPECT_EQ(number, row.sat() == "ISS \"ZARYA\", CREW" ? "25544"
                          : row.sat() == "NOAA \"19\""       ? "33591"
                                                              : "25485");
    }
    EXPECT_EQ(names, (std::set<std::string>{"ISS \"ZARYA\", CREW", "NOAA \"19\"", "MOLNIYA 1-91"}));
    EXPECT_TRUE(visible);
    EXPECT_TRUE(invisible);
    EXPECT_TRUE(flagged);
    /* The quoting itself, as written: doubled quotes inside quotes, plain
     * names as they are. */
    EXPECT_NE(r.out.find("\r\n\"ISS \"\"ZARYA\"\", CREW\",25544,"), std::string::npos);
    EXPECT_NE(r.out.find("\r\n\"NOAA \"\"19\"\"\",33591,Home,"), std::string::npos);
    EXPECT_NE(r.out.find("\r\nMOLNIYA 1-91,25485,"), std::string::npos);
    EXPECT_NE(r.out.find(",Far South,"), std::string::npos);
}

/* JSON: one object a line, the CSV's keys in its order, numbers as
 * numbers, null where the CSV is empty, and the CSV's values. */
TEST(Vxpass, JsonHasTheCsvKeysAndValues)
{
    for (bool database : {false, true}) {
        std::vector<std::string> args = {"--from", FROM_ISO, "--days", "1.5"};
        if (database)
            args.insert(args.end(), {"--station", "Greenwich", "--station", "Svalbard"});
        else {
            args.insert(args.begin(), quoting_fixture());
            args.insert(args.end(), FORM_STATIONS.begin(), FORM_STATIONS.end());
        }
        std::vector<std::string> csv_args = args, json_args = args;
        csv_args.insert(csv_args.end(), {"--format", "csv"});
        json_args.insert(json_args.end(), {"--format", "json"});
        const run_result c = vxpass(csv_args), j = vxpass(json_args);
        ASSERT_EQ(c.status, 0) << show(c);
        ASSERT_EQ(j.status, 0) << show(j);
        const std::vector<csv_row> rows = csv_rows(c.out);
        std::vector<std::string> lines;
        std::istringstream in(j.out);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        ASSERT_FALSE(j.out.empty());
        EXPECT_EQ(j.out.back(), '\n');
        ASSERT_EQ(lines.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const csv_row &row = rows[i];
            nlohmann::ordered_json o;
            ASSERT_NO_THROW(o = nlohmann::ordered_json::parse(lines[i])) << lines[i];
            ASSERT_TRUE(o.is_object());
            std::vector<std::string> keys;
            for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
            std::vector<std::string> json_keys = CSV_KEYS;
            json_keys.emplace_back("parts");  /* every visible part; the CSV has the longest */
            EXPECT_EQ(keys, json_keys);
            EXPECT_EQ(o["satellite"], row.sat());
            EXPECT_EQ(o["station"], row.station());
            if (database) {
                EXPECT_TRUE(o["catalog_number"].is_null()) << lines[i];
            } else {
                EXPECT_TRUE(o["catalog_number"].is_number_unsigned()) << lines[i];
                EXPECT_EQ(std::to_string(o["catalog_number"].get<uint64_t>()), row.f[1]);
            }
            EXPECT_EQ(o["aos"], row.f[3]);
            EXPECT_EQ(o["tca"], row.f[5]);
            EXPECT_EQ(o["los"], row.f[8]);
            for (size_t k : {4, 6, 7, 9, 10, 11}) {
                const nlohmann::ordered_json &v = o[CSV_KEYS[k]];
                ASSERT_TRUE(v.is_number()) << CSV_KEYS[k] << " in " << lines[i];
                EXPECT_EQ(v.get<double>(), row.num(k)) << CSV_KEYS[k] << " in " << lines[i];
            }
            for (size_t k : {12, 13}) {
                const nlohmann::ordered_json &v = o[CSV_KEYS[k]];
                if (row.f[k].empty()) {
                    EXPECT_TRUE(v.is_null()) << lines[i];
                } else {
                    EXPECT_EQ(v, row.f[k]);
                }
            }
            ASSERT_TRUE(o["flags"].is_array());
            std::string joined;
            for (const auto &w : o["flags"]) joined += (joined.empty() ? "" : ";") + w.get<std::string>();
            EXPECT_EQ(joined, row.flags());
            /* The figures: the CSV's cells, numbers as numbers, texts as
             * texts, null where a cell is empty. */
            for (size_t k = FIRST_SKY_COLUMN; k < CSV_KEYS.size(); ++k) {
                const nlohmann::ordered_json &v = o[CSV_KEYS[k]];
                const std::string &cell = row.f[k];
                if (cell.empty()) EXPECT_TRUE(v.is_null()) << CSV_KEYS[k] << " in " << lines[i];
                else if (v.is_string()) EXPECT_EQ(v.get<std::string>(), cell) << CSV_KEYS[k];
                else EXPECT_EQ(v.get<double>(), std::stod(cell)) << CSV_KEYS[k] << " in " << lines[i];
            }
            ASSERT_TRUE(o["parts"].is_array());
            EXPECT_EQ(std::to_string(o["parts"].size()), row.f[15]);
        }
    }
}

/* The table's cells, read at the columns its heading sets: left-aligned
 * cells start where their heading starts, right-aligned ones end where
 * theirs ends. Lines are taken in characters (a UTF-8 degree sign is one
 * column). Returns the misfit or "". */
struct column {
    std::string heading;
    bool right;
};
const std::vector<column> TABLE_COLUMNS = {
    {"Satellite", false}, {"Station", false}, {"AOS", false},      {"Az", true},     {"Culmination", false},
    {"El", true},         {"Az", true},       {"LOS", false},      {"Az", true},     {"Duration", true},
    {"Sunlit", true},     {"Visible", false}, {"Flags", false}};

std::u32string characters(const std::string &s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < n && i + k < s.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(v);
        i += n;
    }
    return out;
}
std::string narrow(const std::u32string &s)
{
    std::string out;
    for (char32_t c : s) out += c < 0x80 ? static_cast<char>(c) : '*';
    return out;
}

std::string table_cells(const std::string &table, std::vector<std::vector<std::string>> *cells, std::string *heading)
{
    std::istringstream in(table);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(narrow(characters(l)));
    if (lines.empty()) return "no lines";
    const std::string &head = lines[0];
    *heading = head;
    /* where each heading starts and ends */
    std::vector<size_t> start, end;
    size_t from = 0;
    for (const column &c : TABLE_COLUMNS) {
        size_t at = head.find(c.heading, from);
        if (at == std::string::npos) return "no heading " + c.heading;
        size_t stop = head.find("  ", at);
        if (stop == std::string::npos) stop = head.size();
        start.push_back(at);
        end.push_back(stop);
        from = stop;
    }
    for (size_t li = 1; li < lines.size(); ++li) {
        const std::string &l = lines[li];
        if (l.find("(no passes") == 0) continue;
        std::vector<std::string> row;
        for (size_t k = 0; k < TABLE_COLUMNS.size(); ++k) {
            const bool right = TABLE_COLUMNS[k].right;
            size_t a = 0, b = 0;
            if (right) {
                b = end[k];
                if (b > l.size() || l[b - 1] == ' ' || (b < l.size() && l[b] != ' '))
                    return "line " + std::to_string(li) + ": column " + std::to_string(k) + " not right-aligned";
                a = l.rfind("  ", b - 1);
                a = a == std::string::npos ? 0 : a + 2;
            } else {
                a = start[k];
                if (a >= l.size()) {
                    row.emplace_back();
                    continue;
                }
                if (a > 0 && l[a - 1] != ' ')
                    return "line " + std::to_string(li) + ": column " + std::to_string(k) + " not left-aligned";
                b = l.size();
                if (k + 1 < TABLE_COLUMNS.size())
                    b = std::min(b, TABLE_COLUMNS[k + 1].right ? end[k + 1] : start[k + 1]);
                size_t gap = l.find("  ", a);
                if (gap != std::string::npos && gap < b) b = gap;
            }
            std::string cell = l.substr(a, b - a);
            while (!cell.empty() && cell.back() == ' ') cell.pop_back();
            row.push_back(cell);
        }
        cells->push_back(row);
    }
    return "";
}

/* "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS" as an MJD, or a time of day in
 * days, NaN for other text. */
double table_time(const std::string &s)
{
    static const std::regex full(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$)"),
        clock(R"(^(\d{2}):(\d{2}):(\d{2})$)");
    std::smatch m;
    if (std::regex_match(s, m, full))
        return static_cast<double>(days_from_civil(std::stol(m[1]), std::stol(m[2]), std::stol(m[3])) + MJD_OF_1970) +
               static_cast<double>(std::stol(m[4]) * 3600 + std::stol(m[5]) * 60 + std::stol(m[6])) / DAY_S;
    if (std::regex_match(s, m, clock))
        return static_cast<double>(std::stol(m[1]) * 3600 + std::stol(m[2]) * 60 + std::stol(m[3])) / DAY_S;
    return NAN;
}

/* The gap between a time of day and the time of day of an MJD, seconds,
 * across midnight. */
double clock_gap_s(double day_fraction, double mjd)
{
    double d = std::fabs(day_fraction - (mjd - std::floor(mjd))) * DAY_S;
    return std::min(d, DAY_S - d);
}

/* The table: aligned in characters, in a UTF-8 locale with degree signs
 * too, its cells the CSV's values rounded (times to the second, angles to
 * the degree). */
TEST(Vxpass, TableIsAlignedAndAgreesWithCsv)
{
    const std::string file = quoting_fixture();
    std::vector<std::string> args = {file, "--from", FROM_ISO, "--days", "1.5"};
    args.insert(args.end(), FORM_STATIONS.begin(), FORM_STATIONS.end());
    std::vector<std::string> csv_args = args;
    csv_args.insert(csv_args.end(), {"--format", "csv"});
    const run_result c = vxpass(csv_args);
    ASSERT_EQ(c.status, 0) << show(c);
    const std::vector<csv_row> rows = csv_rows(c.out);
    ASSERT_GT(rows.size(), 10u);
    for (const std::string locale : {"", "C.UTF-8"}) {
        std::vector<std::string> env = {"VANTORIX=" + SAMPLE_DIR};
        if (!locale.empty()) env.push_back("LC_ALL=" + locale);
        std::vector<std::string> full = args;
        full.insert(full.begin(), VXPASS);
        const run_result t = run_program(full, env);
        ASSERT_EQ(t.status, 0) << show(t);
        const std::string degree = locale.empty() ? "" : "*";
        EXPECT_EQ(t.out.find("\xC2\xB0") != std::string::npos, !locale.empty()) << locale;
        std::vector<std::vector<std::string>> cells;
        std::string heading;
        ASSERT_EQ(table_cells(t.out, &cells, &heading), "") << t.out;
        EXPECT_NE(heading.find("AOS (UTC)"), std::string::npos) << heading;
        ASSERT_EQ(cells.size(), rows.size()) << t.out;
        for (size_t i = 0; i < rows.size(); ++i) {
            const csv_row &r = rows[i];
            const std::vector<std::string> &cell = cells[i];
            const std::string at = "row " + std::to_string(i) + " (" + locale + ")";
            EXPECT_EQ(cell[0], r.sat()) << at;
            EXPECT_EQ(cell[1], r.station()) << at;
            EXPECT_LE(std::fabs(table_time(cell[2]) - r.aos()) * DAY_S, 0.5011) << at << " " << cell[2];
            EXPECT_LE(clock_gap_s(table_time(cell[4]), r.tca()), 0.5011) << at << " " << cell[4];
            EXPECT_LE(clock_gap_s(table_time(cell[7]), r.los()), 0.5011) << at << " " << cell[7];
            const size_t angles[][2] = {{3, 4}, {5, 6}, {6, 7}, {8, 9}};
            for (const auto &a : angles) {
                const std::string &text = cell[a[0]];
                ASSERT_TRUE(text.size() > degree.size() && text.substr(text.size() - degree.size()) == degree)
                    << at << " " << text;
                EXPECT_LE(std::fabs(std::stod(text) - r.num(a[1])), 0.5051) << at << " " << text;
            }
            EXPECT_NE(cell[9].find(" min"), std::string::npos) << at << " " << cell[9];
            EXPECT_LE(std::fabs(std::stod(cell[9]) - r.num(10) / 60.0), 0.0501) << at << " " << cell[9];
            EXPECT_LE(std::fabs(std::stod(cell[10]) - 100.0 * r.num(11)), 0.5501) << at << " " << cell[10];
            EXPECT_EQ(cell[11].empty(), !r.visible()) << at;
            if (r.visible()) {
                const size_t dash = cell[11].find('-');
                ASSERT_NE(dash, std::string::npos) << at;
                EXPECT_LE(clock_gap_s(table_time(cell[11].substr(0, dash)), iso_mjd(r.f[12])), 0.5011) << at;
                EXPECT_LE(clock_gap_s(table_time(cell[11].substr(dash + 1)), iso_mjd(r.f[13])), 0.5011) << at;
            }
            std::string flags = r.flags();
            std::replace(flags.begin(), flags.end(), ';', ' ');
            EXPECT_EQ(cell[12], flags) << at;
        }
    }
}

/* The table's columns are as wide as their widest cell in characters,
 * not bytes: names of two- and three-byte UTF-8 characters line up with
 * the others. */
TEST(Vxpass, TableAlignsNamesInCharacters)
{
    const std::string tle = ELEMENTS + ".tle";
    const std::vector<std::string> iss = set_lines(tle, "25544"), noaa = set_lines(tle, "33591");
    const std::string wide = "\xE5\x9B\xBD\xE9\x99\x85\xE5\xAE\x87\xE5\xAE\x99\xE7\xAB\x99";  /* five of three bytes */
    const std::string greek = "\xCE\xA9\xCE\xBC\xCE\xB5\xCE\xB3\xCE\xB1 19";               /* five of two bytes */
    const std::string file =
        scratch("utf8.tle", wide + "\n" + iss[1] + "\n" + iss[2] + "\n" + greek + "\n" + noaa[1] + "\n" + noaa[2] + "\n");
    std::vector<std::string> args = {VXPASS, file, "--from", FROM_ISO, "--days", "1"};
    args.insert(args.end(), FORM_STATIONS.begin(), FORM_STATIONS.end());
    const run_result t = run_program(args, {"VANTORIX=" + SAMPLE_DIR, "LC_ALL=C.UTF-8"});
    ASSERT_EQ(t.status, 0) << show(t);
    std::vector<std::vector<std::string>> cells;
    std::string heading;
    ASSERT_EQ(table_cells(t.out, &cells, &heading), "") << t.out;
    std::set<std::string> names;
    for (const auto &row : cells) names.insert(row[0]);
    EXPECT_EQ(names, (std::set<std::string>{"*****", "***** 19"})) << t.out;
}

/* ---- order and threads ---- */

/* By AOS, then satellite, then station; many satellites are up at the
 * window's start, so ties are many. */
TEST(Vxpass, OrderedByAosThenSatelliteThenStation)
{
    const run_result r = vxpass({"--format", "csv", "--from", FROM, "--days", "1", "--station", "Svalbard", "--station",
                                 "Greenwich", "--station", "Parkes", "--station", "McMurdo"});
    ASSERT_EQ(r.status, 0) << show(r);
    const std::vector<csv_row> rows = csv_rows(r.out);
    ASSERT_GT(rows.size(), 500u);
    size_t ties = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        const csv_row &a = rows[i - 1], &b = rows[i];
        ASSERT_LE(a.f[3], b.f[3]) << "row " << i;
        const bool both_at_start = a.f[3] == b.f[3] && a.aos() == WINDOW_START;
        if (both_at_start) {
            ++ties;
            EXPECT_TRUE(std::make_pair(a.sat(), a.station()) < std::make_pair(b.sat(), b.station()))
                << a.sat() << "/" << a.station() << " before " << b.sat() << "/" << b.station();
        }
    }
    EXPECT_GT(ties, 30u);
}

/* The same bytes on 1, 3 and 8 threads: SGP4 over 500 real sets and five
 * stations, and the family's model over the sample data and all its
 * stations at two horizons (its finder and the search in time). */
TEST(Vxpass, SameBytesForAnyNumberOfThreads)
{
    std::istringstream in(read_file(ELEMENTS + ".tle"));
    std::string first;
    std::string line;
    for (int i = 0; i < 1500 && std::getline(in, line); ++i) first += line + "\n";
    const std::string sets = scratch("first500.tle", first);
    const std::string stations = scratch("stations5.txt", "North, 60, 10, 0\nEquator, 0, -60, 100\n"
                                                          "South, -40, 170, 50\nPole, 85, 0, 0\n"
                                                          "Kitt Peak, 31.96, -111.6, 2096\n");
    const std::vector<std::vector<std::string>> cases = {
        {sets, "--stations", stations, "--from", FROM_ISO, "--days", "1", "--format", "csv"},
        {"--from", FROM, "--days", "2", "--format", "csv"},
        {"--from", FROM, "--days", "2", "--format", "json", "--horizon", "10"},
        /* the ephemeris, made a chunk of rows at a time on the threads */
        {"ephemeris", "--step", "120", sets, "--stations", stations, "--from", FROM_ISO, "--days", "0.3", "--format",
         "csv"},
        {"ephemeris", "--step", "60", sets, "--from", FROM_ISO, "--days", "0.3", "--format", "json"},
        {"ephemeris", "--step", "300", sets, "--stations", stations, "--from", FROM_ISO, "--days", "0.1", "--format",
         "table"},
        {"ephemeris", "--step", "300", "--from", FROM, "--days", "0.5", "--format", "json"},
    };
    for (const auto &args : cases) {
        std::string reference, reference_err;
        for (const char *jobs : {"1", "3", "8"}) {
            std::vector<std::string> a = args;
            a.insert(a.end(), {"-j", jobs});
            const run_result r = vxpass(a);
            ASSERT_EQ(r.status, 0) << show(r);
            if (reference.empty()) {
                reference = r.out, reference_err = r.err;
                EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 2000) << args[0];
            } else {
                EXPECT_TRUE(r.out == reference) << "-j " << jobs << " differs, " << args[0];
                EXPECT_EQ(r.err, reference_err) << "-j " << jobs;
            }
        }
    }
}

/* ---- filters, times, inputs ---- */

/* The Sun's elevation at a place, degrees. */
double sun_el(double lat, double lon, double mjd)
{
    site s{};
    EXPECT_TRUE(make_site(lat, lon, 0.0, &s, nullptr));
    sun_position p{};
    EXPECT_TRUE(sun_teme(mjd, &p));
    return sun_elevation_deg(s, mjd, p);
}

/* --visible keeps the passes with a visible part and no other: a winter
 * night at 60 N has some, and their visible parts lie in the dark; a
 * polar summer (80 N in June, the Sun never below 13 degrees) has none,
 * though passes it has. */
TEST(Vxpass, VisibleNeedsADarkSky)
{
    struct scene {
        const char *at;
        double lat, lon;
        const char *from, *days;
        bool some;
        std::string file;  /* element sets (SGP4), or "" for the sample VX.ORB (the family's model) */
    };
    for (const scene &s : {scene{"60,10,0,Oslo", 60, 10, "2018-01-21T14:00Z", "0.75", true, ""},
                           scene{"80,0,0,North", 80, 0, "2018-06-21T00:00Z", "1", false, ""},
                           scene{"60,10,0,Oslo", 60, 10, "2018-01-21T14:00Z", "0.75", true, ELEMENTS + ".tle"}}) {
        std::vector<std::string> args = {"--at", s.at, "--from", s.from, "--days", s.days, "--format", "csv"};
        if (!s.file.empty()) args.push_back(s.file);
        std::vector<std::string> visible_args = args;
        visible_args.push_back("--visible");
        const run_result all = vxpass(args), seen = vxpass(visible_args);
        ASSERT_EQ(all.status, 0) << show(all);
        ASSERT_EQ(seen.status, 0) << show(seen);
        const std::vector<csv_row> all_rows = csv_rows(all.out), seen_rows = csv_rows(seen.out);
        EXPECT_GT(all_rows.size(), 50u) << s.at;
        std::vector<std::vector<std::string>> want, got;
        for (const csv_row &r : all_rows)
            if (r.visible()) want.push_back(r.f);
        for (const csv_row &r : seen_rows) got.push_back(r.f);
        EXPECT_EQ(got, want) << s.at;
        EXPECT_EQ(!got.empty(), s.some) << s.at;
        for (const csv_row &r : seen_rows) {
            /* the Sun below the twilight (-6 degrees) within the visible part */
            const double a = iso_mjd(r.f[12]) + 1.0 / DAY_S, b = iso_mjd(r.f[13]) - 1.0 / DAY_S;
            if (b > a) {
                EXPECT_LT(sun_el(s.lat, s.lon, a), -6.0) << r.sat();
                EXPECT_LT(sun_el(s.lat, s.lon, b), -6.0) << r.sat();
            }
        }
    }
}

/* --min-el keeps the passes whose culmination reaches it, unchanged. */
TEST(Vxpass, MinimumElevationKeepsTheHighPasses)
{
    const std::vector<std::string> args = {"--station", "Greenwich", "--from", FROM, "--days", "1", "--format", "csv"};
    std::vector<std::string> high_args = args;
    high_args.insert(high_args.end(), {"--min-el", "30"});
    const run_result all = vxpass(args), high = vxpass(high_args);
    ASSERT_EQ(all.status, 0) << show(all);
    ASSERT_EQ(high.status, 0) << show(high);
    const std::vector<csv_row> all_rows = csv_rows(all.out), high_rows = csv_rows(high.out);
    std::set<std::vector<std::string>> kept;
    for (const csv_row &r : high_rows) {
        EXPECT_GE(r.num(6), 29.995) << r.sat();
        kept.insert(r.f);
    }
    size_t n = 0;
    for (const csv_row &r : all_rows) {
        const double el = r.num(6);
        if (el >= 30.005) {
            EXPECT_EQ(kept.count(r.f), 1u) << r.sat() << " " << el;
        }
        if (el < 29.995) {
            EXPECT_EQ(kept.count(r.f), 0u) << r.sat() << " " << el;
        }
        n += el >= 30.005;
    }
    EXPECT_GT(n, 10u);
    EXPECT_LT(n, all_rows.size() / 2);
}

/* A window without a pass succeeds and says so in each form: the table
 * its heading and "(no passes in the window)", the CSV its header alone,
 * JSON nothing. The ISS over Greenwich between 01:00 and 01:14. */
TEST(Vxpass, AWindowWithoutPassesSaysSo)
{
    const std::vector<std::string> args = {"-s", "25544", "--at", "51.48,0,46,Greenwich", "--from", "2018-01-21T01:00Z",
                                           "--days", "0.01", ELEMENTS + ".tle"};
    const struct {
        const char *format;
        std::string out;
    } forms[] = {
        {"table", "Satellite  Station  AOS (UTC)  Az  Culmination  El  Az  LOS  Az  Duration  Sunlit  Visible  Flags\n"
                  "(no passes in the window)\n"},
        {"csv", CSV_HEADER},
        {"json", ""},
    };
    for (const auto &f : forms) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--format", f.format});
        const run_result r = vxpass(a);
        EXPECT_EQ(r.status, 0) << f.format << "\n" << show(r);
        EXPECT_EQ(r.out, f.out) << f.format;
        EXPECT_EQ(r.err, "") << f.format;
    }
}

/* ---- seeing: the visible part's elevation, brightness, refraction ---- */

const std::vector<std::string> GARDEN_WEEK = {"-s", "25544", "--at", "52.2,0.12,20,Garden", "--from", "2018-01-24",
                                              "--to", "2018-01-31", ELEMENTS + ".tle"};

/* The passes of a JSON report, one object a line. */
std::vector<nlohmann::json> json_rows(const std::string &text)
{
    std::vector<nlohmann::json> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) rows.push_back(nlohmann::json::parse(line));
    return rows;
}

/* The highest elevation and the brightest magnitude over every visible
 * part of a JSON pass (-inf and +inf without). */
double parts_highest(const nlohmann::json &p)
{
    double best = -HUGE_VAL;
    for (const auto &v : p["parts"]) best = std::fmax(best, v["highest_el"].get<double>());
    return best;
}
double parts_brightest(const nlohmann::json &p)
{
    double best = HUGE_VAL;
    for (const auto &v : p["parts"])
        if (!v["brightest_mag"].is_null()) best = std::fmin(best, v["brightest_mag"].get<double>());
    return best;
}

/* With --visible, --min-el is the visible part's: the issue's two passes
 * (25 January 20:18, seen 12 s at 0.7 degree under a 44-degree
 * culmination; 29 January 20:04 at horizon 10, seen until 10.9 degrees
 * under an 80-degree one), and over the week every pass whose visible
 * part reaches the limit kept, every other left out; with --max-mag, the
 * passes as bright as the limit kept. */
TEST(Vxpass, VisibleRulesJudgeTheVisiblePart)
{
    const std::string dir = make_temp_dir();
    write_file(dir + "/mag.txt", "25544 -1.8\n");
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = GARDEN_WEEK;
        args.insert(args.end(), {"--visible", "--format", "json", "--magnitudes", dir + "/mag.txt"});
        args.insert(args.end(), extra.begin(), extra.end());
        run_result r = vxpass(args);
        EXPECT_EQ(r.status, 0) << show(r);
        return json_rows(r.out);
    };
    auto has_aos = [](const std::vector<nlohmann::json> &rows, const std::string &second) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const nlohmann::json &p) { return p["aos"].get<std::string>().rfind(second, 0) == 0; });
    };
    struct example {
        std::vector<std::string> options;
        const char *aos;
        bool kept;
    } examples[] = {
        {{}, "2018-01-25T20:18:54", true},
        {{"--min-el", "10"}, "2018-01-25T20:18:54", false},
        {{"--horizon", "10", "--min-el", "10"}, "2018-01-29T20:04:25", true},
        {{"--horizon", "10", "--min-el", "11"}, "2018-01-29T20:04:25", false},
    };
    for (const example &e : examples) {
        std::string what = e.aos;
        for (const std::string &o : e.options) what += " " + o;
        EXPECT_EQ(has_aos(run(e.options), e.aos), e.kept) << what;
    }

    const std::vector<nlohmann::json> all = run({});
    ASSERT_GT(all.size(), 10u);
    struct rule {
        std::vector<std::string> options;
        std::function<bool(const nlohmann::json &)> keeps, drops;  /* clear of the 0.005 of rounding */
    } rules[] = {
        {{"--min-el", "10"}, [](const nlohmann::json &p) { return parts_highest(p) >= 10.005; },
         [](const nlohmann::json &p) { return parts_highest(p) < 9.995; }},
        {{"--max-mag", "-2"}, [](const nlohmann::json &p) { return parts_brightest(p) <= -2.005; },
         [](const nlohmann::json &p) { return parts_brightest(p) > -1.995; }},
    };
    for (const rule &k : rules) {
        SCOPED_TRACE(k.options[0]);
        std::vector<nlohmann::json> kept = run(k.options);
        size_t keeps = 0, drops = 0;
        for (const nlohmann::json &p : all) {
            const bool in = std::find(kept.begin(), kept.end(), p) != kept.end();
            if (k.keeps(p)) {
                EXPECT_TRUE(in) << p["aos"];
                ++keeps;
            }
            if (k.drops(p)) {
                EXPECT_FALSE(in) << p["aos"];
                ++drops;
            }
        }
        EXPECT_GT(keeps, 2u);
        EXPECT_GT(drops, 2u);
        for (const nlohmann::json &p : kept) EXPECT_NE(std::find(all.begin(), all.end(), p), all.end()) << p["aos"];
    }
}

/* Refraction against PyEphem (tests/data/peers/iss-garden-pyephem.txt:
 * the week's rises and sets, geometric and in its default air of 1010
 * mbar and 15 C): the geometric times within 0.05 s; the refracted
 * within 0.3 s, a grazing pass (apparent culmination below 1 degree,
 * where the elevation hardly changes) within 1.5 s. Every elevation is
 * then apparent: the culmination lifted by Bennett's refraction
 * (G. G. Bennett, J. Navigation 35, 255, 1982; R = cot(h + 7.31/(h +
 * 4.4)) arcminutes at apparent h, scaled by 283/288 for 15 C). */
TEST(Vxpass, RefractionAgainstPyEphem)
{
    std::map<std::string, std::vector<std::pair<double, double>>> peer;
    std::istringstream in(read_file(TEST_DATA + "/peers/iss-garden-pyephem.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string kind, aos, los;
        words >> kind >> aos >> los;
        /* PyEphem's microseconds, cut to milliseconds for iso_mjd, and put back. */
        auto mjd_of = [](const std::string &t) {
            return iso_mjd(t.substr(0, 23) + "Z") + std::stod("0." + t.substr(23, 3)) * 1e-3 / DAY_S;
        };
        peer[kind].emplace_back(mjd_of(aos), mjd_of(los));
    }
    ASSERT_EQ(peer["geometric"].size(), 42u);
    ASSERT_EQ(peer["refracted"].size(), 44u);
    struct air {
        const char *kind;
        std::vector<std::string> options;
    } airs[] = {{"geometric", {}}, {"refracted", {"--refraction", "--temperature", "15"}}};
    std::map<std::string, std::vector<csv_row>> ours;
    for (const air &a : airs) {
        std::vector<std::string> args = GARDEN_WEEK;
        args.insert(args.end(), {"--format", "csv"});
        args.insert(args.end(), a.options.begin(), a.options.end());
        run_result r = vxpass(args);
        ASSERT_EQ(r.status, 0) << show(r);
        std::vector<csv_row> rows = csv_rows(r.out);
        /* The peer's list leaves out the pass the window's end cuts. */
        rows.erase(std::remove_if(rows.begin(), rows.end(), [](const csv_row &x) { return !x.flags().empty(); }),
                   rows.end());
        ASSERT_EQ(rows.size(), peer[a.kind].size()) << a.kind;
        double worst = 0.0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const bool grazing = rows[i].num(6) < 1.0;
            const double tol = std::string(a.kind) == "geometric" ? 0.05 : grazing ? 1.5 : 0.3;
            EXPECT_NEAR(rows[i].aos(), peer[a.kind][i].first, tol / DAY_S) << a.kind << " " << rows[i].f[3];
            EXPECT_NEAR(rows[i].los(), peer[a.kind][i].second, tol / DAY_S) << a.kind << " " << rows[i].f[8];
            if (!grazing)
                worst = std::fmax(worst, std::fmax(std::fabs(rows[i].aos() - peer[a.kind][i].first),
                                                   std::fabs(rows[i].los() - peer[a.kind][i].second)) * DAY_S);
        }
        RecordProperty(std::string("worst_s_") + a.kind, std::to_string(worst));
        ours[a.kind] = rows;
    }
    /* The same culminations, apparent against geometric. */
    constexpr double D2R = 3.14159265358979323846 / 180.0;
    size_t compared = 0;
    for (const csv_row &g : ours["geometric"])
        for (const csv_row &r : ours["refracted"]) {
            if (std::fabs(r.tca() - g.tca()) > 1.0 / DAY_S) continue;
            const double h = r.num(6);
            const double lift = 283.0 / 288.0 / std::tan((h + 7.31 / (h + 4.4)) * D2R) / 60.0;
            EXPECT_NEAR(h - g.num(6), lift, 0.011) << r.f[5];
            ++compared;
        }
    EXPECT_GE(compared, 40u);
}

/* --local writes the table's times in the zone of TZ, each at its own
 * offset: a window across the start of central European summer time. */
TEST(Vxpass, LocalTimesFollowTheZoneOfEachTime)
{
    const std::string tz = "TZ=CET-1CEST,M3.5.0,M10.5.0/3";  /* summer time from 25 March 2018 01:00 UTC */
    const double change = static_cast<double>(days_from_civil(2018, 3, 25) + MJD_OF_1970) + 1.0 / 24.0;
    const std::vector<std::string> args = {"--station", "Greenwich", "--from", "2018-03-24T18:00Z", "--to",
                                           "2018-03-25T08:00Z", "-s", "ISS (ZARYA)", "-s", "NOAA 19", "-s", "HST"};
    std::vector<std::string> local_args = args;
    local_args.push_back("--local");
    std::vector<std::string> csv_args = args;
    csv_args.insert(csv_args.end(), {"--format", "csv"});
    const run_result utc = vxpass(args, {"VANTORIX=" + SAMPLE_DIR, tz}),
                     local = vxpass(local_args, {"VANTORIX=" + SAMPLE_DIR, tz}),
                     csv = vxpass(csv_args, {"VANTORIX=" + SAMPLE_DIR, tz});
    ASSERT_EQ(utc.status, 0) << show(utc);
    ASSERT_EQ(local.status, 0) << show(local);
    const std::vector<csv_row> rows = csv_rows(csv.out);
    std::vector<std::vector<std::string>> u, l;
    std::string uh, lh;
    ASSERT_EQ(table_cells(utc.out, &u, &uh), "");
    ASSERT_EQ(table_cells(local.out, &l, &lh), "");
    EXPECT_NE(uh.find("AOS (UTC)"), std::string::npos) << uh;
    EXPECT_NE(lh.find("AOS (CET)"), std::string::npos) << lh;  /* the zone of the first pass */
    ASSERT_EQ(l.size(), rows.size());
    size_t before = 0, after = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const double aos = rows[i].aos();
        const double offset = aos < change ? 1.0 / 24.0 : 2.0 / 24.0;
        (aos < change ? before : after) += 1;
        EXPECT_LE(std::fabs(table_time(l[i][2]) - (aos + offset)) * DAY_S, 0.5011) << l[i][2];
        EXPECT_LE(clock_gap_s(table_time(l[i][7]), rows[i].los() + (rows[i].los() < change ? 1.0 : 2.0) / 24.0), 0.5011)
            << l[i][7];
        EXPECT_EQ(u[i][0], l[i][0]);
        EXPECT_EQ(u[i][3], l[i][3]);
    }
    EXPECT_GT(before, 0u);
    EXPECT_GT(after, 0u);
}

/* A standard magnitude an OMM source gives with its set (a user-defined
 * parameter, under any of its names, in CSV, JSON and XML) is the one
 * the passes use; a magnitudes file overrides it; a bad one is a fault of
 * its file and line. */
TEST(Vxpass, OmmCarriesTheStandardMagnitude)
{
    const std::string dir = make_temp_dir();
    const std::string csv_head = "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,"
                                 "ARG_OF_PERICENTER,MEAN_ANOMALY,EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,"
                                 "ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT";
    const std::string csv_line = "ISS (ZARYA),1998-067A,2018-01-20T21:33:14.841216,15.54190080,0.0003646,51.6424,"
                                "32.9776,28.7227,39.5332,0,U,25544,999,9561,3.855E-5,0.00002078,0";
    const std::string json = R"j({"OBJECT_NAME":"ISS (ZARYA)","OBJECT_ID":"1998-067A","EPOCH":"2018-01-20T21:33:14.841216",)j"
                             R"j("MEAN_MOTION":15.5419008,"ECCENTRICITY":0.0003646,"INCLINATION":51.6424,)j"
                             R"j("RA_OF_ASC_NODE":32.9776,"ARG_OF_PERICENTER":28.7227,"MEAN_ANOMALY":39.5332,)j"
                             R"j("EPHEMERIS_TYPE":0,"CLASSIFICATION_TYPE":"U","NORAD_CAT_ID":25544,"ELEMENT_SET_NO":999,)j"
                             R"j("REV_AT_EPOCH":9561,"BSTAR":3.855e-05,"MEAN_MOTION_DOT":2.078e-05,"MEAN_MOTION_DDOT":0)j";
    auto xml = [](const std::string &user) {
        return "<ndm><omm id=\"CCSDS_OMM_VERS\" version=\"2.0\"><header/><body><segment><metadata>"
               "<OBJECT_NAME>ISS (ZARYA)</OBJECT_NAME><OBJECT_ID>1998-067A</OBJECT_ID><CENTER_NAME>EARTH</CENTER_NAME>"
               "<REF_FRAME>TEME</REF_FRAME><TIME_SYSTEM>UTC</TIME_SYSTEM><MEAN_ELEMENT_THEORY>SGP4</MEAN_ELEMENT_THEORY>"
               "</metadata><data><meanElements><EPOCH>2018-01-20T21:33:14.841216</EPOCH>"
               "<MEAN_MOTION>15.54190080</MEAN_MOTION><ECCENTRICITY>0.0003646</ECCENTRICITY>"
               "<INCLINATION>51.6424</INCLINATION><RA_OF_ASC_NODE>32.9776</RA_OF_ASC_NODE>"
               "<ARG_OF_PERICENTER>28.7227</ARG_OF_PERICENTER><MEAN_ANOMALY>39.5332</MEAN_ANOMALY></meanElements>"
               "<tleParameters><EPHEMERIS_TYPE>0</EPHEMERIS_TYPE><CLASSIFICATION_TYPE>U</CLASSIFICATION_TYPE>"
               "<NORAD_CAT_ID>25544</NORAD_CAT_ID><ELEMENT_SET_NO>999</ELEMENT_SET_NO><REV_AT_EPOCH>9561</REV_AT_EPOCH>"
               "<BSTAR>3.855E-5</BSTAR><MEAN_MOTION_DOT>0.00002078</MEAN_MOTION_DOT>"
               "<MEAN_MOTION_DDOT>0</MEAN_MOTION_DDOT></tleParameters><userDefinedParameters>" + user +
               "</userDefinedParameters></data></segment></body></omm></ndm>\n";
    };
    write_file(dir + "/mag.txt", "25544 0.5\n");
    struct source {
        const char *file, *text;
        std::string bytes;
        const char *std_mag;  /* the std_mag cell, or the fault's "FILE:LINE: " */
    } sources[] = {
        {"iss.csv", "csv", csv_head + ",USER_DEFINED_STD_MAG\n" + csv_line + ",-1.8\n", "-1.80"},
        {"names.csv", "csv, another name", csv_head + ",USER_DEFINED_INTRINSIC_MAG\n" + csv_line + ",-1.3\n", "-1.30"},
        {"iss.json", "json", "[" + json + R"j(,"USER_DEFINED_STD_MAG":"-1.8"}])j" + "\n", "-1.80"},
        {"iss.xml", "xml", xml("<USER_DEFINED parameter=\"STD_MAG\">-1.8</USER_DEFINED>"), "-1.80"},
        {"other.xml", "xml, another parameter", xml("<USER_DEFINED parameter=\"COLOUR\">red</USER_DEFINED>"), ""},
        {"none.csv", "csv without one", csv_head + "\n" + csv_line + "\n", ""},
        {"bad.csv", "csv, a placeholder", csv_head + ",USER_DEFINED_STD_MAG\n" + csv_line + ",99.9\n", "bad.csv:2: "},
    };
    for (const source &src : sources) {
        SCOPED_TRACE(src.text);
        write_file(dir + "/" + src.file, src.bytes);
        for (bool file : {false, true}) {
            std::vector<std::string> args = {"--at", "52.2,0.12,20,Garden", "--from", "2018-01-29T18:00Z", "--days",
                                             "0.2", "--format", "csv", dir + "/" + src.file};
            if (file) args.insert(args.end(), {"--magnitudes", dir + "/mag.txt"});
            run_result r = vxpass(args);
            const std::string want = src.std_mag;
            if (want.find(':') != std::string::npos) {
                EXPECT_EQ(r.status, 1);
                EXPECT_NE(r.err.find(dir + "/" + want), std::string::npos) << r.err;
                continue;
            }
            ASSERT_EQ(r.status, 0) << show(r);
            std::vector<csv_row> rows = csv_rows(r.out);
            ASSERT_EQ(rows.size(), 3u);
            for (const csv_row &row : rows) EXPECT_EQ(row.f[34], file ? "0.50" : want) << (file ? "with the file" : "");
            /* The visible evening pass: as bright as its magnitude makes it. */
            EXPECT_EQ(rows[0].f[33].empty(), !file && want.empty());
        }
    }
}

/* The same sets as OMM in CSV, JSON and XML give the passes of the
 * two-line file. */
TEST(Vxpass, OmmGivesTheSamePassesAsTwoLineSets)
{
    const std::vector<std::string> args = {"--at", "52,0,100,Home", "--at", "-35,150,600,South", "--from", FROM_ISO,
                                           "--days", "1", "--format", "csv"};
    auto run = [&args](const std::string &file) {
        std::vector<std::string> a = args;
        a.insert(a.begin(), file);
        run_result r = vxpass(a);
        EXPECT_EQ(r.status, 0) << file << " " << show(r);
        return csv_rows(r.out);
    };
    const std::vector<csv_row> tle = run(ELEMENTS + ".tle");
    ASSERT_GT(tle.size(), 5000u);
    for (const char *form : {".csv", ".json", ".xml"}) {
        const std::vector<csv_row> omm = run(ELEMENTS + form);
        ASSERT_EQ(omm.size(), tle.size()) << form;
        for (size_t i = 0; i < tle.size(); ++i) {
            const csv_row &a = tle[i], &b = omm[i];
            const std::string at = std::string(form) + ", row " + std::to_string(i) + " (" + a.sat() + ")";
            EXPECT_EQ(b.sat(), a.sat()) << at;
            EXPECT_EQ(b.f[1], a.f[1]) << at;
            EXPECT_EQ(b.station(), a.station()) << at;
            EXPECT_EQ(b.flags(), a.flags()) << at;
            /* the epochs agree to a microsecond: times to the written
             * millisecond, angles to the written hundredth */
            for (size_t k : {3, 5, 8})
                EXPECT_LE(std::fabs(iso_mjd(b.f[k]) - iso_mjd(a.f[k])) * DAY_S, 1.001e-3) << at << " " << CSV_KEYS[k];
            for (size_t k : {4, 6, 7, 9}) EXPECT_LE(std::fabs(b.num(k) - a.num(k)), 0.0101) << at << " " << CSV_KEYS[k];
            EXPECT_EQ(b.visible(), a.visible()) << at;
        }
    }
}

/* ---- bad input ---- */

/* Faulty element sets, station lines and options: status 1, nothing on
 * stdout, a message naming the file and line or the option. */
TEST(Vxpass, BadInputIsRefusedWithAMessage)
{
    /* NOAA 19, then the ISS with the checksum of its line 2 (file line 6) wrong */
    const std::vector<std::string> noaa = set_lines(CLASSES, "33591"), iss = set_lines(CLASSES, "25544");
    std::string bad_sum = iss[2];
    bad_sum.back() = bad_sum.back() == '9' ? '0' : static_cast<char>(bad_sum.back() + 1);
    const std::string checksum = scratch("checksum.tle", noaa[0] + "\n" + noaa[1] + "\n" + noaa[2] + "\n" + iss[0] +
                                                             "\n" + iss[1] + "\n" + bad_sum + "\n");
    const std::string three_fields = scratch("three.txt", "# stations\nHome, 52, 0, 100\nAway, 10, 20\n");
    const std::string empty_dir = make_temp_dir();
    const std::string twice = scratch("twice.txt", "Home, 52, 0, 100\nAway, 10, 20, 0\nhome, 1, 2, 3\n");
    const std::string away_home = scratch("away_home.txt", "Away, 10, 20, 0\nHOME, 1, 2, 3\n");
    const std::string nul_name = scratch("nul.xml", "<ndm>\n<omm><body><segment><metadata>\n"
                                                     "<OBJECT_NAME>ISS&#0;</OBJECT_NAME></metadata></segment></body>"
                                                     "</omm>\n</ndm>\n");
    const std::string at = "52,0,100,Home";
    const std::string no_stations = make_temp_dir();
    write_file(no_stations + "/VX.ORB", read_file(SAMPLE_DIR + "/VX.ORB"));
    write_file(no_stations + "/VX.QTH", qth_file({}));
    const std::string looped = make_temp_dir();  /* a VX.QTH that is there but cannot be opened */
    write_file(looped + "/VX.ORB", read_file(SAMPLE_DIR + "/VX.ORB"));
    EXPECT_EQ(symlink("VX.QTH", (looped + "/VX.QTH").c_str()), 0);
    struct bad {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::string> said;  /* in the message */
        std::vector<std::string> env = {"VANTORIX=" + SAMPLE_DIR};
    };
    const std::vector<bad> cases = {
        {"checksum error", {checksum, "--at", at}, {checksum + ":6:", "checksum"}},
        {"malformed --at", {CLASSES, "--at", "52;0"}, {"--at 52;0"}},
        {"--at out of range", {CLASSES, "--at", "91,0"}, {"--at 91,0", "latitude"}},
        {"station line of 3 fields", {CLASSES, "--stations", three_fields}, {three_fields + ":3:", "fields"}},
        {"two stations of one name", {CLASSES, "--stations", twice},
         {twice + ":3: station \"home\" again: the station at " + twice + ":1 has the same name (case ignored)"}},
        {"a listed station named as one of --at", {CLASSES, "--at", at, "--stations", away_home},
         {away_home + ":2: station \"HOME\" again: the station at --at has the same name (case ignored)"}},
        {"two --at of one name", {CLASSES, "--at", at, "--at", "10,20,0,HOME"},
         {"--at: station \"HOME\" again: the station at --at has the same name (case ignored)"}},
        {"XML that is not well-formed", {nul_name, "--at", at},
         {nul_name + ":3: malformed XML: character reference \"&#0;\" is not an XML character"}},
        {"--horizon 90", {CLASSES, "--at", at, "--horizon", "90"}, {"--horizon"}},
        {"--horizon -2", {CLASSES, "--at", at, "--horizon", "-2"}, {"--horizon"}},
        {"a window of 367 days", {CLASSES, "--at", at, "--days", "367"}, {"--days", "366"}},
        {"--from 1900-12-31", {CLASSES, "--at", at, "--from", "1900-12-31"}, {"--from", "1901"}},
        {"--from 2100-01-01", {CLASSES, "--at", at, "--from", "2100-01-01"}, {"--from", "2099"}},
        {"--to before --from", {CLASSES, "--at", at, "--from", "2018-01-21", "--to", "2018-01-20"}, {"--to"}},
        {"--to and --days", {CLASSES, "--at", at, "--from", "2018-01-21", "--to", "2018-01-22", "--days", "1"},
         {"--to", "--days"}},
        {"--from not a time", {CLASSES, "--at", at, "--from", "2018-01-21Tx"}, {"--from"}},
        {"an unknown satellite name", {CLASSES, "--at", at, "-s", "NO SUCH SAT"}, {"NO SUCH SAT"}},
        {"an unknown catalogue number", {CLASSES, "--at", at, "-s", "99999"}, {"99999"}},
        {"an unknown satellite of VX.ORB", {"--station", "Greenwich", "-s", "NO SUCH SAT"}, {"NO SUCH SAT"}},
        {"an unknown station", {"--station", "Atlantis"}, {"Atlantis"}},
        {"--group with element files", {CLASSES, "--at", at, "--group", "a"}, {"--group"}},
        {"--model sgp4 with VX.ORB", {"--station", "Greenwich", "--model", "sgp4"}, {"--model"}},
        {"no station at all", {CLASSES}, {"no station"}, {"VANTORIX=" + empty_dir}},
        {"an ephemeris of a station, and no VX.QTH", {"ephemeris", CLASSES, "--station", "Greenwich"},
         {"keep a VX.QTH where VANTORIX points"}, {"VANTORIX=" + empty_dir}},
        {"an ephemeris without stations, and a VX.QTH that cannot be opened", {"ephemeris", "-s", "ISS (ZARYA)"},
         {"VX.QTH cannot be read"}, {"VANTORIX=" + looped}},
        {"a VX.QTH without a station", {CLASSES},
         {"no station: give one with --at LAT,LON[,HEIGHT_M[,NAME]] or a list with --stations FILE"},
         {"VANTORIX=" + no_stations}},
        {"no satellite in VX.ORB's group", {"--station", "Greenwich", "-g", "z"}, {"no satellite"}},
        {"no satellite at all", {"--at", at}, {"VX.ORB"}, {"VANTORIX=" + empty_dir}},
        {"a directory as an element file", {empty_dir, "--at", at}, {empty_dir, "directory"}},
        {"an element file without sets", {scratch("empty.tle", ""), "--at", at}, {"empty.tle", "no element set"}},
        {"an element file that is not there", {empty_dir + "/none.tle", "--at", at}, {empty_dir + "/none.tle"}},
        {"an unknown option", {CLASSES, "--at", at, "--colour"}, {"--colour"}},
        {"an unknown format", {CLASSES, "--at", at, "--format", "xml"}, {"--format"}},
    };
    for (const bad &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), VXPASS);
        const run_result r = run_program(args, c.env);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err.rfind("vxpass: ", 0), 0u) << c.what << "\n" << r.err;
        for (const std::string &s : c.said)
            EXPECT_NE(r.err.find(s), std::string::npos) << c.what << ": \"" << s << "\" not in\n" << r.err;
    }
}

/* Options take one value each: element files after -s, --at or
 * --station are element files. */
TEST(Vxpass, ElementFilesMayFollowRepeatableOptions)
{
    const std::vector<std::vector<std::string>> orders = {
        {"-s", "25544", CLASSES, "--at", "52,0,100,Home"},
        {"--at", "52,0,100,Home", CLASSES, "-s", "25544"},
        {CLASSES, "--at", "52,0,100,Home", "-s", "25544"},
    };
    std::string reference;
    for (const auto &o : orders) {
        std::vector<std::string> args = o;
        args.insert(args.end(), {"--from", FROM_ISO, "--format", "csv"});
        const run_result r = vxpass(args);
        ASSERT_EQ(r.status, 0) << show(r);
        const std::vector<csv_row> rows = csv_rows(r.out);
        ASSERT_FALSE(rows.empty());
        for (const csv_row &row : rows) EXPECT_EQ(row.sat(), "ISS (ZARYA)");
        if (reference.empty()) reference = r.out;
        EXPECT_EQ(r.out, reference);
    }
}

/* A satellite's note says where its plan ended first over all the
 * stations: a decaying orbit in the family's model, whose searches over
 * three stations meet the decay at different times, gives the earliest
 * of the times each station gives alone. */
TEST(Vxpass, ADecayIsNotedAtItsEarliestOverTheStations)
{
    const std::vector<std::string> stations = {"52,0,100,Home", "78.2,15.6,400,Svalbard", "-35,150,600,South"};
    auto noted = [](const std::vector<std::string> &at) {
        std::vector<std::string> args = {"-s", "IRIDIUM 6 [-]", "--model", "zorvex", CLASSES, "--from", "58110.2913307",
                                         "--days", "30", "--format", "csv"};
        for (const std::string &a : at) args.insert(args.end(), {"--at", a});
        const run_result r = vxpass(args);
        EXPECT_EQ(r.status, 0) << show(r);
        const std::string head = "vxpass: IRIDIUM 6 [-]: decayed at ";
        const size_t at_text = r.err.find(head);
        EXPECT_NE(at_text, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(head, at_text + 1), std::string::npos) << r.err;  // once
        return at_text == std::string::npos ? std::string() : r.err.substr(at_text + head.size(), 24);
    };
    std::set<std::string> alone;
    for (const std::string &st : stations) alone.insert(noted({st}));
    ASSERT_GE(alone.size(), 2u) << "the stations should meet the decay at different times";
    EXPECT_EQ(noted(stations), *alone.begin());  // ISO text: the first in order is the earliest
}

/* A satellite the model cannot compute, and one that has decayed, are a
 * line each on stderr (however many stations); the others' passes are
 * reported and the run ends in 0. */
TEST(Vxpass, ASatelliteTheModelCannotComputeIsReportedAndTheOthersGoOn)
{
    /* a mean motion of a millionth of a revolution a day: SGP4's deep-space
     * terms leave the eccentricity's range */
    std::vector<std::string> iss = set_lines(CLASSES, "25544");
    const std::string l1 = with_checksum("1 99001" + iss[1].substr(7));
    const std::string l2 = with_checksum("2 99001" + iss[2].substr(7, 45) + " 0.00000100" + iss[2].substr(63));
    const std::string file = scratch("slow.tle", read_file(CLASSES) + "SLOW\n" + l1 + "\n" + l2 + "\n");
    const run_result r = vxpass({file, "--at", "52,0,100,Home", "--at", "0,30,0,Equator", "--at", "-35,150,600,South",
                                 "--from", FROM_ISO, "--days", "1", "--format", "csv"});
    ASSERT_EQ(r.status, 0) << show(r);
    std::vector<std::string> lines;
    std::istringstream in(r.err);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("vxpass: warning:", 0) != 0) lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0].rfind("vxpass: IRIDIUM 6 [-]: decayed at ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("vxpass: SLOW: no-compute at 2018-01-21T06:00:00.000Z (", 0), 0u) << lines[1];
    std::set<std::string> planned;
    for (const csv_row &row : csv_rows(r.out)) planned.insert(row.sat());
    EXPECT_EQ(planned,
              (std::set<std::string>{"ISS (ZARYA)", "NOAA 19", "MOLNIYA 1-91", "METEOSAT-10 (MSG-3)", "GOES 15"}));
}

} // namespace
