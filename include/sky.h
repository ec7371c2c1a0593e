/*
 * sky.h - the Sun for pass planning: its geocentric position, a fast
 * tabulated Sun for many evaluations, its elevation at a station and the
 * dark hours of twilight, and the Earth's shadow on a satellite.
 *
 * Times are modified Julian dates (MJD, days, UTC; MJD 51544.5 =
 * 2000-01-01 12:00 UTC) counted as the family counts them: 86400 s to the
 * day, so an inserted leap second has no MJD of its own. Lengths are km,
 * angles degrees where people give or read them.
 *
 * Every function is pure and every object immutable once made: no
 * global mutable state, safe from any number of threads at once, and a
 * result never depends on what was computed before.
 */
#ifndef SKY_H
#define SKY_H

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frames.h"

/* The Sun seen from the Earth's centre. */
struct sun_position {
    vec3 r_km;       /* geocentric position, km */
    vec3 u;          /* unit vector toward it */
    double dist_km;  /* |r_km| */
};

/* The inertial frames in which a Sun is given. */
enum class sun_frame {
    teme,   /* true equator, mean equinox of date: SGP4's frame */
    keplr,  /* the frame of the family's own orbit model (keplr.h) */
};

/* A span of time, MJD (UTC), begin <= end. */
struct time_interval {
    double begin, end;
};

constexpr double AU_KM = 149597870.7;            /* astronomical unit, km (IAU 2012) */
constexpr double TT_MINUS_TAI_S = 32.184;        /* s, by definition */
constexpr double SUN_RADIUS_KM = 696000.0;       /* solar radius, km (Allen, Astrophysical Quantities) */
constexpr double SHADOW_EARTH_RADIUS_KM = WGS84_A_KM;  /* sphere of the shadow cone, km: see shadow_function */
constexpr double DEFAULT_TWILIGHT_DEG = -6.0;    /* Sun's elevation at the end of civil twilight */
constexpr double TWILIGHT_STEP_S = 600.0;        /* Sun elevation sampling, s */
constexpr double TWILIGHT_TOL_S = 1.0;           /* dark-interval ends, s */
constexpr double SHADOW_STEP_S = 60.0;           /* default shadow sampling, s: see sunlit_intervals */
constexpr double SHADOW_TOL_S = 0.1;             /* sunlit-interval ends, s */
constexpr double SUN_TABLE_SEGMENT_DAYS = 0.5;   /* 12 h: two segments per UTC day */
constexpr int SUN_TABLE_NODES = 4;               /* Chebyshev nodes per segment (cubic) */
constexpr double SUN_TABLE_MAX_DAYS = 3700.0;    /* longest window tabulated, days (about 10 years) */
constexpr long INTERVAL_MAX_SAMPLES = 10000000;  /* bound on the samples of one interval search */

/*
 * utc_to_tt: Terrestrial Time of a UTC instant.
 *
 * Given:
 *   mjd_utc  double  MJD (UTC)
 * Returned:
 *   tt_mjd   double  the same instant as an MJD of TT
 * Returned (function value):
 *            bool    false for a non-finite time or one outside ERFA's
 *                    calendar (before 4800 BC or absurdly late)
 * Notes:
 *   1. TT = UTC + (TAI - UTC) + 32.184 s, TAI - UTC from ERFA's table of
 *      leap seconds (eraDat) for the UTC date, including the drifting
 *      offsets of 1960-1971.
 *   2. Before 1960 there was no UTC: ERFA gives TAI - UTC = 0, so the
 *      time is taken as TAI, i.e. TT = UTC + 32.184 s. The real TT - UT
 *      was between -3 s and +33 s in 1900-1960, so the Sun is placed at
 *      most 1.5 arcseconds wrong, nothing for shadows or twilight.
 *   3. After the table's last leap second its last offset holds (ERFA
 *      flags years more than 5 after its release as dubious and still
 *      answers): a leap second the table does not know moves the Sun by
 *      0.04 arcsecond each.
 *   4. The table is ERFA's built-in one; this module never replaces it
 *      (a program that calls eraSetLeapSeconds must do so before any
 *      thread uses this module).
 * References:
 *   ERFA eraDat; IERS Bulletin C (leap seconds).
 */
bool utc_to_tt(double mjd_utc, double *tt_mjd);

