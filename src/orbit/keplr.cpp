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
#include "fastmath.h"

namespace {

constexpr double SMA_FACTOR = 42241.09584;   /* km (rev/day)^(2/3): (GM)^(1/3) (86400/2 pi)^(2/3) */
constexpr double MINUS_TWO_THIRDS = -2.0 / 3.0;
constexpr double MIN_MEAN_MOTION = 0.01;     /* rev/day: floor of the decayed mean motion */
constexpr double INV_EARTH_RADIUS = 0.00015678552054360675; /* 1/6378.14 km */
constexpr double J2_RATE = 0.010203547363667752;  /* 1.5 J2 2 pi, J2 = 0.00108263 */
constexpr double REFRESH_REVS = 0.3;         /* revolutions between refreshes */
constexpr double KEPLER_SERIES_MIN_E = 0.5;  /* from here kepler_E starts from its series */
constexpr double KEPLER_NO_NEWTON_MAX_E = 0.1; /* up to here it returns its start as it is */
constexpr double NEWTON_TOL = 0.0017453292519943296;   /* rad, 0.1 degree */
constexpr int NEWTON_MAX = 1000;             /* corrections at most; ordinary orbits need 1-3 */
constexpr double MINUS_SIXTH = -0.16666666666666666;
constexpr double NO_KEPLER_MEMORY = -1.0;    /* the remembered e before the first series: matches none */
constexpr double ELL_E2_NEG = -0.006694384999587949;   /* -e^2 of the ellipsoid, f = 1/298.257 */
constexpr double ELL_ONE_MINUS_E2 = 0.993305615000412; /* 1 - e^2 */
constexpr double SIDEREAL_RATE = 6.300388098665736;    /* rad/day, 1.0027379093 turns per day */
constexpr double SIDEREAL_OFFSET = 94630.0807046648;   /* rad */
constexpr double VIEW_REUSE_DAYS = 1.1574074074074074e-07;  /* 0.01 s */
/* Bounds within which orbit_domain_ok is known to hold. */
constexpr double ORDINARY_TIME_MAX = 1e7;    /* days, |MJD| */
constexpr double ORDINARY_RATE_MAX = 1e3;    /* rev/day and rev/day^2 */
constexpr double ORDINARY_ANGLE_MAX = 1e6;   /* rad */

/* The memories of the model, one set per thread (keplr_memories). */
constexpr keplr_memories FRESH_MEMORIES = {NO_KEPLER_MEMORY, 0, 0, 0, 0.0, nullptr, {}, 0.0, nullptr, {}};
using model_memories = keplr_memories;

thread_local constinit model_memories memory = FRESH_MEMORIES;
thread_local constinit model_tables tables_set{};

} // namespace

thread_local constinit long model_eval_count = 0;
thread_local constinit bool model_tables_are_set = false;
thread_local constinit const sat_record *model_ordinary_begin = nullptr;

void set_model_tables(const model_tables *tables)
{
    model_tables_are_set = tables != nullptr;
    if (tables != nullptr) tables_set = *tables;
    model_ordinary_begin = tables != nullptr ? tables->ordinary_begin : nullptr;
}

model_tables current_model_tables()
{
    if (model_tables_are_set) return tables_set;
    /* Before the program's table exists nothing is in it. */
    if (sat == nullptr) return model_tables{nullptr, nullptr, nullptr, sta, sta + MAXSTABOTH};
    return model_tables{sat, sat + MAXSAT, sat + FIRSTSAT, sta, sta + MAXSTABOTH};
}

long model_evaluations() { return model_eval_count; }

void keplr_reset_memories() { memory = FRESH_MEMORIES; }

keplr_memories keplr_memories_now() { return memory; }

void keplr_memories_set(const keplr_memories &m) { memory = m; }

/* Whether a record lies in the calling thread's satellite or station table. */
static bool in_sat_table(const sat_record *satp)
{
    model_tables t = current_model_tables();
    uintptr_t p = reinterpret_cast<uintptr_t>(satp);
    return p >= reinterpret_cast<uintptr_t>(t.sat_begin) && p < reinterpret_cast<uintptr_t>(t.sat_end);
}

static bool in_station_table(const station_record *stap)
{
    model_tables t = current_model_tables();
    uintptr_t p = reinterpret_cast<uintptr_t>(stap);
    return p >= reinterpret_cast<uintptr_t>(t.sta_begin) && p < reinterpret_cast<uintptr_t>(t.sta_end);
}


/* The orbit basis with ci, si the cosine and sine of cur_incl. */
static void orbit_basis_with(sat_record *satp, double ci, double si)
{
    double cw = cos(satp->cur_arg_perigee), sw = sin(satp->cur_arg_perigee);
    double cO = cos(satp->cur_raan), sO = sin(satp->cur_raan);
    satp->P[0] = cw * cO - sw * ci * sO;
    satp->P[1] = sw * ci * cO + sO * cw;
    satp->P[2] = sw * si;
    satp->Q[0] = -(cw * ci * sO + cO * sw);
    satp->Q[1] = cw * ci * cO - sO * sw;
    satp->Q[2] = cw * si;
}

