/*
 * pass - the pass function: the AOS search, the confirming probes and
 * the LOS search chained as every program uses them, so the report, the
 * planner, the benchmarks and the tests run the same code.
 */
#include "findaos.h"

#include <cmath>

#include "constants.h"
#include "keplr.h"

namespace {

constexpr int FIRST_PROBE_SECONDS = 300;  /* first confirmation probe after an AOS; halved after each miss */

/* Confirms that the satellite is up shortly after its AOS: probes at
 * 300, 150, 75, ... 1 seconds after it, and stores in *probe the first
 * probe time at which it is up. False when no probe finds it up (a
 * crossing found by the coarse scan that the model does not hold). */
bool confirm_aos(sat_record *satp, station_record *stap, double aos, double *probe)
{
    for (int k = FIRST_PROBE_SECONDS; k > 0; k /= 2) {
        double t = aos + k * SECOND_DAYS;
        double z;
        _1_sat_time_to_topoZ(t, satp, stap, &z);
        if (std::isgreater(z, 0.0)) {
            *probe = t;
            return true;
        }
    }
    return false;
}

pass_found outcome(pass_outcome o, const pass_found &p)
{
    pass_found r = p;
    r.outcome = o;
    return r;
}

} // namespace

pass_found find_pass(sat_record *satp, station_record *stap, double start, int days, bool up_is_a_pass)
{
    pass_found p{pass_outcome::no_compute, 0.0, 0.0, false, 0, 0};
    /* Elements that cannot give an elliptical orbit are reported like a
     * satellite without elements. */
    if (!sat_elements_usable(satp) || satp->mean_motion == 0.0) return p;
    if (!orbit_domain_ok(satp, start)) return p;

    double z;
    _1_sat_time_to_topoZ(start, satp, stap, &z);
    if (std::isgreater(z, 0.0) && up_is_a_pass) {
        p.aos = start;
        p.in_progress = true;
        p.aos_result = FOUND_AOS;
    } else {
        p.aos_result = find_next_aos(FIND_AOS, days, start, satp, stap, &p.aos);
    }
    if (p.aos_result == SAT_DECAYED) return outcome(pass_outcome::decayed, p);
    if (p.aos_result == NO_CROSSING) return outcome(pass_outcome::never_up, p);
    if (p.aos_result != FOUND_AOS) return outcome(pass_outcome::no_compute, p);

    double probe;
    if (!confirm_aos(satp, stap, p.aos, &probe)) return outcome(pass_outcome::unconfirmed, p);
    p.los_result = find_next_aos(FIND_LOS, days, probe, satp, stap, &p.los);
    if (p.los_result == SAT_DECAYED) return outcome(pass_outcome::decayed, p);
    if (p.los_result == NO_CROSSING) return outcome(pass_outcome::stays_up, p);
    if (p.los_result != FOUND_LOS) return outcome(pass_outcome::no_compute, p);
    return outcome(pass_outcome::pass, p);
}

double pass_max_elevation(sat_record *satp, station_record *stap, const pass_found &p)
{
    return p.in_progress ? find_max_elevation_from(satp, stap, p.aos, p.los)
                         : find_max_elevation(satp, stap, p.aos, p.los);
}

double pass_max_elevation_at(sat_record *satp, station_record *stap, const pass_found &p, double *at,
                             double *tolerance)
{
    return find_max_elevation_at(satp, stap, p.aos, p.los, !p.in_progress, at, tolerance);
}
