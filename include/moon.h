/*
 * moon.h - the Moon for pass planning, and the sky at a station at an
 * instant: the Sun's elevation, the Moon's elevation and its illuminated
 * fraction.
 *
 * Times are MJD (UTC) as in sky.h; lengths km, angles degrees. Every
 * function is pure and safe from any number of threads.
 */
#ifndef MOON_H
#define MOON_H

#include <vector>

#include "frames.h"
#include "sky.h"

/*
 * moon_teme: the geocentric position of the Moon in TEME at a UTC
 * instant.
 *
 * Given:
 *   mjd_utc  double  MJD (UTC)
 * Returned:
 *   r_km     vec3    geocentric position, km, TEME
 * Returned (function value):
 *            bool    false when utc_to_tt fails; *r_km unchanged
 * Notes:
 *   1. ERFA's eraMoon98 at TT (Meeus's truncation of the ELP-2000/82
 *      lunar theory, which ERFA documents as good to about 10
 *      arcseconds in longitude over 1900-2100), given on GCRS axes, then
 *      turned to TEME as sun_teme turns the Sun (eraPnm80, then the
 *      equation of the equinoxes).
 *   2. Geometric: the light time (1.3 s, the Moon moving about 0.7
 *      arcsecond) and aberration are left out.
 * References:
 *   ERFA eraMoon98; Meeus, J., "Astronomical Algorithms", 2nd ed.,
 *   Willmann-Bell 1998, ch. 47.
 */
bool moon_teme(double mjd_utc, vec3 *r_km);

/*
 * moon_illuminated_fraction: the fraction of the Moon's disc that is
 * lit, seen from the Earth's centre.
 *
 * Given:
 *   moon  vec3          the Moon, geocentric, km
 *   sun   sun_position  the Sun, geocentric, in the same frame
 * Returned (function value):
 *         double        k = (1 + cos i) / 2, i the phase angle at the
 *                       Moon (between the directions to the Sun and to
 *                       the Earth), 0 (new) to 1 (full); NaN for input
 *                       that is not finite
 * Notes:
 *   Seen from a station the phase angle differs by up to the Moon's
 *   parallax (1 degree), k by under 0.01.
 * References:
 *   Meeus, J., "Astronomical Algorithms", 2nd ed., 1998, ch. 48
 *   (eq. 48.1).
 */
double moon_illuminated_fraction(const vec3 &moon, const sun_position &sun);

constexpr double MOON_TABLE_SEGMENT_DAYS = 0.5;  /* 12 h segments on UTC midnights, as the Sun's */
constexpr int MOON_TABLE_NODES = 8;              /* Chebyshev nodes per segment (degree 7) */

/*
 * moon_table: the Moon for a window of time, tabulated once for fast
 * evaluation (the planner asks for it at every pass).
 *
 * Made from:
 *   mjd_begin, mjd_end  double  the window, MJD (UTC)
 * Notes:
 *   1. As sun_table: segments of MOON_TABLE_SEGMENT_DAYS aligned on UTC
 *      midnights (a leap second falls between two), each a Chebyshev
 *      interpolant per TEME component fitted at MOON_TABLE_NODES nodes
 *      from moon_teme. The Moon moves 6.6 degrees in a segment; its
 *      shortest periodic terms last days, so degree 7 follows moon_teme
 *      to 2e-10 rad and 0.1 m (measured over 2018 every 10 minutes, in
 *      the tests), far inside moon_teme's own 10 arcseconds.
 *   2. Outside the window, or for a window sun_table would not tabulate,
 *      every evaluation is moon_teme's own.
 *   3. Building costs 16 evaluations of moon_teme a day; an evaluation
 *      three 8-term Clenshaw sums. Immutable: share it between threads.
 */
class moon_table {
public:
    moon_table(double mjd_begin, double mjd_end);
    /* The Moon, geocentric, km, TEME; false when moon_teme fails. */
    bool teme(double mjd_utc, vec3 *r_km) const;
    bool covers(double mjd_utc) const;

private:
    double first_ = 0.0;
    long segments_ = 0;
    std::vector<double> coef_;  /* per segment: x, y, z coefficients, MOON_TABLE_NODES each */
};

/* What a station's sky is like at an instant. */
struct sky_conditions {
    double sun_el_deg;      /* the Sun's centre, geometric, topocentric */
    double moon_az_deg;     /* the Moon's centre, geometric, topocentric */
    double moon_el_deg;
    double moon_fraction;   /* lit fraction of its disc, 0..1 (moon_illuminated_fraction) */
};

/*
 * sky_at: the Sun's elevation and the Moon's place and phase at a
 * station.
 *
 * Given:
 *   s        site       the station (make_site)
 *   mjd_utc  double     MJD (UTC)
 *   sun      sun_table  the Sun (any window: outside it the direct
 *                       computation serves)
 * Returned:
 *   out      sky_conditions
 * Returned (function value):
 *            bool       false for a time ERFA cannot convert; *out
 *                       unchanged
 * Notes:
 *   Elevations are geometric and topocentric (the Moon's parallax, up to
 *   a degree, is included); for the apparent ones add the refraction
 *   (refraction.h). The elevation is the centre's: the Moon's disc is
 *   half a degree across.
 */
bool sky_at(const site &s, double mjd_utc, const sun_table &sun, sky_conditions *out);

/* sky_at with the Moon from a table (the planner's, once a pass). */
bool sky_at(const site &s, double mjd_utc, const sun_table &sun, const moon_table &moon, sky_conditions *out);

#endif
