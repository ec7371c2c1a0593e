/*
 * worldmap - the Earth on an equirectangular map: land, night, ground
 * tracks, footprints, stations and satellites, with a legend below.
 *
 * Geometry is drawn in a nested <svg> whose user units are degrees (x =
 * longitude, y = -latitude), which clips it to the map; marks and labels
 * are drawn over it in document pixels.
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

constexpr double WIDTH = 720.0;          /* document width, px */
constexpr double MARGIN = 20.0;
constexpr double MAP_X = MARGIN;         /* the map's top left corner */
constexpr double MAP_Y = 62.0;
constexpr double MAP_W = WIDTH - 2.0 * MARGIN;  /* 680 px for 360 degrees */
constexpr double MAP_H = MAP_W / 2.0;           /* 340 px for 180 degrees */
constexpr double PX_PER_DEG = MAP_W / 360.0;
constexpr double CELL = 4.0;             /* label grid cell, px */
constexpr int DECIMALS = 2;              /* of a degree in the map's geometry: 0.02 px */
constexpr double WRAP_TOL_DEG = 1.0;     /* a ring's turn in longitude that counts as a whole one */

constexpr double FONT_TITLE = 17.0;
constexpr double FONT_TEXT = 12.0;
constexpr double FONT_SMALL = 11.0;      /* 9.2 px at 600 px width */

constexpr const char *INK = "#222222";
constexpr const char *INK_SOFT = "#555555";
constexpr const char *SEA = "#d9e6f2";
constexpr const char *LAND = "#f4f0e3";
constexpr const char *COAST = "#9c9178";
constexpr const char *NIGHT = "#0d1b3d";
constexpr double NIGHT_OPACITY = 0.16;   /* each level; three twilights and the night stack up */
constexpr const char *GRATICULE = "#8796a8";
constexpr const char *STATION = "#1b1b1b";
constexpr const char *SUN = "#e3a600";

double wrap180(double lon)
{
    double l = std::fmod(lon + 180.0, 360.0);
    if (l < 0.0) l += 360.0;
    return l - 180.0;
}

bool finite(const lat_lon &p) { return std::isfinite(p.lat_deg) && std::isfinite(p.lon_deg); }

/* x and y in the map's user units (degrees) of an unwrapped longitude. */
std::string xy(double lon, double lat)
{
    return num(lon, DECIMALS) + "," + num(-std::clamp(lat, -90.0, 90.0), DECIMALS);
}

/* Longitudes made continuous: each step taken the short way round. */
std::vector<double> unwrapped(const std::vector<lat_lon> &pts)
{
    std::vector<double> u(pts.size());
    for (std::size_t i = 0; i < pts.size(); i++)
        u[i] = i == 0 ? wrap180(pts[0].lon_deg) : u[i - 1] + wrap180(pts[i].lon_deg - pts[i - 1].lon_deg);
    return u;
}

/* The shifts by whole turns at which [lo, hi] shows on the map (one at
 * least, for a figure on the 180th meridian itself). */
std::vector<int> turns_shown(double lo, double hi)
{
    std::vector<int> k;
    for (int t = -2; t <= 2; t++)
        if (hi + 360.0 * t >= -180.0 && lo + 360.0 * t < 180.0) k.push_back(t);
    return k;
}

