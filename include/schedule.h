/*
 * schedule.h - a ground-station network's schedule: which antenna of
 * which station takes which pass of which satellite, so that the total
 * weight of the contacts taken is as large as possible.
 *
 * The problem. Candidates are passes (a satellite over a station from a
 * start to an end, MJD). A schedule takes some of them, each on one
 * antenna of its station, so that
 *   - an antenna holds no two passes closer than its station's set-up
 *     time: the next pass starts at least setup_s after the last one
 *     ended;
 *   - a satellite is served by at most at_once stations at any time;
 *   - with beyond_wanted = 0, a satellite with a wanted count takes at
 *     most that many contacts in each of its periods.
 * A contact earns its satellite's weight; with a wanted count and
 * beyond_wanted > 0, the contacts of a period past the wanted count earn
 * beyond_wanted times the weight (the wanted count is a diminishing
 * return: spare antenna time still serves a satellite that has its
 * count, but never before another satellite's wanted contacts of the
 * same weight). The schedule maximises the total earned.
 *
 * Periods run from the window's start t0, period_days each; the last is
 * cut by the window's end t1 and its wanted count is scaled by the part
 * of it in the window, rounded up. A contact belongs to the period of
 * its culmination; within a period the earliest contacts (by start) are
 * the wanted ones.
 *
 * Two solvers: the exact one, a mixed-integer programme solved by CBC
 * (schedule_exact), and a greedy baseline (schedule_greedy). Both give
 * the same kind of result, and antennas are assigned to the chosen
 * passes the same way.
 */
#ifndef SCHEDULE_H
#define SCHEDULE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* A station as the scheduler sees it. */
struct schedule_station {
    std::string name;
    int antennas = 1;       /* passes at once, >= 1 */
    double setup_s = 60.0;  /* seconds an antenna needs between two passes, >= 0 */
};

/* A satellite as the scheduler sees it. */
struct schedule_satellite {
    std::string name;
    uint64_t catalog_number = 0;  /* 0: none known (for the reports) */
    double weight = 1.0;       /* a contact's worth, > 0 */
    int wanted = 0;            /* contacts wanted per period; 0: none (every contact earns the weight) */
    double period_days = 1.0;  /* the period of the wanted count, days, > 0 */
    int at_once = 1;           /* stations that may serve it at the same time, >= 1 */
};

/* A contact the scheduler may take. */
struct schedule_pass {
    size_t sat = 0, station = 0;  /* indices into the problem's lists */
    double start = 0.0;           /* MJD */
    double end = 0.0;             /* MJD, after start */
    double culmination = 0.0;     /* MJD of its highest elevation, within [start, end] */
    double max_el_deg = 0.0;      /* that elevation */
    size_t source = 0;            /* the caller's own index (a planner pass), carried through */
};

struct schedule_problem {
    double t0 = 0.0, t1 = 0.0;                /* the window, MJD: periods start at t0 */
    std::vector<schedule_satellite> sats;
    std::vector<schedule_station> stations;
    std::vector<schedule_pass> passes;
};

constexpr double SCHEDULE_TIME_LIMIT_DEFAULT_S = 45.0;  /* leaves room for planning, and the solver's last step, within a minute */
constexpr double SCHEDULE_GAP_DEFAULT = 0.0;            /* prove the optimum, within the time limit */
constexpr double SCHEDULE_BEYOND_WANTED_DEFAULT = 0.1;

struct schedule_options {
    double time_limit_s = SCHEDULE_TIME_LIMIT_DEFAULT_S;  /* the exact solver's wall-clock limit, > 0 */
    /* The exact solver stops once its best schedule is within this
     * fraction of the bound, (bound - weight) / bound <= gap; 0 asks for
     * a proof of optimality. */
    double gap = SCHEDULE_GAP_DEFAULT;
    /* What a contact past the wanted count earns, as a share of the
     * weight, 0 to 1; 0 makes the wanted count a cap. */
    double beyond_wanted = SCHEDULE_BEYOND_WANTED_DEFAULT;
};

/* One contact of a schedule. */
struct schedule_contact {
    size_t pass = 0;     /* index into the problem's passes */
    int antenna = 1;     /* 1 .. its station's antennas */
    double weight = 0.0; /* what it earns */
};

enum class schedule_status {
    optimal,     /* proven optimal: the bound is the weight */
    within_gap,  /* stopped with the best schedule within options.gap of the bound */
    time_limit,  /* stopped at the time limit: the best schedule found and the bound then */
    heuristic,   /* the greedy baseline: no bound */
};

struct schedule_result {
    std::vector<schedule_contact> contacts;  /* by start, then station, then antenna */
    double weight = 0.0;   /* the total earned */
    double bound = 0.0;    /* no schedule earns more (exact solver); the greedy's is NaN */
    schedule_status status = schedule_status::heuristic;
    double seconds = 0.0;  /* wall-clock time of the solve */
    long nodes = 0;        /* branch-and-bound nodes (exact solver) */
};

