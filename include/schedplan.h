/*
 * schedplan.h - the scheduler fed by the planner: the planner's passes
 * cut by the stations' horizon masks, and the schedule problem made of
 * them with the stations' descriptions and the satellites' requests.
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

/* A contact a station can have: a planner pass, or the part of one
 * above its station's mask. */
struct station_contact {
    size_t sat = 0, station = 0;  /* indices into the planner's lists */
    size_t job_pass = 0;          /* the pass's index in its job's passes */
    double start = 0.0, end = 0.0;  /* MJD */
    double culmination = 0.0;     /* MJD of the highest elevation within [start, end] */
    double max_el_deg = 0.0;
};

/*
 * contacts_above_masks: the contacts of every job of plan_all, in job
 * order (results[i * stations.size() + j] is satellite i over station
 * j), each job's in time order.
 *
 * Given:
 *   sats, stations  the planner's lists, as plan_all was given them
 *   descs           the stations' descriptions, in the same order
 *   results         plan_all's results
 *   threads         threads for the masked stations' views (>= 1)
 * Returned (function value):
 *   the contacts: a station without a mask has its passes whole (start
 *   AOS, end LOS, the culmination's time and elevation); a masked one
 *   the spans of each pass above its mask (find_mask_spans with the
 *   satellite's pass_step_days, through a plan_viewer of the job), each
 *   with the highest point inside it: the pass's culmination when the
 *   span holds it, else the span's end nearer to it (a pass's elevation
 *   rises to its culmination and falls after it).
 *   A view that fails inside a pass ends that pass's contacts there.
 * Notes:
 *   The result is the same for any number of threads.
 */
std::vector<station_contact> contacts_above_masks(const std::vector<plan_satellite> &sats,
                                                  const std::vector<plan_station> &stations,
                                                  const std::vector<station_desc> &descs,
                                                  const std::vector<plan_job_result> &results, int threads);

/*
 * schedule_problem_of: the schedule problem of a network's contacts.
 *
 * Given:
 *   sats       the planner's satellites (names, catalogue numbers and
 *              mean motions)
 *   descs      the stations' descriptions, indexed as the contacts'
 *              stations
 *   contacts   contacts_above_masks's result
 *   requests   the satellites' requests (may be empty)
 *   t0, t1     the window, MJD
 * Returned:
 *   *out       the problem: a satellite per planner satellite (same
 *              index) with its request's weight, wanted count (per day:
 *              1-day periods; per orbit: 1 / mean motion) and at_once,
 *              or the defaults; a station per description; a pass per
 *              contact that its station may serve (sats=), its
 *              satellite does not avoid, at least as long as its
 *              request's min_length and reaching its station's min_el,
 *              with `source` the contact's index
 *   warnings   a request that names no satellite of the list, a station
 *              in a request's avoid or a satellite in a station's sats=
 *              that is none of the lists': "WHERE: ..." each, WHERE the
 *              request's or the station's place in its file
 *   message    on failure: two requests that name the same satellite
 *              (by name and by number: "WHERE: satellite NAME has a
 *              request already (WHERE)"), or a request per orbit for a
 *              satellite without a mean motion
 */
bool schedule_problem_of(const std::vector<plan_satellite> &sats, const std::vector<station_desc> &descs,
                         const std::vector<station_contact> &contacts, const std::vector<sat_request> &requests,
                         double t0, double t1, schedule_problem *out, std::vector<std::string> *warnings,
                         std::string *message);

#endif
