/*
 * Pictures of passes: the sky plot and the timeline.
 *
 * Every document is parsed back with pugixml and read as a reader of the
 * picture would: where is the horizon, where does a track run, where does
 * a bar start. Positions are checked by inverting the chart's stated
 * projection (radius proportional to zenith distance, north up, east
 * right) or its linear time axis, against fixtures whose geometry is
 * chosen here: passes along great circles of the sky, for which every
 * point is known exactly. Set ZORVEX_PLOT_KEEP=DIR to keep the fixtures'
 * SVG and PNG files there for a look.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "plot.h"
#include "run.h"

namespace {

using plot::light;

constexpr double PI = 3.141592653589793238462643;
constexpr double D2R = PI / 180.0;
constexpr double R2D = 180.0 / PI;
constexpr double MINUTE = 1.0 / 1440.0;  /* days */
constexpr double MJD_2024_05_01 = 60431.0;  /* 1 May 2024, 0h UTC */
constexpr double PIXEL = 1.0;            /* the tolerance the pictures promise */

/* ---- documents ---- */

struct doc {
    pugi::xml_document xml;
    pugi::xml_node svg;
};

/* Parses an SVG text; fails the test when it is not well-formed. */
void parse(const std::string &text, doc *d)
{
    pugi::xml_parse_result res = d->xml.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration);
    ASSERT_TRUE(res) << res.description() << " at byte " << res.offset;
    d->svg = d->xml.child("svg");
    ASSERT_TRUE(d->svg);
}

/* XPath for "has class c". */
std::string cls(const std::string &c)
{
    return "contains(concat(' ', normalize-space(@class), ' '), ' " + c + " ')";
}

pugi::xpath_node_set all(const pugi::xml_node &n, const std::string &path)
{
    return n.select_nodes(path.c_str());
}

std::string text_of(const pugi::xml_node &n)
{
    return pugi::xpath_query("string(.)").evaluate_string(n);
}

double attr(const pugi::xml_node &n, const char *name)
{
    pugi::xml_attribute a = n.attribute(name);
    EXPECT_TRUE(a) << "no attribute " << name << " on <" << n.name() << ">";
    return a.as_double();
}

struct xy {
    double x, y;
};

std::vector<xy> points_of(const pugi::xml_node &polyline)
{
    std::vector<xy> out;
    std::istringstream in(polyline.attribute("points").as_string());
    std::string pair;
    while (in >> pair) {
        std::size_t comma = pair.find(',');
        out.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
    }
    return out;
}

/* ---- the sky and its projection ---- */

struct vec3 {
    double e, n, u;
};

vec3 unit(double az_deg, double el_deg)
{
    return {std::cos(el_deg * D2R) * std::sin(az_deg * D2R),
            std::cos(el_deg * D2R) * std::cos(az_deg * D2R), std::sin(el_deg * D2R)};
}

/* A point on the great circle that is horizontal at its highest point
 * (azimuth culm_az, elevation max_el) and runs clockwise seen from above,
 * theta degrees from that point. */
plot::sky_sample on_circle(double culm_az, double max_el, double theta)
{
    vec3 c = unit(culm_az, max_el);
    vec3 t = unit(culm_az + 90.0, 0.0);
    double ct = std::cos(theta * D2R), st = std::sin(theta * D2R);
    vec3 v{ct * c.e + st * t.e, ct * c.n + st * t.n, ct * c.u + st * t.u};
    double az = std::atan2(v.e, v.n) * R2D;
    if (az < 0.0) az += 360.0;
    return {az, std::asin(std::clamp(v.u, -1.0, 1.0)) * R2D, light::sunlit};
}

/* How far from the highest point the circle reaches elevation el. */
double theta_at(double max_el, double el)
{
    return std::acos(std::clamp(std::sin(el * D2R) / std::sin(max_el * D2R), -1.0, 1.0)) * R2D;
}

/* A pass along such a circle from elevation `from_el`, sampled every
 * step degrees, lit by `lit` (theta to light). */
std::vector<plot::sky_sample> circle_track(double culm_az, double max_el, double step,
                                           double from_el, light (*lit)(double))
{
    double h = theta_at(max_el, from_el);
    std::vector<plot::sky_sample> out;
    int n = static_cast<int>(std::ceil(2.0 * h / step));
    for (int k = 0; k <= n; k++) {
        double theta = -h + 2.0 * h * k / n;
        plot::sky_sample s = on_circle(culm_az, max_el, theta);
        s.lit = lit(theta);
        out.push_back(s);
    }
    return out;
}

light all_sunlit(double)
{
    return light::sunlit;
}

/* Shadow, then visible, then sunlit: a pass that leaves the Earth's
 * shadow in a dark sky and is followed into dawn. */
light three_parts(double theta)
{
    if (theta < -40.0) return light::shadow;
    if (theta < 30.0) return light::visible;
    return light::sunlit;
}

plot::sky_pass make_pass(const std::string &name, double culm_az, double max_el, double step,
                         double from_el, light (*lit)(double))
{
    plot::sky_pass p;
    p.name = name;
    p.track = circle_track(culm_az, max_el, step, from_el, lit);
    p.culmination_az_deg = culm_az;
    p.culmination_el_deg = max_el;
    return p;
}

/* The chart's projection as the chart states it, read from its horizon
 * ring: centre at the zenith, radius proportional to zenith distance. */
struct sky_frame {
    double cx, cy, rh;   /* centre and horizon radius, px */

    xy to_px(double az, double el) const
    {
        double r = (90.0 - el) / 90.0 * rh;
        return {cx + r * std::sin(az * D2R), cy - r * std::cos(az * D2R)};
    }
    /* Azimuth and elevation of a point of the chart. */
    void from_px(xy p, double *az, double *el) const
    {
        double dx = p.x - cx, dy = p.y - cy;
        *az = std::atan2(dx, -dy) * R2D;
        if (*az < 0.0) *az += 360.0;
        *el = 90.0 - std::hypot(dx, dy) / rh * 90.0;
    }
};

sky_frame frame_of(const doc &d)
{
    pugi::xml_node h = d.svg.select_node("//circle[@id='ring-0']").node();
    EXPECT_TRUE(h) << "no horizon ring";
    return {attr(h, "cx"), attr(h, "cy"), attr(h, "r")};
}

/* The distance on the chart between two sky directions near each other,
 * from their azimuths and elevations: radial by the elevation, across by
 * the azimuth at the radius of the first. */
double chart_distance(const sky_frame &f, double az1, double el1, double az2, double el2)
{
    double daz = std::remainder(az2 - az1, 360.0) * D2R;
    double r = (90.0 - el1) / 90.0 * f.rh;
    return std::hypot((el2 - el1) / 90.0 * f.rh, r * daz);
}

/* A finely sampled copy of a circle pass, for "does this point lie on
 * the track". */
std::vector<plot::sky_sample> fine_circle(double culm_az, double max_el, double from_el)
{
    return circle_track(culm_az, max_el, 0.05, from_el, all_sunlit);
}

double distance_to_track(const sky_frame &f, double az, double el,
                         const std::vector<plot::sky_sample> &fine)
{
    double best = 1e9;
    for (const plot::sky_sample &s : fine)
        best = std::min(best, chart_distance(f, az, el, s.az_deg, s.el_deg));
    return best;
}

/* Points along the drawn lines of a pass, a pixel apart at most: what a
 * reader sees, between the vertices too. */
std::vector<xy> drawn_points(const doc &d, int pass, const std::string &light_class = "track")
{
    std::vector<xy> out;
    std::string path = "//g[@id='pass-" + std::to_string(pass) + "']/polyline[" + cls(light_class) + "]";
    for (const pugi::xpath_node &n : all(d.svg, path)) {
        std::vector<xy> p = points_of(n.node());
        for (std::size_t i = 0; i + 1 < p.size(); i++) {
            double len = std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
            int steps = std::max(1, static_cast<int>(std::ceil(len)));
            for (int k = 0; k < steps; k++) {
                double t = static_cast<double>(k) / steps;
                out.push_back({p[i].x + t * (p[i + 1].x - p[i].x), p[i].y + t * (p[i + 1].y - p[i].y)});
            }
        }
        if (!p.empty()) out.push_back(p.back());
    }
    return out;
}

/* ---- fixtures ---- */

plot::sky_chart showcase_sky()
{
    plot::sky_chart c;
    c.station = {"Dwingeloo", 52.8123, 6.3964, 15.0};
    c.window_start_text = "2024-05-01 18:00 UTC";
    c.window_end_text = "2024-05-02 06:00 UTC";
    c.horizon_deg = 5.0;

    plot::sky_pass iss = make_pass("ISS (ZARYA)", 20.0, 85.0, 0.5, 5.0, three_parts);
    iss.aos_text = "19:02:11";
    iss.culmination_text = "19:07:40";
    iss.los_text = "19:13:05";
    c.passes.push_back(iss);

    plot::sky_pass noaa = make_pass("NOAA 19", 250.0, 35.0, 0.5, 5.0, all_sunlit);
    noaa.aos_text = "20:41:50";
    noaa.culmination_text = "20:48:02";
    noaa.los_text = "20:54:19";
    c.passes.push_back(noaa);

    plot::sky_pass so50 = make_pass("SO-50", 140.0, 14.0, 0.5, 5.0,
                                    [](double) { return light::shadow; });
    so50.aos_text = "23:10:40";
    so50.culmination_text = "23:14:31";
    so50.los_text = "23:18:25";
    c.passes.push_back(so50);

    // Up already when the window opens: the track starts high in the sky.
    plot::sky_pass ao91 = make_pass("AO-91", 300.0, 62.0, 0.5, 5.0, all_sunlit);
    ao91.track.erase(ao91.track.begin(), ao91.track.begin() + 150);
    ao91.cut_start = true;
    ao91.aos_text = "18:00:00";
    ao91.culmination_text = "18:01:12";
    ao91.los_text = "18:06:30";
    c.passes.push_back(ao91);

    // Still up when it closes.
    plot::sky_pass fo29 = make_pass("FO-29", 75.0, 48.0, 0.5, 5.0, all_sunlit);
    fo29.track.resize(fo29.track.size() / 3);
    fo29.cut_end = true;
    fo29.has_culmination = false;
    fo29.aos_text = "05:51:20";
    fo29.los_text = "06:00:00";
    c.passes.push_back(fo29);

    // A geostationary satellite: a small figure of eight, always up.
    plot::sky_pass geo;
    geo.name = "QO-100";
    geo.always_up = true;
    geo.cut_start = geo.cut_end = true;
    for (int k = 0; k <= 48; k++) {
        double a = k * 2.0 * PI / 48.0;
        geo.track.push_back({166.0 + 0.6 * std::sin(2.0 * a), 29.2 + 0.25 * std::sin(a),
                             light::sunlit});
    }
    geo.culmination_az_deg = 166.0;
    geo.culmination_el_deg = 29.45;
    geo.culmination_text = "00:00:00";
    geo.aos_text = "18:00:00";
    geo.los_text = "06:00:00";
    c.passes.push_back(geo);
    return c;
}

