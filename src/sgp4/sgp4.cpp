/*
 * sgp4.cpp - SGP4/SDP4 (contracts on the declarations in sgp4.h).
 *
 * Variable names follow the 2006 revision of Spacetrack Report #3 so
 * that each line can be read against the paper's equations.
 */
#include "sgp4.h"

#include <cmath>

#include "constants.h"
#include "frames.h"

namespace {

constexpr double TWOPI = TWO_PI;
constexpr double X2O3 = 2.0 / 3.0;
constexpr double DEG_TO_RAD = DEGREES_TO_RADIANS;
constexpr double MINUTES_PER_DAY = 1440.0;
// Converts catalogue mean motion to the unit used throughout the theory. At 15.5 rev/day, 15.5 *
// 2π / 1440 gives about 0.0676 rad/min.
constexpr double REV_PER_DAY_TO_RAD_PER_MIN = TWOPI / MINUTES_PER_DAY;
/* Smallest 1 + cos i used as a divisor (2006 revision). */
constexpr double COS_NEAR_MINUS_ONE = 1.5e-12;

/* Density function of STR#3: s = 78 km and q0 = 120 km above the surface. */
constexpr double DENSITY_S_KM = 78.0;
constexpr double DENSITY_Q0_KM = 120.0;
/* Perigee heights (km) where the density parameters and the drag terms change. */
constexpr double PERIGEE_LOW_S_KM = 156.0;
constexpr double PERIGEE_FLOOR_S_KM = 98.0;
// The density parameter s stays continuous across both perigee limits. At 156 km, 156 - 78 gives
// the standard 78 km, and at 98 km, 98 - 78 gives this floor of 20 km. Changing one of these
// numbers alone would put a jump in the drag coefficients.
constexpr double PERIGEE_FLOOR_S_VALUE_KM = 20.0;
constexpr double PERIGEE_SIMPLE_KM = 220.0;

/* Lunar-solar constants of STR#3 (DEEP). */
constexpr double ZES = 0.01675;          /* solar eccentricity */
constexpr double ZEL = 0.05490;          /* lunar eccentricity */
constexpr double ZNS = 1.19459e-5;       /* solar mean motion, rad/min */
constexpr double ZNL = 1.5835218e-4;     /* lunar mean motion, rad/min */
constexpr double C1SS = 2.9864797e-6;    /* solar perturbation coefficient, rad/min */
constexpr double C1L = 4.7968065e-7;     /* lunar perturbation coefficient, rad/min */
constexpr double ZSINIS = 0.39785416;    /* sine of the obliquity of the ecliptic */
constexpr double ZCOSIS = 0.91744867;    /* cosine of the obliquity */
constexpr double ZCOSGS = 0.1945905;     /* cosine of the Sun's argument of perigee */
constexpr double ZSINGS = -0.98088458;   /* sine of the Sun's argument of perigee */
constexpr double JD_1900 = 2415020.0;      /* Julian date of 1900 January 0.5, origin of the lunar theory's day */
/* Node terms are dropped within 3 degrees (0.052359877 rad) of the equator. */
constexpr double NEAR_EQUATORIAL = 5.2359877e-2;
/* Below this perturbed inclination the Lyddane form applies, rad. */
constexpr double LYDDANE_INCLINATION = 0.2;

/* Resonance constants of STR#3 (DPINIT, DPSEC). */
constexpr double Q22 = 1.7891679e-6;
constexpr double Q31 = 2.1460748e-6;
constexpr double Q33 = 2.2123015e-7;
constexpr double ROOT22 = 1.7891679e-6;
constexpr double ROOT44 = 7.3636953e-9;
constexpr double ROOT54 = 2.1765803e-9;
constexpr double ROOT32 = 3.7393792e-7;
constexpr double ROOT52 = 1.1428639e-7;
// Over 1440 minutes this comes to about 6.30039 rad, slightly more than 2π, because it is the
// rotation relative to the stars and not to the Sun. The resonance angles and the sidereal angle
// in sgp4_mean_at both depend on this one value, so they must change together.
constexpr double RPTIM = 4.37526908801129966e-3;  /* Earth's rotation rate, rad/min */
constexpr double FASX2 = 0.13130908;
constexpr double FASX4 = 2.8843198;
constexpr double FASX6 = 0.37448087;
constexpr double G22 = 5.7686396;
constexpr double G32 = 0.95240898;
constexpr double G44 = 1.8014998;
constexpr double G52 = 1.0508330;
constexpr double G54 = 4.4108898;
/* Mean-motion bands of the resonances, rad/min. */
constexpr double SYNC_LOW = 0.0034906585;
// The two synchronous limits correspond to about 0.8 and 1.2 revolutions per day, and the two
// half-day limits below to about 1.89 and 2.12. The bands do not overlap, so an orbit has at most
// one kind of resonance.
constexpr double SYNC_HIGH = 0.0052359877;
constexpr double HALF_DAY_LOW = 8.26e-3;
constexpr double HALF_DAY_HIGH = 9.24e-3;
constexpr double HALF_DAY_MIN_ECC = 0.5;

constexpr double KEPLER_TOLERANCE = 1.0e-12;  /* rad */
// Limits one Newton correction in sgp4_kepler, where a nearly parabolic orbit makes the derivative
// so small that a raw step could overshoot by more than a turn.
constexpr double KEPLER_MAX_STEP = 0.95;      /* rad */
constexpr double MIN_MEAN_ECC = 1.0e-6;
// Drag can push the mean eccentricity slightly below zero. Values from here up to MIN_MEAN_ECC are
// raised to that minimum, and anything lower is reported as an error.
constexpr double LOWEST_MEAN_ECC = -0.001;

// Has to run before the range tests in sgp4_init, so that a NaN or an infinity is reported as not
// finite and not as a bad eccentricity or mean motion.
bool all_finite(const sgp4_elements &el)
{
    return std::isfinite(el.epoch_mjd) && std::isfinite(el.no_kozai) && std::isfinite(el.ecco) &&
           std::isfinite(el.inclo) && std::isfinite(el.nodeo) && std::isfinite(el.argpo) && std::isfinite(el.mo) &&
           std::isfinite(el.bstar);
}

// Failures found during propagation leave through here with zero vectors, so no half-computed
// position or velocity reaches the caller. The requested time is kept, which lets a caller match
// the failure to its request.
sgp4_state failed(double minutes, int error)
{
    return sgp4_state{error, minutes, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
}

}  // namespace

// The strings are literals: they live for the whole program and must not be freed. A code outside
// the list yields the default text and not a null pointer.
const char *sgp4_error_text(int code)
{
    switch (code) {
    case SGP4_OK: return "no error";
    case SGP4_MEAN_ECCENTRICITY: return "mean eccentricity out of range";
    case SGP4_MEAN_MOTION: return "mean motion not above zero";
    case SGP4_PERTURBED_ECCENTRICITY: return "perturbed eccentricity out of range";
    case SGP4_SEMI_LATUS_RECTUM: return "semi-latus rectum below zero";
    case SGP4_SUBORBITAL_EPOCH: return "epoch elements sub-orbital";
    case SGP4_DECAYED: return "decayed";
    case SGP4_NOT_FINITE: return "not finite";
    case SGP4_TIME_RANGE: return "time out of range";
    default: return "unknown error";
    }
}

// Changes units and nothing else. Ranges are not checked here, so the result may hold an
// eccentricity or mean motion the theory cannot accept until sgp4_init has tested it. Angles are
// not reduced to one turn.
sgp4_elements sgp4_elements_of(const element_set &set)
{
    sgp4_elements el{};
    el.epoch_mjd = set.epoch_mjd;
    el.no_kozai = set.mean_motion * REV_PER_DAY_TO_RAD_PER_MIN;
    el.ecco = set.eccentricity;
    el.inclo = set.inclination * DEG_TO_RAD;
    el.nodeo = set.raan * DEG_TO_RAD;
    el.argpo = set.arg_perigee * DEG_TO_RAD;
    el.mo = set.mean_anomaly * DEG_TO_RAD;
    el.bstar = set.bstar;
    return el;
}

// Recovers the mean motion and semi-major axis of the theory from the Kozai mean motion by a
// closed series, without iteration. It needs no_kozai above zero and ecco in [0, 1): 1 - e² is
// both a divisor and under a square root. Lengths here are in Earth radii from the centre.
sgp4_epoch_orbit sgp4_epoch_orbit_of(const sgp4_elements &el)
{
    sgp4_epoch_orbit o{};
    o.eccsq = el.ecco * el.ecco;
    o.omeosq = 1.0 - o.eccsq;
    o.rteosq = std::sqrt(o.omeosq);
    o.cosio = std::cos(el.inclo);
    o.sinio = std::sin(el.inclo);
    o.cosio2 = o.cosio * o.cosio;

    // Kepler's third law, a = (ke / n)^(2/3), gives a first guess of the axis from the Kozai
    // value. The guess is refined to adel, and the correction del is then evaluated again at the
    // refined axis.
    const double ak = std::pow(SGP4_XKE / el.no_kozai, X2O3);
    const double d1 = 0.75 * SGP4_J2 * (3.0 * o.cosio2 - 1.0) / (o.rteosq * o.omeosq);
    double del = d1 / (ak * ak);
    const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
    del = d1 / (adel * adel);
    // The sign of del follows 3 cos²i - 1. Near the equator it is positive and the recovered mean
    // motion is below the Kozai value; over the poles it is negative and the mean motion is above
    // it.
    o.no = el.no_kozai / (1.0 + del);
    o.ao = std::pow(SGP4_XKE / o.no, X2O3);

    o.po = o.ao * o.omeosq;
    o.con42 = 1.0 - 5.0 * o.cosio2;
    // Equal to 3 cos²i - 1. With cos²i = 0.25, con42 is -0.25 and this gives 0.25 - 0.5 = -0.25.
    // sgp4_propagate rebuilds the same quantity directly when lunar and solar terms have changed
    // the inclination.
    o.con41 = -o.con42 - o.cosio2 - o.cosio2;
    o.x1mth2 = 1.0 - o.cosio2;
    o.x7thm1 = 7.0 * o.cosio2 - 1.0;
    o.rp = o.ao * (1.0 - el.ecco);
    return o;
}

// Builds the steady rates, in rad/min, from the oblateness of the Earth: temp1 carries first-order
// J2, temp2 its square and temp3 J4. They depend on the epoch orbit alone, so they are computed
// once and multiplied by time in sgp4_mean_at.
sgp4_secular sgp4_secular_rates_of(const sgp4_epoch_orbit &o)
{
    const double pinvsq = 1.0 / (o.po * o.po);
    const double cosio4 = o.cosio2 * o.cosio2;
    const double temp1 = 1.5 * SGP4_J2 * pinvsq * o.no;
    const double temp2 = 0.5 * temp1 * SGP4_J2 * pinvsq;
    const double temp3 = -0.46875 * SGP4_J4 * pinvsq * pinvsq * o.no;
    sgp4_secular s{};
    s.mdot = o.no + 0.5 * temp1 * o.rteosq * o.con41 +
             0.0625 * temp2 * o.rteosq * (13.0 - 78.0 * o.cosio2 + 137.0 * cosio4);
    s.argpdot = -0.5 * temp1 * o.con42 + 0.0625 * temp2 * (7.0 - 114.0 * o.cosio2 + 395.0 * cosio4) +
                temp3 * (3.0 - 36.0 * o.cosio2 + 49.0 * cosio4);
    // The first-order J2 part of the node rate is kept by itself because sgp4_drag_of needs it
    // without the higher terms. It is negative for prograde orbits, so the node drifts west, and
    // vanishes for a polar orbit.
    s.xhdot1 = -temp1 * o.cosio;
    s.nodedot = s.xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * o.cosio2) + 2.0 * temp3 * (3.0 - 7.0 * o.cosio2)) * o.cosio;
    s.xpidot = s.argpdot + s.nodedot;
    return s;
}

