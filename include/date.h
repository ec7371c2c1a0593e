/*
 * date.h - modified Julian dates, the clock, the calendar of 1901 to 2099
 * and the display time zone.
 */
#ifndef DATE_H
#define DATE_H

#include <cstdint>

#include "constants.h"

constexpr int32_t TZ_OFFSET_NOT_GIVEN = 999999;  /* timezone_offset_seconds unset */

extern int32_t timezone_offset_seconds;  /* UTC minus local, s; from vx.ini */
extern double clock_correction;          /* days added to the clock reading */
extern double local_offset;              /* days, UTC minus local time */
extern const char *local_zone_name;
extern const char *zone_name;            /* label of the displayed zone */
extern double zone_offset;               /* days, UTC minus displayed time */

void init_timezone();
double mjd_now();
void set_display_zone(int utc);
void mjd_to_date(int local, double x, int32_t *day, int32_t *month, int32_t *year,
                 int32_t *hour, int32_t *minute, double *seconds, double *day_of_year);
int32_t Kdate(int32_t day, int32_t month, int32_t year);
void Datek(int32_t K, int32_t *day, int32_t *month, int32_t *year);

/* Whether mjd_to_date(local, mjd, ...) can convert mjd without a date
 * assertion: true for times before the calendar (which give zeros) and
 * for 1 January 1901 to 31 December 2099; false for non-finite times,
 * the rest of 1900 and anything after 2099. */
bool calendar_covers(int local, double mjd);

#endif