/* Forty-eight passes of eight satellites over a day: many crossings,
 * many labels. */
plot::sky_chart crowded_sky()
{
    static const char *const names[8] = {"ISS (ZARYA)", "NOAA 15",  "NOAA 18", "NOAA 19",
                                         "METEOR-M 2",  "SO-50",    "AO-91",   "CSS (TIANHE)"};
    plot::sky_chart c;
    c.station = {"Kiruna", 67.8558, 20.2253, 390.0};
    c.window_start_text = "2024-05-01 00:00 UTC";
    c.window_end_text = "2024-05-02 00:00 UTC";
    for (int i = 0; i < 48; i++) {
        double az = std::fmod(37.0 * i + 11.0, 360.0);
        double el = 8.0 + std::fmod(23.0 * i, 80.0);
        plot::sky_pass p = make_pass(names[i % 8], az, el, 1.0, 0.0,
                                     i % 3 == 0 ? three_parts : all_sunlit);
        int minute = 20 + 29 * i;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d", (minute / 60) % 24, minute % 60);
        p.aos_text = buf;
        std::snprintf(buf, sizeof buf, "%02d:%02d", ((minute + 5) / 60) % 24, (minute + 5) % 60);
        p.culmination_text = buf;
        std::snprintf(buf, sizeof buf, "%02d:%02d", ((minute + 10) / 60) % 24, (minute + 10) % 60);
        p.los_text = buf;
        c.passes.push_back(p);
    }
    return c;
}

/* A week of passes of many satellites over one station: every satellite
 * passes in a morning and an evening series of orbits; the nights run
 * from 20:00 to 03:30 UTC. */
plot::timeline_chart week_timeline(int rows, int days)
{
    plot::timeline_chart t;
    t.title = "Passes over Dwingeloo";
    t.window_start_text = "Wed 1 May 2024 00:00";
    t.window_end_text = "Wed 8 May 2024 00:00 UTC";
    t.start_mjd = MJD_2024_05_01;
    t.end_mjd = MJD_2024_05_01 + days;
    t.stations.push_back({"Dwingeloo", {}});
    for (int d = -1; d < days; d++)
        t.stations[0].dark.push_back({MJD_2024_05_01 + d + 20.0 / 24.0,
                                      MJD_2024_05_01 + d + 1.0 + 3.5 / 24.0});
    for (int i = 0; i < rows; i++) {
        plot::timeline_row r;
        r.satellite = "SAT-" + std::to_string(i + 1);
        if (i == 0) r.satellite = "ISS (ZARYA)";
        if (i == 1) r.satellite = "NOAA 19";
        double period = (94.0 + 0.37 * i) * MINUTE;
        for (int d = 0; d < days; d++) {
            for (double base : {7.0 + 0.05 * i, 18.5 + 0.05 * i}) {
                for (int k = 0; k < 4; k++) {
                    plot::timeline_pass p;
                    p.aos_mjd = MJD_2024_05_01 + d + base / 24.0 + k * period;
                    double len = (6.0 + 3.0 * ((k + i) % 3)) * MINUTE;
                    p.los_mjd = p.aos_mjd + len;
                    p.max_el_deg = 5.0 + std::fmod(17.0 * (k + 1) + 11.0 * i + 7.0 * d, 84.0);
                    if (base > 12.0 && k >= 2) p.visible.push_back({p.aos_mjd + len / 3.0, p.los_mjd});
                    r.passes.push_back(p);
                }
            }
        }
        t.rows.push_back(r);
    }
    return t;
}

/* One day over two stations, for bars, nights and groups: rows given
 * station A, B, A, B, A. */
plot::timeline_chart two_station_day()
{
    plot::timeline_chart t;
    t.title = "Two stations";
    t.start_mjd = MJD_2024_05_01;
    t.end_mjd = MJD_2024_05_01 + 1.0;
    t.stations.push_back({"Delft", {{MJD_2024_05_01 - 0.2, MJD_2024_05_01 + 3.5 / 24.0},
                                    {MJD_2024_05_01 + 20.0 / 24.0, MJD_2024_05_01 + 1.2}}});
    t.stations.push_back({"Tromsø", {{MJD_2024_05_01 + 22.5 / 24.0, MJD_2024_05_01 + 1.1}}});
    const char *sats[5] = {"ISS", "ISS", "NOAA 19", "NOAA 19", "SO-50"};
    for (int i = 0; i < 5; i++) {
        plot::timeline_row r;
        r.satellite = sats[i];
        r.station = static_cast<std::size_t>(i % 2);
        for (int k = 0; k < 5; k++) {
            plot::timeline_pass p;
            p.aos_mjd = MJD_2024_05_01 + (1.5 + 4.3 * k + 0.7 * i) / 24.0;
            p.los_mjd = p.aos_mjd + (8.0 + 2.0 * k) * MINUTE;
            p.max_el_deg = 10.0 + 15.0 * k + i;
            if (k == 4) p.visible.push_back({p.aos_mjd + 2.0 * MINUTE, p.aos_mjd + 6.0 * MINUTE});
            r.passes.push_back(p);
        }
        t.rows.push_back(r);
    }
    // Up across the window's start, and across its end.
    t.rows[0].passes.push_back({MJD_2024_05_01 - 3.0 * MINUTE, MJD_2024_05_01 + 4.0 * MINUTE, 22.0, {}, true, false});
    t.rows[1].passes.push_back({MJD_2024_05_01 + 1.0 - 5.0 * MINUTE, MJD_2024_05_01 + 1.0 + 2.0 * MINUTE, 35.0, {}, false, true});
    return t;
}

/* The plot area's linear time axis, as the chart draws it. */
struct time_axis {
    double x0, x1, start, end;

    double x(double mjd) const { return x0 + (mjd - start) / (end - start) * (x1 - x0); }
    double mjd(double px) const { return start + (px - x0) / (x1 - x0) * (end - start); }
};

time_axis axis_of(const doc &d, const plot::timeline_chart &t)
{
    pugi::xml_node a = d.svg.select_node(("//rect[" + cls("plot-area") + "]").c_str()).node();
    EXPECT_TRUE(a) << "no plot area";
    return {attr(a, "x"), attr(a, "x") + attr(a, "width"), t.start_mjd, t.end_mjd};
}

std::string keep_dir()
{
    const char *d = std::getenv("ZORVEX_PLOT_KEEP");
    return d != nullptr ? d : "";
}

