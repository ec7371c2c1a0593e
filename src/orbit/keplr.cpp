/*
 * keplr - the orbit model.
 *
 * Mean elements with a linear change of the mean motion and secular J2
 * drift of node and perigee; Kepler's equation; an ellipsoidal Earth
 * turning with the Greenwich sidereal angle; and the view of a satellite
 * from a station. Every expression is evaluated in the order written
 * here: other programs compare these results bit for bit.
 */
#include "keplr.h"

#include <cfenv>
#include <cmath>
#include <cstdint>

#include "asserty.h"
#include "driver.h"
#include "vxfiles.h"
#ifdef ZORVEX_COUNT_EVALS
#include "findaos.h"  /* the evaluation counter */
#endif

namespace {

constexpr double SMA_FACTOR = 42241.09584;   /* km (rev/day)^(2/3): (GM)^(1/3) (86400/2 pi)^(2/3) */
constexpr double MINUS_TWO_THIRDS = -2.0 / 3.0;
constexpr double MIN_MEAN_MOTION = 0.01;     /* rev/day: floor of the decayed mean motion */
constexpr double INV_EARTH_RADIUS = 0.00015678552054360675; /* 1/6378.14 km */
constexpr double J2_RATE = 0.010203547363667752;  /* 1.5 J2 2 pi, J2 = 0.00108263 */
constexpr double REFRESH_REVS = 0.3;         /* revolutions between refreshes */
constexpr double NEWTON_TOL = 0.0017453292519943296;   /* rad, 0.1 degree */
constexpr int NEWTON_MAX = 1000;             /* corrections at most; ordinary orbits need 1-3 */
constexpr double MINUS_SIXTH = -0.16666666666666666;
constexpr double ELL_E2_NEG = -0.006694384999587949;   /* -e^2 of the ellipsoid, f = 1/298.257 */
constexpr double ELL_ONE_MINUS_E2 = 0.993305615000412; /* 1 - e^2 */
constexpr double SIDEREAL_RATE = 6.300388098665736;    /* rad/day, 1.0027379093 turns per day */
constexpr double SIDEREAL_OFFSET = 94630.0807046648;   /* rad */
constexpr double PI = 3.141592653589793;
constexpr double VIEW_REUSE_DAYS = 1.1574074074074074e-07;  /* 0.01 s */
/* Bounds within which orbit_domain_ok is known to hold. */
constexpr double ORDINARY_TIME_MAX = 1e7;    /* days, |MJD| */
constexpr double ORDINARY_RATE_MAX = 1e3;    /* rev/day and rev/day^2 */
constexpr double ORDINARY_ANGLE_MAX = 1e6;   /* rad */

/* kepler_E's series coefficients and the eccentricity they belong to. */
double kepler_memory_e = -1.0;
double kepler_c1, kepler_c2, kepler_c3;

/* Station geometry of the last full view. */
double topo_time = 0.0;
const station_record *topo_station = nullptr;
double topo_v[8];

/* Station vertical of the last Z view. */
double topoz_time = 0.0;
const station_record *topoz_station = nullptr;
double topoz_u[3];

} // namespace

void keplr_reset_memories()
{
    kepler_memory_e = -1.0;
    topo_time = 0.0;
    topo_station = nullptr;
    topoz_time = 0.0;
    topoz_station = nullptr;
}

/*
 * orbit_basis: the orbit-plane unit vectors from cur_arg_perigee (w),
 * cur_raan (O) and cur_incl (i): P toward perigee, Q 90 degrees ahead in
 * the direction of motion, both in the inertial frame.
 */
void orbit_basis(sat_record *satp)
{
    double cw = cos(satp->cur_arg_perigee), sw = sin(satp->cur_arg_perigee);
    double cO = cos(satp->cur_raan), sO = sin(satp->cur_raan);
    double ci = cos(satp->cur_incl), si = sin(satp->cur_incl);
    satp->P[0] = cw * cO - sw * ci * sO;
    satp->P[1] = sw * ci * cO + sO * cw;
    satp->P[2] = sw * si;
    satp->Q[0] = -(cw * ci * sO + cO * sw);
    satp->Q[1] = cw * ci * cO - sO * sw;
    satp->Q[2] = cw * si;
}

