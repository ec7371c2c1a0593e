/*
 * jobs.h - the planner's jobs as the module runs them (inside src/plan):
 * each job goes through its window a span at a time and hands over the
 * passes of each span once they are final.
 *
 * A job is one SGP4 satellite over every station (one propagation for
 * all), or one satellite of the family's model over one station. Its
 * searches cover the whole window from its start, paused between spans
 * and resumed with everything they hold (the family model's memories
 * too), so that its passes are those of one run over the window, however
 * the window is cut and whichever thread resumes it.
 */
#ifndef PLAN_JOBS_H
#define PLAN_JOBS_H

#include <memory>
#include <vector>

#include "plan.h"

class plan_job_runner {
public:
    virtual ~plan_job_runner() = default;
    plan_job_runner() = default;
    plan_job_runner(const plan_job_runner &) = delete;
    plan_job_runner &operator=(const plan_job_runner &) = delete;

    /*
     * advance: searches on until every pass that rises before `to` is
     * final (to at or after the window's end: the whole window) and
     * appends those not handed over before to *out, each station's in
     * time order; with keep false they are passed over instead (a part
     * of the window a caller does not report), without the planner's
     * work on each pass.
     */
    virtual void advance(double to, bool keep, std::vector<plan_pass> *out) = 0;

    /* The satellite of the job and its stations (indices into the
     * planner's lists). */
    virtual size_t satellite() const = 0;
    virtual size_t first_station() const = 0;
    virtual size_t station_count() const = 0;

    /* How the search of its i-th station ended (failure, failed_at, why,
     * evaluations; no passes), as far as the job has run: final once it
     * has run to the window's end. */
    virtual plan_job_result outcome(size_t i) const = 0;
};

/* The jobs of sats x stations in `ctx`'s window, in the order of the
 * satellites, each satellite's stations in their order. */
std::vector<std::unique_ptr<plan_job_runner>> plan_job_runners(const std::vector<plan_satellite> &sats,
                                                               const std::vector<plan_station> &stations,
                                                               const plan_context &ctx);

#endif