std::string find_on_path(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string p = dir + "/" + program;
        if (!dir.empty() && access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

/* ================================================================= */
/* Sky plot                                                          */
/* ================================================================= */

TEST(SkyPlot, HasTheChartsParts)
{
    plot::sky_chart c = showcase_sky();
    doc d;
    ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(c), &d));

    // Title with the station's name, position and the window's texts.
    std::string title = text_of(d.svg.child("title"));
    EXPECT_NE(title.find("Dwingeloo"), std::string::npos) << title;
    std::string shown = text_of(d.svg.select_node(("//text[" + cls("title") + "]").c_str()).node()) +
                        text_of(d.svg.select_node(("//text[" + cls("position") + "]").c_str()).node()) +
                        text_of(d.svg.select_node(("//text[" + cls("window") + "]").c_str()).node());
    for (const char *part : {"Dwingeloo", "52.812\xC2\xB0 N", "6.396\xC2\xB0 E", "15 m",
                             "2024-05-01 18:00 UTC", "2024-05-02 06:00 UTC", "6 passes"})
        EXPECT_NE(shown.find(part), std::string::npos) << part << " not in: " << shown;

    // Rings at 0, 30 and 60 degrees, radius proportional to zenith distance.
    sky_frame f = frame_of(d);
    EXPECT_GT(f.rh, 150.0);
    for (int el : {30, 60}) {
        pugi::xml_node ring = d.svg.select_node(("//circle[@id='ring-" + std::to_string(el) + "']").c_str()).node();
        ASSERT_TRUE(ring) << el;
        EXPECT_NEAR(attr(ring, "r"), f.rh * (90.0 - el) / 90.0, 0.01) << el;
        EXPECT_EQ(attr(ring, "cx"), f.cx);
        EXPECT_EQ(attr(ring, "cy"), f.cy);
    }
    std::set<std::string> ring_labels;
    for (const pugi::xpath_node &n : all(d.svg, "//text[" + cls("ring-label") + "]"))
        ring_labels.insert(text_of(n.node()));
    EXPECT_EQ(ring_labels, (std::set<std::string>{"0\xC2\xB0", "30\xC2\xB0", "60\xC2\xB0"}));

    // The mask of 5 degrees is a ring inside the horizon.
    pugi::xml_node mask = d.svg.select_node("//circle[@id='ring-mask']").node();
    ASSERT_TRUE(mask);
    EXPECT_NEAR(attr(mask, "r"), f.rh * 85.0 / 90.0, 0.01);

    // The compass: north up, east right, as on a map, and said so.
    std::map<std::string, xy> compass;
    for (const pugi::xpath_node &n : all(d.svg, "//text[" + cls("compass") + "]"))
        compass[text_of(n.node())] = {attr(n.node(), "x"), attr(n.node(), "y")};
    ASSERT_EQ(compass.size(), 4u);
    EXPECT_NEAR(compass["N"].x, f.cx, 0.5);
    EXPECT_LT(compass["N"].y, f.cy - f.rh);
    EXPECT_GT(compass["E"].x, f.cx + f.rh);
    EXPECT_GT(compass["S"].y, f.cy + f.rh);
    EXPECT_LT(compass["W"].x, f.cx - f.rh);
    std::string notes;
    for (const pugi::xpath_node &n : all(d.svg, "//text[" + cls("note") + "]")) notes += text_of(n.node()) + "\n";
    for (const char *part : {"North up, east right (map view)", "zenith distance", "mask 5.0\xC2\xB0"})
        EXPECT_NE(notes.find(part), std::string::npos) << part << " not in: " << notes;

    // A legend for the three kinds of track, in the tracks' own styles.
    for (const char *kind : {"visible", "sunlit", "shadow"}) {
        pugi::xml_node sample = d.svg.select_node(("//line[" + cls("legend-track") + " and " + cls(kind) + "]").c_str()).node();
        ASSERT_TRUE(sample) << kind;
        pugi::xml_node track = d.svg.select_node(("//polyline[" + cls("track") + " and " + cls(kind) + "]").c_str()).node();
        ASSERT_TRUE(track) << kind;
        EXPECT_STREQ(sample.attribute("stroke-width").value(), track.attribute("stroke-width").value()) << kind;
        EXPECT_STREQ(sample.attribute("stroke-dasharray").value(), track.attribute("stroke-dasharray").value()) << kind;
    }
    std::string legend = text_of(d.svg.select_node(("//g[" + cls("legend") + "]").c_str()).node());
    for (const char *part : {"visible", "sunlit", "shadow", "AOS", "culmination", "LOS", "cut"})
        EXPECT_NE(legend.find(part), std::string::npos) << part;

    // Each pass: its track, its marks, its label on the chart and its row
    // in the table.
    for (std::size_t i = 0; i < c.passes.size(); i++) {
        std::string n = std::to_string(i + 1);
        SCOPED_TRACE("pass " + n);
        EXPECT_FALSE(drawn_points(d, static_cast<int>(i + 1)).empty());
        pugi::xml_node marks = d.svg.select_node(("//g[@id='markers-" + n + "']").c_str()).node();
        ASSERT_TRUE(marks);
        EXPECT_TRUE(marks.select_node(("*[" + cls("aos") + " or " + cls("cut") + "]").c_str()));
        EXPECT_TRUE(marks.select_node(("*[" + cls("los") + " or " + cls("cut") + "]").c_str()));
        EXPECT_EQ(static_cast<bool>(marks.select_node(("*[" + cls("culmination") + "]").c_str())),
                  c.passes[i].has_culmination);
        pugi::xml_node name = d.svg.select_node(("//g[@id='labels-" + n + "']/text[" + cls("name") + "]").c_str()).node();
        ASSERT_TRUE(name);
        EXPECT_EQ(text_of(name).rfind("#" + n, 0), 0u) << text_of(name);
        pugi::xml_node row = d.svg.select_node(("//g[@id='row-" + n + "']").c_str()).node();
        ASSERT_TRUE(row);
        EXPECT_NE(text_of(row).find(c.passes[i].name), std::string::npos);
    }
    // The uncrowded sky has room for every time text (an always-up
    // satellite has none: its ends are the window's).
    std::size_t times = 0;
    for (const plot::sky_pass &p : c.passes)
        if (!p.always_up) times += 2 + (p.has_culmination ? 1 : 0);
    EXPECT_EQ(all(d.svg, "//text[" + cls("time") + "]").size(), times);
}

/* Every drawn point (on the lines, not just their vertices) inverts to a
 * point of the pass, and every sample of the pass inverts from a drawn
 * point, within a pixel; for fine and coarse steps
 * and for masks above and below the horizon. */
TEST(SkyPlot, TrackPointsInvertToTheSamples)
{
    struct a_case {
        const char *what;
        double step;    /* degrees along the track */
        double mask;
    };
    const a_case cases[] = {
        {"fine steps", 0.5, 0.0},
        {"steps of 22.5 degrees, filled along the great circle", 22.5, 0.0},
        {"mask above the horizon", 0.5, 10.0},
        {"mask below the horizon", 0.5, -4.0},
    };
    for (const a_case &k : cases) {
        SCOPED_TRACE(k.what);
        plot::sky_chart c;
        c.station = {"ST", 50.0, 5.0, 0.0};
        c.horizon_deg = k.mask;
        // Crossing north (azimuth 0) and passing 3 degrees from the
        // zenith; a second pass low in the south-west.
        c.passes.push_back(make_pass("high", 20.0, 87.0, k.step, k.mask, three_parts));
        c.passes.push_back(make_pass("low", 215.0, 18.0, k.step, k.mask, all_sunlit));
        doc d;
        ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(c), &d));
        sky_frame f = frame_of(d);
        // The stated projection: the mask ring where the mask lies.
        if (k.mask != 0.0) {
            pugi::xml_node mask = d.svg.select_node("//circle[@id='ring-mask']").node();
            ASSERT_TRUE(mask);
            EXPECT_NEAR(attr(mask, "r"), f.rh * (90.0 - k.mask) / 90.0, 0.01);
        }
        const double culm_az[2] = {20.0, 215.0};
        const double max_el[2] = {87.0, 18.0};
        for (int p = 0; p < 2; p++) {
            std::vector<xy> drawn = drawn_points(d, p + 1);
            ASSERT_GE(drawn.size(), 2u);
            std::vector<plot::sky_sample> fine = fine_circle(culm_az[p], max_el[p], k.mask);
            double worst = 0.0;
            for (const xy &v : drawn) {
                double az = 0.0, el = 0.0;
                f.from_px(v, &az, &el);
                worst = std::max(worst, distance_to_track(f, az, el, fine));
            }
            EXPECT_LT(worst, PIXEL) << "pass " << p + 1 << ": a drawn point off the track";
            for (const plot::sky_sample &s : c.passes[static_cast<std::size_t>(p)].track) {
                double best = 1e9;
                for (const xy &v : drawn) {
                    double az = 0.0, el = 0.0;
                    f.from_px(v, &az, &el);
                    best = std::min(best, chart_distance(f, s.az_deg, s.el_deg, az, el));
                }
                EXPECT_LT(best, PIXEL) << "sample az " << s.az_deg << " el " << s.el_deg;
            }
        }
    }
}

/* A mask that varies with azimuth is drawn as its outline: every vertex
 * of the dashed line inverts to a point of the outline, in order, the
 * sky below it is shaded, the chart reaches its lowest point below the
 * horizon, and the note gives its range; no flat ring with it. */
TEST(SkyPlot, MaskOutlineIsDrawnWhereTheMaskLies)
{
    plot::sky_chart c;
    c.station = {"ST", 50.0, 5.0, 0.0};
    c.horizon_deg = 3.0;  /* the outline stands for it */
    for (int az = 0; az < 360; az += 10)
        c.mask_outline.push_back({static_cast<double>(az), az < 180 ? 25.0 * std::sin(az * D2R) : -1.0});
    c.passes.push_back(make_pass("high", 20.0, 87.0, 0.5, 0.0, all_sunlit));
    doc d;
    ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(c), &d));
    sky_frame f = frame_of(d);
    pugi::xml_node line = d.svg.select_node("//path[@id='ring-mask']").node();
    ASSERT_TRUE(line);
    EXPECT_FALSE(d.svg.select_node("//circle[@id='ring-mask']").node());
    EXPECT_STREQ(line.attribute("stroke-dasharray").value(), "6 4");
    std::string path = line.attribute("d").value();
    std::vector<xy> vertices;
    for (size_t at = path.find_first_of("ML"); at != std::string::npos; at = path.find_first_of("ML", at + 1)) {
        xy v{};
        ASSERT_EQ(sscanf(path.c_str() + at + 1, "%lf,%lf", &v.x, &v.y), 2) << path.substr(at, 20);
        vertices.push_back(v);
    }
    ASSERT_EQ(vertices.size(), c.mask_outline.size());
    EXPECT_EQ(path.back(), 'Z');
    for (size_t i = 0; i < vertices.size(); i++) {
        const plot::sky_direction &m = c.mask_outline[i];
        const xy want = f.to_px(m.az_deg, m.el_deg);
        EXPECT_LT(std::hypot(vertices[i].x - want.x, vertices[i].y - want.y), 0.1)  /* drawn to 0.1 px */
            << "az " << m.az_deg;
    }
    EXPECT_TRUE(d.svg.select_node(("//path[" + cls("mask-shade") + "]").c_str()).node());
    /* The chart's edge is the outline's lowest point, -1 degree. */
    pugi::xml_node disc = d.svg.select_node(("//circle[" + cls("disc") + "]").c_str()).node();
    ASSERT_TRUE(disc);
    EXPECT_NEAR(attr(disc, "r"), f.rh * 91.0 / 90.0, 0.01);
    std::string notes;
    for (const pugi::xpath_node &n : all(d.svg, "//text[" + cls("note") + "]")) notes += text_of(n.node()) + "\n";
    EXPECT_NE(notes.find("Horizon mask \xE2\x88\x92" "1.0\xC2\xB0 to 25.0\xC2\xB0: dashed line, the sky below it shaded."),
              std::string::npos)
        << notes;
}

/* Each sample is drawn in the style of its light, and a style change
 * lies between the two samples that differ. */
