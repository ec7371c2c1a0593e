/*
 * sgp4.h - the SGP4/SDP4 orbit model of the two-line element sets: mean
 * elements to position and velocity in the TEME frame (true equator,
 * mean equinox of date).
 *
 * SGP4 (near-Earth orbits, period below 225 minutes) and SDP4 (deep
 * space: lunar and solar secular and long-period terms, the 12-hour and
 * 24-hour geopotential resonances) in the "improved" operation mode of
 * the 2006 revision, with the WGS-72 constants the element sets are
 * fitted with.
 *
 * Use: sgp4_init once per element set builds an immutable sgp4_model;
 * sgp4_propagate (minutes from epoch) or sgp4_propagate_mjd (UTC MJD)
 * then gives the state at any time. Propagation is a pure function of
 * the model and the time: it keeps no state between calls (the
 * resonance integration runs from epoch on every call), so any number
 * of threads may propagate one model or many at once.
 *
 * The routines between init and propagate are the formula groups of the
 * model, each usable alone; their names follow the quantities of the
 * references.
 *
 * Units inside the model: lengths in earth radii (er, SGP4_EARTH_RADIUS
 * km), time in minutes, angles in radians.
 *
 * References:
 *   Hoots, F. R. and Roehrich, R. L., "Models for Propagation of NORAD
 *   Element Sets", Spacetrack Report No. 3, 1980 (STR#3).
 *   Vallado, D. A., Crawford, P., Hujsak, R. and Kelso, T. S.,
 *   "Revisiting Spacetrack Report #3", AIAA 2006-6753, 2006 (the 2006
 *   revision: its corrections, error codes and improved mode).
 *   Hoots, F. R., Schumacher, P. W. and Glover, R. A., "History of
 *   Analytical Orbit Modeling in the U.S. Space Surveillance System",
 *   J. Guidance, Control and Dynamics 27(2), 2004 (the theory's terms).
 */
#ifndef SGP4_H
#define SGP4_H

#include "elements.h"

/* ---- Constants --------------------------------------------------------- */

/* WGS-72, the Earth model the element sets are fitted with. */
constexpr double SGP4_MU = 398600.8;                 /* km^3/s^2, gravitational parameter */
constexpr double SGP4_EARTH_RADIUS = 6378.135;       /* km, equatorial radius: one er */
constexpr double SGP4_XKE = 0.07436691613317342;     /* er^1.5/min, sqrt(mu) in model units: 60 / sqrt(R^3 / mu) */
constexpr double SGP4_J2 = 0.001082616;              /* second zonal harmonic */
constexpr double SGP4_J3 = -0.00000253881;           /* third zonal harmonic */
constexpr double SGP4_J4 = -0.00000165597;           /* fourth zonal harmonic */
constexpr double SGP4_J3OJ2 = SGP4_J3 / SGP4_J2;     /* J3/J2 */
constexpr double SGP4_KM_PER_S = SGP4_EARTH_RADIUS * SGP4_XKE / 60.0; /* km/s per (er * xke / min) */

/* Model choices. */
constexpr double SGP4_DEEP_SPACE_MINUTES = 225.0;    /* period at and above which SDP4 applies, min */
constexpr double SGP4_MAX_MINUTES = 52596000.0;      /* largest |time from epoch|: 100 Julian years, min */
constexpr double SGP4_RESONANCE_STEP = 720.0;        /* step of the resonance integration, min */
constexpr int SGP4_KEPLER_ITERATIONS = 10;           /* limit of the Kepler iteration (STR#3, 2006 revision) */

/* ---- Errors ------------------------------------------------------------ */

/* Error codes of a propagation, numbered as in the 2006 revision (1..6),
 * with this implementation's 7 and 8. */
