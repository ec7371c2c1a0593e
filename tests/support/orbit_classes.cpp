/*
 * Parses the element-set file once, on first use, and answers lookups by catalogue number from
 * that cached list.
 */
#include "orbit_classes.h"

#include <gtest/gtest.h>

#include "run.h"

const std::string ORBIT_CLASSES_FILE = std::string(ZORVEX_SOURCE_DIR) + "/tests/data/passtime/classes.tle";

const std::vector<element_set> &orbit_class_sets()
{
    static const std::vector<element_set> sets = [] {
        std::vector<element_set> s;
        std::string message;
        // EXPECT, not ASSERT: ASSERT returns without a value, which this lambda cannot do.
        EXPECT_TRUE(read_tle_text(read_file(ORBIT_CLASSES_FILE), ORBIT_CLASSES_FILE, &s, &message)) << message;
        return s;
    }();
    return sets;
}

element_set orbit_class_set(uint64_t catalog_number)
{
    // The first match in file order wins.
    for (const auto &s : orbit_class_sets())
        if (s.catalog_number == catalog_number) return s;
    ADD_FAILURE() << "no set " << catalog_number << " in " << ORBIT_CLASSES_FILE;
    return element_set{};
}
