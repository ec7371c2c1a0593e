/*
 * passrows - passes and pointing tracks as the rows of the reports and
 * the server's answers.
 */
#include "passrows.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iterator>
#include <string_view>
#include <utility>

#include "constants.h"
#include "ephemeris.h"
#include "timetext.h"
#include "track.h"

namespace {

constexpr double HZ_PER_MHZ = 1e6;

} // namespace

std::string report_fixed(double v, int decimals)
{
    std::string s;
    append_fixed(&s, v, decimals);
    return s;
}

double report_rounded(double v, int decimals)
{
    double scale = std::pow(10.0, decimals);
    double r = std::round(v * scale) / scale;
    // Minus zero compares equal to zero, so -0.001 at 2 decimals comes out as plain 0.0 and not as
    // -0.0 in the JSON.
    return r == 0.0 ? 0.0 : r;
}

// UTC text keeps REPORT_TIME_DECIMALS of the second; local text is cut to the second and ends in
// the zone abbreviation. A time that localtime_r cannot convert falls back to the UTC form.
std::string report_time_text(double mjd, bool local)
{
    if (!local) return iso_time_text(mjd, REPORT_TIME_DECIMALS);
    // The floor matters before 1970: half a second before the epoch gives -1, where a bare cast
    // would cut towards zero and give 0.
    time_t secs = static_cast<time_t>(std::floor((mjd - MJD_1970) * DAY_SECONDS));
    struct tm parts;
    char b[64];
    if (localtime_r(&secs, &parts) == nullptr) return iso_time_text(mjd, REPORT_TIME_DECIMALS);
    strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S %Z", &parts);
    return b;
}

