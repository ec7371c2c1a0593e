/*
 * exact - the schedule as a mixed-integer programme (contract and model
 * in schedule.h), solved by CBC in the solver module (milp_module.h),
 * which is loaded the first time a schedule is solved.
 */
#include "schedule.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "installed.h"
#include "milp_module.h"
#include "scheduling.h"

#ifndef ZORVEX_MODULE_DIR
#define ZORVEX_MODULE_DIR "lib/zorvex"
#endif

namespace {

/* A solution value above this is a pass taken: the solver's binaries
 * come back within its integer tolerance of 0 or 1. */
constexpr double TAKEN = 0.5;
/* Below this relative difference weight and bound are equal: proven
 * optimal. */
constexpr double SAME_VALUE = 1e-9;
/* The solver's own tolerance on bounds, rows and integers. */
constexpr double FEASIBILITY = 1e-6;
/* Time kept back from the limit for what follows the solver's stop. */
constexpr double WIND_DOWN_S = 0.05;
/* An unbounded side of a row. */
constexpr double UNBOUNDED = std::numeric_limits<double>::max();

/* The programme in rows, as CBC's row-ordered matrix takes it. */
struct programme {
    std::vector<double> col_lo, col_hi, cost;  /* cost: minimised, the negated worth */
    std::vector<char> integer;
    std::vector<int> row_start{0}, row_index;
    std::vector<double> row_value, row_lo, row_hi;

