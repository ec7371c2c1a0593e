/*
 * driver.h - the command line, the option scanner and the pass report.
 */
#ifndef DRIVER_H
#define DRIVER_H

#include "zorvex.h"

/* Option scanner state. */
extern int opt_index;
extern int opt_pos;
extern char *opt_arg;
extern int opt_report;

int scan_option(int argc, char *const argv[], const char *optstring);
int option_error(const char *message, int letter, const char *program);

/* The program's whole run; main() only calls this. */
int zorvex_main(int argc, char *argv[]);

[[noreturn]] void fatal_error(const char *message);
[[noreturn]] void usage();
int find_station(const char *name);
sat_record *next_group_sat(char *group_text);
void init_reserved_slots();
[[noreturn]] void nonexistent_routine(double t, sat_record *satp);

void show_passes(int count, sat_record *satp);
bool report_write_failed();
int show_next_pass(sat_record *satp);
char *format_time(int minutes, double t, char *buf);

/* The degree sign of the report and of the -e message: UTF-8 where the
 * locale's character set is UTF-8 (LC_ALL, LC_CTYPE, LANG), else the
 * byte 0xF8. */
extern const char *degree_sign;
extern const char *degree_sign_err;
void choose_degree_signs();

/* The banner's second line. */
extern const char banner_notice[];

#endif