// Rounds to the nearest second, unlike report_time_text, which cuts local times down.
std::string clock_second_text(double mjd, bool local, bool with_date)
{
    // Rounding the day number before it is split into fields lets the carry run through:
    // 23:59:59.6 becomes 00:00:00 of the next day, never a second of 60.
    double whole = std::floor(mjd * DAY_SECONDS + 0.5) / DAY_SECONDS;
    if (!local) {
        std::string t = utc_time_text(whole, 0);
        // Dropping eleven characters removes the date and its separator. Text shorter than 19 is
        // returned whole, which also keeps substr from throwing on a short string.
        return with_date || t.size() < 19 ? t : t.substr(11);
    }
    // The product of a day fraction may land just under the whole second, so it is rounded; a cast
    // could show one second too few.
    time_t secs = static_cast<time_t>(std::llround((whole - MJD_1970) * DAY_SECONDS));
    struct tm parts;
    char b[64];
    if (localtime_r(&secs, &parts) == nullptr) return utc_time_text(whole, 0);
    strftime(b, sizeof b, with_date ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S", &parts);
    return b;
}

// Words come out in the order of PASS_FLAG_WORDS, whatever the bit values. Bits without an entry
// there add nothing, and no flags give an empty list.
std::vector<std::string> pass_flag_words(unsigned flags)
{
    std::vector<std::string> words;
    for (const auto &[flag, word] : PASS_FLAG_WORDS)
        if (flags & flag) words.emplace_back(word);
    return words;
}

// The order is that of append_pass_sky_cells: the part count, 18 cells of the longest part, then
// four values of the satellite, Sun and Moon. A name added or moved here needs the same change
// there.
const char *const PASS_SKY_COLUMNS[] = {
    "visible_parts",     "part_start",       "part_start_az",     "part_start_el",      "part_start_mag",
    "part_start_edge",   "part_highest",     "part_highest_az",   "part_highest_el",    "part_highest_mag",
    "part_end",          "part_end_az",      "part_end_el",       "part_end_mag",       "part_end_edge",
    "part_brightest",    "part_brightest_az", "part_brightest_el", "part_brightest_mag", "std_mag",
    "sun_el",            "moon_el",          "moon_fraction"};
const size_t PASS_SKY_COLUMN_COUNT = std::size(PASS_SKY_COLUMNS);

namespace {

constexpr int ANGLE_DECIMALS = 2;
constexpr int MAGNITUDE_DECIMALS = 2;
constexpr int FRACTION_DECIMALS = 3;

using part_cells = visible_part_cells;

// The comma is written even when the value is not finite, so an unknown number leaves an empty
// cell and later columns stay in place.
void append_number(std::string *out, double v, int decimals)
{
    *out += ',';
    if (std::isfinite(v)) append_fixed(out, v, decimals);
}

// JSON has no NaN or infinity, so a value that is not finite becomes null.
nlohmann::ordered_json json_number(double v, int decimals)
{
    return std::isfinite(v) ? nlohmann::ordered_json(report_rounded(v, decimals)) : nlohmann::ordered_json(nullptr);
}

/* The part's values under `prefix` ("part_" in the rows, "" in a part). */
void put_part_json(nlohmann::ordered_json *j, const std::string &prefix, const part_cells *c)
{
    using nlohmann::ordered_json;
    // Every key is written even without a part or a shown point, with null as its value, so all
    // objects have the same keys. When c is null so is x, and the test of c must come first to
    // keep x from being read.
    auto point = [&](const char *name, const part_cells::point *x, const char *edge, bool with_edge) {
        bool given = c != nullptr && x->shown;
        (*j)[prefix + name] = given ? ordered_json(iso_time_text(x->t, REPORT_TIME_DECIMALS)) : ordered_json(nullptr);
        (*j)[prefix + name + "_az"] = given ? json_number(x->az, ANGLE_DECIMALS) : ordered_json(nullptr);
        (*j)[prefix + name + "_el"] = given ? json_number(x->el, ANGLE_DECIMALS) : ordered_json(nullptr);
        (*j)[prefix + name + "_mag"] = given ? json_number(x->mag, MAGNITUDE_DECIMALS) : ordered_json(nullptr);
        if (with_edge) (*j)[prefix + name + "_edge"] = given ? ordered_json(edge) : ordered_json(nullptr);
    };
    point("start", c ? &c->start : nullptr, c ? c->start_edge : nullptr, true);
    point("highest", c ? &c->highest : nullptr, nullptr, false);
    point("end", c ? &c->end : nullptr, c ? c->end_edge : nullptr, true);
    point("brightest", c ? &c->brightest : nullptr, nullptr, false);
}

} // namespace

// A point in the Earth's shadow keeps its time and direction but loses its magnitude, which
// becomes NAN and so an empty cell or null.
visible_part_cells visible_part_cells_of(const visible_part &v, unsigned flags)
{
    auto point = [](const visible_point &x, bool shown, bool in_shadow) {
        double mag = std::isfinite(x.mag) && !in_shadow ? x.mag : NAN;
        return part_cells::point{shown, x.t, x.az_deg, x.el_deg, mag};
    };
    // The highest point counts as dark only if its time equals a shadowed end exactly. A satellite
    // still climbing into shadow has its highest point at the end, without magnitude; one that
    // culminated earlier keeps it.
    const bool start_dark = v.start_edge == visible_edge::shadow, end_dark = v.end_edge == visible_edge::shadow;
    /* The highest point of a part cut by the shadow is often its end. */
    const bool highest_dark = (start_dark && v.highest.t == v.start.t) || (end_dark && v.highest.t == v.end.t);
    // Start, highest and end are shown for every part; the brightest point only when a finite
    // magnitude exists to rank it by.
    return {point(v.start, true, start_dark), point(v.highest, true, highest_dark), point(v.end, true, end_dark),
            point(v.brightest, std::isfinite(v.brightest.mag), false),
            visible_edge_word(v.start_edge, true, flags), visible_edge_word(v.end_edge, false, flags)};
}

const char *visible_edge_word(visible_edge e, bool start, unsigned flags)
{
    switch (e) {
    case visible_edge::shadow: return "shadow";
    case visible_edge::twilight: return "twilight";
    case visible_edge::pass: break;
    }
    // Reached only when the pass itself bounds the part. If the pass was cut by the search window,
    // the edge is no real rise or set, so the flag for that side decides.
    if (flags & (start ? PLAN_IN_PROGRESS : PLAN_WINDOW_END)) return "window";
    return start ? "rise" : "set";
}

std::string pass_csv_header(bool with_epoch)
{
    std::string h = "satellite,catalog_number,";
    if (with_epoch) h += "epoch,";
    h += "station,aos,aos_az,tca,tca_el,tca_az,los,los_az,duration_s,sunlit_fraction,visible_start,visible_end,flags";
    for (const char *c : PASS_SKY_COLUMNS) h.append(",").append(c);
    return h + "\r\n";
}

void append_pass_sky_cells(std::string *out, const plan_pass &p, const plan_satellite &s)
{
    *out += ',';
    *out += std::to_string(p.parts.size());
    if (p.parts.empty()) {
        // One comma per part column: 5 for start, 4 for highest, 5 for end and 4 for brightest
        // make 18. The count must follow any change of the cells written in the other branch.
        out->append(18, ',');
    } else {
        part_cells c = visible_part_cells_of(p.parts[longest_visible_part(p.parts)], p.flags);
        auto point = [out](const part_cells::point &x, const char *edge) {
            *out += ',';
            if (x.shown) {
                char b[CALENDAR_CHARS_MAX];
                out->append(b, iso_time_chars(x.t, REPORT_TIME_DECIMALS, b));
            }
            append_number(out, x.shown ? x.az : NAN, ANGLE_DECIMALS);
            append_number(out, x.shown ? x.el : NAN, ANGLE_DECIMALS);
            append_number(out, x.shown ? x.mag : NAN, MAGNITUDE_DECIMALS);
            // A null edge means the point has no edge column at all, as for highest and brightest,
            // so not even a comma is written.
            if (edge != nullptr) *out += ',', *out += edge;
        };
        point(c.start, c.start_edge);
        point(c.highest, nullptr);
        point(c.end, c.end_edge);
        point(c.brightest, nullptr);
    }
    append_number(out, s.std_mag, MAGNITUDE_DECIMALS);
    append_number(out, p.sun_el_deg, ANGLE_DECIMALS);
    append_number(out, p.moon_el_deg, ANGLE_DECIMALS);
    append_number(out, p.moon_fraction, FRACTION_DECIMALS);
}

// Carries the values of the CSV row under the same names, in insertion order, and adds the array
// "parts" with every visible part, where the row has room for the longest only.
nlohmann::ordered_json pass_json(const plan_pass &p, const plan_satellite &s, const plan_station &st, bool with_epoch)
{
    using nlohmann::ordered_json;
    ordered_json j;
    j["satellite"] = s.name;
    // Zero stands for a satellite without a catalog number and is given as null.
    j["catalog_number"] = s.catalog_number == 0 ? ordered_json(nullptr) : ordered_json(s.catalog_number);
    if (with_epoch) j["epoch"] = iso_time_text(s.epoch_mjd, REPORT_TIME_DECIMALS);
    j["station"] = st.name;
    j["aos"] = iso_time_text(p.aos.t, REPORT_TIME_DECIMALS);
    j["aos_az"] = report_rounded(p.aos.az_deg, 2);
    j["tca"] = iso_time_text(p.tca.t, REPORT_TIME_DECIMALS);
    j["tca_el"] = report_rounded(p.tca.el_deg, 2);
    j["tca_az"] = report_rounded(p.tca.az_deg, 2);
    j["los"] = iso_time_text(p.los.t, REPORT_TIME_DECIMALS);
    j["los_az"] = report_rounded(p.los.az_deg, 2);
    j["duration_s"] = report_rounded(p.duration_s, 3);
    j["sunlit_fraction"] = report_rounded(p.sunlit_fraction, 3);
    j["visible_start"] =
        p.visible ? ordered_json(iso_time_text(p.visible_start, REPORT_TIME_DECIMALS)) : ordered_json(nullptr);
    j["visible_end"] =
        p.visible ? ordered_json(iso_time_text(p.visible_end, REPORT_TIME_DECIMALS)) : ordered_json(nullptr);
    j["flags"] = pass_flag_words(p.flags);
    j["visible_parts"] = p.parts.size();
    if (p.parts.empty()) {
        put_part_json(&j, "part_", nullptr);
    } else {
        part_cells longest = visible_part_cells_of(p.parts[longest_visible_part(p.parts)], p.flags);
        put_part_json(&j, "part_", &longest);
    }
    j["std_mag"] = json_number(s.std_mag, MAGNITUDE_DECIMALS);
    j["sun_el"] = json_number(p.sun_el_deg, ANGLE_DECIMALS);
    j["moon_el"] = json_number(p.moon_el_deg, ANGLE_DECIMALS);
    j["moon_fraction"] = json_number(p.moon_fraction, FRACTION_DECIMALS);
    // Stays an empty array, not null, for a pass without visible parts. The longest part appears
    // here again, with its keys unprefixed.
    ordered_json parts = ordered_json::array();
    for (const visible_part &v : p.parts) {
        ordered_json part;
        part_cells c = visible_part_cells_of(v, p.flags);
        put_part_json(&part, "", &c);
        parts.push_back(std::move(part));
    }
    j["parts"] = std::move(parts);
    return j;
}

std::string json_line(const nlohmann::ordered_json &j)
{
    // An indent of -1 keeps the object on one line. The replace handler puts a substitute
    // character for invalid UTF-8, as a name may contain, where the default would throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Turns a text row into an object, stopping at the shorter of cells and names. In numeric columns
// an empty cell becomes null, "25544" an integer and "12.50" a double; text columns keep even an
// empty string.
nlohmann::ordered_json json_of_cells(const report_columns &c, const std::vector<std::string> &cells)
{
    nlohmann::ordered_json j;
    for (size_t i = 0; i < cells.size() && i < c.names.size(); ++i) {
        if (!c.numeric[i]) j[c.names[i]] = cells[i];
        else if (cells[i].empty()) j[c.names[i]] = nullptr;
        else if (cells[i].find('.') == std::string::npos) j[c.names[i]] = std::stoll(cells[i]);
        else j[c.names[i]] = std::stod(cells[i]);
    }
    return j;
}

// With AOS at 0 s, LOS at 25 s, culmination at 12 s and a step of 10 s, f gets 0 "aos", 10, 12
// "tca", 20 and 25 "los". The step must be above zero, or the loop would not advance.
void for_each_track_time(const plan_pass &p, double step_s, const std::function<void(const track_time &)> &f)
{
    const double step = step_s * SECOND_DAYS;
    const char *first = (p.flags & PLAN_IN_PROGRESS) ? "start" : "aos";
    /* The culmination goes after every time at or before it. */
    bool tca_given = false;
    auto give = [&](double t, const char *event) {
        if (!tca_given && p.tca.t < t) {
            f({p.tca.t, "tca"});
            tca_given = true;
        }
        f({t, event});
    };
    long j = 0;
    // Each time is computed from the AOS, so rounding errors do not add up over a long pass. The
    // strict compare leaves a step that falls on the LOS to the call below, so it is not given
    // twice.
    for (; p.aos.t + static_cast<double>(j) * step < p.los.t; ++j) give(p.aos.t + static_cast<double>(j) * step, j == 0 ? first : "");
    /* The LOS, which is the AOS too when no step lies before it. */
    give(p.los.t, (p.flags & PLAN_WINDOW_END) ? "end" : j == 0 ? first : "los");
    // Still open only when the culmination is not before the LOS, as in a pass cut off while
    // climbing; it then comes last.
    if (!tca_given) f({p.tca.t, "tca"});
}

std::vector<track_time> pass_track_times(const plan_pass &p, double step_s)
{
    std::vector<track_time> times;
    for_each_track_time(p, step_s, [&times](const track_time &t) { times.push_back(t); });
    return times;
}

// Names and numeric flags are parallel lists, so each insertion is made in both at the same place.
// The order must match track_cells.
report_columns track_columns(const track_form &form)
{
    report_columns c;
    c.names = {"satellite", "catalog_number", "station", "event", "time", "az", "el", "range_km", "range_rate_km_s",
               "sunlit"};
    c.numeric = {false, true, false, false, false, true, true, true, true, false};
    if (form.epoch) {
        c.names.insert(c.names.begin() + 2, "epoch");
        c.numeric.insert(c.numeric.begin() + 2, false);
    }
    // A frequency of zero means the link is not tuned and gets no column; track_cells makes the
    // same test, which keeps rows and header equally long.
    for (const auto &[tuned, name] : {std::pair{form.downlink_mhz > 0.0, "downlink_hz"},
                                      std::pair{form.uplink_mhz > 0.0, "uplink_hz"}})
        if (tuned) {
            c.names.emplace_back(name);
            c.numeric.push_back(true);
        }
    return c;
}

std::vector<std::string> track_cells(const plan_satellite &s, const plan_station &st, const char *event,
                                     const std::string &time_text, const plan_view &v, const track_form &form)
{
    std::vector<std::string> row = {s.name, catalog_text(s)};
    if (form.epoch) row.push_back(iso_time_text(s.epoch_mjd, REPORT_TIME_DECIMALS));
    // Elements of a braced list are const, so the loop takes each as a copy, which can then be
    // moved into the row.
    for (std::string cell : {st.name, std::string(event), time_text, report_fixed(v.az_deg, 2),
                             report_fixed(v.el_deg, 2), report_fixed(v.range_km, 3),
                             report_fixed(v.range_rate_km_s, 6), std::string(v.sunlit ? "yes" : "no")})
        row.push_back(std::move(cell));
    if (form.downlink_mhz > 0.0)
        row.push_back(std::to_string(whole_hz(downlink_hz(form.downlink_mhz * HZ_PER_MHZ, v.range_rate_km_s))));
    if (form.uplink_mhz > 0.0)
        row.push_back(std::to_string(whole_hz(uplink_hz(form.uplink_mhz * HZ_PER_MHZ, v.range_rate_km_s))));
    return row;
}