    int add_column(double lo, double hi, double c, bool is_integer)
    {
        col_lo.push_back(lo);
        col_hi.push_back(hi);
        cost.push_back(c);
        integer.push_back(is_integer ? 1 : 0);
        return static_cast<int>(col_lo.size()) - 1;
    }
    void add_row(const std::vector<std::pair<int, double>> &terms, double lo, double hi)
    {
        for (const auto &t : terms) {
            row_index.push_back(t.first);
            row_value.push_back(t.second);
        }
        row_start.push_back(static_cast<int>(row_index.size()));
        row_lo.push_back(lo);
        row_hi.push_back(hi);
    }
    void add_set_row(const std::vector<size_t> &columns, double hi)
    {
        std::vector<std::pair<int, double>> terms;
        terms.reserve(columns.size());
        for (size_t c : columns) terms.push_back({static_cast<int>(c), 1.0});
        add_row(terms, -UNBOUNDED, hi);
    }
};

/* build: the model of schedule.h note 1; columns 0 .. n-1 are the passes. */
programme build(const schedule_problem &p, const schedule_options &o)
{
    programme m;
    const size_t n = p.passes.size();
    const bool diminishing = o.beyond_wanted > 0.0;
    for (const schedule_pass &q : p.passes) {
        const schedule_satellite &s = p.sats[q.sat];
        double worth = s.wanted > 0 && diminishing ? o.beyond_wanted * s.weight : s.weight;
        m.add_column(0.0, 1.0, -worth, true);
    }

    /* Station capacity over each maximal overlap, set-up time included. */
    std::vector<std::vector<sched::interval>> at_station(p.stations.size()), of_sat(p.sats.size());
    for (size_t i = 0; i < n; i++) {
        const schedule_pass &q = p.passes[i];
        at_station[q.station].push_back({q.start, sched::held_until(p, q), i});
        of_sat[q.sat].push_back({q.start, q.end, i});
    }
    for (size_t s = 0; s < p.stations.size(); s++) {
        const size_t antennas = static_cast<size_t>(p.stations[s].antennas);
        for (const std::vector<size_t> &set : sched::maximal_overlaps(std::move(at_station[s]), antennas))
            m.add_set_row(set, static_cast<double>(antennas));
    }
    /* Stations at once over each satellite. */
    for (size_t s = 0; s < p.sats.size(); s++) {
        const size_t at_once = static_cast<size_t>(p.sats[s].at_once);
        for (const std::vector<size_t> &set : sched::maximal_overlaps(std::move(of_sat[s]), at_once))
            m.add_set_row(set, static_cast<double>(at_once));
    }
    /* Wanted counts per period. */
    std::map<std::pair<size_t, long>, std::vector<size_t>> periods;
    for (size_t i = 0; i < n; i++) {
        const schedule_pass &q = p.passes[i];
        if (p.sats[q.sat].wanted > 0) periods[{q.sat, sched::period_of(p, q)}].push_back(i);
    }
    for (const auto &[key, passes] : periods) {
        const double wanted = sched::period_wanted(p, key.first, key.second);
        if (!diminishing) {
            if (static_cast<double>(passes.size()) > wanted) m.add_set_row(passes, wanted);
            continue;
        }
        const schedule_satellite &s = p.sats[key.first];
        int y = m.add_column(0.0, wanted, -(1.0 - o.beyond_wanted) * s.weight, false);
        std::vector<std::pair<int, double>> terms{{y, 1.0}};
        for (size_t i : passes) terms.push_back({static_cast<int>(i), -1.0});
        m.add_row(terms, -UNBOUNDED, 0.0);
    }
    return m;
}

/* Whether x is an integer solution of the programme. The solver's
 * "best solution" is its relaxation's when it stops before finding one
 * of its own, so it is checked before it is used. */
bool feasible(const programme &m, const double *x)
{
    for (size_t j = 0; j < m.col_lo.size(); j++) {
        if (x[j] < m.col_lo[j] - FEASIBILITY || x[j] > m.col_hi[j] + FEASIBILITY) return false;
        if (m.integer[j] != 0 && std::fabs(x[j] - std::round(x[j])) > FEASIBILITY) return false;
    }
    for (size_t r = 0; r + 1 < m.row_start.size(); r++) {
        double sum = 0.0;
        for (int k = m.row_start[r]; k < m.row_start[r + 1]; k++)
            sum += m.row_value[static_cast<size_t>(k)] * x[static_cast<size_t>(m.row_index[static_cast<size_t>(k)])];
        if (sum < m.row_lo[r] - FEASIBILITY || sum > m.row_hi[r] + FEASIBILITY) return false;
    }
    return true;
}

/* The worth of the columns of a set of passes in the programme: the
 * passes at 1 and each period's y at its best. */
std::vector<double> start_values(const schedule_problem &p, const schedule_options &o, const programme &m,
                                 const schedule_result &start)
{
    std::vector<double> x(m.col_lo.size(), 0.0);
    for (const schedule_contact &c : start.contacts) x[c.pass] = 1.0;
    /* A y column's row sums its period's passes; its best is their count,
     * up to its bound. Rows hold y first, then the passes. */
    if (o.beyond_wanted > 0.0)
        for (size_t r = 0; r + 1 < m.row_start.size(); r++) {
            int first = m.row_start[r];
            int col = m.row_index[static_cast<size_t>(first)];
            if (static_cast<size_t>(col) < p.passes.size() || m.row_value[static_cast<size_t>(first)] != 1.0) continue;
            double count = 0.0;
            for (int k = first + 1; k < m.row_start[r + 1]; k++) count += x[static_cast<size_t>(m.row_index[static_cast<size_t>(k)])];
            x[static_cast<size_t>(col)] = std::min(count, m.col_hi[static_cast<size_t>(col)]);
        }
    return x;
}

/* The passes one station or satellite holds, for the rounding: at most
 * `cap` of them at any time. */
class occupancy {
public:
    explicit occupancy(int cap) : cap_(cap) {}

