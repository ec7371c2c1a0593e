/*
 * frames.h - the Earth's rotation between TEME and Earth-fixed axes, a
 * station on the WGS-84 ellipsoid, and what a station sees: azimuth,
 * elevation, range and range rate.
 *
 * TEME is the frame of SGP4 positions: the true equator and the mean
 * equinox of date. Its axes turn into Earth-fixed axes by one rotation
 * about the pole through the Greenwich mean sidereal angle of IAU 1982,
 * with UT1 taken as UTC (|UT1 - UTC| < 0.9 s, under 0.4 km along the
 * track of a low satellite seen at the horizon) and polar motion left out
 * (under 0.5 arcsecond, about 15 m at the Earth's surface). The
 * Earth-fixed axes are those of WGS-84 / ITRS to that accuracy.
 *
 * Every function is pure: no state, safe to call from any number of
 * threads at once. Times are modified Julian dates (MJD, days, UTC;
 * MJD 51544.5 = 2000-01-01 12:00 UTC); lengths km, velocities km/s,
 * angles in degrees where people give or read them.
 */
#ifndef FRAMES_H
#define FRAMES_H

#include <string>

/* A vector: position (km), velocity (km/s) or a direction. */
struct vec3 {
    double x, y, z;
};

/* A station ready for many views, made by make_site. */
struct site {
    double lat_deg;      /* geodetic latitude, degrees north */
    double lon_deg;      /* longitude, degrees east, -180..180 */
    double height_m;     /* height above the WGS-84 ellipsoid, m */
    double sin_lat, cos_lat, sin_lon, cos_lon;
    vec3 ecef_km;        /* Earth-fixed position, km */
};

/* What a station sees of a point. */
struct look_angles {
    double az_deg;            /* azimuth from north through east, 0 <= az < 360 */
    double el_deg;            /* geometric elevation above the horizon plane, -90..90 */
    double range_km;          /* distance from the station */
    double range_rate_km_s;   /* d(range)/dt, positive receding */
};

constexpr double WGS84_A_KM = 6378.137;            /* WGS-84 equatorial radius, km */
constexpr double EARTH_ROTATION_RAD_S = 7.292115855306587e-5;  /* rad/s: d(GMST82)/dt, 1.002737909350795 turns per 86400 s */
constexpr double MJD_ZERO_JD = 2400000.5;          /* Julian date of MJD 0 */
constexpr double SITE_HEIGHT_MIN_M = -12000.0;     /* m: below the deepest ocean floor */
constexpr double SITE_HEIGHT_MAX_M = 100000.0;     /* m: the edge of space */

/*
 * gmst82: Greenwich mean sidereal time, IAU 1982.
 *
 * Given:
 *   mjd_utc  double  time, MJD (UTC, used as UT1)
 * Returned (function value):
 *           double  the angle, radians, 0 <= angle < 2 pi
 * Notes:
 *   1. UT1 = UTC: the angle is off by at most 0.9 s of rotation
 *      (6.6e-5 rad). A caller with UT1 - UTC = d seconds may pass
 *      mjd_utc + d / 86400 to get the angle at UT1.
 *   2. NaN in, NaN out.
 * References:
 *   Aoki, S. et al., 1982, Astron. Astrophys. 105, 359 (the formula);
 *   ERFA eraGmst82, which evaluates it.
 */
double gmst82(double mjd_utc);

/*
 * sidereal_clock: GMST82 for many times near a reference without ERFA's
 * full evaluation at each: the angle at the reference from eraGmst82,
 * then the increment of the same IAU 1982 polynomial from there.
 *
 * Given (sidereal_clock_at):
 *   mjd_ref  double  the reference time, MJD (UTC, used as UT1)
 * Given (sidereal_angle):
 *   c        the clock
 *   mjd_utc  double  a time, MJD (UTC, used as UT1)
 * Returned (sidereal_angle):
 *           double  GMST82 at mjd_utc, radians, not reduced to 0..2 pi
 *                   (within 4 pi times the days from the reference of it)
 * Notes:
 *   1. The increment is the polynomial's exact difference (its
 *      quadratic and cubic terms included), so the angle differs from
 *      eraGmst82 by rounding alone: below 1e-11 rad over ten years from
 *      the reference (the tests hold it to 1e-9 over years).
 *   2. The time difference mjd_utc - mjd_ref is exact for MJDs within a
 *      factor two of each other; a caller keeps one clock for a window.
 * References:
 *   Aoki, S. et al., 1982, Astron. Astrophys. 105, 359 (the formula);
 *   ERFA eraGmst82, which evaluates it at the reference.
 */
struct sidereal_clock {
    double mjd_ref;    /* the reference, MJD */
    double angle_ref;  /* gmst82(mjd_ref), rad */
    double t_ref;      /* the reference in Julian centuries from J2000.0 (UT1) */
};
sidereal_clock sidereal_clock_at(double mjd_ref);
double sidereal_angle(const sidereal_clock &c, double mjd_utc);

/*
 * rotate_z: a vector's components on axes turned by `angle` (rad) about
 * the z axis: (x cos a + y sin a, y cos a - x sin a, z), the frame
 * rotation R3(angle). Turning the axes by +a turns the vector by -a.
 */
vec3 rotate_z(double angle, const vec3 &p);

