/*
 * sky - the sky plot: one station's passes on a polar chart of its sky,
 * with a legend and a table of the passes below it.
 *
 * Layout, top to bottom: the title (station, position, window), the chart
 * (a disc with room around it for the compass letters and the AOS and LOS
 * times), the legend and notes, and the table. The width is fixed; the
 * height grows with the table.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plot.h"
#include "svgdoc.h"

namespace plot {

namespace {

using svgdoc::box;
using svgdoc::esc;
using svgdoc::num;

constexpr double PI = 3.141592653589793238462643;   /* pi */
constexpr double D2R = PI / 180.0;                  /* radians per degree */
constexpr double R2D = 180.0 / PI;                  /* degrees per radian */

constexpr double WIDTH = 640.0;          /* document width, px */
constexpr double MARGIN = 16.0;          /* left and right margins, px */
// The chart is centred across the page, and radii are measured from this point.
constexpr double CX = WIDTH / 2.0;       /* the zenith */
constexpr double CY = 348.0;
constexpr double DISC_R = 228.0;         /* radius of the chart's edge, px */
constexpr double LABEL_TOP = 74.0;       /* labels on the chart stay between these */
constexpr double LABEL_BOTTOM = 626.0;
constexpr double LOWEST_MASK = -30.0;    /* the chart reaches this elevation at most, deg */
// A straight line on the chart is not a great circle, so a long gap between samples has to be bent
// with points in between.
constexpr double MAX_STEP_DEG = 1.0;     /* longer steps are filled with great-circle points */
constexpr double MIN_VERTEX_PX = 0.35;   /* closer vertices are merged */
constexpr double SIMPLIFY_PX = 0.15;     /* a line keeps within this of its points */
constexpr double CELL = 4.0;             /* label grid cell, px */
// Compared with the number of passes left after the cap, not with the number in the window.
constexpr std::size_t CROWDED_PASSES = 12;  /* more passes drawn make a crowded sky */

constexpr double FONT_TITLE = 17.0;
constexpr double FONT_TEXT = 12.0;
constexpr double FONT_SMALL = 11.0;      /* 10.3 px at 600 px width */
constexpr double FONT_COMPASS = 14.0;
// Turns the table's column widths from characters into pixels.
constexpr double MONO_EM = 0.602;        /* advance of the monospace face, em */
constexpr double TABLE_ROW = 15.0;

constexpr const char *INK = "#222222";
constexpr const char *INK_SOFT = "#555555";
constexpr const char *GRID = "#c9ced8";

// A place in the document in px, with y growing downwards as in SVG. Angles taken from these
// points therefore turn clockwise on the page.
struct pt {
    double x, y;
};

struct vec3 {
    double e, n, u;  /* east, north, up */
};

// Unit vector of a direction, azimuth clockwise from north: azimuth 90 at elevation 0 gives e = 1,
// n = 0, u = 0. Interpolating such vectors avoids the jump of azimuth from 360 to 0.
vec3 to_vec(double az_deg, double el_deg)
{
    double az = az_deg * D2R;
    double el = el_deg * D2R;
    return {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az), std::sin(el)};
}

/* The chart's geometry: the horizon's radius depends on the mask. */
struct frame {
    // Chosen by sky_plot_svg() so that the lowest elevation shown falls on DISC_R. With a lowest
    // elevation of -30 it is 228 * 90 / 120 = 171.
    double horizon_r;   /* radius of elevation 0, px */

    // Radius grows linearly with zenith distance: with the horizon at 228, elevation 30 lies at 60
    // * 228 / 90 = 152. Elevations below the chart's range are held at its edge and those above 90
    // at the centre.
    double radius(double el_deg) const
    {
        double el = std::min(90.0, el_deg);
        return std::min(DISC_R, (90.0 - el) * horizon_r / 90.0);
    }

    pt project(const vec3 &v) const
    {
        // Only the ratio of height to horizontal length is used, so a vector need not have unit
        // length; the straight blend in slerp() relies on that.
        double rho = std::hypot(v.e, v.n);
        double el = std::atan2(v.u, rho) * R2D;
        double r = radius(el);
        // Straight overhead there is no azimuth, and the division by rho below would fail.
        if (rho < 1e-12) return {CX, CY};
        // North is up, so the northward part is subtracted from y.
        return {CX + r * v.e / rho, CY - r * v.n / rho};
    }

    pt project(double az_deg, double el_deg) const { return project(to_vec(az_deg, el_deg)); }
};

/* The point a fraction t of the way from a to b along their great circle. */
vec3 slerp(const vec3 &a, const vec3 &b, double t)
{
    // Rounding can push the product of two unit vectors slightly past 1, where acos gives NaN; the
    // clamp prevents it.
    double dot = std::clamp(a.e * b.e + a.n * b.n + a.u * b.u, -1.0, 1.0);
    double theta = std::acos(dot);
    double s = std::sin(theta);
    if (s < 1e-9) {
        // Equal or opposite directions: no one great circle; a straight
        // blend is as good as any.
        return {a.e + t * (b.e - a.e), a.n + t * (b.n - a.n), a.u + t * (b.u - a.u)};
    }
    // The weights are 1 and 0 at t = 0 and 0 and 1 at t = 1. In between they keep the point on the
    // unit sphere and its angle proportional to t.
    double wa = std::sin((1.0 - t) * theta) / s;
    double wb = std::sin(t * theta) / s;
    return {wa * a.e + wb * b.e, wa * a.n + wb * b.n, wa * a.u + wb * b.u};
}

// The angle between two unit vectors, clamped for the same reason as in slerp().
double angle_deg(const vec3 &a, const vec3 &b)
{
    double dot = std::clamp(a.e * b.e + a.n * b.n + a.u * b.u, -1.0, 1.0);
    return std::acos(dot) * R2D;
}

/* A piece of track drawn in one style. */
struct run {
    // One run has one light state, because a polyline carries a single width and dash pattern.
    light lit;
    std::vector<pt> points;

    // Appends a point unless it is closer than MIN_VERTEX_PX to the last one; then it replaces the
    // last one. The first point of a run is kept in place, so the run stays joined to the one
    // before it.
    void add(pt p)
    {
        if (!points.empty()) {
            const pt &q = points.back();
            if (std::hypot(p.x - q.x, p.y - q.y) < MIN_VERTEX_PX) {
                // Keep the newest point of a cluster so that a run ends
                // exactly where its last sample is.
                if (points.size() > 1) points.back() = p;
                return;
            }
        }
        points.push_back(p);
    }
};

double distance_to_segment(pt p, pt a, pt b)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    double len2 = dx * dx + dy * dy;
    // The clamp keeps the nearest point between a and b, so beyond an end the distance is measured
    // to that end. When a and b coincide, t is 0 and the result is the distance to a.
    double t = len2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/* The points of a line with those dropped that lie within SIMPLIFY_PX
 * of the line through the rest (Douglas and Peucker 1973, Canadian
 * Cartographer 10(2), 112-122): a track sampled every second is nearly
 * straight over many samples, and the document need not carry them. */
std::vector<pt> simplify(const std::vector<pt> &p)
{
    // Both ends are kept anyway, so with fewer than three points nothing can be dropped.
    if (p.size() < 3) return p;
    std::vector<char> keep(p.size(), 0);
    keep.front() = keep.back() = 1;
    // Each range splits into two smaller ones or ends: at most p.size()
    // ranges are ever pushed.
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, p.size() - 1}};
    // An explicit stack of index ranges takes the place of recursion, so a long track does not
    // deepen the call stack. The order in which ranges are handled does not affect the result.
    while (!ranges.empty()) {
        auto [a, b] = ranges.back();
        ranges.pop_back();
        double worst = 0.0;
        std::size_t at = a;
        for (std::size_t i = a + 1; i < b; i++) {
            double d = distance_to_segment(p[i], p[a], p[b]);
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        // A worst distance above zero means that at lies strictly between a and b. Both new ranges
        // are then shorter than this one, and the loop ends.
        if (worst > SIMPLIFY_PX) {
            keep[at] = 1;
            ranges.emplace_back(a, at);
            ranges.emplace_back(at, b);
        }
    }
    std::vector<pt> out;
    // Going through the flags by index restores the track's order, which the stack does not
    // follow.
    for (std::size_t i = 0; i < p.size(); i++)
        if (keep[i] != 0) out.push_back(p[i]);
    return out;
}

