/*
 * timeline - the passes of a window as bars on rows, one row per
 * satellite and station, over the stations' nights.
 *
 * Layout, top to bottom: title and subtitle, legend, the top axis (dates,
 * tick times), the rows (labels on the left, the plot area on the right),
 * the bottom axis, the notes. The width is fixed; the height grows with
 * the rows.
 */
#include <erfa.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "plot.h"
#include "svgdoc.h"

namespace plot {

namespace {

using svgdoc::esc;
using svgdoc::num;

constexpr double WIDTH = 760.0;          /* document width, px */
constexpr double MARGIN = 12.0;
constexpr double RIGHT_MARGIN = 20.0;
constexpr double ROW_H = 22.0;           /* row pitch, px */
constexpr double BAR_H = 14.0;           /* bar height, px */
constexpr double LABEL_MIN = 60.0;       /* row label column, px */
constexpr double LABEL_MAX = 250.0;
constexpr double FONT_TITLE = 16.0;
constexpr double FONT = 12.0;            /* 9.5 px at 600 px width */
// This bounds the step, not the text: plan_ticks takes the first step at least this wide, and the
// labels themselves are not measured against each other.
constexpr double TICK_SPACING = 44.0;    /* least distance between labelled ticks, px */
constexpr double DAY_S = 86400.0;        /* seconds per day */
constexpr double MJD_ZERO_JD = 2400000.5;  /* JD of MJD 0 */
// A stop for the loops in tick_times and midnights, so the size of the document stays bounded. It
// matters mainly for midnights, which has no spacing rule: a window of several years yields its
// first 1000 only.
constexpr int MAX_TICKS = 1000;          /* ticks of one axis at most */

constexpr const char *INK = "#222222";
constexpr const char *INK_SOFT = "#555555";
constexpr const char *BAR_FILL = "#8fb3dd";
constexpr const char *BAR_EDGE = "#3d6fa8";
constexpr const char *VISIBLE_FILL = "#f2a33a";
constexpr const char *NIGHT_FILL = "#dde3ee";
constexpr const char *GRID_MINOR = "#e6e9ef";
constexpr const char *GRID_MAJOR = "#c3c9d4";
constexpr const char *GRID_DAY = "#8a93a3";

/* The plot area's mapping of time to x. */
struct axis {
    // end must be greater than start, since x() divides by their difference; timeline_svg returns
    // early for any other window before it builds an axis.
    double start, end;   /* MJD, UTC */
    double x0, x1;       /* px */
    double offset_s;     /* local minus UTC, s */