// Turns B* and the epoch orbit into polynomial coefficients in time, so that propagation needs no
// further density work. cc1, omgcof, xmcof and what derives from cc1 already contain B*. cc4 and
// cc5 do not, and sgp4_mean_at multiplies those by it. Moving the factor would need a change in
// both places.
sgp4_drag sgp4_drag_of(const sgp4_elements &el, const sgp4_epoch_orbit &o, const sgp4_secular &sec)
{
    sgp4_drag d{};
    const double perigee_km = (o.rp - 1.0) * SGP4_EARTH_RADIUS;
    // A low perigee switches off the higher powers of time in sgp4_mean_at. sgp4_init later forces
    // the same flag for deep-space orbits, whatever the perigee.
    d.simple = perigee_km < PERIGEE_SIMPLE_KM;

    double s_km = DENSITY_S_KM;
    // The inner test must come second, since it replaces the value just computed. A perigee of 130
    // km gives s = 52 km; one of 90 km would give 12 km and is held at 20 km.
    if (perigee_km < PERIGEE_LOW_S_KM) {
        s_km = perigee_km - DENSITY_S_KM;
        if (perigee_km < PERIGEE_FLOOR_S_KM) s_km = PERIGEE_FLOOR_S_VALUE_KM;
    }
    const double qoms = (DENSITY_Q0_KM - s_km) / SGP4_EARTH_RADIUS;
    const double qzms24 = qoms * qoms * qoms * qoms;
    // Adding 1 turns a height above the surface into a distance from the Earth's centre, to match
    // ao in the difference below.
    d.sfour = s_km / SGP4_EARTH_RADIUS + 1.0;

    const double ao = o.ao;
    const double tsi = 1.0 / (ao - d.sfour);
    d.eta = ao * el.ecco * tsi;
    const double etasq = d.eta * d.eta;
    const double eeta = el.ecco * d.eta;
    // The absolute value keeps the base of the 3.5 power non-negative. When eta exceeds 1 the
    // difference is negative, and a fractional power of it would be NaN.
    const double psisq = std::fabs(1.0 - etasq);
    const double coef = qzms24 * tsi * tsi * tsi * tsi;
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double cc2 = coef1 * o.no *
                       (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                        0.375 * SGP4_J2 * tsi / psisq * o.con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    d.cc1 = el.bstar * cc2;
    double cc3 = 0.0;
    // The term divides by the eccentricity, so it is left at zero for nearly circular orbits. The
    // same limit guards xmcof below, whose divisor eeta shrinks with the square of the
    // eccentricity and is zero for a circular orbit.
    if (el.ecco > 1.0e-4) cc3 = -2.0 * coef * tsi * SGP4_J3OJ2 * o.no * o.sinio / el.ecco;
    d.cc4 = 2.0 * o.no * coef1 * ao * o.omeosq *
            (d.eta * (2.0 + 0.5 * etasq) + el.ecco * (0.5 + 2.0 * etasq) -
             SGP4_J2 * tsi / (ao * psisq) *
                 (-3.0 * o.con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                  0.75 * o.x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * el.argpo)));
    d.cc5 = 2.0 * coef1 * ao * o.omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);

    d.omgcof = el.bstar * cc3 * std::cos(el.argpo);
    d.xmcof = 0.0;
    if (el.ecco > 1.0e-4) d.xmcof = -X2O3 * coef * el.bstar / eeta;
    d.nodecf = 3.5 * o.omeosq * sec.xhdot1 * d.cc1;
    d.t2cof = 1.5 * d.cc1;
    // delmo and sinmao freeze the periodic drag terms at their epoch values. sgp4_mean_at
    // subtracts them, so these corrections start from zero at t = 0 and the epoch elements are
    // reproduced there.
    const double delm = 1.0 + d.eta * std::cos(el.mo);
    d.delmo = delm * delm * delm;
    d.sinmao = std::sin(el.mo);

    const double cc1sq = d.cc1 * d.cc1;
    // d2, d3 and d4 grow as the second, third and fourth power of cc1 and multiply the same powers
    // of time. They are computed even when the simple flag is set; sgp4_mean_at then ignores them,
    // but sgp4_init still checks d4 and t5cof for overflow.
    d.d2 = 4.0 * ao * tsi * cc1sq;
    const double temp = d.d2 * tsi * d.cc1 / 3.0;
    d.d3 = (17.0 * ao + d.sfour) * temp;
    d.d4 = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * d.sfour) * d.cc1;
    d.t3cof = d.d2 + 2.0 * cc1sq;
    d.t4cof = 0.25 * (3.0 * d.d3 + d.cc1 * (12.0 * d.d2 + 10.0 * cc1sq));
    d.t5cof = 0.2 * (3.0 * d.d4 + 12.0 * d.cc1 * d.d3 + 6.0 * d.d2 * d.d2 + 15.0 * cc1sq * (2.0 * d.d2 + cc1sq));
    return d;
}

