/*
 * twilight - the Sun's elevation at a station and the dark spans of a
 * window. Contracts in sky.h.
 */
#include <cmath>

#include "constants.h"
#include "sky.h"

double sun_elevation_deg(const site &s, double mjd_utc, const sun_position &sun)
{
    double az = 0.0, el = 0.0;
    az_el(s, mjd_utc, sun.r_km, &az, &el);
    return el;
}

bool dark_intervals(const site &s, const sun_table &sun, double t0, double t1, double below_deg,
                    std::vector<time_interval> *out, std::string *why)
{
    if (!(below_deg >= -90.0 && below_deg <= 90.0)) {
        if (why) *why = "the Sun's elevation limit must be a number of degrees in -90..90";
        return false;
    }
    /* Positive while the Sun is below the limit. */
    auto f = [&](double t) {
        sun_position p;
        if (!sun.teme(t, &p)) return std::nan("");
        return below_deg - sun_elevation_deg(s, t, p);
    };
    return positive_intervals(f, t0, t1, TWILIGHT_STEP_S / DAY_SECONDS, TWILIGHT_TOL_S / DAY_SECONDS, out,
                              why);
}
