/*
 * elementage - the age rule of element sets (see elementage.h).
 */
#include "elementage.h"

#include <cmath>

double element_age_limit(double mean_motion)
{
    // A mean motion exactly at LOW_ORBIT_MIN_MEAN_MOTION, or a NaN, takes the high-orbit limit.
    return std::isgreater(mean_motion, LOW_ORBIT_MIN_MEAN_MOTION) ? LOW_ORBIT_AGE_LIMIT : HIGH_ORBIT_AGE_LIMIT;
}

double element_age(double epoch_mjd, double at_mjd) { return at_mjd - epoch_mjd; }

bool elements_old(double epoch_mjd, double mean_motion, double at_mjd)
{
    // An age equal to the limit is not yet old.
    return std::isgreater(element_age(epoch_mjd, at_mjd), element_age_limit(mean_motion));
}
