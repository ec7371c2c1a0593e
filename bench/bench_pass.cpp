/*
 * bench_pass - the cost of one pass and of one orbit evaluation.
 *
 * For a low, a Molniya-like and a medium orbit over the built-in station:
 *   BM_pass_search   one pass found as the report finds it (state at the
 *                    start, AOS search, confirmation probes, LOS search,
 *                    maximum elevation), nothing printed;
 *   BM_pass_report   one pass through show_next_pass, with the decimal
 *                    line written to /dev/null;
 *   BM_eval_EA_to_Zh, BM_eval_topoZ, BM_eval_topo
 *                    one evaluation of each kind the pass uses.
 * The model counts its evaluations per thread, so each pass is also
 * counted: a summary at the end gives the evaluations per pass and the
 * ratio of the cost of a pass to the cost of as many evaluations of the
 * finder's kind (what the pass spends beyond evaluating the orbit).
 * Passes are taken in cycles of PASSES_PER_CYCLE from a fresh record, as
 * a run of the program does.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "driver.h"
#include "findaos.h"
#include "keplr.h"
#include "vxfiles.h"
#include "zorvex.h"

namespace {

constexpr double REFERENCE_MJD = 58140.0;      /* 22 January 2018, near the epochs */
constexpr int PASSES_PER_CYCLE = 8;            /* passes from one fresh start */
constexpr int EVAL_POINTS = 128;               /* times of one evaluation cycle */
constexpr double EVAL_SPACING_DAYS = 1e-4;     /* 8.64 s: the station vertical moves, the orbit is not refreshed */
constexpr int ORBITS = 3;

/* Mean elements (degrees, rev/day, MJD), from January 2018 element sets. */
struct orbit_case {
    const char *label;
    const char *name;
    double epoch, mean_motion, incl, ecc, argp, raan, ma;
    float decay;
};

const orbit_case cases[ORBITS] = {
    {"low", "ISS (ZARYA)", 58138.89808844, 15.54190080, 51.6424, 0.0003646, 28.7227, 32.9776, 39.5332, 2.078e-05f},
    {"molniya", "MOLNIYA 1-53", 58137.33649993, 2.00563378, 62.4528, 0.7349782, 265.0722, 108.1401, 44.8738, 4.05e-06f},
    {"medium", "GPS BIIF-1", 58138.56499788, 2.00561161, 55.8897, 0.0068668, 44.7573, 332.0001, 213.3207, -5.2e-07f},
};

/* The stored records as loaded; a cycle starts from a copy of one. */
sat_record pristine[ORBITS];

/* Evaluations of one cycle of passes, found as the report finds them
 * and through show_next_pass. */
struct eval_counts {
    long search = 0;
    long report = 0;
};
eval_counts counts[ORBITS];

/* Benchmark results, ns per iteration, by benchmark name. */
std::map<std::string, double> results_ns;

sat_record *slot_of(int k) { return &sat[FIRSTSAT + k]; }

/* Sets up the tables as a run does, with the three satellites. */
void init_tables()
{
    sat = static_cast<sat_record *>(calloc(MAXSAT, sizeof(sat_record)));
    if (sat == nullptr) abort();
    init_sat_table();
    init_station_table();
    sel_stap = &sta[0];
    now_mjd = REFERENCE_MJD;
    formatted_output = 0;
    for (int k = 0; k < ORBITS; ++k) {
        const orbit_case &c = cases[k];
        sat_record *s = slot_of(k);
        clear_sat(s);
        strncpy(s->name, c.name, sizeof s->name - 1);
        s->epoch = c.epoch;
        s->mean_motion = c.mean_motion;
        s->inclination = c.incl * DEGREES_TO_RADIANS;
        s->eccentricity = c.ecc;
        s->arg_perigee = c.argp * DEGREES_TO_RADIANS;
        s->raan = c.raan * DEGREES_TO_RADIANS;
        s->mean_anomaly = c.ma * DEGREES_TO_RADIANS;
        s->decay = c.decay;
        memset(s->pair_key, 0xFF, sizeof s->pair_key);
        pristine[k] = *s;
    }
}

