/*
 * extras - what vxpass gives besides the pass list: the ephemeris of the
 * satellites, the pointing track of each pass, the sky plot and the
 * timeline pictures.
 */
#include "vxpass.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <thread>

#include "constants.h"
#include "ephemeris.h"
#include "pictures.h"
#include "plot.h"
#include "safewrite.h"
#include "timetext.h"

namespace vxpass {

namespace {

constexpr long TRACK_ROWS_MAX = 50000000;   /* rows of a track or ephemeris report at most */

/* One row of a report of columns: names and cells. */
struct columns {
    std::vector<std::string> names;
    std::vector<bool> numeric;  /* JSON: numbers (or null when empty), else strings */
    std::vector<std::vector<std::string>> rows;
};

std::string render(const request &r, const columns &c)
{
    std::string out;
    if (r.format == report_format::csv) {
        for (size_t i = 0; i < c.names.size(); ++i) out += (i ? "," : "") + c.names[i];
        out += "\r\n";
        for (const auto &row : c.rows) {
            for (size_t i = 0; i < row.size(); ++i) out += (i ? "," : "") + csv_field(row[i]);
            out += "\r\n";
        }
        return out;
    }
    if (r.format == report_format::json) {
        for (const auto &row : c.rows) out += json_line(json_of_cells({c.names, c.numeric}, row));
        return out;
    }
    std::vector<size_t> width(c.names.size());
    auto cells = [](const std::string &s) {
        size_t n = 0;
        for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
        return n;
    };
    for (size_t i = 0; i < c.names.size(); ++i) width[i] = cells(c.names[i]);
    for (const auto &row : c.rows)
        for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], cells(row[i]));
    auto line = [&](const std::vector<std::string> &row) {
        std::string l;
        for (size_t i = 0; i < row.size(); ++i) {
            std::string pad(width[i] - cells(row[i]), ' ');
            l += (i ? "  " : "") + (c.numeric[i] ? pad + row[i] : row[i] + pad);
        }
        while (!l.empty() && l.back() == ' ') l.pop_back();
        return l + "\n";
    };
    out += line(c.names);
    for (const auto &row : c.rows) out += line(row);
    return out;
}

std::string lowered(const std::string &text)
{
    std::string s = text;
    for (char &c : s) c = ascii_lower(c);
    return s;
}

/* The sky plot's file of each station: `file` itself for one; for
 * several, NAME.svg becomes NAME-STATION.svg (the station's blanks and
 * slashes as '_'), and a station whose file would be an earlier one's
 * ("A B" and "A_B", or names that differ in case only, for file systems
 * that ignore case) gets a number: NAME-A_B-2.svg. */
std::vector<std::string> sky_plot_files(const std::string &file, const std::vector<plan_station> &stations)
{
    if (stations.size() == 1) return {file};
    size_t dot = file.rfind('.');
    size_t slash = file.rfind('/');
    bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string stem = has_extension ? file.substr(0, dot) : file, extension = has_extension ? file.substr(dot) : "";
    std::set<std::string> taken;  /* lower case */
    std::vector<std::string> files;
    for (const plan_station &st : stations) {
        std::string tag;
        for (char ch : st.name) tag += (ch == ' ' || ch == '/' || ch == '\\') ? '_' : ch;
        auto numbered = [&](int n) {
            std::string name = stem;
            name += '-';
            name += tag;
            if (n > 1) name.append("-").append(std::to_string(n));
            return name.append(extension);
        };
        int n = 1;
        while (!taken.insert(lowered(numbered(n))).second) ++n;
        files.push_back(numbered(n));
    }
    return files;
}

/* Table times: UTC or the local zone of TZ. */
std::string clock_text(double mjd, bool local) { return report_time_text(mjd, local); }

} // namespace

bool write_ephemeris(const request &r, const inputs &in, const plan_context &ctx,
                     const std::function<bool(const std::string &)> &write, std::string *message,
                     std::vector<std::string> *notes)
{
    const double step = r.ephemeris_s * SECOND_DAYS;
    double steps = std::floor((ctx.options.t1 - ctx.options.t0) / step) + 1;
    if (!(steps * static_cast<double>(in.sats.size() * std::max<size_t>(1, in.stations.size())) <= TRACK_ROWS_MAX)) {
        *message = "ephemeris --step: a step that small gives more than 50 million rows; take a larger one";
        return false;
    }
    ephemeris_request rq;
    rq.t0 = ctx.options.t0;
    rq.t1 = ctx.options.t1;
    rq.step_s = r.ephemeris_s;
    rq.format = r.format == report_format::csv    ? ephemeris_format::csv
                : r.format == report_format::json ? ephemeris_format::json
                                                  : ephemeris_format::table;
    rq.epoch_column = r.all_epochs;
    rq.threads = r.jobs > 0 ? r.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return write_ephemeris_rows(in.sats, in.stations, rq, write, notes);
}

/* The pointing track of each pass: rows every `step` seconds from AOS to
 * LOS and the exact AOS, culmination and LOS. */