/* orbit_basis: with w = cur_arg_perigee, O = cur_raan, i = cur_incl. */
void orbit_basis(sat_record *satp) { orbit_basis_with(satp, cos(satp->cur_incl), sin(satp->cur_incl)); }

/* The refresh's semi-major axis at t, with its check. */
static void refresh_axis(double t, sat_record *satp)
{
    double dt = t - satp->epoch;
    double n_cur = satp->mean_motion + dt * satp->decay;
    if (std::isless(n_cur, MIN_MEAN_MOTION)) n_cur = MIN_MEAN_MOTION;
    satp->sm_axis = SMA_FACTOR * pow(n_cur, MINUS_TWO_THIRDS);
    VX_ASSERT(satp->sm_axis != 0., "sm_axis != 0.", "keplr", CHECK_SMA_NONZERO);
}

/* The rest of the refresh at t, after refresh_axis. */
static void refresh_angles(double t, sat_record *satp, double cos_i, double sin_i)
{
    double dt = t - satp->epoch;
    double e = satp->eccentricity;
    double p = ((1 - e * e) * satp->sm_axis) * INV_EARTH_RADIUS;
    double node_rate = (cos_i / (p * p)) * satp->mean_motion * -J2_RATE;
    double perigee_rate = ((sin_i * sin_i) * -2.5 + 2.0) / (p * p) * satp->mean_motion * J2_RATE;
    satp->cur_raan = dt * node_rate + satp->raan;
    satp->cur_arg_perigee = dt * perigee_rate + satp->arg_perigee;
    satp->cur_ecc = satp->eccentricity;
    satp->cur_incl = satp->inclination;
    satp->Tperturb = t;
    /* cur_incl is the inclination whose cosine and sine were given. */
    orbit_basis_with(satp, cos_i, sin_i);
}

void _1_sat_refresh(double t, sat_record *satp, double cos_i, double sin_i)
{
    refresh_axis(t, satp);
    refresh_angles(t, satp, cos_i, sin_i);
}

void _1_sat_perturb(double t, sat_record *satp)
{
    TRACE_MARK("keplr : _1_sat_perturb");
    if (is_reserved_slot(satp)) return;
    if (!std::isgreaterequal(std::fabs(t - satp->Tperturb) * satp->mean_motion, REFRESH_REVS)) return;
    refresh_axis(t, satp);
    double i = satp->inclination;
    refresh_angles(t, satp, cos(i), sin(i));
}

double kepler_E(double e, double M)
{
    TRACE_MARK("keplr : kepler_E");
    double E;
    /* Side by side, so that the compiler takes both from one sincos; the
     * series needs only the sine, and the cosine cannot trap where the
     * sine does not. */
    double sin_M = sin(M), cos_M = cos(M);
    if (!std::isgreaterequal(e, KEPLER_SERIES_MIN_E)) {
        double s = (sin_M / (1 - e * cos_M)) * e;
        E = ((s * s) * s) * -0.5 + s + M;
    } else {
        model_memories &m = memory;
        if (e != m.kepler_e) {
            m.kepler_c1 = (-0.125 * e + 1) * e;
            m.kepler_c2 = ((e * e) * (e * e)) * MINUS_SIXTH + 0.5 * (e * e);
            m.kepler_c3 = ((e * e) * e) * 0.375;
            m.kepler_e = e;
        }
        E = ((m.kepler_c3 * sin(3 * M) + m.kepler_c1 * sin_M) + m.kepler_c2 * sin(2 * M)) + M;
    }
    if (std::islessequal(e, KEPLER_NO_NEWTON_MAX_E)) return E;
    for (int n = 0; n < NEWTON_MAX; ++n) {
        double d = ((E - e * sin(E)) - M) / (1 - e * cos(E));
        E = E - d;
        if (!std::isgreater(std::fabs(d), NEWTON_TOL)) break;
    }
    return E;
}

double EA_to_M(double e, double E) { return EA_sin_to_M(e, E, sin(E)); }

void _1_sat_time_to_EA(double t, sat_record *satp, double *EA)
{
    TRACE_MARK("keplr : _1_sat_time_to_EA");
    double dt = t - satp->epoch;
    double M = ((dt * satp->decay + satp->mean_motion) * dt) * TWO_PI + satp->mean_anomaly;
    satp->cur_mean_anomaly = exact_fmod(M, TWO_PI);
    if (std::isless(M, 0.0)) satp->cur_mean_anomaly += TWO_PI;
    *EA = kepler_E(satp->cur_ecc, satp->cur_mean_anomaly);
}

void _1_sat_EA_to_IJK(double t, sat_record *satp, double EA)
{
    TRACE_MARK("keplr : _1_sat_EA_to_IJK");
    EA_sincos_position(t, satp, sin(EA), cos(EA));
}

