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

// Both row checks compare in floating point against this limit: 50000000 rows pass, one more is
// refused. Their messages spell out "50 million", so change them along with it.
constexpr long TRACK_ROWS_MAX = 50000000;   /* rows of a track or ephemeris report at most */
// The text is written once it reaches this size, so a block can run over by part of a row.
constexpr size_t TRACK_TEXT_BLOCK = 1 << 20;  /* bytes of a track's text written at a time */

/* UTF-8 characters, not bytes: the width of a cell. */
size_t cells_of(const std::string &s)
{
    size_t n = 0;
    // A UTF-8 continuation byte has the form 10xxxxxx and is not counted. "é" is C3 A9: C3 & C0 is
    // C0 and counts, A9 & C0 is 80 and does not, which gives one cell.
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
}

std::string lowered(const std::string &text)
{
    std::string s = text;
    for (char &c : s) c = ascii_lower(c);
    return s;
}

/* Table times: UTC or the local zone of TZ. */
std::string clock_text(double mjd, bool local) { return report_time_text(mjd, local); }

} // namespace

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
    // A dot counts as the start of an extension only after the last slash. In "out.d/sky" the dot
    // belongs to the directory, so the whole path is the stem and the extension stays empty.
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
        // The set holds lower-case names while the files keep their own case. With sky.svg, the
        // stations "A B", "A_B" and "a b" get sky-A_B.svg, sky-A_B-2.svg and sky-a_b-3.svg.
        // Testing the full numbered name also catches a station whose own name ends in "-2".
        int n = 1;
        while (!taken.insert(lowered(numbered(n))).second) ++n;
        files.push_back(numbered(n));
    }
    return files;
}

// Estimates the rows before any track is computed: the time the satellites are up divided by the
// step, plus four rows a pass. Half a day up at a 10 s step with 100 passes gives 4320 + 400 =
// 4720 rows.
bool check_track_rows(const request &r, const inputs &in, std::string *message)
{
    plan_options o = r.plan;
    o.t0 = in.t0;
    o.t1 = in.t1;
    const pass_estimate e = estimate_passes(in.sats, in.stations, o, 0.0, thread_count(r));
    const double rows = e.up_days / (r.track_s * SECOND_DAYS) + 4.0 * e.passes;
    // Written as a negated <= so that a NaN estimate is refused too.
    if (!(rows <= TRACK_ROWS_MAX)) {
        char about[32];
        snprintf(about, sizeof about, "%.0f", rows);
        *message = std::string("track --step: a step that small gives more than 50 million rows (about ") + about +
                   (e.sampled ? ", from a sample of the passes" : "") + "); take a larger one";
        return false;
    }
    return true;
}

