/*
 * output - the report as an aligned table for people, RFC 4180 CSV or
 * one JSON object per line for scripts.
 */
#include "vxpass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "constants.h"
#include "ephemeris.h"
#include "locale_utf8.h"
#include "timetext.h"
#include "track.h"
#include "visible.h"

namespace vxpass {

namespace {

constexpr int TIME_DECIMALS = REPORT_TIME_DECIMALS;
constexpr size_t CSV_ROW_GUESS = 300;  /* bytes of a row, to reserve the text at once */
constexpr size_t REPORT_BLOCK = 4096;  /* passes written at a time */

std::string joined(const std::vector<std::string> &words, const char *separator)
{
    std::string s;
    for (size_t i = 0; i < words.size(); ++i) s += (i == 0 ? "" : separator) + words[i];
    return s;
}

std::string csv_report(const request &r, const inputs &in, const plan_pass *first, const plan_pass *last, bool header)
{
    /* --all-epochs: the set's epoch after the catalogue number. */
    std::string out = header ? pass_csv_header(r.all_epochs) : "";
    out.reserve(out.size() + static_cast<size_t>(last - first) * CSV_ROW_GUESS);
    /* Each name's field once, not once a pass. */
    std::vector<std::string> sats(in.sats.size()), stations(in.stations.size());
    auto sat_field = [&](size_t i) -> const std::string & {
        if (sats[i].empty()) {
            sats[i] = csv_field(in.sats[i].name) + "," + catalog_text(in.sats[i]) + ",";
            if (r.all_epochs) sats[i] += iso_time_text(in.sats[i].epoch_mjd, TIME_DECIMALS) + ",";
        }
        return sats[i];
    };
    auto station_field = [&](size_t i) -> const std::string & {
        if (stations[i].empty()) stations[i] = csv_field(in.stations[i].name) + ",";
        return stations[i];
    };
    auto time = [&out](double t) {
        char b[CALENDAR_CHARS_MAX];
        out.append(b, iso_time_chars(t, TIME_DECIMALS, b));
        out += ',';
    };
    auto number = [&out](double v, int decimals) {
        append_fixed(&out, v, decimals);
        out += ',';
    };
    for (const plan_pass *it = first; it != last; ++it) {
        const plan_pass &p = *it;
        out += sat_field(p.sat);
        out += station_field(p.station);
        time(p.aos.t);
        number(p.aos.az_deg, 2);
        time(p.tca.t);
        number(p.tca.el_deg, 2);
        number(p.tca.az_deg, 2);
        time(p.los.t);
        number(p.los.az_deg, 2);
        number(p.duration_s, 3);
        number(p.sunlit_fraction, 3);
        if (p.visible) {
            time(p.visible_start);
            time(p.visible_end);
        } else {
            out += ",,";
        }
        const char *separator = "";
        for (const auto &[flag, word] : PASS_FLAG_WORDS)
            if (p.flags & flag) {
                out += separator;
                out += word;
                separator = ";";
            }
        append_pass_sky_cells(&out, p, in.sats[p.sat]);
        out += "\r\n";
    }
    return out;
}

std::string json_report(const request &r, const inputs &in, const plan_pass *first, const plan_pass *last)
{
    std::string out;
    for (const plan_pass *it = first; it != last; ++it)
        out += json_line(pass_json(*it, in.sats[it->sat], in.stations[it->station], r.all_epochs));
    return out;
}

/* A time of the table: UTC, or the local zone of TZ. */
struct clock_text {
    bool local;
    std::string zone;  /* label of the column headings */

