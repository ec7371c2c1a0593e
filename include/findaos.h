/*
 * findaos.h - the pass finder of the family's orbit model: the next rise
 * (AOS) or set (LOS) of a satellite over a station, the highest
 * elevation of a pass, and the pass function that chains them as every
 * program uses them.
 *
 * The horizon is the geometric horizon plane through the station
 * (elevation 0, no refraction). Times are MJD (UTC); angles rad.
 *
 * State: the satellite and station of the current searches live in the
 * calling thread's own state (the search functions take only their
 * argument), so several threads may search at once.
 */
#ifndef FINDAOS_H
#define FINDAOS_H

#include "search.h"
#include "zorvex.h"

/* What find_next_aos looks for. */
enum finder_mode : int {
    FIND_NEXT_CROSSING = 0,  /* LOS when the satellite is above the plane at t0, otherwise AOS */
    FIND_AOS = 1,
    FIND_LOS = 2,
    FIND_AOS_IF_DOWN = 3,    /* AOS; PRECONDITION_FAILED when up at t0 */
    FIND_LOS_IF_UP = 4,      /* LOS; PRECONDITION_FAILED when not up at t0 */
};

/* What find_next_aos found. */
enum finder_result : int {
    FOUND_AOS = 1,            /* *result: the time of the rise */
    FOUND_LOS = 2,            /* *result: the time of the set */
    NO_CROSSING = -1,         /* none before the window's end; *result 0 */
    PRECONDITION_FAILED = -2, /* modes 3 and 4 only; *result t0 */
    SAT_DECAYED = -3,         /* the orbit has decayed; *result 0 */
    SEARCH_GAVE_UP = -4,      /* the scan cannot advance or bound itself; *result 0 */
};

/*
 * find_next_aos: the next crossing of the station's horizon plane by the
 * satellite after t0, within `days` days.
 *
 * Given:
 *   mode    int              a finder_mode (any other value: FIND_AOS)
 *   days    int              the window, days (about; see note 2)
 *   t0      double           start, MJD
 *   satp    sat_record*      the satellite (its derived state is refreshed)
 *   stap    station_record*  the station
 * Returned:
 *   function value  int      a finder_result
 *   *result         double   the time found (see finder_result)
 * Notes:
 *   1. Method: the height Zh above the horizon plane is sampled at even
 *      steps of accumulated eccentric anomaly EA, K per revolution with
 *      K the integer part of 6 (1/n + 1) + 1 for the current mean motion
 *      n (7 for low orbits), the first step 1/1440 rad; a change of sign
 *      is refined with brent_zero (tolerance 0.0005/mean_motion rad); a
 *      sampled local maximum below the horizon is searched with
 *      brent_minimum (tolerance 0.002 mean_motion rad, starting from the
 *      three samples' culminations above 10 rev/day) and, when the peak
 *      is above the horizon, the rise before it is refined.
 *   2. The window spans days n revolutions of EA from t0's, about `days`
 *      days.
 *   3. SAT_DECAYED when n exceeds 17.043614120109364 rev/day (a 6378.14 km
 *      orbit), before any position is computed. SEARCH_GAVE_UP when n is
 *      not a positive number of ordinary size (below 1e-5 rev/day), when
 *      a second or a step is lost in rounding, when the model cannot
 *      compute across the window, or when the scan exceeds four times
 *      its window's samples.
 *   4. A reserved slot's parameter is the time itself (steps of 4 hours,
 *      tolerances 10 s and 1 min), and its first evaluation ends the run
 *      through nonexistent_routine.
 */
int find_next_aos(int mode, int days, double t0, sat_record *satp, station_record *stap, double *result);

/* The finder's search function: Zh (km) of the current satellite over
 * the current station at search parameter EA (rad), negated while the
 * search looks for a set, so the sought crossing always goes from
 * negative to positive. EA_to_neg_Zh is its negation. */
double EA_to_Zh(double EA);
double EA_to_neg_Zh(double EA);

/* The search parameter (accumulated EA, rad) of time t (MJD) for the
 * current satellite, and back: EA_to_time solves
 * A dt^2 + B dt + c = 0 in a form that stays finite when decay is 0. For
 * a reserved slot both are the identity. */
double time_to_EA(double t);
double EA_to_time(double EA);

/* sta_time_to_up: the station's vertical U (unit vector, IJK) at time t:
 * (cos_lat cos th, cos_lat sin th, sin_lat), th = GST(t) + lon; no cache. */
void sta_time_to_up(double t, station_record *stap, double *ui, double *uj, double *uk);