/* Path data of a ring (closed), at every shift where it shows. */
std::string ring_path(const map_ring &raw)
{
    std::vector<lat_lon> ring;
    for (const lat_lon &p : raw)
        if (finite(p)) ring.push_back(p);
    if (ring.size() < 3) return {};
    std::vector<double> u = unwrapped(ring);
    double closing = wrap180(ring.front().lon_deg - ring.back().lon_deg);
    double winding = u.back() + closing - u.front();
    // x, y in order, with the closure along a pole's edge for a polar cap.
    std::vector<std::pair<double, double>> pts;
    pts.reserve(ring.size() + 4);
    if (std::fabs(winding) > 360.0 - WRAP_TOL_DEG) {
        // Eastward round the Earth: the cap is the south pole's (right of
        // the travel); westward, the north pole's. The ring is opened where
        // it crosses the 180th meridian in the direction of its turn, so
        // that the closure runs along the map's edges.
        double sign = winding > 0.0 ? 1.0 : -1.0;
        std::size_t n = ring.size(), j = 0;
        double d = 0.0;
        for (std::size_t i = 0; i < n; i++) {
            double a = wrap180(ring[i].lon_deg), b = wrap180(ring[(i + 1) % n].lon_deg);
            d = wrap180(b - a);
            if (d * sign > 0.0 && std::fabs(b - a) > 180.0) {
                j = i;
                break;
            }
        }
        const lat_lon &a = ring[j], &b = ring[(j + 1) % n];
        double f = d != 0.0 ? (sign * 180.0 - wrap180(a.lon_deg)) / d : 0.0;
        double lat = a.lat_deg + f * (b.lat_deg - a.lat_deg);
        double pole = sign > 0.0 ? -90.0 : 90.0;
        pts.emplace_back(-sign * 180.0, lat);
        double x = -sign * 180.0, prev = -sign * 180.0;
        for (std::size_t k = 1; k <= n; k++) {
            const lat_lon &p = ring[(j + k) % n];
            x += wrap180(wrap180(p.lon_deg) - prev);
            prev = wrap180(p.lon_deg);
            pts.emplace_back(x, p.lat_deg);
        }
        pts.emplace_back(sign * 180.0, lat);
        pts.emplace_back(sign * 180.0, pole);
        pts.emplace_back(-sign * 180.0, pole);
    } else {
        for (std::size_t i = 0; i < ring.size(); i++) pts.emplace_back(u[i], ring[i].lat_deg);
    }
    double lo = pts.front().first, hi = lo;
    for (const auto &p : pts) {
        lo = std::min(lo, p.first);
        hi = std::max(hi, p.first);
    }
    std::string d;
    for (int t : turns_shown(lo, hi)) {
        for (std::size_t i = 0; i < pts.size(); i++)
            d += (i == 0 ? "M" : "L") + xy(pts[i].first + 360.0 * t, pts[i].second);
        d += "Z";
    }
    return d;
}

/* Path data of a line, broken at non-finite places, at every shift where
 * a piece shows. */
std::string line_path(const std::vector<lat_lon> &line)
{
    std::string d;
    std::vector<lat_lon> piece;
    auto flush = [&] {
        if (piece.size() >= 2) {
            std::vector<double> u = unwrapped(piece);
            auto [lo, hi] = std::minmax_element(u.begin(), u.end());
            for (int t : turns_shown(*lo, *hi))
                for (std::size_t i = 0; i < piece.size(); i++)
                    d += (i == 0 ? "M" : "L") + xy(u[i] + 360.0 * t, piece[i].lat_deg);
        }
        piece.clear();
    };
    for (const lat_lon &p : line) {
        if (finite(p)) piece.push_back(p);
        else flush();
    }
    flush();
    return d;
}

/* A place in document pixels. */
struct pt {
    double x, y;
};

pt project(const lat_lon &p)
{
    return {MAP_X + (wrap180(p.lon_deg) + 180.0) * PX_PER_DEG,
            MAP_Y + (90.0 - std::clamp(p.lat_deg, -90.0, 90.0)) * PX_PER_DEG};
}

/* A label to place beside a mark. */
struct label_job {
    pt at;
    std::string text;  /* clean */
    const char *colour;
    const char *cls;
    bool bold;
};

/* Places each label beside its mark where it covers no other label or
 * mark: right, left, above, below. Returns the elements; *dropped counts
 * those left out. */