enum sgp4_error : int {
    SGP4_OK = 0,
    SGP4_MEAN_ECCENTRICITY = 1,       /* mean eccentricity after drag not in [-0.001, 1) */
    SGP4_MEAN_MOTION = 2,             /* mean motion (after resonance) not above zero */
    SGP4_PERTURBED_ECCENTRICITY = 3,  /* deep space: eccentricity with lunar-solar periodics not in [0, 1] */
    SGP4_SEMI_LATUS_RECTUM = 4,       /* semi-latus rectum of the long-period elements below zero */
    SGP4_SUBORBITAL_EPOCH = 5,        /* the 2006 revision's "epoch elements sub-orbital"; never returned (below) */
    SGP4_DECAYED = 6,                 /* radius below one earth radius: the satellite has decayed */
    SGP4_NOT_FINITE = 7,              /* an element, or the position or velocity found, is not finite */
    SGP4_TIME_RANGE = 8,              /* time not finite or more than SGP4_MAX_MINUTES from epoch */
};

/*
 * sgp4_error_text: a short lower-case description of an error code
 * ("decayed", ...), for messages; "no error" for 0, "unknown error" for
 * codes not listed.
 *
 * Notes: code 5 was given in the 2006 revision's first code when the
 * perigee of the epoch elements lay below the Earth's surface; the
 * revision then dropped the test (the radius test of code 6 catches such
 * sets as they are propagated), so this model never returns it. The
 * text still names it.
 */
const char *sgp4_error_text(int code);

/* ---- Records ----------------------------------------------------------- */

/* Mean elements at epoch in the model's units. */
struct sgp4_elements {
    double epoch_mjd;  /* epoch, MJD (UTC) */
    double no_kozai;   /* mean motion of the set (Kozai), rad/min */
    double ecco;       /* eccentricity */
    double inclo;      /* inclination, rad */
    double nodeo;      /* right ascension of the ascending node, rad */
    double argpo;      /* argument of perigee, rad */
    double mo;         /* mean anomaly, rad */
    double bstar;      /* drag term B*, 1/er */
};

/* Quantities of the epoch orbit (STR#3 initialisation). */
struct sgp4_epoch_orbit {
    double no;      /* Brouwer mean motion, rad/min */
    double ao;      /* semi-major axis, er */
    double cosio, sinio;
    double cosio2;  /* cos^2 i0 */
    double eccsq;   /* e0^2 */
    double omeosq;  /* 1 - e0^2 */
    double rteosq;  /* sqrt(1 - e0^2) */
    double con41;   /* 3 cos^2 i0 - 1 */
    double con42;   /* 1 - 5 cos^2 i0 */
    double x1mth2;  /* 1 - cos^2 i0 */
    double x7thm1;  /* 7 cos^2 i0 - 1 */
    double po;      /* semi-latus rectum, er */
    double rp;      /* perigee radius, er */
};

/* Secular rates of the geopotential (J2, J4). */
struct sgp4_secular {
    double mdot;     /* mean anomaly, rad/min */
    double argpdot;  /* argument of perigee, rad/min */
    double nodedot;  /* node, rad/min */
    double xpidot;   /* argpdot + nodedot */
    double xhdot1;   /* first-order (J2) node rate, rad/min */
};

/* Drag (and the J3 drag-coupled) terms of SGP4. */
struct sgp4_drag {
    bool simple;     /* perigee below 220 km or deep space: the d2..d4, t3cof..t5cof, omgcof, xmcof terms are dropped */
    double sfour;    /* the density parameter s, er */
    double eta;
    double cc1, cc4, cc5;
    double d2, d3, d4;
    double t2cof, t3cof, t4cof, t5cof;
    double omgcof, xmcof, nodecf;
    double delmo;    /* (1 + eta cos M0)^3 */
    double sinmao;   /* sin M0 */
};

/* Lunar and solar long-period coefficients (the deep-space periodics). */
struct sgp4_lunisolar {
    double zmos, zmol;  /* mean anomalies of the Sun and the Moon at epoch, rad */
    /* solar */
    double se2, se3, si2, si3, sl2, sl3, sl4, sgh2, sgh3, sgh4, sh2, sh3;
    /* lunar */
    double ee2, e3, xi2, xi3, xl2, xl3, xl4, xgh2, xgh3, xgh4, xh2, xh3;
};

/* The intermediate products of the lunar-solar initialisation that the
 * secular rates need: the s and z terms, solar (ss, sz) and lunar. */
struct sgp4_lunisolar_terms {
    double s1, s2, s3, s4, s5, s6, s7;
    double ss1, ss2, ss3, ss4, ss5, ss6, ss7;
    double z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33;
    double sz1, sz2, sz3, sz11, sz12, sz13, sz21, sz22, sz23, sz31, sz32, sz33;
};

