/*
 * keplr.h - the family's orbit model: element refresh, Kepler's equation,
 * inertial positions, the Earth and station geometry and topocentric
 * views.
 *
 * The model is a two-body Keplerian orbit from mean elements, with a
 * linear change of the mean motion (the element set's first derivative,
 * `decay`) and the secular drift of the node and the perigee by the
 * Earth's oblateness (J2); no periodic terms, no drag model, no lunar or
 * solar terms. The Earth is an ellipsoid turning with a linear sidereal
 * angle. Every expression is evaluated in the order written in keplr.cpp:
 * other programs compare these results bit for bit.
 *
 * Glossary of the names:
 *   keplr     this module (Kepler's equation and what depends on it).
 *   _1_sat_   a routine that works on one satellite record.
 *   EA        eccentric anomaly (rad). The pass finder's "accumulated" EA
 *             adds 2 pi per revolution since the epoch, so it grows
 *             steadily with time.
 *   M         mean anomaly (rad).
 *   IJK       the geocentric inertial equatorial frame: I toward the
 *             vernal equinox, K toward the north pole, J completing a
 *             right-handed set; also a position in it (km).
 *   GST       the Greenwich sidereal angle (rad) that turns IJK into
 *             Earth-fixed axes.
 *   topo      topocentric: as seen from a station (azimuth, elevation,
 *             range).
 *   Z, Zh     the height of the satellite above the station's horizon
 *             plane (km, positive above it): zero at AOS and LOS.
 *   P, Q      unit vectors of the orbit plane, toward perigee and 90
 *             degrees ahead of it in the direction of motion.
 *   _0        a routine of the data files that fills a whole table
 *             (read_elements_file_0, read_qth_file_0).
 *   asserty   the diagnostics module (checks, call trace, faults).
 *
 * Units: times are modified Julian dates (MJD, days, UTC); angles rad;
 * distances km; mean motion rev/day, its change rev/day^2.
 *
 * State: the model keeps three small memories (the Kepler series
 * coefficients of the last eccentricity, the station geometry of the last
 * full view and of the last Z view) and the tables whose records it
 * accepts. All of them are per thread, so several threads may compute at
 * once, each exactly as a single-threaded run would.
 */
#ifndef KEPLR_H
#define KEPLR_H

#include <cmath>
#include <cstdint>

#include "asserty.h"
#include "constants.h"
#include "zorvex.h"

/* ---- the tables the model accepts, per thread ---- */

/*
 * The satellite and station records the model may be given: position
 * requests check that a record lies in [sat_begin, sat_end) or
 * [sta_begin, sta_end), and satellite records before ordinary_begin are
 * the reserved slots, which have no position routine. By default (and
 * after set_model_tables(nullptr)) these are the program's tables: all
 * MAXSAT slots of `sat` with ordinary slots from FIRSTSAT, and the
 * MAXSTABOTH slots of `sta`. A planner working on records of its own
 * sets them per thread.
 */
struct model_tables {
    const sat_record *sat_begin;
    const sat_record *sat_end;
    const sat_record *ordinary_begin;
    const station_record *sta_begin;
    const station_record *sta_end;
};

/* Sets the calling thread's tables (copied); null restores the
 * program's tables. */
void set_model_tables(const model_tables *tables);

/* The calling thread's tables. */
model_tables current_model_tables();

/* Whether the calling thread has tables of its own, and their
 * ordinary_begin (kept by set_model_tables, apart from the rest so that
 * the test below is inline). */
extern thread_local constinit bool model_tables_are_set;
extern thread_local constinit const sat_record *model_ordinary_begin;

/* A reserved slot (before ordinary_begin): no position routine serves it. */
inline bool is_reserved_slot(const sat_record *s)
{
    const sat_record *first = model_tables_are_set ? model_ordinary_begin : (sat == nullptr ? nullptr : sat + FIRSTSAT);
    return reinterpret_cast<uintptr_t>(s) < reinterpret_cast<uintptr_t>(first);
}