// Shared by sgp4_init, which uses the epoch inclination, and sgp4_propagate, which calls it again
// for deep-space orbits because their inclination changes with time.
void sgp4_long_period_coefficients(double sini, double cosi, double *xlcof, double *aycof)
{
    // At an inclination of 180 degrees 1 + cos i is zero. The small substitute divisor keeps xlcof
    // finite there; aycof has no divisor and needs no such care.
    const double den = std::fabs(cosi + 1.0) > COS_NEAR_MINUS_ONE ? 1.0 + cosi : COS_NEAR_MINUS_ONE;
    *xlcof = -0.25 * SGP4_J3OJ2 * sini * (3.0 + 5.0 * cosi) / den;
    *aycof = -0.5 * SGP4_J3OJ2 * sini;
}

// Evaluates the pull of the Sun and Moon on the epoch orbit in one loop run twice. The raw
// products go to terms, which sgp4_deep_secular_of reads for the steady rates, and the
// combinations in ls serve sgp4_lunisolar_periodics at each requested time. It needs n above zero
// and ecc below 1, as both end up in divisors.
void sgp4_lunisolar_of(double epoch_mjd, double ecc, double argp, double incl, double node, double n,
                       sgp4_lunisolar *ls, sgp4_lunisolar_terms *terms)
{
    const double snodm = std::sin(node);
    const double cnodm = std::cos(node);
    const double sinomm = std::sin(argp);
    const double cosomm = std::cos(argp);
    const double sinim = std::sin(incl);
    const double cosim = std::cos(incl);
    const double emsq = ecc * ecc;
    const double betasq = 1.0 - emsq;
    const double rtemsq = std::sqrt(betasq);

    /* The Moon's orbit from the mean lunar theory. */
    /* The day passes through a Julian date held in one double, which
     * rounds the epoch to 4.7e-10 days: the published verification
     * results were computed so, and for the most eccentric orbits the
     * lunar periodics turn that rounding into micrometres. */
    const double jd = epoch_mjd + MJD_ZERO_JD;
    const double day = jd - JD_1900;
    // Longitude of the Moon's node on the ecliptic, which moves backwards. The remainder keeps the
    // sign of its argument, so it may be negative; it is used in sines, cosines and angle sums,
    // where that does no harm.
    const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * day, TWOPI);
    const double stem = std::sin(xnodce);
    const double ctem = std::cos(xnodce);
    // The Moon's inclination to the equator varies with its node. This cosine stays between about
    // 0.878 and 0.949, so zsinil is at least about 0.31 and can be divided by below.
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
    const double gam = 5.8351514 + 0.0019443680 * day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    // atan2 recovers the angle in its proper quadrant from two components. Adding gam and removing
    // the node then gives the Moon's argument of perigee measured from the equator.
    zx = std::atan2(zx, zy);
    zx = gam + zx - xnodce;
    const double zcosgl = std::cos(zx);
    const double zsingl = std::sin(zx);

    /* Solar terms first, then lunar: the same expressions with the
     * perturbing body's orientation. */
    double zcosg = ZCOSGS, zsing = ZSINGS, zcosi = ZCOSIS, zsini = ZSINIS;
    // In the solar pass the satellite's node is used as it stands, because the Sun's orbit crosses
    // the equator at the origin of longitude. The lunar pass replaces these two values with ones
    // measured from the Moon's own node.
    double zcosh = cnodm, zsinh = snodm;
    double cc = C1SS;
    const double xnoi = 1.0 / n;
    for (int body = 0; body < 2; body++) {
        // Resolves two perpendicular axes of the perturbing body's orbit along the satellite's
        // orbit. a1 to a4 are the in-plane parts relative to the satellite's node, while a5 and a6
        // are the parts along the orbit normal.
        const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
        const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
        const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
        const double a8 = zsing * zsini;
        const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
        const double a10 = zcosg * zsini;
        const double a2 = cosim * a7 + sinim * a8;
        const double a4 = cosim * a9 + sinim * a10;
        const double a5 = -sinim * a7 + cosim * a8;
        const double a6 = -sinim * a9 + cosim * a10;

        // Rotates the in-plane parts by the argument of perigee: x1 and x2 lie along the direction
        // of perigee, x3 and x4 at right angles to it. The remaining four split the normal parts
        // by the same angle.
        const double x1 = a1 * cosomm + a2 * sinomm;
        const double x2 = a3 * cosomm + a4 * sinomm;
        const double x3 = -a1 * sinomm + a2 * cosomm;
        const double x4 = -a3 * sinomm + a4 * cosomm;
        const double x5 = a5 * sinomm;
        const double x6 = a6 * sinomm;
        const double x7 = a5 * cosomm;
        const double x8 = a6 * cosomm;

        const double z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
        const double z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
        const double z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
        // z1 to z3 are built in two stages, since the final doubling below must act on the sum
        // that already includes the eccentricity part. z31 to z33 feed both stages and therefore
        // come first.
        double z1 = 3.0 * (a1 * a1 + a2 * a2) + z31 * emsq;
        double z2 = 6.0 * (a1 * a3 + a2 * a4) + z32 * emsq;
        double z3 = 3.0 * (a3 * a3 + a4 * a4) + z33 * emsq;
        const double z11 = -6.0 * a1 * a5 + emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
        const double z12 = -6.0 * (a1 * a6 + a3 * a5) + emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
        const double z13 = -6.0 * a3 * a6 + emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
        const double z21 = 6.0 * a2 * a5 + emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
        const double z22 = 6.0 * (a4 * a5 + a2 * a6) + emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
        const double z23 = 6.0 * a4 * a6 + emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
        z1 = z1 + z1 + betasq * z31;
        z2 = z2 + z2 + betasq * z32;
        z3 = z3 + z3 + betasq * z33;
        const double s3 = cc * xnoi;
        const double s2 = -0.5 * s3 / rtemsq;
        const double s4 = s3 * rtemsq;
        // Proportional to the eccentricity, so the terms that change the eccentricity vanish for a
        // circular orbit. s4 has to be known before this line.
        const double s1 = -15.0 * ecc * s4;
        const double s5 = x1 * x3 + x2 * x4;
        const double s6 = x2 * x3 + x1 * x4;
        const double s7 = x2 * x4 - x1 * x3;

        // The solar results are stored before the orientation is changed, and the change comes at
        // the end of the pass so that no solar expression sees lunar values.
        if (body == 0) {
            terms->ss1 = s1; terms->ss2 = s2; terms->ss3 = s3; terms->ss4 = s4; terms->ss5 = s5; terms->ss6 = s6; terms->ss7 = s7;
            terms->sz1 = z1; terms->sz2 = z2; terms->sz3 = z3;
            terms->sz11 = z11; terms->sz12 = z12; terms->sz13 = z13;
            terms->sz21 = z21; terms->sz22 = z22; terms->sz23 = z23;
            terms->sz31 = z31; terms->sz32 = z32; terms->sz33 = z33;
            zcosg = zcosgl;
            zsing = zsingl;
            zcosi = zcosil;
            zsini = zsinil;
            // Cosine and sine of the satellite's node minus the Moon's node, by the
            // angle-difference formulas. The Moon's node angle itself is never needed.
            zcosh = zcoshl * cnodm + zsinhl * snodm;
            zsinh = snodm * zcoshl - cnodm * zsinhl;
            cc = C1L;
        } else {
            terms->s1 = s1; terms->s2 = s2; terms->s3 = s3; terms->s4 = s4; terms->s5 = s5; terms->s6 = s6; terms->s7 = s7;
            terms->z1 = z1; terms->z2 = z2; terms->z3 = z3;
            terms->z11 = z11; terms->z12 = z12; terms->z13 = z13;
            terms->z21 = z21; terms->z22 = z22; terms->z23 = z23;
            terms->z31 = z31; terms->z32 = z32; terms->z33 = z33;
        }
    }

    // Mean anomalies of the Moon and the Sun at epoch. sgp4_lunisolar_periodics advances them
    // linearly, so they must refer to the same instant as the satellite's elements.
    ls->zmol = std::fmod(4.7199672 + 0.22997150 * day - gam, TWOPI);
    ls->zmos = std::fmod(6.2565837 + 0.017201977 * day, TWOPI);

    // Solar coefficients. In each pair, the 2 multiplies the cosine-like factor of twice the
    // body's true anomaly and the 3 the sine-like one, while a 4 multiplies the plain sine and
    // brings in the eccentricity of the body's orbit. The node terms are not yet divided by sin i.
    ls->se2 = 2.0 * terms->ss1 * terms->ss6;
    ls->se3 = 2.0 * terms->ss1 * terms->ss7;
    ls->si2 = 2.0 * terms->ss2 * terms->sz12;
    ls->si3 = 2.0 * terms->ss2 * (terms->sz13 - terms->sz11);
    ls->sl2 = -2.0 * terms->ss3 * terms->sz2;
    ls->sl3 = -2.0 * terms->ss3 * (terms->sz3 - terms->sz1);
    ls->sl4 = -2.0 * terms->ss3 * (-21.0 - 9.0 * emsq) * ZES;
    ls->sgh2 = 2.0 * terms->ss4 * terms->sz32;
    ls->sgh3 = 2.0 * terms->ss4 * (terms->sz33 - terms->sz31);
    ls->sgh4 = -18.0 * terms->ss4 * ZES;
    ls->sh2 = -2.0 * terms->ss2 * terms->sz22;
    ls->sh3 = -2.0 * terms->ss2 * (terms->sz23 - terms->sz21);

    // Lunar counterparts, formed by the same expressions from the second pass with ZEL in place of
    // ZES. An edit to one block has to be mirrored in the other.
    ls->ee2 = 2.0 * terms->s1 * terms->s6;
    ls->e3 = 2.0 * terms->s1 * terms->s7;
    ls->xi2 = 2.0 * terms->s2 * terms->z12;
    ls->xi3 = 2.0 * terms->s2 * (terms->z13 - terms->z11);
    ls->xl2 = -2.0 * terms->s3 * terms->z2;
    ls->xl3 = -2.0 * terms->s3 * (terms->z3 - terms->z1);
    ls->xl4 = -2.0 * terms->s3 * (-21.0 - 9.0 * emsq) * ZEL;
    ls->xgh2 = 2.0 * terms->s4 * terms->z32;
    ls->xgh3 = 2.0 * terms->s4 * (terms->z33 - terms->z31);
    ls->xgh4 = -18.0 * terms->s4 * ZEL;
    ls->xh2 = -2.0 * terms->s2 * terms->z22;
    ls->xh3 = -2.0 * terms->s2 * (terms->z23 - terms->z21);
}