    std::string at(double mjd, bool with_date) const { return second_text(mjd, local, with_date); }
};

clock_text table_clock(bool local, const std::vector<plan_pass> &passes)
{
    if (!local) return {false, "UTC"};
    tzset();
    std::string zone = "local";
    if (!passes.empty()) {
        time_t secs = static_cast<time_t>(std::llround((passes.front().aos.t - MJD_1970) * DAY_SECONDS));
        struct tm parts;
        char b[32];
        if (localtime_r(&secs, &parts) != nullptr && strftime(b, sizeof b, "%Z", &parts) > 0) zone = b;
    }
    return {true, zone};
}

/* Columns padded to their widest cell; `right` marks right-aligned ones. */
std::string aligned(const std::vector<std::vector<std::string>> &rows, const std::vector<bool> &right)
{
    std::vector<size_t> width(right.size(), 0);
    auto cells = [](const std::string &s) {
        size_t n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;  /* UTF-8 characters, not bytes */
        return n;
    };
    for (const auto &row : rows)
        for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], cells(row[i]));
    std::string out;
    for (const auto &row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            std::string pad(width[i] - cells(row[i]), ' ');
            bool last = i + 1 == row.size();
            std::string cell = right[i] ? pad + row[i] : (last ? row[i] : row[i] + pad);
            line += (i == 0 ? "" : "  ") + cell;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

/* The Moon makes a note of the table when it is up and more than half lit. */
constexpr double MOON_NOTE_FRACTION = 0.5;

/* The table's cells of the longest visible part: its start, highest
 * point and end, each a time, an elevation, an azimuth and its compass
 * point, after the brightest magnitude (with_mag); empty cells without a
 * visible part. */
std::vector<std::string> seeing_cells(const plan_pass &p, const clock_text &clock, const std::string &deg,
                                      bool with_mag)
{
    std::vector<std::string> cells;
    if (with_mag) {
        double brightest = HUGE_VAL;
        if (!p.parts.empty()) brightest = p.parts[longest_visible_part(p.parts)].brightest.mag;
        cells.push_back(std::isfinite(brightest) ? fixed(brightest, 1) : "");
    }
    if (p.parts.empty()) {
        cells.resize(cells.size() + 12);
        return cells;
    }
    const visible_part &v = p.parts[longest_visible_part(p.parts)];
    for (const visible_point *x : {&v.start, &v.highest, &v.end}) {
        cells.push_back(clock.at(x->t, false));
        cells.push_back(fixed(x->el_deg, 0) + deg);
        cells.push_back(fixed(x->az_deg, 0) + deg);
        cells.emplace_back(compass_point(x->az_deg));
    }
    return cells;
}

/* The notes of a pass in the visible form: the Moon up and more than half
 * lit, more than one visible part. */
std::string seeing_notes(const plan_pass &p, const std::string &deg)
{
    std::vector<std::string> notes;
    if (std::isgreater(p.moon_el_deg, 0.0) && std::isgreater(p.moon_fraction, MOON_NOTE_FRACTION))
        notes.push_back("Moon " + fixed(p.moon_fraction * 100.0, 0) + "% at " + fixed(p.moon_el_deg, 0) + deg);
    if (p.parts.size() > 1) notes.push_back(std::to_string(p.parts.size()) + " visible parts, the longest shown");
    return joined(notes, "; ");
}

/* The line under the table that says how its elevations are meant. */
std::string elevation_note(const request &r)
{
    if (!r.plan.refraction) return "Elevations are geometric (no refraction).\n";
    return "Elevations are apparent: refracted for " + short_decimal(r.plan.atmosphere.pressure_mbar) + " mbar and " +
           short_decimal(r.plan.atmosphere.temperature_c) + " degrees Celsius (Bennett).\n";
}

std::string table_report(const request &r, const inputs &in, const std::vector<plan_pass> &passes)
{
    const std::string deg = utf8_locale() ? "\xC2\xB0" : "";
    clock_text clock = table_clock(r.local, passes);
    /* With --visible, --magnitudes or --max-mag, the visible part's
     * figures in place of its span; the magnitude where any satellite has
     * one. */
    const bool seeing = seeing_table(r);
    const bool with_mag = seeing && std::any_of(in.sats.begin(), in.sats.end(),
                                                [](const plan_satellite &s) { return !std::isnan(s.std_mag); });
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"Satellite", "Station", "AOS (" + clock.zone + ")", "Az", "Culmination", "El", "Az", "LOS", "Az",
                    "Duration", "Sunlit"});
    std::vector<bool> right = {false, false, false, true, false, true, true, false, true, true, true};
    if (seeing) {
        if (with_mag) {
            rows[0].emplace_back("Mag");
            right.push_back(true);
        }
        for (const char *point : {"Start", "Highest", "End"}) {
            for (const char *h : {point, "El", "Az", ""}) rows[0].emplace_back(h);
            right.insert(right.end(), {false, true, true, false});
        }
    } else {
        rows[0].emplace_back("Visible");
        right.push_back(false);
    }
    rows[0].emplace_back("Flags");
    right.push_back(false);
    if (seeing) {
        rows[0].emplace_back("Notes");
        right.push_back(false);
    }
    for (const plan_pass &p : passes) {
        double minutes = p.duration_s / 60.0;
        char dur[32];
        snprintf(dur, sizeof dur, "%.1f min", minutes);
        std::vector<std::string> row = {in.sats[p.sat].name, in.stations[p.station].name, clock.at(p.aos.t, true),
                                        fixed(p.aos.az_deg, 0) + deg, clock.at(p.tca.t, false),
                                        fixed(p.tca.el_deg, 0) + deg, fixed(p.tca.az_deg, 0) + deg,
                                        clock.at(p.los.t, false), fixed(p.los.az_deg, 0) + deg, dur,
                                        fixed(p.sunlit_fraction * 100.0, 0) + "%"};
        if (seeing) {
            std::vector<std::string> cells = seeing_cells(p, clock, deg, with_mag);
            row.insert(row.end(), cells.begin(), cells.end());
        } else {
            row.push_back(p.visible ? clock.at(p.visible_start, false) + "-" + clock.at(p.visible_end, false) : "");
        }
        row.push_back(joined(pass_flag_words(p.flags), " "));
        if (seeing) row.push_back(seeing_notes(p, deg));
        rows.push_back(std::move(row));
    }
    if (r.all_epochs) {
        /* --all-epochs: the set's epoch after the satellite. */
        rows[0].insert(rows[0].begin() + 1, "Epoch (" + clock.zone + ")");
        for (size_t i = 0; i < passes.size(); ++i)
            rows[i + 1].insert(rows[i + 1].begin() + 1, clock.at(in.sats[passes[i].sat].epoch_mjd, true));
        right.insert(right.begin() + 1, false);
    }
    std::string out = aligned(rows, right);
    if (passes.empty()) out += "(no passes in the window)\n";
    if (seeing || r.plan.refraction) out += elevation_note(r);
    return out;
}

} // namespace

bool utf8_locale()
{
    static const bool utf8 = locale_is_utf8();
    return utf8;
}

bool write_report(const request &r, const inputs &in, const std::vector<plan_pass> &passes,
                  const std::function<bool(const std::string &)> &write)
{
    if (r.format == report_format::table) return write(table_report(r, in, passes));
    /* Scripts' forms are written a block of passes at a time, so the text
     * of a large report is never held whole. */
    size_t n = passes.size();
    for (size_t i = 0; i < n || i == 0; i += REPORT_BLOCK) {
        const plan_pass *first = passes.data() + i, *last = passes.data() + std::min(n, i + REPORT_BLOCK);
        std::string text = r.format == report_format::csv ? csv_report(r, in, first, last, i == 0)
                                                          : json_report(r, in, first, last);
        if (!write(text)) return false;
        if (n == 0) break;
    }
    return true;
}

} // namespace vxpass
