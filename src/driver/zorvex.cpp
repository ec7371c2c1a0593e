/*
 * zorvex - the main flow: start-up in its fixed order, the flags, the
 * choice of station and satellites, and the two ways a run ends early
 * on a user error (fatal_error and usage).
 */
#include <cfenv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "asserty.h"
#include "constants.h"
#include "date.h"
#include "driver.h"
#include "locale_utf8.h"
#include "vxfiles.h"

int16_t formatted_output = 1;
int16_t minutes_output = 0;
int16_t passes_wanted = 1;
int16_t min_elevation = 0;
int16_t min_pass_minutes = 0;
double min_pass_days = 0.0;
int16_t max_days = 2;
station_record *sel_stap = &sta[0];
char group_name[31] = "";
double now_mjd = 0.0;

const char banner_notice[] = "Free software; its predictions come with no warranty.";

const char *degree_sign = "\xF8";
const char *degree_sign_err = "\xF8";

namespace {

constexpr const char *OPTION_STRING = "dDe:E:g:G:l:L:mMn:N:o:O:s:S:t:T:zZ";
constexpr size_t GROUP_NAME_MAX = 30;        /* characters of -g that are kept */
constexpr size_t SAT_NAME_BUFFER = 128;      /* the name being looked up */
constexpr double MIN_REFERENCE_MJD = 40000.0;/* earliest -t accepted */
constexpr int MAX_ELEVATION = 90;            /* degrees */
constexpr size_t STDOUT_BUFFER_SIZE = 4096;  /* the report's stream buffer */

/* The report's stream buffer, given at start-up so that no pass has to
 * allocate one. */
char stdout_buffer[STDOUT_BUFFER_SIZE];

/* Gives standard output its buffer before anything is written, with the
 * usual mode: whole blocks to a file or pipe, lines to a terminal. */
void buffer_stdout()
{
    setvbuf(stdout, stdout_buffer, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, sizeof stdout_buffer);
}

int group_index = FIRSTSAT;
int group_hits = 0;

void lower_in_place(char *text, size_t max)
{
    for (size_t i = 0; i < max && text[i] != '\0'; ++i) text[i] = ascii_lower(text[i]);
}

/* Equality of a stored name (at most `len` characters) and a text,
 * without regard to ASCII case. */
bool name_equals(const char *name, size_t len, const char *text)
{
    size_t i = 0;
    for (; i < len; ++i) {
        if (text[i] == '\0' || ascii_lower(name[i]) != ascii_lower(text[i])) return false;
    }
    return text[i] == '\0';
}

/* A flag's integer argument: atoi's reading, which must lie in 1..hi
 * (hi at most the 16-bit maximum); anything else ends the run with the
 * flag's message. */
int16_t positive_argument(const char *arg, long hi, const char *message)
{
    long v = atoi_saturated(arg);
    if (v <= 0 || v > hi) fatal_error(message);
    return static_cast<int16_t>(v);
}

/* The -t argument as atof reads it; it must be a finite MJD from 40000
 * on. The conversion runs with the traps held, since an overflowing text
 * such as 1e999 raises the overflow flag. */
double reference_time_argument(const char *arg)
{
    fenv_t saved;
    feholdexcept(&saved);
    double v = strtod(arg, nullptr);
    fesetenv(&saved);
    if (!std::isfinite(v) || !std::isgreaterequal(v, MIN_REFERENCE_MJD))
        fatal_error("t requires a modified Julian date argument!\n");
    return v;
}

void elevation_flag(const char *arg)
{
    long v = atoi_saturated(arg);
    if (v <= 0) fatal_error("E flag requires a positive integer argument!\n");
    if (v > MAX_ELEVATION) {
        char message[64];
        snprintf(message, sizeof message, "Elevations greater than 90%s never happen!\n", degree_sign_err);
        fatal_error(message);
    }
    min_elevation = static_cast<int16_t>(v);
}

void station_flag(const char *arg)
{
    int slot = find_station(arg);
    if (slot < 0) {
        fputs("Station ", stderr);
        fputs(arg, stderr);
        fputs(" not found in database.\n", stderr);
        usage();
    }
    sel_stap = &sta[slot];
}

/* Reads the flags in order; the first error ends the run. */
void read_options(int argc, char *argv[])
{
    int c;
    while ((c = scan_option(argc, argv, OPTION_STRING)) != -1) {
        switch (c) {
        case 'd': case 'D': formatted_output = 0; break;
        case 'e': case 'E': elevation_flag(opt_arg); break;
        case 'g': case 'G':
            strncpy(group_name, opt_arg, GROUP_NAME_MAX);
            group_name[GROUP_NAME_MAX] = '\0';
            break;
        case 'l': case 'L':
            min_pass_minutes = positive_argument(opt_arg, INT16_MAX, "L flag requires a positive integer argument!\n");
            break;
        case 'm': case 'M': formatted_output = 1; minutes_output = 1; break;
        case 'n': case 'N':
            passes_wanted = positive_argument(opt_arg, INT16_MAX, "n requires a positive integer argument!\n");
            break;
        case 'o': case 'O':
            max_days = positive_argument(opt_arg, INT16_MAX, "O flag requires a positive integer argument!\n");
            break;
        case 's': case 'S': station_flag(opt_arg); break;
        case 't': case 'T': now_mjd = reference_time_argument(opt_arg); break;
        case 'z': case 'Z': set_display_zone(0); break;
        default: fatal_error("Unknown flag or missing argument.\n");
        }
    }
}

/* The satellite named by an operand: the last slot from FIRSTSAT whose
 * name equals it without regard to case, or null. An operand longer
 * than the 127 characters of the name buffer matches nothing. */
sat_record *find_satellite(const char *operand)
{
    size_t length = strlen(operand);
    if (length >= SAT_NAME_BUFFER) return nullptr;
    char sat_name[SAT_NAME_BUFFER];
    memcpy(sat_name, operand, length + 1);
    sat_record *match = nullptr;
    /* A slot whose name is empty holds no satellite, so an empty operand
     * names none. */
    for (int i = FIRSTSAT; i < MAXSAT; ++i)
        if (sat[i].name[0] != '\0' && name_equals(sat[i].name, sat_name_len(&sat[i]), sat_name)) match = &sat[i];
    return match;
}

} // namespace

