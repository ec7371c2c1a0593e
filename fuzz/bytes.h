/*
 * bytes.h - what every fuzz target, in process or forked, takes from its
 * input or its files: little-endian raw numbers (every bit pattern can
 * occur) and whole files.
 */
#ifndef FUZZ_BYTES_H
#define FUZZ_BYTES_H

#include <cstdint>
#include <string>

/* Little-endian raw values from a byte array. */
double fuzz_get_double(const uint8_t *p);
float fuzz_get_float(const uint8_t *p);
uint32_t fuzz_get_u32(const uint8_t *p);

/* The whole content of the file `path` (empty when it cannot be read). */
std::string fuzz_read_file(const std::string &path);

#endif