// Adds the lunar and solar periodic terms at t minutes from epoch to the five elements in place.
// Nothing is subtracted for the epoch, so the corrections are generally not zero at t = 0. The
// inclination may come out negative, and sgp4_propagate deals with that afterwards.
void sgp4_lunisolar_periodics(const sgp4_lunisolar &ls, double t, double *ep, double *inclp, double *nodep,
                              double *argpp, double *mp)
{
    /* Sun */
    double zm = ls.zmos + ZNS * t;
    // True anomaly from mean anomaly to first order in the eccentricity. This avoids solving
    // Kepler's equation and suits the small eccentricities of the Sun's and Moon's orbits.
    double zf = zm + 2.0 * ZES * std::sin(zm);
    double sinzf = std::sin(zf);
    // f2 equals -cos(2 zf) / 4 and f3 equals -sin(2 zf) / 4. With zf = 0 they are -0.25 and 0, so
    // just the coefficients ending in 2 contribute.
    double f2 = 0.5 * sinzf * sinzf - 0.25;
    double f3 = -0.5 * sinzf * std::cos(zf);
    const double ses = ls.se2 * f2 + ls.se3 * f3;
    const double sis = ls.si2 * f2 + ls.si3 * f3;
    const double sls = ls.sl2 * f2 + ls.sl3 * f3 + ls.sl4 * sinzf;
    const double sghs = ls.sgh2 * f2 + ls.sgh3 * f3 + ls.sgh4 * sinzf;
    const double shs = ls.sh2 * f2 + ls.sh3 * f3;
    /* Moon */
    zm = ls.zmol + ZNL * t;
    zf = zm + 2.0 * ZEL * std::sin(zm);
    sinzf = std::sin(zf);
    f2 = 0.5 * sinzf * sinzf - 0.25;
    f3 = -0.5 * sinzf * std::cos(zf);
    const double sel = ls.ee2 * f2 + ls.e3 * f3;
    const double sil = ls.xi2 * f2 + ls.xi3 * f3;
    const double sll = ls.xl2 * f2 + ls.xl3 * f3 + ls.xl4 * sinzf;
    const double sghl = ls.xgh2 * f2 + ls.xgh3 * f3 + ls.xgh4 * sinzf;
    const double shll = ls.xh2 * f2 + ls.xh3 * f3;

    const double pe = ses + sel;
    const double pinc = sis + sil;
    const double pl = sls + sll;
    double pgh = sghs + sghl;
    double ph = shs + shll;

    *inclp += pinc;
    *ep += pe;
    // Taken after the inclination has been corrected, as is the choice of branch below. Using the
    // value from before the correction would shift the point where the two forms change over.
    const double sinip = std::sin(*inclp);
    const double cosip = std::cos(*inclp);

    if (*inclp >= LYDDANE_INCLINATION) {
        // The division gives the true change of the node and is the reason this form is kept for
        // larger inclinations. The next line relies on the divided value when it removes the
        // node's share from the perigee.
        ph = ph / sinip;
        pgh = pgh - cosip * ph;
        *argpp += pgh;
        *nodep += ph;
        *mp += pl;
    } else {
        // For small inclinations the node itself is poorly defined, so the correction is applied
        // to sin i sin(node) and sin i cos(node). Both stay regular through zero, and no division
        // by sin i occurs.
        const double sinop = std::sin(*nodep);
        const double cosop = std::cos(*nodep);
        double alfdp = sinip * sinop;
        double betdp = sinip * cosop;
        const double dalf = ph * cosop + pinc * cosip * sinop;
        const double dbet = -ph * sinop + pinc * cosip * cosop;
        alfdp += dalf;
        betdp += dbet;
        *nodep = std::fmod(*nodep, TWOPI);
        // This sum of mean anomaly, perigee and node, the last weighted by cos i, is corrected as
        // a whole. The perigee is obtained from it at the end, once the new node and mean anomaly
        // are known. Because the node enters with a weight, a stray whole turn in it would change
        // the result.
        double xls = *mp + *argpp + cosip * *nodep;
        const double dls = pl + pgh - pinc * *nodep * sinip;
        xls += dls;
        const double xnoh = *nodep;
        *nodep = std::atan2(alfdp, betdp);
        // atan2 returns an angle within half a turn of zero, so the node may have jumped by a
        // whole turn. If the old node was 6.2 and the new one is -0.05, they differ by 6.25, more
        // than π, and adding 2π gives 6.233.
        if (std::fabs(xnoh - *nodep) > PI) {
            if (*nodep < xnoh)
                *nodep += TWOPI;
            else
                *nodep -= TWOPI;
        }
        *mp += pl;
        *argpp = xls - *mp - cosip * *nodep;
    }
}