/* A pass made ready for drawing. */
struct pass_geom {
    // The position in chart.passes plus one, not the position among the drawn passes. Element ids,
    // labels and table rows all use it, so a selection keeps the numbers of the full list.
    std::size_t number;     /* 1, 2, ... */
    const char *colour;
    std::vector<run> runs;
    bool has_track = false;
    // Meaningful only when has_track is set; they are the ends of the whole track, across all its
    // runs.
    pt first{}, last{};
    // Meaningful only when has_dir is set, which needs a track point at least two pixels from the
    // end.
    double last_dir = 0.0;  /* direction of motion at the end, radians in the plot */
    bool has_dir = false;
    // The culmination and the brightest point come from their own fields of the pass, not from its
    // track, and can be present without one.
    bool has_culm = false;
    pt culm{};
    bool has_bright = false;
    pt bright{};
};

/* The track of a pass in runs of one style, each state change placed
 * halfway between the two samples that differ. */
std::vector<run> build_runs(const frame &f, const std::vector<sky_sample> &track)
{
    std::vector<run> runs;
    // False at the start and after a gap. While it is false, prev and prev_lit are not read.
    bool have_prev = false;
    vec3 prev{};
    light prev_lit = light::sunlit;
    for (const sky_sample &s : track) {
        // A sample without a finite direction breaks the track: the next good one opens a new run,
        // and no line bridges the gap.
        if (!std::isfinite(s.az_deg) || !std::isfinite(s.el_deg)) {
            have_prev = false;
            continue;
        }
        vec3 v = to_vec(s.az_deg, s.el_deg);
        if (!have_prev) {
            runs.push_back({s.lit, {}});
            runs.back().points.push_back(f.project(v));
        } else {
            // The number of sub-steps follows the angle: 2.5 degrees give 3 steps. Equal
            // directions give 0, which the clamp raises to 1 so that the sample and a change of
            // state are still handled.
            double sep = angle_deg(prev, v);
            // At most 180 sub-steps: two samples are never further apart.
            int steps = std::clamp(static_cast<int>(std::ceil(sep / MAX_STEP_DEG)), 1, 180);
            bool change = s.lit != prev_lit;
            for (int k = 1; k <= steps; k++) {
                double t = static_cast<double>(k) / steps;
                // With 3 steps t runs 1/3, 2/3, 1, so the change falls at the second: the midpoint
                // closes the old run, then the point at 2/3 goes into the new one.
                if (change && t >= 0.5) {
                    pt mid = f.project(slerp(prev, v, 0.5));
                    runs.back().add(mid);
                    // The new run starts at the same midpoint that was offered to the old one, so
                    // the two styles meet without a visible gap.
                    runs.push_back({s.lit, {mid}});
                    // Cleared so that the later sub-steps of this pair do not split the run again.
                    change = false;
                }
                // The last step takes the sample itself rather than an interpolated value, so no
                // rounding enters at the samples.
                runs.back().add(f.project(k == steps ? v : slerp(prev, v, t)));
            }
        }
        prev = v;
        prev_lit = s.lit;
        have_prev = true;
    }
    return runs;
}

// Turns one pass into chart coordinates. The index is its place in chart.passes and fixes both
// number and colour, so a pass looks the same whichever others are drawn with it.
pass_geom build_pass(const frame &f, const sky_pass &p, std::size_t index)
{
    pass_geom g;
    g.number = index + 1;
    g.colour = svgdoc::palette(index);
    g.runs = build_runs(f, p.track);
    // Each run is simplified by itself. Its two ends are always kept, so the places where the
    // style changes stay where build_runs() put them.
    for (run &r : g.runs) r.points = simplify(r.points);
    for (const run &r : g.runs) {
        if (r.points.empty()) continue;
        // Has to come before has_track is set, since the flag tells whether this is the first run
        // with points.
        if (!g.has_track) g.first = r.points.front();
        g.has_track = true;
        g.last = r.points.back();
    }
    if (g.has_track) {
        // The direction of motion at the end, from the last point at least
        // two pixels back.
        for (auto r = g.runs.rbegin(); r != g.runs.rend() && !g.has_dir; ++r) {
            // Walks back from the end, into earlier runs if needed. Nearer points would give a
            // direction ruled by rounding and merged vertices. If the whole track stays within two
            // pixels, has_dir remains false.
            for (auto q = r->points.rbegin(); q != r->points.rend(); ++q) {
                if (std::hypot(g.last.x - q->x, g.last.y - q->y) >= 2.0) {
                    g.last_dir = std::atan2(g.last.y - q->y, g.last.x - q->x);
                    g.has_dir = true;
                    break;
                }
            }
        }
    }
    // The flag alone is not enough: a culmination with a non-finite direction is treated as
    // absent, so later code can place the marker without testing again.
    if (p.has_culmination && std::isfinite(p.culmination_az_deg) &&
        std::isfinite(p.culmination_el_deg)) {
        g.has_culm = true;
        g.culm = f.project(p.culmination_az_deg, p.culmination_el_deg);
    }
    if (p.has_brightest && std::isfinite(p.brightest_az_deg) && std::isfinite(p.brightest_el_deg)) {
        g.has_bright = true;
        g.bright = f.project(p.brightest_az_deg, p.brightest_el_deg);
    }
    return g;
}

/* Line styles of the three kinds of track, shared by tracks and legend. */
struct track_style {
    double width;
    // Must not be null, because stroke_attrs() reads its first character.
    const char *dash;   /* empty: solid */
};

// Visible track is 2.2 times as wide as the rest: 3.52 against 1.6 px, or 2.64 against 1.2 in a
// crowded sky. Sunlit and shadow share a width and differ by the dashes.
track_style style_of(light l, bool crowded)
{
    double base = crowded ? 1.2 : 1.6;
    switch (l) {
    case light::visible: return {base * 2.2, ""};
    case light::sunlit: return {base, ""};
    case light::shadow: return {base, "5 4"};
    }
    // Reached only by a value outside the three enumerators, which is drawn like sunlit track.
    return {base, ""};
}

// The CSS class name of a light state, used for tracks and legend lines alike.
const char *class_of(light l)
{
    switch (l) {
    case light::visible: return "visible";
    case light::sunlit: return "sunlit";
    case light::shadow: return "shadow";
    }
    return "sunlit";
}

// Starts with a space so that it can follow another attribute directly; a solid line gets no dash
// attribute at all.
std::string stroke_attrs(const track_style &s)
{
    std::string out = " stroke-width=\"" + num(s.width) + "\"";
    if (*s.dash != '\0') out += std::string(" stroke-dasharray=\"") + s.dash + "\"";
    return out;
}

std::string polyline(const std::vector<pt> &points, std::string_view cls, const track_style &s)
{
    std::string out = "<polyline class=\"" + std::string(cls) + "\" points=\"";
    for (std::size_t i = 0; i < points.size(); i++) {
        // The separator goes between points only, giving a list of the form x,y x,y.
        if (i > 0) out += ' ';
        out += num(points[i].x) + "," + num(points[i].y);
    }
    out += "\"" + stroke_attrs(s) + "/>\n";
    return out;
}

/* Marker shapes, at a point, in a colour. */
std::string aos_marker(pt p, const char *colour)
{
    return "<circle class=\"aos\" cx=\"" + num(p.x) + "\" cy=\"" + num(p.y) +
           "\" r=\"4\" fill=\"#ffffff\" stroke=\"" + colour + "\" stroke-width=\"1.6\"/>\n";
}

std::string culmination_marker(pt p, const char *colour)
{
    return "<circle class=\"culmination\" cx=\"" + num(p.x) + "\" cy=\"" + num(p.y) +
           "\" r=\"3.6\" fill=\"" + colour + "\" stroke=\"#ffffff\" stroke-width=\"1\"/>\n";
}

/* The brightest point: a diamond. */
std::string brightest_marker(pt p, const char *colour)
{
    // Half the diamond's diagonal; the four corners lie this far above, right of, below and left
    // of the point.
    constexpr double half = 5.0;
    return "<path class=\"brightest\" d=\"M" + num(p.x) + "," + num(p.y - half) + " L" + num(p.x + half) + "," +
           num(p.y) + " L" + num(p.x) + "," + num(p.y + half) + " L" + num(p.x - half) + "," + num(p.y) +
           " Z\" fill=\"#fff3c4\" stroke=\"" + colour + "\" stroke-width=\"1.4\"/>\n";
}