/* Lunar-solar secular rates. */
struct sgp4_deep_secular {
    double dedt, didt, dmdt, dnodt, domdt;  /* 1/min, rad/min */
};

/* Kinds of geopotential resonance. */
enum sgp4_resonance_kind : int {
    SGP4_NO_RESONANCE = 0,
    SGP4_SYNCHRONOUS = 1,  /* 24-hour: period near one sidereal day */
    SGP4_HALF_DAY = 2,     /* 12-hour, eccentricity 0.5 and more */
};

/* Resonance coefficients. */
struct sgp4_resonance {
    int kind;                              /* sgp4_resonance_kind */
    double d2201, d2211, d3210, d3222, d4410, d4422, d5220, d5232, d5421, d5433; /* 12-hour */
    double del1, del2, del3;               /* 24-hour */
    double xfact;                          /* rate of the resonance angle less the mean motion, rad/min */
    double xlamo;                          /* resonance angle at epoch, rad */
};

/* The model of one element set, built by sgp4_init and not changed
 * afterwards. */
struct sgp4_model {
    int init_error;           /* 0, or the error every propagation returns */
    bool deep_space;          /* SDP4: period of SGP4_DEEP_SPACE_MINUTES or more */
    sgp4_elements el;
    sgp4_epoch_orbit orbit;
    sgp4_secular sec;
    sgp4_drag drag;
    double xlcof, aycof;      /* J3 long-period coefficients at epoch inclination */
    double gsto;              /* Greenwich mean sidereal angle (IAU 1982, frames.h gmst82) at epoch, rad */
    sgp4_lunisolar ls;        /* deep space only */
    sgp4_deep_secular ds;     /* deep space only */
    sgp4_resonance res;       /* deep space only */
};

/* A propagation's result. */
struct sgp4_state {
    int error;        /* SGP4_OK or an sgp4_error code */
    double minutes;   /* time from epoch of the result, min */
    double r[3];      /* position, TEME, km; zeros when error != 0 */
    double v[3];      /* velocity, TEME, km/s; zeros when error != 0 */
};

/* Mean elements at a time, after the secular, drag and resonance terms. */
struct sgp4_mean {
    double am;     /* semi-major axis, er */
    double nm;     /* mean motion, rad/min */
    double em;     /* eccentricity */
    double inclm;  /* inclination, rad */
    double nodem;  /* node, rad, in (-2 pi, 2 pi) */
    double argpm;  /* argument of perigee, rad, in (-2 pi, 2 pi) */
    double mm;     /* mean anomaly, rad, in (-2 pi, 2 pi) */
};

/* ---- Initialisation ---------------------------------------------------- */

/*
 * sgp4_init: the model of an element set.
 *
 * Given:
 *   set    element set (degrees, rev/day, B* in 1/er, epoch UTC MJD);
 *          mean_motion_dot and mean_motion_ddot are not used (SGP4
 *          models drag through B* alone)
 * Returned:
 *   model  the model; model->init_error as the return value
 *   (function value) SGP4_OK, or SGP4_NOT_FINITE (an element not
 *          finite), SGP4_MEAN_ECCENTRICITY (eccentricity not in [0, 1)),
 *          SGP4_MEAN_MOTION (mean motion not above zero)
 *
 * Notes:
 *   1) A model with an init error still propagates: every time returns
 *      that error (with zero vectors), never a state.
 *   2) Cost: about 0.2 us near Earth, 0.4 us in deep space (measured by
 *      bench/bench_sgp4.cpp).
 *
 * References: STR#3 sections 6 and 7 (SGP4 and SDP4 initialisation);
 * the 2006 revision (improved mode, Sidereal time of IAU 1982).
 */
int sgp4_init(const element_set &set, sgp4_model *model);

/*
 * sgp4_elements_of: the set's elements in the model's units.
 *
 * Given:  set  element set (degrees, rev/day, epoch UTC MJD)
 * Returned: (function value) the same elements in radians and rad/min.
 */
sgp4_elements sgp4_elements_of(const element_set &set);

