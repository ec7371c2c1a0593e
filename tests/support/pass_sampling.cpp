/*
 * Samples a function of time second by second, turns each unbroken stretch above a threshold into
 * a run, and narrows the ends found between samples by bisection. The sampling works in one thread
 * and keeps its latest value in a local that its lambdas share; a separate helper spreads numbered
 * jobs over threads and returns once they have finished.
 */
#include "pass_sampling.h"

#include <algorithm>
#include <thread>

namespace {
constexpr double DAY_S = 86400.0;
constexpr int BISECTION_STEPS = 80;
constexpr size_t THREADS = 8;
}  // namespace

std::vector<sampled_run> sample_every_second(const std::function<double(double)> &el, double t0, double end, double h0,
                                             double bisect_s)
{
    /* the latest elevation asked for, the top of a run kept from it */
    double last = 0.0;
    auto up = [&](double t) { return (last = el(t)) > h0; };
    auto bisect = [&](double lo, double hi) {
        // The state at lo is fixed first, so the same loop narrows a rise or a set. The step cap
        // ends it when bisect_s is finer than neighbouring doubles can resolve.
        const bool lo_up = up(lo);
        for (int i = 0; i < BISECTION_STEPS && (hi - lo) * DAY_S > bisect_s; ++i) {
            const double mid = 0.5 * (lo + hi);
            (up(mid) == lo_up ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    };
    std::vector<sampled_run> out;
    const long n = static_cast<long>((end - t0) * DAY_S);
    bool was = up(t0);
    double prev = t0;
    if (was) out.push_back({t0, 0.0, true, false, last});
    for (long k = 1; k <= n + 1; ++k) {
        const double t = k > n ? end : t0 + static_cast<double>(k) / DAY_S;
        const bool now = up(t);
        // Saved before bisect runs, because its calls to up overwrite last.
        const double el_t = last;
        if (now && !was) out.push_back({bisect(prev, t), 0.0, false, false, el_t});
        if (now) out.back().top_el = std::max(out.back().top_el, el_t);
        if (!now && was) out.back().los = bisect(prev, t);
        prev = t;
        was = now;
    }
    if (was) {
        out.back().los = end;
        out.back().at_end = true;
    }
    return out;
}

void on_threads(size_t jobs, const std::function<void(size_t)> &job)
{
    std::vector<std::thread> pool;
    for (size_t th = 0; th < THREADS; ++th)
        pool.emplace_back([&job, jobs, th] {
            // Fixed stride, no shared counter: with 10 jobs, thread 0 runs 0 and 8, thread 1 runs
            // 1 and 9.
            for (size_t k = th; k < jobs; k += THREADS) job(k);
        });
    for (auto &t : pool) t.join();
}
