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

/* A CSV field: quoted when it holds a comma, a quote or a line break. */
std::string csv_field(const std::string &v)
{
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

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

/* The zone of the table's times: UTC, or TZ's at the first pass. */
std::string table_zone(bool local, const plan_pass *first)
{
    if (!local) return "UTC";
    tzset();
    std::string zone = "local";
    if (first != nullptr) {
        time_t secs = static_cast<time_t>(std::llround((first->aos.t - MJD_1970) * DAY_SECONDS));
        struct tm parts;
        char b[32];
        if (localtime_r(&secs, &parts) != nullptr && strftime(b, sizeof b, "%Z", &parts) > 0) zone = b;
    }
    return zone;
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

} // namespace

/* The table's cells of a pass and its heading. */
struct report_writer::table_form {
    const request &r;
    const inputs &in;
    bool local;
    std::string deg;
    std::string zone;

    std::vector<std::string> heading() const
    {
        std::vector<std::string> h = {"Satellite", "Station", "AOS (" + zone + ")", "Az", "Culmination", "El", "Az",
                                      "LOS",       "Az",      "Duration",           "Sunlit", "Visible", "Flags"};
        /* --all-epochs: the set's epoch after the satellite. */
        if (r.all_epochs) h.insert(h.begin() + 1, "Epoch (" + zone + ")");
        return h;
    }

    std::vector<bool> right() const
    {
        std::vector<bool> right = {false, false, false, true, false, true, true, false, true, true, true, false, false};
        if (r.all_epochs) right.insert(right.begin() + 1, false);
        return right;
    }

    std::vector<std::string> cells(const plan_pass &p) const
    {
        auto at = [this](double mjd, bool with_date) { return second_text(mjd, local, with_date); };
        double minutes = p.duration_s / 60.0;
        char dur[32];
        snprintf(dur, sizeof dur, "%.1f min", minutes);
        std::string visible = p.visible ? at(p.visible_start, false) + "-" + at(p.visible_end, false) : "";
        std::vector<std::string> row = {in.sats[p.sat].name,         in.stations[p.station].name,
                                        at(p.aos.t, true),           fixed(p.aos.az_deg, 0) + deg,
                                        at(p.tca.t, false),          fixed(p.tca.el_deg, 0) + deg,
                                        fixed(p.tca.az_deg, 0) + deg, at(p.los.t, false),
                                        fixed(p.los.az_deg, 0) + deg, dur,
                                        fixed(p.sunlit_fraction * 100.0, 0) + "%", visible,
                                        joined(pass_flag_words(p.flags), " ")};
        if (r.all_epochs) row.insert(row.begin() + 1, at(in.sats[p.sat].epoch_mjd, true));
        return row;
    }
};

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
    const table_form form{r_, in_, r_.local, utf8_locale() ? "\xC2\xB0" : "",
                          table_zone(r_.local, held_.empty() ? nullptr : &held_.front())};
    /* The widths over every row first, then the rows a block at a time. */
    const std::vector<std::string> heading = form.heading();
    const std::vector<bool> right = form.right();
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
    std::vector<plan_pass>().swap(held_);
    return out.empty() || write_(out);
}

bool utf8_locale()
{
    static const bool utf8 = locale_is_utf8();
    return utf8;
}

} // namespace vxpass
