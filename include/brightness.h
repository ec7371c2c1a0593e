/*
 * brightness.h - how much of the Sun a satellite sees (the Earth's
 * penumbra), the phase angle at which a station sees it lit, and its
 * apparent visual magnitude.
 *
 * Positions are geocentric, km, all in one inertial frame (TEME, or the
 * orbit model's frame with the Sun given in it: sky.h). Times are MJD
 * (UTC). Every function is pure and safe from any number of threads.
 */
#ifndef BRIGHTNESS_H
#define BRIGHTNESS_H

#include "frames.h"
#include "sky.h"

/* Range of a standard magnitude, km: observers' catalogues give the
 * magnitude a satellite has at this distance, half illuminated. */
constexpr double STANDARD_MAGNITUDE_RANGE_KM = 1000.0;
/* Phase angle of a standard magnitude, degrees (half illuminated). */
constexpr double STANDARD_MAGNITUDE_PHASE_DEG = 90.0;
/* Step of the scan for a penumbra's edge, s: a wholly lit gap inside
 * the penumbra shorter than this may be missed (none lasts so briefly
 * except where the orbit grazes the penumbra's edge). */
constexpr double PENUMBRA_STEP_S = 1.0;
/* Width to which a penumbra's edge is refined, s. */
constexpr double PENUMBRA_TOL_S = 0.001;

/*
 * sun_disc_fraction: the fraction of the Sun's disc that a point sees
 * past the Earth.
 *
 * Given:
 *   r    vec3          geocentric position of the point, km
 *   sun  sun_position  the Sun in the same frame
 * Returned (function value):
 *        double        0 (in the umbra, or at or inside the Earth's
 *                      sphere) to 1 (the whole disc in view); NaN when r
 *                      or the Sun is not finite
 * Notes:
 *   1. Seen from the point the Sun is a disc of angular radius
 *      a = asin(R_sun / |sun - r|) and the Earth a disc of angular radius
 *      b = asin(R / |r|), their centres c apart (c the angle between
 *      sun - r and -r). With R = SHADOW_EARTH_RADIUS_KM (the sphere of the
 *      WGS-84 equatorial radius, no atmosphere) and R_sun = SUN_RADIUS_KM,
 *      the same spheres as shadow_function's cone: c <= b - a is exactly
 *      that cone's umbra (the discs are internally tangent on the cone's
 *      surface), so the fraction is 0 precisely where is_sunlit is false
 *      (to rounding) and the umbra's entry and exit keep their times.
 *      c >= a + b is full sunlight; past the cone's apex (a > b) and
 *      c <= a - b the Earth lies inside the Sun's disc: 1 - (b/a)^2.
 *   2. Between, the hidden part is the overlap of the two discs taken as
 *      plane circles of radii a and b: A = a^2 (t_a - sin t_a cos t_a) +
 *      b^2 (t_b - sin t_b cos t_b), with x = (c^2 + a^2 - b^2) / 2c,
 *      y = sqrt(a^2 - x^2), t_a = atan2(y, x), t_b = atan2(y, c - x) (the
 *      two circular segments; the same area as the usual arccosine form,
 *      written without its cancellation), and the fraction is
 *      1 - A / (pi a^2). On the sky the Earth's limb is a small circle of
 *      radius b, less curved than the plane circle (cot b against 1/b);
 *      across the Sun's 0.53 degree this moves the fraction by up to
 *      4e-4 at a low orbit, 6e-5 at a geostationary one (measured
 *      against rays cast over the Sun's disc in the tests): 0.0004
 *      magnitude at half light.
 *   3. The disc is taken as uniformly bright: the Sun's limb darkening
 *      (the limb about half as bright as the centre) makes the light
 *      fall faster at the start of the penumbra and slower near its end
 *      than the area does; the area is what is modelled. The Earth's
 *      atmosphere (which refracts and reddens light through the penumbra
 *      and hides some of it above the solid limb) is not modelled.
 * References:
 *   Montenbruck, O. and Gill, E., "Satellite Orbits", Springer 2000,
 *   section 3.4.2 (the shadow function: the Sun's disc occulted by the
 *   Earth's, the overlap of two discs).
 */
double sun_disc_fraction(const vec3 &r, const sun_position &sun);

/* The penumbra's two edges as angles, for searches: outer = c - (a + b)
 * (positive in full sunlight), inner = c - (b - a) (positive outside the
 * umbra), radians, with a, b and c of sun_disc_fraction. NaN for
 * positions that are not finite or lie at or inside the Earth's sphere. */
struct penumbra_margins {
    double outer;
    double inner;
};
penumbra_margins sun_disc_margins(const vec3 &r, const sun_position &sun);