/*
 * _1_sat_perturb: refreshes the orbit geometry of a satellite for time t
 * (MJD): semi-major axis from the decayed mean motion, node and perigee
 * drifted by J2 from the epoch, and P and Q. Nothing happens for the
 * reserved slots, or while t lies within 0.3 revolutions (by the stored
 * mean motion) of the last refresh; a NaN there also counts as fresh.
 */
void _1_sat_perturb(double t, sat_record *satp)
{
    TRACE_MARK("keplr : _1_sat_perturb");
    if (is_reserved_slot(satp)) return;
    if (!std::isgreaterequal(std::fabs(t - satp->Tperturb) * satp->mean_motion, REFRESH_REVS)) return;
    double dt = t - satp->epoch;
    double n_cur = satp->mean_motion + dt * satp->decay;
    if (std::isless(n_cur, MIN_MEAN_MOTION)) n_cur = MIN_MEAN_MOTION;
    satp->sm_axis = SMA_FACTOR * pow(n_cur, MINUS_TWO_THIRDS);
    VX_ASSERT(satp->sm_axis != 0., "sm_axis != 0.", "keplr", 444);
    double e = satp->eccentricity, i = satp->inclination;
    double p = ((1 - e * e) * satp->sm_axis) * INV_EARTH_RADIUS;
    double node_rate = (cos(i) / (p * p)) * satp->mean_motion * -J2_RATE;
    double perigee_rate = ((sin(i) * sin(i)) * -2.5 + 2.0) / (p * p) * satp->mean_motion * J2_RATE;
    satp->cur_raan = dt * node_rate + satp->raan;
    satp->cur_arg_perigee = dt * perigee_rate + satp->arg_perigee;
    satp->cur_ecc = satp->eccentricity;
    satp->cur_incl = satp->inclination;
    satp->Tperturb = t;
    orbit_basis(satp);
}

/*
 * kepler_E: the eccentric anomaly E (rad) with E - e sin E = M for
 * eccentricity e and mean anomaly M (rad). Below e = 0.5 a closed-form
 * start, from 0.5 a three-term series (its coefficients are remembered
 * for the last e); up to e = 0.1 the start is returned, above it Newton
 * corrections follow until one is at most 0.1 degree. The corrections are
 * bounded, so no argument can make the iteration run for ever; orbits
 * with e below 1 converge long before the bound.
 */
double kepler_E(double e, double M)
{
    TRACE_MARK("keplr : kepler_E");
    double E;
    if (!std::isgreaterequal(e, 0.5)) {
        double s = (sin(M) / (1 - e * cos(M))) * e;
        E = ((s * s) * s) * -0.5 + s + M;
    } else {
        if (e != kepler_memory_e) {
            kepler_c1 = (-0.125 * e + 1) * e;
            kepler_c2 = ((e * e) * (e * e)) * MINUS_SIXTH + 0.5 * (e * e);
            kepler_c3 = ((e * e) * e) * 0.375;
            kepler_memory_e = e;
        }
        E = ((kepler_c3 * sin(3 * M) + kepler_c1 * sin(M)) + kepler_c2 * sin(2 * M)) + M;
    }
    if (std::islessequal(e, 0.1)) return E;
    for (int n = 0; n < NEWTON_MAX; ++n) {
        double d = ((E - e * sin(E)) - M) / (1 - e * cos(E));
        E = E - d;
        if (!std::isgreater(std::fabs(d), NEWTON_TOL)) break;
    }
    return E;
}

/* EA_to_M: the mean anomaly E - e sin E (rad, not reduced). */
double EA_to_M(double e, double E) { return E - sin(E) * e; }

/*
 * _1_sat_time_to_EA: the eccentric anomaly at time t (MJD), from the mean
 * anomaly advanced with the stored mean motion and decay; also stores
 * that mean anomaly reduced to 0..2 pi in cur_mean_anomaly.
 */
void _1_sat_time_to_EA(double t, sat_record *satp, double *EA)
{
    TRACE_MARK("keplr : _1_sat_time_to_EA");
    double dt = t - satp->epoch;
    double M = ((dt * satp->decay + satp->mean_motion) * dt) * TWO_PI + satp->mean_anomaly;
    satp->cur_mean_anomaly = fmod(M, TWO_PI);
    if (std::isless(M, 0.0)) satp->cur_mean_anomaly += TWO_PI;
    *EA = kepler_E(satp->cur_ecc, satp->cur_mean_anomaly);
}