// Sums the Sun's and the Moon's steady contributions into five rates per minute. Incl must be the
// same inclination as was given to sgp4_lunisolar_of, since the terms already depend on it.
sgp4_deep_secular sgp4_deep_secular_of(const sgp4_lunisolar_terms &terms, double ecc, double incl)
{
    const double emsq = ecc * ecc;
    const double sinim = std::sin(incl);
    const double cosim = std::cos(incl);
    // The node rates contain a division by sin i, which grows without bound towards 0 and 180
    // degrees. Within three degrees of either, the node terms of both bodies are set to zero
    // before that division.
    const bool near_equatorial = incl < NEAR_EQUATORIAL || incl > PI - NEAR_EQUATORIAL;

    /* Sun */
    const double ses = terms.ss1 * ZNS * terms.ss5;
    const double sis = terms.ss2 * ZNS * (terms.sz11 + terms.sz13);
    const double sls = -ZNS * terms.ss3 * (terms.sz1 + terms.sz3 - 14.0 - 6.0 * emsq);
    const double sghs = terms.ss4 * ZNS * (terms.sz31 + terms.sz33 - 6.0);
    double shs = -ZNS * terms.ss2 * (terms.sz21 + terms.sz23);
    if (near_equatorial) shs = 0.0;
    // An exact test is enough: near the equator the numerator is already zero, and this guards the
    // one remaining case, zero divided by zero at an inclination of exactly 0.
    if (sinim != 0.0) shs = shs / sinim;
    const double sgs = sghs - cosim * shs;

    /* Moon */
    sgp4_deep_secular d{};
    d.dedt = ses + terms.s1 * ZNL * terms.s5;
    d.didt = sis + terms.s2 * ZNL * (terms.z11 + terms.z13);
    d.dmdt = sls - ZNL * terms.s3 * (terms.z1 + terms.z3 - 14.0 - 6.0 * emsq);
    const double sghl = terms.s4 * ZNL * (terms.z31 + terms.z33 - 6.0);
    double shll = -ZNL * terms.s2 * (terms.z21 + terms.z23);
    if (near_equatorial) shll = 0.0;
    d.domdt = sgs + sghl;
    d.dnodt = shs;
    if (sinim != 0.0) {
        d.domdt = d.domdt - cosim / sinim * shll;
        d.dnodt = d.dnodt + shll / sinim;
    }
    return d;
}

// Decides whether the orbit keeps step with the Earth's rotation, and if so prepares the force
// coefficients, starting angle and rate that sgp4_resonance_integrate needs. For other orbits it
// returns with the remaining fields zero.
sgp4_resonance sgp4_resonance_of(const sgp4_elements &el, const sgp4_epoch_orbit &o, const sgp4_secular &sec,
                                 const sgp4_deep_secular &ds, double gsto)
{
    sgp4_resonance r{};
    const double nm = o.no;
    const double em = el.ecco;
    r.kind = SGP4_NO_RESONANCE;
    if (nm < SYNC_HIGH && nm > SYNC_LOW) r.kind = SGP4_SYNCHRONOUS;
    // The half-day case also needs a large eccentricity. Two revolutions per day is 0.00873
    // rad/min: with eccentricity 0.7 it counts as resonant, with 0.1 it does not.
    if (nm >= HALF_DAY_LOW && nm <= HALF_DAY_HIGH && em >= HALF_DAY_MIN_ECC) r.kind = SGP4_HALF_DAY;
    if (r.kind == SGP4_NO_RESONANCE) return r;

    const double sinim = o.sinio;
    const double cosim = o.cosio;
    const double emsq = o.eccsq;
    const double theta = std::fmod(gsto, TWOPI);
    // By Kepler's third law this is the reciprocal of the semi-major axis in Earth radii. Each
    // extra factor of it below stands for one more degree of the gravity field.
    const double aonv = std::pow(nm / SGP4_XKE, X2O3);

    if (r.kind == SGP4_HALF_DAY) {
        const double cosisq = cosim * cosim;
        const double eoc = em * emsq;
        const double g201 = -0.306 - (em - 0.64) * 0.440;
        double g211, g310, g322, g410, g422, g520;
        // Eccentricity functions as polynomial fits that hold over separate ranges. An
        // eccentricity of exactly 0.65 uses the first set. g520 has a further break at 0.715, and
        // the group after this one changes at 0.7, where exactly 0.7 takes the second set.
        if (em <= 0.65) {
            g211 = 3.616 - 13.2470 * em + 16.2900 * emsq;
            g310 = -19.302 + 117.3900 * em - 228.4190 * emsq + 156.5910 * eoc;
            g322 = -18.9068 + 109.7927 * em - 214.6334 * emsq + 146.5816 * eoc;
            g410 = -41.122 + 242.6940 * em - 471.0940 * emsq + 313.9530 * eoc;
            g422 = -146.407 + 841.8800 * em - 1629.014 * emsq + 1083.4350 * eoc;
            g520 = -532.114 + 3017.977 * em - 5740.032 * emsq + 3708.2760 * eoc;
        } else {
            g211 = -72.099 + 331.819 * em - 508.738 * emsq + 266.724 * eoc;
            g310 = -346.844 + 1582.851 * em - 2415.925 * emsq + 1246.113 * eoc;
            g322 = -342.585 + 1554.908 * em - 2366.899 * emsq + 1215.972 * eoc;
            g410 = -1052.797 + 4758.686 * em - 7193.992 * emsq + 3651.957 * eoc;
            g422 = -3581.690 + 16178.110 * em - 24462.770 * emsq + 12422.520 * eoc;
            if (em > 0.715)
                g520 = -5149.66 + 29936.92 * em - 54087.36 * emsq + 31324.56 * eoc;
            else
                g520 = 1464.74 - 4664.75 * em + 3763.64 * emsq;
        }
        double g533, g521, g532;
        if (em < 0.7) {
            g533 = -919.22770 + 4988.6100 * em - 9064.7700 * emsq + 5542.21 * eoc;
            g521 = -822.71072 + 4568.6173 * em - 8491.4146 * emsq + 5337.524 * eoc;
            g532 = -853.66600 + 4690.2500 * em - 8624.7700 * emsq + 5341.4 * eoc;
        } else {
            g533 = -37995.780 + 161616.52 * em - 229838.20 * emsq + 109377.94 * eoc;
            g521 = -51752.104 + 218913.95 * em - 309468.16 * emsq + 146349.42 * eoc;
            g532 = -40023.880 + 170470.89 * em - 242699.48 * emsq + 115605.82 * eoc;
        }

        const double sini2 = sinim * sinim;
        // Functions of inclination alone. f441 is built from f220, so the latter must be computed
        // first.
        const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
        const double f221 = 1.5 * sini2;
        const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
        const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
        const double f441 = 35.0 * sini2 * f220;
        const double f442 = 39.3750 * sini2 * sini2;
        const double f522 = 9.84375 * sinim *
                            (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) +
                             0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
        const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                     6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
        const double f542 = 29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
        const double f543 = 29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
        const double xno2 = nm * nm;
        const double ainv2 = aonv * aonv;
        // temp1 starts at 3 n² / a² and gains one factor of 1/a before each higher degree, so
        // these blocks depend on their order. The terms with twice the longitude in their argument
        // carry an additional factor of 2.
        double temp1 = 3.0 * xno2 * ainv2;
        double temp = temp1 * ROOT22;
        r.d2201 = temp * f220 * g201;
        r.d2211 = temp * f221 * g211;
        temp1 = temp1 * aonv;
        temp = temp1 * ROOT32;
        r.d3210 = temp * f321 * g310;
        r.d3222 = temp * f322 * g322;
        temp1 = temp1 * aonv;
        temp = 2.0 * temp1 * ROOT44;
        r.d4410 = temp * f441 * g410;
        r.d4422 = temp * f442 * g422;
        temp1 = temp1 * aonv;
        temp = temp1 * ROOT52;
        r.d5220 = temp * f522 * g520;
        r.d5232 = temp * f523 * g532;
        temp = 2.0 * temp1 * ROOT54;
        r.d5421 = temp * f542 * g521;
        r.d5433 = temp * f543 * g533;
        // Resonance angle of the half-day case: mean anomaly plus twice the node minus twice the
        // sidereal angle. sgp4_mean_at inverts exactly this combination to get the mean anomaly
        // back, so the two must agree.
        r.xlamo = std::fmod(el.mo + el.nodeo + el.nodeo - theta - theta, TWOPI);
        // Rate of that angle with the mean motion taken out. The integrator adds its current mean
        // motion to it, which at epoch gives back the full rate.
        r.xfact = sec.mdot + ds.dmdt + 2.0 * (sec.nodedot + ds.dnodt - RPTIM) - o.no;
    } else {
        const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
        const double g310 = 1.0 + 2.0 * emsq;
        const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
        const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
        const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
        double f330 = 1.0 + cosim;
        f330 = 1.875 * f330 * f330 * f330;
        // The local del1 is a common factor, distinct from the field of the same name. All three
        // fields are formed from the local value.
        const double del1 = 3.0 * nm * nm * aonv * aonv;
        r.del2 = 2.0 * del1 * f220 * g200 * Q22;
        r.del3 = 3.0 * del1 * f330 * g300 * Q33 * aonv;
        r.del1 = del1 * f311 * g310 * Q31 * aonv;
        // With one revolution per day the angle is mean anomaly plus node plus perigee minus the
        // sidereal angle. Perigee is part of it here, so its rates also enter xfact.
        r.xlamo = std::fmod(el.mo + el.nodeo + el.argpo - theta, TWOPI);
        r.xfact = sec.mdot + sec.xpidot - RPTIM + ds.dmdt + ds.domdt + ds.dnodt - o.no;
    }
    return r;
}