std::string place_labels(const std::vector<label_job> &jobs, svgdoc::occupancy *grid, std::size_t *dropped)
{
    std::string out;
    for (const label_job &j : jobs) {
        double w = svgdoc::text_width(j.text, FONT_SMALL) * (j.bold ? 1.08 : 1.0);
        double h = FONT_SMALL;
        // A cell's width from the mark's box, so that a label never shares
        // a cell with its own mark.
        const double gap = 7.0 + CELL;
        const pt c[] = {{j.at.x + gap + w / 2.0, j.at.y}, {j.at.x - gap - w / 2.0, j.at.y},
                        {j.at.x, j.at.y - gap - h / 2.0}, {j.at.x, j.at.y + gap + h / 2.0}};
        bool placed = false;
        for (const pt &p : c) {
            box b{p.x - w / 2.0 - 1.5, p.y - h / 2.0 - 1.0, p.x + w / 2.0 + 1.5, p.y + h / 2.0 + 1.0};
            if (b.x0 < MAP_X || b.x1 > MAP_X + MAP_W || b.y0 < MAP_Y || b.y1 > MAP_Y + MAP_H) continue;
            long hard = 0, soft = 0;
            grid->count(b, &hard, &soft);
            if (hard > 0) continue;
            grid->mark_box(b, true);
            out += "<rect x=\"" + num(b.x0) + "\" y=\"" + num(b.y0) + "\" width=\"" + num(b.x1 - b.x0) +
                   "\" height=\"" + num(b.y1 - b.y0) +
                   "\" rx=\"2\" fill=\"#ffffff\" fill-opacity=\"0.78\" stroke=\"none\"/>\n";
            std::string extra = std::string(" class=\"") + j.cls + "\" fill=\"" + j.colour + "\"";
            if (j.bold) extra += " font-weight=\"bold\"";
            out += svgdoc::text_element(p.x, p.y + h * 0.36, j.text, FONT_SMALL, "middle", extra);
            placed = true;
            break;
        }
        if (!placed) ++*dropped;
    }
    return out;
}

std::string station_mark(pt p)
{
    return "<rect class=\"station-mark\" x=\"" + num(p.x - 3.5) + "\" y=\"" + num(p.y - 3.5) +
           "\" width=\"7\" height=\"7\" fill=\"" + STATION + "\" stroke=\"#ffffff\" stroke-width=\"1\"/>\n";
}

std::string satellite_mark(pt p, const char *colour, bool sunlit)
{
    return "<circle class=\"satellite-mark " + std::string(sunlit ? "sunlit" : "shadow") + "\" cx=\"" + num(p.x) +
           "\" cy=\"" + num(p.y) + "\" r=\"4.5\" fill=\"" + (sunlit ? colour : "#ffffff") + "\" stroke=\"" +
           (sunlit ? "#ffffff" : colour) + "\" stroke-width=\"" + (sunlit ? "1" : "2") + "\"/>\n";
}

std::string sun_mark(pt p)
{
    std::string out = "<g class=\"sun\">\n<title>The Sun at the zenith</title>\n";
    for (int k = 0; k < 8; k++) {
        double a = k * 3.141592653589793 / 4.0;
        out += "<line x1=\"" + num(p.x + 7.0 * std::cos(a)) + "\" y1=\"" + num(p.y + 7.0 * std::sin(a)) +
               "\" x2=\"" + num(p.x + 10.0 * std::cos(a)) + "\" y2=\"" + num(p.y + 10.0 * std::sin(a)) +
               "\" stroke=\"" + SUN + "\" stroke-width=\"1.5\"/>\n";
    }
    out += "<circle cx=\"" + num(p.x) + "\" cy=\"" + num(p.y) + "\" r=\"5\" fill=\"" + SUN +
           "\" stroke=\"#ffffff\" stroke-width=\"1\"/>\n</g>\n";
    return out;
}