/*
 * _1_sat_EA_to_IJK: stores in ijk the inertial position (km) for
 * eccentric anomaly EA (rad), from sm_axis, cur_ecc, P and Q. The time t
 * is the one EA belongs to; the position does not depend on it.
 */
void _1_sat_EA_to_IJK(double t, sat_record *satp, double EA)
{
    TRACE_MARK("keplr : _1_sat_EA_to_IJK");
    (void)t;
    double a = satp->sm_axis, e = satp->cur_ecc;
    double x = (cos(EA) - e) * a;
    double y = (sin(EA) * sqrt(1 - e * e)) * a;
    satp->ijk[0] = satp->P[0] * x + satp->Q[0] * y;
    satp->ijk[1] = satp->P[1] * x + satp->Q[1] * y;
    satp->ijk[2] = satp->P[2] * x + satp->Q[2] * y;
}

/*
 * _1_sat_time_to_IJK: refreshes the satellite for timenow (MJD, above 0)
 * and stores its inertial position in ijk. The reserved slots have no
 * position routine here: they end the run through nonexistent_routine.
 */
void _1_sat_time_to_IJK(double timenow, sat_record *satp)
{
    TRACE_MARK("keplr : _1_sat_time_to_IJK");
    VX_ASSERT(std::isgreater(timenow, 0.0), "timenow > 00000.", "keplr", 595);
    uintptr_t p = reinterpret_cast<uintptr_t>(satp);
    VX_ASSERT(p >= reinterpret_cast<uintptr_t>(&sat[0]) && p < reinterpret_cast<uintptr_t>(&sat[MAXSAT]),
              "satp>=&sat[0] && satp<&sat[MAXSAT]", "keplr", 596);
    if (is_reserved_slot(satp)) nonexistent_routine(timenow, satp);
    double E;
    _1_sat_perturb(timenow, satp);
    _1_sat_time_to_EA(timenow, satp, &E);
    _1_sat_EA_to_IJK(timenow, satp, E);
}

/*
 * time_to_GST: the Greenwich sidereal angle (rad) at time t (MJD); in
 * 0..2 pi after MJD 15019.7225, negative before.
 */
double time_to_GST(double t) { return fmod(SIDEREAL_RATE * t - SIDEREAL_OFFSET, TWO_PI); }

/*
 * process_1_station: the derived geometry of a station from its geodetic
 * latitude and height: distance from the polar axis, coordinate along
 * it, distance from the Earth's centre to the horizon plane (km), and the
 * cosine and sine of the latitude.
 */
void process_1_station(station_record *stap)
{
    TRACE_MARK("keplr : process_1_station");
    double s = sin(stap->lat), c = cos(stap->lat);
    double N = EARTH_RADIUS / sqrt((s * s) * ELL_E2_NEG + 1.0);
    stap->xy_radius = c * (N + stap->alt);
    stap->z_coord = (N * ELL_ONE_MINUS_E2 + stap->alt) * s;
    stap->plane_dist = (N * ELL_ONE_MINUS_E2 + stap->alt) * (s * s) + (c * c) * (N + stap->alt);
    stap->cos_lat = c;
    stap->sin_lat = s;
}

/* Whether a view cache made at `time` for `station` still serves. */
static bool view_fresh(double time, const station_record *station, double t, const station_record *stap)
{
    return station == stap && std::islessequal(std::fabs(t - time), VIEW_REUSE_DAYS);
}

/*
 * _1_sat_IJK_to_topo: azimuth (rad from north through east, 0..2 pi),
 * elevation (rad) and range (km) of the satellite's stored position seen
 * from the station at t. The station's geometry is reused from the last
 * call when t is within 0.01 s of it for the same station. The arcsine
 * gets its ratio held to [-1, 1]: at the zenith rounding could push it
 * just past 1.
 */