/* culmination_EA: the accumulated EA (rad) within half a revolution of EA
 * at which the orbit point is highest along the station's vertical, for
 * the station's orientation at the time of EA. */
double culmination_EA(double EA);

/* find_hidden_peak: the parameter of the highest point near three
 * consecutive samples xa, xb, xc (gb the highest): brent_minimum on
 * -Zh, from the samples' culminations when the mean motion is above 10
 * rev/day and they lie in order inside the bracket, else from the
 * samples themselves. */
double find_hidden_peak(double xa, double ga, double xb, double gb, double xc, double gc,
                        double tol);

/*
 * find_max_elevation: the highest elevation (rad) of a pass between its
 * AOS and LOS (MJD, either order): brent_minimum over time on the
 * negated elevation, started from the middle of the pass with the
 * tolerance 0.0017453292519943296 days (about 151 s), which serves every
 * whole pass it can resolve: their culmination lies near the middle. A
 * pass no longer than 4 (tol + 1e-10) days (about 10 minutes), which that
 * tolerance cannot resolve, is searched with a tolerance of 1e-4 of its
 * length. The elevation returned is the model's at the time found.
 */
double find_max_elevation(sat_record *satp, station_record *stap, double aos, double los);
/* find_max_elevation_from: the same for what is left of a pass already
 * in progress at `from`, up to its LOS: its highest point may lie
 * anywhere (often at `from`), so it is always searched with the fine
 * tolerance. */
double find_max_elevation_from(sat_record *satp, station_record *stap, double from, double los);
/* find_max_elevation_at: the same searches (whole_pass: find_max_elevation,
 * else find_max_elevation_from), also giving the time of the maximum
 * found in *at (MJD) and the search's time tolerance in *tolerance
 * (days; may be null). */
double find_max_elevation_at(sat_record *satp, station_record *stap, double aos, double los, bool whole_pass,
                             double *at, double *tolerance = nullptr);
/* minus the elevation (rad) of the current maximum search's satellite at
 * time t: the search function of find_max_elevation. */
double time_to_neg_elev(double t);

/* ---- the pass function ---- */

/* What find_pass found. */
enum class pass_outcome {
    pass,         /* a pass: aos and los */
    unconfirmed,  /* an AOS after which no probe saw the satellite up; the
                     next search starts a second after it */
    never_up,     /* no AOS within the window */
    stays_up,     /* an AOS (aos) but no LOS within the window */
    decayed,      /* the orbit has decayed */
    no_compute,   /* elements that give no elliptical orbit, or a search that cannot go on */
};

struct pass_found {
    pass_outcome outcome;
    double aos;          /* MJD; the start itself for a pass in progress */
    double los;          /* MJD */
    bool in_progress;    /* up at the start, which counted as the AOS */
    int aos_result;      /* finder_result of the AOS search (FOUND_AOS for a pass in progress) */
    int los_result;      /* finder_result of the LOS search, 0 when none was made */
};

/*
 * find_pass: the next pass of a satellite over a station from `start`.
 *
 * Given:
 *   satp, stap       the satellite and station
 *   start            MJD
 *   days             each search's window (find_next_aos)
 *   up_is_a_pass     when the satellite is above the horizon plane at
 *                    start: true makes that a pass in progress (AOS =
 *                    start), false searches for the next rise
 * Returned: a pass_found.
 * Notes:
 *   1. The chain: the height at start; find_next_aos(FIND_AOS) unless
 *      the pass is in progress; probes 300, 150, 75, 37, 18, 9, 4, 2, 1 s
 *      after the AOS confirm it (the first that sees the satellite up);
 *      find_next_aos(FIND_LOS) from that probe.
 *   2. no_compute before any search for elements that cannot give an
 *      elliptical orbit or a model that cannot compute at start.
 *   3. The maximum elevation is not part of it: a caller that filters
 *      passes by length asks pass_max_elevation only for those it keeps,
 *      since every evaluation changes the satellite's derived state.
 */
pass_found find_pass(sat_record *satp, station_record *stap, double start, int days, bool up_is_a_pass);

/* pass_max_elevation: the highest elevation (rad) of a pass found by
 * find_pass: find_max_elevation, or find_max_elevation_from for a pass
 * in progress. */
double pass_max_elevation(sat_record *satp, station_record *stap, const pass_found &p);
/* The same, with the time of the maximum found in *at (MJD) and the
 * search's tolerance in *tolerance (days; may be null). */
double pass_max_elevation_at(sat_record *satp, station_record *stap, const pass_found &p, double *at,
                             double *tolerance = nullptr);

#endif
