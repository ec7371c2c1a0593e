/*
 * schedplan.h - the scheduler fed by the planner: the schedule problem
 * made of the planner's passes (which its stations' masks have cut
 * already: plan_station_of a description, plan_job) with the stations'
 * descriptions and the satellites' requests.
 */
#ifndef SCHEDPLAN_H
#define SCHEDPLAN_H

#include <cstddef>
#include <string>
#include <vector>

#include "plan.h"
#include "requests.h"
#include "schedule.h"
#include "stationdesc.h"

/*
 * schedule_problem_of: the schedule problem of a network's passes.
 *
 * Given:
 *   sats       the planner's satellites (names, catalogue numbers and
 *              mean motions)
 *   descs      the stations' descriptions, indexed as the passes'
 *              stations
 *   passes     the planner's passes of sats over the stations of descs
 *              (plan_passes, plan_all), in any order: each is a contact
 *              from its AOS to its LOS with its culmination
 *   requests   the satellites' requests (may be empty)
 *   t0, t1     the window, MJD
 * Returned:
 *   *out       the problem: a satellite per planner satellite (same
 *              index) with its request's weight, wanted count (per day:
 *              1-day periods; per orbit: 1 / mean motion) and at_once,
 *              or the defaults; a station per description; a pass per
 *              planner's pass that its station may serve (sats=), its
 *              satellite does not avoid, at least as long as its
 *              request's min_length and reaching its station's min_el,
 *              cut to the window, with `source` its index in `passes`
 *   warnings   a station in the avoid of a request that applies, or a
 *              satellite in a station's sats=, that is none of the lists':
 *              "WHERE: ..." each, WHERE the request's or the station's
 *              place in its file; and after them one for the requests
 *              that name no satellite of the list: the first's, with how
 *              many more there are
 *   message    on failure: two requests that name the same satellite
 *              (by name and by number: "WHERE: satellite NAME has a
 *              request already (WHERE)"), or a request per orbit for a
 *              satellite without a mean motion
 */
bool schedule_problem_of(const std::vector<plan_satellite> &sats, const std::vector<station_desc> &descs,
                         const std::vector<plan_pass> &passes, const std::vector<sat_request> &requests,
                         double t0, double t1, schedule_problem *out, std::vector<std::string> *warnings,
                         std::string *message);

#endif