    // Linear and unclamped: a time outside the window lands outside x0..x1, so callers clip their
    // spans to start and end first.
    double x(double mjd) const { return x0 + (mjd - start) / (end - start) * (x1 - x0); }
    /* Local time, seconds since MJD 0 local. */
    double local_s(double mjd) const { return mjd * DAY_S + offset_s; }
    // Exact inverse of local_s apart from rounding. Ticks are chosen in local seconds and come
    // back through here to be placed, because x() takes UTC.
    double mjd_of_local(double s) const { return (s - offset_s) / DAY_S; }
};

// The sign is taken before the absolute value, so offsets under an hour keep it: -1800 gives
// "UTC-00:30" and -12600 gives "UTC-03:30". Seconds beyond whole minutes are cut off.
std::string offset_text(int32_t offset_s)
{
    long s = offset_s;
    char sign = s < 0 ? '-' : '+';
    s = std::labs(s);
    char buf[32];
    std::snprintf(buf, sizeof buf, "UTC%c%02ld:%02ld", sign, s / 3600, (s / 60) % 60);
    return buf;
}

/* "Wed 1 May" (long) or "1 May" for the local day that starts at local
 * second s; "MJD n" outside ERFA's calendar. */
std::string date_text(double local_day_start_s, bool long_form)
{
    static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char *const weekdays[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // Callers pass whole multiples of a day, so rounding to the nearest day, rather than down,
    // keeps a tiny error in the division from naming the day before.
    double day = std::floor(local_day_start_s / DAY_S + 0.5);
    int iy = 0, im = 0, id = 0;
    double fd = 0.0;
    // ERFA takes the Julian date in two parts that it adds itself. A nonzero status means the date
    // was refused and im is not usable as an index into months, hence the plain day number.
    if (eraJd2cal(MJD_ZERO_JD, day, &iy, &im, &id, &fd) != 0) return "MJD " + num(day, 0);
    std::string out = std::to_string(id) + " " + months[im - 1];
    if (long_form) {
        // MJD 0 (17 November 1858) was a Wednesday.
        long w = (static_cast<long>(day) + 2) % 7;
        // The remainder of a negative number is negative in C++, so days before MJD 0 need the
        // shift: day -3 gives -1, then 6, a Sunday.
        if (w < 0) w += 7;
        out = std::string(weekdays[w]) + " " + out;
    }
    return out;
}

// Taking the floor of the day count, not a truncation, keeps in_day from going negative for times
// before local MJD 0.
std::string clock_text(double local_s)
{
    double in_day = local_s - std::floor(local_s / DAY_S) * DAY_S;
    // Rounding to the nearest minute can reach 1440, which the remainder turns back to midnight:
    // 23:59:40 is 1439.67 minutes, rounds to 1440 and prints as "00:00".
    long minutes = std::lround(in_day / 60.0) % 1440;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld", minutes / 60, minutes % 60);
    return buf;
}

/* The tick plan of an axis: a step in seconds, whether its labels are
 * dates, and whether they carry the weekday. */
struct tick_plan {
    // tick_times reads only step_s; dates and weekday steer the labels, and dates also decides
    // whether the axis needs one text row or two.
    double step_s;
    bool dates;
    bool weekday;
};

// Tries steps from fine to coarse and returns the first that is wide enough. One day over 658 px
// gives 27 px per hour, too tight, and 55 px per two hours, so the ticks are two hours apart.
tick_plan plan_ticks(const axis &a)
{
    double px_per_s = (a.x1 - a.x0) / ((a.end - a.start) * DAY_S);
    // Every step here divides a day evenly, so ticks counted from local MJD 0 also fall on each
    // local midnight. A new step must do the same, in ascending order.
    static const double steps[] = {60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
    for (double s : steps)
        if (s * px_per_s >= TICK_SPACING) return {s, false, false};
    // Reached only when half a day is under 44 px, so weekday names appear for days 80 to 88 px
    // wide. Narrower days go on to the loop below, which may still choose a one-day step, but
    // without weekdays.
    if (DAY_S * px_per_s >= 80.0) return {DAY_S, true, true};
    // Whole days: 1, 2, then weeks doubling; a long enough step exists
    // for any finite window, and 60 doublings pass any real one.
    double days = 1.0;
    for (int k = 0; k < 64; k++) {
        if (days * DAY_S * px_per_s >= TICK_SPACING) break;
        // The sequence is 1, 2, 7, 14, 28 and so on. Thirty days over 658 px give 21.9 px per day:
        // two days make 43.9 px, just short, so the step becomes a week.
        days = days < 2.0 ? 2.0 : days < 7.0 ? 7.0 : days * 2.0;
    }
    return {days * DAY_S, true, false};
}

/* Local times of the ticks of a plan inside the window. Multi-day steps
 * fall on Mondays (MJD 5 was one). */
std::vector<double> tick_times(const axis &a, const tick_plan &p)
{
    std::vector<double> out;
    double ls = a.local_s(a.start);
    double le = a.local_s(a.end);
    // Steps up to a day count from local MJD 0 and so meet local midnight. Longer ones count from
    // MJD 5, which puts weeks and their multiples on Mondays; a two-day step takes the
    // odd-numbered days.
    double base = p.step_s > DAY_S ? 5.0 * DAY_S : 0.0;
    // The first multiple at or after the window's start: with two-hour steps and a start at 01:30
    // local, 0.75 rounds up to 1, the tick at 02:00.
    double k0 = std::ceil((ls - base) / p.step_s);
    for (int n = 0; n < MAX_TICKS; n++) {
        // Each time is computed from its index rather than by adding steps up, so rounding errors
        // do not accumulate along the axis.
        double t = base + (k0 + n) * p.step_s;
        if (t > le) break;
        out.push_back(t);
    }
    return out;
}

// Works like tick_times with a fixed one-day step, whatever the tick plan is, because day lines
// and date labels are wanted under clock ticks too. A midnight exactly on either end of the window
// is included.
std::vector<double> midnights(const axis &a)
{
    std::vector<double> out;
    double ls = a.local_s(a.start);
    double le = a.local_s(a.end);
    double k0 = std::ceil(ls / DAY_S);
    for (int n = 0; n < MAX_TICKS; n++) {
        double t = (k0 + n) * DAY_S;
        if (t > le) break;
        out.push_back(t);
    }
    return out;
}

std::string vline(double x, double y0, double y1, const char *colour, double width,
                  const char *cls)
{
    return std::string("<line class=\"") + cls + "\" x1=\"" + num(x) + "\" y1=\"" + num(y0) +
           "\" x2=\"" + num(x) + "\" y2=\"" + num(y1) + "\" stroke=\"" + colour +
           "\" stroke-width=\"" + num(width) + "\"/>\n";
}

// x and w, which carry time, get two decimals and the vertical measures one. extra must begin with
// a space, and neither it nor cls and fill is escaped here.
std::string rect(const char *cls, double x, double y, double w, double h, const char *fill,
                 std::string_view extra = {})
{
    return std::string("<rect class=\"") + cls + "\" x=\"" + num(x, 2) + "\" y=\"" + num(y) +
           "\" width=\"" + num(w, 2) + "\" height=\"" + num(h) + "\" fill=\"" + fill + "\"" +
           std::string(extra) + "/>\n";
}

/* A small triangle inside a bar's end, pointing out of the window. */
std::string cut_mark(double x, double mid, bool left)
{
    // The tip sits at x, on the bar's end, and the base 5 px further into the bar. The elevation
    // labels reserve 6 px for it.
    double d = left ? 5.0 : -5.0;
    return std::string("<path class=\"cut ") + (left ? "start" : "end") + "\" d=\"M" + num(x) +
           "," + num(mid) + " L" + num(x + d) + "," + num(mid - 4.0) + " L" + num(x + d) + "," +
           num(mid + 4.0) + " Z\" fill=\"" + INK + "\"/>\n";
}

/* The axis labels of one side: dates row and tick row (top), or tick row
 * and dates row (bottom). */
void draw_axis(std::string *out, const axis &a, const tick_plan &plan,
               const std::vector<double> &ticks, double tick_y, double date_y, const char *side)
{
    *out += std::string("<g class=\"axis ") + side + "\" fill=\"" + INK + "\">\n";
    // Ticks are local seconds, used directly for the text but turned back into UTC days for the
    // position.
    for (double t : ticks) {
        std::string text = plan.dates ? date_text(t, plan.weekday) : clock_text(t);
        double x = a.x(a.mjd_of_local(t));
        // A label centred on its tick or none: one pushed aside would name
        // the wrong time.
        if (x + svgdoc::text_width(text, FONT) / 2.0 > WIDTH - 2.0) continue;
        *out += svgdoc::text_element(x, tick_y, text, FONT, "middle", " class=\"tick-label\"");
    }
    // With a date plan the tick labels are the dates already, so a second row would repeat them;
    // date_y is then unused.
    if (!plan.dates) {
        // Each day's date at its midnight, and the first day's at the
        // left edge when its midnight lies before the window and there
        // is room before the next.
        std::vector<double> days = midnights(a);
        double first_room = days.empty() ? a.x1 : a.x(a.mjd_of_local(days.front()));
        // The width of one sample, MJD 0 or "Wed 17 Nov", with a two-digit day, stands in for
        // every date in the room checks below.
        double w0 = svgdoc::text_width(date_text(0.0, true), FONT, false);
        // The one-second tolerance treats a window that starts at midnight as having its date in
        // the loop below; without it, rounding could print the same date twice at the left edge.
        if (days.empty() || days.front() > a.local_s(a.start) + 1.0) {
            double day0 = std::floor(a.local_s(a.start) / DAY_S) * DAY_S;
            if (first_room - a.x0 >= w0 + 12.0)
                *out += svgdoc::text_element(a.x0 + 3.0, date_y, date_text(day0, true), FONT,
                                             "start", " class=\"date-label\" font-weight=\"bold\"");
        }
        for (double d : days) {
            double x = a.x(a.mjd_of_local(d));
            // Only the right edge needs a check here. Clock ticks imply that half a day spans at
            // least 44 px, so neighbouring midnights are at least 88 px apart.
            if (a.x1 - x < w0) continue;
            *out += svgdoc::text_element(x + 3.0, date_y, date_text(d, true), FONT, "start",
                                         " class=\"date-label\" font-weight=\"bold\"");
        }
    }
    *out += "</g>\n";
}

/* The legend, wrapping onto more lines when needed; returns the y below. */
double draw_legend(std::string *out, double y, double twilight_deg)
{
    struct item {
        int kind;   /* 0 bar, 1 visible, 2 night, 3 cut */
        std::string text;
    };
    std::string night = "night at the station";
    // A twilight limit that is not finite means there is no angle to quote, and the entry stays
    // without one.
    if (std::isfinite(twilight_deg)) night += " (Sun below " + svgdoc::degrees(twilight_deg, 0) + ")";
    std::vector<item> items = {
        {0, "pass, AOS to LOS, with its culmination elevation"},
        {1, "visible (sunlit, dark sky)"},
        {2, night},
        {3, "continues beyond the window"},
    };
    *out += "<g class=\"legend\">\n";
    double x = MARGIN;
    for (const item &it : items) {
        double w = 24.0 + svgdoc::text_width(it.text, FONT);
        // An entry moves to a new line only if something precedes it on the current one, so an
        // entry wider than the page does not leave an empty line above itself.
        if (x > MARGIN && x + w > WIDTH - MARGIN) {
            x = MARGIN;
            y += 18.0;
        }
        double top = y - 9.0;
        switch (it.kind) {
        case 0:
            *out += rect("legend-bar", x, top, 18.0, 10.0, BAR_FILL,
                         std::string(" stroke=\"") + BAR_EDGE + "\" stroke-width=\"0.6\"");
            break;
        case 1:
            *out += rect("legend-visible", x, top, 18.0, 10.0, VISIBLE_FILL);
            break;
        case 2:
            *out += rect("legend-night", x, top - 2.0, 18.0, 14.0, NIGHT_FILL);
            break;
        default:
            *out += rect("legend-bar", x, top, 18.0, 10.0, BAR_FILL,
                         std::string(" stroke=\"") + BAR_EDGE + "\" stroke-width=\"0.6\"");
            *out += cut_mark(x, top + 5.0, true);
            break;
        }
        *out += svgdoc::text_element(x + 23.0, y, it.text, FONT, "start",
                                     std::string(" fill=\"") + INK + "\"");
        x += w + 18.0;
    }
    *out += "</g>\n";
    return y + 10.0;
}

/* Pixel columns of a row taken by bars and labels. */
class columns {
public:
    // One flag per pixel, rounded up and never fewer than one, so range() can rely on n - 1 being
    // a valid index.
    columns(double x0, double x1)
        : x0_(x0), taken_(static_cast<std::size_t>(std::max(1.0, std::ceil(x1 - x0))), false) {}

    // Both end columns are included and anything beyond the row is clipped: with x0 at 0, marking
    // 10.2 to 12.9 takes columns 10, 11 and 12.
    void mark(double from, double to)
    {
        std::size_t a = 0, b = 0;
        if (range(from, to, &a, &b))
            for (std::size_t i = a; i <= b; i++) taken_[i] = true;
    }

    /* Whether from..to lies in the row and no column of it is taken. */
    bool free(double from, double to) const
    {
        // Unlike mark, this does not clip: an interval that sticks out of the row counts as not
        // free, which keeps elevation labels inside the plot area.
        if (from < x0_ || to > x0_ + static_cast<double>(taken_.size())) return false;
        std::size_t a = 0, b = 0;
        if (!range(from, to, &a, &b)) return true;
        for (std::size_t i = a; i <= b; i++)
            if (taken_[i]) return false;
        return true;
    }

private:
    double x0_;
    std::vector<bool> taken_;

    bool range(double from, double to, std::size_t *a, std::size_t *b) const
    {
        double n = static_cast<double>(taken_.size());
        double lo = std::floor(from - x0_), hi = std::floor(to - x0_);
        // The comparisons are negated so that a NaN also fails them. This has to come before the
        // casts, since converting a NaN or a negative value to size_t is undefined.
        if (!(hi >= 0.0) || !(lo < n)) return false;
        *a = static_cast<std::size_t>(std::max(0.0, lo));
        *b = static_cast<std::size_t>(std::min(n - 1.0, hi));
        return true;
    }
};

/* The text of a bar, on it or beside it: the caller's label, else the
 * culmination elevation; empty when there is neither. */
std::string bar_text(const timeline_pass &p, const std::string &label)
{
    if (!label.empty()) return svgdoc::clean_utf8(label);
    return std::isfinite(p.max_el_deg) ? svgdoc::degrees(p.max_el_deg, 0) : std::string();
}

/* One shown row, with its place in its group. */
struct shown_row {
    const timeline_row *row;
    const std::vector<char> *drawn;  /* each pass: drawn or left out */
    std::string label;   /* clean, fitted to the label column */
    std::string full;    /* clean, whole: for the tooltips */
};

} // namespace

std::string timeline_svg(const timeline_chart &chart)
{
    std::string title = chart.title.empty() ? std::string("Passes") : svgdoc::clean_utf8(chart.title);
    std::string body;
    body += svgdoc::text_element(MARGIN, 26.0,
                                 svgdoc::fit_text(title, FONT_TITLE * 1.08, WIDTH - 2.0 * MARGIN),
                                 FONT_TITLE, "start",
                                 std::string(" class=\"title\" font-weight=\"bold\" fill=\"") +
                                     INK + "\"");

    bool window_ok = std::isfinite(chart.start_mjd) && std::isfinite(chart.end_mjd) &&
                     chart.end_mjd > chart.start_mjd;
    std::size_t n_shown = std::min(chart.rows.size(), chart.max_rows);
    const std::size_t n_rows = chart.rows.size() + chart.more_rows;
    std::size_t n_passes = chart.more_row_passes + chart.more_passes;
    for (const timeline_row &r : chart.rows) n_passes += r.passes.size();
    /* The bars drawn: the first max_passes passes of the rows shown, in
     * time (the row and the pass's place in it break ties). */
    std::vector<std::vector<char>> drawn(n_shown);
    std::size_t not_drawn = chart.more_passes;
    {
        struct when {
            double t;
            std::size_t row, k;
        };
        std::vector<when> all;
        for (std::size_t i = 0; i < n_shown; i++) {
            drawn[i].assign(chart.rows[i].passes.size(), 0);
            for (std::size_t k = 0; k < chart.rows[i].passes.size(); k++) {
                double t = chart.rows[i].passes[k].aos_mjd;
                all.push_back({std::isfinite(t) ? t : HUGE_VAL, i, k});
            }
        }
        std::sort(all.begin(), all.end(), [](const when &l, const when &r) {
            if (l.t != r.t) return l.t < r.t;
            return l.row != r.row ? l.row < r.row : l.k < r.k;
        });
        for (std::size_t j = 0; j < all.size(); j++) {
            if (j < chart.max_passes) drawn[all[j].row][all[j].k] = 1;
            else not_drawn++;
        }
    }

    std::string sub = svgdoc::clean_utf8(chart.window_start_text);
    std::string end_text = svgdoc::clean_utf8(chart.window_end_text);
    if (!end_text.empty()) sub += (sub.empty() ? "" : " \xE2\x80\x93 ") + end_text;
    std::string zone = svgdoc::clean_utf8(chart.zone_label);
    std::string zone_full = zone.empty() ? offset_text(chart.utc_offset_seconds) : zone;
    if (!zone.empty() && (chart.utc_offset_seconds != 0 || zone != "UTC"))
        zone_full += " (" + offset_text(chart.utc_offset_seconds) + ")";
    if (!sub.empty()) sub += " \xC2\xB7 ";
    sub += "times in " + zone_full + " \xC2\xB7 " + std::to_string(n_rows) +
           (n_rows == 1 ? " row, " : " rows, ") + std::to_string(n_passes) +
           (n_passes == 1 ? " pass" : " passes");
    body += svgdoc::text_element(MARGIN, 46.0, svgdoc::fit_text(sub, FONT, WIDTH - 2.0 * MARGIN),
                                 FONT, "start",
                                 std::string(" class=\"window\" fill=\"") + INK + "\"");

    if (!window_ok) {
        body += svgdoc::text_element(MARGIN, 80.0, "The window is empty: nothing to show.", FONT,
                                     "start", std::string(" class=\"empty\" fill=\"") + INK + "\"");
        std::string out = svgdoc::open_document(WIDTH, 100.0, title);
        out += body;
        out += svgdoc::close_document();
        return out;
    }

    double y = draw_legend(&body, 70.0, chart.twilight_deg);

    // Rows: the first max_rows in the caller's order, grouped by station
    // in the order of their first row.
    bool several = chart.stations.size() > 1;
    std::vector<std::size_t> group_keys;
    std::vector<std::vector<shown_row>> groups;
    double label_w = LABEL_MIN;
    for (std::size_t i = 0; i < n_shown; i++) {
        const timeline_row &r = chart.rows[i];
        std::size_t key = r.station < chart.stations.size() ? r.station : chart.stations.size();
        std::string label = svgdoc::clean_utf8(r.satellite);
        if (several && key < chart.stations.size())
            label += " @ " + svgdoc::clean_utf8(chart.stations[key].name);
        label_w = std::max(label_w, svgdoc::text_width(label, FONT) + 4.0);
        auto g = std::find(group_keys.begin(), group_keys.end(), key);
        if (g == group_keys.end()) {
            group_keys.push_back(key);
            groups.emplace_back();
            g = group_keys.end() - 1;
        }
        groups[static_cast<std::size_t>(g - group_keys.begin())].push_back({&r, &drawn[i], label, label});
    }
    label_w = std::min(label_w, LABEL_MAX);
    for (auto &g : groups)
        for (shown_row &s : g) s.label = svgdoc::fit_text(s.label, FONT, label_w - 4.0);

    axis a{chart.start_mjd, chart.end_mjd, MARGIN + label_w + 10.0, WIDTH - RIGHT_MARGIN,
           static_cast<double>(chart.utc_offset_seconds)};
    tick_plan plan = plan_ticks(a);
    std::vector<double> ticks = tick_times(a, plan);

    double top_dates = y + 16.0;
    double top_ticks = plan.dates ? top_dates : top_dates + 16.0;
    double y0 = top_ticks + 8.0;
    double rows_h = n_shown == 0 ? 2.0 * ROW_H : static_cast<double>(n_shown) * ROW_H;
    double y1 = y0 + rows_h;

    draw_axis(&body, a, plan, ticks, top_ticks, top_dates, "top");

    // Night bands behind each group's rows.
    double gy = y0;
    body += "<g class=\"nights\">\n";
    for (std::size_t gi = 0; gi < groups.size(); gi++) {
        double gh = static_cast<double>(groups[gi].size()) * ROW_H;
        std::size_t key = group_keys[gi];
        if (key < chart.stations.size()) {
            body += "<g class=\"night\" id=\"night-" + std::to_string(gi + 1) + "\">\n";
            for (const mjd_span &d : chart.stations[key].dark) {
                if (!std::isfinite(d.start_mjd) || !std::isfinite(d.end_mjd)) continue;
                double s = std::max(d.start_mjd, a.start);
                double e = std::min(d.end_mjd, a.end);
                if (!(e > s)) continue;
                body += rect("night", a.x(s), gy, a.x(e) - a.x(s), gh, NIGHT_FILL);
            }
            body += "</g>\n";
        }
        gy += gh;
    }
    body += "</g>\n";

    // Grid: minor lines, tick lines, midnights.
    body += "<g class=\"grid\">\n";
    if (plan.dates && 21600.0 * (a.x1 - a.x0) / ((a.end - a.start) * DAY_S) >= 8.0) {
        tick_plan six{21600.0, false, false};
        for (double t : tick_times(a, six))
            body += vline(a.x(a.mjd_of_local(t)), y0, y1, GRID_MINOR, 0.8, "minor");
    }
    for (double t : ticks) {
        double x = a.x(a.mjd_of_local(t));
        body += vline(x, y0, y1, GRID_MAJOR, 0.8, "tick");
        body += vline(x, y0 - 4.0, y0, INK_SOFT, 0.8, "tick-mark");
        body += vline(x, y1, y1 + 4.0, INK_SOFT, 0.8, "tick-mark");
    }
    for (double d : midnights(a)) body += vline(a.x(a.mjd_of_local(d)), y0, y1, GRID_DAY, 1.0, "midnight");
    body += "</g>\n";

    body += rect("plot-area", a.x0, y0, a.x1 - a.x0, y1 - y0, "none",
                 std::string(" stroke=\"") + INK_SOFT + "\" stroke-width=\"1\"");

    // Rows.
    std::size_t dropped_labels = 0;
    std::size_t row_no = 0;
    double ry = y0;
    for (std::size_t gi = 0; gi < groups.size(); gi++) {
        if (gi > 0)
            body += "<line class=\"group-separator\" x1=\"" + num(MARGIN) + "\" y1=\"" + num(ry) +
                    "\" x2=\"" + num(a.x1) + "\" y2=\"" + num(ry) + "\" stroke=\"" + INK_SOFT +
                    "\" stroke-width=\"1.2\"/>\n";
        for (const shown_row &s : groups[gi]) {
            row_no++;
            body += "<g class=\"row\" id=\"row-" + std::to_string(row_no) + "\">\n";
            if (row_no > 1 && ry > y0 + 0.5 && s.row != groups[gi].front().row)
                body += "<line class=\"row-separator\" x1=\"" + num(a.x0) + "\" y1=\"" + num(ry) +
                        "\" x2=\"" + num(a.x1) + "\" y2=\"" + num(ry) + "\" stroke=\"" +
                        GRID_MINOR + "\" stroke-width=\"0.6\"/>\n";
            body += svgdoc::text_element(MARGIN, ry + ROW_H / 2.0 + FONT * 0.36, s.label, FONT,
                                         "start",
                                         std::string(" class=\"row-label\" fill=\"") + INK + "\"");
            struct bar {
                double xa, xb;
                const timeline_pass *p;
                bool cut_a, cut_b;
                const std::string *label;
            };
            static const std::string no_label;
            std::vector<bar> bars;
            for (std::size_t k = 0; k < s.row->passes.size(); k++) {
                const timeline_pass &p = s.row->passes[k];
                if (!(*s.drawn)[k]) continue;
                if (!std::isfinite(p.aos_mjd) || !std::isfinite(p.los_mjd)) continue;
                if (p.los_mjd < p.aos_mjd || p.los_mjd < a.start || p.aos_mjd > a.end) continue;
                double ta = std::max(p.aos_mjd, a.start);
                double tb = std::min(p.los_mjd, a.end);
                double xa = a.x(ta);
                bars.push_back({xa, std::max(xa + 1.0, a.x(tb)), &p,
                                p.cut_start || p.aos_mjd < a.start, p.cut_end || p.los_mjd > a.end,
                                k < s.row->pass_labels.size() ? &s.row->pass_labels[k] : &no_label});
            }
            std::stable_sort(bars.begin(), bars.end(),
                             [](const bar &l, const bar &r) { return l.xa < r.xa; });
            double top = ry + (ROW_H - BAR_H) / 2.0;
            double mid = ry + ROW_H / 2.0;
            // Elevations: on every bar wide enough for its own; then, by
            // height, beside a bar where nothing else is near (so the
            // label is plainly its bar's), else centred over the bar on
            // a pale ground where no other label is near. Where passes
            // crowd, the highest of each series gets its label.
            columns used(a.x0, a.x1);       // bars and labels
            columns labelled(a.x0, a.x1);   // labels
            for (const bar &b : bars) used.mark(b.xa - 1.0, b.xb + 1.0);
            std::vector<std::string> el_text(bars.size());
            std::vector<std::size_t> rest;
            auto el_attrs = [&](std::size_t k) {
                return " class=\"elevation\" id=\"el-" + std::to_string(row_no) + "-" +
                       std::to_string(k + 1) + "\" fill=\"" + INK + "\"";
            };
            const double base = mid + FONT * 0.36;
            for (std::size_t k = 0; k < bars.size(); k++) {
                const bar &b = bars[k];
                std::string text = bar_text(*b.p, *b.label);
                if (text.empty()) continue;
                double tw = svgdoc::text_width(text, FONT);
                double lead = b.cut_a ? 6.0 : 0.0;
                double inner = b.xb - b.xa - lead - (b.cut_b ? 6.0 : 0.0);
                if (inner < tw + 6.0) {
                    rest.push_back(k);
                    continue;
                }
                labelled.mark(b.xa, b.xb);
                el_text[k] = svgdoc::text_element(b.xa + lead + inner / 2.0, base, text, FONT,
                                                  "middle", el_attrs(k));
            }
            std::stable_sort(rest.begin(), rest.end(), [&](std::size_t l, std::size_t r) {
                return std::isgreater(bars[l].p->max_el_deg, bars[r].p->max_el_deg);
            });
            const double clear = 8.0;   // px between a label and anything not its own
            for (std::size_t k : rest) {
                const bar &b = bars[k];
                std::string text = bar_text(*b.p, *b.label);
                double tw = svgdoc::text_width(text, FONT);
                double cx = (b.xa + b.xb) / 2.0;
                if (used.free(b.xb + 2.0, b.xb + 3.0 + tw + clear)) {
                    used.mark(b.xb + 2.0, b.xb + 3.0 + tw);
                    labelled.mark(b.xb + 2.0, b.xb + 3.0 + tw);
                    el_text[k] = svgdoc::text_element(b.xb + 3.0, base, text, FONT, "start",
                                                      el_attrs(k));
                } else if (used.free(b.xa - 3.0 - tw - clear, b.xa - 2.0)) {
                    used.mark(b.xa - 3.0 - tw, b.xa - 2.0);
                    labelled.mark(b.xa - 3.0 - tw, b.xa - 2.0);
                    el_text[k] = svgdoc::text_element(b.xa - 3.0, base, text, FONT, "end",
                                                      el_attrs(k));
                } else if (labelled.free(cx - tw / 2.0 - clear, cx + tw / 2.0 + clear)) {
                    labelled.mark(cx - tw / 2.0 - 2.0, cx + tw / 2.0 + 2.0);
                    used.mark(cx - tw / 2.0 - 2.0, cx + tw / 2.0 + 2.0);
                    el_text[k] = rect("elevation-ground", cx - tw / 2.0 - 1.5, top + 1.0, tw + 3.0,
                                      BAR_H - 2.0, "#ffffff", " fill-opacity=\"0.72\"") +
                                 svgdoc::text_element(cx, base, text, FONT, "middle", el_attrs(k));
                } else {
                    dropped_labels++;
                }
            }
            for (std::size_t k = 0; k < bars.size(); k++) {
                const bar &b = bars[k];
                double w = b.xb - b.xa;
                std::string tip = s.full + ": " + (b.label->empty() ? "" : svgdoc::clean_utf8(*b.label) + ", ") +
                                  "culmination " + svgdoc::degrees(b.p->max_el_deg, 0);
                body += "<g class=\"pass\" id=\"bar-" + std::to_string(row_no) + "-" +
                        std::to_string(k + 1) + "\">\n<title>" + esc(tip) + "</title>\n";
                // A bar too thin for its edge is drawn in the edge's colour.
                if (w >= 3.0)
                    body += rect("bar", b.xa, top, w, BAR_H, BAR_FILL,
                                 std::string(" stroke=\"") + BAR_EDGE + "\" stroke-width=\"0.6\"");
                else
                    body += rect("bar", b.xa, top, w, BAR_H, BAR_EDGE);
                for (const mjd_span &v : b.p->visible) {
                    if (!std::isfinite(v.start_mjd) || !std::isfinite(v.end_mjd)) continue;
                    double vs = std::max({v.start_mjd, b.p->aos_mjd, a.start});
                    double ve = std::min({v.end_mjd, b.p->los_mjd, a.end});
                    if (!(ve > vs)) continue;
                    // At least 2 px about its middle, so that a week's
                    // chart still shows it.
                    double xs = a.x(vs), xe = a.x(ve);
                    double vw = std::max(2.0, xe - xs);
                    body += rect("visible", (xs + xe) / 2.0 - vw / 2.0, top + 0.3, vw, BAR_H - 0.6,
                                 VISIBLE_FILL);
                }
                if (b.cut_a) body += cut_mark(b.xa, mid, true);
                if (b.cut_b) body += cut_mark(b.xb, mid, false);
                body += "</g>\n";
            }
            // Over all bars of the row, so that no later bar covers one.
            body += "<g class=\"elevations\">\n";
            for (const std::string &t : el_text) body += t;
            body += "</g>\n";
            body += "</g>\n";
            ry += ROW_H;
        }
    }
    if (n_shown == 0) {
        const char *text = n_rows == 0 ? "No passes in this window" : "No rows shown";
        body += svgdoc::text_element((a.x0 + a.x1) / 2.0, y0 + ROW_H + FONT * 0.36, text, 14.0,
                                     "middle", std::string(" class=\"empty\" fill=\"") + INK + "\"");
    }

    draw_axis(&body, a, plan, ticks, y1 + 16.0, plan.dates ? y1 + 16.0 : y1 + 32.0, "bottom");
    double ny = y1 + (plan.dates ? 34.0 : 50.0);
    body += svgdoc::text_element(a.x1, ny, "Time axis: " + zone_full, FONT, "end",
                                 std::string(" class=\"axis-title\" fill=\"") + INK + "\"");
    std::string note_attrs = std::string(" fill=\"") + INK + "\"";
    if (n_rows > n_shown) {
        std::size_t left = n_rows - n_shown;
        ny += 18.0;
        body += svgdoc::text_element(MARGIN, ny,
                                     std::to_string(left) + (left == 1 ? " more row" : " more rows") +
                                         " not shown (at most " + std::to_string(chart.max_rows) +
                                         " rows).",
                                     FONT, "start", " class=\"note omitted\"" + note_attrs);
    }
    if (not_drawn > 0) {
        ny += 18.0;
        body += svgdoc::text_element(MARGIN, ny,
                                     std::to_string(not_drawn) + (not_drawn == 1 ? " later pass" : " later passes") +
                                         " of these rows not drawn (at most " + std::to_string(chart.max_passes) +
                                         " passes).",
                                     FONT, "start", " class=\"note omitted\"" + note_attrs);
    }
    if (dropped_labels > 0) {
        ny += 18.0;
        body += svgdoc::text_element(MARGIN, ny,
                                     "Culmination elevations are left out where bars crowd (" +
                                         std::to_string(dropped_labels) +
                                         "); each bar's tooltip has its own.",
                                     FONT, "start", " class=\"note crowded\"" + note_attrs);
    }

    std::string out = svgdoc::open_document(WIDTH, std::ceil(ny + 14.0), title);
    out += body;
    out += svgdoc::close_document();
    return out;
}

} // namespace plot