void _1_sat_IJK_to_topo(double t, sat_record *satp, station_record *stap,
                        double *az, double *el, double *range)
{
    TRACE_MARK("keplr : _1_sat_IJK_to_topo");
    if (!view_fresh(topo_time, topo_station, t, stap)) {
        double theta = time_to_GST(t) + stap->lon;
        double ct = cos(theta), st = sin(theta);
        stap->ijk[0] = stap->xy_radius * ct;
        stap->ijk[1] = stap->xy_radius * st;
        stap->ijk[2] = stap->z_coord;
        topo_v[0] = stap->sin_lat * ct;
        topo_v[1] = st * stap->sin_lat;
        topo_v[2] = -stap->cos_lat;
        topo_v[3] = -st;
        topo_v[4] = ct;
        topo_v[5] = ct * stap->cos_lat;
        topo_v[6] = st * stap->cos_lat;
        topo_v[7] = stap->sin_lat;
        topo_time = t;
        topo_station = stap;
    }
    double rJ = satp->ijk[1] - stap->ijk[1];
    double rK = satp->ijk[2] - stap->ijk[2];
    double rI = satp->ijk[0] - stap->ijk[0];
    *range = sqrt(rI * rI + rK * rK + rJ * rJ);
    double ratio = (rI * topo_v[5] + rJ * topo_v[6] + rK * topo_v[7]) / *range;
    if (std::isgreater(ratio, 1.0)) ratio = 1.0;
    if (std::isless(ratio, -1.0)) ratio = -1.0;
    *el = asin(ratio);
    double east = rJ * topo_v[4] + rI * topo_v[3];
    double south = (rK * topo_v[2] + rJ * topo_v[1]) + rI * topo_v[0];
    *az = PI - atan2(east, south);
}

/*
 * _1_sat_IJK_to_topoZ: the height (km) of the satellite's stored position
 * above the station's horizon plane at t, positive above it. Keeps its
 * own memory of the station's vertical, reused within 0.01 s.
 */
void _1_sat_IJK_to_topoZ(double t, sat_record *satp, station_record *stap, double *Z)
{
    TRACE_MARK("keplr : _1_sat_IJK_to_topoZ");
    if (!view_fresh(topoz_time, topoz_station, t, stap)) {
        double theta = time_to_GST(t) + stap->lon;
        topoz_u[0] = stap->cos_lat * cos(theta);
        topoz_u[1] = stap->cos_lat * sin(theta);
        topoz_u[2] = stap->sin_lat;
        topoz_time = t;
        topoz_station = stap;
    }
    *Z = ((satp->ijk[0] * topoz_u[0] + satp->ijk[2] * topoz_u[2]) + satp->ijk[1] * topoz_u[1]) -
         stap->plane_dist;
}

static bool in_station_table(const station_record *stap)
{
    uintptr_t p = reinterpret_cast<uintptr_t>(stap);
    return p >= reinterpret_cast<uintptr_t>(&sta[0]) && p < reinterpret_cast<uintptr_t>(&sta[MAXSTABOTH]);
}

/* _1_sat_time_to_topo: the full view (azimuth, elevation, range) at t. */
void _1_sat_time_to_topo(double t, sat_record *satp, station_record *stap,
                         double *az, double *el, double *range)
{
    TRACE_MARK("keplr : _1_sat_time_to_topo");
    VX_ASSERT(in_station_table(stap), "stap>=&sta[0] && stap<&sta[MAXSTABOTH]", "keplr", 620);
    _1_sat_time_to_IJK(t, satp);
    _1_sat_IJK_to_topo(t, satp, stap, az, el, range);
#ifdef ZORVEX_COUNT_EVALS
    ++zorvex_eval_count;
#endif
}

/* _1_sat_time_to_topoZ: the height above the horizon plane at t (km). */
void _1_sat_time_to_topoZ(double t, sat_record *satp, station_record *stap, double *Z)
{
    TRACE_MARK("keplr : _1_sat_time_to_topoZ");
    VX_ASSERT(in_station_table(stap), "stap>=&sta[0] && stap<&sta[MAXSTABOTH]", "keplr", 638);
    _1_sat_time_to_IJK(t, satp);
    _1_sat_IJK_to_topoZ(t, satp, stap, Z);
#ifdef ZORVEX_COUNT_EVALS
    ++zorvex_eval_count;
#endif
}