/*
 * keplr_reset_memories: forgets the calling thread's memories of the
 * model (Kepler coefficients, the two view caches), as at program start,
 * so that what follows does not depend on what was computed before.
 */
void keplr_reset_memories();

/*
 * The calling thread's memories of the model as a value: a search paused
 * on one thread (with keplr_memories_now) and resumed later on any
 * thread (with keplr_memories_set) continues exactly as if it had run
 * alone, though other searches ran in between. The view caches name
 * their station by its record's address: that record must stay where it
 * was.
 */
struct keplr_memories {
    /* kepler_E's series coefficients and the eccentricity they belong to */
    double kepler_e, kepler_c1, kepler_c2, kepler_c3;
    /* station geometry of the last full view */
    double topo_time;
    const station_record *topo_station;
    double topo_v[8];
    /* station vertical of the last Z view */
    double topoz_time;
    const station_record *topoz_station;
    double topoz_u[3];
};
keplr_memories keplr_memories_now();
void keplr_memories_set(const keplr_memories &m);

/*
 * model_evaluations: how many times the calling thread has evaluated the
 * model's height above the horizon plane (finder samples and
 * _1_sat_time_to_topoZ) or a full view (_1_sat_time_to_topo), since the
 * thread started. For benchmarks and bounds on searches.
 */
long model_evaluations();
extern thread_local constinit long model_eval_count;
/* Adds one evaluation to the calling thread's count. */
inline void count_model_evaluation() { ++model_eval_count; }

/* ---- element refresh ---- */

/*
 * _1_sat_perturb: refreshes the derived orbit state of a satellite for a
 * time.
 *
 * Given:
 *   t     double        time, MJD
 *   satp  sat_record*   the satellite (its stored elements)
 * Returned (in *satp):
 *   sm_axis             semi-major axis (km) from the decayed mean motion
 *                       n = mean_motion + (t - epoch) decay, held to at
 *                       least 0.01 rev/day: 42241.09584 n^(-2/3)
 *   cur_raan, cur_arg_perigee   node and perigee drifted by J2 from the
 *                       epoch (rad, not reduced)
 *   cur_ecc, cur_incl, Tperturb = t, and P, Q (orbit_basis)
 * Notes:
 *   1. Lazy: nothing changes while |t - Tperturb| mean_motion < 0.3
 *      revolutions (a NaN there also counts as fresh), nor for a reserved
 *      slot. A satellite with mean_motion <= 0 is never refreshed.
 *   2. Every refresh is computed from the stored elements and t alone,
 *      never from the previous refresh.
 *   3. A zero semi-major axis fails the check "sm_axis != 0." (only a
 *      non-finite mean motion can give one).
 */
void _1_sat_perturb(double t, sat_record *satp);

/*
 * _1_sat_refresh: the refresh of _1_sat_perturb done now, whether due or
 * not, with the cosine and sine of the record's inclination given (they
 * never change, so a caller refreshing often computes them once).
 *
 * Given:    t, satp   as for _1_sat_perturb
 *           cos_i, sin_i  cos and sin of satp->inclination
 * Returned: the fields _1_sat_perturb refreshes, the same bits.
 * Notes:    the elements must be usable and the refresh's expressions
 *           finite at t (orbit_domain_ok): nothing here is checked but
 *           the semi-major axis (note 3 of _1_sat_perturb).
 */
void _1_sat_refresh(double t, sat_record *satp, double cos_i, double sin_i);

/*
 * orbit_basis: the orbit-plane unit vectors P (toward perigee) and Q (90
 * degrees ahead in the direction of motion), IJK frame, from cur_arg_perigee,
 * cur_raan and cur_incl of *satp.
 */
void orbit_basis(sat_record *satp);

/* ---- positions ---- */