/*
 * sgp4_epoch_orbit_of: the epoch orbit, with the Brouwer mean motion and
 * semi-major axis recovered from the set's Kozai mean motion.
 *
 * Given:  el  elements at epoch (no_kozai > 0, 0 <= ecco < 1)
 * Returned: (function value) the epoch orbit
 *
 * Notes: a1 = (ke/n0)^(2/3), d1 = 3/4 J2 (3 cos^2 i - 1) / (1 - e^2)^1.5,
 *   a0 = a1 (1 - d1/3 - d1^2 - 134/81 d1^3) with d1 over a1^2, then
 *   n0'' = n0 / (1 + d0) with d0 = d1 / a0^2 and a0'' = (ke/n0'')^(2/3).
 * References: STR#3 section 6 (the recovery of n0'' and a0'').
 */
sgp4_epoch_orbit sgp4_epoch_orbit_of(const sgp4_elements &el);

/*
 * sgp4_secular_rates_of: the secular rates of mean anomaly, argument of
 * perigee and node due to J2 (to second order) and J4.
 *
 * Given:  orbit  the epoch orbit
 * Returned: (function value) the rates, rad/min
 * References: STR#3 section 6 (the M-dot, omega-dot, Omega-dot terms).
 */
sgp4_secular sgp4_secular_rates_of(const sgp4_epoch_orbit &orbit);

/*
 * sgp4_drag_of: the atmospheric drag coefficients of SGP4.
 *
 * Given:
 *   el     elements at epoch (bstar, ecco, argpo, mo, inclination)
 *   orbit  epoch orbit
 *   sec    secular rates (for the node drag term)
 * Returned: (function value) the coefficients
 *
 * Notes:
 *   1) The density function's s is 78 km above the surface; for perigees
 *      below 156 km it is the perigee height less 78 km, and 20 km for
 *      perigees below 98 km, with q0 - s moved alike (STR#3).
 *   2) `simple` is set for perigees below 220 km (the higher-order drag
 *      terms dropped, STR#3); the caller sets it for deep space as well.
 *   3) The terms divided by the eccentricity (cc3, xmcof) are zero for
 *      eccentricities of 1e-4 and less (2006 revision).
 * References: STR#3 section 6; the 2006 revision.
 */
sgp4_drag sgp4_drag_of(const sgp4_elements &el, const sgp4_epoch_orbit &orbit, const sgp4_secular &sec);

/*
 * sgp4_long_period_coefficients: the J3 long-period coefficients of the
 * mean longitude and of a_yN.
 *
 * Given:
 *   sini, cosi  sine and cosine of the inclination
 * Returned:
 *   xlcof       -J3/J2 sin i (3 + 5 cos i) / (4 (1 + cos i))
 *   aycof       -J3/J2 sin i / 2
 * Notes: for cos i within 1.5e-12 of -1 (retrograde equatorial) the
 *   divisor 1 + cos i is replaced by 1.5e-12 (2006 revision), so the
 *   term stays finite.
 * References: STR#3 section 6; the 2006 revision.
 */
void sgp4_long_period_coefficients(double sini, double cosi, double *xlcof, double *aycof);

/*
 * sgp4_lunisolar_of: the coefficients of the lunar and solar
 * long-period terms, and the intermediate terms of their secular rates.
 *
 * Given:
 *   epoch_mjd                 epoch, MJD
 *   ecc, argp, incl, node, n  eccentricity, argument of perigee, node,
 *                             inclination (rad) and Brouwer mean motion
 *                             (rad/min) at epoch
 * Returned:
 *   ls     the periodic coefficients and the Sun's and Moon's mean
 *          anomalies at epoch
 *   terms  the s and z terms (for sgp4_deep_secular_of)
 * Notes: the Moon's node, inclination and argument come from the mean
 *   lunar theory of STR#3 with the day counted from 1900 January 0.5.
 *   The epoch enters through a Julian date in one double (rounded to
 *   4.7e-10 days), as in the computation of the published verification
 *   results: for the most eccentric deep-space orbits a more exact day
 *   moves the position by a few micrometres (case 23333: 4e-6 km).
 * References: STR#3 section 7 (DEEP, DPINIT); the 2006 revision's dscom.
 */