/* usage: the banner (until the report header is out) and the usage text
 * on standard error; ends the run with status 1. */
void usage()
{
    if (header_done == 0) fprintf(stderr, "ZORVEX: Vantorix AOS/LOS Finder Version 0.88\n%s\n", banner_notice);
    fputs("\nUsage:  ZORVEX [flags] [satname]\n"
          "    where flags can be any of:\n"
          "       -d           output decimal dates (for programs)\n"
          "       -e minelev   show only passes higher than minelev degrees\n"
          "       -g groupname show all satellites in that group\n"
          "       -l minpass   show only passes longer than minpass minutes\n"
          "       -m           show times as minutes from now\n"
          "       -n count     show count passes for each satellite\n"
          "       -o maxdays   show only posses within the next maxdays days\n"
          "       -s station   show passes for QTH of station\n"
          "       -t time      show passes relative to time, as a\n"
          "                    floating-point modified Julian date.\n"
          "       -z           use local time zone.\n",
          stderr);
    exit(1);
}

/* fatal_error: the message, a bell line and the usage text; status 1. */
void fatal_error(const char *message)
{
    fputs(message, stderr);
    fputs("\a\n", stderr);
    usage();
}

/* find_station: the first station slot 0..49 whose name equals `name`
 * without regard to case, or -1. Empty slots hold no station and are
 * never found, not even by an empty name. */
int find_station(const char *name)
{
    for (int i = 0; i < MAXSTA; ++i)
        if (sta[i].name[0] != '\0' && name_equals(sta[i].name, sta_name_len(&sta[i]), name)) return i;
    return -1;
}

/*
 * next_group_sat: the next satellite (in slot order, from FIRSTSAT) of
 * the group text, a set of group letters: a satellite belongs when one
 * of its letters occurs in the text, when the text holds "*", or when it
 * holds "%" and the satellite has no letters. Lowers the text and the
 * letters it examines in place. Reports an empty group once the slots
 * are exhausted without a member.
 */
