/* Test fixture: real element sets of January 2018, one per orbit class
 * the pass tests cover (tests/data/passtime/classes.tle: low,
 * sun-synchronous, Molniya, two geostationary, one decaying). */
#ifndef TEST_SUPPORT_ORBIT_CLASSES_H
#define TEST_SUPPORT_ORBIT_CLASSES_H

#include <cstdint>
#include <string>
#include <vector>

#include "elements.h"

/* The file's path. */
extern const std::string ORBIT_CLASSES_FILE;

/* Its sets in file order, read once (a test failure when it does not read). */
const std::vector<element_set> &orbit_class_sets();

/* The set of a catalogue number (a test failure, and an empty set, when
 * the file has none). */
element_set orbit_class_set(uint64_t catalog_number);

#endif