void sgp4_lunisolar_of(double epoch_mjd, double ecc, double argp, double incl, double node, double n,
                       sgp4_lunisolar *ls, sgp4_lunisolar_terms *terms);

/*
 * sgp4_lunisolar_periodics: adds the lunar and solar long-period
 * perturbations at a time to the mean elements.
 *
 * Given:
 *   ls     coefficients (sgp4_lunisolar_of)
 *   t      time from epoch, min
 * Given and returned:
 *   ep, inclp, nodep, argpp, mp   eccentricity and angles (rad)
 * Notes:
 *   1) The full periodic values are added, not their change since epoch
 *      (the 2006 revision keeps the epoch values at zero).
 *   2) For perturbed inclinations of 0.2 rad and more the perturbations
 *      are applied to the elements directly; below, through the
 *      Lyddane form (sin i sin node, sin i cos node) that stays regular
 *      at zero inclination, with the node taken on the branch nearest
 *      its unperturbed value (2006 revision, improved mode: no forced
 *      positive node).
 * References: STR#3 section 7 (DPPER); the 2006 revision's dpper.
 */
void sgp4_lunisolar_periodics(const sgp4_lunisolar &ls, double t, double *ep, double *inclp, double *nodep,
                              double *argpp, double *mp);

/*
 * sgp4_deep_secular_of: the lunar-solar secular rates.
 *
 * Given:
 *   terms  s and z terms (sgp4_lunisolar_of)
 *   ecc, incl  eccentricity and inclination at epoch
 * Returned: (function value) de/dt, di/dt, dM/dt, dnode/dt, dargp/dt
 * Notes: the node terms are dropped within 3 degrees of the equator,
 *   where they are singular.
 * References: STR#3 section 7 (DPINIT); the 2006 revision's dsinit.
 */
sgp4_deep_secular sgp4_deep_secular_of(const sgp4_lunisolar_terms &terms, double ecc, double incl);

/*
 * sgp4_resonance_of: the geopotential resonance coefficients.
 *
 * Given:
 *   el     elements at epoch
 *   orbit  epoch orbit
 *   sec    geopotential secular rates
 *   ds     lunar-solar secular rates
 *   gsto   sidereal angle at epoch, rad
 * Returned: (function value) the coefficients; kind SGP4_SYNCHRONOUS
 *   for Brouwer mean motions between 0.0034906585 and 0.0052359877
 *   rad/min (periods 20 to 30 hours), SGP4_HALF_DAY for 0.00826 to
 *   0.00924 rad/min (periods 11 to 12.7 hours) with eccentricity 0.5 and
 *   more, SGP4_NO_RESONANCE otherwise.
 * Notes: the 12-hour terms use the eccentricity functions G of STR#3
 *   (polynomial fits in e, split at e = 0.65, 0.7 and 0.715).
 * References: STR#3 section 7 (DPINIT); the 2006 revision's dsinit.
 */
sgp4_resonance sgp4_resonance_of(const sgp4_elements &el, const sgp4_epoch_orbit &orbit, const sgp4_secular &sec,
                                 const sgp4_deep_secular &ds, double gsto);

/* ---- Propagation ------------------------------------------------------- */

/*
 * sgp4_memo: where a caller's resonance integrations have got to, so
 * that the next one resumes there instead of at the epoch: the state
 * after a whole number of steps, which is the same whichever call
 * reached it, so the results are those of sgp4_propagate without it, bit
 * for bit. One a thread (a job's own); it only saves time for calls
 * moving away from the epoch, as a pass search's do.
 */
struct sgp4_memo {
    long steps = 0;       /* whole steps taken, 0: none kept */
    double sign = 0.0;    /* the direction of those steps from the epoch */
    double atime = 0.0, xni = 0.0, xli = 0.0;
};