/*
 * sun_teme: the geocentric position of the Sun in TEME at a UTC instant.
 *
 * Given:
 *   mjd_utc  double        MJD (UTC)
 * Returned:
 *   sun      sun_position  position (km), unit vector and distance
 * Returned (function value):
 *            bool          false when utc_to_tt fails; *sun unchanged
 * Notes:
 *   1. The Earth's heliocentric position from eraEpv00 at TT (TDB - TT,
 *      under 2 ms, neglected), negated, turned from ICRS/GCRS axes to the
 *      true equator and equinox of date by the IAU 1976 precession and
 *      IAU 1980 nutation (eraPnm80), then about the pole by the equation
 *      of the equinoxes (eraEqeq94) onto the mean equinox: TEME, the
 *      frame of SGP4 positions.
 *   2. Geometric: the aberration of the Sun's light (with its light
 *      time, 20.5 arcseconds along the ecliptic, 1e-4 rad) is left out:
 *      it moves a low satellite's shadow edge by under a kilometre
 *      (about 0.1 s). The frame bias of ICRS against the 1976/1980 axes
 *      (23 milliarcseconds) is neglected too.
 *   3. eraEpv00 is documented as within 4.6 km of JPL DE405 for the
 *      Earth's heliocentric position over 1900-2100, 0.006 arcsecond of
 *      the Sun's direction; outside those years the series degrades
 *      slowly (ERFA warns; accepted here). TEME is defined by the
 *      1976/1980 models, so they add no error of their own.
 *   4. Costs about 24 microseconds (bench_sky); for many evaluations
 *      use sun_table (13 ns).
 * References:
 *   ERFA eraEpv00 (a simplified VSOP2000, Moisson & Bretagnon 2001,
 *   fitted to JPL DE405), eraPnm80 (Lieske et al. 1977; Seidelmann 1982), eraEqeq94
 *   (IAU 1994 resolution C7); Vallado et al. 2006, AIAA 2006-6753 (TEME).
 */
bool sun_teme(double mjd_utc, sun_position *sun);

/*
 * teme_to_keplr: a vector turned from TEME into the frame of the
 * family's orbit model.
 *
 * Given:
 *   mjd_utc  double  MJD (UTC)
 *   r        vec3    vector in TEME
 * Returned (function value):
 *            vec3    the same vector in the orbit model's frame
 * Notes:
 *   1. The orbit model (keplr.h) ties its inertial frame to the Earth by
 *      its own sidereal angle time_to_GST(t), a linear formula. So the
 *      Earth-fixed vector, R3(GMST82) r, is turned back by that angle:
 *      r_keplr = R3(GMST82(t) - time_to_GST(t)) r, GMST82 with UT1 = UTC.
 *      A vector fixed on the Earth then has the same Earth-fixed
 *      components in both frames at t, which is what shadows and
 *      station views need.
 *   2. The two angles differ by a slowly drifting amount (the model's
 *      formula against IAU 1982), so the result is a rotation about the
 *      pole by a small angle.
 * References:
 *   keplr.h (time_to_GST); frames.h (gmst82).
 */
vec3 teme_to_keplr(double mjd_utc, const vec3 &r);

/*
 * sun_keplr: the Sun of sun_teme in the orbit model's frame
 * (teme_to_keplr). Same Given, Returned and failure.
 */
bool sun_keplr(double mjd_utc, sun_position *sun);

/*
 * sun_table: the Sun for a window of time, tabulated once for fast
 * evaluation.
 *
 * Made from:
 *   mjd_begin, mjd_end  double  the window, MJD (UTC)
 * Notes:
 *   1. The window is cut into segments of SUN_TABLE_SEGMENT_DAYS (12 h)
 *      aligned on UTC midnights (multiples of 0.5 in MJD), and each
 *      segment holds a cubic Chebyshev interpolant per component of the
 *      TEME position, fitted at SUN_TABLE_NODES = 4 Chebyshev nodes
 *      (about one every 3 hours) from sun_teme. Segments never straddle a
 *      UTC midnight, so a leap second (which changes TT - UTC at a
 *      midnight) falls between segments, as it does in the direct
 *      computation.
 *   2. Measured against sun_teme over all of 2018 sampled every 90 s,
 *      and over the leap second of 2016-12-31 sampled every second: the
 *      largest angle between the two unit vectors is 3e-12 rad and the
 *      distance agrees to 1 m. The promise is 1e-6 rad.
 *   3. Building costs 8 direct evaluations per day of window (about
 *      0.2 ms); an evaluation is three 4-term Clenshaw sums and a
 *      normalisation.
 *   4. Outside the segments that cover the window, or when the window
 *      cannot be tabulated (not finite, end before begin, longer than
 *      SUN_TABLE_MAX_DAYS, a date ERFA cannot convert), every evaluation
 *      falls back to the direct computation: results are then the same,
 *      only slower. covers() tells which case applies.
 *   5. Immutable after construction: share one table read-only between
 *      threads.
 */