TEST(SkyPlot, LightStatesAreStyledApart)
{
    plot::sky_chart c;
    c.station = {"ST", 50.0, 5.0, 0.0};
    c.passes.push_back(make_pass("three parts", 100.0, 60.0, 2.0, 0.0, three_parts));
    doc d;
    ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(c), &d));
    sky_frame f = frame_of(d);
    const std::vector<plot::sky_sample> &track = c.passes[0].track;
    double half_step_px = 1.0 * f.rh / 90.0 + PIXEL;   // 2 degree steps: one degree each side
    const char *names[3] = {"shadow", "sunlit", "visible"};
    std::set<std::string> styles;
    for (int kind = 0; kind < 3; kind++) {
        SCOPED_TRACE(names[kind]);
        std::vector<xy> drawn = drawn_points(d, 1, names[kind]);
        ASSERT_FALSE(drawn.empty());
        pugi::xml_node line = d.svg.select_node(("//g[@id='pass-1']/polyline[" + cls(names[kind]) + "]").c_str()).node();
        styles.insert(std::string(line.attribute("stroke-width").value()) + "/" + line.attribute("stroke-dasharray").value());
        for (const plot::sky_sample &s : track) {
            double best = 1e9;
            for (const xy &v : drawn) best = std::min(best, std::hypot(v.x - f.to_px(s.az_deg, s.el_deg).x, v.y - f.to_px(s.az_deg, s.el_deg).y));
            if (static_cast<int>(s.lit) == kind) EXPECT_LT(best, PIXEL);
            else EXPECT_GT(best, half_step_px - 2.0 * PIXEL) << "another light's sample drawn in this style";
        }
        for (const xy &v : drawn) {
            double best = 1e9;
            for (const plot::sky_sample &s : track) {
                if (static_cast<int>(s.lit) != kind) continue;
                xy p = f.to_px(s.az_deg, s.el_deg);
                best = std::min(best, std::hypot(v.x - p.x, v.y - p.y));
            }
            EXPECT_LT(best, half_step_px);
        }
    }
    EXPECT_EQ(styles.size(), 3u) << "the three lights need three styles";
}

/* Marks at AOS, culmination and LOS where the pass has them; bars where
 * the window cuts it; an always-up satellite; an empty sky. */
TEST(SkyPlot, MarksAndTheWindowsEdges)
{
    plot::sky_chart c = showcase_sky();
    doc d;
    ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(c), &d));
    sky_frame f = frame_of(d);
    auto marks = [&](std::size_t i, const std::string &what) {
        return all(d.svg, "//g[@id='markers-" + std::to_string(i + 1) + "']/*[" + cls(what) + "]");
    };
    for (std::size_t i = 0; i < c.passes.size(); i++) {
        const plot::sky_pass &p = c.passes[i];
        SCOPED_TRACE(p.name);
        bool cut_a = p.cut_start || p.always_up, cut_b = p.cut_end || p.always_up;
        EXPECT_EQ(marks(i, "aos").size(), cut_a ? 0u : 1u);
        EXPECT_EQ(marks(i, "los").size(), cut_b ? 0u : 1u);
        EXPECT_EQ(marks(i, "start").size(), cut_a ? 1u : 0u);
        EXPECT_EQ(marks(i, "end").size(), cut_b ? 1u : 0u);
        xy first = f.to_px(p.track.front().az_deg, p.track.front().el_deg);
        xy last = f.to_px(p.track.back().az_deg, p.track.back().el_deg);
        if (!cut_a) {
            pugi::xml_node aos = marks(i, "aos").first().node();
            EXPECT_LT(std::hypot(attr(aos, "cx") - first.x, attr(aos, "cy") - first.y), PIXEL);
        }
        if (!cut_b) {
            // The arrowhead's tip ("M x,y" first) on the last sample.
            double x = 0.0, y = 0.0;
            std::string path = marks(i, "los").first().node().attribute("d").value();
            ASSERT_EQ(std::sscanf(path.c_str(), "M%lf,%lf", &x, &y), 2) << path;
            EXPECT_LT(std::hypot(x - last.x, y - last.y), PIXEL);
        }
        if (p.has_culmination) {
            pugi::xml_node culm = marks(i, "culmination").first().node();
            xy at = f.to_px(p.culmination_az_deg, p.culmination_el_deg);
            EXPECT_LT(std::hypot(attr(culm, "cx") - at.x, attr(culm, "cy") - at.y), PIXEL);
        }
    }
    std::string geo_row = text_of(d.svg.select_node("//g[@id='row-6']").node());
    EXPECT_NE(geo_row.find("always up"), std::string::npos) << geo_row;
    std::string cut_row = text_of(d.svg.select_node("//g[@id='row-4']").node());
    EXPECT_NE(cut_row.find("up at 18:00:00"), std::string::npos) << cut_row;

    plot::sky_chart empty;
    empty.station = {"Nowhere", 0.0, 0.0, 0.0};
    doc e;
    ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(empty), &e));
    EXPECT_EQ(text_of(e.svg.select_node(("//text[" + cls("empty") + "]").c_str()).node()),
              "No passes in this window");
    EXPECT_TRUE(e.svg.select_node("//circle[@id='ring-0']"));
    EXPECT_TRUE(e.svg.select_node(("//g[" + cls("legend") + "]").c_str()));
    EXPECT_FALSE(e.svg.select_node(("//g[" + cls("pass") + "]").c_str()));
}

/* The brightest point of a visible part: a diamond on the track where the
 * chart puts that azimuth and elevation, its magnitude beside it, and a
 * legend line for it; a chart without magnitudes has none of the three. */
TEST(SkyPlot, TheBrightestPointCarriesItsMagnitude)
{
    plot::sky_chart plain = showcase_sky();
    plot::sky_chart c = plain;
    plot::sky_pass &p = c.passes[0];
    const plot::sky_sample &at = p.track[p.track.size() / 3];
    p.has_brightest = true;
    p.brightest_az_deg = at.az_deg;
    p.brightest_el_deg = at.el_deg;
    p.brightest_text = "\xE2\x88\x92" "3.5";
    doc d;
    ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(c), &d));
    sky_frame f = frame_of(d);
    pugi::xpath_node_set diamonds = all(d.svg, "//g[starts-with(@id, 'markers-')]/*[" + cls("brightest") + "]");
    ASSERT_EQ(diamonds.size(), 1u);
    EXPECT_TRUE(d.svg.select_node(("//g[@id='markers-1']/*[" + cls("brightest") + "]").c_str()));
    EXPECT_TRUE(d.svg.select_node(("//g[" + cls("legend") + "]/*[" + cls("brightest") + "]").c_str()));
    // The path starts at the diamond's top vertex, 5 px above its centre.
    double x = 0.0, y = 0.0;
    std::string path = diamonds.first().node().attribute("d").value();
    ASSERT_EQ(std::sscanf(path.c_str(), "M%lf,%lf", &x, &y), 2) << path;
    xy want = f.to_px(at.az_deg, at.el_deg);
    EXPECT_LT(std::hypot(x - want.x, y + 5.0 - want.y), PIXEL);
    pugi::xml_node mag = d.svg.select_node(("//g[@id='labels-1']/text[" + cls("magnitude") + "]").c_str()).node();
    ASSERT_TRUE(mag);
    EXPECT_EQ(text_of(mag), p.brightest_text);
    std::string legend = text_of(d.svg.select_node(("//g[" + cls("legend") + "]").c_str()).node());
    EXPECT_NE(legend.find("brightest point"), std::string::npos) << legend;

    doc e;
    ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(plain), &e));
    EXPECT_TRUE(all(e.svg, "//*[" + cls("brightest") + "]").empty());
    EXPECT_TRUE(all(e.svg, "//text[" + cls("magnitude") + "]").empty());
    legend = text_of(e.svg.select_node(("//g[" + cls("legend") + "]").c_str()).node());
    EXPECT_EQ(legend.find("brightest point"), std::string::npos) << legend;
}

/* Box of a label: its background rectangle. */
struct label_box {
    double x0, y0, x1, y1;
    int pass;
    std::string what;
};

std::vector<label_box> label_boxes(const doc &d)
{
    std::vector<label_box> out;
    for (const pugi::xpath_node &g : all(d.svg, "//g[" + cls("pass-labels") + "]")) {
        int pass = std::atoi(g.node().attribute("id").value() + std::strlen("labels-"));
        for (pugi::xml_node r = g.node().child("rect"); r; r = r.next_sibling("rect")) {
            pugi::xml_node t = r.next_sibling("text");
            out.push_back({attr(r, "x"), attr(r, "y"), attr(r, "x") + attr(r, "width"),
                           attr(r, "y") + attr(r, "height"), pass, t.attribute("class").value()});
        }
    }
    return out;
}

bool overlap(const label_box &a, const label_box &b)
{
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

/* Dozens of passes: each keeps its colour apart from its neighbours, a
 * label near its own track and a row in the table; labels seldom sit on
 * each other, and time texts never. */
TEST(SkyPlot, DozensOfPassesStayLegible)
{
    plot::sky_chart c = crowded_sky();
    doc d;
    ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(c), &d));
    std::vector<std::string> colours;
    for (const pugi::xpath_node &g : all(d.svg, "//g[" + cls("pass") + "]"))
        colours.push_back(g.node().attribute("stroke").value());
    ASSERT_EQ(colours.size(), c.passes.size());
    for (std::size_t i = 1; i < colours.size(); i++) EXPECT_NE(colours[i], colours[i - 1]) << i;
    EXPECT_GE(std::set<std::string>(colours.begin(), colours.end()).size(), 8u);

    std::vector<label_box> boxes = label_boxes(d);
    std::set<int> named;
    for (const label_box &b : boxes) {
        if (b.what != "name") continue;
        named.insert(b.pass);
        // Near its own track.
        std::vector<xy> drawn = drawn_points(d, b.pass);
        double cx = (b.x0 + b.x1) / 2.0, cy = (b.y0 + b.y1) / 2.0;
        double best = 1e9;
        for (const xy &v : drawn) best = std::min(best, std::hypot(v.x - cx, v.y - cy));
        EXPECT_LT(best, 12.0 + (b.x1 - b.x0) / 2.0) << "label of pass " << b.pass;
    }
    EXPECT_EQ(named.size(), c.passes.size()) << "every pass has its label";
    int name_overlaps = 0;
    for (std::size_t i = 0; i < boxes.size(); i++) {
        for (std::size_t j = i + 1; j < boxes.size(); j++) {
            if (!overlap(boxes[i], boxes[j])) continue;
            bool both_names = boxes[i].what == "name" && boxes[j].what == "name";
            EXPECT_TRUE(both_names) << "a time text covers another label: pass " << boxes[i].pass
                                    << " " << boxes[i].what << ", pass " << boxes[j].pass << " " << boxes[j].what;
            name_overlaps += both_names ? 1 : 0;
        }
    }
    EXPECT_LE(name_overlaps, 4) << "names sit on each other too often";

    for (std::size_t i = 0; i < c.passes.size(); i++) {
        pugi::xml_node row = d.svg.select_node(("//g[@id='row-" + std::to_string(i + 1) + "']").c_str()).node();
        ASSERT_TRUE(row) << i;
        EXPECT_NE(text_of(row).find(c.passes[i].name), std::string::npos) << i;
        EXPECT_NE(text_of(row).find(c.passes[i].aos_text), std::string::npos) << i;
    }
}

