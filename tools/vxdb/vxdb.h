/*
 * vxdb.h - the database tool: builds VX.ORB from element sets, VX.QTH
 * from a station list, removes satellites and shows what either file
 * holds. The readers, the record coding and the safe writing are the
 * core's; this tool parses command lines, applies the database rules and
 * prints.
 *
 * Every function that can fail prints its own message on the standard
 * error stream ("vxdb: FILE:LINE: ...") and returns false; the commands
 * turn that into exit status 1 without writing any output file.
 */
#ifndef VXDB_H
#define VXDB_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "elements.h"
#include "fetch.h"
#include "safewrite.h"
#include "zorvex.h"

/* The version the build gives (tools/CMakeLists.txt); other builds of
 * these sources (the fuzz targets) have none. */
#ifndef VXDB_VERSION
#define VXDB_VERSION "unknown"
#endif

namespace vxdb {

constexpr int EXIT_OK = 0;                                 /* command done */
constexpr int EXIT_FAILED = 1;                             /* any error */
constexpr int MAX_SATELLITES = MAXSAT - FIRSTSAT;          /* 198 usable slots */

/* ---- messages and output (text.cpp) ---- */

/* error: prints "vxdb: " and the message (the core's "FILE:LINE: what"). */
void error(const std::string &message);
/* error_in: prints "vxdb: FILE: " and the formatted message. */
void error_in(const std::string &file, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* note: a line of the summary on stderr: "vxdb: " and the message. */
void note(const std::string &message);

/* out: writes formatted text to the standard output; a failure is
 * remembered for finish_output. */
void out(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* finish_output: flushes the standard output; false, after a message
 * (none for a reader that went away), when any write to it failed. */
bool finish_output();

/* counted: "1 satellite", "2 satellites". */
std::string counted(long n, const char *noun);

/* usage_error: the message, then the usage text; always false. */
bool usage_error(const std::string &message);

/* The reference time of ages: the --at time, or the clock (MJD, UTC). */
bool read_at_time(const char *text, double *mjd);
double clock_mjd();

/* ---- replacing a database (target.cpp) ---- */

/* A database file about to be replaced: the name given, the file it
 * finally names and the lock held on that file. */
struct db_target {
    std::string name;
    std::string final;
    target_lock lock;
};

/* open_target: resolves `name` (symbolic links) and locks the file, with
 * the timeout of VXDB_LOCK_TIMEOUT (seconds) or LOCK_TIMEOUT_DEFAULT. */
bool open_target(const std::string &name, db_target *target);
/* load_current_orb: the sound table of the VX.ORB (layout 1.01a) at
 * `path`; a damaged slot is reported with "; " and `refusal` after it. */
bool load_current_orb(const char *path, const char *refusal, std::vector<sat_record> *table);

/* commit_target: replaces the target's file with `bytes`; the lock is
 * released afterwards. */
bool commit_target(db_target *target, const std::string &bytes);

/* ---- fetched element sets (fetch.cpp) ---- */

/* The settings of fetching a command line gives: (fetch_setting key,
 * value) in order. */
using fetch_overrides = std::vector<std::pair<std::string, std::string>>;

/* take_fetch_setting: when argv[*i] is --cache, --max-age, --max-bytes,
 * --timeout, --connect-timeout (each with a value, advancing *i) or
 * --offline, adds it to `*overrides` and returns 1; 0 for any other word;
 * -1 after a usage message for a missing value. */
int take_fetch_setting(int argc, char **argv, int *i, fetch_overrides *overrides);

/* The configuration and settings of a run that fetches. */
struct fetcher {
    vx::fetch_config config;
    vx::fetch_settings settings;
};

/* prepare_fetcher: vx::prepare_fetch with vxdb's User-Agent, then
 * `read` for answers and copies; false after a message. */
bool prepare_fetcher(const fetch_overrides &overrides, const element_read_options &read, fetcher *f);

/* fetch_source_sets: the sets of the sources `text` stands for, appended
 * in order to `*sets` (and, with read.skip_bad, the texts of the sets
 * left out to `*left_out`); the warning of each fetch that failed but
 * left a copy is printed. False after a message. */
bool fetch_source_sets(const fetcher &f, const std::string &text, std::vector<element_set> *sets,
                       std::vector<std::string> *left_out);

/* ---- commands ---- */

int command_orb(int argc, char **argv);   /* orb.cpp */
int command_rm(int argc, char **argv);    /* rm.cpp */
int command_rename(int argc, char **argv);/* rename.cpp */
int command_qth(int argc, char **argv);   /* qth.cpp */
int command_show(int argc, char **argv);  /* show.cpp */
int command_fetch(int argc, char **argv); /* fetch.cpp */
void print_usage(FILE *stream);           /* main.cpp */

} // namespace vxdb

#endif
