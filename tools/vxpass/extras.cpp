/*
 * extras - what vxpass gives besides the pass list: the ephemeris of the
 * satellites, the pointing track of each pass, the sky plot and the
 * timeline pictures.
 */
#include "vxpass.h"

#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "constants.h"
#include "ephemeris.h"
#include "fixedtext.h"
#include "plot.h"
#include "safewrite.h"
#include "timetext.h"
#include "track.h"

namespace vxpass {

namespace {

constexpr int TIME_DECIMALS = 3;
constexpr double SKY_SAMPLE_S = 1.0;        /* sky plot tracks: a sample a second (under a degree near the zenith) */
constexpr size_t SKY_SAMPLES_MAX = 2000;    /* a long pass is sampled at most so often */
constexpr long TRACK_ROWS_MAX = 50000000;   /* rows of a track or ephemeris report at most */
constexpr double HZ_PER_MHZ = 1e6;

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
        for (const auto &row : c.rows) {
            nlohmann::ordered_json j;
            for (size_t i = 0; i < row.size(); ++i) {
                if (!c.numeric[i]) j[c.names[i]] = row[i];
                else if (row[i].empty()) j[c.names[i]] = nullptr;
                /* Whole numbers (catalogue numbers, hertz) as integers, as the pass list writes them. */
                else if (row[i].find('.') == std::string::npos) j[c.names[i]] = std::stoll(row[i]);
                else j[c.names[i]] = std::stod(row[i]);
            }
            out += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        }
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

/* The epoch column of --all-epochs, after the catalogue number. */
void with_epoch(columns *c)
{
    c->names.insert(c->names.begin() + 2, "epoch");
    c->numeric.insert(c->numeric.begin() + 2, false);
}

/* A satellite's epoch as the reports write times. */
std::string epoch_text(const plan_satellite &s) { return iso_time_text(s.epoch_mjd, TIME_DECIMALS); }

/* The light of a sample for the pictures. */
plot::light light_at(bool sunlit, double t, const std::vector<time_interval> &dark)
{
    if (!sunlit) return plot::light::shadow;
    for (const time_interval &d : dark)
        if (t >= d.begin && t <= d.end) return plot::light::visible;
    return plot::light::sunlit;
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
std::string clock_text(double mjd, bool local)
{
    if (!local) return iso_time_text(mjd, TIME_DECIMALS);
    time_t secs = static_cast<time_t>(std::floor((mjd - MJD_1970) * DAY_SECONDS));
    struct tm parts;
    char b[64];
    if (localtime_r(&secs, &parts) == nullptr) return iso_time_text(mjd, TIME_DECIMALS);
    strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S %Z", &parts);
    return b;
}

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
    c.names = {"satellite", "catalog_number", "station", "event", "time", "az", "el", "range_km", "range_rate_km_s",
               "sunlit"};
    c.numeric = {false, true, false, false, false, true, true, true, true, false};
    /* The Doppler-shifted link frequencies asked for, in Hz. */
    const bool down = r.downlink_mhz > 0.0, up = r.uplink_mhz > 0.0;
    for (const auto &[wanted, name] : {std::pair{down, "downlink_hz"}, std::pair{up, "uplink_hz"}})
        if (wanted) {
            c.names.push_back(name);
            c.numeric.push_back(true);
        }
    if (r.all_epochs) with_epoch(&c);
    for (const plan_pass &p : passes) {
        const plan_satellite &s = in.sats[p.sat];
        const plan_station &st = in.stations[p.station];
        plan_viewer viewer(s, st);
        std::vector<std::pair<double, const char *>> times;
        for (long j = 0; p.aos.t + static_cast<double>(j) * step < p.los.t; ++j)
            times.emplace_back(p.aos.t + static_cast<double>(j) * step, "");
        times.emplace_back(p.los.t, "los");
        times.front().second = "aos";
        if (p.flags & PLAN_IN_PROGRESS) times.front().second = "start";
        if (p.flags & PLAN_WINDOW_END) times.back().second = "end";
        times.emplace_back(p.tca.t, "tca");
        std::stable_sort(times.begin(), times.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[t, event] : times) {
            plan_view pv{};
            if (!viewer.at(t, &pv, &ctx.sun, nullptr, true)) continue;
            std::vector<std::string> row = {s.name, catalog_text(s), st.name, event, clock_text(t, r.local && r.format == report_format::table),
                                            fixed(pv.az_deg, 2), fixed(pv.el_deg, 2), fixed(pv.range_km, 3),
                                            fixed(pv.range_rate_km_s, 6), pv.sunlit ? "yes" : "no"};
            if (down) row.push_back(std::to_string(whole_hz(downlink_hz(r.downlink_mhz * HZ_PER_MHZ, pv.range_rate_km_s))));
            if (up) row.push_back(std::to_string(whole_hz(uplink_hz(r.uplink_mhz * HZ_PER_MHZ, pv.range_rate_km_s))));
            if (r.all_epochs) row.insert(row.begin() + 2, epoch_text(s));
            c.rows.push_back(std::move(row));
        }
    }
    return write(render(r, c));
}

bool write_sky_plots(const request &r, const inputs &in, const plan_context &ctx, const std::vector<plan_pass> &passes,
                     file_batch *out, std::string *message)
{
    const std::vector<std::string> files = sky_plot_files(r.svg, in.stations);
    for (size_t k = 0; k < in.stations.size(); ++k) {
        const plan_station &st = in.stations[k];
        plot::sky_chart chart;
        chart.station = {st.name, st.geo.lat_deg, st.geo.lon_deg, st.geo.height_m};
        chart.window_start_text = clock_text(ctx.options.t0, r.local);
        chart.window_end_text = clock_text(ctx.options.t1, r.local);
        chart.horizon_deg = ctx.options.horizon_deg;
        for (const plan_pass &p : passes) {
            if (p.station != k) continue;
            const plan_satellite &s = in.sats[p.sat];
            plan_viewer viewer(s, st);
            plot::sky_pass sp;
            sp.name = s.name;
            double span = p.los.t - p.aos.t;
            size_t n = std::min(SKY_SAMPLES_MAX, static_cast<size_t>(std::ceil(span / (SKY_SAMPLE_S * SECOND_DAYS))) + 1);
            for (size_t i = 0; i <= n; ++i) {
                double t = i == n ? p.los.t : p.aos.t + span * static_cast<double>(i) / static_cast<double>(n);
                plan_view pv{};
                if (!viewer.at(t, &pv, &ctx.sun)) continue;
                sp.track.push_back({pv.az_deg, pv.el_deg, light_at(pv.sunlit, t, ctx.dark[k])});
            }
            auto hhmm = [&](double t) { return second_text(t, r.local, false); };
            sp.aos_text = hhmm(p.aos.t);
            sp.culmination_text = hhmm(p.tca.t);
            sp.los_text = hhmm(p.los.t);
            sp.culmination_az_deg = p.tca.az_deg;
            sp.culmination_el_deg = p.tca.el_deg;
            sp.cut_start = (p.flags & PLAN_IN_PROGRESS) != 0;
            sp.cut_end = (p.flags & PLAN_WINDOW_END) != 0;
            sp.always_up = (p.flags & PLAN_ALWAYS_UP) != 0;
            chart.passes.push_back(std::move(sp));
        }
        if (!out->add(files[k], plot::sky_plot_svg(chart), message)) return false;
    }
    return true;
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