std::string los_marker(pt p, double dir, const char *colour)
{
    // An arrowhead with its tip on the last point.
    double c = std::cos(dir), s = std::sin(dir);
    // With direction 0 and the tip at (100, 50), the base lies at x = 90 and the corners at y =
    // 54.5 and 45.5.
    double len = 10.0, half = 4.5;
    pt b{p.x - len * c, p.y - len * s};
    pt l{b.x - half * s, b.y + half * c};
    pt r{b.x + half * s, b.y - half * c};
    return "<path class=\"los\" d=\"M" + num(p.x) + "," + num(p.y) + " L" + num(l.x) + "," +
           num(l.y) + " L" + num(r.x) + "," + num(r.y) + " Z\" fill=\"" + colour +
           "\" stroke=\"none\"/>\n";
}

std::string cut_marker(pt p, double dir, const char *colour, const char *which)
{
    // A bar across the track.
    double c = std::cos(dir), s = std::sin(dir);
    // The bar is perpendicular to dir, which is why sine and cosine change places: direction 0
    // gives an upright bar 13 px long.
    double half = 6.5;
    return std::string("<path class=\"cut ") + which + "\" d=\"M" + num(p.x - half * s) + "," +
           num(p.y + half * c) + " L" + num(p.x + half * s) + "," + num(p.y - half * c) +
           "\" stroke=\"" + colour + "\" stroke-width=\"2.4\" fill=\"none\"/>\n";
}

/* The direction of the track at its first point. */
double first_dir(const pass_geom &g)
{
    // The counterpart of last_dir, searched forwards with the same two-pixel distance. A track
    // that stays closer than that gives 0, and its bar stands upright.
    for (const run &r : g.runs) {
        for (const pt &q : r.points) {
            if (std::hypot(q.x - g.first.x, q.y - g.first.y) >= 2.0)
                return std::atan2(q.y - g.first.y, q.x - g.first.x);
        }
    }
    return 0.0;
}

// The square of 12 px that a marker takes in the label grid, whatever its shape.
box marker_box(pt p)
{
    return {p.x - 6.0, p.y - 6.0, p.x + 6.0, p.y + 6.0};
}

/* ---- labels ---- */

struct label {
    std::string text;    /* clean */
    double font;
    bool bold;
    // Includes the padding that placer::centred() adds, and is also drawn as the label's
    // background.
    box where;
};

// Bold text is taken as 8 percent wider than regular: 50 px becomes 54.
double label_width(const std::string &clean, double font, bool bold)
{
    return svgdoc::text_width(clean, font, false) * (bold ? 1.08 : 1.0);
}

/* The labels placed so far and the cells they, the markers and the
 * tracks take. */
struct placer {
    // Holds two kinds of marks, which choose() weighs differently: hard ones for labels and
    // markers, soft ones for tracks.
    svgdoc::occupancy grid;
    std::vector<label> placed;

    // The grid ends at LABEL_BOTTOM, because in_region() lets no label reach below it.
    placer() : grid(WIDTH, LABEL_BOTTOM, CELL) {}

    // Box of a w by h text around its centre, with 1.5 px of padding at the sides and 1 px above
    // and below: 40 by 12 becomes 43 by 14.
    static box centred(pt c, double w, double h)
    {
        return {c.x - w / 2.0 - 1.5, c.y - h / 2.0 - 1.0, c.x + w / 2.0 + 1.5, c.y + h / 2.0 + 1.0};
    }

    // Keeps labels 4 px away from the page's sides, below the heading lines and above the legend.
    static bool in_region(const box &b)
    {
        return b.x0 >= 4.0 && b.x1 <= WIDTH - 4.0 && b.y0 >= LABEL_TOP && b.y1 <= LABEL_BOTTOM;
    }

    /* Best of the candidates: fewest labels and markers covered, then
     * fewest track cells, then the smallest penalty. Returns the labels
     * and markers cells the best one covers, or -1 when no candidate lies
     * in the label region. */
    long choose(const std::vector<pt> &centres, const std::vector<double> &penalty, double w,
                double h, box *best) const
    {
        double best_cost = 0.0;
        // Negative also means that no candidate has been accepted yet; *best is left alone as long
        // as it stays so.
        long best_hard = -1;
        for (std::size_t i = 0; i < centres.size(); i++) {
            box b = centred(centres[i], w, h);
            // Tested before the count, so a label that would stick out of the region is not
            // considered however free its place is.
            if (!in_region(b)) continue;
            long hard = 0, soft = 0;
            grid.count(b, &hard, &soft);
            // One hard cell costs as much as 333 soft ones. A place over 5 track cells with
            // penalty 10 costs 25 and wins against a place that touches one marker cell, at 1000
            // or more.
            double cost = static_cast<double>(hard) * 1000.0 + static_cast<double>(soft) * 3.0 +
                          penalty[i];
            // The strict comparison keeps the earlier of two equal candidates, so the order in
            // which they were generated matters.
            if (best_hard < 0 || cost < best_cost) {
                best_cost = cost;
                best_hard = hard;
                *best = b;
            }
        }
        return best_hard;
    }

    // Takes the box for good: its cells become hard, and later calls of choose() avoid them. The
    // order of the calls is therefore the order of priority among labels.
    void put(const std::string &clean, double font, bool bold, const box &b)
    {
        placed.push_back({clean, font, bold, b});
        grid.mark_box(b, true);
    }
};

/* Candidate centres for a label of w x h beside point p: around it in
 * eight directions, near and far; for a point near the chart's edge,
 * first outside the edge along the radius and beside it. */
void point_candidates(pt p, double w, double h, std::vector<pt> *centres,
                      std::vector<double> *penalty)
{
    double dx = p.x - CX, dy = p.y - CY;
    double r = std::hypot(dx, dy);
    // Near the edge means beyond 0.85 * 228 = 193.8 px from the centre.
    if (r > DISC_R * 0.85) {
        // Azimuth on the page, clockwise from up: a point right of the centre has dx > 0 and dy =
        // 0 and gives 90 degrees.
        double az = std::atan2(dx, -dy);
        // Turns in degrees to either side of the point's own azimuth, the nearest first.
        static const double turns[] = {0.0, 4.0, -4.0, 8.0, -8.0, 12.0, -12.0, 17.0, -17.0};
        static const double gaps[] = {0.0, 14.0, 28.0};
        for (double gap : gaps) {
            for (double turn : turns) {
                double a = az + turn * D2R;
                double ux = std::sin(a), uy = -std::cos(a);
                // How far the label's box reaches from its centre along this direction. A box of
                // 60 by 11 reaches 30 px due east but only 5.5 px due north, so the clearance to
                // the edge stays even all round.
                double half = std::fabs(ux) * w / 2.0 + std::fabs(uy) * h / 2.0;
                // Measured from the chart's edge even when the point lies inside it. Due north
                // with no gap and a height of 11, the centre is at 228 + 8 + 5.5 = 241.5 px.
                double rr = std::max(r, DISC_R) + 8.0 + gap + half;
                centres->push_back({CX + rr * ux, CY + rr * uy});
                // A turn of 8 degrees with a gap of 14 px costs 4.8 + 5.6 = 10.4, so small shifts
                // are tried at little cost before larger ones.
                penalty->push_back(std::fabs(turn) * 0.6 + gap * 0.4);
            }
        }
    }
    for (double dist : {7.0, 18.0}) {
        for (int k = 0; k < 8; k++) {
            // Starts to the right of the point and goes clockwise on the page in steps of 45
            // degrees.
            double a = k * PI / 4.0;
            double ux = std::cos(a), uy = std::sin(a);
            double half = std::fabs(ux) * w / 2.0 + std::fabs(uy) * h / 2.0;
            centres->push_back({p.x + (dist + half) * ux, p.y + (dist + half) * uy});
            // The cheapest place here costs 17, so for a point near the edge a free place straight
            // outside, at 0, is preferred.
            penalty->push_back(10.0 + k * 0.5 + dist);
        }
    }
}

/* Candidate centres along a track for its name, preferring the
 * culmination (or the track's middle). */