// Prepares everything that does not depend on time. Each stage reads results of earlier ones: the
// orbit feeds the secular rates, both feed the drag, and for long periods the lunar and solar
// terms feed the deep rates and then the resonance. The error is returned and also stored, and
// sgp4_propagate refuses a model that carries one.
int sgp4_init(const element_set &set, sgp4_model *m)
{
    *m = sgp4_model{};
    m->el = sgp4_elements_of(set);
    const sgp4_elements &el = m->el;
    if (!all_finite(el))
        m->init_error = SGP4_NOT_FINITE;
    else if (!(el.ecco >= 0.0 && el.ecco < 1.0))
        m->init_error = SGP4_MEAN_ECCENTRICITY;
    else if (!(el.no_kozai > 0.0))
        m->init_error = SGP4_MEAN_MOTION;
    // Leaving here keeps the later stages from dividing by a zero mean motion or taking the root
    // of a negative number. The remaining fields stay zero.
    if (m->init_error != SGP4_OK) return m->init_error;

    m->orbit = sgp4_epoch_orbit_of(el);
    m->sec = sgp4_secular_rates_of(m->orbit);
    m->drag = sgp4_drag_of(el, m->orbit, m->sec);
    sgp4_long_period_coefficients(m->orbit.sinio, m->orbit.cosio, &m->xlcof, &m->aycof);
    m->gsto = gmst82(el.epoch_mjd);

    // The period is judged from the recovered mean motion and not from the Kozai value, so an
    // orbit close to the limit may fall on the other side of what its catalogue entry suggests.
    m->deep_space = TWOPI / m->orbit.no >= SGP4_DEEP_SPACE_MINUTES;
    if (m->deep_space) {
        // Overrides the choice sgp4_drag_of made from perigee height; deep-space orbits keep just
        // the lowest-order drag terms.
        m->drag.simple = true;
        sgp4_lunisolar_terms terms{};
        sgp4_lunisolar_of(el.epoch_mjd, el.ecco, el.argpo, el.inclo, el.nodeo, m->orbit.no, &m->ls, &terms);
        m->ds = sgp4_deep_secular_of(terms, el.ecco, el.inclo);
        m->res = sgp4_resonance_of(el, m->orbit, m->sec, m->ds, m->gsto);
    }

    /* Elements too extreme for finite arithmetic (a mean motion so small
     * that the orbit's size overflows, say) are caught here. */
    const double checks[] = {m->orbit.no,  m->orbit.ao,   m->drag.cc1,  m->drag.cc4,   m->drag.cc5,
                             m->drag.d4,   m->drag.t5cof, m->drag.xmcof, m->sec.mdot,  m->sec.nodedot,
                             m->sec.argpdot, m->ds.dedt,  m->ds.didt,   m->ds.dmdt,    m->ds.dnodt,
                             m->ds.domdt,  m->ls.se2,     m->ls.ee2,    m->ls.sl2,     m->ls.xl2,
                             m->res.xfact, m->res.d5433,  m->res.del3};
    // For near-Earth orbits the lunar, solar and resonance entries are still zero and pass. One
    // non-finite value is enough to mark the whole model as unusable.
    for (double c : checks)
        if (!std::isfinite(c)) m->init_error = SGP4_NOT_FINITE;
    return m->init_error;
}