/* Puts satellite k and the model's memories back to their state at
 * program start, and forgets the report's last satellite. */
void fresh_start(int k)
{
    *slot_of(k) = pristine[k];
    keplr_reset_memories();
    last_satp = nullptr;
    resume_time = 0.0;
}

/*
 * next_pass: the report's search for the next shown pass of satp from
 * *start (MJD): the pass function and the maximum elevation, without
 * printing or filters. On return *start is the LOS. False when no pass
 * was found.
 */
bool next_pass(sat_record *satp, double *start)
{
    for (;;) {
        pass_found p = find_pass(satp, sel_stap, *start, max_days, *start == now_mjd);
        if (p.outcome == pass_outcome::unconfirmed) {
            *start = p.aos + SECOND_DAYS;
            continue;
        }
        if (p.outcome != pass_outcome::pass) return false;
        benchmark::DoNotOptimize(pass_max_elevation(satp, sel_stap, p));
        *start = p.los;
        return true;
    }
}

/* Counts one cycle of passes of orbit k both ways (search and report);
 * both must see the same evaluations. */
void count_cycle(int k)
{
    fresh_start(k);
    double start = now_mjd;
    long before = model_evaluations();
    for (int p = 0; p < PASSES_PER_CYCLE; ++p)
        if (!next_pass(slot_of(k), &start)) {
            fprintf(stderr, "bench_pass: no pass %d for %s\n", p, cases[k].label);
            exit(1);
        }
    counts[k].search = model_evaluations() - before;
    fresh_start(k);
    before = model_evaluations();
    for (int shown = 0; shown < PASSES_PER_CYCLE;) {
        int r = show_next_pass(slot_of(k));
        if (r < 0) exit(1);
        shown += r;
    }
    counts[k].report = model_evaluations() - before;
    if (counts[k].report != counts[k].search) {
        fprintf(stderr, "bench_pass: %s: the report made %ld evaluations, the search %ld\n", cases[k].label,
                counts[k].report, counts[k].search);
        exit(1);
    }
}

void BM_pass_search(benchmark::State &state)
{
    int k = static_cast<int>(state.range(0));
    int p = PASSES_PER_CYCLE;
    double start = 0.0;
    for (auto _ : state) {
        if (p == PASSES_PER_CYCLE) {
            fresh_start(k);
            start = now_mjd;
            p = 0;
        }
        if (!next_pass(slot_of(k), &start)) state.SkipWithError("no pass");
        ++p;
    }
    state.counters["evals"] = static_cast<double>(counts[k].search) / PASSES_PER_CYCLE;
    state.SetLabel(cases[k].label);
}

void BM_pass_report(benchmark::State &state)
{
    int k = static_cast<int>(state.range(0));
    int p = PASSES_PER_CYCLE;
    for (auto _ : state) {
        if (p == PASSES_PER_CYCLE) {
            fresh_start(k);
            p = 0;
        }
        int r;
        while ((r = show_next_pass(slot_of(k))) == 0) {
        }
        if (r < 0) state.SkipWithError("no pass");
        ++p;
    }
    state.counters["evals"] = static_cast<double>(counts[k].report) / PASSES_PER_CYCLE;
    state.SetLabel(cases[k].label);
}

/* The times of one evaluation cycle: close enough that the orbit is not
 * refreshed, far enough apart that the station vertical is. */
double eval_time(int i) { return REFERENCE_MJD + 0.01 + i * EVAL_SPACING_DAYS; }

void BM_eval_topoZ(benchmark::State &state)
{
    int k = static_cast<int>(state.range(0));
    fresh_start(k);
    int i = 0;
    for (auto _ : state) {
        double z;
        _1_sat_time_to_topoZ(eval_time(i), slot_of(k), sel_stap, &z);
        benchmark::DoNotOptimize(z);
        if (++i == EVAL_POINTS) i = 0;
    }
    state.SetLabel(cases[k].label);
}

