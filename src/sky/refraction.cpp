/*
 * refraction - Bennett's mean refraction, scaled for the station's air,
 * and its inverse. Contracts in refraction.h.
 */
#include <cmath>

#include "constants.h"
#include "refraction.h"

namespace {

// Computes the refraction angle for an elevation and solves the reverse problem, from true to
// apparent elevation. Both directions go through lift, which gives refraction and slope together.
// The forward path is one subtraction; the inverse is a Newton iteration kept inside a bracket.
// The factor set by make_atmosphere scales value and slope alike.
constexpr double ARCMIN_DEG = 1.0 / 60.0;

/* Bennett's corrected refraction at the formula's air, arcminutes, and
 * its derivative in arcminutes per degree, for h >= REFRACTION_FORMULA_MIN_DEG. */
double bennett_arcmin(double h, double *d_dh)
{
    double q = h + 4.4;
    double u = (h + 7.31 / q) * DEGREES_TO_RADIANS;
    double s = std::sin(u), c = std::cos(u);
    double r0 = c / s;
    double dr0 = -(1.0 / (s * s)) * (1.0 - 7.31 / (q * q)) * DEGREES_TO_RADIANS;
    double w = (14.7 * r0 + 13.0) * DEGREES_TO_RADIANS;
    double r1 = r0 - 0.06 * std::sin(w);
    double dr1 = dr0 * (1.0 - 0.06 * std::cos(w) * 14.7 * DEGREES_TO_RADIANS);
    // Near the zenith the raw value goes negative: at h = 90, r0 is about -0.001 and the sine term
    // about 0.013, giving about -0.015. Value and slope then both become zero.
    if (r1 <= 0.0) {
        *d_dh = 0.0;
        return 0.0;
    }
    *d_dh = dr1;
    return r1;
}

/* R (degrees) at an apparent elevation and dR/dh. */
double lift(const refraction_atmosphere &atm, double h, double *d_dh)
{
    double d = 0.0;
    double r = 0.0;
    if (h >= REFRACTION_FORMULA_MIN_DEG) {
        r = bennett_arcmin(std::fmin(h, 90.0), &d);
    } else if (h > REFRACTION_ZERO_DEG) {
        double edge = bennett_arcmin(REFRACTION_FORMULA_MIN_DEG, &d);
        double span = REFRACTION_FORMULA_MIN_DEG - REFRACTION_ZERO_DEG;
        // A straight ramp down from the formula's edge value keeps R continuous; halfway along the
        // span it gives half of edge. At or below REFRACTION_ZERO_DEG, R stays zero.
        r = edge * (h - REFRACTION_ZERO_DEG) / span;
        d = edge / span;
    }
    *d_dh = d * ARCMIN_DEG * atm.factor;
    return r * ARCMIN_DEG * atm.factor;
}

} // namespace

bool make_atmosphere(double pressure_mbar, double temperature_c, refraction_atmosphere *out, std::string *why)
{
    // Written as a negated range test so that NaN is refused too.
    if (!(pressure_mbar >= 0.0 && pressure_mbar <= REFRACTION_PRESSURE_MAX_MBAR)) {
        if (why) *why = "the pressure must be a number of mbar in 0..1200";
        return false;
    }
    if (!(temperature_c >= REFRACTION_TEMPERATURE_MIN_C && temperature_c <= REFRACTION_TEMPERATURE_MAX_C)) {
        if (why) *why = "the temperature must be a number of degrees Celsius in -90..60";
        return false;
    }
    out->pressure_mbar = pressure_mbar;
    out->temperature_c = temperature_c;
    out->factor = (pressure_mbar / REFRACTION_STD_PRESSURE_MBAR) *
                  (REFRACTION_STD_TEMPERATURE_K / (CELSIUS_ZERO_K + temperature_c));
    return true;
}

double refraction_of_apparent_deg(const refraction_atmosphere &atm, double el_app)
{
    if (std::isnan(el_app)) return el_app;
    double d = 0.0;
    return lift(atm, el_app, &d);
}

double true_elevation_deg(const refraction_atmosphere &atm, double el_app)
{
    return el_app - refraction_of_apparent_deg(atm, el_app);
}

double apparent_elevation_deg(const refraction_atmosphere &atm, double el_true)
{
    if (std::isnan(el_true)) return el_true;
    /* g(h) = h - R(h) - el_true increases with h; R never exceeds its
     * value at REFRACTION_FORMULA_MIN_DEG, the bracket's width. */
    double d = 0.0;
    double r_max = lift(atm, REFRACTION_FORMULA_MIN_DEG, &d);
    double lo = el_true, hi = std::fmin(90.0, el_true + r_max);
    // Zero pressure makes r_max zero and returns el_true itself; a true elevation of 90 or more
    // returns 90.
    if (!(lo < hi)) return hi;
    double h = std::fmin(hi, el_true + lift(atm, el_true, &d));
    for (int i = 0; i < 100; ++i) {
        double r = lift(atm, h, &d);
        double g = h - r - el_true;
        if (g == 0.0) return h;
        if (g < 0.0) lo = h;
        else hi = h;
        double next = h - g / (1.0 - d);
        // A Newton step that leaves the bracket, or is NaN, is replaced by bisection.
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        if (std::fabs(next - h) < 1e-12 || hi - lo < 1e-12) return next;
        h = next;
    }
    return h;
}