// Follows the resonance angle and mean motion from epoch in fixed steps, then covers the rest of
// the interval with one Taylor expansion. The memo, which may be null, lets a later call resume
// from the furthest step reached. It holds nothing that identifies the model, so a memo must be
// used with one model only.
void sgp4_resonance_integrate(const sgp4_resonance &res, double no, double argpo, double argpdot, double t,
                              double *xni_out, double *xli_out, sgp4_memo *memo)
{
    const double delt = t > 0.0 ? SGP4_RESONANCE_STEP : -SGP4_RESONANCE_STEP;
    const double step2 = 0.5 * SGP4_RESONANCE_STEP * SGP4_RESONANCE_STEP;
    double atime = 0.0;
    double xni = no;
    double xli = res.xlamo;
    double xndt = 0.0, xldot = 0.0, xnddt = 0.0;
    /* |t| <= SGP4_MAX_MINUTES bounds the steps; the count is fixed
     * before the loop so that no rounding of atime can prolong it. */
    const long steps = static_cast<long>(std::fabs(t) / SGP4_RESONANCE_STEP);
    long k = 0;
    // Resuming is allowed when the stored run went in the same direction and does not lie beyond
    // t. Otherwise integration starts again at epoch. The stored values are the full state at a
    // step boundary, so a resumed run follows the same steps as a fresh one.
    if (memo != nullptr && memo->steps > 0 && memo->sign == delt && memo->steps <= steps) {
        k = memo->steps;
        atime = memo->atime;
        xni = memo->xni;
        xli = memo->xli;
    }
    // Derivatives are evaluated before the exit test, so on leaving they belong to the last step
    // boundary, where the final expansion needs them. Testing first would leave them one step old,
    // or zero when no step is taken.
    for (;; k++) {
        if (res.kind == SGP4_SYNCHRONOUS) {
            xndt = res.del1 * std::sin(xli - FASX2) + res.del2 * std::sin(2.0 * (xli - FASX4)) +
                   res.del3 * std::sin(3.0 * (xli - FASX6));
            xldot = xni + res.xfact;
            xnddt = res.del1 * std::cos(xli - FASX2) + 2.0 * res.del2 * std::cos(2.0 * (xli - FASX4)) +
                    3.0 * res.del3 * std::cos(3.0 * (xli - FASX6));
            // The sums above are derivatives with respect to the angle; multiplying by its rate
            // turns them into a derivative with respect to time.
            xnddt = xnddt * xldot;
        } else {
            // Perigee is advanced by its near-Earth rate to the current step time, not to t,
            // because the forces are evaluated at that step.
            const double xomi = argpo + argpdot * atime;
            const double x2omi = xomi + xomi;
            const double x2li = xli + xli;
            xndt = res.d2201 * std::sin(x2omi + xli - G22) + res.d2211 * std::sin(xli - G22) +
                   res.d3210 * std::sin(xomi + xli - G32) + res.d3222 * std::sin(-xomi + xli - G32) +
                   res.d4410 * std::sin(x2omi + x2li - G44) + res.d4422 * std::sin(x2li - G44) +
                   res.d5220 * std::sin(xomi + xli - G52) + res.d5232 * std::sin(-xomi + xli - G52) +
                   res.d5421 * std::sin(xomi + x2li - G54) + res.d5433 * std::sin(-xomi + x2li - G54);
            xldot = xni + res.xfact;
            // Differentiating with respect to xli brings out a factor of 2 for each term that
            // contains twice the angle, which is why those four are grouped.
            xnddt = res.d2201 * std::cos(x2omi + xli - G22) + res.d2211 * std::cos(xli - G22) +
                    res.d3210 * std::cos(xomi + xli - G32) + res.d3222 * std::cos(-xomi + xli - G32) +
                    res.d5220 * std::cos(xomi + xli - G52) + res.d5232 * std::cos(-xomi + xli - G52) +
                    2.0 * (res.d4410 * std::cos(x2omi + x2li - G44) + res.d4422 * std::cos(x2li - G44) +
                           res.d5421 * std::cos(xomi + x2li - G54) + res.d5433 * std::cos(-xomi + x2li - G54));
            xnddt = xnddt * xldot;
        }
        if (k >= steps || !(std::fabs(t - atime) >= SGP4_RESONANCE_STEP)) break;
        xli = xli + xldot * delt + xndt * step2;
        xni = xni + xndt * delt + xnddt * step2;
        atime = atime + delt;
    }
    // Stores the step boundary and not the value at t, so the memo does not depend on the
    // fractional part of the request. A shorter run in the same direction leaves a longer stored
    // one in place, while a run in the other direction replaces it.
    if (memo != nullptr && k > 0 && (memo->sign != delt || k > memo->steps)) *memo = {k, delt, atime, xni, xli};
    const double ft = t - atime;
    *xni_out = xni + xndt * ft + xnddt * ft * ft * 0.5;
    *xli_out = xli + xldot * ft + xndt * ft * ft * 0.5;
}

// Carries the epoch elements to time t with the steady, drag, lunar-solar and resonance effects,
// leaving the periodic terms to sgp4_propagate. The output is written once all tests have passed,
// so on an error it keeps its former contents.
int sgp4_mean_at(const sgp4_model &m, double t, sgp4_mean *mean, sgp4_memo *memo)
{
    const sgp4_elements &el = m.el;
    const sgp4_drag &d = m.drag;
    const double xmdf = el.mo + m.sec.mdot * t;
    const double argpdf = el.argpo + m.sec.argpdot * t;
    const double nodedf = el.nodeo + m.sec.nodedot * t;
    double argpm = argpdf;
    double mm = xmdf;
    const double t2 = t * t;
    double nodem = nodedf + d.nodecf * t2;
    // tempa scales the semi-major axis and is squared when applied, tempe is subtracted from the
    // eccentricity, and templ is later multiplied by the mean motion to advance the longitude.
    double tempa = 1.0 - d.cc1 * t;
    double tempe = el.bstar * d.cc4 * t;
    double templ = d.t2cof * t2;

    if (!d.simple) {
        const double delomg = d.omgcof * t;
        const double delmtemp = 1.0 + d.eta * std::cos(xmdf);
        const double delm = d.xmcof * (delmtemp * delmtemp * delmtemp - d.delmo);
        const double temp = delomg + delm;
        // The same amount is added to the mean anomaly and taken from the perigee, so the position
        // along the orbit, counted from the node, is unchanged by this correction.
        mm = xmdf + temp;
        argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        tempa = tempa - d.d2 * t2 - d.d3 * t3 - d.d4 * t4;
        // Uses the mean anomaly after the correction above, against its sine at epoch.
        tempe = tempe + el.bstar * d.cc5 * (std::sin(mm) - d.sinmao);
        templ = templ + d.t3cof * t3 + t4 * (d.t4cof + t * d.t5cof);
    }

    double nm = m.orbit.no;
    double em = el.ecco;
    double inclm = el.inclo;
    if (m.deep_space) {
        em += m.ds.dedt * t;
        inclm += m.ds.didt * t;
        argpm += m.ds.domdt * t;
        nodem += m.ds.dnodt * t;
        mm += m.ds.dmdt * t;
        if (m.res.kind != SGP4_NO_RESONANCE) {
            // The resonance must come after the node and perigee have received their lunar and
            // solar rates, because the mean anomaly is obtained by taking those angles out of the
            // resonance angle. It replaces the value accumulated so far.
            const double theta = std::fmod(m.gsto + t * RPTIM, TWOPI);
            double xni = 0.0, xl = 0.0;
            sgp4_resonance_integrate(m.res, m.orbit.no, el.argpo, m.sec.argpdot, t, &xni, &xl, memo);
            if (m.res.kind == SGP4_HALF_DAY)
                mm = xl - 2.0 * nodem + 2.0 * theta;
            else
                mm = xl - nodem - argpm + theta;
            nm = m.orbit.no + (xni - m.orbit.no);
        }
    }

    if (!std::isfinite(nm) || !std::isfinite(em) || !std::isfinite(mm)) return SGP4_NOT_FINITE;
    if (!(nm > 0.0)) return SGP4_MEAN_MOTION;
    /* (ke / n)^(2/3): the epoch orbit's ao where n is its own (no
     * resonance), the same value */
    const double am = (nm == m.orbit.no ? m.orbit.ao : std::pow(SGP4_XKE / nm, X2O3)) * tempa * tempa;
    // Drag changed the axis, so the mean motion is derived from it again. A shrinking orbit gives
    // a smaller axis and a faster motion.
    nm = SGP4_XKE / std::pow(am, 1.5);
    em -= tempe;
    // A value of -0.0005 passes and is raised to 1e-6 on the next line, while -0.002 is rejected.
    // Written as a negated condition, the test also rejects NaN.
    if (!(em < 1.0 && em >= LOWEST_MEAN_ECC)) return SGP4_MEAN_ECCENTRICITY;
    if (em < MIN_MEAN_ECC) em = MIN_MEAN_ECC;
    mm += m.orbit.no * templ;
    // The total longitude is formed before the angles are reduced, and the mean anomaly is then
    // taken back out of the reduced values, so the four angles stay consistent up to whole turns.
    // Reduced angles may be negative.
    double xlm = mm + argpm + nodem;

    nodem = std::fmod(nodem, TWOPI);
    argpm = std::fmod(argpm, TWOPI);
    xlm = std::fmod(xlm, TWOPI);
    mm = std::fmod(xlm - argpm - nodem, TWOPI);

    mean->am = am;
    mean->nm = nm;
    mean->em = em;
    mean->inclm = inclm;
    mean->nodem = nodem;
    mean->argpm = argpm;
    mean->mm = mm;
    return SGP4_OK;
}