/* A crowded sky (more than 12 passes) is thinned: every time is left to
 * the table, no label covers another, the highest passes are labelled
 * first, and a note counts the tracks left without a label. */
TEST(SkyPlot, ACrowdedSkyLeavesItsTimesToTheTable)
{
    plot::sky_chart dense = crowded_sky();
    plot::sky_chart more = crowded_sky();
    for (int round = 1; round <= 2; round++)
        for (std::size_t i = 0; i < 48; i++) {
            plot::sky_pass p = more.passes[i];
            for (plot::sky_sample &q : p.track) q.az_deg += 7.0 * round;
            p.culmination_az_deg += 7.0 * round;
            more.passes.push_back(p);
        }
    for (const plot::sky_chart *c : {&dense, &more}) {
        SCOPED_TRACE(c->passes.size());
        doc d;
        ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(*c), &d));
        std::vector<label_box> boxes = label_boxes(d);
        std::set<int> named;
        for (const label_box &b : boxes) {
            EXPECT_EQ(b.what, "name") << "a time text on a crowded sky, pass " << b.pass;
            named.insert(b.pass);
        }
        for (std::size_t i = 0; i < boxes.size(); i++)
            for (std::size_t j = i + 1; j < boxes.size(); j++)
                EXPECT_FALSE(overlap(boxes[i], boxes[j])) << boxes[i].pass << " and " << boxes[j].pass;
        // The three highest passes have their labels.
        std::vector<std::size_t> order(c->passes.size());
        for (std::size_t i = 0; i < order.size(); i++) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return c->passes[a].culmination_el_deg > c->passes[b].culmination_el_deg;
        });
        for (std::size_t k = 0; k < 3; k++) EXPECT_TRUE(named.count(static_cast<int>(order[k]) + 1)) << order[k];
        std::string note = text_of(d.svg.select_node(("//text[" + cls("crowded") + "]").c_str()).node());
        EXPECT_NE(note.find("the times are in the table"), std::string::npos) << note;
        std::size_t left = c->passes.size() - named.size();
        if (left == 0) {
            EXPECT_EQ(note.find("unlabelled"), std::string::npos) << note;
        } else {
            EXPECT_NE(note.find(std::to_string(left) + (left == 1 ? " track is" : " tracks are") + " left unlabelled"),
                      std::string::npos)
                << note;
        }
        // Every pass still has its row with its times.
        EXPECT_EQ(all(d.svg, "//g[" + cls("table-row") + "]").size(), c->passes.size());
    }
    // 144 passes cannot all be named on one chart.
    doc d;
    ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(more), &d));
    EXPECT_NE(text_of(d.svg).find("left unlabelled"), std::string::npos);
}

/* Chosen passes are drawn as they are among all: the same number,
 * colour and line; the table lists them alone and the title counts them. */
TEST(SkyPlot, ChosenPassesKeepTheirNumbersAndColours)
{
    plot::sky_chart all_of = showcase_sky();
    doc full;
    ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(all_of), &full));
    plot::sky_chart some = all_of;
    some.shown = {5, 2, 99, 2, 0};
    doc chosen;
    ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(some), &chosen));
    std::vector<std::string> ids;
    for (const pugi::xpath_node &g : all(chosen.svg, "//g[" + cls("pass") + "]")) {
        std::string id = g.node().attribute("id").value();
        ids.push_back(id);
        pugi::xml_node same = full.svg.select_node(("//g[@id='" + id + "']").c_str()).node();
        ASSERT_TRUE(same) << id;
        EXPECT_STREQ(g.node().attribute("stroke").value(), same.attribute("stroke").value()) << id;
        std::vector<std::string> a, b;
        for (pugi::xml_node l = g.node().child("polyline"); l; l = l.next_sibling("polyline"))
            a.emplace_back(l.attribute("points").value());
        for (pugi::xml_node l = same.child("polyline"); l; l = l.next_sibling("polyline"))
            b.emplace_back(l.attribute("points").value());
        EXPECT_EQ(a, b) << id;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"pass-2", "pass-5"}));
    std::vector<std::string> rows;
    for (const pugi::xpath_node &r : all(chosen.svg, "//g[" + cls("table-row") + "]")) {
        rows.emplace_back(r.node().attribute("id").value());
        pugi::xml_node same = full.svg.select_node(("//g[@id='" + rows.back() + "']").c_str()).node();
        EXPECT_EQ(text_of(r.node()), text_of(same));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"row-2", "row-5"}));
    EXPECT_NE(text_of(chosen.svg).find("2 of 6 passes"), std::string::npos);

    // None of them there: an empty chart that says so.
    some.shown = {99};
    doc none;
    ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(some), &none));
    EXPECT_TRUE(all(none.svg, "//g[" + cls("pass") + "]").empty());
    EXPECT_NE(text_of(none.svg).find("No pass chosen"), std::string::npos);
    EXPECT_NE(text_of(none.svg).find("0 of 6 passes"), std::string::npos);

    // A few chosen of a crowded sky are not crowded: their times are drawn.
    plot::sky_chart crowd = crowded_sky();
    crowd.shown = {1, 2, 3};
    doc few;
    ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(crowd), &few));
    bool times = false;
    for (const label_box &b : label_boxes(few)) times = times || b.what.rfind("time", 0) == 0;
    EXPECT_TRUE(times);
    EXPECT_FALSE(few.svg.select_node(("//text[" + cls("crowded") + "]").c_str()));
}

/* ================================================================= */
/* World map                                                         */
/* ================================================================= */

/* The subpaths of a path's data "Mx,yLx,y...Z", in its own units. */
std::vector<std::vector<xy>> subpaths(const pugi::xml_node &path)
{
    std::vector<std::vector<xy>> out;
    std::string d = path.attribute("d").value();
    std::size_t i = 0;
    while (i < d.size()) {
        char c = d[i];
        if (c == 'Z') {
            i++;
            continue;
        }
        if (c == 'M') out.emplace_back();
        std::size_t end = d.find_first_of("MLZ", i + 1);
        std::string pair = d.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        std::size_t comma = pair.find(',');
        out.back().push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
        i = end == std::string::npos ? d.size() : end;
    }
    return out;
}

/* Whether p lies inside the polygon (even-odd rule). */
bool inside(const std::vector<xy> &poly, xy p)
{
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
        if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
            p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            in = !in;
    return in;
}

/* The map's frame: where the degrees of the map lie in the document. */
struct map_frame {
    double x0, y0, w, h;
    xy to_px(double lat, double lon) const { return {x0 + (lon + 180.0) / 360.0 * w, y0 + (90.0 - lat) / 180.0 * h}; }
};

map_frame map_frame_of(const doc &d)
{
    pugi::xml_node a = d.svg.select_node("//svg[@class='map-area']").node();
    EXPECT_TRUE(a) << "no map area";
    EXPECT_STREQ(a.attribute("viewBox").value(), "-180 -90 360 180");
    return {attr(a, "x"), attr(a, "y"), attr(a, "width"), attr(a, "height")};
}

/* A ring about a place on the sphere, clockwise seen from above. */
plot::map_ring circle_about(double lat, double lon, double radius, int n = 72)
{
    plot::map_ring r;
    for (int k = 0; k < n; k++) {
        double az = 360.0 * k / n * D2R, d = radius * D2R, la = lat * D2R;
        double sl = std::sin(la) * std::cos(d) + std::cos(la) * std::sin(d) * std::cos(az);
        double lat2 = std::asin(sl);
        double lon2 = lon * D2R + std::atan2(std::sin(az) * std::sin(d) * std::cos(la), std::cos(d) - std::sin(la) * sl);
        r.push_back({lat2 * R2D, std::remainder(lon2 * R2D, 360.0)});
    }
    return r;
}

plot::map_chart sample_map()
{
    plot::map_chart c;
    c.title = "Map";
    c.subtitle = "2024-05-01 00:00:00 UTC";
    c.stations = {{"Dwingeloo", 52.8123, 6.3964}, {"Fiji", -18.0, 179.9}, {"Date line", 10.0, -180.0}};
    plot::map_satellite iss;
    iss.name = "ISS (ZARYA)";
    iss.has_position = true;
    iss.position = {10.0, 170.0};
    // Eastward across the 180th meridian.
    iss.tracks.assign(1, {});
    for (int k = 0; k <= 40; k++) iss.tracks[0].push_back({10.0 + 0.5 * k, std::remainder(170.0 + k, 360.0)});
    iss.footprints.push_back(circle_about(10.0, 170.0, 20.0));
    plot::map_satellite polar;
    polar.name = "POLAR";
    polar.has_position = true;
    polar.sunlit = false;
    polar.position = {80.0, -30.0};
    polar.footprints.push_back(circle_about(80.0, -30.0, 25.0));  /* holds the north pole */
    c.satellites = {iss, polar};
    return c;
}

