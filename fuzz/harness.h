/*
 * harness.h - runs the whole program once per fuzz input, in a child.
 *
 * The program ends through exit(1) on user errors and _exit(3) on failed
 * checks and trapped floating-point faults, and it keeps program-wide
 * state; neither fits an in-process fuzz loop. So each input runs
 * zorvex_main in a forked child, and the parent judges how it ended:
 * status 0, 1, 3 or 32 is a controlled end; a signal, any other status or
 * a run longer than the time limit is a finding (the parent aborts, and
 * libFuzzer keeps the input). The child's coverage counters are copied
 * back to the parent, so the fuzzer still sees what the input reached.
 */
#ifndef FUZZ_HARNESS_H
#define FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* The data files of one run; an empty text leaves the file out. */
struct fuzz_files {
    std::string orb;
    std::string qth;
    std::string ini;
};

/* Runs zorvex_main with `args` (without the program name) on `files` in
 * a scratch data directory named by VANTORIX. Aborts on a finding. */
void fuzz_run_program(const std::vector<std::string> &args, const fuzz_files &files);

/* A small sound VX.ORB: a low-orbit satellite "FUZZSAT" (group a) in
 * slot 2, a geostationary "GEOSAT" (group g) in slot 3. */
std::string fuzz_sample_orb();
/* A VX.QTH holding one station "HOME" in slot 0. */
std::string fuzz_sample_qth();

#endif
