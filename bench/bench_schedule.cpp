/*
 * bench_schedule - a ground-station network's week: the first 200
 * satellites of tests/data/elements-2018-01.tle (SGP4) over the twelve
 * stations of tests/data/network-12.txt (antennas, masks, set-up times)
 * with the requests of tests/data/requests-bench.csv, 21 to 28 January
 * 2018. The planner's passes are made once; then the greedy baseline and
 * the exact schedule (CBC, the default gap; a limit of 10 s and the
 * default one).
 *
 * Counters: the planner's passes (cut by the stations' masks), the
 * candidates left after the stations' and requests' rules (passes),
 * contacts taken, total weight, the exact schedule's bound and gap (%),
 * and for the set-up the planner's seconds.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "elements.h"
#include "plan.h"
#include "requests.h"
#include "schedplan.h"
#include "schedule.h"
#include "stationdesc.h"

namespace {

constexpr size_t SATELLITES = 200;
constexpr double WINDOW_START = 58139.0;  /* 2018-01-21 0h UTC */
constexpr double WINDOW_DAYS = 7.0;

struct instance {
    schedule_problem problem;
    double plan_s = 0.0;          /* the planner's seconds, masks included */
    size_t planner_passes = 0;    /* the planner's passes, cut by the masks */
};

void fail(const std::string &what)
{
    fprintf(stderr, "bench_schedule: %s\n", what.c_str());
    std::exit(1);
}

const instance &network_week()
{
    static const instance made = [] {
        instance in;
        const std::string data = std::string(ZORVEX_SOURCE_DIR) + "/tests/data/";
        std::vector<element_set> sets;
        std::vector<std::string> warnings;
        std::string message;
        if (!read_element_file(data + "elements-2018-01.tle", &sets, &warnings, &message)) fail(message);
        std::vector<plan_satellite> sats;
        for (size_t i = 0; i < SATELLITES && i < sets.size(); i++)
            sats.push_back(plan_satellite_of(sets[i], orbit_model::sgp4));
        std::vector<station_desc> descs;
        if (!read_station_desc_file(data + "network-12.txt", &descs, &message)) fail(message);
        std::vector<plan_station> stations(descs.size());
        for (size_t j = 0; j < descs.size(); j++)
            if (!plan_station_of_desc(descs[j], &stations[j], &message)) fail(message);
        std::vector<sat_request> requests;
        if (!read_request_file(data + "requests-bench.csv", &requests, &message)) fail(message);

        const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        plan_options o;
        o.t0 = WINDOW_START;
        o.t1 = WINDOW_START + WINDOW_DAYS;
        auto t = std::chrono::steady_clock::now();
        const plan_context ctx(o, stations);
        std::vector<plan_job_result> results = plan_all(sats, stations, ctx, threads);
        auto t2 = std::chrono::steady_clock::now();
        std::vector<plan_pass> passes;
        for (plan_job_result &j : results) passes.insert(passes.end(), j.passes.begin(), j.passes.end());
        in.planner_passes = passes.size();
        in.plan_s = std::chrono::duration<double>(t2 - t).count();
        if (!schedule_problem_of(sats, descs, passes, requests, o.t0, o.t1, &in.problem, &warnings, &message))
            fail(message);
        for (const std::string &w : warnings) fprintf(stderr, "bench_schedule: %s\n", w.c_str());
        return in;
    }();
    return made;
}

void report(benchmark::State &state, const schedule_result &r)
{
    const instance &in = network_week();
    state.counters["planned"] = static_cast<double>(in.planner_passes);
    state.counters["passes"] = static_cast<double>(in.problem.passes.size());
    state.counters["contacts"] = static_cast<double>(r.contacts.size());
    state.counters["weight"] = r.weight;
    state.counters["plan_s"] = in.plan_s;
    if (r.status != schedule_status::heuristic) {
        state.counters["bound"] = r.bound;
        state.counters["gap_pct"] = 100.0 * schedule_gap(r);
        state.counters["nodes"] = static_cast<double>(r.nodes);
        state.SetLabel(schedule_status_name(r.status));
    }
}

void BM_schedule_greedy(benchmark::State &state)
{
    const instance &in = network_week();
    schedule_result r;
    for (auto _ : state) {
        r = schedule_greedy(in.problem, schedule_options{});
        benchmark::DoNotOptimize(r);
    }
    report(state, r);
}

/* range(0): the time limit, seconds (0: the default) */
void BM_schedule_exact(benchmark::State &state)
{
    const instance &in = network_week();
    schedule_options o;
    if (state.range(0) > 0) o.time_limit_s = static_cast<double>(state.range(0));
    schedule_result r;
    std::string message;
    for (auto _ : state) {
        if (!schedule_exact(in.problem, o, &r, &message)) fail(message);
        benchmark::DoNotOptimize(r);
    }
    report(state, r);
}

} // namespace

BENCHMARK(BM_schedule_greedy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_schedule_exact)->Arg(10)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