/* schedule_gap: (bound - weight) / bound, 0 when both are 0; NaN for a
 * result without a bound. */
double schedule_gap(const schedule_result &r);

/* schedule_status_name: "optimal", "within gap", "time limit",
 * "greedy". */
const char *schedule_status_name(schedule_status s);

/*
 * check_schedule_problem: whether the problem can be scheduled: every
 * pass's indices within the lists, finite times with start < end inside
 * the window t0 < t1 (within a millisecond), a culmination within the
 * pass; stations with 1 to 64 antennas and a finite set-up time >= 0;
 * satellites with a finite weight > 0, wanted >= 0, a finite period > 0
 * and at_once >= 1; options with a finite time limit > 0, a gap 0 to 1
 * and beyond_wanted 0 to 1. False with *message saying which item is
 * wrong.
 */
bool check_schedule_problem(const schedule_problem &p, const schedule_options &o, std::string *message);

/*
 * schedule_greedy: the greedy baseline. Passes in order of their end
 * (then the higher weight, then the earlier start, then the index), each
 * taken when its station has an antenna free for it (the antenna whose
 * last pass, with the set-up time, ends latest but not after this start:
 * the best fit), its satellite has fewer than at_once stations at once
 * over it, and, with beyond_wanted = 0, its period is below the wanted
 * count. With one antenna a station and equal weights this is the
 * optimal interval schedule of each station alone.
 *
 * Given:  p (check_schedule_problem must hold), o (beyond_wanted alone is read)
 * Returned (function value): the schedule, status heuristic, bound NaN.
 * Cost: O(n log n) for n passes.
 */
schedule_result schedule_greedy(const schedule_problem &p, const schedule_options &o);

/*
 * schedule_exact: the schedule of largest total weight, by a
 * mixed-integer programme solved with CBC (COIN-OR branch and cut).
 *
 * Given:
 *   p  the problem (check_schedule_problem must hold)
 *   o  the options
 * Returned:
 *   *out     the schedule, its total, the bound proven and the status
 *   message  on failure (a problem that does not check, or the
 *            solver's own failure): what went wrong
 * Notes:
 *   1. The model. A binary x_p for each pass p: taken or not.
 *      Station capacity: for each station s and each maximal set C of its
 *      passes that overlap at one time once each is extended by the
 *      set-up time ([start, end + setup)), sum over C of x_p <= antennas
 *      of s; sets no larger than the antennas are left out. Between
 *      such sets lie no other conflicts (the passes of a station form an
 *      interval graph, whose maximal cliques these are), and an interval
 *      graph's chromatic number is its largest clique: so the capacity
 *      alone makes the antennas assignable, and there is no variable per
 *      antenna (no symmetric copies of one schedule for the search to
 *      wade through). Satellite: for each satellite and each maximal set
 *      of its passes (over all stations) overlapping at one time, sum of
 *      x_p <= at_once. Wanted counts: for each satellite and period with
 *      a wanted count W, a continuous y with 0 <= y <= W and
 *      y <= sum of x_p over the period's passes (beyond_wanted > 0), or
 *      sum of x_p <= W (beyond_wanted = 0). Objective: maximise
 *      sum of weight * x_p over passes without a wanted count, plus for
 *      those with one beyond_wanted * weight * x_p + (1 - beyond_wanted)
 *      * weight * y.
 *   2. The first solution given to the solver is the better of the
 *      greedy schedule and the rounded relaxation (the passes in order
 *      of their value in the relaxation's optimum, then of worth, each
 *      taken when it fits), so the exact schedule is never worse than
 *      the greedy one, at any time limit. The relaxation's time counts
 *      against the limit.
 *   3. The solver runs on one thread, so the same problem gives the same
 *      schedule whenever it is solved before the time limit. Stopped by
 *      the limit, the schedule is the best found by then and the bound
 *      the solver's best proven one. Calls from several threads take
 *      turns (the solver's driver keeps state of its own).
 *   4. Antennas: each station's chosen passes in order of start, each on
 *      the lowest-numbered antenna free for it (its last pass and set-up
 *      time ended), which the capacity constraints make always possible.
 * References:
 *   Golumbic, M. C., "Algorithmic Graph Theory and Perfect Graphs",
 *   Academic Press, 1980, ch. 8 (interval graphs: maximal cliques by a
 *   sweep, colouring in order of left ends).
 *   Forrest, J. et al., CBC (COIN-OR Branch and Cut), version 2.10.
 */
bool schedule_exact(const schedule_problem &p, const schedule_options &o, schedule_result *out,
                    std::string *message);

/*
 * schedule_solver_ready: whether schedule_exact can load its solver,
 * the module zorvex-schedule.so in BIN/../lib/zorvex (BIN the
 * running program's directory), loading it if not yet loaded; a program
 * asks before its long work to fail at once.
 *
 * Returned (function value): true when the module is loaded.
 *   why  when it is not: the module not installed (the path looked
 *        for), not loadable (the loader's message) or not the solver's
 *        module.
 */
bool schedule_solver_ready(std::string *why);

#endif
