/*
 * moon - the Moon from ERFA in TEME, its phase, and the sky at a
 * station. Contracts in moon.h.
 */
#include <cmath>

#include <erfa.h>

#include "chebyshev.h"
#include "constants.h"
#include "moon.h"

bool moon_teme(double mjd_utc, vec3 *r_km)
{
    double tt = 0.0;
    if (!utc_to_tt(mjd_utc, &tt)) return false;
    double pv[2][3];
    eraMoon98(MJD_ZERO_JD, tt, pv);
    double gcrs[3] = {pv[0][0] * AU_KM, pv[0][1] * AU_KM, pv[0][2] * AU_KM};
    double npb[3][3], tod[3];
    eraPnm80(MJD_ZERO_JD, tt, npb);
    eraRxp(npb, gcrs, tod);
    *r_km = rotate_z(eraEqeq94(MJD_ZERO_JD, tt), {tod[0], tod[1], tod[2]});
    return true;
}

double moon_illuminated_fraction(const vec3 &moon, const sun_position &sun)
{
    vec3 s{sun.r_km.x - moon.x, sun.r_km.y - moon.y, sun.r_km.z - moon.z};
    vec3 e{-moon.x, -moon.y, -moon.z};
    double cx = s.y * e.z - s.z * e.y, cy = s.z * e.x - s.x * e.z, cz = s.x * e.y - s.y * e.x;
    double i = std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), s.x * e.x + s.y * e.y + s.z * e.z);
    if (!std::isfinite(i)) return std::nan("");
    return 0.5 * (1.0 + std::cos(i));
}

moon_table::moon_table(double mjd_begin, double mjd_end)
{
    constexpr int N = MOON_TABLE_NODES;
    if (!std::isfinite(mjd_begin) || !std::isfinite(mjd_end) || !(mjd_end >= mjd_begin) ||
        !(mjd_end - mjd_begin <= SUN_TABLE_MAX_DAYS))
        return;
    double first = std::floor(mjd_begin / MOON_TABLE_SEGMENT_DAYS) * MOON_TABLE_SEGMENT_DAYS;
    long n = static_cast<long>(std::floor((mjd_end - first) / MOON_TABLE_SEGMENT_DAYS)) + 1;
    std::vector<double> coef(static_cast<size_t>(n) * 3 * N);
    for (long i = 0; i < n; ++i) {
        double a = first + static_cast<double>(i) * MOON_TABLE_SEGMENT_DAYS;
        double f[3][N];
        for (int k = 0; k < N; ++k) {
            vec3 r{};
            if (!moon_teme(a + (sky_detail::chebyshev_node(k, N) + 1.0) * 0.5 * MOON_TABLE_SEGMENT_DAYS, &r)) return;
            f[0][k] = r.x;
            f[1][k] = r.y;
            f[2][k] = r.z;
        }
        for (int c = 0; c < 3; ++c) sky_detail::chebyshev_fit(f[c], N, &coef[(static_cast<size_t>(i) * 3 + c) * N]);
    }
    first_ = first;
    segments_ = n;
    coef_ = std::move(coef);
}

bool moon_table::covers(double mjd_utc) const
{
    return sky_detail::segment_index(first_, segments_, MOON_TABLE_SEGMENT_DAYS, mjd_utc) >= 0;
}

bool moon_table::teme(double mjd_utc, vec3 *r_km) const
{
    constexpr int N = MOON_TABLE_NODES;
    long i = sky_detail::segment_index(first_, segments_, MOON_TABLE_SEGMENT_DAYS, mjd_utc);
    if (i < 0) return moon_teme(mjd_utc, r_km);
    double a = first_ + static_cast<double>(i) * MOON_TABLE_SEGMENT_DAYS;
    double x = (mjd_utc - a) * (2.0 / MOON_TABLE_SEGMENT_DAYS) - 1.0;
    const double *c = &coef_[static_cast<size_t>(i) * 3 * N];
    *r_km = {sky_detail::chebyshev_sum(c, N, x), sky_detail::chebyshev_sum(c + N, N, x),
             sky_detail::chebyshev_sum(c + 2 * N, N, x)};
    return true;
}

namespace {

/* sky_at with the Moon from `table`, or computed when it is null. */
bool sky_with_moon(const site &s, double mjd_utc, const sun_table &sun, const moon_table *table, sky_conditions *out)
{
    sun_position sp{};
    vec3 moon{};
    if (!sun.teme(mjd_utc, &sp)) return false;
    if (table != nullptr ? !table->teme(mjd_utc, &moon) : !moon_teme(mjd_utc, &moon)) return false;
    sky_conditions c{};
    /* the Sun and the Moon turned into Earth-fixed axes by one sidereal
     * angle (as sun_elevation_deg and az_el turn each) */
    const double g = gmst82(mjd_utc);
    const vec3 sun_ecef = rotate_z(g, sp.r_km), moon_ecef = rotate_z(g, moon);
    double sun_az = 0.0;
    az_el_ecef(s, sun_ecef, &sun_az, &c.sun_el_deg);
    az_el_ecef(s, moon_ecef, &c.moon_az_deg, &c.moon_el_deg);
    c.moon_fraction = moon_illuminated_fraction(moon, sp);
    *out = c;
    return true;
}

} // namespace

bool sky_at(const site &s, double mjd_utc, const sun_table &sun, sky_conditions *out)
{
    return sky_with_moon(s, mjd_utc, sun, nullptr, out);
}

bool sky_at(const site &s, double mjd_utc, const sun_table &sun, const moon_table &moon, sky_conditions *out)
{
    return sky_with_moon(s, mjd_utc, sun, &moon, out);
}
