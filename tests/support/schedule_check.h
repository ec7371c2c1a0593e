/* Test helper: the rules every schedule must keep, checked from the
 * contacts alone (pairwise on each antenna, by a sweep for each
 * satellite, by counting for each period), so that no solver's own
 * bookkeeping is trusted. */
#ifndef TEST_SUPPORT_SCHEDULE_CHECK_H
#define TEST_SUPPORT_SCHEDULE_CHECK_H

#include <string>

#include "schedule.h"

/* The faults of r as a schedule of p under o, one a line; empty when it
 * keeps every rule: each contact a pass of p taken once, on an antenna
 * 1..antennas of its station; on one antenna each pass starting at least
 * the set-up time after the one before ends; no satellite over more than
 * at_once stations at a time; with beyond_wanted 0 no period over its
 * wanted count; each contact earning its weight (beyond_wanted of it past
 * the wanted count, the earliest of a period counted first); the total
 * their sum (to 1e-9 relative). */
std::string schedule_faults(const schedule_problem &p, const schedule_options &o, const schedule_result &r);

/* The wanted count of a satellite's period k as schedule.h states it:
 * wanted times the period's share of the window, rounded up. */
int wanted_in_period(const schedule_problem &p, size_t sat, long k);

#endif