void track_candidates(const pass_geom &g, double w, double h, std::vector<pt> *centres,
                      std::vector<double> *penalty)
{
    std::vector<pt> along;
    // Length along the track at each point of along, in px; the two vectors run in parallel.
    std::vector<double> arc;
    double s = 0.0;
    bool first = true;
    pt prev{};
    // Far enough below zero that the first point of the track is taken.
    double last_mark = -1e9;
    for (const run &r : g.runs) {
        for (const pt &q : r.points) {
            // Runs are measured as one line, so the jump across a gap in the track counts towards
            // the length as well.
            if (!first) s += std::hypot(q.x - prev.x, q.y - prev.y);
            first = false;
            prev = q;
            // Candidates are at least 14 px apart, but they sit on vertices only. Where simplify()
            // has left a long straight piece, none lies within it.
            if (s - last_mark >= 14.0) {
                along.push_back(q);
                arc.push_back(s);
                last_mark = s;
            }
        }
    }
    // Leaves both lists empty; choose() then returns -1 and no name is placed.
    if (along.empty()) return;
    double focus = s / 2.0;
    // The focus moves from the middle of the track to the candidate point nearest the culmination,
    // expressed as a length along the track so that the penalty can compare it.
    if (g.has_culm) {
        double best = 1e18;
        for (std::size_t i = 0; i < along.size(); i++) {
            double d = std::hypot(along[i].x - g.culm.x, along[i].y - g.culm.y);
            if (d < best) {
                best = d;
                focus = arc[i];
            }
        }
    }
    for (std::size_t i = 0; i < along.size(); i++) {
        for (int k = 0; k < 8; k++) {
            // Turned by half a step, 22.5 degrees, so that no label is centred straight beside or
            // above its point.
            double a = k * PI / 4.0 + PI / 8.0;
            double ux = std::cos(a), uy = std::sin(a);
            double half = std::fabs(ux) * w / 2.0 + std::fabs(uy) * h / 2.0;
            centres->push_back({along[i].x + (6.0 + half) * ux, along[i].y + (6.0 + half) * uy});
            // 50 px away from the focus costs 4, little more than one covered track cell at 3, so
            // a name moves along the track to reach a clearer place.
            penalty->push_back(std::fabs(arc[i] - focus) * 0.08 + k * 0.1);
        }
    }
}

// A translucent white box first, then the text over it, so that the name stays readable where it
// crosses a track or a ring.
std::string label_element(const label &l, const char *colour, std::string_view cls)
{
    std::string out = "<rect x=\"" + num(l.where.x0) + "\" y=\"" + num(l.where.y0) +
                      "\" width=\"" + num(l.where.x1 - l.where.x0) + "\" height=\"" +
                      num(l.where.y1 - l.where.y0) +
                      "\" rx=\"2\" fill=\"#ffffff\" fill-opacity=\"0.82\" stroke=\"none\"/>\n";
    double cx = (l.where.x0 + l.where.x1) / 2.0;
    // Text is placed by its baseline, so the middle of the box is lowered by about a third of the
    // font size: 4.32 px at size 12.
    double base = (l.where.y0 + l.where.y1) / 2.0 + l.font * 0.36;
    std::string extra = " class=\"" + std::string(cls) + "\" fill=\"" + colour + "\"";
    if (l.bold) extra += " font-weight=\"bold\"";
    out += svgdoc::text_element(cx, base, l.text, l.font, "middle", extra);
    return out;
}

/* ---- title, legend, table ---- */

std::string position_text(const sky_station &st)
{
    std::string out;
    // Each part is left out when its value is not finite, and the comma is written only after an
    // earlier part. The sign becomes a letter, with zero counted as north and east.
    if (std::isfinite(st.lat_deg))
        out += svgdoc::degrees(std::fabs(st.lat_deg), 3) + (st.lat_deg < 0.0 ? " S" : " N");
    if (std::isfinite(st.lon_deg)) {
        if (!out.empty()) out += ", ";
        out += svgdoc::degrees(std::fabs(st.lon_deg), 3) + (st.lon_deg < 0.0 ? " W" : " E");
    }
    if (std::isfinite(st.alt_m)) {
        if (!out.empty()) out += ", ";
        out += num(st.alt_m, 0) + " m";
    }
    return out;
}

std::string window_text(const sky_chart &c, std::size_t drawn)
{
    std::string a = svgdoc::clean_utf8(c.window_start_text);
    std::string b = svgdoc::clean_utf8(c.window_end_text);
    std::string out = a;
    // The dash appears only when both ends are given; an end alone stands by itself.
    if (!b.empty()) out += (a.empty() ? "" : " \xE2\x80\x93 ") + b;
    // The total includes left_out, the passes counted for the window but not held in chart.passes.
    // With 12 drawn, 20 held and 10 left out, the text reads 12 of 30 passes.
    std::size_t n = c.passes.size() + c.left_out;
    if (!out.empty()) out += " \xC2\xB7 ";
    if (drawn != n) out += std::to_string(drawn) + " of ";
    out += n == 1 ? std::string("1 pass") : std::to_string(n) + " passes";
    return out;
}

double mask_of(const sky_chart &c)
{
    // An elevation that is not finite counts as no mask. Others are held in the chart's range: -45
    // becomes -30 and 95 becomes 89.
    double m = c.horizon_deg;
    if (!std::isfinite(m)) return 0.0;
    return std::clamp(m, LOWEST_MASK, 89.0);
}

/* A mask's outline as the chart draws it: its finite points, each
 * elevation within the chart's range. */
std::vector<sky_direction> outline_of(const sky_chart &c)
{
    // Empty when no point is finite; the chart then falls back to the flat mask.
    std::vector<sky_direction> out;
    for (const sky_direction &d : c.mask_outline)
        if (std::isfinite(d.az_deg) && std::isfinite(d.el_deg)) out.push_back({d.az_deg, std::clamp(d.el_deg, LOWEST_MASK, 89.0)});
    return out;
}

/* The lowest elevation the chart shows: the flat mask's, or the
 * outline's lowest point, when below the horizon. */
double lowest_shown(double mask, const std::vector<sky_direction> &outline)
{
    // A mask above the horizon gives 0, so the horizon stays at the chart's edge and only a
    // negative mask makes the chart reach further down.
    if (outline.empty()) return std::min(0.0, mask);
    // Starting from 0 has the same effect for an outline that lies wholly above the horizon.
    double low = 0.0;
    for (const sky_direction &d : outline) low = std::min(low, d.el_deg);
    return low;
}

std::string mask_note(double mask, const std::vector<sky_direction> &outline)
{
    // The outline comes first, because sky_plot_svg() passes a flat mask of 0 along with it.
    // Without either, the note is empty and the legend omits it.
    if (!outline.empty()) {
        double lo = outline.front().el_deg, hi = lo;
        for (const sky_direction &d : outline) {
            lo = std::min(lo, d.el_deg);
            hi = std::max(hi, d.el_deg);
        }
        return "Horizon mask " + svgdoc::degrees(lo, 1) + " to " + svgdoc::degrees(hi, 1) +
               ": dashed line, the sky below it shaded.";
    }
    if (mask > 0.0)
        return "Horizon mask " + svgdoc::degrees(mask, 1) + ": dashed ring, the sky below it shaded.";
    if (mask < 0.0)
        return "Horizon mask " + svgdoc::degrees(mask, 1) + ": the dashed edge, outside the horizon.";
    return {};
}

/* The legend: three track styles and the markers, then the notes. Returns
 * the y below it. */
