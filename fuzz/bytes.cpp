/*
 * bytes - raw numbers from fuzz inputs and whole files; see bytes.h.
 */
#include "bytes.h"

#include <cstdio>
#include <cstring>

// Assembles numbers by shifts, independent of host byte order, then copies their bits into
// floating types; no length is checked, so callers supply 8 or 4 bytes.
double fuzz_get_double(const uint8_t *p)
{
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    double d;
    memcpy(&d, &u, sizeof d);
    return d;
}

uint32_t fuzz_get_u32(const uint8_t *p)
{
    // The casts keep p[3] << 24 out of signed int; bytes 01 02 00 00 give 0x201.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

float fuzz_get_float(const uint8_t *p)
{
    uint32_t u = fuzz_get_u32(p);
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
}

std::string fuzz_read_file(const std::string &path)
{
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    // A read error also ends the loop, returning the bytes so far.
    fclose(f);
    return bytes;
}
