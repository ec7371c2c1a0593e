/*
 * vxdb_run.h - runs the database tool vxdb in-process (in a forked child,
 * see harness.h) on files in the work directory, and checks what every
 * run must leave behind: status 0, or status 1 with a message; the input
 * files as they were; an output file either absent or whole; no other
 * file (a temporary file left over is a finding).
 */
#ifndef FUZZ_VXDB_RUN_H
#define FUZZ_VXDB_RUN_H

#include <string>
#include <vector>

/* vxdb's main, compiled under this name for the fuzz targets. */
int vxdb_main(int argc, char **argv);

/* A file the run may write, and the size it must have when present. */
struct vxdb_output {
    std::string name;
    long size;
};

/* Empties the work directory and writes the files `names[i]` with the
 * bytes `contents[i]` into it. */
void vxdb_place_inputs(const std::vector<std::string> &names, const std::vector<std::string> &contents);

/* Counts the file `name` that a run wrote as one more input: later runs
 * may read it but must not change it. */
void vxdb_keep_as_input(const std::string &name);

/* Runs "vxdb ARGS..." in the work directory, with the files placed by
 * vxdb_place_inputs as its inputs and `out` (empty name: none) as the
 * only file it may create. Aborts on a finding; returns the status (0 or
 * 1). A file `out` created earlier is removed before the run. */
int vxdb_run_checked(const std::vector<std::string> &args, const vxdb_output &out);

#endif