double draw_legend(std::string *out, double y, bool crowded, double mask, const std::vector<sky_direction> &outline,
                   bool brightest)
{
    *out += "<g class=\"legend\">\n";
    // In the rows of samples y is the middle of the line: marks are centred on it and text
    // baselines lie 4 px below.
    double x = MARGIN;
    *out += svgdoc::text_element(x, y + 4.0, "Track:", FONT_SMALL, "start",
                                 " font-weight=\"bold\" fill=\"" + std::string(INK) + "\"");
    x += 46.0;
    struct entry {
        light lit;
        const char *text;
    };
    static const entry entries[] = {
        {light::visible, "visible (sunlit, dark sky)"},
        {light::sunlit, "sunlit, sky too bright"},
        {light::shadow, "in the Earth's shadow"},
    };
    for (const entry &e : entries) {
        // The same style function as for the tracks, with the same crowded flag, so the samples
        // have the widths seen on the chart.
        track_style s = style_of(e.lit, crowded);
        *out += "<line class=\"legend-track " + std::string(class_of(e.lit)) + "\" x1=\"" +
                num(x) + "\" y1=\"" + num(y) + "\" x2=\"" + num(x + 26.0) + "\" y2=\"" + num(y) +
                "\" stroke=\"" + INK_SOFT + "\"" + stroke_attrs(s) + "/>\n";
        *out += svgdoc::text_element(x + 31.0, y + 4.0, e.text, FONT_SMALL, "start",
                                     " fill=\"" + std::string(INK) + "\"");
        // Moves past the sample, the measured text and a space of 16 px, so a changed wording
        // shifts the entries after it.
        x += 31.0 + svgdoc::text_width(e.text, FONT_SMALL) + 16.0;
    }
    y += 20.0;
    x = MARGIN;
    *out += svgdoc::text_element(x, y + 4.0, "Marks:", FONT_SMALL, "start",
                                 " font-weight=\"bold\" fill=\"" + std::string(INK) + "\"");
    x += 46.0;
    *out += aos_marker({x + 5.0, y}, INK_SOFT);
    *out += svgdoc::text_element(x + 14.0, y + 4.0, "AOS", FONT_SMALL, "start",
                                 " fill=\"" + std::string(INK) + "\"");
    x += 14.0 + svgdoc::text_width("AOS", FONT_SMALL) + 16.0;
    *out += culmination_marker({x + 5.0, y}, INK_SOFT);
    *out += svgdoc::text_element(x + 14.0, y + 4.0, "culmination", FONT_SMALL, "start",
                                 " fill=\"" + std::string(INK) + "\"");
    x += 14.0 + svgdoc::text_width("culmination", FONT_SMALL) + 16.0;
    *out += los_marker({x + 10.0, y}, 0.0, INK_SOFT);
    *out += svgdoc::text_element(x + 16.0, y + 4.0, "LOS, in the direction of motion",
                                 FONT_SMALL, "start", " fill=\"" + std::string(INK) + "\"");
    x += 16.0 + svgdoc::text_width("LOS, in the direction of motion", FONT_SMALL) + 16.0;
    *out += cut_marker({x + 5.0, y}, 0.0, INK_SOFT, "legend");
    *out += svgdoc::text_element(x + 14.0, y + 4.0, "cut by the window", FONT_SMALL, "start",
                                 " fill=\"" + std::string(INK) + "\"");
    // This row adds 20 px, and what follows moves down with y.
    if (brightest) {
        /* Only a plot with magnitudes has the line, so the others stay as they were. */
        y += 20.0;
        x = MARGIN + 46.0;
        *out += brightest_marker({x + 5.0, y}, INK_SOFT);
        *out += svgdoc::text_element(x + 14.0, y + 4.0, "the brightest point of the visible part, with its magnitude",
                                     FONT_SMALL, "start", " fill=\"" + std::string(INK) + "\"");
    }
    y += 22.0;
    std::string note_attrs = " class=\"note\" fill=\"" + std::string(INK) + "\"";
    *out += svgdoc::text_element(MARGIN, y, "North up, east right (map view). Radius proportional "
                                            "to zenith distance.",
                                 FONT_SMALL, "start", note_attrs);
    y += 16.0;
    std::string rings = "Rings at 0\xC2\xB0 (horizon), 30\xC2\xB0 and 60\xC2\xB0 elevation.";
    // Joined to the line about the rings, and only when there is a mask to explain.
    std::string mn = mask_note(mask, outline);
    if (!mn.empty()) rings += " " + mn;
    *out += svgdoc::text_element(MARGIN, y, rings, FONT_SMALL, "start", note_attrs);
    *out += "</g>\n";
    return y + 8.0;
}

/* The table of passes: number, name, times, azimuths, elevation. */
double draw_table(std::string *out, double y, const sky_chart &c, const std::vector<std::size_t> &drawn,
                  const std::vector<pass_geom> &geoms)
{
    // Width of one character: 11 * 0.602 = 6.622 px. The whole table is laid out in characters and
    // multiplied by this at the end.
    const double cw = FONT_SMALL * MONO_EM;
    const std::size_t time_max = 22;
    struct row {
        std::string cells[8];
    };
    std::vector<row> rows;
    rows.reserve(drawn.size());
    auto az_text = [](double az) {
        // fmod keeps the sign of its argument, so -10 stays -10 and becomes 350 by the next step.
        double a = std::fmod(az, 360.0);
        if (a < 0.0) a += 360.0;
        // 359.6 would be printed as 360 once rounded; it is shown as 0 instead.
        if (std::lround(a) == 360) a = 0.0;
        return svgdoc::degrees(a, 0);
    };
    // drawn, rows and geoms run in parallel: entry i of each belongs to the same pass.
    for (std::size_t i = 0; i < drawn.size(); i++) {
        const sky_pass &p = c.passes[drawn[i]];
        row r;
        r.cells[0] = "#" + std::to_string(drawn[i] + 1);
        r.cells[1] = svgdoc::clean_utf8(p.name);
        const sky_sample *first = nullptr;
        const sky_sample *last = nullptr;
        // Finds the first and last samples with a finite direction, the same test as in
        // build_runs(), so the azimuths in the table belong to the ends of the drawn track.
        for (const sky_sample &s : p.track) {
            if (!std::isfinite(s.az_deg) || !std::isfinite(s.el_deg)) continue;
            if (first == nullptr) first = &s;
            last = &s;
        }
        // The limit applies to the time alone and the prefix is added afterwards, so the cell of a
        // cut pass can be longer than time_max.
        auto cut_or = [&](bool cut, const std::string &text, const char *cut_text) {
            std::string t = svgdoc::truncate_chars(svgdoc::clean_utf8(text), time_max);
            if (!cut) return t;
            return t.empty() ? std::string(cut_text) : std::string(cut_text) + " " + t;
        };
        // Such a pass neither rises nor sets: the AOS column says so and the LOS column gets a
        // dash, whatever the texts hold.
        if (p.always_up) {
            r.cells[2] = "always up";
        } else {
            r.cells[2] = cut_or(p.cut_start, p.aos_text, "up at");
        }
        r.cells[3] = first != nullptr ? az_text(first->az_deg) : "";
        r.cells[4] = p.has_culmination
                         ? svgdoc::truncate_chars(svgdoc::clean_utf8(p.culmination_text), time_max)
                         : "\xE2\x80\x94";
        r.cells[5] = p.has_culmination && std::isfinite(p.culmination_el_deg)
                         ? svgdoc::degrees(p.culmination_el_deg, 0)
                         : "";
        r.cells[6] = p.always_up ? std::string("\xE2\x80\x94") : cut_or(p.cut_end, p.los_text, "up at");
        r.cells[7] = last != nullptr ? az_text(last->az_deg) : "";
        rows.push_back(r);
    }
    static const char *const heads[8] = {"#", "Satellite", "AOS", "Az", "Culmination", "El",
                                         "LOS", "Az"};
    // Azimuths and elevations are aligned on the right so that their digits line up.
    static const bool right[8] = {false, false, false, true, false, true, false, true};
    std::size_t widths[8];
    for (int k = 0; k < 8; k++) {
        // Widths count characters, not bytes; the dash and the degree sign take several bytes in
        // UTF-8 but one column.
        widths[k] = svgdoc::char_count(heads[k]);
        for (const row &r : rows) widths[k] = std::max(widths[k], svgdoc::char_count(r.cells[k]));
    }
    const double swatch = 18.0;
    const std::size_t gap = 2;
    // (640 - 32 - 18) / 6.622 leaves room for 89 characters.
    auto available = static_cast<std::size_t>((WIDTH - 2.0 * MARGIN - swatch) / cw);
    std::size_t others = 0;
    for (int k = 0; k < 8; k++)
        if (k != 1) others += widths[k] + gap;
    // Only the name column gives way. If the others take 60 characters, names get 89 - 60 - 2 =
    // 27. The values are unsigned, so the comparison has to come before the subtraction, which
    // could wrap around.
    std::size_t name_w = available > others + 8 ? available - others - gap : 8;
    widths[1] = std::min(widths[1], name_w);
    double xs[8];
    double x = MARGIN + swatch;
    for (int k = 0; k < 8; k++) {
        // For a column aligned on the right this is its right edge, to match the end anchor of the
        // text; otherwise it is the left edge.
        xs[k] = right[k] ? x + static_cast<double>(widths[k]) * cw : x;
        x += static_cast<double>(widths[k] + gap) * cw;
    }
    *out += "<g class=\"table\" font-family=\"monospace\">\n";
    for (int k = 0; k < 8; k++) {
        *out += svgdoc::text_element(xs[k], y, heads[k], FONT_SMALL, right[k] ? "end" : "start",
                                     " class=\"head\" font-weight=\"bold\" fill=\"" +
                                         std::string(INK) + "\"");
    }
    *out += "<line x1=\"" + num(MARGIN) + "\" y1=\"" + num(y + 4.0) + "\" x2=\"" +
            num(WIDTH - MARGIN) + "\" y2=\"" + num(y + 4.0) + "\" stroke=\"" + GRID +
            "\" stroke-width=\"1\"/>\n";
    for (std::size_t i = 0; i < rows.size(); i++) {
        // Moved before the row is written, so y is the baseline of the current row and, after the
        // loop, of the last one.
        y += TABLE_ROW;
        const char *colour = geoms[i].colour;
        *out += "<g class=\"table-row\" id=\"row-" + std::to_string(geoms[i].number) + "\">\n";
        *out += "<line x1=\"" + num(MARGIN) + "\" y1=\"" + num(y - 4.0) + "\" x2=\"" +
                num(MARGIN + swatch - 5.0) + "\" y2=\"" + num(y - 4.0) + "\" stroke=\"" + colour +
                "\" stroke-width=\"3\"/>\n";
        for (int k = 0; k < 8; k++) {
            // Only names are cut, since the other columns are as wide as their longest cell.
            std::string text = k == 1 ? svgdoc::truncate_chars(rows[i].cells[k], widths[1])
                                      : rows[i].cells[k];
            if (text.empty()) continue;
            // The number takes the pass's colour and, with the short line at the left, ties the
            // row to its track.
            std::string extra = " class=\"cell\" fill=\"" +
                                std::string(k == 0 ? colour : INK) + "\"";
            if (k == 0) extra += " font-weight=\"bold\"";
            *out += svgdoc::text_element(xs[k], y, text, FONT_SMALL, right[k] ? "end" : "start",
                                         extra);
        }
        *out += "</g>\n";
    }
    *out += "</g>\n";
    return y + 8.0;
}