/*
 * sgp4_resonance_integrate: the mean motion and resonance angle at a
 * time, by the second-order Taylor steps of STR#3 from epoch.
 *
 * Given:
 *   res    resonance coefficients (kind != SGP4_NO_RESONANCE)
 *   no     Brouwer mean motion at epoch, rad/min
 *   argpo, argpdot  argument of perigee at epoch and its rate
 *   t      time from epoch, min, |t| <= SGP4_MAX_MINUTES
 * Returned:
 *   xni    mean motion at t, rad/min
 *   xli    resonance angle at t, rad
 * Notes:
 *   1) Steps of SGP4_RESONANCE_STEP minutes from epoch towards t, then a
 *      Taylor step over the rest: floor(|t| / 720) steps, at most 73050
 *      (at SGP4_MAX_MINUTES). A step costs about 110 ns (12-hour) or
 *      40 ns (24-hour), so a call 7 days from epoch costs 1.5 us more
 *      than one at epoch, and the longest about 8 ms
 *      (bench/bench_sgp4.cpp).
 *   2) Integrating from epoch on every call (instead of from the last
 *      call's state, as STR#3 does) gives the same numbers, keeps the
 *      model immutable and the result independent of earlier calls.
 * References: STR#3 section 7 (DPSEC); the 2006 revision's dspace.
 */
void sgp4_resonance_integrate(const sgp4_resonance &res, double no, double argpo, double argpdot, double t,
                              double *xni, double *xli, struct sgp4_memo *memo = nullptr);

/*
 * sgp4_mean_at: the mean elements at a time: secular geopotential and
 * drag terms, and in deep space the lunar-solar secular terms and the
 * resonances.
 *
 * Given:
 *   model  the model (init_error 0)
 *   t      time from epoch, min
 * Returned:
 *   mean   the mean elements at t
 *   (function value) SGP4_OK, SGP4_MEAN_MOTION or SGP4_MEAN_ECCENTRICITY
 * Notes: a mean eccentricity below 1e-6 (but not below -0.001) is set to
 *   1e-6.
 * References: STR#3 sections 6 and 7; the 2006 revision's sgp4.
 */
int sgp4_mean_at(const sgp4_model &model, double t, sgp4_mean *mean, sgp4_memo *memo = nullptr);

/*
 * sgp4_kepler: solves Kepler's equation in the equinoctial form
 * E + w = U - a_yN cos(E + w) + a_xN sin(E + w) of STR#3.
 *
 * Given:
 *   u           mean longitude less the node, rad
 *   axnl, aynl  a_xN = e cos w and a_yN = e sin w (with the J3 term)
 * Returned:
 *   sineo1, coseo1  sine and cosine of E + w
 * Notes: Newton steps, each limited to 0.95 rad, until a step is below
 *   1e-12 rad or SGP4_KEPLER_ITERATIONS steps are taken (STR#3, 2006
 *   revision): a call never loops longer, and for e near 1 the result is
 *   the tenth iterate.
 */
void sgp4_kepler(double u, double axnl, double aynl, double *sineo1, double *coseo1);

/*
 * sgp4_propagate: the state at a time given in minutes from epoch.
 *
 * Given:
 *   model    the model
 *   minutes  time from epoch, min
 * Returned: (function value) the state; .error one of sgp4_error,
 *   .minutes the time given.
 *
 * Notes:
 *   1) Errors are checked in the order of the 2006 revision: 2 and 1 on
 *      the mean elements, 3 after the lunar-solar periodics, 4 before
 *      the short-period terms, 6 on the final radius; then 7 when the
 *      state is not finite. A state with an error has zero vectors.
 *   2) Pure: the result depends on the model and the time alone.
 *   3) Cost: about 0.2 us near Earth, 0.3 us in deep space without
 *      resonance, 0.3 to 0.4 us with one within half a day of epoch
 *      (bench/bench_sgp4.cpp), plus the resonance steps of
 *      sgp4_resonance_integrate beyond.
 * References: STR#3 sections 6 and 7; the 2006 revision (improved mode).
 */
sgp4_state sgp4_propagate(const sgp4_model &model, double minutes, sgp4_memo *memo = nullptr);

/*
 * sgp4_propagate_mjd: the state at a UTC modified Julian date.
 *
 * Given:  model, mjd (UTC), memo (may be null: sgp4_memo)
 * Returned: sgp4_propagate(model, (mjd - epoch) * 1440, memo)
 */
sgp4_state sgp4_propagate_mjd(const sgp4_model &model, double mjd, sgp4_memo *memo = nullptr);

#endif