/*
 * kepler_E: the eccentric anomaly E (rad) with E - e sin E = M.
 *
 * Given:
 *   e   double  eccentricity (0 <= e < 1 for a result as specified)
 *   M   double  mean anomaly, rad (the finder passes it reduced to 0..2 pi)
 * Returned (function value):
 *       double  E, rad
 * Notes:
 *   1. Below e = 0.5 a closed-form start, from 0.5 a three-term series
 *      (c1 = e - e^2/8, not the textbook e - e^3/8) whose coefficients are
 *      remembered for the last e (per thread).
 *   2. Up to e = 0.1 the start is returned as it is; above, Newton
 *      corrections follow until one is at most 0.1 degree (0.00174533
 *      rad): the result is good to about that for ordinary orbits.
 *   3. At most 1000 corrections, so no argument can make it run for
 *      ever; e >= 1 or a NaN gives a meaningless but finite or NaN E.
 */
double kepler_E(double e, double M);

/* EA_to_M: the mean anomaly E - (sin E) e (rad, not reduced) of
 * eccentric anomaly E (rad) for eccentricity e. */
double EA_to_M(double e, double E);

/* EA_sin_to_M: EA_to_M with sin E given (sin_E), for callers that need
 * the sine for more: the same expression, so the same bits. */
inline double EA_sin_to_M(double e, double E, double sin_E) { return E - sin_E * e; }

/*
 * _1_sat_time_to_EA: the eccentric anomaly (rad, within the revolution)
 * of the satellite at time t (MJD), from the mean anomaly advanced with
 * the stored mean motion and decay:
 *   M = ((dt decay + mean_motion) dt) 2 pi + mean_anomaly, dt = t - epoch.
 * Also stores M reduced to 0..2 pi in cur_mean_anomaly (a negative M
 * that is a multiple of 2 pi gives 2 pi). Needs a refreshed record.
 */
void _1_sat_time_to_EA(double t, sat_record *satp, double *EA);

/*
 * _1_sat_EA_to_IJK: stores in satp->ijk the inertial position (km) at
 * eccentric anomaly EA (rad), from sm_axis, cur_ecc, P and Q:
 *   x = (cos EA - e) a,  y = (sin EA sqrt(1 - e^2)) a,  ijk = P x + Q y.
 * t is the time EA belongs to; the position does not depend on it.
 */
void _1_sat_EA_to_IJK(double t, sat_record *satp, double EA);

/* The position of _1_sat_EA_to_IJK from sin EA and cos EA, without its
 * trace marker. */
inline void EA_sincos_position(double t, sat_record *satp, double sin_EA, double cos_EA)
{
    (void)t;
    double a = satp->sm_axis, e = satp->cur_ecc;
    double x = (cos_EA - e) * a;
    double y = (sin_EA * std::sqrt(1 - e * e)) * a;
    satp->ijk[0] = satp->P[0] * x + satp->Q[0] * y;
    satp->ijk[1] = satp->P[1] * x + satp->Q[1] * y;
    satp->ijk[2] = satp->P[2] * x + satp->Q[2] * y;
}

/*
 * _1_sat_EA_sincos_to_IJK: _1_sat_EA_to_IJK from sin EA and cos EA
 * (sin_EA, cos_EA) instead of EA: the same position, bit for bit, for
 * callers that have the sine and cosine already. It stands in the call
 * trace as _1_sat_EA_to_IJK. Inline: the finder calls it for every
 * sample.
 */
inline void _1_sat_EA_sincos_to_IJK(double t, sat_record *satp, double sin_EA, double cos_EA)
{
    TRACE_MARK("keplr : _1_sat_EA_to_IJK");
    EA_sincos_position(t, satp, sin_EA, cos_EA);
}

/*
 * _1_sat_time_to_IJK: refreshes the satellite for timenow (MJD) and
 * stores its inertial position in ijk (and cur_mean_anomaly).
 * Checks: timenow > 0 ("timenow > 00000.", CHECK_TIME_POSITIVE) and a
 * record of the current satellite table (CHECK_SAT_IN_TABLE); a reserved
 * slot has no position routine and ends the run through
 * nonexistent_routine.
 */