bool write_ephemeris(const request &r, const inputs &in, const plan_context &ctx,
                     const std::function<bool(const std::string &)> &write, std::string *message,
                     std::vector<std::string> *notes)
{
    const double step = r.ephemeris_s * SECOND_DAYS;
    // The added one counts the row at the window's start: a day at a step of 7000 s is 12.3 steps,
    // floored to 12, so 13 times.
    double steps = std::floor((ctx.options.t1 - ctx.options.t0) / step) + 1;
    // Without stations the product still counts one row per satellite and time, which is what the
    // max is for; a plain product would be zero and let any step through.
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

// The column names and, later, each row's cells are made from the same form_, which keeps names
// and cells in step. Fill in form_ before track_columns() is called.
track_writer::track_writer(const request &r, const inputs &in, const plan_context &ctx,
                           std::function<bool(const std::string &)> write, size_t hold_max_bytes)
    : r_(r), in_(in), ctx_(ctx), write_(std::move(write)), hold_max_(hold_max_bytes)
{
    form_.downlink_mhz = r.downlink_mhz;
    form_.uplink_mhz = r.uplink_mhz;
    form_.epoch = r.all_epochs;
    columns_ = track_columns(form_);
}

// Computes the rows of one pass afresh at each call and keeps none of them. finish() calls it
// twice for a held pass and relies on getting the same cells both times, because its padding is a
// subtraction of unsigned sizes.
void track_writer::rows_of(const plan_pass &p, const std::function<void(const std::vector<std::string> &)> &row) const
{
    const plan_satellite &s = in_.sats[p.sat];
    const plan_station &st = in_.stations[p.station];
    plan_viewer viewer(s, st);
    const bool local = r_.local && r_.format == report_format::table;
    for_each_track_time(p, r_.track_s, [&](const track_time &tt) {
        plan_view pv{};
        // A time at which the viewer gives no view is left out, and the pass goes on with its next
        // time.
        if (!viewer.at(tt.t, &pv, &ctx_.sun, nullptr, true)) return;
        pv.el_deg = plan_shown_elevation_deg(ctx_.options, pv.el_deg);
        row(track_cells(s, st, tt.event, clock_text(tt.t, local), pv, form_));
    });
}

bool track_writer::add(const plan_pass *passes, size_t count)
{
    // The limit is tested before the batch is copied, and a batch that does not fit is refused
    // whole. If a pass took 200 bytes and the limit were 1000, five passes would fit and a sixth
    // would set over_, by which the caller tells this from a failed write.
    if (r_.format == report_format::table) {
        /* Aligned over all its rows, the table holds its passes; their
         * rows are made twice, for the widths and for the text. */
        if (static_cast<double>(held_.size() + count) * static_cast<double>(sizeof(plan_pass)) >
            static_cast<double>(hold_max_)) {
            over_ = true;
            return false;
        }
        held_.insert(held_.end(), passes, passes + count);
        return true;
    }
    const report_columns &c = columns_;
    std::string out;
    // The header goes out with the first batch; started_ keeps later batches from repeating it and
    // tells finish() whether it is still owed.
    if (r_.format == report_format::csv && !started_) {
        for (size_t i = 0; i < c.names.size(); ++i) out += (i ? "," : "") + c.names[i];
        out += "\r\n";
    }
    started_ = true;
    bool ok = true;
    for (const plan_pass *p = passes; p != passes + count && ok; ++p)
        rows_of(*p, [&](const std::vector<std::string> &row) {
            // The row callback cannot end the walk through a pass, so after a failed write the
            // remaining rows of that pass are dropped here and the loop over passes then stops.
            if (!ok) return;
            if (r_.format == report_format::csv) {
                for (size_t i = 0; i < row.size(); ++i) out += (i ? "," : "") + csv_field(row[i]);
                out += "\r\n";
            } else {
                out += json_line(json_of_cells(c, row));
            }
            if (out.size() >= TRACK_TEXT_BLOCK) {
                ok = write_(out);
                out.clear();
            }
        });
    // Whatever is left below the block size is written now, so no text is carried from one call to
    // the next.
    return ok && (out.empty() || write_(out));
}

// To be called once, after the last add(). CSV gets its header here if no batch came, JSON needs
// nothing more, and the table is written only now, since its column widths depend on all its rows.
bool track_writer::finish()
{
    const report_columns &c = columns_;
    if (r_.format == report_format::csv && !started_) {
        std::string out;
        for (size_t i = 0; i < c.names.size(); ++i) out += (i ? "," : "") + c.names[i];
        started_ = true;
        return write_(out + "\r\n");
    }
    if (r_.format != report_format::table) return true;
    // First walk over the held passes: each column becomes as wide as its name or its widest cell,
    // counted in characters. The second walk, below, writes the text.
    std::vector<size_t> width(c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) width[i] = cells_of(c.names[i]);
    for (const plan_pass &p : held_)
        rows_of(p, [&](const std::vector<std::string> &row) {
            for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], cells_of(row[i]));
        });
    std::string out;
    auto line = [&](const std::vector<std::string> &row) {
        // Marks where this line begins, so that trimming trailing blanks stops there and back() is
        // not called on an empty string.
        const size_t start = out.size();
        for (size_t i = 0; i < row.size(); ++i) {
            // Numbers are padded on the left and text on the right: in a column 8 wide, the number
            // 12.5 gets four blanks in front.
            std::string pad(width[i] - cells_of(row[i]), ' ');
            out += (i ? "  " : "") + (c.numeric[i] ? pad + row[i] : row[i] + pad);
        }
        while (out.size() > start && out.back() == ' ') out.pop_back();
        out += "\n";
    };
    line(c.names);
    bool ok = true;
    for (size_t i = 0; i < held_.size() && ok; ++i)
        rows_of(held_[i], [&](const std::vector<std::string> &row) {
            if (!ok) return;
            line(row);
            if (out.size() >= TRACK_TEXT_BLOCK) {
                ok = write_(out);
                out.clear();
            }
        });
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<plan_pass>().swap(held_);
    return ok && (out.empty() || write_(out));
}

