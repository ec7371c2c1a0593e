/*
 * findaos.h - Brent's searches, the AOS/LOS finder and the maximum
 * elevation of a pass.
 */
#ifndef FINDAOS_H
#define FINDAOS_H

#include "zorvex.h"

typedef double (*search_fn)(double);

double brent_zero(search_fn f, double a, double b, double tol);
double brent_minimum(double ax, double fa, double bx, double fb, double cx, double fc,
                     search_fn f, double tol);

/* Results of find_next_aos. */
constexpr int FOUND_AOS = 1;
constexpr int FOUND_LOS = 2;
constexpr int NO_CROSSING = -1;
constexpr int PRECONDITION_FAILED = -2;
constexpr int SAT_DECAYED = -3;
constexpr int SEARCH_GAVE_UP = -4;  /* the scan cannot advance or bound itself */

int find_next_aos(int mode, int days, double t0, sat_record *satp, station_record *stap,
                  double *result);
double EA_to_Zh(double EA);
double EA_to_neg_Zh(double EA);
double time_to_EA(double t);
double EA_to_time(double EA);
void sta_time_to_up(double t, station_record *stap, double *ui, double *uj, double *uk);
double culmination_EA(double EA);
double find_hidden_peak(double xa, double ga, double xb, double gb, double xc, double gc,
                        double tol);

double find_max_elevation(sat_record *satp, station_record *stap, double aos, double los);
double find_max_elevation_from(sat_record *satp, station_record *stap, double from, double los);
double time_to_neg_elev(double t);

#ifdef ZORVEX_COUNT_EVALS
/* Orbit evaluations (Zh samples and full views), counted only in the
 * benchmark build. */
extern long zorvex_eval_count;
#endif

#endif
