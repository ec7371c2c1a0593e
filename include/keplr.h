/*
 * keplr.h - the orbit model: element refresh, Kepler's equation, inertial
 * positions, the Earth and station geometry and topocentric views.
 */
#ifndef KEPLR_H
#define KEPLR_H

#include "zorvex.h"

constexpr double TWO_PI = 6.283185307179586;           /* 2 pi */
constexpr double EARTH_RADIUS = 6378.14;               /* km, equatorial */
constexpr double RADIANS_TO_DEGREES = 57.29577951308232;
constexpr double DEGREES_TO_RADIANS = 0.017453292519943295; /* pi / 180 */

void _1_sat_perturb(double t, sat_record *satp);
void orbit_basis(sat_record *satp);
double kepler_E(double e, double M);
double EA_to_M(double e, double E);
void _1_sat_time_to_EA(double t, sat_record *satp, double *EA);
void _1_sat_EA_to_IJK(double t, sat_record *satp, double EA);
void _1_sat_time_to_IJK(double timenow, sat_record *satp);
double time_to_GST(double t);
void process_1_station(station_record *stap);
void _1_sat_IJK_to_topo(double t, sat_record *satp, station_record *stap,
                        double *az, double *el, double *range);
void _1_sat_IJK_to_topoZ(double t, sat_record *satp, station_record *stap, double *Z);
void _1_sat_time_to_topo(double t, sat_record *satp, station_record *stap,
                         double *az, double *el, double *range);
void _1_sat_time_to_topoZ(double t, sat_record *satp, station_record *stap, double *Z);

/* True when the stored elements can describe an elliptical orbit: every
 * element finite (tested by bit pattern), eccentricity in [0, 1) and a
 * mean motion that is not negative. */
bool sat_elements_usable(const sat_record *satp);

/* True when refreshing the satellite and finding its position at time t
 * stays within finite arithmetic (no overflow, no invalid operation).
 * Computes without touching the record or any cache. */
bool orbit_domain_ok(const sat_record *satp, double t);

/* Forgets the static memories of the model (Kepler coefficients, the two
 * view caches), as at program start. For tests and benchmarks. */
void keplr_reset_memories();

#endif