sat_record *next_group_sat(char *group_text)
{
    if (group_text[0] == '\0') return nullptr;
    lower_in_place(group_text, strlen(group_text));
    while (group_index < MAXSAT) {
        sat_record *s = &sat[group_index++];
        if (s->name[0] == '\0') continue;
        lower_in_place(s->group, sizeof s->group);
        if (sat_in_group(s->group, group_text)) {
            ++group_hits;
            return s;
        }
    }
    if (group_hits == 0) fprintf(stderr, "There are no satellites in Group %s.\n", group_text);
    return nullptr;
}

/* nonexistent_routine's answer here: the reserved slots' position
 * routines are not part of this program. */
static void refuse_reserved_slot(double t, const void *satp)
{
    (void)t;
    (void)satp;
    fatal_error("Called nonexistant routine.\n");
}

void install_reserved_slot_refusal() { set_reserved_slot_handler(refuse_reserved_slot); }

/* read_elements_file_0: loads VX.ORB into `sat`; a missing, foreign or
 * damaged file ends the run with the loader's message. */
void read_elements_file_0()
{
    db_result r = load_elements_file(sat);
    if (r.status != db_status::ok) fatal_error(r.message);
}

/* read_qth_file_0: loads VX.QTH, when there is one, over slots 0..49 of
 * `sta`; a foreign, damaged or unreadable file ends the run. */
void read_qth_file_0()
{
    db_result r = load_qth_file(sta);
    if (r.status != db_status::ok) fatal_error(r.message);
}

/* choose_degree_signs: the degree sign is written in UTF-8 wherever the
 * locale's character set is UTF-8 (a terminal, a pipe or a file alike),
 * so that saved and piped reports are valid text there; the byte 0xF8
 * otherwise. */
void choose_degree_signs()
{
    if (locale_is_utf8()) {
        degree_sign = "\xC2\xB0";
        degree_sign_err = "\xC2\xB0";
    }
}

/*
 * zorvex_main: start-up in its fixed order (trace marker, fault handler,
 * settings file, time zone, clock, satellite table and database, station
 * table and database), then the flags, then the named satellites and the
 * group. Returns 0, or 32 when writing the report failed.
 */
int zorvex_main(int argc, char *argv[])
{
    TRACE_MARK("zorvex : main");
    install_fpe_handler();
    install_reserved_slot_refusal();
    /* A reader that goes away (a closed pipe) makes the report's writes
     * fail, which the exit status tells; it does not kill the run. */
    signal(SIGPIPE, SIG_IGN);
    choose_degree_signs();
    buffer_stdout();
    init_ini();
    init_timezone();
    now_mjd = mjd_now();
    sat = static_cast<sat_record *>(calloc(MAXSAT, sizeof(sat_record)));
    if (sat == nullptr) fatal_error("Not enough memory to load the satellite database.\n");
    init_sat_table();
    read_elements_file_0();
    init_station_table();
    read_qth_file_0();

    opt_report = 0;
    read_options(argc, argv);

    if (group_name[0] == '\0' && opt_index >= argc) {
        if (argc < 2) usage();
        fatal_error("You must specify a satellite name.\n");
    }
    if (min_pass_minutes != 0) min_pass_days = min_pass_minutes * MINUTE_DAYS;

    /* The run stops at the first failed write of the report: its reader
     * has gone or the disk is full, and status 32 says so. */
    for (int i = opt_index; i < argc && !report_write_failed(); ++i) {
        sat_record *match = find_satellite(argv[i]);
        if (match == nullptr) fprintf(stderr, "No such satellite as %s in the database.\n", argv[i]);
        else show_passes(passes_wanted, match);
    }
    while (!report_write_failed()) {
        sat_record *s = next_group_sat(group_name);
        if (s == nullptr) break;
        show_passes(passes_wanted, s);
    }

    if (fflush(stdout) != 0 || ferror(stdout)) return 32;
    return 0;
}