/* The path of a mask's outline on the chart, closed. */
std::string outline_path(const frame &f, const std::vector<sky_direction> &outline)
{
    // Straight pieces join the projected points, and the closing command joins the last to the
    // first. Shade and dashed line both use this path, so their edges coincide. Callers test for
    // an empty outline first.
    std::string d;
    for (const sky_direction &p : outline) {
        pt q = f.project(p.az_deg, p.el_deg);
        d += (d.empty() ? "M" : " L") + num(q.x) + "," + num(q.y);
    }
    return d + " Z";
}

/* The sky: disc, mask, rings, spokes, ticks, compass letters. */
void draw_sky(std::string *out, const frame &f, double mask, const std::vector<sky_direction> &outline, placer *pl)
{
    *out += "<g class=\"sky\">\n";
    *out += "<circle class=\"disc\" cx=\"" + num(CX) + "\" cy=\"" + num(CY) + "\" r=\"" +
            num(DISC_R) + "\" fill=\"#f6f8fb\" stroke=\"none\"/>\n";
    // Later shapes cover earlier ones, so the fills come before rings and letters. The shade is
    // one path holding the chart's edge and the outline; the even-odd rule fills only what lies
    // between them, whichever way the outline runs.
    if (!outline.empty()) {
        // The sky below the mask, from the chart's edge up to its outline.
        if (f.radius(0.0) < DISC_R)
            *out += "<circle class=\"below-horizon\" cx=\"" + num(CX) + "\" cy=\"" + num(CY) + "\" r=\"" +
                    num(DISC_R) + "\" fill=\"#eceff4\" stroke=\"none\"/>\n<circle class=\"above-horizon\" cx=\"" +
                    num(CX) + "\" cy=\"" + num(CY) + "\" r=\"" + num(f.radius(0.0)) +
                    "\" fill=\"#f6f8fb\" stroke=\"none\"/>\n";
        *out += "<path class=\"mask-shade\" fill-rule=\"evenodd\" fill=\"#e9e4da\" d=\"M" + num(CX - DISC_R) + "," +
                num(CY) + " A" + num(DISC_R) + "," + num(DISC_R) + " 0 1,0 " + num(CX + DISC_R) + "," + num(CY) +
                " A" + num(DISC_R) + "," + num(DISC_R) + " 0 1,0 " + num(CX - DISC_R) + "," + num(CY) + " Z " +
                outline_path(f, outline) + "\"/>\n";
        // Skips both flat-mask fills below and the dashed circle further down, so only one element
        // gets the id ring-mask.
        mask = 0.0;  /* the outline stands for the flat mask */
    }
    // Two stacked discs make the ring: the darker one reaches the edge, the lighter one covers it
    // up to the horizon. For a mask of -30 the ring spans radii 171 to 228.
    if (mask < 0.0) {
        // Below the geometric horizon, above the mask: a paler ring.
        *out += "<circle class=\"below-horizon\" cx=\"" + num(CX) + "\" cy=\"" + num(CY) +
                "\" r=\"" + num(DISC_R) + "\" fill=\"#eceff4\" stroke=\"none\"/>\n";
        *out += "<circle class=\"above-horizon\" cx=\"" + num(CX) + "\" cy=\"" + num(CY) +
                "\" r=\"" + num(f.radius(0.0)) + "\" fill=\"#f6f8fb\" stroke=\"none\"/>\n";
    }
    // For a mask of 10 the ring spans radii 202.67 to 228. Each circle is drawn as two half arcs,
    // because an SVG arc that ends where it starts draws nothing.
    if (mask > 0.0) {
        // The blocked sky between the mask and the horizon, as a ring.
        double ro = f.radius(0.0), ri = f.radius(mask);
        *out += "<path class=\"mask-shade\" fill-rule=\"evenodd\" fill=\"#e9e4da\" d=\"M" +
                num(CX - ro) + "," + num(CY) + " A" + num(ro) + "," + num(ro) + " 0 1,0 " +
                num(CX + ro) + "," + num(CY) + " A" + num(ro) + "," + num(ro) + " 0 1,0 " +
                num(CX - ro) + "," + num(CY) + " Z M" + num(CX - ri) + "," + num(CY) + " A" +
                num(ri) + "," + num(ri) + " 0 1,0 " + num(CX + ri) + "," + num(CY) + " A" +
                num(ri) + "," + num(ri) + " 0 1,0 " + num(CX - ri) + "," + num(CY) + " Z\"/>\n";
    }
    // A spoke every 30 degrees, ending at the horizon even when the chart reaches below it.
    for (int k = 0; k < 12; k++) {
        double a = k * 30.0 * D2R;
        double r = f.radius(0.0);
        *out += "<line class=\"spoke\" x1=\"" + num(CX) + "\" y1=\"" + num(CY) + "\" x2=\"" +
                num(CX + r * std::sin(a)) + "\" y2=\"" + num(CY - r * std::cos(a)) +
                "\" stroke=\"" + GRID + "\" stroke-width=\"0.6\"/>\n";
    }
    for (int k = 0; k < 36; k++) {
        double a = k * 10.0 * D2R;
        // Ticks stand every 10 degrees outside the edge; every ninth falls on a compass point and
        // is twice as long.
        double len = k % 9 == 0 ? 8.0 : 4.0;
        *out += "<line class=\"tick\" x1=\"" + num(CX + DISC_R * std::sin(a)) + "\" y1=\"" +
                num(CY - DISC_R * std::cos(a)) + "\" x2=\"" +
                num(CX + (DISC_R + len) * std::sin(a)) + "\" y2=\"" +
                num(CY - (DISC_R + len) * std::cos(a)) + "\" stroke=\"" + INK_SOFT +
                "\" stroke-width=\"0.8\"/>\n";
    }
    static const int ring_els[] = {60, 30, 0};
    for (int el : ring_els) {
        double r = f.radius(el);
        bool horizon = el == 0;
        *out += std::string("<circle class=\"ring") + (horizon ? " horizon" : "") +
                "\" id=\"ring-" + std::to_string(el) + "\" cx=\"" + num(CX) + "\" cy=\"" +
                num(CY) + "\" r=\"" + num(r, 2) + "\" fill=\"none\" stroke=\"" +
                (horizon ? INK_SOFT : "#b4bac6") + "\" stroke-width=\"" +
                (horizon ? "1.4" : "0.9") + "\"/>\n";
        std::string text = std::to_string(el) + "\xC2\xB0";
        double w = svgdoc::text_width(text, FONT_SMALL);
        // Just inside the top of its ring and to the right of the spoke to the north, so the line
        // does not run through the text.
        pt c{CX + 4.0 + w / 2.0, CY - r + 10.0};
        box b = placer::centred(c, w, FONT_SMALL);
        *out += svgdoc::text_element(c.x, c.y + FONT_SMALL * 0.36, text, FONT_SMALL, "middle",
                                     " class=\"ring-label\" fill=\"#6b7280\"");
        // Marked as taken, so that no pass label is put over it without cost. This works only
        // because the sky is drawn before labels are placed.
        pl->grid.mark_box(b, true);
    }
    if (!outline.empty())
        *out += "<path class=\"ring mask\" id=\"ring-mask\" d=\"" + outline_path(f, outline) +
                "\" fill=\"none\" stroke=\"#8a6d3b\" stroke-width=\"1.2\" stroke-dasharray=\"6 4\"/>\n";
    // Not zero only for a flat mask, since an outline has reset it above.
    if (mask != 0.0) {
        *out += "<circle class=\"ring mask\" id=\"ring-mask\" cx=\"" + num(CX) + "\" cy=\"" +
                num(CY) + "\" r=\"" + num(f.radius(mask), 2) +
                "\" fill=\"none\" stroke=\"#8a6d3b\" stroke-width=\"1.2\" "
                "stroke-dasharray=\"6 4\"/>\n";
    }
    *out += "<path class=\"zenith\" d=\"M" + num(CX - 5.0) + "," + num(CY) + " L" +
            num(CX + 5.0) + "," + num(CY) + " M" + num(CX) + "," + num(CY - 5.0) + " L" +
            num(CX) + "," + num(CY + 5.0) + "\" stroke=\"" + INK_SOFT +
            "\" stroke-width=\"1\"/>\n";
    static const char *const letters[4] = {"N", "E", "S", "W"};
    for (int k = 0; k < 4; k++) {
        double a = k * 90.0 * D2R;
        // Leaves 11 px between the longest ticks and the middle of the letter.
        double rr = DISC_R + 19.0;
        pt c{CX + rr * std::sin(a), CY - rr * std::cos(a)};
        *out += svgdoc::text_element(c.x, c.y + FONT_COMPASS * 0.36, letters[k], FONT_COMPASS,
                                     "middle",
                                     std::string(" class=\"compass\" font-weight=\"bold\" fill=\"") +
                                         INK + "\"");
        // Times of passes near the edge are placed outside the chart too, so the letters have to
        // be kept free as well.
        pl->grid.mark_box(placer::centred(c, 12.0, FONT_COMPASS), true);
    }
    *out += "</g>\n";
}

} // namespace