class sun_table {
public:
    sun_table(double mjd_begin, double mjd_end);

    /* True when mjd_utc lies in a tabulated segment. */
    bool covers(double mjd_utc) const;
    /* First and last tabulated instants (both 0 when nothing is tabulated). */
    double first() const { return first_; }
    double last() const { return first_ + static_cast<double>(segments_) * SUN_TABLE_SEGMENT_DAYS; }

    /* The Sun in TEME, in the orbit model's frame, or in either, as
     * sun_teme and sun_keplr give it (same failure). */
    bool teme(double mjd_utc, sun_position *sun) const;
    bool keplr(double mjd_utc, sun_position *sun) const;
    bool at(double mjd_utc, sun_frame frame, sun_position *sun) const;

private:
    double first_ = 0.0;
    long segments_ = 0;
    std::vector<double> coef_;  /* per segment: x, y, z coefficients, SUN_TABLE_NODES each */
};

/*
 * sun_elevation_deg: the Sun's geometric elevation at a station.
 *
 * Given:
 *   s        site          the station (make_site)
 *   mjd_utc  double        MJD (UTC)
 *   sun      sun_position  the Sun in TEME at mjd_utc (sun_teme or
 *                          sun_table::teme)
 * Returned (function value):
 *            double        elevation of the Sun's centre, degrees
 * Notes:
 *   Geometric and topocentric: the station's parallax (under 9
 *   arcseconds) is included; refraction is not (it lifts a Sun at the
 *   horizon by about 0.57 degree and is not defined for one below it),
 *   so twilight limits are limits on the geometric elevation.
 * References:
 *   frames.h (az_el).
 */
double sun_elevation_deg(const site &s, double mjd_utc, const sun_position &sun);

/*
 * dark_intervals: when the station's sky is dark: the sub-intervals of a
 * window in which the Sun's geometric elevation is below a limit.
 *
 * Given:
 *   s          site          the station
 *   sun        sun_table     the Sun (any window: outside it the direct
 *                            computation serves)
 *   t0, t1     double        the window, MJD (UTC), t0 <= t1
 *   below_deg  double        the elevation limit, degrees, -90..90
 *                            (DEFAULT_TWILIGHT_DEG: end of civil
 *                            twilight)
 * Returned:
 *   out        vector        the dark intervals in order, disjoint, inside
 *                            [t0, t1]; an interval reaching an end of the
 *                            window begins or ends there
 *   why        string        on failure, what is wrong (may be null)
 * Returned (function value):
 *            bool            false for a bad window or limit, or one
 *                            needing more than INTERVAL_MAX_SAMPLES
 *                            samples (about 190 years)
 * Notes:
 *   1. The elevation is sampled every TWILIGHT_STEP_S (10 min), each
 *      crossing refined by bisection to TWILIGHT_TOL_S (the end returned
 *      lies within 0.5 s of the crossing), and every sampled minimum or
 *      maximum that stays on one side of the limit is searched (golden
 *      section), so a short dip below the limit between samples (a
 *      station near the polar circle) is found too. A dip shorter than
 *      about 2 s may be missed.
 *   2. Polar day (the Sun never below the limit) gives no interval;
 *      polar night gives [t0, t1].
 *   3. The loops are bounded by the sample count.
 * References:
 *   Explanatory Supplement to the Astronomical Almanac (1992), ch. 9
 *   (twilight: the Sun 6, 12 or 18 degrees below the horizon).
 */
bool dark_intervals(const site &s, const sun_table &sun, double t0, double t1, double below_deg,
                    std::vector<time_interval> *out, std::string *why);

