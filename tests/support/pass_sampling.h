/* Test helpers for pass searches: the runs of a 1-second sampling of an
 * elevation above a horizon, their ends refined by bisection, and a
 * fixed pool of threads for jobs that share nothing. */
#ifndef TEST_SUPPORT_PASS_SAMPLING_H
#define TEST_SUPPORT_PASS_SAMPLING_H

#include <cstddef>
#include <functional>
#include <vector>

/* A pass of the sampling: a run of samples above the horizon. A run up
 * at the start has aos = t0 and at_start, one up at the end los = end
 * and at_end. top_el is its highest sample (degrees; the true top is no
 * lower). */
struct sampled_run {
    double aos, los;  /* MJD */
    bool at_start, at_end;
    double top_el;
};

/* The runs of el(t) > h0 sampled every second from t0 to end (and at
 * end), each rise and set bisected to bisect_s seconds. el is NaN
 * without a view (never up). */
std::vector<sampled_run> sample_every_second(const std::function<double(double)> &el, double t0, double end, double h0,
                                             double bisect_s);

/* Runs job(0) .. job(jobs - 1) on 8 threads, each job on one of them. */
void on_threads(size_t jobs, const std::function<void(size_t)> &job);

#endif
