/*
 * harness.h - runs the whole program once per fuzz input, in a child.
 *
 * The program ends through exit(1) on user errors and _exit(3) on failed
 * checks and trapped floating-point faults, and it keeps program-wide
 * state; neither fits an in-process fuzz loop. So each input runs
 * zorvex_main in a forked child, and the parent judges how it ended:
 * status 0, 1 or 32 is a controlled end; a signal, any other status
 * (status 3, an internal failure, too, unless its report is listed in
 * harness.cpp as expected) or a run longer than the time limit is a
 * finding (the parent aborts, and libFuzzer keeps the input). The child's coverage counters are copied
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

/* The main function of a program run in the child. */
using fuzz_entry = int (*)(int argc, char **argv);

/* Runs `entry` with the argument words `words` (program name first) in a
 * forked child whose current directory is fuzz_work_dir(), with the
 * standard input and output on /dev/null. Aborts on a signal or a run
 * over the time limit; otherwise returns the exit status. */
int fuzz_run_entry(fuzz_entry entry, const std::vector<std::string> &words);

/* The child's current directory (made on the first call; files left in
 * it stay for the next run). */
std::string fuzz_work_dir();

/* What the last child wrote on its standard error stream. */
std::string fuzz_child_messages();

/* Reports a finding about the last run with its messages; aborts. */
[[noreturn]] void fuzz_finding(const char *what);

/* A small sound VX.ORB: a low-orbit satellite "FUZZSAT" (group a) in
 * slot 2, a geostationary "GEOSAT" (group g) in slot 3. */
std::string fuzz_sample_orb();
/* A VX.QTH holding one station "HOME" in slot 0. */
std::string fuzz_sample_qth();

#endif