/*
 * penumbra_edge: where the penumbra begins beside a crossing of the
 * umbra's edge: the instant nearest to the crossing, on its sunlit side,
 * at which the Sun's disc becomes whole.
 *
 * Given:
 *   pos       position_fn  the satellite's position, in `frame`
 *   frame     sun_frame    the frame of pos
 *   sun       sun_table    the Sun
 *   t_umbra   double       the crossing, MJD (an end of a sunlit_intervals
 *                          interval: within SHADOW_TOL_S of the edge)
 *   entering  bool         true when the satellite goes into the umbra at
 *                          t_umbra (the sunlit side is before it), false
 *                          when it comes out (the sunlit side is after)
 *   span_s    double       how far from t_umbra to look, s, > 0
 * Returned:
 *   t_edge    double       the penumbra's edge, MJD: before t_umbra when
 *                          entering, after it when leaving, within
 *                          PENUMBRA_TOL_S of where the fraction reaches 1
 * Returned (function value):
 *             bool         false when the Sun's disc is nowhere whole in
 *                          the span (the satellite stays in the penumbra,
 *                          or the model has no position), or for a span
 *                          that is not positive and finite; *t_edge then
 *                          untouched
 * Notes:
 *   1. The outer margin (sun_disc_margins) is sampled every
 *      PENUMBRA_STEP_S away from t_umbra, starting a step from it, until
 *      it is positive; the bracket is refined by regula falsi (Illinois)
 *      to PENUMBRA_TOL_S. At most span_s / PENUMBRA_STEP_S + 64 positions.
 *   2. A low orbit crosses the penumbra in about 8 s when it meets the
 *      umbra squarely, longer when it meets it obliquely; a geostationary
 *      one in about 2 minutes near the equinoxes.
 */
bool penumbra_edge(const position_fn &pos, sun_frame frame, const sun_table &sun, double t_umbra, bool entering,
                   double span_s, double *t_edge);

/*
 * phase_angle_deg: the angle at a satellite between the directions to
 * the Sun and to a station: 0 when the station sees the lit side face
 * on, 180 when it looks at the unlit side.
 *
 * Given:
 *   sat      vec3  the satellite, geocentric, km
 *   station  vec3  the station, geocentric, km, in the same frame
 *   sun      vec3  the Sun, geocentric, km, in the same frame
 * Returned (function value):
 *          double  degrees, 0..180 (atan2 of the vectors' cross and dot
 *                  products: accurate at 0 and 180 too); NaN for
 *                  coinciding points or input that is not finite
 */
double phase_angle_deg(const vec3 &sat, const vec3 &station, const vec3 &sun);

/* station_position: a station's geocentric position at a time, km, in
 * TEME or in the orbit model's frame (teme_to_keplr): the `station` of
 * phase_angle_deg for a satellite given in that frame. */
vec3 station_position(const site &s, double mjd_utc, sun_frame frame);

/*
 * diffuse_sphere_phase: the brightness of a sphere that scatters as a
 * Lambert surface, at a phase angle, relative to its brightness at 90
 * degrees.
 *
 * Given:
 *   phase_deg  double  the phase angle, degrees, 0..180
 * Returned (function value):
 *              double  (pi - p) cos p + sin p, p in radians: pi at 0, 1 at
 *                      90, 0 at 180; NaN outside 0..180
 * Notes:
 *   The Lambert sphere's phase function, (2 / 3 pi) ((pi - p) cos p +
 *   sin p), divided by its value at 90 degrees.
 * References:
 *   Russell, H. N., "On the light variations of asteroids and
 *   satellites", Astrophys. J. 43, 173 (1916): the Lambert sphere's
 *   phase law; Hejduk, M. D., "Specular and diffuse components in
 *   spherical satellite photometric modeling", Proc. AMOS Technical
 *   Conference (2011) (its use for satellites).
 */
double diffuse_sphere_phase(double phase_deg);

/*
 * apparent_magnitude: the apparent visual magnitude of a satellite from
 * its standard magnitude, its range, its phase angle and the part of the
 * Sun it sees.
 *
 * Given:
 *   std_mag       double  standard magnitude: at STANDARD_MAGNITUDE_RANGE_KM
 *                         (1000 km) and phase STANDARD_MAGNITUDE_PHASE_DEG
 *                         (90 degrees, half illuminated), in full
 *                         sunlight
 *   range_km      double  distance from the station, km, > 0
 *   phase_deg     double  phase angle, degrees, 0..180 (phase_angle_deg)
 *   sun_fraction  double  visible fraction of the Sun's disc, 0..1
 *                         (sun_disc_fraction)
 * Returned (function value):
 *                 double  m = std_mag + 5 log10(range_km / 1000)
 *                               - 2.5 log10(diffuse_sphere_phase(phase))
 *                               - 2.5 log10(sun_fraction);
 *                         +infinity when the satellite sends no light
 *                         (sun_fraction 0, phase 180); NaN when std_mag
 *                         is NaN (no standard magnitude: no guess) or an
 *                         argument is out of its range
 * Notes:
 *   1. The inverse-square law relative to 1000 km, the diffuse-sphere
 *      phase law relative to 90 degrees, and the light scaled by the part
 *      of the Sun's disc in view (the penumbra: uniform disc, see
 *      sun_disc_fraction).
 *   2. Magnitudes are larger for fainter objects; a phase of 0 is 1.24
 *      magnitudes brighter than the standard one (2.5 log10 pi).
 *   3. Not modelled: atmospheric extinction at the station (some 0.3
 *      magnitude at 20 degrees elevation), glints off flat surfaces, the
 *      shape and attitude of a real satellite.
 * References:
 *   diffuse_sphere_phase (the phase law); the standard magnitude at
 *   1000 km and half phase as visual observers' catalogues define it.
 */
double apparent_magnitude(double std_mag, double range_km, double phase_deg, double sun_fraction);

#endif
