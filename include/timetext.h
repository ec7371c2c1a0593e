/*
 * timetext.h - times as people type and read them: modified Julian
 * dates and ISO 8601 calendar times in UTC, within the calendar of the
 * core (1901 to 2099).
 */
#ifndef TIMETEXT_H
#define TIMETEXT_H

#include <string>

/*
 * parse_utc_time: the MJD (UTC) of `text`, which is either
 *   - an MJD: a decimal number ("58139", "58139.25"), or
 *   - an ISO 8601 calendar time in UTC: "YYYY-MM-DD", optionally followed
 *     by 'T' or one space and "HH:MM", "HH:MM:SS" or "HH:MM:SS.fff" (any
 *     number of decimals), and optionally by "Z" or "+00:00".
 * Years 1901 to 2099; each field within its range (day within its month,
 * hours 0-23, minutes and seconds 0-59). Returns false with `*message`
 * saying what is wrong; *mjd is then untouched.
 */
bool parse_utc_time(const std::string &text, double *mjd, std::string *message);

/* utc_time_text: `mjd` as "YYYY-MM-DD HH:MM:SS" with `decimals` (0 to 3)
 * decimals of the second, rounded; outside 1901-2099 as "MJD <value>",
 * and "nan", "inf" or "-inf" for a value that is not finite (tested by
 * its bit pattern first). */
std::string utc_time_text(double mjd, int decimals);

#endif