/*
 * shadow_function: how deep a point lies in the Earth's umbra, as a
 * continuous signed distance.
 *
 * Given:
 *   r    vec3          geocentric position of the point, km
 *   sun  sun_position  the Sun in the same frame
 * Returned (function value):
 *        double        km: positive in sunlight (and in the penumbra),
 *                      negative in the umbra, zero on its surface
 * Notes:
 *   1. The umbra is the cone tangent to a spherical Earth of radius
 *      SHADOW_EARTH_RADIUS_KM = 6378.137 km (the WGS-84 equatorial
 *      radius) and to the Sun (SUN_RADIUS_KM = 696000 km). The ellipsoid
 *      is up to 21 km lower toward the poles, and the opaque lower
 *      atmosphere raises the effective limb by some 10-20 km: the
 *      equatorial radius lies between, so a low orbit that crosses the
 *      edge steeply has it placed within about 3 s (longer when grazing).
 *   2. With u toward the Sun, s = r.u, rho = |r x u|, sin a = (R_sun -
 *      R)/|sun|, and the cone's apex at R / sin a behind the Earth
 *      (1.38 million km), the value is max(d, s + R sin a), d = rho cos a
 *      - (s + R / sin a) sin a: d is the distance from the cone's surface
 *      near it, and the second term keeps the day side (in front of the
 *      circle where the cone touches the Earth) positive. The maximum of
 *      two 1-Lipschitz functions, it is continuous everywhere; outside the
 *      Earth its zero set is exactly the umbra's surface. Beyond the apex
 *      it is positive (antumbra).
 *   3. The penumbra is not modelled: there the Sun is partly hidden for
 *      about 8 s on each side of a low orbit's umbra.
 *   4. NaN in, NaN out.
 * References:
 *   Montenbruck, O. and Gill, E., "Satellite Orbits", Springer 2000,
 *   section 3.4.2 (conical shadow); Vallado, "Fundamentals of
 *   Astrodynamics and Applications", 4th ed., 2013, section 5.3.
 */
double shadow_function(const vec3 &r, const sun_position &sun);

/* The two parts of shadow_function and the distance from the shadow's
 * axis: the function is max(cone, front). */
struct shadow_parts {
    double cone;   /* d of note 2: the distance from the cone's surface, km */
    double front;  /* s + R sin a: positive ahead of the circle of contact, km */
    double rho;    /* |r x u|, km */
};
shadow_parts shadow_components(const vec3 &r, const sun_position &sun);

/*
 * is_sunlit: whether a point is outside the Earth's umbra:
 * shadow_function(r, sun) > 0 (a NaN counts as not sunlit).
 */
bool is_sunlit(const vec3 &r, const sun_position &sun);

/* A satellite's geocentric position (km) at a time (MJD, UTC), in the
 * frame the caller names; NaN components for a time the model cannot
 * serve. */
using position_fn = std::function<vec3(double)>;

/*
 * sunlit_intervals: when a satellite is in sunlight: the sub-intervals
 * of a window outside the Earth's umbra.
 *
 * Given:
 *   pos     position_fn  the satellite's position, in `frame`
 *   frame   sun_frame    the frame of pos
 *   sun     sun_table    the Sun
 *   t0, t1  double       the window, MJD (UTC), t0 <= t1
 *   step_s  double       sampling step, s, at least SHADOW_TOL_S
 *                        (default SHADOW_STEP_S = 60 s)
 * Returned:
 *   out     vector       the sunlit intervals in order, disjoint, inside
 *                        [t0, t1]
 *   why     string       on failure, what is wrong (may be null)
 * Returned (function value):
 *           bool         false for a bad window or step, or more than
 *                        INTERVAL_MAX_SAMPLES samples
 * Notes:
 *   1. shadow_function is sampled every step_s, each sign change refined
 *      by bisection to SHADOW_TOL_S (an end lies within 0.05 s of the
 *      crossing), and every sampled minimum that stays positive is
 *      searched (golden section) for a shadow hidden between samples.
 *   2. The default of 60 s: the signed function has one minimum and one
 *      maximum per revolution, and the shortest revolution (about 87
 *      minutes, just above the atmosphere) gives over 40 samples between
 *      them; a shadow grazed for less than two steps is still caught by
 *      the minimum search. Orbits with sharper features (a perigee pass of
 *      a very eccentric orbit) may want a smaller step.
 *   3. A sample at which pos gives NaN counts as not sunlit.
 *   4. "In sunlight" is outside the umbra; see shadow_function.
 */
bool sunlit_intervals(const position_fn &pos, sun_frame frame, const sun_table &sun, double t0, double t1,
                      std::vector<time_interval> *out, std::string *why, double step_s = SHADOW_STEP_S);

/* The fastest the umbra's surface moves at a satellite's distance as the
 * Sun turns (about 1 degree a day at 50,000 km: under 0.01 km/s), with a
 * margin; added to the satellite's speed bound. */
constexpr double SHADOW_SUN_MOTION_KM_S = 0.05;
/* Shortest step of the bounded shadow search, s: near the surface. A
 * shadow grazed for less than this may be missed (the umbra's passages
 * of low orbits last minutes; only orbits that skim its edge have
 * shorter ones). */