/*
 * teme_to_ecef / ecef_to_teme: a position turned between TEME and
 * Earth-fixed axes at a time.
 *
 * Given:
 *   mjd_utc  double  time, MJD (UTC, used as UT1)
 *   r        vec3    position (any unit) in the frame named first
 * Returned (function value):
 *            vec3    the same position in the other frame
 * Notes:
 *   1. r_ecef = R3(GMST82) r_teme, a rotation about the common pole; no
 *      polar motion (see the file comment for the sizes neglected).
 *   2. The two are inverse to each other to rounding.
 * References:
 *   Vallado, D. A. et al., 2006, "Revisiting Spacetrack Report #3",
 *   AIAA 2006-6753, section on TEME (the frame and its rotation).
 */
vec3 teme_to_ecef(double mjd_utc, const vec3 &r);
vec3 ecef_to_teme(double mjd_utc, const vec3 &r);

/*
 * teme_to_ecef_pv: position and velocity turned from TEME into the
 * rotating Earth-fixed frame.
 *
 * Given:
 *   mjd_utc  double  time, MJD (UTC, used as UT1)
 *   r        vec3    position in TEME, km
 *   v        vec3    velocity in TEME, km/s
 * Returned:
 *   r_ecef   vec3    Earth-fixed position, km
 *   v_ecef   vec3    velocity relative to the turning Earth, km/s
 * Notes:
 *   v_ecef = R3(GMST82) v - w x r_ecef with w = EARTH_ROTATION_RAD_S
 *   about the pole: the frame turns, so a point fixed on the Earth has
 *   zero velocity here.
 * References:
 *   Vallado, D. A., "Fundamentals of Astrodynamics and Applications",
 *   4th ed., 2013, section 3.7 (velocity in a rotating frame).
 */
void teme_to_ecef_pv(double mjd_utc, const vec3 &r, const vec3 &v, vec3 *r_ecef, vec3 *v_ecef);

/*
 * make_site: a station from its geodetic coordinates on WGS-84.
 *
 * Given:
 *   lat_deg   double  geodetic latitude, degrees north, -90..90
 *   lon_deg   double  longitude, degrees east (any finite value; kept
 *                     reduced to -180..180)
 *   height_m  double  height above the ellipsoid, m, SITE_HEIGHT_MIN_M
 *                     to SITE_HEIGHT_MAX_M
 * Returned:
 *   out       site    the station with its Earth-fixed position (km) and
 *                     the sines and cosines of its coordinates
 *   why       string  on failure, what is wrong (may be null)
 * Returned (function value):
 *             bool    true when the coordinates are finite and in range;
 *                     false leaves *out unchanged
 * Notes:
 *   At the poles the azimuth is measured as at a latitude just short of
 *   the pole along the given longitude (north is toward the pole along
 *   the meridian lon + 180 degrees); the formulas stay finite there.
 * References:
 *   NIMA TR8350.2, 3rd ed., 2000, "Department of Defense World Geodetic
 *   System 1984", eq. 4-14 (geodetic to Earth-fixed); ERFA eraGd2gc.
 */
bool make_site(double lat_deg, double lon_deg, double height_m, site *out, std::string *why);

/*
 * look_at: azimuth, elevation, range and range rate of a point given in
 * TEME, seen from a station at a time.
 *
 * Given:
 *   s        site    the station (make_site)
 *   mjd_utc  double  time, MJD (UTC, used as UT1)
 *   r        vec3    position of the point in TEME, km
 *   v        vec3    its velocity in TEME, km/s
 * Returned (function value):
 *            look_angles
 * Notes:
 *   1. Geometric: no refraction, no light time, no aberration.
 *   2. The range rate is taken in the Earth-fixed frame, so it includes
 *      the station's motion with the turning Earth (up to 0.46 km/s).
 *   3. The elevation comes from atan2, finite and exact to rounding at
 *      the zenith; a point at the station itself (range 0) gives
 *      elevation and azimuth 0 and range rate 0.
 * References:
 *   Vallado, D. A., "Fundamentals of Astrodynamics and Applications",
 *   4th ed., 2013, algorithm 27 (topocentric horizon coordinates).
 */
look_angles look_at(const site &s, double mjd_utc, const vec3 &r, const vec3 &v);

/*
 * look_ecef: look_at for a point given in Earth-fixed axes: its position
 * r_ecef (km) and its velocity relative to the turning Earth v_ecef
 * (km/s), as teme_to_ecef_pv gives them. look_at is this after the
 * rotation; callers that turn the axes once for many stations call it
 * directly.
 */
look_angles look_ecef(const site &s, const vec3 &r_ecef, const vec3 &v_ecef);

/*
 * az_el: azimuth and elevation only (degrees), as look_at gives them,
 * for a point given in TEME (km) seen from the station at a time. For the
 * Sun and other points whose velocity does not matter.
 */
void az_el(const site &s, double mjd_utc, const vec3 &r, double *az_deg, double *el_deg);

/*
 * az_el_ecef: the same for a point already in Earth-fixed axes (km), as
 * teme_to_ecef turns it (rotate_z by gmst82: two points of one time
 * share one sidereal angle that way). az_el is this after teme_to_ecef.
 */
void az_el_ecef(const site &s, const vec3 &r_ecef, double *az_deg, double *el_deg);

#endif
