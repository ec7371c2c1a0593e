/* Test helpers: the program's own loaders of VX.ORB and VX.QTH, run in a
 * child as at start-up (traps on), with the tables brought back. */
#ifndef TEST_SUPPORT_LOADERS_H
#define TEST_SUPPORT_LOADERS_H

#include <string>
#include <vector>

#include "run.h"
#include "zorvex.h"

struct orb_load {
    run_result run;
    std::vector<sat_record> table;  /* filled when the load succeeded */
};

/* read_elements_file_0 on a data directory holding VX.ORB = *bytes (no
 * file when `bytes` is null). */
orb_load load_orb(const std::string *bytes);
orb_load load_orb(const std::string &bytes);

struct qth_load {
    run_result run;
    std::vector<station_record> table;  /* all 55 slots, when it succeeded */
};

/* init_station_table and read_qth_file_0 on a data directory holding
 * `file_name` = *bytes (no file when `bytes` is null). */
qth_load load_qth(const std::string *bytes, const char *file_name = "VX.QTH");
qth_load load_qth(const std::string &bytes);

#endif
