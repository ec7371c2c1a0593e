/* Places on the ground for maps: the point under a satellite, the
 * footprint's edge, the subsolar point and the night's edges, checked by
 * looking from the places found (frames.h's stations and views, a code
 * of its own), against published geometry and a peer. */
#include <gtest/gtest.h>

#include <cmath>

#include "constants.h"
#include "elements.h"
#include "ground.h"
#include "orbit_classes.h"
#include "plan.h"
#include "sky_geometry.h"

namespace {

using namespace skytest;

constexpr double T0 = 58139.7;  /* 2018-01-21 16:48 UTC, near the sample sets' epochs */

/* The elevation (degrees) of an Earth-fixed point seen from the ground at
 * p, through frames.h's view from TEME at time t. */
double elevation_from(const geo_point &p, const vec3 &ecef, double t)
{
    site s = make(p.lat_deg, p.lon_deg, 0.0);
    return look_at(s, t, ecef_to_teme(t, ecef), vec3{0, 0, 0}).el_deg;
}

/* Angular distance between two places on the sphere, degrees. */
double arc_deg(const geo_point &a, const geo_point &b)
{
    double la = a.lat_deg / R2D, lb = b.lat_deg / R2D, dl = (b.lon_deg - a.lon_deg) / R2D;
    double h = std::pow(std::sin((lb - la) / 2), 2) + std::cos(la) * std::cos(lb) * std::pow(std::sin(dl / 2), 2);
    return 2 * std::asin(std::sqrt(std::min(1.0, h))) * R2D;
}

TEST(Ground, PlacesOnTheEllipsoidComeBack)
{
    const struct {
        double lat, lon, h_m;
    } places[] = {{51.477928, -0.001545, 46}, {-33.8688, 151.2093, 58}, {89.9, 10, 0},
                  {-90, 0, 2800}, {0, 180, -400}, {19.8207, -155.4681, 4205}, {45, -179.999, 35786000}};
    for (const auto &p : places) {
        site s = make(p.lat, p.lon, std::min(p.h_m, SITE_HEIGHT_MAX_M));
        vec3 r = s.ecef_km;
        if (p.h_m > SITE_HEIGHT_MAX_M) {
            /* Far above: along the normal of the place. */
            double k = (p.h_m - SITE_HEIGHT_MAX_M) / 1000.0;
            r = add(r, scale(k, vec3{s.cos_lat * s.cos_lon, s.cos_lat * s.sin_lon, s.sin_lat}));
        }
        geo_height g{};
        ASSERT_TRUE(geodetic_of(r, &g));
        EXPECT_NEAR(g.lat_deg, p.lat, 1e-8) << p.lat;  /* a millimetre */
        if (std::fabs(p.lat) < 90) {
            EXPECT_NEAR(std::remainder(g.lon_deg - p.lon, 360.0), 0.0, 1e-8) << p.lon;
        }
        EXPECT_NEAR(g.height_km * 1000.0, p.h_m, 1e-4) << p.lat;
        EXPECT_GE(g.lon_deg, -180.0);
        EXPECT_LE(g.lon_deg, 180.0);
    }
    geo_height untouched{1, 2, 3};
    EXPECT_FALSE(geodetic_of(vec3{NAN, 0, 0}, &untouched));
    EXPECT_FALSE(geodetic_of(vec3{0.1, 0, 0}, &untouched));
    EXPECT_EQ(untouched.lat_deg, 1.0);
}

/* Seen from its subpoint, each satellite stands at the zenith, at the
 * height geodetic_of gives; the family model's frame as well as SGP4's. */
TEST(Ground, TheSubpointSeesTheSatelliteAtTheZenith)
{
    for (const element_set &e : orbit_class_sets()) {
        for (orbit_model m : {orbit_model::sgp4, orbit_model::zorvex}) {
            plan_satellite s = plan_satellite_of(e, m);
            plan_station here{};
            plan_viewer v(s, here);
            vec3 r{};
            if (!v.position(T0, &r)) continue;  /* the decaying one, after its decay */
            geo_height g{};
            ASSERT_TRUE(geodetic_of(model_to_ecef(v.frame(), T0, r), &g)) << e.name;
            station_site place{"under", g.lat_deg, g.lon_deg, 0.0, "", 0};
            plan_station below;
            std::string why;
            ASSERT_TRUE(plan_station_of(place, &below, &why)) << why;
            plan_viewer from(s, below);
            plan_view view{};
            ASSERT_TRUE(from.at(T0, &view, nullptr, &why)) << why;
            /* The family model's own Earth (6378.14 km, 1/298.257) tilts
             * the vertical by under 1e-5 degree. */
            EXPECT_GT(view.el_deg, 89.999) << e.name << (m == orbit_model::sgp4 ? " sgp4" : " family");
            EXPECT_NEAR(view.range_km, g.height_km, 0.01) << e.name;
        }
    }
}

/* The footprint's edge: the satellite on the horizon from every point
 * of it, above it just inside and below it just outside. A satellite at
 * distance r from the Earth's centre is seen down to the horizon out to
 * acos(R / r) of arc on a sphere of radius R: 81.3 degrees for the
 * geostationary radius, 20.3 for the ISS at 420 km; above an elevation h,
 * acos(R cos h / r) - h (R the ellipsoid's radius under the satellite). */
TEST(Ground, TheFootprintsEdgeSeesTheSatelliteOnTheHorizon)
{
    const struct {
        const char *what;
        geo_point under;
        double height_km, horizon, sphere_deg;
    } cases[] = {
        {"ISS", {51.5, -0.1}, 420.0, 0.0, 20.27},
        {"ISS at 10 degrees", {-12.0, 100.0}, 420.0, 10.0, 12.49},
        {"geostationary", {0.0, -75.2}, 35786.0, 0.0, 81.30},
        {"over the pole", {89.5, 40.0}, 850.0, -1.0, 29.13},
        {"on the 180th meridian", {-60.0, 179.9}, 800.0, 5.0, 22.76},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        site s = make(c.under.lat_deg, c.under.lon_deg, 0.0);
        vec3 up{s.cos_lat * s.cos_lon, s.cos_lat * s.sin_lon, s.sin_lat};
        vec3 sat = add(s.ecef_km, scale(c.height_km, up));
        std::vector<geo_point> ring;
        ASSERT_TRUE(footprint_ring(sat, c.horizon, FOOTPRINT_POINTS, &ring));
        ASSERT_EQ(ring.size(), static_cast<size_t>(FOOTPRINT_POINTS));
        for (size_t i = 0; i < ring.size(); ++i) {
            const geo_point &p = ring[i];
            EXPECT_NEAR(elevation_from(p, sat, T0), c.horizon, 1e-5) << i;
            /* Within a kilometre of the edge, on either side. */
            double d = arc_deg(c.under, p);
            double az = 360.0 * static_cast<double>(i) / FOOTPRINT_POINTS;
            EXPECT_GT(elevation_from(destination(c.under, az, d - 0.01), sat, T0), c.horizon) << i;
            EXPECT_LT(elevation_from(destination(c.under, az, d + 0.01), sat, T0), c.horizon) << i;
            /* The ellipsoid moves the edge by a fraction of a degree from
             * the sphere's. */
            EXPECT_NEAR(d, c.sphere_deg, 0.35) << i;
            EXPECT_GE(p.lon_deg, -180.0);
            EXPECT_LE(p.lon_deg, 180.0);
        }
        /* Due north first, then clockwise seen from above (east next). */
        geo_point north = destination(c.under, 0.0, 1.0), east = destination(c.under, 90.0, 1.0);
        EXPECT_LT(arc_deg(ring[0], north), arc_deg(ring[0], east));
        EXPECT_LT(arc_deg(ring[FOOTPRINT_POINTS / 4], east), arc_deg(ring[FOOTPRINT_POINTS / 4], north));
    }
    std::vector<geo_point> none;
    site s = make(0, 0, 0);
    EXPECT_FALSE(footprint_ring(s.ecef_km, 0.0, FOOTPRINT_POINTS, &none));  /* on the ground */
    EXPECT_FALSE(footprint_ring(scale(2.0, s.ecef_km), 90.0, FOOTPRINT_POINTS, &none));
    EXPECT_FALSE(footprint_ring(scale(2.0, s.ecef_km), 0.0, 2, &none));
    EXPECT_TRUE(none.empty());
}

TEST(Ground, SubsolarPointAgainstAPeer)
{
    /* PyEphem 4.1.4 (python3-ephem): the Sun's apparent geocentric
     * declination and right ascension of date less the apparent sidereal
     * time at Greenwich. PyEphem's Sun is apparent (aberration, 20.5
     * arcseconds along the ecliptic, 0.0057 degree), ours geometric: 0.01
     * degree. The solstices' declinations are the obliquity, 23.435. */
    const struct {
        int y, mo, d, h, mi;
        double lat, lon;
    } cases[] = {
        {2018, 1, 21, 17, 0, -19.79896, -72.15956},   {2018, 3, 20, 16, 15, -0.00027, -61.89399},
        {2018, 6, 21, 10, 7, 23.43528, 28.69278},     {2018, 12, 21, 22, 23, -23.43542, -156.18339},
        {2024, 5, 1, 0, 0, 15.16193, 179.27146},      {1999, 8, 11, 11, 3, 15.32775, 15.56331},
    };
    for (const auto &c : cases) {
        geo_point p{};
        ASSERT_TRUE(subsolar_point(mjd(c.y, c.mo, c.d, c.h, c.mi), &p));
        EXPECT_NEAR(p.lat_deg, c.lat, 0.01) << c.y << "-" << c.mo;
        EXPECT_NEAR(std::remainder(p.lon_deg - c.lon, 360.0), 0.0, 0.01) << c.y << "-" << c.mo;
    }
    geo_point untouched{1, 2};
    EXPECT_FALSE(subsolar_point(NAN, &untouched));
    EXPECT_EQ(untouched.lat_deg, 1.0);
}

/* The night's edges: on the sphere, 90 + h degrees from the antisolar
 * point is where the Sun stands at h; each ring goes clockwise about the
 * antisolar point seen from above, the night to its right. */
TEST(Ground, NightEdgesLieWhereTheSunStandsAtTheirElevation)
{
    for (geo_point sun : {geo_point{-19.8, -72.16}, geo_point{23.44, 179.5}, geo_point{0.0, 0.0}}) {
        geo_point anti{-sun.lat_deg, std::remainder(sun.lon_deg + 180.0, 360.0)};
        site a = make(anti.lat_deg, anti.lon_deg, 0.0);
        vec3 centre{a.cos_lat * a.cos_lon, a.cos_lat * a.sin_lon, a.sin_lat};
        for (double h : {0.0, -6.0, -12.0, -18.0}) {
            std::vector<geo_point> ring = night_ring(sun, h);
            ASSERT_GE(ring.size(), 8u);
            double turn = 0.0;
            for (size_t i = 0; i < ring.size(); ++i) {
                EXPECT_NEAR(90.0 - arc_deg(sun, ring[i]), h, 1e-9);
                const geo_point &p = ring[i], &q = ring[(i + 1) % ring.size()];
                EXPECT_LE(arc_deg(p, q), NIGHT_RING_STEP_DEG + 1e-9);
                site sp = make(p.lat_deg, p.lon_deg, 0), sq = make(q.lat_deg, q.lon_deg, 0);
                vec3 u{sp.cos_lat * sp.cos_lon, sp.cos_lat * sp.sin_lon, sp.sin_lat};
                vec3 w{sq.cos_lat * sq.cos_lon, sq.cos_lat * sq.sin_lon, sq.sin_lat};
                turn += dot(cross(u, w), centre);
            }
            EXPECT_LT(turn, 0.0) << "clockwise about the antisolar point";
        }
    }
}

} // namespace