/*
 * sat_elements_usable: whether the stored elements can describe an
 * elliptical orbit. Every element is tested by its bit pattern before any
 * compare, since a signalling NaN traps even in a quiet compare.
 */
bool sat_elements_usable(const sat_record *satp)
{
    const double elements[] = {satp->epoch, satp->mean_anomaly, satp->mean_motion, satp->inclination,
                               satp->eccentricity, satp->arg_perigee, satp->raan};
    for (double v : elements)
        if (!double_is_finite_bits(v)) return false;
    if (!float_is_finite_bits(satp->decay)) return false;
    return satp->eccentricity >= 0.0 && satp->eccentricity < 1.0 && satp->mean_motion >= 0.0;
}

/*
 * within_ordinary_range: whether t, the record's times and its elements
 * lie where every expression of orbit_domain_ok is finite by their
 * bounds alone: |times| <= 1e7 days, mean motion in 0..1e3, |decay| <=
 * 1e3, e in [0, 1), |angles| <= 1e6. Then |dt| <= 2e7, the decayed mean
 * motion is at most 2e10, so sm_axis >= 5.7e-3 km; 1 - e*e >= 2^-52
 * gives p*p >= 4e-44 (no division by zero), both rates stay below 1e45
 * and the drifted angles below 1e53. Only bit tests and compares of
 * finite values, so nothing can trap.
 */
static bool within_ordinary_range(const sat_record *satp, double t)
{
    const double times[] = {t, satp->epoch, satp->Tperturb};
    for (double v : times)
        if (!double_is_finite_bits(v) || !(std::fabs(v) <= ORDINARY_TIME_MAX)) return false;
    const double angles[] = {satp->mean_anomaly, satp->inclination, satp->arg_perigee, satp->raan};
    for (double v : angles)
        if (!double_is_finite_bits(v) || !(std::fabs(v) <= ORDINARY_ANGLE_MAX)) return false;
    double n = satp->mean_motion, e = satp->eccentricity;
    if (!double_is_finite_bits(n) || !double_is_finite_bits(e) || !float_is_finite_bits(satp->decay)) return false;
    return n >= 0.0 && n <= ORDINARY_RATE_MAX && std::fabs(satp->decay) <= ORDINARY_RATE_MAX && e >= 0.0 && e < 1.0;
}

/*
 * orbit_domain_ok: whether refreshing the satellite and computing its
 * mean anomaly at time t stay finite. The same expressions as the model
 * are evaluated with the traps held, and the raised flags are read; the
 * record and the caches are not touched. Elements must be usable. Values
 * in the ordinary range are known to pass and are not evaluated.
 */
bool orbit_domain_ok(const sat_record *satp, double t)
{
    if (!double_is_finite_bits(t)) return false;
    if (within_ordinary_range(satp, t)) return true;
    fenv_t saved;
    feholdexcept(&saved);
    volatile double sink[8];
    double dt = t - satp->epoch;
    sink[0] = std::fabs(t - satp->Tperturb) * satp->mean_motion;
    sink[1] = std::fabs(t) * satp->mean_motion;
    double n_cur = satp->mean_motion + dt * satp->decay;
    if (std::isless(n_cur, MIN_MEAN_MOTION)) n_cur = MIN_MEAN_MOTION;
    double a = SMA_FACTOR * pow(n_cur, MINUS_TWO_THIRDS);
    double e = satp->eccentricity, i = satp->inclination;
    double p = ((1 - e * e) * a) * INV_EARTH_RADIUS;
    double node_rate = (cos(i) / (p * p)) * satp->mean_motion * -J2_RATE;
    double perigee_rate = ((sin(i) * sin(i)) * -2.5 + 2.0) / (p * p) * satp->mean_motion * J2_RATE;
    sink[2] = dt * node_rate + satp->raan;
    sink[3] = dt * perigee_rate + satp->arg_perigee;
    sink[4] = ((dt * satp->decay + satp->mean_motion) * dt) * TWO_PI + satp->mean_anomaly;
    sink[5] = SIDEREAL_RATE * t - SIDEREAL_OFFSET;
    sink[6] = a;
    bool finite = true;
    for (int k = 0; k < 7; ++k) finite = finite && std::isfinite(sink[k]);
    bool raised = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0;
    fesetenv(&saved);
    return finite && !raised && a != 0.0;
}
