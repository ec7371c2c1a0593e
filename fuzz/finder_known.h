/*
 * finder_known.h - the records on which the family's pass finder ends
 * the run through the peak search's iteration check, as that search
 * does by design when it cannot converge: an eccentricity from 0.998, for
 * which the Kepler solution diverges, and an accumulated eccentric
 * anomaly beyond the resolution of the peak tolerance. The fuzz targets
 * that run the finder in process skip them (the check would end the
 * fuzzer), so that a long run goes on to find what is not known.
 */
#ifndef FUZZ_FINDER_KNOWN_H
#define FUZZ_FINDER_KNOWN_H

#include "zorvex.h"

/* Why the finder fails on satellite `s` over searches of `days` days
 * from `start` (MJD), `steps` of them in a chain, or null when it is
 * none of the known failures. */
const char *finder_known_failure(const sat_record &s, double start, int days, int steps);

#endif