TEST(WorldMap, MarksSitWhereTheProjectionPutsThem)
{
    plot::map_chart c = sample_map();
    doc d;
    ASSERT_NO_FATAL_FAILURE(parse(plot::world_map_svg(c), &d));
    map_frame f = map_frame_of(d);
    std::vector<pugi::xml_node> stations;
    for (const pugi::xpath_node &g : all(d.svg, "//g[" + cls("station") + "]")) stations.push_back(g.node());
    ASSERT_EQ(stations.size(), c.stations.size());
    for (std::size_t i = 0; i < stations.size(); i++) {
        EXPECT_EQ(text_of(stations[i].child("title")), c.stations[i].name);
        pugi::xml_node r = stations[i].child("rect");
        /* The 180th meridian is the left edge. */
        xy want = f.to_px(c.stations[i].lat_deg, c.stations[i].lon_deg);
        EXPECT_NEAR(attr(r, "x") + attr(r, "width") / 2.0, want.x, 0.1) << i;
        EXPECT_NEAR(attr(r, "y") + attr(r, "height") / 2.0, want.y, 0.1) << i;
    }
    std::vector<pugi::xml_node> sats;
    for (const pugi::xpath_node &g : all(d.svg, "//g[" + cls("satellite") + "]")) sats.push_back(g.node());
    ASSERT_EQ(sats.size(), 2u);
    for (std::size_t i = 0; i < 2; i++) {
        pugi::xml_node m = sats[i].child("circle");
        xy want = f.to_px(c.satellites[i].position.lat_deg, c.satellites[i].position.lon_deg);
        EXPECT_NEAR(attr(m, "cx"), want.x, 0.1);
        EXPECT_NEAR(attr(m, "cy"), want.y, 0.1);
        EXPECT_STREQ(m.attribute("class").value(), i == 0 ? "satellite-mark sunlit" : "satellite-mark shadow");
    }
    // Each satellite's geometry is named and coloured as its mark.
    auto geometry = all(d.svg, "//g[" + cls("satellite-geometry") + "]");
    ASSERT_EQ(geometry.size(), 2u);
    EXPECT_EQ(text_of(geometry[0].node().child("title")), "ISS (ZARYA)");
    EXPECT_STREQ(geometry[0].node().attribute("stroke").value(), sats[0].child("circle").attribute("fill").value());
}

/* A line or ring that crosses the 180th meridian is drawn the short way,
 * with a copy a turn away where that shows; a ring round a pole is
 * closed along the map's edge. */
TEST(WorldMap, TheDateLineAndThePoles)
{
    plot::map_chart c = sample_map();
    doc d;
    ASSERT_NO_FATAL_FAILURE(parse(plot::world_map_svg(c), &d));
    pugi::xml_node track = d.svg.select_node("//g[@id='geometry-1']/path[@class='track']").node();
    ASSERT_TRUE(track);
    std::vector<std::vector<xy>> pieces = subpaths(track);
    ASSERT_EQ(pieces.size(), 2u);
    for (const auto &p : pieces) {
        ASSERT_EQ(p.size(), 41u);
        for (std::size_t k = 1; k < p.size(); k++) EXPECT_NEAR(p[k].x - p[k - 1].x, 1.0, 1e-9);
    }
    std::set<double> starts = {pieces[0].front().x, pieces[1].front().x};
    EXPECT_EQ(starts, (std::set<double>{170.0 - 360.0, 170.0}));

    // The ISS's footprint shows at both edges, a copy holding its centre
    // and one the centre a turn to the west.
    pugi::xml_node iss = d.svg.select_node("//g[@id='geometry-1']/path[@class='footprint']").node();
    std::vector<std::vector<xy>> rings = subpaths(iss);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_NE(inside(rings[0], {170.0, -10.0}), inside(rings[1], {170.0, -10.0}));
    EXPECT_NE(inside(rings[0], {170.0 - 360.0, -10.0}), inside(rings[1], {170.0 - 360.0, -10.0}));
    EXPECT_FALSE(inside(rings[0], {-150.0, -10.0}) || inside(rings[1], {-150.0, -10.0}));

    // The polar footprint holds the pole's whole edge and its centre, and
    // nothing far south.
    pugi::xml_node polar = d.svg.select_node("//g[@id='geometry-2']/path[@class='footprint']").node();
    std::vector<std::vector<xy>> caps = subpaths(polar);
    ASSERT_FALSE(caps.empty());
    auto covered = [&](xy p) {
        for (const auto &r : caps)
            if (inside(r, p)) return true;
        return false;
    };
    for (double lon = -179.5; lon < 180.0; lon += 10.0) EXPECT_TRUE(covered({lon, -89.5})) << lon;
    EXPECT_TRUE(covered({-30.0, -80.0}));
    EXPECT_FALSE(covered({-30.0, -50.0}));
    EXPECT_FALSE(covered({150.0, -60.0}));
}

/* The night's rings, made by the ground module for a subsolar point,
 * shade the antisolar side and the pole in the dark, not the Sun's. */
TEST(WorldMap, TheNightLiesAwayFromTheSun)
{
    for (plot::lat_lon sun : {plot::lat_lon{-20.0, -72.0}, plot::lat_lon{23.4, 170.0}, plot::lat_lon{0.0, 0.0}}) {
        plot::map_chart c;
        c.has_sun = true;
        c.sun = sun;
        c.night.push_back(circle_about(-sun.lat_deg, std::remainder(sun.lon_deg + 180.0, 360.0), 90.0));
        c.night.push_back(circle_about(-sun.lat_deg, std::remainder(sun.lon_deg + 180.0, 360.0), 72.0));
        doc d;
        ASSERT_NO_FATAL_FAILURE(parse(plot::world_map_svg(c), &d));
        auto levels = all(d.svg, "//path[" + cls("night-level") + "]");
        ASSERT_EQ(levels.size(), 2u);
        for (const pugi::xpath_node &l : levels) {
            std::vector<std::vector<xy>> parts = subpaths(l.node());
            auto dark = [&](double lat, double lon) {
                for (const auto &r : parts)
                    if (inside(r, {lon, -lat})) return true;
                return false;
            };
            double anti_lon = std::remainder(sun.lon_deg + 180.0, 360.0);
            EXPECT_TRUE(dark(-sun.lat_deg, anti_lon == 180.0 ? 179.9 : anti_lon)) << sun.lat_deg;
            EXPECT_FALSE(dark(sun.lat_deg, sun.lon_deg)) << sun.lat_deg;
            if (sun.lat_deg < -5.0) {
                EXPECT_TRUE(dark(89.9, 0.0)) << "the north pole in its winter";
            }
            if (sun.lat_deg > 5.0) {
                EXPECT_TRUE(dark(-89.9, 0.0)) << "the south pole in its winter";
            }
        }
        EXPECT_TRUE(d.svg.select_node("//g[@class='sun']"));
    }
}

/* Names go beside their marks and never over another name or mark; where
 * marks crowd, the names left out are counted. */
TEST(WorldMap, NamesNeverCoverEachOther)
{
    plot::map_chart c;
    for (int i = 0; i < 40; i++) {
        plot::map_satellite s;
        s.name = "SAT-" + std::to_string(i + 1);
        s.has_position = true;
        s.position = {40.0 + (i % 5) * 2.0, -10.0 + (i / 5) * 3.0};
        c.satellites.push_back(s);
    }
    c.stations = {{"Lonely", -40.0, 100.0}};
    doc d;
    ASSERT_NO_FATAL_FAILURE(parse(plot::world_map_svg(c), &d));
    std::vector<label_box> names, marks;
    for (const pugi::xpath_node &t : all(d.svg, "//g[@class='labels']/rect")) {
        pugi::xml_node r = t.node();
        names.push_back({attr(r, "x"), attr(r, "y"), attr(r, "x") + attr(r, "width"), attr(r, "y") + attr(r, "height"), 0,
                         text_of(r.next_sibling("text"))});
    }
    for (const pugi::xpath_node &m : all(d.svg, "//circle[" + cls("satellite-mark") + "] | //rect[" + cls("station-mark") + "]")) {
        pugi::xml_node n = m.node();
        double x = n.attribute("cx") ? attr(n, "cx") : attr(n, "x") + 3.5, y = n.attribute("cy") ? attr(n, "cy") : attr(n, "y") + 3.5;
        marks.push_back({x - 4.5, y - 4.5, x + 4.5, y + 4.5, 0, ""});
    }
    for (std::size_t i = 0; i < names.size(); i++) {
        for (std::size_t j = i + 1; j < names.size(); j++) EXPECT_FALSE(overlap(names[i], names[j])) << names[i].what;
        for (const label_box &m : marks) EXPECT_FALSE(overlap(names[i], m)) << names[i].what;
    }
    bool lonely = false;
    for (const label_box &b : names) lonely = lonely || b.what == "Lonely";
    EXPECT_TRUE(lonely);
    std::size_t left = 41 - names.size();
    ASSERT_GT(left, 0u);
    EXPECT_NE(text_of(d.svg).find(std::to_string(left) + " names are left out where marks crowd"), std::string::npos);
}

/* ================================================================= */
/* Timeline                                                          */
/* ================================================================= */

/* Each bar starts at its AOS and ends at its LOS, clipped to the window;
 * visible parts and elevations sit on their bars. */
