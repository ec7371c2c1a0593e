/*
 * inprocess.h - what the in-process fuzz targets share: a broken promise
 * aborts (so libFuzzer keeps the input), a way out of the program taken
 * during an input is a finding too, and the stream loaders read their
 * input from a regular file held in memory.
 *
 * A target calls fuzz_input_begin() before it hands an input to the code
 * under test and fuzz_input_end() after; between the two, exit, _exit
 * and the failed checks (which end through _exit) abort instead, with
 * the exit status in the report. Link the target with
 * -Wl,--wrap=exit -Wl,--wrap=_exit (fuzz/CMakeLists.txt does).
 */
#ifndef FUZZ_INPROCESS_H
#define FUZZ_INPROCESS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bytes.h"

/* Reports `what` (and `detail`, when not empty) for the target `target`
 * and aborts. */
[[noreturn]] void fuzz_violation(const char *target, const char *what, const std::string &detail = "");

/* Marks the span in which the code under test runs. */
void fuzz_input_begin();
void fuzz_input_end();

/*
 * memory_file: one regular file in memory (memfd), reused for every
 * input. open() stores `bytes` as the file's whole content and returns a
 * new stream reading it from the start, which the caller (or the loader)
 * closes; contents() reads the file back, so a target can tell that the
 * loader left it as it was.
 */
class memory_file {
  public:
    memory_file();
    ~memory_file();
    memory_file(const memory_file &) = delete;
    memory_file &operator=(const memory_file &) = delete;
    FILE *open(const uint8_t *bytes, size_t size);
    std::string contents() const;
    /* The file's descriptor: "/proc/self/fd/N" names the file. */
    int descriptor() const { return fd_; }

  private:
    int fd_;
};

/* A scratch directory of the process (made on the first call, in
 * /dev/shm when it exists): where a target puts a data file that a
 * reader finds by name. */
std::string fuzz_scratch_dir();

/* Writes `bytes` as the file `path` (whole). */
void fuzz_write_file(const std::string &path, const uint8_t *bytes, size_t size);

#endif
