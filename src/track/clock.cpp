/*
 * clock.cpp - real elapsed time and the scaled clock of a follow session.
 */
#include <cmath>
#include <ctime>

#include "constants.h"
#include "date.h"
#include "track.h"

namespace {

constexpr double LONGEST_SLEEP_S = 3600.0;  /* real seconds one wait may sleep; the loop waits again */

} // namespace

double monotonic_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + (static_cast<double>(ts.tv_nsec) * 1e-9);
}

track_clock make_scaled_clock(double start_mjd, double speed)
{
    double start = std::isnan(start_mjd) ? mjd_now() : start_mjd;
    double origin = monotonic_seconds();
    return [start, origin, speed](double wait_s) {
        if (wait_s > 0.0) {
            double real = std::fmin(wait_s / speed, LONGEST_SLEEP_S);
            double whole = std::floor(real);
            timespec ts{};
            ts.tv_sec = static_cast<time_t>(whole);
            ts.tv_nsec = static_cast<long>((real - whole) * 1e9);
            if (ts.tv_nsec > 999999999L) ts.tv_nsec = 999999999L;
            // A signal ends the sleep early; the caller reads the time anew.
            nanosleep(&ts, nullptr);
        }
        return start + (speed * (monotonic_seconds() - origin) / DAY_SECONDS);
    };
}
