/*
 * report - the pass report: one line per pass, formatted for people or
 * decimal for programs, with the header, the filters and the lines that
 * end a satellite's report.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "constants.h"
#include "date.h"
#include "driver.h"
#include "findaos.h"
#include "fixedtext.h"
#include "keplr.h"

int16_t header_done = 0;
sat_record *last_satp = nullptr;
double resume_time = 0.0;

namespace {

constexpr int RETRIES = 100;                /* passes in a row that may be rejected */
constexpr size_t TIME_TEXT = 30;            /* buffer of one time text */
constexpr int NAME_FIELD = 20;              /* columns of the name field */
constexpr int TIME_FIELD = 18;              /* columns of a formatted time field */
constexpr int DECIMAL_TIME_WIDTH = 14;      /* columns of a decimal time */
constexpr int DECIMAL_TIME_DECIMALS = 8;
constexpr int ELEVATION_WIDTH = 3;          /* columns of the formatted elevation */
constexpr int MINUTES_WIDTH = 6;            /* columns of a time in minutes, one decimal */
constexpr int MINUTES_DECIMALS = 1;
constexpr size_t PASS_LINE_MAX = 1024;      /* a name, two times of FIXED_TEXT_MAX, the rest */
constexpr const char *UP_NOW = "Up Now!           ";

const char *const month_names[13] = {"Bad", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int name_width(const sat_record *satp) { return static_cast<int>(sat_name_len(satp)); }

void print_header()
{
    char now_text[TIME_TEXT];
    printf("ZORVEX: Vantorix AOS/LOS Finder Version 0.88\n%s\n\n", banner_notice);
    printf("Passes starting:    %18.18s %s\n", format_time(0, now_mjd, now_text), zone_name);
    if (sel_stap != &sta[0]) printf("     At station:    %.*s\n", static_cast<int>(sta_name_len(sel_stap)), sel_stap->name);
    if (minutes_output != 0)
        fputs("\n    Satellite          Time to AOS         Time to LOS      Max El\n", stdout);
    else
        printf("\n    Satellite         AOS Time (%s)      LOS Time (%s)    Max El\n", zone_name, zone_name);
    fputs("==================  ==================  ==================  ======\n", stdout);
}

/* The line that ends a satellite's report; always -1. */
int end_line(const sat_record *satp, const char *what)
{
    printf("%-20.*s%s", name_width(satp), satp->name, what);
    return -1;
}

int does_not_compute(const sat_record *satp) { return end_line(satp, "does not compute for some reason.\n"); }

/* Records a pass that was found, shown or not: the satellite's next
 * search starts at `resume`. */
void record_pass(sat_record *satp, double resume)
{
    last_satp = satp;
    resume_time = resume;
}

/* The pass line, written as printf would write
 *   "%-20.*s%18.18s  %18.18s   %3d%s\n" (formatted) or
 *   "%-20.*s %14.8lf %14.8lf %d\n" (decimal). */
void print_pass(const sat_record *satp, double start, double aos, double los, int elevation)
{
    char line[PASS_LINE_MAX];
    char *p = put_text_field(line, satp->name, static_cast<size_t>(name_width(satp)), NAME_FIELD, true);
    if (formatted_output == 1) {
        char aos_buf[TIME_TEXT], los_buf[TIME_TEXT];
        const char *aos_text = aos == start ? UP_NOW : format_time(minutes_output, aos, aos_buf);
        const char *los_text = format_time(minutes_output, los, los_buf);
        p = put_text_field(p, aos_text, TIME_FIELD, TIME_FIELD, false);
        p = put_text(p, "  ");
        p = put_text_field(p, los_text, TIME_FIELD, TIME_FIELD, false);
        p = put_text(p, "   ");
        p = put_int(p, elevation, ELEVATION_WIDTH, ' ');
        p = put_text(p, degree_sign);
    } else {
        *p++ = ' ';
        p = put_fixed(p, aos, DECIMAL_TIME_WIDTH, DECIMAL_TIME_DECIMALS);
        *p++ = ' ';
        p = put_fixed(p, los, DECIMAL_TIME_WIDTH, DECIMAL_TIME_DECIMALS);
        *p++ = ' ';
        p = put_int(p, elevation, 0, ' ');
    }
    *p++ = '\n';
    fwrite(line, 1, static_cast<size_t>(p - line), stdout);
}

/* Copies the text [text, end) into buf as snprintf(buf, TIME_TEXT, ...)
 * would: cut to TIME_TEXT - 1 characters, NUL-terminated. */
char *time_text_into(char *buf, const char *text, const char *end)
{
    size_t n = static_cast<size_t>(end - text);
    if (n > TIME_TEXT - 1) n = TIME_TEXT - 1;
    memcpy(buf, text, n);
    buf[n] = '\0';
    return buf;
}

} // namespace

/*
 * format_time: the text of a time column for time t (MJD, UTC): minutes
 * from the reference time with one decimal, or the calendar date and time
 * in the display zone. Times outside the calendar (before 1901, after
 * 2099) read as day 0 of "Bad", year 00, 00:00:00.
 */