constexpr double SHADOW_MIN_STEP_S = 10.0;

/* A bound on any satellite's acceleration, km/s^2: gravity at the
 * Earth's polar radius with 5 % for the oblateness and every other force
 * (a satellite lower than that has decayed). */
constexpr double SATELLITE_ACCEL_MAX_KM_S2 = 0.01036;

/*
 * sunlit_intervals_bounded: the sunlit sub-intervals of [t0, t1], as
 * sunlit_intervals finds them, from as few samples as the shadow allows.
 * A span between two samples of one sign is clear of crossings when
 * either bound rules them out for the parts that decide its sign (both
 * parts for the umbra, where both are negative; one positive part for
 * sunlight):
 *   - slope: a part moves by at most the distance the satellite moves
 *     (speed_km_s, plus SHADOW_SUN_MOTION_KM_S for the Sun's turning), so
 *     values pa and pb of one sign, T apart, allow no zero when |pa| +
 *     |pb| > speed T;
 *   - curvature: with |p''| <= K on the span, p stays beyond min(|pa|,
 *     |pb|) - K T^2 / 8 of zero. K is the satellite's acceleration bound
 *     SATELLITE_ACCEL_MAX_KM_S2 for the front part; for the cone part
 *     2 a + v^2 / rho_min (rho = |r x u| has rho'' <= v^2 / rho + a),
 *     rho_min the least distance from the axis the slope allows.
 * A span that neither clears is halved, down to SHADOW_MIN_STEP_S (a
 * shadow grazed for less may be missed); each sign change is refined by
 * regula falsi (Illinois) to SHADOW_TOL_S and the spans beside it are
 * checked in turn. Far from the umbra's edge the two ends alone decide.
 * The window's first halving falls at split_at instead where that lies
 * strictly inside it (a time whose position the caller holds, such as a
 * pass's culmination: one sample fewer).
 * A window of no length (t0 == t1) gives the interval [t0, t0] when t0
 * is sunlit and none when it is not, so that a pass of no length still
 * says whether it is lit (the planner counts it wholly sunlit or not).
 * False for a bad window or speed, or beyond INTERVAL_MAX_SAMPLES
 * samples.
 */
bool sunlit_intervals_bounded(const position_fn &pos, sun_frame frame, const sun_table &sun, double t0, double t1,
                              double speed_km_s, std::vector<time_interval> *out, std::string *why,
                              double split_at = std::numeric_limits<double>::quiet_NaN());

/*
 * positive_intervals: the sub-intervals of [t0, t1] in which a function
 * of time is positive; the search behind dark_intervals and
 * sunlit_intervals.
 *
 * Given:
 *   f         function  of a time (MJD); NaN counts as not positive
 *   t0, t1    double    the window, MJD, t0 <= t1, finite
 *   step      double    sampling step, days, > 0
 *   tol       double    width to which crossings are bisected, days,
 *                       0 < tol <= step
 * Returned:
 *   out       vector    the intervals in order, disjoint; t0 == t1 gives
 *                       none
 *   why       string    on failure, what is wrong (may be null)
 * Returned (function value):
 *             bool      false for bad arguments or more than
 *                       INTERVAL_MAX_SAMPLES samples
 * Notes:
 *   1. The window is cut into n = ceil((t1 - t0) / step) equal steps.
 *      A sign change between samples is bisected until the bracket is at
 *      most tol wide and its middle returned. At every sampled local
 *      minimum of positive samples (local maximum of non-positive ones),
 *      and at an end of the window where the samples fall (rise) toward
 *      it, a golden-section search over the neighbouring steps looks for
 *      a dip below (a rise above) zero; when it finds one, both its
 *      crossings are bisected. A dip narrower than about 2 tol may be
 *      missed.
 *   2. Bounded: n + 1 samples, at most 60 bisection and 80 golden steps
 *      per crossing or extremum.
 * References:
 *   Press, W. H. et al., "Numerical Recipes", 3rd ed., 2007, sections 9.1
 *   (bisection) and 10.2 (golden section search).
 */
bool positive_intervals(const std::function<double(double)> &f, double t0, double t1, double step, double tol,
                        std::vector<time_interval> *out, std::string *why);

/*
 * intersect_intervals: the common part of two ordered lists of disjoint
 * intervals (e.g. sunlit and dark: when a satellite can be seen), in
 * order. Intervals that only touch give nothing.
 */
std::vector<time_interval> intersect_intervals(const std::vector<time_interval> &a,
                                               const std::vector<time_interval> &b);

#endif
