/*
 * vxdb.h - the database tool: builds VX.ORB from two-line element sets,
 * VX.QTH from a station list, and shows what either file holds.
 *
 * Every function that can fail prints its own message on the standard
 * error stream ("vxdb: FILE:LINE: ...") and returns false; the commands
 * turn that into exit status 1 without writing any output file.
 */
#ifndef VXDB_H
#define VXDB_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "keplr.h"
#include "textparse.h"
#include "zorvex.h"

namespace vxdb {

constexpr int EXIT_OK = 0;                                 /* command done */
constexpr int EXIT_FAILED = 1;                             /* any error */
constexpr int MAX_SATELLITES = MAXSAT - FIRSTSAT;          /* 198 usable slots */
constexpr size_t SAT_NAME_MAX = 59;                        /* characters of a satellite name */
constexpr size_t STATION_NAME_MAX = 19;                    /* characters of a station name */
constexpr size_t GROUP_LETTERS_MAX = 9;                    /* group letters of one satellite */

/* ---- text input (text.cpp) ---- */

/* The text helpers of the core readers. */
using vx::all_digits;
using vx::is_blank;
using vx::parse_decimal;
using vx::same_name_nocase;
using vx::split_lines;
using vx::text_line;
using vx::trim;

void error_at(const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void error_in(const char *file, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

bool read_whole_file(const char *path, std::string *bytes);

/* ---- element sets (tle.cpp) ---- */

/* The elements of one two-line set, converted to the database's units. */
struct tle_set {
    std::string name;      /* name line, or the catalogue number */
    int line;              /* line number where the set starts */
    double epoch;          /* MJD, UTC */
    double mean_anomaly;   /* rad */
    double mean_motion;    /* rev/day */
    double inclination;    /* rad */
    double eccentricity;
    double arg_perigee;    /* rad */
    double raan;           /* rad */
    float decay;           /* rev/day^2, the first-derivative field as written */
    int32_t epoch_orbit;   /* revolution number at epoch */
};

bool read_tle_file(const char *path, std::vector<tle_set> *sets);
double tle_epoch_to_mjd(int two_digit_year, double day_of_year);

/* ---- output files (output.cpp) ---- */

bool write_file_atomic(const char *path, const std::string &bytes);
bool same_existing_file(const char *a, const char *b);

/* ---- commands ---- */

int command_orb(int argc, char **argv);   /* orb.cpp */
int command_qth(int argc, char **argv);   /* qth.cpp */
int command_show(int argc, char **argv);  /* show.cpp */
void print_usage(FILE *stream);           /* main.cpp */

} // namespace vxdb

#endif