// Solves u = E - axnl sin E + aynl cos E for the angle E by Newton's method, starting at u. It
// reports no failure: if the iteration limit is reached, the last values are returned.
void sgp4_kepler(double u, double axnl, double aynl, double *sineo1, double *coseo1)
{
    double eo1 = u;
    // The starting value just has to exceed the tolerance, so that the loop is entered.
    double tem5 = 9999.9;
    double s = std::sin(eo1), c = std::cos(eo1);
    for (int k = 1; std::fabs(tem5) >= KEPLER_TOLERANCE && k <= SGP4_KEPLER_ITERATIONS; k++) {
        s = std::sin(eo1);
        c = std::cos(eo1);
        // The variable first holds the derivative and then the correction. With axnl = 0.99, aynl
        // = 0 and E = u = 0.1 the derivative is about 0.0149 and the raw correction about 6.6 rad,
        // which the next step limits to 0.95.
        tem5 = 1.0 - c * axnl - s * aynl;
        tem5 = (u - aynl * c + axnl * s - eo1) / tem5;
        if (std::fabs(tem5) >= KEPLER_MAX_STEP) tem5 = tem5 > 0.0 ? KEPLER_MAX_STEP : -KEPLER_MAX_STEP;
        eo1 = eo1 + tem5;
    }
    *sineo1 = s;
    *coseo1 = c;
}

// Gives position in km and velocity in km/s at the requested time. Mean elements come from
// sgp4_mean_at, deep-space orbits then receive lunar and solar periodics, and long-period, Kepler
// and short-period steps follow in that order. The model is not modified; the memo, if given, is
// the one thing a call may update.
sgp4_state sgp4_propagate(const sgp4_model &m, double minutes, sgp4_memo *memo)
{
    const double t = minutes;
    if (m.init_error != SGP4_OK) return failed(t, m.init_error);
    // The negated comparison rejects NaN as well as times that are too large. It must precede the
    // mean elements because the number of resonance steps is derived from t.
    if (!(std::fabs(t) <= SGP4_MAX_MINUTES)) return failed(t, SGP4_TIME_RANGE);

    sgp4_mean mean{};
    const int mean_error = sgp4_mean_at(m, t, &mean, memo);
    if (mean_error != SGP4_OK) return failed(t, mean_error);
    const double am = mean.am;
    const double nm = mean.nm;

    double ep = mean.em;
    double xincp = mean.inclm;
    double argpp = mean.argpm;
    double nodep = mean.nodem;
    double mp = mean.mm;
    double sinip = std::sin(xincp);
    double cosip = std::cos(xincp);
    double aycof = m.aycof, xlcof = m.xlcof;
    double con41 = m.orbit.con41, x1mth2 = m.orbit.x1mth2, x7thm1 = m.orbit.x7thm1;
    if (m.deep_space) {
        sgp4_lunisolar_periodics(m.ls, t, &ep, &xincp, &nodep, &argpp, &mp);
        // A negative inclination describes the same plane as a positive one with the node turned
        // by half a circle. Taking that half circle from the perigee keeps the sum of the two
        // angles unchanged.
        if (xincp < 0.0) {
            xincp = -xincp;
            nodep += PI;
            argpp -= PI;
        }
        if (!(ep >= 0.0 && ep <= 1.0)) return failed(t, SGP4_PERTURBED_ECCENTRICITY);
        sinip = std::sin(xincp);
        cosip = std::cos(xincp);
        // These coefficients and the three inclination polynomials below were prepared for the
        // epoch inclination, so they are formed again for the perturbed one. Near-Earth orbits
        // keep the prepared values.
        sgp4_long_period_coefficients(sinip, cosip, &xlcof, &aycof);
        const double cosisq = cosip * cosip;
        con41 = 3.0 * cosisq - 1.0;
        x1mth2 = 1.0 - cosisq;
        x7thm1 = 7.0 * cosisq - 1.0;
    }

    /* Long-period terms */
    const double axnl = ep * std::cos(argpp);
    double temp = 1.0 / (am * (1.0 - ep * ep));
    const double aynl = ep * std::sin(argpp) + temp * aycof;
    const double xl = mp + argpp + nodep + temp * xlcof * axnl;

    // The angle from the node to the mean position. Taking the node out leaves the right-hand side
    // of the Kepler equation solved next.
    const double u = std::fmod(xl - nodep, TWOPI);
    double sineo1 = 0.0, coseo1 = 0.0;
    sgp4_kepler(u, axnl, aynl, &sineo1, &coseo1);

    /* Short-period terms */
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    // Square of the eccentricity after the long-period terms, which can differ from ep². It may
    // exceed 1, making the semi-latus rectum negative, and the test below stops that before the
    // square roots.
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1.0 - el2);
    if (!(pl >= 0.0)) return failed(t, SGP4_SEMI_LATUS_RECTUM);

    const double rl = am * (1.0 - ecose);
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    // Sine and cosine of the angle from the node to the satellite, obtained from the eccentric
    // solution without computing the true anomaly. The double angles below come from these two by
    // identities.
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    double su = std::atan2(sinu, cosu);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    temp = 1.0 / pl;
    const double temp1 = 0.5 * SGP4_J2 * temp;
    const double temp2 = temp1 * temp;

    // Oblateness corrections that repeat twice per orbit are applied to radius, angle, node,
    // inclination and both velocity parts. They use the uncorrected sinu and cosu throughout, so
    // changing su below does not feed back into them.
    const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41) + 0.5 * temp1 * x1mth2 * cos2u;
    su = su - 0.25 * temp2 * x7thm1 * sin2u;
    const double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
    const double xinc = xincp + 1.5 * temp2 * cosip * sinip * cos2u;
    // Dividing by ke brings the mean motion, in rad/min, to the same units as rdotl. One factor at
    // the end then converts both velocity parts to km/s.
    const double mvt = rdotl - nm * temp1 * x1mth2 * sin2u / SGP4_XKE;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * con41) / SGP4_XKE;

    const double sinsu = std::sin(su), cossu = std::cos(su);
    const double snod = std::sin(xnode), cnod = std::cos(xnode);
    const double sini = std::sin(xinc), cosi = std::cos(xinc);
    // Builds a unit vector u towards the satellite and a vector v at right angles to it in the
    // orbit plane, along the motion. With all three angles zero, u is (1, 0, 0) and v is (0, 1,
    // 0).
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    const double ux = xmx * sinsu + cnod * cossu;
    const double uy = xmy * sinsu + snod * cossu;
    const double uz = sini * sinsu;
    const double vx = xmx * cossu - cnod * sinsu;
    const double vy = xmy * cossu - snod * sinsu;
    const double vz = sini * cossu;

    // Distances are still in Earth radii, so a value under 1 lies below the surface. NaN also
    // fails the comparison and is told apart, so that a numerical failure is not reported as a
    // decay.
    if (!(mrt >= 1.0)) return failed(t, std::isnan(mrt) ? SGP4_NOT_FINITE : SGP4_DECAYED);

    sgp4_state s{SGP4_OK, t, {}, {}};
    s.r[0] = mrt * ux * SGP4_EARTH_RADIUS;
    s.r[1] = mrt * uy * SGP4_EARTH_RADIUS;
    s.r[2] = mrt * uz * SGP4_EARTH_RADIUS;
    // The radial rate acts along u and the transverse rate along v.
    s.v[0] = (mvt * ux + rvdot * vx) * SGP4_KM_PER_S;
    s.v[1] = (mvt * uy + rvdot * vy) * SGP4_KM_PER_S;
    s.v[2] = (mvt * uz + rvdot * vz) * SGP4_KM_PER_S;
    // Catches what the earlier tests cannot see, such as an angle that became infinite although
    // the radius stayed finite.
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(s.r[k]) || !std::isfinite(s.v[k])) return failed(t, SGP4_NOT_FINITE);
    return s;
}

sgp4_state sgp4_propagate_mjd(const sgp4_model &m, double mjd, sgp4_memo *memo)
{
    return sgp4_propagate(m, (mjd - m.el.epoch_mjd) * MINUTES_PER_DAY, memo);
}
