/*
 * pictures - the charts of the sky plot and the world map from the
 * planner's satellites, stations and passes.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>

#include "constants.h"
#include "ground.h"
#include "passrows.h"
#include "textparse.h"
#include "timetext.h"

namespace {

constexpr size_t WINDOW_TRACK_POINTS_MAX = 20000;  /* points of one satellite's track over a window */
constexpr double TRACK_SPAN_MAX_DAYS = 1.0;         /* "an orbit" back or ahead, at most a day */
constexpr double MASK_OUTLINE_STEP_DEG = 1.0;       /* a mask's outline on the sky plot: a point a degree */

/* The light of a sample for the pictures. */
plot::light light_at(bool sunlit, bool dark)
{
    if (!sunlit) return plot::light::shadow;
    return dark ? plot::light::visible : plot::light::sunlit;
}

plot::lat_lon nowhere() { return {std::nan(""), std::nan("")}; }

/* A magnitude as the pictures write it: one decimal, a minus sign (U+2212)
 * for the bright ones. */
std::string magnitude_text(double mag)
{
    std::string t = report_fixed(std::fabs(mag), 1);
    return (std::signbit(mag) && t != "0.0" ? "\xE2\x88\x92" : "") + t;
}

/* Where the viewer's satellite is above the ground at t; false without a
 * position. */
bool place_at(plan_viewer &v, double t, vec3 *ecef, plot::lat_lon *where)
{
    vec3 r{};
    if (!v.position(t, &r)) return false;
    *ecef = model_to_ecef(v.frame(), t, r);
    geo_height g{};
    if (!geodetic_of(*ecef, &g)) return false;
    *where = {g.lat_deg, g.lon_deg};
    return true;
}

/* The ground track from t0 to t1 in `n` steps; a place the model cannot
 * give breaks the line. */
std::vector<plot::lat_lon> ground_track(plan_viewer &v, double t0, double t1, size_t n)
{
    std::vector<plot::lat_lon> line;
    line.reserve(n + 1);
    for (size_t i = 0; i <= n; ++i) {
        double t = i == n ? t1 : t0 + (t1 - t0) * static_cast<double>(i) / static_cast<double>(n);
        vec3 e{};
        plot::lat_lon p{};
        line.push_back(place_at(v, t, &e, &p) ? p : nowhere());
    }
    return line;
}

plot::map_ring ring_of(const std::vector<geo_point> &pts)
{
    plot::map_ring r;
    r.reserve(pts.size());
    for (const geo_point &p : pts) r.push_back({p.lat_deg, p.lon_deg});
    return r;
}

/* The satellite's period, days; 0 when its mean motion gives none. */
double period_days(const plan_satellite &s)
{
    return s.mean_motion > 0.0 && std::isfinite(s.mean_motion) ? 1.0 / s.mean_motion : 0.0;
}

/* Stations, the night and the Sun of a map at t. */
void frame_map(const std::vector<plan_station> &stations, double t, const plot::map_land *land, plot::map_chart *c)
{
    c->land = land;
    geo_point sun{};
    if (subsolar_point(t, &sun)) {
        c->has_sun = true;
        c->sun = {sun.lat_deg, sun.lon_deg};
        for (double el : MAP_TWILIGHTS_DEG) c->night.push_back(ring_of(night_ring(sun, el)));
    }
    for (const plan_station &st : stations) c->stations.push_back({st.name, st.geo.lat_deg, st.geo.lon_deg});
}

/* The outline of the horizon a station sees (plan_context::masks): its
 * elevation every MASK_OUTLINE_STEP_DEG of azimuth and at each of its
 * points; none for a station without a mask. */
std::vector<plot::sky_direction> outline_of(const horizon_mask &mask)
{
    std::vector<plot::sky_direction> out;
    if (mask.points.empty()) return out;
    std::vector<double> az;
    for (int k = 0; k * MASK_OUTLINE_STEP_DEG < 360.0; ++k) az.push_back(k * MASK_OUTLINE_STEP_DEG);
    for (const horizon_point &p : mask.points) az.push_back(p.az_deg);
    std::sort(az.begin(), az.end());
    az.erase(std::unique(az.begin(), az.end()), az.end());
    for (double a : az) out.push_back({a, mask_elevation(mask, a)});
    return out;
}

} // namespace

bool pass_numbers_of(const std::string &list, std::vector<size_t> *numbers)
{
    constexpr size_t DIGITS_MAX = 6;
    size_t from = 0;
    while (from <= list.size()) {
        size_t comma = std::min(list.find(',', from), list.size());
        std::string item = vx::trim(list.substr(from, comma - from));
        if (!vx::all_digits(item) || item.size() > DIGITS_MAX || std::stoul(item) == 0) return false;
        numbers->push_back(std::stoul(item));
        from = comma + 1;
    }
    return true;
}

