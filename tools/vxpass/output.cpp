/*
 * output - the report as an aligned table for people, RFC 4180 CSV or
 * one JSON object per line for scripts.
 */
#include "vxpass.h"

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

namespace vxpass {

namespace {

constexpr int TIME_DECIMALS = REPORT_TIME_DECIMALS;
constexpr size_t CSV_ROW_GUESS = 220;  /* bytes of a row, to reserve the text at once */
constexpr size_t REPORT_BLOCK = 4096;  /* passes written at a time */
constexpr const char *CSV_HEADER =
    "satellite,catalog_number,station,aos,aos_az,tca,tca_el,tca_az,los,los_az,duration_s,sunlit_fraction,"
    "visible_start,visible_end,flags\r\n";

std::string joined(const std::vector<std::string> &words, const char *separator)
{
    std::string s;
    for (size_t i = 0; i < words.size(); ++i) s += (i == 0 ? "" : separator) + words[i];
    return s;
}

std::string csv_report(const request &r, const inputs &in, const plan_pass *first, const plan_pass *last, bool header)
{
    std::string out = header ? CSV_HEADER : "";
    /* --all-epochs: the set's epoch after the catalogue number. */
    if (header && r.all_epochs) out.insert(out.find(",station,") + 1, "epoch,");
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

std::string table_report(const request &r, const inputs &in, const std::vector<plan_pass> &passes)
{
    const std::string deg = utf8_locale() ? "\xC2\xB0" : "";
    clock_text clock = table_clock(r.local, passes);
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"Satellite", "Station", "AOS (" + clock.zone + ")", "Az", "Culmination", "El", "Az", "LOS", "Az",
                    "Duration", "Sunlit", "Visible", "Flags"});
    for (const plan_pass &p : passes) {
        double minutes = p.duration_s / 60.0;
        char dur[32];
        snprintf(dur, sizeof dur, "%.1f min", minutes);
        std::string visible = p.visible ? clock.at(p.visible_start, false) + "-" + clock.at(p.visible_end, false) : "";
        rows.push_back({in.sats[p.sat].name, in.stations[p.station].name, clock.at(p.aos.t, true),
                        fixed(p.aos.az_deg, 0) + deg, clock.at(p.tca.t, false), fixed(p.tca.el_deg, 0) + deg,
                        fixed(p.tca.az_deg, 0) + deg, clock.at(p.los.t, false), fixed(p.los.az_deg, 0) + deg, dur,
                        fixed(p.sunlit_fraction * 100.0, 0) + "%", visible, joined(pass_flag_words(p.flags), " ")});
    }
    std::vector<bool> right = {false, false, false, true, false, true, true, false, true, true, true, false, false};
    if (r.all_epochs) {
        /* --all-epochs: the set's epoch after the satellite. */
        rows[0].insert(rows[0].begin() + 1, "Epoch (" + clock.zone + ")");
        for (size_t i = 0; i < passes.size(); ++i)
            rows[i + 1].insert(rows[i + 1].begin() + 1, clock.at(in.sats[passes[i].sat].epoch_mjd, true));
        right.insert(right.begin() + 1, false);
    }
    std::string out = aligned(rows, right);
    if (passes.empty()) out += "(no passes in the window)\n";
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