    /* Whether [a, b) fits beside the intervals held. */
    bool fits(double a, double b) const
    {
        std::vector<std::pair<double, int>> marks;
        auto from = std::lower_bound(held_.begin(), held_.end(), std::make_pair(a - longest_, -1.0));
        for (auto it = from; it != held_.end() && it->first < b; ++it)
            if (it->second > a) {
                marks.push_back({std::max(it->first, a), 1});
                marks.push_back({std::min(it->second, b), -1});
            }
        if (static_cast<int>(marks.size() / 2) < cap_) return true;
        std::sort(marks.begin(), marks.end());
        int depth = 0;
        for (const auto &m : marks)
            if ((depth += m.second) >= cap_) return false;
        return true;
    }
    void add(double a, double b)
    {
        held_.insert(std::upper_bound(held_.begin(), held_.end(), std::make_pair(a, b)), {a, b});
        longest_ = std::max(longest_, b - a);
    }

private:
    int cap_;
    std::vector<std::pair<double, double>> held_;  /* by start */
    double longest_ = 0.0;
};

/* rounding: a schedule from the relaxation's solution x: the passes in
 * order of x (then worth), each taken when it fits. */
std::vector<size_t> rounding(const schedule_problem &p, const schedule_options &o, const double *x)
{
    std::vector<size_t> order(p.passes.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (x[a] != x[b]) return x[a] > x[b];
        double wa = p.sats[p.passes[a].sat].weight, wb = p.sats[p.passes[b].sat].weight;
        if (wa != wb) return wa > wb;
        return a < b;
    });
    std::vector<occupancy> station, sat;
    for (const schedule_station &s : p.stations) station.emplace_back(s.antennas);
    for (const schedule_satellite &s : p.sats) sat.emplace_back(s.at_once);
    std::map<std::pair<size_t, long>, int> period_taken;
    std::vector<size_t> chosen;
    for (size_t i : order) {
        const schedule_pass &q = p.passes[i];
        const schedule_satellite &s = p.sats[q.sat];
        double held = sched::held_until(p, q);
        if (!station[q.station].fits(q.start, held) || !sat[q.sat].fits(q.start, q.end)) continue;
        long k = s.wanted > 0 ? sched::period_of(p, q) : 0;
        if (s.wanted > 0 && o.beyond_wanted == 0.0 && period_taken[{q.sat, k}] >= sched::period_wanted(p, q.sat, k))
            continue;
        station[q.station].add(q.start, held);
        sat[q.sat].add(q.start, q.end);
        period_taken[{q.sat, k}]++;
        chosen.push_back(i);
    }
    return chosen;
}

/* The solver module's function, loaded once for the process (never
 * unloaded) from BIN/../ZORVEX_MODULE_DIR, BIN the program's directory:
 * where the installation puts it and the build tree lays it out. One
 * place only, so that an installed program never takes a module of
 * some build tree instead of its own. Null with `*why` when it cannot
 * be loaded. */
zorvex_milp_solve_fn solver_module(std::string *why)
{
    static std::once_flag once;
    static zorvex_milp_solve_fn solve = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        std::error_code ec;
        const std::string path = installed_dir(ZORVEX_MODULE_DIR) + "/" + ZORVEX_MILP_MODULE;
        if (!std::filesystem::exists(path, ec)) {
            failure = "the exact solver's module " ZORVEX_MILP_MODULE " is not installed (looked for " + path + ")";
            return;
        }
        void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            const char *e = dlerror();
            failure = "cannot load the exact solver's module: " + std::string(e != nullptr ? e : path.c_str());
            return;
        }
        solve = reinterpret_cast<zorvex_milp_solve_fn>(dlsym(lib, ZORVEX_MILP_SYMBOL));
        if (solve == nullptr) failure = path + " is not the exact solver's module (no " ZORVEX_MILP_SYMBOL ")";
    });
    if (solve == nullptr) *why = failure;
    return solve;
}

/* What the module's start callback works with. */
struct start_context {
    const schedule_problem &p;
    const schedule_options &o;
    const programme &m;
    schedule_result start;  /* the greedy schedule, then the better of it and the rounded relaxation */
};

/* The search's first solution: the relaxation rounded, when that beats
 * the greedy schedule (it nearly always does: the relaxation is nearly
 * integral). */
