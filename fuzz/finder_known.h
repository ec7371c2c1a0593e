/*
 * finder_known.h - the records on which the family's pass finder is
 * known to end the run (a trapped floating-point fault or a failed
 * check, as the program reports them). The fuzz targets that run the
 * finder skip them, so that a long run goes on to find what is not yet
 * known; each goes once the finder handles it.
 */
#ifndef FUZZ_FINDER_KNOWN_H
#define FUZZ_FINDER_KNOWN_H

#include "zorvex.h"

/* Why the finder fails on satellite `s` over searches of `days` days
 * from `start` (MJD), `steps` of them in a chain, or null when it is
 * none of the known failures. */
const char *finder_known_failure(const sat_record &s, double start, int days, int steps);

#endif