/* The legend below the map; returns the y below it. */
double draw_legend(std::string *out, double y, const map_chart &c)
{
    std::string text_attrs = " fill=\"" + std::string(INK) + "\"";
    *out += "<g class=\"legend\">\n";
    double x = MARGIN;
    auto item = [&](const std::string &mark, const char *text) {
        *out += mark;
        *out += svgdoc::text_element(x + 26.0, y + 4.0, text, FONT_SMALL, "start", text_attrs);
        x += 26.0 + svgdoc::text_width(text, FONT_SMALL) + 14.0;
    };
    const char *colour = svgdoc::palette(0);
    /* What the map draws: a window's map has tracks without a past and no marks. */
    bool past = false, marks = false;
    for (const map_satellite &s : c.satellites) {
        past = past || !s.past_tracks.empty();
        marks = marks || s.has_position;
    }
    item("<line x1=\"" + num(x) + "\" y1=\"" + num(y) + "\" x2=\"" + num(x + 20.0) + "\" y2=\"" + num(y) +
             "\" stroke=\"" + colour + "\" stroke-width=\"1.6\"/>\n",
         past || marks ? "ground track ahead" : "ground track");
    if (past)
        item("<line x1=\"" + num(x) + "\" y1=\"" + num(y) + "\" x2=\"" + num(x + 20.0) + "\" y2=\"" + num(y) +
                 "\" stroke=\"" + colour +
                 "\" stroke-width=\"1.2\" stroke-dasharray=\"4 3\" stroke-opacity=\"0.7\"/>\n",
             "behind");
    item("<rect x=\"" + num(x) + "\" y=\"" + num(y - 6.0) + "\" width=\"20\" height=\"12\" rx=\"6\" fill=\"" + colour +
             "\" fill-opacity=\"0.1\" stroke=\"" + colour + "\" stroke-width=\"1\"/>\n",
         "footprint (sees it above the horizon)");
    if (marks) {
        item(satellite_mark({x + 10.0, y}, colour, true), "sunlit");
        item(satellite_mark({x + 10.0, y}, colour, false), "in shadow");
    }
    y += 20.0;
    x = MARGIN;
    item(station_mark({x + 10.0, y}), "station");
    item("<rect x=\"" + num(x) + "\" y=\"" + num(y - 6.0) + "\" width=\"20\" height=\"12\" fill=\"" + NIGHT +
             "\" fill-opacity=\"" + num(NIGHT_OPACITY * 2.0, 2) + "\"/>\n",
         "night, darker through the twilights");
    if (c.has_sun) item(sun_mark({x + 10.0, y}), "Sun at the zenith");
    *out += "</g>\n";
    return y + 12.0;
}

/* The key of the satellites the map draws without a mark (a window's
 * tracks): each one's colour and name, in rows across the page below
 * `top`; the key's bottom (`top` when there is none). */
double draw_satellite_key(std::string *out, double top, const map_chart &c)
{
    std::string text_attrs = " fill=\"" + std::string(INK) + "\"";
    std::string entries;
    double x = MARGIN, y = top + 14.0;
    for (std::size_t i = 0; i < c.satellites.size(); i++) {
        const map_satellite &s = c.satellites[i];
        if (s.has_position || s.name.empty()) continue;
        std::string name = svgdoc::truncate_chars(svgdoc::clean_utf8(s.name), 24);
        double w = 26.0 + svgdoc::text_width(name, FONT_SMALL) + 14.0;
        if (x > MARGIN && x + w > WIDTH - MARGIN) {
            x = MARGIN;
            y += 18.0;
        }
        const char *colour = svgdoc::palette(i);
        entries += "<g class=\"key-entry\"><line x1=\"" + num(x) + "\" y1=\"" + num(y) + "\" x2=\"" + num(x + 20.0) +
                   "\" y2=\"" + num(y) + "\" stroke=\"" + colour + "\" stroke-width=\"2.4\"/>\n" +
                   svgdoc::text_element(x + 26.0, y + 4.0, name, FONT_SMALL, "start", text_attrs) + "</g>\n";
        x += w;
    }
    if (entries.empty()) return top;
    *out += "<g class=\"satellite-key\">\n" + entries + "</g>\n";
    return y + 10.0;
}

} // namespace

