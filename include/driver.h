/*
 * driver.h - the command line, the option scanner and the pass report.
 */
#ifndef DRIVER_H
#define DRIVER_H

#include "zorvex.h"

/* Report settings, set by the command line (16-bit values). */
extern int16_t formatted_output;
extern int16_t minutes_output;
extern int16_t passes_wanted;
extern int16_t min_elevation;
extern int16_t min_pass_minutes;
extern double min_pass_days;
extern int16_t max_days;
extern station_record *sel_stap;
extern char group_name[31];
extern double now_mjd;

/* Report state. */
extern int16_t header_done;
extern sat_record *last_satp;
extern double resume_time;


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
/* The refusal of a position asked of a reserved slot: the fatal path with
 * "Called nonexistant routine.", installed as the core's handler. */
void install_reserved_slot_refusal();
/* Start-up loading of the two databases: a reported problem ends the run
 * through fatal_error with the loader's message. */
void read_elements_file_0();
void read_qth_file_0();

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