void _1_sat_time_to_IJK(double timenow, sat_record *satp);

/* ---- the Earth and stations ---- */

/*
 * time_to_GST: the Greenwich sidereal angle (rad) at time t (MJD):
 * fmod(6.300388098665736 t - 94630.0807046648, 2 pi), in 0..2 pi after
 * MJD 15019.7225 and negative before. Callers use only its sine and
 * cosine, after adding the station's east longitude.
 */
double time_to_GST(double t);

/*
 * process_1_station: the derived geometry of a station from its geodetic
 * latitude lat (rad) and height alt (km) on the ellipsoid of equatorial
 * radius 6378.14 km and flattening 1/298.257: xy_radius (km from the polar
 * axis), z_coord (km along it), plane_dist (km from the Earth's centre
 * to the station's horizon plane), cos_lat and sin_lat.
 */
void process_1_station(station_record *stap);

/* ---- topocentric views ---- */

/*
 * _1_sat_IJK_to_topo: azimuth (rad from north through east, 0..2 pi),
 * elevation (rad) and range (km) of the satellite's stored position
 * satp->ijk seen from the station at time t (MJD).
 * Notes:
 *   1. The station's geometry (and its ijk) is reused from the last call
 *      of this function when t is within 0.01 s of it for the same
 *      station (per thread).
 *   2. The arcsine's ratio is held to [-1, 1]: at the zenith rounding
 *      could push it just past 1.
 *   3. A range of zero divides by zero.
 *   4. az may be null: the azimuth is then not computed (nothing else
 *      changes, since its arithmetic cannot trap where the range's did
 *      not).
 */
void _1_sat_IJK_to_topo(double t, sat_record *satp, station_record *stap,
                        double *az, double *el, double *range);

/*
 * _1_sat_IJK_to_topoZ: the height (km) of the satellite's stored position
 * above the station's horizon plane at t: ijk . U - plane_dist, with U the
 * station's vertical, positive above the plane. Keeps its own memory of U,
 * reused within 0.01 s for the same station (per thread).
 */
void _1_sat_IJK_to_topoZ(double t, sat_record *satp, station_record *stap, double *Z);

/*
 * _1_sat_time_to_topo, _1_sat_time_to_topoZ: the full view and the
 * height above the horizon plane at time t (MJD): _1_sat_time_to_IJK,
 * then the IJK view. The station must be a record of the current station
 * table (CHECK_STATION_IN_TABLE_VIEW, CHECK_STATION_IN_TABLE_Z). Each
 * counts one model evaluation. az may be null, as for _1_sat_IJK_to_topo.
 */
void _1_sat_time_to_topo(double t, sat_record *satp, station_record *stap,
                         double *az, double *el, double *range);
void _1_sat_time_to_topoZ(double t, sat_record *satp, station_record *stap, double *Z);

/* ---- guards used by callers before searching ---- */

/* True when the stored elements can describe an elliptical orbit: every
 * element finite (tested by bit pattern, so a signalling NaN never
 * reaches a compare), eccentricity in [0, 1) and a mean motion that is
 * not negative. */
bool sat_elements_usable(const sat_record *satp);

/* True when refreshing the satellite and finding its position at time t
 * stays within finite arithmetic: no overflow, no invalid operation, no
 * division by zero, in the refresh (semi-major axis, drift rates, drifted
 * angles) and in the mean anomaly at t. Answered from bounds alone for
 * ordinary elements and times, otherwise by computing with the traps
 * held; touches neither the record nor any memory of the model. */
bool orbit_domain_ok(const sat_record *satp, double t);

/* True when orbit_domain_ok is answered from the bounds alone at t: t,
 * the record's epoch and refresh time Tperturb and its elements lie
 * within the ordinary ranges. Each bound is an interval, so a record that
 * passes at two times with the same elements passes at every time
 * between them (and for every Tperturb between the two it had). */
bool orbit_in_ordinary_range(const sat_record *satp, double t);

#endif