void BM_eval_topo(benchmark::State &state)
{
    int k = static_cast<int>(state.range(0));
    fresh_start(k);
    int i = 0;
    for (auto _ : state) {
        double az, el, range;
        _1_sat_time_to_topo(eval_time(i), slot_of(k), sel_stap, &az, &el, &range);
        benchmark::DoNotOptimize(el);
        if (++i == EVAL_POINTS) i = 0;
    }
    state.SetLabel(cases[k].label);
}

void BM_eval_EA_to_Zh(benchmark::State &state)
{
    int k = static_cast<int>(state.range(0));
    fresh_start(k);
    /* A search from the first evaluation time leaves the finder's module
     * state on this satellite and station. */
    double found;
    find_next_aos(FIND_AOS, max_days, eval_time(0), slot_of(k), sel_stap, &found);
    double ea0 = time_to_EA(eval_time(0));
    double dea = TWO_PI * cases[k].mean_motion * EVAL_SPACING_DAYS;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EA_to_Zh(ea0 + i * dea));
        if (++i == EVAL_POINTS) i = 0;
    }
    state.SetLabel(cases[k].label);
}

BENCHMARK(BM_pass_search)->DenseRange(0, ORBITS - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_pass_report)->DenseRange(0, ORBITS - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_eval_EA_to_Zh)->DenseRange(0, ORBITS - 1);
BENCHMARK(BM_eval_topoZ)->DenseRange(0, ORBITS - 1);
BENCHMARK(BM_eval_topo)->DenseRange(0, ORBITS - 1);

/* Whether a run failed or was skipped: Google Benchmark 1.8 (Ubuntu
 * 24.04) calls it `skipped`, 1.7 (Debian 12) `error_occurred`. */
template <class R> auto run_failed(const R &r, int) -> decltype(r.error_occurred, bool()) { return r.error_occurred; }
template <class R> auto run_failed(const R &r, long) -> decltype(r.skipped, bool())
{
    return static_cast<int>(r.skipped) != 0;
}

/* The console reporter, keeping each result (the median when runs are
 * repeated) for the summary. */
class keeping_reporter : public benchmark::ConsoleReporter {
public:
    keeping_reporter() : benchmark::ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run &r : reports) {
            if (run_failed(r, 0)) continue;
            bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Aggregate && !median) continue;
            std::string name = r.run_name.str();
            if (median || !results_ns.count(name))
                results_ns[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
        }
    }
};

double result(const char *family, int k)
{
    auto it = results_ns.find(std::string(family) + "/" + std::to_string(k));
    return it == results_ns.end() ? NAN : it->second;
}

/* Evaluations per pass and what a pass costs beyond them. */
void print_summary(std::ostream &out)
{
    char line[256];
    out << "\nPer pass:\n";
    for (int k = 0; k < ORBITS; ++k) {
        double n = static_cast<double>(counts[k].search) / PASSES_PER_CYCLE;
        double c_ea = result("BM_eval_EA_to_Zh", k);
        double search = result("BM_pass_search", k), report = result("BM_pass_report", k);
        snprintf(line, sizeof line, "  %-8s evals %.2f  pass %.0f ns (ratio %.3f)  report %.0f ns (ratio %.3f)\n",
                 cases[k].label, n, search, search / (n * c_ea), report, report / (n * c_ea));
        out << line;
    }
    out << "  ratio = cost of a pass / (its evaluations x the cost of one EA_to_Zh)\n";
}

} // namespace

int main(int argc, char *argv[])
{
    /* The report's lines go to /dev/null through stdout, as when a run is
     * piped; the benchmark's own output goes to the original stdout. */
    int saved = dup(STDOUT_FILENO);
    std::ofstream out("/proc/self/fd/" + std::to_string(saved));
    if (saved < 0 || !out || freopen("/dev/null", "w", stdout) == nullptr) return 1;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    init_tables();
    for (int k = 0; k < ORBITS; ++k) count_cycle(k);

    keeping_reporter reporter;
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&out);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(out);
    benchmark::Shutdown();
    return 0;
}