std::string world_map_svg(const map_chart &chart)
{
    std::string title = chart.title.empty() ? std::string("World map") : svgdoc::clean_utf8(chart.title);
    std::string body;
    body += svgdoc::text_element(MARGIN, 28.0, svgdoc::fit_text(title, FONT_TITLE * 1.08, WIDTH - 2.0 * MARGIN),
                                 FONT_TITLE, "start",
                                 std::string(" class=\"title\" font-weight=\"bold\" fill=\"") + INK + "\"");
    std::string subtitle = svgdoc::clean_utf8(chart.subtitle);
    if (!subtitle.empty())
        body += svgdoc::text_element(MARGIN, 48.0, svgdoc::fit_text(subtitle, FONT_TEXT, WIDTH - 2.0 * MARGIN),
                                     FONT_TEXT, "start", std::string(" class=\"subtitle\" fill=\"") + INK + "\"");

    // The map in degrees.
    body += "<svg class=\"map-area\" id=\"map-area\" x=\"" + num(MAP_X) + "\" y=\"" + num(MAP_Y) + "\" width=\"" +
            num(MAP_W) + "\" height=\"" + num(MAP_H) +
            "\" viewBox=\"-180 -90 360 180\" preserveAspectRatio=\"none\" overflow=\"hidden\">\n";
    body += "<rect class=\"sea\" x=\"-180\" y=\"-90\" width=\"360\" height=\"180\" fill=\"" + std::string(SEA) + "\"/>\n";
    const double px = 1.0 / PX_PER_DEG;  /* one document pixel in degrees */
    if (chart.land != nullptr) {
        std::string d;
        for (const map_ring &r : chart.land->rings) d += ring_path(r);
        if (!d.empty())
            body += "<path class=\"land\" fill-rule=\"evenodd\" fill=\"" + std::string(LAND) + "\" stroke=\"" + COAST +
                    "\" stroke-width=\"" + num(0.6 * px, DECIMALS) + "\" stroke-linejoin=\"round\" d=\"" + d + "\"/>\n";
    }
    if (!chart.night.empty()) {
        body += "<g class=\"night\" fill=\"" + std::string(NIGHT) + "\" fill-opacity=\"" + num(NIGHT_OPACITY, 2) +
                "\" stroke=\"none\">\n";
        for (const map_ring &r : chart.night) {
            std::string d = ring_path(r);
            if (!d.empty()) body += "<path class=\"night-level\" d=\"" + d + "\"/>\n";
        }
        body += "</g>\n";
    }
    {
        std::string d;
        for (int lon = -150; lon <= 150; lon += 30) d += "M" + num(lon, 0) + ",-90L" + num(lon, 0) + ",90";
        for (int lat = -60; lat <= 60; lat += 30) d += "M-180," + num(-lat, 0) + "L180," + num(-lat, 0);
        body += "<path class=\"graticule\" fill=\"none\" stroke=\"" + std::string(GRATICULE) +
                "\" stroke-opacity=\"0.45\" stroke-width=\"" + num(0.6 * px, DECIMALS) + "\" d=\"" + d + "\"/>\n";
    }
    for (std::size_t i = 0; i < chart.satellites.size(); i++) {
        const map_satellite &s = chart.satellites[i];
        const char *colour = svgdoc::palette(i);
        std::string n = std::to_string(i + 1);
        body += "<g class=\"satellite-geometry\" id=\"geometry-" + n + "\" stroke=\"" + colour + "\">\n<title>" +
                esc(s.name) + "</title>\n";
        for (const map_ring &r : s.footprints) {
            std::string d = ring_path(r);
            if (!d.empty())
                body += "<path class=\"footprint\" fill=\"" + std::string(colour) +
                        "\" fill-opacity=\"0.08\" stroke-width=\"" + num(1.0 * px, DECIMALS) + "\" d=\"" + d + "\"/>\n";
        }
        for (const auto &t : s.past_tracks) {
            std::string d = line_path(t);
            if (!d.empty())
                body += "<path class=\"track past\" fill=\"none\" stroke-opacity=\"0.7\" stroke-width=\"" +
                        num(1.2 * px, DECIMALS) + "\" stroke-dasharray=\"" + num(4.0 * px, DECIMALS) + " " +
                        num(3.0 * px, DECIMALS) + "\" d=\"" + d + "\"/>\n";
        }
        for (const auto &t : s.tracks) {
            std::string d = line_path(t);
            if (!d.empty())
                body += "<path class=\"track\" fill=\"none\" stroke-width=\"" + num(1.6 * px, DECIMALS) +
                        "\" stroke-linejoin=\"round\" d=\"" + d + "\"/>\n";
        }
        body += "</g>\n";
    }
    body += "</svg>\n";
    body += "<rect class=\"map-frame\" x=\"" + num(MAP_X) + "\" y=\"" + num(MAP_Y) + "\" width=\"" + num(MAP_W) +
            "\" height=\"" + num(MAP_H) + "\" fill=\"none\" stroke=\"" + INK_SOFT + "\" stroke-width=\"1\"/>\n";

    // Marks in pixels, satellites over stations; then their labels.
    svgdoc::occupancy grid(WIDTH, MAP_Y + MAP_H + 1.0, CELL);
    std::vector<label_job> jobs;
    if (chart.has_sun && finite(chart.sun)) {
        pt p = project(chart.sun);
        body += sun_mark(p);
        grid.mark_box({p.x - 10.0, p.y - 10.0, p.x + 10.0, p.y + 10.0}, true);
    }
    body += "<g class=\"stations\">\n";
    std::vector<label_job> station_jobs;
    for (std::size_t i = 0; i < chart.stations.size(); i++) {
        const map_station &s = chart.stations[i];
        lat_lon where{s.lat_deg, s.lon_deg};
        if (!finite(where)) continue;
        pt p = project(where);
        std::string name = svgdoc::truncate_chars(svgdoc::clean_utf8(s.name), 24);
        body += "<g class=\"station\" id=\"station-" + std::to_string(i + 1) + "\">\n<title>" + esc(name) +
                "</title>\n" + station_mark(p) + "</g>\n";
        grid.mark_box({p.x - 5.0, p.y - 5.0, p.x + 5.0, p.y + 5.0}, true);
        if (!name.empty()) station_jobs.push_back({p, name, STATION, "station-label", false});
    }
    body += "</g>\n<g class=\"satellites\">\n";
    for (std::size_t i = 0; i < chart.satellites.size(); i++) {
        const map_satellite &s = chart.satellites[i];
        if (!s.has_position || !finite(s.position)) continue;
        const char *colour = svgdoc::palette(i);
        pt p = project(s.position);
        std::string name = svgdoc::truncate_chars(svgdoc::clean_utf8(s.name), 24);
        body += "<g class=\"satellite\" id=\"sat-" + std::to_string(i + 1) + "\">\n<title>" + esc(name) +
                (s.sunlit ? "" : " (in shadow)") + "</title>\n" + satellite_mark(p, colour, s.sunlit) + "</g>\n";
        grid.mark_box({p.x - 6.0, p.y - 6.0, p.x + 6.0, p.y + 6.0}, true);
        if (!name.empty()) jobs.push_back({p, name, colour, "satellite-label", true});
    }
    body += "</g>\n";
    jobs.insert(jobs.end(), station_jobs.begin(), station_jobs.end());
    std::size_t dropped = 0;
    body += "<g class=\"labels\">\n" + place_labels(jobs, &grid, &dropped) + "</g>\n";

    double y = draw_legend(&body, MAP_Y + MAP_H + 20.0, chart);
    y = draw_satellite_key(&body, y, chart);
    std::string note_attrs = " fill=\"" + std::string(INK) + "\"";
    y += 14.0;
    body += svgdoc::text_element(MARGIN, y,
                                 "Equirectangular projection, grid every 30\xC2\xB0. Footprints on WGS-84, the "
                                 "night's edges on a sphere.",
                                 FONT_SMALL, "start", " class=\"note\"" + note_attrs);
    if (dropped > 0) {
        y += 16.0;
        body += svgdoc::text_element(MARGIN, y,
                                     std::to_string(dropped) + (dropped == 1 ? " name is" : " names are") +
                                         " left out where marks crowd; each mark's tooltip names it.",
                                     FONT_SMALL, "start", " class=\"note crowded\"" + note_attrs);
    }
    std::string out = svgdoc::open_document(WIDTH, std::ceil(y + 10.0), title);
    out += body;
    out += svgdoc::close_document();
    return out;
}

} // namespace plot