// Only the pictures that were asked for get their per-station or per-satellite storage. add()
// tests the same flags before it indexes these vectors.
picture_keeper::picture_keeper(const request &r, const inputs &in)
    : r_(r), in_(in), sky_(!r.svg.empty()), timeline_(!r.timeline.empty()), map_(!r.map.empty())
{
    if (sky_) {
        sky_passes_.resize(in.stations.size());
        sky_left_.assign(in.stations.size(), 0);
    }
    if (map_) map_seen_.assign(in.sats.size(), false);
}

// Keeps what the pictures will draw while the passes stream by, and only counts the rest, so
// memory stays bounded however long the report is. The limits keep whichever passes come first, so
// the order of the calls decides what is drawn.
void picture_keeper::add(const plan_pass *passes, size_t count)
{
    for (const plan_pass *p = passes; p != passes + count; ++p) {
        if (map_) {
            // Past the limit a pass is still kept if it is its satellite's first. With a limit of
            // 3, satellites A A B A C keep A A B and C, and one pass is counted as left out.
            if (map_passes_.size() < MAP_PASSES_MAX || !map_seen_[p->sat]) {
                map_passes_.push_back(*p);
                map_seen_[p->sat] = true;
            } else {
                ++map_left_;
            }
        }
        if (sky_) {
            std::vector<plan_pass> &kept = sky_passes_[p->station];
            if (kept.size() < plot::SKY_PLOT_PASSES_MAX) kept.push_back(*p);
            else ++sky_left_[p->station];
        }
        if (!timeline_) continue;
        /* A row per satellite and station, in the order of their first
         * pass: the first rows the timeline shows hold their passes. */
        auto [it, added] = row_of_.emplace(std::make_pair(p->sat, p->station), row_of_.size());
        // A new pair's number is the count of pairs before it, so rows_ and row_of_ grow in step
        // until the limit. With two rows at most, the third pair gets number 2, which is not below
        // rows_.size(), and its passes go to more_row_passes_.
        if (added && rows_.size() < plot::TIMELINE_MAX_ROWS) rows_.push_back({p->sat, p->station, {}});
        if (it->second >= rows_.size()) ++more_row_passes_;
        else if (row_passes_ >= plot::TIMELINE_MAX_PASSES) ++more_passes_;
        else {
            rows_[it->second].passes.push_back(*p);
            ++row_passes_;
        }
    }
}

std::string picture_keeper::sky_plot(const plan_context &ctx, size_t k, std::string *note) const
{
    note->clear();
    const size_t left = sky_left_[k];
    if (left > 0)
        *note = "the sky plot of " + in_.stations[k].name + " draws the first " +
                std::to_string(sky_passes_[k].size()) + " of its " + std::to_string(sky_passes_[k].size() + left) +
                " passes (at most " + std::to_string(plot::SKY_PLOT_PASSES_MAX) + " a plot); the report lists them all";
    return plot::sky_plot_svg(
        sky_chart_of(in_.sats, in_.stations, k, ctx, sky_passes_[k], r_.local, r_.shown_passes, left));
}

bool picture_keeper::check_shown(std::string *message) const
{
    if (!sky_ || r_.shown_passes.empty()) return true;
    /* --pass: numbers each station's plot has, some plot at least. */
    size_t most = 0;
    // Passes counted but not drawn are included, so a number past the plot's limit is still
    // accepted here. With stations of 4 and 7 passes, --pass 6 is accepted and 8 is refused.
    for (size_t k = 0; k < sky_passes_.size(); ++k) most = std::max(most, sky_passes_[k].size() + sky_left_[k]);
    for (size_t n : r_.shown_passes)
        if (n > most) {
            *message = "--pass: no pass #" + std::to_string(n) + " (the sky plot" +
                       (in_.stations.size() > 1 ? "s have " + std::to_string(most) + " at most)"
                                                : " has " + std::to_string(most) + ")");
            return false;
        }
    return true;
}