void _1_sat_time_to_IJK(double timenow, sat_record *satp)
{
    TRACE_MARK("keplr : _1_sat_time_to_IJK");
    VX_ASSERT(std::isgreater(timenow, 0.0), "timenow > 00000.", "keplr", CHECK_TIME_POSITIVE);
    VX_ASSERT(in_sat_table(satp), "satp>=&sat[0] && satp<&sat[MAXSAT]", "keplr", CHECK_SAT_IN_TABLE);
    if (is_reserved_slot(satp)) nonexistent_routine(timenow, satp);
    double E;
    _1_sat_perturb(timenow, satp);
    _1_sat_time_to_EA(timenow, satp, &E);
    _1_sat_EA_to_IJK(timenow, satp, E);
}

double time_to_GST(double t) { return exact_fmod(SIDEREAL_RATE * t - SIDEREAL_OFFSET, TWO_PI); }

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

void _1_sat_IJK_to_topo(double t, sat_record *satp, station_record *stap,
                        double *az, double *el, double *range)
{
    TRACE_MARK("keplr : _1_sat_IJK_to_topo");
    model_memories &m = memory;
    double *topo_v = m.topo_v;
    if (!view_fresh(m.topo_time, m.topo_station, t, stap)) {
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
        m.topo_time = t;
        m.topo_station = stap;
    }
    double rJ = satp->ijk[1] - stap->ijk[1];
    double rK = satp->ijk[2] - stap->ijk[2];
    double rI = satp->ijk[0] - stap->ijk[0];
    *range = sqrt(rI * rI + rK * rK + rJ * rJ);
    double ratio = (rI * topo_v[5] + rJ * topo_v[6] + rK * topo_v[7]) / *range;
    if (std::isgreater(ratio, 1.0)) ratio = 1.0;
    if (std::isless(ratio, -1.0)) ratio = -1.0;
    *el = asin(ratio);
    /* What follows cannot trap where the range did not: |topo_v| <= 1. */
    if (az == nullptr) return;
    double east = rJ * topo_v[4] + rI * topo_v[3];
    double south = (rK * topo_v[2] + rJ * topo_v[1]) + rI * topo_v[0];
    /* atan2 in -pi..pi: 0 north, pi/2 east, pi south, 3 pi/2 west. */
    *az = PI - atan2(east, south);
}

void _1_sat_IJK_to_topoZ(double t, sat_record *satp, station_record *stap, double *Z)
{
    TRACE_MARK("keplr : _1_sat_IJK_to_topoZ");
    model_memories &m = memory;
    double *topoz_u = m.topoz_u;
    if (!view_fresh(m.topoz_time, m.topoz_station, t, stap)) {
        double theta = time_to_GST(t) + stap->lon;
        topoz_u[0] = stap->cos_lat * cos(theta);
        topoz_u[1] = stap->cos_lat * sin(theta);
        topoz_u[2] = stap->sin_lat;
        m.topoz_time = t;
        m.topoz_station = stap;
    }
    *Z = ((satp->ijk[0] * topoz_u[0] + satp->ijk[2] * topoz_u[2]) + satp->ijk[1] * topoz_u[1]) -
         stap->plane_dist;
}

void _1_sat_time_to_topo(double t, sat_record *satp, station_record *stap,
                         double *az, double *el, double *range)
{
    TRACE_MARK("keplr : _1_sat_time_to_topo");
    VX_ASSERT(in_station_table(stap), "stap>=&sta[0] && stap<&sta[MAXSTABOTH]", "keplr", CHECK_STATION_IN_TABLE_VIEW);
    _1_sat_time_to_IJK(t, satp);
    _1_sat_IJK_to_topo(t, satp, stap, az, el, range);
    ++model_eval_count;
}

void _1_sat_time_to_topoZ(double t, sat_record *satp, station_record *stap, double *Z)
{
    TRACE_MARK("keplr : _1_sat_time_to_topoZ");
    VX_ASSERT(in_station_table(stap), "stap>=&sta[0] && stap<&sta[MAXSTABOTH]", "keplr", CHECK_STATION_IN_TABLE_Z);
    _1_sat_time_to_IJK(t, satp);
    _1_sat_IJK_to_topoZ(t, satp, stap, Z);
    ++model_eval_count;
}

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
 * orbit_in_ordinary_range: whether t, the record's times and its elements
 * lie where every expression of orbit_domain_ok is finite by their
 * bounds alone: |times| <= 1e7 days, mean motion in 0..1e3, |decay| <=
 * 1e3, e in [0, 1), |angles| <= 1e6. Then |dt| <= 2e7, the decayed mean
 * motion is at most 2e10, so sm_axis >= 5.7e-3 km; 1 - e*e >= 2^-52
 * gives p*p >= 4e-44 (no division by zero), both rates stay below 1e45
 * and the drifted angles below 1e53. Only bit tests and compares of
 * finite values, so nothing can trap.
 */
bool orbit_in_ordinary_range(const sat_record *satp, double t)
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
 * orbit_domain_ok: the refresh's expressions (semi-major axis, drift
 * rates, drifted angles), the mean anomaly at t and the sidereal product
 * are evaluated with the traps held and the raised flags are read. The
 * Kepler solution and the views are not covered: their arguments are
 * finite when these are. Elements must be usable.
 */
bool orbit_domain_ok(const sat_record *satp, double t)
{
    if (!double_is_finite_bits(t)) return false;
    if (orbit_in_ordinary_range(satp, t)) return true;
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