int start_of(void *context, const double *relaxed, double *start, char *message, size_t message_size)
{
    auto *c = static_cast<start_context *>(context);
    if (relaxed != nullptr) {
        schedule_result rounded;
        std::string why;
        if (!sched::finish_schedule(c->p, c->o, rounding(c->p, c->o, relaxed), &rounded, &why)) {
            snprintf(message, message_size, "%s", why.c_str());
            return 1;
        }
        if (rounded.weight > c->start.weight) c->start = std::move(rounded);
    }
    const std::vector<double> x = start_values(c->p, c->o, c->m, c->start);
    std::copy(x.begin(), x.end(), start);
    return 0;
}

} // namespace

bool schedule_solver_ready(std::string *why)
{
    return solver_module(why) != nullptr;
}

bool schedule_exact(const schedule_problem &p, const schedule_options &o, schedule_result *out, std::string *message)
{
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&]() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    if (!check_schedule_problem(p, o, message)) return false;
    const schedule_result greedy = schedule_greedy(p, o);
    schedule_result r;
    if (p.passes.empty()) {
        r.status = schedule_status::optimal;
        r.seconds = elapsed();
        *out = r;
        return true;
    }

    zorvex_milp_solve_fn solve = solver_module(message);
    if (solve == nullptr) return false;
    const programme m = build(p, o);
    const int cols = static_cast<int>(m.col_lo.size());
    const zorvex_milp milp{ZORVEX_MILP_VERSION,      cols,           static_cast<int>(m.row_lo.size()),
                           m.col_lo.data(),          m.col_hi.data(), m.cost.data(),
                           m.integer.data(),         m.row_start.data(), m.row_index.data(),
                           m.row_value.data(),       m.row_lo.data(),    m.row_hi.data()};
    start_context context{p, o, m, greedy};
    std::vector<double> solution(static_cast<size_t>(cols), 0.0);
    zorvex_milp_answer answer{};
    if (solve(&milp, o.time_limit_s - elapsed(), WIND_DOWN_S, o.gap, start_of, &context, solution.data(), &answer) != 0) {
        *message = answer.message;
        return false;
    }
    const schedule_result &start = context.start;
    const double *best = answer.has_solution != 0 ? solution.data() : nullptr;
    std::vector<size_t> chosen;
    if (best != nullptr && feasible(m, best)) {
        for (size_t i = 0; i < p.passes.size(); i++)
            if (best[i] > TAKEN) chosen.push_back(i);
    } else {
        for (const schedule_contact &c : start.contacts) chosen.push_back(c.pass);
    }
    if (!sched::finish_schedule(p, o, std::move(chosen), &r, message)) return false;
    if (r.weight < start.weight) {
        r.contacts = start.contacts;
        r.weight = start.weight;
    }
    /* The bound: the solver's, never below the schedule found (the
     * solver's tolerances) nor above taking every pass in full. */
    double everything = 0.0;
    for (const schedule_pass &q : p.passes) everything += p.sats[q.sat].weight;
    double bound = -answer.best_possible;
    if (!std::isfinite(bound) || bound > everything) bound = everything;
    r.bound = std::max(bound, r.weight);
    r.nodes = answer.nodes;
    /* A search that ran to its end without a gap to stop at has proven
     * its best optimal, even where its last bound lies a little above it:
     * the solver prunes nodes that cannot gain the objective's smallest
     * step (the coefficients' common measure). */
    const bool finished = answer.proven_optimal != 0 && answer.seconds_reached == 0 && o.gap == 0.0;
    if (finished || r.bound - r.weight <= SAME_VALUE * std::max(1.0, r.bound)) {
        r.status = schedule_status::optimal;
        r.bound = r.weight;
    } else if (answer.seconds_reached != 0) {
        r.status = schedule_status::time_limit;
    } else {
        r.status = schedule_status::within_gap;
    }
    r.seconds = elapsed();
    *out = std::move(r);
    return true;
}
