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

// Picks the zone label for the headings. Local time uses the zone name in force at the start of
// the first pass, or "local" when there are no passes or the name cannot be had.
clock_text table_clock(bool local, const std::vector<plan_pass> &passes)
{
    if (!local) return {false, "UTC"};
    // localtime_r is not required to read TZ by itself, so the zone is loaded before the first
    // conversion.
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

/* UTF-8 characters, not bytes: the width of a cell. */
size_t cell_width(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

/* A line of the table: cells padded to the columns' widths (`right`
 * marks right-aligned ones; the last, left-aligned, is not padded), two
 * blanks apart, no blank at the end. */
void append_aligned(std::string *out, const std::vector<std::string> &row, const std::vector<size_t> &width,
                    const std::vector<bool> &right)
{
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
        std::string pad(width[i] - cell_width(row[i]), ' ');
        bool last = i + 1 == row.size();
        std::string cell = right[i] ? pad + row[i] : (last ? row[i] : row[i] + pad);
        line += (i == 0 ? "" : "  ") + cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    *out += line + "\n";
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

/* The table's heading and the cells of a pass. With --visible,
 * --magnitudes or --max-mag, the visible part's figures in place of its
 * span; the magnitude where any satellite has one. */
struct table_form {
    const request &r;
    const inputs &in;
    clock_text clock;
    std::string deg;
    bool seeing, with_mag;

    table_form(const request &r_, const inputs &in_, const std::vector<plan_pass> &passes)
        : r(r_), in(in_), clock(table_clock(r_.local, passes)), deg(utf8_locale() ? "\xC2\xB0" : ""),
          seeing(seeing_table(r_)),
          with_mag(seeing && std::any_of(in_.sats.begin(), in_.sats.end(),
                                         [](const plan_satellite &s) { return !std::isnan(s.std_mag); }))
    {}

    std::vector<std::string> heading(std::vector<bool> *right) const
    {
        std::vector<std::string> h = {"Satellite", "Station", "AOS (" + clock.zone + ")", "Az", "Culmination", "El",
                                      "Az",        "LOS",     "Az",                      "Duration", "Sunlit"};
        *right = {false, false, false, true, false, true, true, false, true, true, true};
        if (seeing) {
            if (with_mag) {
                h.emplace_back("Mag");
                right->push_back(true);
            }
            for (const char *point : {"Start", "Highest", "End"}) {
                for (const char *x : {point, "El", "Az", ""}) h.emplace_back(x);
                right->insert(right->end(), {false, true, true, false});
            }
        } else {
            h.emplace_back("Visible");
            right->push_back(false);
        }
        h.emplace_back("Flags");
        right->push_back(false);
        if (seeing) {
            h.emplace_back("Notes");
            right->push_back(false);
        }
        if (r.all_epochs) {
            /* --all-epochs: the set's epoch after the satellite. */
            h.insert(h.begin() + 1, "Epoch (" + clock.zone + ")");
            right->insert(right->begin() + 1, false);
        }
        return h;
    }

    std::vector<std::string> cells(const plan_pass &p) const
    {
        double minutes = p.duration_s / 60.0;
        char dur[32];
        snprintf(dur, sizeof dur, "%.1f min", minutes);
        std::vector<std::string> row = {in.sats[p.sat].name, in.stations[p.station].name, clock.at(p.aos.t, true),
                                        fixed(p.aos.az_deg, 0) + deg, clock.at(p.tca.t, false),
                                        fixed(p.tca.el_deg, 0) + deg, fixed(p.tca.az_deg, 0) + deg,
                                        clock.at(p.los.t, false), fixed(p.los.az_deg, 0) + deg, dur,
                                        fixed(p.sunlit_fraction * 100.0, 0) + "%"};
        if (seeing) {
            std::vector<std::string> c = seeing_cells(p, clock, deg, with_mag);
            row.insert(row.end(), c.begin(), c.end());
        } else {
            row.push_back(p.visible ? clock.at(p.visible_start, false) + "-" + clock.at(p.visible_end, false) : "");
        }
        row.push_back(joined(pass_flag_words(p.flags), " "));
        if (seeing) row.push_back(seeing_notes(p, deg));
        if (r.all_epochs) row.insert(row.begin() + 1, clock.at(in.sats[p.sat].epoch_mjd, true));
        return row;
    }
};

} // namespace

// Asked once and remembered, so a change of locale later in the run has no effect.
bool utf8_locale()
{
    static const bool utf8 = locale_is_utf8();
    return utf8;
}

report_writer::report_writer(const request &r, const inputs &in, std::function<bool(const std::string &)> write,
                             size_t hold_max_bytes)
    : r_(r), in_(in), write_(std::move(write)), hold_max_(hold_max_bytes)
{
}

report_writer::~report_writer() = default;

bool report_writer::add(const plan_pass *p, size_t n)
{
    if (r_.format == report_format::table) {
        /* Aligned over all its rows, the table holds every pass until
         * the end. */
        if (static_cast<double>(held_.size() + n) * static_cast<double>(sizeof(plan_pass)) > static_cast<double>(hold_max_)) {
            over_ = true;
            return false;
        }
        held_.insert(held_.end(), p, p + n);
        return true;
    }
    /* Scripts' forms are written as the passes come, so the text of a
     * large report is never held whole. */
    for (size_t i = 0; i < n; i += REPORT_BLOCK) {
        const plan_pass *first = p + i, *last = p + std::min(n, i + REPORT_BLOCK);
        std::string text = r_.format == report_format::csv ? csv_report(r_, in_, first, last, !started_)
                                                           : json_report(r_, in_, first, last);
        started_ = true;
        if (!write_(text)) return false;
    }
    return true;
}

bool report_writer::finish()
{
    if (r_.format == report_format::csv && !started_) {
        started_ = true;
        return write_(csv_report(r_, in_, nullptr, nullptr, true));
    }
    if (r_.format != report_format::table) return true;
    const table_form form(r_, in_, held_);
    /* The widths over every row first, then the rows a block at a time. */
    std::vector<bool> right;
    const std::vector<std::string> heading = form.heading(&right);
    std::vector<size_t> width(heading.size(), 0);
    auto widen = [&width](const std::vector<std::string> &row) {
        for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], cell_width(row[i]));
    };
    widen(heading);
    for (const plan_pass &p : held_) widen(form.cells(p));
    std::string out;
    append_aligned(&out, heading, width, right);
    for (size_t i = 0; i < held_.size(); ++i) {
        append_aligned(&out, form.cells(held_[i]), width, right);
        if ((i + 1) % REPORT_BLOCK == 0) {
            if (!write_(out)) return false;
            out.clear();
        }
    }
    if (held_.empty()) out += "(no passes in the window)\n";
    if (form.seeing || r_.plan.refraction) out += elevation_note(r_);
    std::vector<plan_pass>().swap(held_);
    return out.empty() || write_(out);
}

} // namespace vxpass