TEST(Timeline, BarsRunFromAosToLos)
{
    plot::timeline_chart t = two_station_day();
    doc d;
    ASSERT_NO_FATAL_FAILURE(parse(plot::timeline_svg(t), &d));
    time_axis ax = axis_of(d, t);
    EXPECT_GT(ax.x1 - ax.x0, 400.0);
    // Rows come grouped by station, each group in the caller's order.
    const std::size_t order[5] = {0, 2, 4, 1, 3};
    for (std::size_t shown = 0; shown < 5; shown++) {
        const plot::timeline_row &r = t.rows[order[shown]];
        std::string id = std::to_string(shown + 1);
        SCOPED_TRACE("row " + id);
        pugi::xml_node row = d.svg.select_node(("//g[@id='row-" + id + "']").c_str()).node();
        ASSERT_TRUE(row);
        EXPECT_EQ(text_of(row.select_node(("text[" + cls("row-label") + "]").c_str()).node()),
                  r.satellite + " @ " + t.stations[r.station].name);
        pugi::xpath_node_set passes = row.select_nodes(("g[" + cls("pass") + "]").c_str());
        ASSERT_EQ(passes.size(), r.passes.size());
        std::vector<plot::timeline_pass> sorted = r.passes;
        std::sort(sorted.begin(), sorted.end(), [](const plot::timeline_pass &a, const plot::timeline_pass &b) { return a.aos_mjd < b.aos_mjd; });
        for (std::size_t k = 0; k < sorted.size(); k++) {
            const plot::timeline_pass &p = sorted[k];
            pugi::xml_node g = passes[k].node();
            pugi::xml_node bar = g.select_node(("rect[" + cls("bar") + "]").c_str()).node();
            double a = std::max(p.aos_mjd, t.start_mjd), b = std::min(p.los_mjd, t.end_mjd);
            EXPECT_NEAR(attr(bar, "x"), ax.x(a), PIXEL);
            EXPECT_NEAR(attr(bar, "x") + attr(bar, "width"), ax.x(b), PIXEL);
            for (const plot::mjd_span &v : p.visible) {
                pugi::xml_node vis = g.select_node(("rect[" + cls("visible") + "]").c_str()).node();
                ASSERT_TRUE(vis);
                EXPECT_NEAR(attr(vis, "x"), ax.x(v.start_mjd), PIXEL);
                EXPECT_NEAR(attr(vis, "x") + attr(vis, "width"), ax.x(v.end_mjd), PIXEL);
            }
            EXPECT_EQ(static_cast<bool>(g.select_node(("*[" + cls("cut") + " and " + cls("start") + "]").c_str())), p.cut_start);
            EXPECT_EQ(static_cast<bool>(g.select_node(("*[" + cls("cut") + " and " + cls("end") + "]").c_str())), p.cut_end);
            pugi::xml_node el = row.select_node(("g/text[@id='el-" + id + "-" + std::to_string(k + 1) + "']").c_str()).node();
            ASSERT_TRUE(el);
            EXPECT_EQ(text_of(el), std::to_string(static_cast<int>(std::lround(p.max_el_deg))) + "\xC2\xB0");
            double ex = attr(el, "x");
            EXPECT_GT(ex, ax.x(a) - 40.0);
            EXPECT_LT(ex, ax.x(b) + 40.0);
        }
    }
}

/* Nights are bands behind their own station's rows, from dusk to dawn. */
TEST(Timeline, NightsLieBehindTheirStationsRows)
{
    plot::timeline_chart t = two_station_day();
    doc d;
    ASSERT_NO_FATAL_FAILURE(parse(plot::timeline_svg(t), &d));
    time_axis ax = axis_of(d, t);
    auto row_top = [&](int id) {
        pugi::xml_node bar = d.svg.select_node(("//g[@id='row-" + std::to_string(id) + "']//rect[" + cls("bar") + "]").c_str()).node();
        return attr(bar, "y");
    };
    // Group 1 (Delft) holds rows 1-3, group 2 (Tromsø) rows 4-5.
    const struct {
        int group, first_row, last_row;
        std::size_t station;
    } groups[2] = {{1, 1, 3, 0}, {2, 4, 5, 1}};
    for (const auto &g : groups) {
        SCOPED_TRACE(t.stations[g.station].name);
        pugi::xpath_node_set bands = all(d.svg, "//g[@id='night-" + std::to_string(g.group) + "']/rect");
        ASSERT_EQ(bands.size(), t.stations[g.station].dark.size());
        for (std::size_t k = 0; k < bands.size(); k++) {
            pugi::xml_node b = bands[k].node();
            const plot::mjd_span &dark = t.stations[g.station].dark[k];
            EXPECT_NEAR(attr(b, "x"), ax.x(std::max(dark.start_mjd, t.start_mjd)), PIXEL);
            EXPECT_NEAR(attr(b, "x") + attr(b, "width"), ax.x(std::min(dark.end_mjd, t.end_mjd)), PIXEL);
            double top = attr(b, "y"), bottom = top + attr(b, "height");
            EXPECT_LT(top, row_top(g.first_row));
            EXPECT_GT(bottom, row_top(g.last_row));
            if (g.first_row > 1) {
                EXPECT_GT(top, row_top(g.first_row - 1));
            }
            if (g.last_row < 5) {
                EXPECT_LT(bottom, row_top(g.last_row + 1));
            }
        }
    }
    std::string legend = text_of(d.svg.select_node(("//g[" + cls("legend") + "]").c_str()).node());
    EXPECT_NE(legend.find("Sun below \xE2\x88\x92" "6\xC2\xB0"), std::string::npos) << legend;
}

int parse_clock(const std::string &text)
{
    int h = -1, m = -1;
    if (std::sscanf(text.c_str(), "%d:%d", &h, &m) != 2) return -1;
    return h * 60 + m;
}

/* Tick labels name the local time at their own x; dates fall on local
 * midnights and name the right day. */
TEST(Timeline, TicksNameTheLocalTimeAtTheirPlace)
{
    // May 2024 as any calendar shows it.
    const char *const may[12] = {"Tue 30 Apr", "Wed 1 May", "Thu 2 May", "Fri 3 May",
                                 "Sat 4 May",  "Sun 5 May", "Mon 6 May", "Tue 7 May",
                                 "Wed 8 May",  "Thu 9 May", "Fri 10 May", "Sat 11 May"};
    struct a_case {
        const char *zone;
        int32_t offset_s;
        double days;
        bool day_ticks;   /* labels are dates */
    };
    const a_case cases[] = {
        {"UTC", 0, 1.0, false},
        {"CEST", 7200, 1.0, false},
        {"IST", 19800, 0.25, false},
        {"EST", -18000, 10.0, true},
        {"CEST", 7200, 3.0, false},
    };
    for (const a_case &k : cases) {
        SCOPED_TRACE(std::string(k.zone) + ", " + std::to_string(k.days) + " days");
        plot::timeline_chart t = week_timeline(3, static_cast<int>(std::ceil(k.days)));
        t.end_mjd = t.start_mjd + k.days;
        t.zone_label = k.zone;
        t.utc_offset_seconds = k.offset_s;
        doc d;
        ASSERT_NO_FATAL_FAILURE(parse(plot::timeline_svg(t), &d));
        time_axis ax = axis_of(d, t);
        double px_minutes = (ax.end - ax.start) * 1440.0 / (ax.x1 - ax.x0);
        pugi::xpath_node_set ticks = all(d.svg, "//g[" + cls("top") + "]/text[" + cls("tick-label") + "]");
        EXPECT_GE(ticks.size(), 4u);
        EXPECT_LE(ticks.size(), 16u);
        double last_x = -1e9;
        for (const pugi::xpath_node &n : ticks) {
            double x = attr(n.node(), "x");
            EXPECT_GT(x - last_x, 40.0) << "ticks too close for their labels";
            last_x = x;
            double local_min = (ax.mjd(x) * 1440.0) + k.offset_s / 60.0;
            std::string text = text_of(n.node());
            if (k.day_ticks) {
                // A local midnight, named by its date.
                double day = std::round(local_min / 1440.0);
                EXPECT_NEAR(local_min, day * 1440.0, px_minutes) << text;
                int index = static_cast<int>(day - MJD_2024_05_01) + 1;
                ASSERT_TRUE(index >= 0 && index < 12) << text;
                EXPECT_NE(std::string(may[index]).find(text.substr(text.find(' ') + 1)), std::string::npos) << text;
            } else {
                int m = parse_clock(text);
                ASSERT_GE(m, 0) << text;
                double in_day = local_min - std::floor(local_min / 1440.0) * 1440.0;
                double diff = std::remainder(in_day - m, 1440.0);
                EXPECT_LT(std::fabs(diff), px_minutes) << text;
            }
        }
        for (const pugi::xpath_node &n : all(d.svg, "//g[" + cls("top") + "]/text[" + cls("date-label") + "]")) {
            std::string text = text_of(n.node());
            // Start-anchored just right of its midnight (or of the left edge).
            double x = attr(n.node(), "x") - 3.0;
            double local_day = std::floor((ax.mjd(x + 0.5) * 86400.0 + k.offset_s) / 86400.0);
            int index = static_cast<int>(local_day - MJD_2024_05_01) + 1;
            ASSERT_TRUE(index >= 0 && index < 12) << text;
            EXPECT_EQ(text, may[index]);
            if (x > ax.x0 + 0.5) {
                double local_min = ax.mjd(x) * 1440.0 + k.offset_s / 60.0;
                EXPECT_NEAR(std::remainder(local_min, 1440.0), 0.0, px_minutes) << text;
            }
        }
        std::string axis_title = text_of(d.svg.select_node(("//text[" + cls("axis-title") + "]").c_str()).node());
        EXPECT_NE(axis_title.find(k.zone), std::string::npos) << axis_title;
    }
}

/* At most max_rows rows, and a note for the rest. */
TEST(Timeline, RowLimitIsSaid)
{
    struct a_case {
        int rows;
        std::size_t limit;
        std::size_t shown;
        const char *note;   /* nullptr: none */
    };
    const a_case cases[] = {
        {60, plot::TIMELINE_MAX_ROWS, 50, "10 more rows not shown (at most 50 rows)."},
        {60, 5, 5, "55 more rows not shown (at most 5 rows)."},
        {51, plot::TIMELINE_MAX_ROWS, 50, "1 more row not shown (at most 50 rows)."},
        {50, plot::TIMELINE_MAX_ROWS, 50, nullptr},
        {3, 0, 0, "3 more rows not shown (at most 0 rows)."},
    };
    for (const a_case &k : cases) {
        SCOPED_TRACE(std::to_string(k.rows) + " rows, limit " + std::to_string(k.limit));
        plot::timeline_chart t = week_timeline(k.rows, 1);
        t.max_rows = k.limit;
        doc d;
        ASSERT_NO_FATAL_FAILURE(parse(plot::timeline_svg(t), &d));
        pugi::xpath_node_set rows = all(d.svg, "//g[" + cls("row") + "]");
        ASSERT_EQ(rows.size(), k.shown);
        for (std::size_t i = 0; i < k.shown; i++)
            EXPECT_EQ(text_of(rows[i].node().select_node(("text[" + cls("row-label") + "]").c_str()).node()), t.rows[i].satellite);
        pugi::xml_node note = d.svg.select_node(("//text[" + cls("omitted") + "]").c_str()).node();
        if (k.note == nullptr) {
            EXPECT_FALSE(note);
        } else {
            ASSERT_TRUE(note);
            EXPECT_EQ(text_of(note), k.note);
        }
    }
}

