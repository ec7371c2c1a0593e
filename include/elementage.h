/*
 * elementage.h - when a set of mean elements is too old to trust.
 *
 * Mean elements lose accuracy with the time from their epoch, fastest
 * for low orbits, where drag changes the mean motion from day to day:
 * two weeks on, a low satellite's predicted times may be minutes off.
 * The family's rule: a set is old after 14 days for an orbit of more
 * than 5 revolutions a day (periods under 4.8 hours: the low orbits),
 * after 60 days for any other orbit.
 */
#ifndef ELEMENTAGE_H
#define ELEMENTAGE_H

constexpr double LOW_ORBIT_MIN_MEAN_MOTION = 5.0;  /* rev/day; above it an orbit counts as low */
constexpr double LOW_ORBIT_AGE_LIMIT = 14.0;       /* days */
constexpr double HIGH_ORBIT_AGE_LIMIT = 60.0;      /* days */

/* element_age_limit: the age in days after which a set of mean motion
 * `mean_motion` (rev/day) is old: 14 days above 5 rev/day, 60 days
 * otherwise (also when the mean motion is not a number). */
double element_age_limit(double mean_motion);

/* element_age: the age in days at `at_mjd` of a set of epoch
 * `epoch_mjd` (both MJD, UTC); negative for an epoch after that time. */
double element_age(double epoch_mjd, double at_mjd);

/* elements_old: true when the set is older at `at_mjd` than its limit.
 * False for an epoch after `at_mjd` and whenever a value is not a number
 * (quiet comparisons only, so a NaN never traps). */
bool elements_old(double epoch_mjd, double mean_motion, double at_mjd);

#endif