std::string picture_keeper::world_map(const plan_context &ctx, const plot::map_land *land, std::string *note) const
{
    note->clear();
    // More passes than MAP_PASSES_MAX can be drawn, since add() keeps each satellite's first
    // beyond it; the note therefore gives the actual count.
    if (map_left_ > 0)
        *note = "the world map draws the footprints of " + std::to_string(map_passes_.size()) + " of its " +
                std::to_string(map_passes_.size() + map_left_) + " passes (the first " +
                std::to_string(MAP_PASSES_MAX) + " and each satellite's first); the report lists them all";
    return plot::world_map_svg(map_chart_of_window(in_.sats, in_.stations, ctx, map_passes_, land, r_.local));
}

std::string picture_keeper::timeline(const plan_context &ctx, std::string *note) const
{
    const request &r = r_;
    plot::timeline_chart chart;
    chart.title = "Passes";
    chart.window_start_text = clock_text(ctx.options.t0, r.local);
    chart.window_end_text = clock_text(ctx.options.t1, r.local);
    chart.start_mjd = ctx.options.t0;
    chart.end_mjd = ctx.options.t1;
    chart.twilight_deg = ctx.options.twilight_deg;
    if (r.local) {
        // MJD to Unix seconds: 60000.5 less 40587 is 19413.5 days, or 1677326400 s. The floor
        // rounds down before 1970 as well, where a bare cast would round up. The zone's offset and
        // label are those at the window's start, used for the whole picture.
        time_t secs = static_cast<time_t>(std::floor((ctx.options.t0 - MJD_1970) * DAY_SECONDS));
        struct tm parts;
        char zone[32];
        if (localtime_r(&secs, &parts) != nullptr) {
            chart.utc_offset_seconds = static_cast<int32_t>(parts.tm_gmtoff);
            if (strftime(zone, sizeof zone, "%Z", &parts) > 0) chart.zone_label = zone;
        }
    }
    // Stations are added in the order of the inputs, because the rows below refer to them by index
    // and ctx.dark is indexed the same way.
    for (size_t k = 0; k < in_.stations.size(); ++k) {
        plot::timeline_station ts;
        ts.name = in_.stations[k].name;
        for (const time_interval &d : ctx.dark[k]) ts.dark.push_back({d.begin, d.end});
        chart.stations.push_back(ts);
    }
    for (const row &kept : rows_) {
        plot::timeline_row tr;
        tr.satellite = in_.sats[kept.sat].name;
        tr.station = kept.station;
        for (const plan_pass &p : kept.passes) {
            plot::timeline_pass tp;
            tp.aos_mjd = p.aos.t;
            tp.los_mjd = p.los.t;
            tp.max_el_deg = p.tca.el_deg;
            if (p.visible) tp.visible.push_back({p.visible_start, p.visible_end});
            // The flags mark a pass already under way at its start or cut by the window's end,
            // whose AOS or LOS here is not a real rise or set.
            tp.cut_start = (p.flags & PLAN_IN_PROGRESS) != 0;
            tp.cut_end = (p.flags & PLAN_WINDOW_END) != 0;
            tr.passes.push_back(tp);
        }
        chart.rows.push_back(tr);
    }
    // row_of_ numbers every satellite and station pair seen, rows_ only those kept, so the
    // difference is the rows not shown.
    chart.more_rows = row_of_.size() - rows_.size();
    chart.more_row_passes = more_row_passes_;
    chart.more_passes = more_passes_;
    note->clear();
    // At least one of the two parts is added under this condition, so parts[0] exists when the
    // note is put together.
    if (chart.more_rows > 0 || more_passes_ > 0) {
        std::vector<std::string> parts;
        if (chart.more_rows > 0)
            parts.push_back("shows " + std::to_string(rows_.size()) + " of its " + std::to_string(row_of_.size()) +
                            " rows (at most " + std::to_string(plot::TIMELINE_MAX_ROWS) + ")");
        if (more_passes_ > 0)
            parts.push_back("draws the first " + std::to_string(row_passes_) + " of the " +
                            std::to_string(row_passes_ + more_passes_) + " passes of " +
                            (chart.more_rows > 0 ? "those rows" : "its rows") + " (at most " +
                            std::to_string(plot::TIMELINE_MAX_PASSES) + ")");
        *note = "the timeline " + parts[0] + (parts.size() > 1 ? " and " + parts[1] : "") +
                "; the report lists every pass";
    }
    return plot::timeline_svg(chart);
}

} // namespace vxpass