/* Odd input still gives a well-formed chart that says what it shows. */
TEST(Timeline, OddInput)
{
    plot::timeline_chart t = two_station_day();
    t.rows[0].passes.push_back({std::nan(""), t.start_mjd + 0.5, 40.0, {}, false, false});
    t.rows[0].passes.push_back({t.start_mjd - 2.0, t.start_mjd - 1.0, 40.0, {}, false, false});
    t.rows[0].passes.push_back({t.end_mjd + 0.1, t.end_mjd + 0.2, 40.0, {}, false, false});
    t.rows[0].passes.push_back({t.start_mjd + 0.5, t.start_mjd + 0.4, 40.0, {}, false, false});
    t.rows[2].station = 7;   // no such station: no night, no "@"
    doc d;
    ASSERT_NO_FATAL_FAILURE(parse(plot::timeline_svg(t), &d));
    EXPECT_EQ(all(d.svg, "//g[@id='row-1']/g[" + cls("pass") + "]").size(), t.rows[0].passes.size() - 4);
    EXPECT_EQ(text_of(d.svg.select_node(("//g[@id='row-5']/text[" + cls("row-label") + "]").c_str()).node()), "NOAA 19");

    struct a_case {
        const char *what;
        double start, end;
        bool rows;
        const char *says;
    };
    const a_case cases[] = {
        {"no rows", MJD_2024_05_01, MJD_2024_05_01 + 1.0, false, "No passes in this window"},
        {"end before start", MJD_2024_05_01, MJD_2024_05_01 - 1.0, true, "The window is empty: nothing to show."},
        {"no end", MJD_2024_05_01, std::nan(""), true, "The window is empty: nothing to show."},
    };
    for (const a_case &k : cases) {
        SCOPED_TRACE(k.what);
        plot::timeline_chart e = two_station_day();
        e.start_mjd = k.start;
        e.end_mjd = k.end;
        if (!k.rows) e.rows.clear();
        doc de;
        ASSERT_NO_FATAL_FAILURE(parse(plot::timeline_svg(e), &de));
        EXPECT_EQ(text_of(de.svg.select_node(("//text[" + cls("empty") + "]").c_str()).node()), k.says);
    }
}

/* ================================================================= */
/* Both                                                              */
/* ================================================================= */

/* Names with XML's special characters, control characters and broken
 * UTF-8 come back from the parser as written (the last two as U+FFFD). */
TEST(Svg, TextsSurviveEscaping)
{
    const std::string tricky = "<&amp;> \"x\" ']]>' \xC3\xB8";
    const std::string broken = std::string("bad\x01") + "\xFF" + "end";
    const std::string broken_back = "bad\xEF\xBF\xBD\xEF\xBF\xBD" "end";

    plot::sky_chart c = showcase_sky();
    c.station.name = tricky;
    c.passes[0].name = tricky;
    c.passes[1].name = broken;
    c.passes[0].aos_text = "<19:02>";
    c.window_start_text = "\"start\" & 'so on'";
    doc d;
    ASSERT_NO_FATAL_FAILURE(parse(plot::sky_plot_svg(c), &d));
    EXPECT_EQ(text_of(d.svg.child("title")), "Sky plot: " + tricky);
    EXPECT_EQ(text_of(d.svg.select_node("//g[@id='pass-1']/title").node()).rfind("#1 " + tricky + ": <19:02>", 0), 0u);
    EXPECT_EQ(text_of(d.svg.select_node("//g[@id='row-1']/text[2]").node()), tricky);
    EXPECT_EQ(text_of(d.svg.select_node("//g[@id='row-2']/text[2]").node()), broken_back);
    EXPECT_NE(text_of(d.svg.select_node(("//text[" + cls("window") + "]").c_str()).node()).find("\"start\" & 'so on'"), std::string::npos);

    plot::timeline_chart t = two_station_day();
    t.title = tricky;
    t.stations[0].name = "<b>&amp;";
    t.rows[0].satellite = broken;
    t.zone_label = "\"Z\"";
    doc dt;
    ASSERT_NO_FATAL_FAILURE(parse(plot::timeline_svg(t), &dt));
    EXPECT_EQ(text_of(dt.svg.child("title")), tricky);
    EXPECT_EQ(text_of(dt.svg.select_node("//g[@id='row-1']/text").node()), broken_back + " @ <b>&amp;");
    EXPECT_NE(text_of(dt.svg.select_node(("//text[" + cls("axis-title") + "]").c_str()).node()).find("\"Z\""), std::string::npos);
}

/* What every document must be: SVG 1.1 standing alone, in generic fonts,
 * with numbers of a few decimals, and the same bytes for the same input. */
TEST(Svg, StandaloneAndReproducible)
{
    plot::sky_chart crowded = crowded_sky();
    crowded.horizon_deg = -3.0;
    const std::vector<std::pair<std::string, std::string>> docs = {
        {"sky plot", plot::sky_plot_svg(showcase_sky())},
        {"crowded sky plot", plot::sky_plot_svg(crowded)},
        {"timeline", plot::timeline_svg(two_station_day())},
        {"week timeline", plot::timeline_svg(week_timeline(50, 7))},
        {"world map", plot::world_map_svg(sample_map())},
    };
    const std::regex number(R"([-+]?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?)");
    const std::regex plain(R"(-?[0-9]+(\.[0-9]{1,2})?)");
    for (const auto &[what, text] : docs) {
        SCOPED_TRACE(what);
        EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
        doc d;
        ASSERT_NO_FATAL_FAILURE(parse(text, &d));
        EXPECT_STREQ(d.svg.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
        EXPECT_STREQ(d.svg.attribute("version").value(), "1.1");
        std::string box = std::string("0 0 ") + d.svg.attribute("width").value() + " " + d.svg.attribute("height").value();
        EXPECT_EQ(box, d.svg.attribute("viewBox").value());
        EXPECT_GE(d.svg.attribute("width").as_double(), 600.0);
        // Nothing outside the document.
        for (const char *name : {"image", "a", "use", "script", "style", "foreignObject", "font-face"})
            EXPECT_FALSE(d.svg.select_node((std::string("//") + name).c_str())) << name;
        EXPECT_EQ(text.find("href"), std::string::npos);
        EXPECT_EQ(text.find("url("), std::string::npos);
        for (const pugi::xpath_node &n : all(d.svg, "//@font-family"))
            EXPECT_TRUE(std::string(n.attribute().value()) == "sans-serif" ||
                        std::string(n.attribute().value()) == "monospace")
                << n.attribute().value();
        // Text no smaller than 9 px at 600 px wide.
        double scale = 600.0 / d.svg.attribute("width").as_double();
        for (const pugi::xpath_node &n : all(d.svg, "//@font-size"))
            EXPECT_GE(n.attribute().as_double() * scale, 9.0);
        // Numbers in geometry attributes: plain decimals, two at most.
        for (const pugi::xpath_node &n : all(d.svg, "//@x | //@y | //@cx | //@cy | //@r | //@width | //@height | //@x1 | //@x2 | //@y1 | //@y2 | //@points | //@d | //@stroke-width")) {
            std::string v = n.attribute().value();
            for (auto it = std::sregex_iterator(v.begin(), v.end(), number); it != std::sregex_iterator(); ++it) {
                std::string token = it->str();
                EXPECT_TRUE(std::regex_match(token, plain)) << n.attribute().name() << "=" << token;
                EXPECT_NE(token, "-0") << n.attribute().name();
                EXPECT_EQ(token.rfind("-0.", 0) == 0 && token.find_first_not_of("-0.") == std::string::npos, false) << token;
            }
        }
    }
    EXPECT_EQ(plot::sky_plot_svg(crowded), docs[1].second);
    EXPECT_EQ(plot::timeline_svg(week_timeline(50, 7)), docs[3].second);
}

/* rsvg-convert draws each document into a PNG of the document's size. */
TEST(Svg, RendersToPng)
{
    std::string rsvg = find_on_path("rsvg-convert");
    ASSERT_FALSE(rsvg.empty()) << "rsvg-convert not found (Debian: librsvg2-bin)";
    plot::sky_chart empty_sky;
    empty_sky.station = {"Nowhere", 0.0, 0.0, 0.0};
    empty_sky.horizon_deg = -12.0;
    plot::timeline_chart empty_line = two_station_day();
    empty_line.rows.clear();
    const std::vector<std::pair<std::string, std::string>> docs = {
        {"sky", plot::sky_plot_svg(showcase_sky())},
        {"sky-crowded", plot::sky_plot_svg(crowded_sky())},
        {"sky-empty", plot::sky_plot_svg(empty_sky)},
        {"timeline", plot::timeline_svg(two_station_day())},
        {"timeline-week", plot::timeline_svg(week_timeline(60, 7))},
        {"timeline-empty", plot::timeline_svg(empty_line)},
        {"map", plot::world_map_svg(sample_map())},
        {"map-empty", plot::world_map_svg(plot::map_chart{})},
    };
    std::string dir = keep_dir().empty() ? make_temp_dir() : keep_dir();
    for (const auto &[name, text] : docs) {
        SCOPED_TRACE(name);
        std::string svg = dir + "/" + name + ".svg", png = dir + "/" + name + ".png";
        write_file(svg, text);
        run_result r = run_program({rsvg, "-o", png, svg});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string bytes = read_file(png);
        ASSERT_GT(bytes.size(), 24u);
        EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1A\n");
        auto be32 = [&](std::size_t at) {
            return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
                   (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
                   (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
                   static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
        };
        doc d;
        ASSERT_NO_FATAL_FAILURE(parse(text, &d));
        EXPECT_EQ(bytes.substr(12, 4), "IHDR");
        EXPECT_EQ(be32(16), d.svg.attribute("width").as_uint());
        EXPECT_EQ(be32(20), d.svg.attribute("height").as_uint());
    }
}

} // namespace