char *format_time(int minutes, double t, char *buf)
{
    /* Written as snprintf(buf, TIME_TEXT, ...) would write
     * "%6.1f minutes    " or "%2d %3s %02d %02d:%02d:%02d". */
    char text[FIXED_TEXT_MAX + TIME_TEXT];
    char *p = text;
    if (minutes != 0) {
        p = put_fixed(p, (t - now_mjd) * 1440.0, MINUTES_WIDTH, MINUTES_DECIMALS);
        p = put_text(p, " minutes    ");
        return time_text_into(buf, text, p);
    }
    int32_t day = 0, month = 0, year = 0, hour = 0, minute = 0;
    double seconds = 0.0, day_of_year = 0.0;
    if (calendar_covers(1, t)) mjd_to_date(1, t, &day, &month, &year, &hour, &minute, &seconds, &day_of_year);
    p = put_int(p, day, 2, ' ');
    *p++ = ' ';
    p = put_text_field(p, month_names[month], TIME_TEXT, 3, false);
    *p++ = ' ';
    p = put_int(p, year % 100, 2, '0');
    *p++ = ' ';
    p = put_int(p, hour, 2, '0');
    *p++ = ':';
    p = put_int(p, minute, 2, '0');
    *p++ = ':';
    p = put_int(p, static_cast<int>(seconds), 2, '0');
    return time_text_into(buf, text, p);
}

/*
 * show_next_pass: finds, filters and prints the satellite's next pass.
 * Returns 1 when a line was printed, 0 when a pass was found but not
 * shown, -1 when the satellite's report has ended (its line printed).
 */
int show_next_pass(sat_record *satp)
{
    if (formatted_output == 1 && header_done == 0) {
        print_header();
        header_done = 1;
    }
    double start;
    if (satp == last_satp) {
        start = resume_time;
    } else {
        start = now_mjd;
        if (formatted_output == 1 && last_satp != nullptr && passes_wanted > 1) putchar('\n');
    }

    /* Up at the reference time is a pass in progress ("Up Now!"). */
    pass_found p = find_pass(satp, sel_stap, start, max_days, start == now_mjd);
    switch (p.outcome) {
    case pass_outcome::unconfirmed:
        record_pass(satp, p.aos + SECOND_DAYS);
        return 0;
    case pass_outcome::decayed:
        return end_line(satp, "has crashed!\n");
    case pass_outcome::never_up:
        if (formatted_output == 1) {
            printf("%-20.*swon't be up for at least %d days.\n", name_width(satp), satp->name, max_days);
            return -1;
        }
        return end_line(satp, "999999            999999 -1\n");
    case pass_outcome::stays_up:
        if (formatted_output == 1)
            printf("%-20.*swill be up for at least %d days.\n", name_width(satp), satp->name, max_days);
        else
            printf("%-20.*s %14.8lf 999999 -1\n", name_width(satp), satp->name, p.aos);
        return -1;
    case pass_outcome::no_compute:
        return does_not_compute(satp);
    case pass_outcome::pass:
        break;
    }
    double aos = p.aos, los = p.los;

    if (min_pass_minutes != 0 && los - aos < min_pass_days) {
        record_pass(satp, los);
        return 0;
    }
    double max_elevation = pass_max_elevation(satp, sel_stap, p) * RADIANS_TO_DEGREES;
    if (min_elevation > max_elevation) {
        record_pass(satp, los);
        return 0;
    }
    // The report rounds by adding 0.5 and truncating toward zero.
    int elevation = static_cast<int>(max_elevation + 0.5); // NOLINT(bugprone-incorrect-roundings)
    print_pass(satp, start, aos, los, elevation);
    record_pass(satp, los);
    return 1;
}

/* report_write_failed: whether writing the report has failed (a full
 * disk, a reader that went away); nothing more is computed then. */
bool report_write_failed() { return ferror(stdout) != 0; }

/*
 * show_passes: shows up to `count` passes of a satellite; after 100
 * passes in a row that the filters rejected, says so and stops.
 */
void show_passes(int count, sat_record *satp)
{
    int retries = RETRIES;
    while (count > 0) {
        int r = show_next_pass(satp);
        if (r < 0 || report_write_failed()) return;
        if (r > 0) {
            --count;
            retries = RETRIES;
        } else if (--retries <= 0) {
            int w = name_width(satp);
            if (min_pass_minutes > 0 && min_elevation > 0)
                printf("%-20.*s won't be up %d%s for %d minutes for %d passes.\n", w, satp->name, min_elevation,
                       degree_sign, min_pass_minutes, RETRIES);
            else if (min_pass_minutes > 0)
                printf("%-20.*s won't be up for %d minutes for %d passes.\n", w, satp->name, min_pass_minutes, RETRIES);
            else if (min_elevation > 0)
                printf("%-20.*s won't be up %d%s for %d passes.\n", w, satp->name, min_elevation, degree_sign, RETRIES);
            else
                printf("Something bogus happened with %.*s for %d passes.\n", w, satp->name, RETRIES);
            return;
        }
    }
}
