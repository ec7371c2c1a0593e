/*
 * milp_module.h - the interface between the scheduler (exact.cpp, in
 * the core) and its solver module (cbc_module.cpp, a shared object of
 * its own linked to CBC): a mixed-integer programme in plain arrays, one
 * C function, no C++ object across the boundary.
 *
 * The module is loaded (dlopen) only when a schedule is solved exactly,
 * so that no other run loads CBC, Clp and their libraries (a start-up
 * cost of about 2.7 ms, a 170 % longer start of vxpass).
 */
#ifndef MILP_MODULE_H
#define MILP_MODULE_H

#include <cstddef>

/* The file of the module, and the relative directory (from the directory
 * of the program's directory, BIN/..) it lies in. */
#define ZORVEX_MILP_MODULE "zorvex-schedule.so"
/* Bumped when the structures below change: a module of another version
 * is refused. */
#define ZORVEX_MILP_VERSION 1
#define ZORVEX_MILP_SYMBOL "zorvex_milp_solve"

extern "C" {

/* A programme: minimise cost . x subject to row_lo <= A x <= row_hi and
 * col_lo <= x <= col_hi, x_j integer where integer[j]; A by rows (the
 * entries of row r at row_start[r] .. row_start[r + 1] - 1). */
struct zorvex_milp {
    int version;  /* ZORVEX_MILP_VERSION */
    int cols, rows;
    const double *col_lo, *col_hi, *cost;
    const char *integer;
    const int *row_start, *row_index;
    const double *row_value, *row_lo, *row_hi;
};

/* The first solution of the search, from the relaxation's optimum (null
 * when the relaxation was not solved to optimality): fills start[cols],
 * a feasible integer solution; returns 0 on success, else writes a
 * message of at most message_size bytes. */
typedef int (*zorvex_milp_start_fn)(void *context, const double *relaxed, double *start, char *message,
                                    size_t message_size);

/* What the search found. */
struct zorvex_milp_answer {
    int has_solution;      /* `solution` holds the solver's best (it may be its relaxation's: check it) */
    double best_possible;  /* the proven bound on the objective (a lower bound: it is minimised) */
    long nodes;            /* branch-and-bound nodes */
    int proven_optimal;    /* the search ran to its end */
    int seconds_reached;   /* it stopped at the time limit */
    char message[512];     /* on failure */
};

/*
 * zorvex_milp_solve: the programme solved by CBC on one thread.
 *
 * Given:
 *   m          the programme
 *   seconds    wall-clock time for everything: the relaxation, the start
 *              and the search (the search stops wind_down_s before)
 *   ratio_gap  the search stops once within this fraction of the bound
 *   start      makes the search's first solution from the relaxation
 * Returned:
 *   solution   cols values: the best solution (has_solution)
 *   answer     the bound, the nodes and why it stopped
 *   (value)    0 on success; else answer->message says what failed
 * Notes:
 *   Calls take turns (the solver's driver keeps state of its own).
 *   Nothing is thrown.
 */
typedef int (*zorvex_milp_solve_fn)(const zorvex_milp *m, double seconds, double wind_down_s, double ratio_gap,
                                    zorvex_milp_start_fn start, void *context, double *solution,
                                    zorvex_milp_answer *answer);
}

#endif