plot::sky_chart sky_chart_of(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                             size_t k, const plan_context &ctx, const std::vector<plan_pass> &passes, bool local,
                             const std::vector<size_t> &shown, size_t left_out)
{
    const plan_station &st = stations[k];
    plot::sky_chart chart;
    chart.station = {st.name, st.geo.lat_deg, st.geo.lon_deg, st.geo.height_m};
    chart.window_start_text = report_time_text(ctx.options.t0, local);
    chart.window_end_text = report_time_text(ctx.options.t1, local);
    chart.horizon_deg = ctx.options.horizon_deg;
    if (k < ctx.masks.size()) chart.mask_outline = outline_of(ctx.masks[k]);
    chart.shown = shown;
    chart.left_out = left_out;
    size_t sampled = 0;
    for (const plan_pass &p : passes) {
        if (p.station != k) continue;
        /* All passes drawn: the first SKY_PLOT_PASSES_MAX, the rest
         * counted; chosen ones: each listed, the first so many drawn. */
        if (shown.empty() && chart.passes.size() >= plot::SKY_PLOT_PASSES_MAX) {
            ++chart.left_out;
            continue;
        }
        const plan_satellite &s = sats[p.sat];
        plan_viewer viewer(s, st);
        plot::sky_pass sp;
        sp.name = s.name;
        double brightest = HUGE_VAL;
        bool drawn = shown.empty() || std::find(shown.begin(), shown.end(), chart.passes.size() + 1) != shown.end();
        drawn = drawn && sampled < plot::SKY_PLOT_PASSES_MAX;
        if (drawn) ++sampled;
        double span = p.los.t - p.aos.t;
        size_t n = std::min(SKY_SAMPLES_MAX, static_cast<size_t>(std::ceil(span / (SKY_SAMPLE_S * SECOND_DAYS))) + 1);
        for (size_t i = 0; i <= n && drawn; ++i) {
            double t = i == n ? p.los.t : p.aos.t + span * static_cast<double>(i) / static_cast<double>(n);
            plan_view pv{};
            if (!viewer.at(t, &pv, &ctx.sun)) continue;
            sp.track.push_back({pv.az_deg, plan_shown_elevation_deg(ctx.options, pv.el_deg),
                                light_at(pv.sunlit, ctx.dark_at(k, t))});
        }
        /* The brightest point of the visible parts, where there is a
         * magnitude. */
        for (const visible_part &v : p.parts)
            if (std::isfinite(v.brightest.mag) && (!sp.has_brightest || v.brightest.mag < brightest)) {
                sp.has_brightest = true;
                brightest = v.brightest.mag;
                sp.brightest_az_deg = v.brightest.az_deg;
                sp.brightest_el_deg = v.brightest.el_deg;
                sp.brightest_text = magnitude_text(v.brightest.mag);
            }
        auto hhmm = [&](double t) { return clock_second_text(t, local, false); };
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
    return chart;
}

plot::map_chart map_chart_at(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                             double t, double horizon_deg, const plot::map_land *land)
{
    plot::map_chart c;
    c.subtitle = utc_time_text(std::floor(t * DAY_SECONDS + 0.5) / DAY_SECONDS, 0) + " UTC";
    frame_map(stations, t, land, &c);
    /* A Sun for the satellites' light at t alone. */
    sun_table sun(t, t);
    const plan_station none{};
    for (const plan_satellite &s : sats) {
        plan_viewer v(s, stations.empty() ? none : stations.front());
        plot::map_satellite m;
        m.name = s.name;
        double span = std::min(period_days(s), TRACK_SPAN_MAX_DAYS);
        if (span > 0.0) {
            size_t n = static_cast<size_t>(std::ceil(GROUND_TRACK_POINTS * span / period_days(s)));
            v.expect_views(t - span, t + span);
            m.past_tracks.push_back(ground_track(v, t - span, t, n));
            m.tracks.push_back(ground_track(v, t, t + span, n));
        }
        vec3 e{};
        plot::lat_lon p{};
        plan_view pv{};
        if (place_at(v, t, &e, &p)) {
            m.has_position = true;
            m.position = p;
            m.sunlit = v.at(t, &pv, &sun) ? pv.sunlit : true;
            std::vector<geo_point> ring;
            if (footprint_ring(e, horizon_deg, FOOTPRINT_POINTS, &ring)) m.footprints.push_back(ring_of(ring));
        }
        c.satellites.push_back(std::move(m));
    }
    return c;
}

plot::map_chart map_chart_of_window(const std::vector<plan_satellite> &sats,
                                    const std::vector<plan_station> &stations, const plan_context &ctx,
                                    const std::vector<plan_pass> &passes, const plot::map_land *land, bool local)
{
    const double t0 = ctx.options.t0, t1 = ctx.options.t1;
    plot::map_chart c;
    c.subtitle = report_time_text(t0, local) + " \xE2\x80\x93 " + report_time_text(t1, local) +
                 " \xC2\xB7 the night at the start";
    frame_map(stations, t0, land, &c);
    /* The satellites in the order of their first pass. */
    std::vector<size_t> order;
    std::vector<bool> seen(sats.size(), false);
    for (const plan_pass &p : passes)
        if (!seen[p.sat]) {
            seen[p.sat] = true;
            order.push_back(p.sat);
        }
    const plan_station none{};
    for (size_t i : order) {
        const plan_satellite &s = sats[i];
        plan_viewer v(s, stations.empty() ? none : stations.front());
        v.expect_views(t0, t1);
        plot::map_satellite m;
        m.name = s.name;
        double period = period_days(s);
        if (period > 0.0) {
            double n = std::ceil(GROUND_TRACK_POINTS * (t1 - t0) / period);
            m.tracks.push_back(
                ground_track(v, t0, t1, static_cast<size_t>(std::clamp(n, 1.0, double(WINDOW_TRACK_POINTS_MAX)))));
        }
        for (const plan_pass &p : passes) {
            if (p.sat != i) continue;
            vec3 e{};
            plot::lat_lon where{};
            std::vector<geo_point> ring;
            if (place_at(v, p.tca.t, &e, &where) && footprint_ring(e, ctx.options.horizon_deg, FOOTPRINT_POINTS, &ring))
                m.footprints.push_back(ring_of(ring));
        }
        c.satellites.push_back(std::move(m));
    }
    return c;
}