std::string sky_plot_svg(const sky_chart &chart)
{
    // Settled before anything else, because the scale of the chart depends on the mask, and all
    // positions depend on the scale.
    const std::vector<sky_direction> outline = outline_of(chart);
    // An outline replaces the flat mask entirely.
    double mask = outline.empty() ? mask_of(chart) : 0.0;
    // Without anything below the horizon the factor is 1 and the horizon lies on the edge, at 228
    // px.
    frame f{DISC_R * 90.0 / (90.0 - lowest_shown(mask, outline))};
    // The passes drawn (indices into chart.passes) and their geometry.
    std::vector<std::size_t> drawn;
    // An empty selection means all passes. The numbers in shown count from 1, the indices in drawn
    // from 0.
    if (chart.shown.empty()) {
        for (std::size_t i = 0; i < chart.passes.size(); i++) drawn.push_back(i);
    } else {
        for (std::size_t n : chart.shown)
            if (n >= 1 && n <= chart.passes.size()) drawn.push_back(n - 1);
        // unique() removes only neighbours, so the sort has to come first. With 5 passes, a
        // selection of 3, 1, 3, 9 becomes the indices 0 and 2.
        std::sort(drawn.begin(), drawn.end());
        drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    }
    /* At most SKY_PLOT_PASSES_MAX, the first; the others are counted. */
    std::size_t not_drawn = chart.left_out;
    // Applied after sorting, so the passes with the lowest numbers stay. Passes the caller did not
    // choose are not counted as not drawn.
    if (drawn.size() > SKY_PLOT_PASSES_MAX) {
        not_drawn += drawn.size() - SKY_PLOT_PASSES_MAX;
        drawn.resize(SKY_PLOT_PASSES_MAX);
    }
    bool crowded = drawn.size() > CROWDED_PASSES;

    std::vector<pass_geom> geoms;
    geoms.reserve(drawn.size());
    // From here on geoms[k] describes chart.passes[drawn[k]]; both lists must keep the same order
    // and length.
    for (std::size_t i : drawn) geoms.push_back(build_pass(f, chart.passes[i], i));

    std::string station = svgdoc::clean_utf8(chart.station.name);
    std::string title = "Sky plot: " + (station.empty() ? std::string("station") : station);

    // The body first: the height is known only after the table.
    std::string body;
    // One grid serves the whole plot. Sky, tracks and markers mark it first, and the labels then
    // look for room in what is left.
    placer pl;
    body += svgdoc::text_element(MARGIN, 28.0, svgdoc::fit_text(title, FONT_TITLE * 1.08,
                                                                WIDTH - 2.0 * MARGIN),
                                 FONT_TITLE, "start",
                                 std::string(" class=\"title\" font-weight=\"bold\" fill=\"") +
                                     INK + "\"");
    body += svgdoc::text_element(MARGIN, 48.0,
                                 svgdoc::fit_text(position_text(chart.station), FONT_TEXT,
                                                  WIDTH - 2.0 * MARGIN),
                                 FONT_TEXT, "start",
                                 std::string(" class=\"position\" fill=\"") + INK + "\"");
    body += svgdoc::text_element(MARGIN, 65.0,
                                 svgdoc::fit_text(window_text(chart, drawn.size()), FONT_TEXT,
                                                  WIDTH - 2.0 * MARGIN),
                                 FONT_TEXT, "start",
                                 std::string(" class=\"window\" fill=\"") + INK + "\"");
    // Comes before the tracks so that they are painted over the rings.
    draw_sky(&body, f, mask, outline, &pl);

    // Tracks, then markers over all tracks, then labels over everything.
    body += "<g class=\"tracks\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    for (std::size_t i = 0; i < geoms.size(); i++) {
        const pass_geom &g = geoms[i];
        const sky_pass &p = chart.passes[drawn[i]];
        body += "<g class=\"pass\" id=\"pass-" + std::to_string(g.number) + "\" stroke=\"" +
                g.colour + "\">\n";
        // The tooltip holds the full name, which the label on the chart may shorten.
        std::string tip = "#" + std::to_string(g.number) + " " + p.name;
        if (p.always_up) {
            tip += ": always up";
        } else if (!p.aos_text.empty() || !p.los_text.empty()) {
            tip += ": " + p.aos_text + " \xE2\x80\x93 " + p.los_text;
        }
        body += "<title>" + esc(tip) + "</title>\n";
        for (const run &r : g.runs) {
            // A single point makes no line; the pass still gets its markers, which do not depend
            // on this loop.
            if (r.points.size() < 2) continue;
            body += polyline(r.points, std::string("track ") + class_of(r.lit),
                             style_of(r.lit, crowded));
            // Track cells are only a soft obstacle: a label may cross a line when there is no
            // better place.
            for (std::size_t k = 1; k < r.points.size(); k++)
                pl.grid.mark_segment(r.points[k - 1].x, r.points[k - 1].y, r.points[k].x,
                                     r.points[k].y);
        }
        body += "</g>\n";
    }
    body += "</g>\n";

    body += "<g class=\"markers\">\n";
    for (std::size_t i = 0; i < geoms.size(); i++) {
        const pass_geom &g = geoms[i];
        const sky_pass &p = chart.passes[drawn[i]];
        body += "<g class=\"pass-markers\" id=\"markers-" + std::to_string(g.number) + "\">\n";
        if (g.has_track) {
            // The track of a satellite that is always up ends where the window does, so both ends
            // get a bar, like those of a pass cut by the window.
            bool cut_a = p.cut_start || p.always_up;
            bool cut_b = p.cut_end || p.always_up;
            body += cut_a ? cut_marker(g.first, first_dir(g), g.colour, "start")
                          : aos_marker(g.first, g.colour);
            if (cut_b) {
                body += cut_marker(g.last, g.has_dir ? g.last_dir : 0.0, g.colour, "end");
            } else {
                // A track too short to have a direction gets an arrowhead pointing away from the
                // chart's centre.
                double dir = g.has_dir ? g.last_dir
                                       : std::atan2(g.last.y - CY, g.last.x - CX);
                body += los_marker(g.last, dir, g.colour);
            }
            // Markers are hard obstacles. All passes are marked in this loop before the first
            // label is placed, so no label is blind to a later pass's markers.
            pl.grid.mark_box(marker_box(g.first), true);
            pl.grid.mark_box(marker_box(g.last), true);
        }
        if (g.has_culm) {
            body += culmination_marker(g.culm, g.colour);
            pl.grid.mark_box(marker_box(g.culm), true);
        }
        if (g.has_bright) {
            body += brightest_marker(g.bright, g.colour);
            pl.grid.mark_box(marker_box(g.bright), true);
        }
        body += "</g>\n";
    }
    body += "</g>\n";

    // Labels: every name first (shrinking to the number where the sky is
    // full), then the AOS and LOS times, then the culmination times; a
    // time that finds no free place stays in the table only. A crowded
    // sky leaves every time to the table and labels the highest passes
    // first, each only where it covers nothing.
    std::vector<std::vector<std::pair<label, const char *>>> labels(geoms.size());
    // The order in which names are placed, not drawn: earlier ones find more room.
    std::vector<std::size_t> name_order(geoms.size());
    for (std::size_t i = 0; i < geoms.size(); i++) name_order[i] = i;
    if (crowded) {
        auto height = [&](std::size_t i) {
            const sky_pass &p = chart.passes[drawn[i]];
            // A pass without a culmination sorts behind those with one above the horizon.
            return geoms[i].has_culm ? p.culmination_el_deg : -90.0;
        };
        // A stable sort leaves passes of equal height in the order of the chart, so the same input
        // gives the same picture.
        std::stable_sort(name_order.begin(), name_order.end(),
                         [&](std::size_t a, std::size_t b) { return std::isgreater(height(a), height(b)); });
    }
    std::size_t unlabelled = 0;
    for (std::size_t i : name_order) {
        const pass_geom &g = geoms[i];
        // Without a track there is nothing to name, and the pass does not count as unlabelled.
        if (!g.has_track) continue;
        std::string number = "#" + std::to_string(g.number);
        std::string name = svgdoc::truncate_chars(svgdoc::clean_utf8(chart.passes[drawn[i]].name), 24);
        std::string full = number;
        if (!name.empty()) full.append(" ").append(name);
        bool placed = false;
        // The full name is tried first and has to be free of labels and markers; only then comes
        // the bare number, which is shorter and fits in more places.
        for (const std::string &text : {full, number}) {
            double w = label_width(text, FONT_TEXT, true);
            std::vector<pt> centres;
            std::vector<double> penalty;
            // Computed anew for each text, since the candidate centres depend on its width.
            track_candidates(g, w, FONT_TEXT, &centres, &penalty);
            box b{};
            long hard = pl.choose(centres, penalty, w, FONT_TEXT, &b);
            // No candidate lies inside the label region, so b has not been set.
            if (hard < 0) continue;
            // The number goes where it covers least, free or not: it is
            // what ties the track to its row in the table; in a crowded
            // sky, only where it is free.
            if (hard > 0 && (text != number || crowded)) continue;
            pl.put(text, FONT_TEXT, true, b);
            // Kept per pass, so that the labels of one pass can be written as one group although
            // they are placed in several rounds.
            labels[i].push_back({pl.placed.back(), "name"});
            placed = true;
            break;
        }
        if (!placed) unlabelled++;
    }
    // Places one text beside a point, or nothing: any result but 0 from choose() means that it
    // would cover a label or marker, or that no candidate lies in the region.
    auto place_time = [&](std::size_t i, pt at, const std::string &raw, const char *cls) {
        std::string text = svgdoc::truncate_chars(svgdoc::clean_utf8(raw), 24);
        if (text.empty()) return;
        double w = label_width(text, FONT_SMALL, false);
        std::vector<pt> centres;
        std::vector<double> penalty;
        point_candidates(at, w, FONT_SMALL, &centres, &penalty);
        box b{};
        if (pl.choose(centres, penalty, w, FONT_SMALL, &b) != 0) return;
        pl.put(text, FONT_SMALL, false, b);
        labels[i].push_back({pl.placed.back(), cls});
    };
    // An always-up satellite's ends are the window's, which the title
    // gives.
    for (std::size_t i = 0; i < geoms.size() && !crowded; i++) {
        // Both ends of all passes are placed before any culmination time, so the ends have the
        // better chance of a free place.
        const sky_pass &p = chart.passes[drawn[i]];
        if (!geoms[i].has_track || p.always_up) continue;
        place_time(i, geoms[i].first, p.aos_text, "time aos");
        place_time(i, geoms[i].last, p.los_text, "time los");
    }
    for (std::size_t i = 0; i < geoms.size() && !crowded; i++) {
        const sky_pass &p = chart.passes[drawn[i]];
        // Does not ask for a track, because the culmination has a marker of its own.
        if (geoms[i].has_culm && !p.always_up)
            place_time(i, geoms[i].culm, p.culmination_text, "time culmination");
    }
    /* The magnitudes last: where a time took the place, the diamond stays. */
    for (std::size_t i = 0; i < geoms.size() && !crowded; i++)
        if (geoms[i].has_bright) place_time(i, geoms[i].bright, chart.passes[drawn[i]].brightest_text, "magnitude");
    body += "<g class=\"labels\">\n";
    for (std::size_t i = 0; i < geoms.size(); i++) {
        // Avoids an empty group for a pass that got no label.
        if (labels[i].empty()) continue;
        body += "<g class=\"pass-labels\" id=\"labels-" + std::to_string(geoms[i].number) + "\">\n";
        for (const auto &[l, cls] : labels[i]) body += label_element(l, geoms[i].colour, cls);
        body += "</g>\n";
    }
    body += "</g>\n";

    if (drawn.empty()) {
        // Tells an empty window from a selection that matched none of the passes.
        const char *text = chart.passes.empty() ? "No passes in this window" : "No pass chosen";
        double w = svgdoc::text_width(text, 15.0);
        body += "<rect x=\"" + num(CX - w / 2.0 - 8.0) + "\" y=\"" + num(CY - 15.0) +
                "\" width=\"" + num(w + 16.0) + "\" height=\"26\" rx=\"4\" fill=\"#ffffff\" "
                "stroke=\"#b4bac6\"/>\n";
        body += svgdoc::text_element(CX, CY + 3.0, text, 15.0, "middle",
                                     std::string(" class=\"empty\" fill=\"") + INK + "\"");
    }

    const bool any_brightest = std::any_of(geoms.begin(), geoms.end(), [](const pass_geom &g) { return g.has_bright; });
    // The legend starts at 626 + 14 = 640. Each part below it returns or advances y, so the notes
    // and the table follow without fixed positions.
    double y = draw_legend(&body, LABEL_BOTTOM + 14.0, crowded, mask, outline, any_brightest);
    if (crowded) {
        std::string note = "Crowded sky: the times are in the table below";
        // Counts the tracks for which even the number found no free place.
        if (unlabelled > 0)
            note += "; " + std::to_string(unlabelled) + (unlabelled == 1 ? " track is" : " tracks are") +
                    " left unlabelled (each track's tooltip names its pass)";
        y += 8.0;
        body += svgdoc::text_element(MARGIN, y, note + ".", FONT_SMALL, "start",
                                     " class=\"note crowded\" fill=\"" + std::string(INK) + "\"");
        y += 8.0;
    }
    if (not_drawn > 0) {
        // The notes add 8 px before and after their line, so either one can appear without the
        // other.
        y += 8.0;
        body += svgdoc::text_element(MARGIN, y,
                                     std::to_string(not_drawn) + (not_drawn == 1 ? " more pass is" : " more passes are") +
                                         " not drawn: a sky plot draws at most " +
                                         std::to_string(SKY_PLOT_PASSES_MAX) + ", the first.",
                                     FONT_SMALL, "start",
                                     " class=\"note omitted\" fill=\"" + std::string(INK) + "\"");
        y += 8.0;
    }
    // With nothing drawn there is no table, not even its headings.
    if (!drawn.empty()) y = draw_table(&body, y + 16.0, chart, drawn, geoms);

    // Only now is y final. The height is rounded up to whole pixels, with 8 px left below the last
    // line.
    std::string out = svgdoc::open_document(WIDTH, std::ceil(y + 8.0), title);
    out += body;
    out += svgdoc::close_document();
    return out;
}

} // namespace plot