bool write_tracks(const request &r, const inputs &in, const plan_context &ctx, const std::vector<plan_pass> &passes,
                  const std::function<bool(const std::string &)> &write, std::string *message)
{
    const double step = r.track_s * SECOND_DAYS;
    double rows = 0.0;
    for (const plan_pass &p : passes) rows += std::floor((p.los.t - p.aos.t) / step) + 4;
    if (!(rows <= TRACK_ROWS_MAX)) {
        *message = "track --step: a step that small gives more than 50 million rows; take a larger one";
        return false;
    }
    columns c;
    track_form form;
    form.downlink_mhz = r.downlink_mhz;
    form.uplink_mhz = r.uplink_mhz;
    form.epoch = r.all_epochs;
    report_columns rc = track_columns(form);
    c.names = rc.names;
    c.numeric = rc.numeric;
    for (const plan_pass &p : passes) {
        const plan_satellite &s = in.sats[p.sat];
        const plan_station &st = in.stations[p.station];
        plan_viewer viewer(s, st);
        for (const auto &[t, event] : pass_track_times(p, r.track_s)) {
            plan_view pv{};
            if (!viewer.at(t, &pv, &ctx.sun, nullptr, true)) continue;
            pv.el_deg = plan_shown_elevation_deg(ctx.options, pv.el_deg);
            c.rows.push_back(
                track_cells(s, st, event, clock_text(t, r.local && r.format == report_format::table), pv, form));
        }
    }
    return write(render(r, c));
}

bool write_sky_plots(const request &r, const inputs &in, const plan_context &ctx, const std::vector<plan_pass> &passes,
                     file_batch *out, std::string *message)
{
    const std::vector<std::string> files = sky_plot_files(r.svg, in.stations);
    if (!r.shown_passes.empty()) {
        /* --pass: numbers each station's plot has, some plot at least. */
        std::vector<size_t> count(in.stations.size(), 0);
        for (const plan_pass &p : passes) ++count[p.station];
        size_t most = *std::max_element(count.begin(), count.end());
        for (size_t n : r.shown_passes)
            if (n > most) {
                *message = "--pass: no pass #" + std::to_string(n) + " (the sky plot" +
                           (in.stations.size() > 1 ? "s have " + std::to_string(most) + " at most)"
                                                   : " has " + std::to_string(most) + ")");
                return false;
            }
    }
    for (size_t k = 0; k < in.stations.size(); ++k)
        if (!out->add(files[k],
                      plot::sky_plot_svg(sky_chart_of(in.sats, in.stations, k, ctx, passes, r.local, r.shown_passes)),
                      message))
            return false;
    return true;
}

bool write_world_map(const request &r, const inputs &in, const plan_context &ctx, const std::vector<plan_pass> &passes,
                     const plot::map_land *land, file_batch *out, std::string *message)
{
    std::set<size_t> drawn;
    for (const plan_pass &p : passes) drawn.insert(p.sat);
    if (drawn.size() > MAP_SATELLITES_MAX) {
        *message = "--map: the passes are of " + std::to_string(drawn.size()) + " satellites, and a map draws at most " +
                   std::to_string(MAP_SATELLITES_MAX) + " (beyond, it is unreadable): choose some with -s, --select or -g";
        return false;
    }
    return out->add(r.map, plot::world_map_svg(map_chart_of_window(in.sats, in.stations, ctx, passes, land, r.local)),
                    message);
}

bool write_timeline(const request &r, const inputs &in, const plan_context &ctx, const std::vector<plan_pass> &passes,
                    file_batch *out, std::string *message)
{
    plot::timeline_chart chart;
    chart.title = "Passes";
    chart.window_start_text = clock_text(ctx.options.t0, r.local);
    chart.window_end_text = clock_text(ctx.options.t1, r.local);
    chart.start_mjd = ctx.options.t0;
    chart.end_mjd = ctx.options.t1;
    chart.twilight_deg = ctx.options.twilight_deg;
    if (r.local) {
        time_t secs = static_cast<time_t>(std::floor((ctx.options.t0 - MJD_1970) * DAY_SECONDS));
        struct tm parts;
        char zone[32];
        if (localtime_r(&secs, &parts) != nullptr) {
            chart.utc_offset_seconds = static_cast<int32_t>(parts.tm_gmtoff);
            if (strftime(zone, sizeof zone, "%Z", &parts) > 0) chart.zone_label = zone;
        }
    }
    for (size_t k = 0; k < in.stations.size(); ++k) {
        plot::timeline_station ts;
        ts.name = in.stations[k].name;
        for (const time_interval &d : ctx.dark[k]) ts.dark.push_back({d.begin, d.end});
        chart.stations.push_back(ts);
    }
    /* A row per satellite and station, in the order of their first pass. */
    std::map<std::pair<size_t, size_t>, size_t> rows;
    for (const plan_pass &p : passes) {
        std::pair<size_t, size_t> key{p.sat, p.station};
        auto [it, added] = rows.emplace(key, chart.rows.size());
        size_t row = it->second;
        if (added) {
            plot::timeline_row tr;
            tr.satellite = in.sats[p.sat].name;
            tr.station = p.station;
            chart.rows.push_back(tr);
        }
        plot::timeline_pass tp;
        tp.aos_mjd = p.aos.t;
        tp.los_mjd = p.los.t;
        tp.max_el_deg = p.tca.el_deg;
        if (p.visible) tp.visible.push_back({p.visible_start, p.visible_end});
        tp.cut_start = (p.flags & PLAN_IN_PROGRESS) != 0;
        tp.cut_end = (p.flags & PLAN_WINDOW_END) != 0;
        chart.rows[row].passes.push_back(tp);
    }
    return out->add(r.timeline, plot::timeline_svg(chart), message);
}

} // namespace vxpass
