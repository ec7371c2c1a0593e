/*
 * scheduling.h - what the two solvers of schedule.h share: the time a
 * pass holds its antenna, the periods of wanted counts, the maximal sets
 * of overlapping intervals, and the making of a result from the passes
 * chosen.
 */
#ifndef SCHEDULING_H
#define SCHEDULING_H

#include <cstddef>
#include <string>
#include <vector>

#include "schedule.h"

namespace sched {

/* The end of the time pass p holds its antenna: its end plus its
 * station's set-up time (MJD). */
double held_until(const schedule_problem &p, const schedule_pass &pass);

/* The number of periods of satellite s in the window (at least 1). */
long period_count(const schedule_problem &p, size_t s);

/* The period of a pass: that of its culmination, 0 .. period_count - 1. */
long period_of(const schedule_problem &p, const schedule_pass &pass);

/* The wanted count of period k of satellite s: its wanted count, scaled
 * by the part of the period inside the window and rounded up. */
int period_wanted(const schedule_problem &p, size_t s, long k);

/* An interval [start, end) of item `id`. */
struct interval {
    double start, end;
    size_t id;
};

/*
 * maximal_overlaps: the maximal sets of intervals that overlap at one
 * time (the maximal cliques of their interval graph), each with more
 * than `at_most` members, by a sweep over starts and ends (an end before
 * a start at the same time: the intervals are half-open). Each set lists
 * its ids in increasing order. Cost O(n log n + total size).
 */
std::vector<std::vector<size_t>> maximal_overlaps(std::vector<interval> items, size_t at_most);

/*
 * finish_schedule: the result of a set of chosen passes: what each earns
 * (the wanted ones of each period by start first), the total, the
 * antennas (each station's passes by start on the lowest-numbered
 * antenna free for them) and the contacts sorted by start, station and
 * antenna. False, with *message, when a station's passes need more
 * antennas than it has (a solver's fault, never the problem's).
 */
bool finish_schedule(const schedule_problem &p, const schedule_options &o, std::vector<size_t> chosen,
                     schedule_result *out, std::string *message);

} // namespace sched

#endif
