/*
 * timetext.h - times as people type and read them: modified Julian
 * dates and ISO 8601 calendar times in UTC, within the calendar of the
 * core (1901 to 2099).
 */
#ifndef TIMETEXT_H
#define TIMETEXT_H

#include <cstddef>
#include <string>

/* What parse_iso8601 reads, and where a text it refuses goes wrong. */
struct iso8601_rules {
    int first_year = 1901;     /* years accepted, inclusive */
    int last_year = 2099;
    bool time_required = false;     /* "T" and a time must follow the date */
    bool seconds_required = false;  /* the time must have seconds */
    bool space_separator = true;    /* a blank may stand for "T" */
    bool offsets = true;            /* "+hh:mm", "-hhmm", "+hh" after the time; else only "Z" */
};
enum class iso8601_fault {
    none,
    malformed_date,     /* not YYYY-MM-DD or YYYY-DDD */
    malformed_time,     /* no HH:MM after the separator, or one where it is required */
    malformed_seconds,  /* seconds other than SS[.f...] */
    malformed_zone,     /* text after the time other than a zone the rules accept */
    year_out_of_range,
    field_out_of_range, /* month, day, hour, minute, second or offset beyond its range */
};

/*
 * parse_iso8601: the MJD (UTC) of an ISO 8601 calendar time:
 *   YYYY-MM-DD or YYYY-DDD (day of the year), optionally followed by "T"
 *   (or a blank) and HH:MM, HH:MM:SS or HH:MM:SS.f (any number of
 *   digits), then optionally "Z" or an offset from UTC ("+02:00",
 *   "-0530", "+01"), which is subtracted.
 * The fraction of the day is formed from the whole seconds and the
 * correctly rounded fraction and added to the day once, so the result is
 * the MJD nearest to the time within one rounding (times that equal a
 * two-line epoch's digits give its bits). A leap second (:60) is refused:
 * an MJD cannot tell it apart. Returns iso8601_fault::none and sets *mjd,
 * or the first fault found (*mjd untouched).
 */
iso8601_fault parse_iso8601(const std::string &text, const iso8601_rules &rules, double *mjd);

/*
 * parse_utc_time: the MJD (UTC) of `text`, which is either
 *   - an MJD: a decimal number ("58139", "58139.25"), or
 *   - an ISO 8601 calendar time (parse_iso8601 with the default rules):
 *     "YYYY-MM-DD" or "YYYY-DDD", optionally followed by 'T' or one space
 *     and "HH:MM", "HH:MM:SS" or "HH:MM:SS.fff" (any number of decimals),
 *     and optionally by "Z" or an offset such as "+02:00".
 * Years 1901 to 2099; each field within its range (day within its month,
 * hours 0-23, minutes and seconds 0-59). Returns false with `*message`
 * saying what is wrong; *mjd is then untouched.
 */
bool parse_utc_time(const std::string &text, double *mjd, std::string *message);

/* iso_time_text: `mjd` as "YYYY-MM-DDTHH:MM:SS.fffZ" with `decimals` (0
 * to 3) decimals of the second (then none and no point for 0), rounded
 * half away from zero to that unit; outside 1901-2099 or not finite as
 * utc_time_text writes it. */
std::string iso_time_text(double mjd, int decimals);

/* The longest text iso_time_text and utc_time_text write, bytes. */
constexpr size_t CALENDAR_CHARS_MAX = 40;

/* iso_time_chars: iso_time_text written into `out` (CALENDAR_CHARS_MAX
 * bytes at least, no terminating NUL); its length. */
size_t iso_time_chars(double mjd, int decimals, char *out);

/* utc_time_text: `mjd` as "YYYY-MM-DD HH:MM:SS" with `decimals` (0 to 3)
 * decimals of the second, rounded; outside 1901-2099 as "MJD <value>",
 * and "nan", "inf" or "-inf" for a value that is not finite (tested by
 * its bit pattern first). */
std::string utc_time_text(double mjd, int decimals);

#endif
