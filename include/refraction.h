/*
 * refraction.h - the atmosphere's lift of a body near the horizon: from
 * geometric (true) elevation to apparent elevation and back, for a
 * standard atmosphere scaled by the station's pressure and temperature.
 *
 * Angles are degrees. Every function is pure and safe from any number of
 * threads.
 */
#ifndef REFRACTION_H
#define REFRACTION_H

#include <string>

constexpr double REFRACTION_STD_PRESSURE_MBAR = 1010.0;  /* the formula's reference pressure, mbar (hPa) */
constexpr double REFRACTION_STD_TEMPERATURE_C = 10.0;    /* its reference temperature, degrees Celsius */
constexpr double REFRACTION_STD_TEMPERATURE_K = 283.0;   /* the same in kelvin, as the formula writes it */
constexpr double CELSIUS_ZERO_K = 273.0;                 /* the formula's 0 degrees Celsius, K */
constexpr double REFRACTION_PRESSURE_MAX_MBAR = 1200.0;  /* far above any station's (1080 at the Dead Sea in a high) */
constexpr double REFRACTION_TEMPERATURE_MIN_C = -90.0;   /* about the coldest air measured at the ground */
constexpr double REFRACTION_TEMPERATURE_MAX_C = 60.0;    /* about the hottest */
/* Apparent elevation, degrees, down to which the formula is used: it
 * stays monotonic to -1.7 degrees, and a station 1 km up sees its sea
 * horizon at about -1. */
constexpr double REFRACTION_FORMULA_MIN_DEG = -1.0;
/* Apparent elevation, degrees, at and below which there is no lift: from
 * REFRACTION_FORMULA_MIN_DEG down to here it falls linearly to zero. */
constexpr double REFRACTION_ZERO_DEG = -6.0;

/* The air at a station, made by make_atmosphere. */
struct refraction_atmosphere {
    double pressure_mbar = REFRACTION_STD_PRESSURE_MBAR;
    double temperature_c = REFRACTION_STD_TEMPERATURE_C;
    double factor = 1.0;  /* (P / 1010) (283 / (273 + T)) */
};

/*
 * make_atmosphere: the air for the refraction of a station.
 *
 * Given:
 *   pressure_mbar  double  0..REFRACTION_PRESSURE_MAX_MBAR (0: no air)
 *   temperature_c  double  REFRACTION_TEMPERATURE_MIN_C..MAX_C
 * Returned:
 *   out            refraction_atmosphere
 *   why            string  on failure, what is wrong (may be null)
 * Returned (function value):
 *                  bool    false for values that are not numbers or out
 *                          of range; *out untouched
 * Notes:
 *   The default refraction_atmosphere{} is the formula's own (1010 mbar,
 *   10 degrees Celsius): the standard atmosphere.
 */
bool make_atmosphere(double pressure_mbar, double temperature_c, refraction_atmosphere *out, std::string *why);

/*
 * refraction_of_apparent_deg: how much the atmosphere lifts a body seen
 * at an apparent elevation.
 *
 * Given:
 *   atm     refraction_atmosphere
 *   el_app  double  apparent elevation, degrees, -90..90
 * Returned (function value):
 *           double  R, degrees, >= 0: the true (geometric) elevation is
 *                   el_app - R; NaN for NaN
 * Notes:
 *   1. Bennett's formula, R0 = cot(h + 7.31 / (h + 4.4)) arcminutes (h
 *      the apparent elevation in degrees, the cotangent's argument in
 *      degrees), with his correction R1 = R0 - 0.06 sin(14.7 R0 + 13)
 *      (the sine's argument in degrees), which follows the tables of mean
 *      refraction to 0.015' from 0 to 90 degrees; then scaled by the
 *      density of the station's air against the formula's, (P / 1010)
 *      (283 / (273 + T)), P in mbar and T in degrees Celsius.
 *   2. Near the zenith R1 turns slightly negative (-0.8" at 90 degrees):
 *      R is held at 0 there, from about 89 degrees up.
 *   3. Below the horizon: the formula is used down to
 *      REFRACTION_FORMULA_MIN_DEG (-1 degree, where it gives 0.83
 *      degree), which an elevated station sees; from there R falls
 *      linearly to 0 at REFRACTION_ZERO_DEG (-6 degrees) and stays 0
 *      below, so the mapping from apparent to true elevation stays
 *      continuous and increasing (refraction_of_true_deg inverts it)
 *      and elevations far below the horizon, through which no light
 *      reaches the station, stay geometric. The real refraction there
 *      depends on the air below the station, which no formula of
 *      pressure and temperature knows.
 *   4. Mean refraction only: the real lift at the horizon varies by
 *      several arcminutes with the temperature's layering.
 * References:
 *   Bennett, G. G., "The calculation of astronomical refraction in marine
 *   navigation", J. Navigation 35, 255 (1982); Meeus, J., "Astronomical
 *   Algorithms", 2nd ed., Willmann-Bell 1998, ch. 16 (eqs. 16.3, the
 *   correction and the pressure and temperature factor).
 */
double refraction_of_apparent_deg(const refraction_atmosphere &atm, double el_app);

/* true_elevation_deg: the true elevation of a body seen at el_app:
 * el_app - refraction_of_apparent_deg(atm, el_app). The true elevation at
 * which a body appears on a horizon of h degrees is
 * true_elevation_deg(atm, h): the threshold a pass search on geometric
 * elevations uses for refracted rise and set. */
double true_elevation_deg(const refraction_atmosphere &atm, double el_app);

/*
 * apparent_elevation_deg: the apparent elevation of a body at a true
 * (geometric) elevation: the inverse of true_elevation_deg.
 *
 * Given:
 *   atm      refraction_atmosphere
 *   el_true  double  geometric elevation, degrees, -90..90
 * Returned (function value):
 *            double  apparent elevation, degrees, with
 *                    true_elevation_deg(atm, result) = el_true to 1e-9
 *                    degree; at most 90; NaN for NaN
 * Notes:
 *   Newton's method on el_app - R(el_app) = el_true, kept inside a
 *   bracket that narrows with every step (bisection where Newton would
 *   leave it), at most 100 steps; usually 3 or 4.
 */
double apparent_elevation_deg(const refraction_atmosphere &atm, double el_true);

#endif
