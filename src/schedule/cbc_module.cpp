/*
 * cbc_module - the scheduler's solver module: a mixed-integer programme
 * solved by CBC (COIN-OR branch and cut) with its LP solver Clp, behind
 * the C function of milp_module.h. Built as a shared object of its own
 * (zorvex-schedule.so) that the core loads when it schedules exactly;
 * it uses nothing of the core.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include <coin/CbcModel.hpp>
#include <coin/CbcSolver.hpp>
#include <coin/CoinError.hpp>
#include <coin/CoinPackedMatrix.hpp>
#include <coin/OsiClpSolverInterface.hpp>

#include "milp_module.h"

namespace {

constexpr double SHORTEST_S = 0.01;  /* a limit is never below this: the solver reads 0 as none */

/* A number as the solver's parameters read it, all its digits kept. */
std::string exact_text(double v)
{
    char b[40];
    snprintf(b, sizeof b, "%.17g", v);
    return b;
}

void say(zorvex_milp_answer *a, const std::string &what) { snprintf(a->message, sizeof a->message, "%s", what.c_str()); }

int solve(const zorvex_milp *m, double seconds, double wind_down_s, double ratio_gap, zorvex_milp_start_fn start,
          void *context, double *solution, zorvex_milp_answer *answer)
{
    const auto started = std::chrono::steady_clock::now();
    auto left = [&](double keep) {
        double used = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return std::max(SHORTEST_S, seconds - used - keep);
    };
    const int rows = m->rows, cols = m->cols;
    std::vector<int> lengths(static_cast<size_t>(rows));
    for (int i = 0; i < rows; i++) lengths[static_cast<size_t>(i)] = m->row_start[i + 1] - m->row_start[i];
    CoinPackedMatrix matrix(false, cols, rows, static_cast<CoinBigIndex>(m->row_start[rows]), m->row_value,
                            m->row_index, m->row_start, lengths.data());
    OsiClpSolverInterface solver;
    solver.messageHandler()->setLogLevel(0);
    solver.loadProblem(matrix, m->col_lo, m->col_hi, m->cost, m->row_lo, m->row_hi);
    for (int j = 0; j < cols; j++)
        if (m->integer[j] != 0) solver.setInteger(j);

    /* The relaxation first, for the caller's start. */
    solver.getModelPtr()->setMaximumSeconds(left(0.0));
    solver.initialSolve();
    std::vector<double> first(static_cast<size_t>(cols), 0.0);
    if (start(context, solver.isProvenOptimal() ? solver.getColSolution() : nullptr, first.data(), answer->message,
              sizeof answer->message) != 0)
        return 1;
    CbcModel model(solver);
    model.messageHandler()->setLogLevel(0);
    /* The start as the first solution: the search starts with its worth
     * as the cutoff, and never returns less. */
    double first_cost = 0.0;
    for (int j = 0; j < cols; j++) first_cost += m->cost[j] * first[static_cast<size_t>(j)];
    model.setBestSolution(first.data(), cols, first_cost, true);

    /* The solver's driver keeps some state of its own between calls:
     * one solve at a time in a process. */
    static std::mutex driver;
    const std::lock_guard<std::mutex> one_at_a_time(driver);
    CbcSolverUsefulData data;
    CbcMain0(model, data);
    model.messageHandler()->setLogLevel(0);
    const std::string limit = exact_text(left(wind_down_s));
    const std::string ratio = exact_text(ratio_gap);
    /* Preprocessing, probing and the feasibility pump cost more than
     * they find on the schedule's model: its relaxation is nearly
     * integral (the capacity rows of one station alone are an interval
     * matrix, totally unimodular), so the rounded start, diving from the
     * root and the root's cuts close the gap. */
    const char *argv[] = {"schedule", "-log", "0", "-slog", "0", "-timeMode", "elapsed", "-seconds", limit.c_str(),
                          "-ratioGap", ratio.c_str(), "-preprocess", "off", "-probing", "off", "-feas", "off",
                          "-solve", "-quit"};
    CbcMain1(static_cast<int>(sizeof argv / sizeof argv[0]), argv, model, nullptr, data);

    const double *best = model.bestSolution();
    answer->has_solution = best != nullptr && model.getNumCols() == cols;
    if (answer->has_solution != 0) std::copy(best, best + cols, solution);
    answer->best_possible = model.getBestPossibleObjValue();
    answer->nodes = model.getNodeCount();
    answer->proven_optimal = model.isProvenOptimal() ? 1 : 0;
    answer->seconds_reached = model.maximumSecondsReached() ? 1 : 0;
    return 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int zorvex_milp_solve(
    const zorvex_milp *m, double seconds, double wind_down_s, double ratio_gap, zorvex_milp_start_fn start,
    void *context, double *solution, zorvex_milp_answer *answer)
{
    *answer = zorvex_milp_answer{};
    if (m == nullptr || m->version != ZORVEX_MILP_VERSION) {
        say(answer, "the solver module was built for another version of the scheduler");
        return 1;
    }
    /* Nothing may leave the module as an exception. */
    try {
        return solve(m, seconds, wind_down_s, ratio_gap, start, context, solution, answer);
    } catch (const CoinError &e) {
        say(answer, "the solver failed: " + e.message() + " (" + e.className() + "::" + e.methodName() + ")");
    } catch (const std::bad_alloc &) {
        say(answer, "out of memory");
    } catch (const std::exception &e) {
        say(answer, std::string("the solver failed: ") + e.what());
    } catch (...) {
        say(answer, "the solver failed");
    }
    return 1;
}
