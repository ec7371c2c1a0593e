/*
 * date - modified Julian dates, the system clock, the calendar of the
 * years 1901 to 2099 and the time zone in which the report shows times.
 *
 * The calendar counts days K from 1 March 1900 (K = 1), so that the leap
 * day closes each reckoned year; every fourth year is a leap year, which
 * holds from 1901 to 2099.
 */
#include "date.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "asserty.h"

int32_t timezone_offset_seconds = TZ_OFFSET_NOT_GIVEN;
double clock_correction = 0.0;
double local_offset = 0.0;
const char *local_zone_name = "UTC";
const char *zone_name = "UTC";
double zone_offset = 0.0;

namespace {

constexpr double MJD_OF_K0 = MJD_OF_DAY_COUNT_ZERO;  /* K = MJD - 15078 at 0h of a day, as a double */
constexpr double MINUS_HOUR_DAYS = -0.041666666666666664;    /* -1/24 */
constexpr double MINUS_MINUTE_DAYS = -0.0006944444444444445; /* -1/1440 */
constexpr int32_t K_MAX = 73050;              /* 29 February 2100 */
constexpr int32_t K_FIRST_1901 = 307;         /* 1 January 1901 */
constexpr int32_t K_LAST_2099 = 72990;        /* 31 December 2099 */

/* Zone labels kept by this module: the first three characters of TZ, or
 * a copy of the platform's name (which a later tzset may change). */
char tz_label[4];
char platform_label[16];
/* The TZ entry placed in the environment when an offset is configured,
 * or in place of a TZ that names a file that could block or never end. */
char tz_utc_entry[] = "TZ=UTC0";
constexpr const char *ZONE_FILE_DIR = "/usr/share/zoneinfo";  /* the C library's default TZDIR */
constexpr size_t ZONE_PATH_MAX = 4096;

/*
 * keep_zone_file_safe: the C library reads TZ as a zone file first (the
 * value without a leading ':', under TZDIR unless absolute). A FIFO, a
 * device or a socket there would block the run or never end, so such a
 * TZ is taken as UTC; anything else is left to the library.
 */
void keep_zone_file_safe()
{
    const char *tz = getenv("TZ");
    if (tz == nullptr) return;
    if (tz[0] == ':') ++tz;
    if (tz[0] == '\0') return;
    char path[ZONE_PATH_MAX];
    const char *dir = getenv("TZDIR");
    if (dir == nullptr || dir[0] == '\0') dir = ZONE_FILE_DIR;
    int n = tz[0] == '/' ? snprintf(path, sizeof path, "%s", tz) : snprintf(path, sizeof path, "%s/%s", dir, tz);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
    struct stat st;
    if (stat(path, &st) != 0) return;
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode))
        putenv(tz_utc_entry);
}

} // namespace

/*
 * mjd_now: the current time as an MJD in UTC, from the realtime clock in
 * whole seconds and milliseconds. The clock here runs in UTC, so
 * clock_correction is 0 and no zone offset is ever added.
 */
double mjd_now()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Whole milliseconds: the clock is read to the millisecond.
    double milliseconds = static_cast<double>(ts.tv_nsec / 1000000); // NOLINT(bugprone-integer-division)
    double seconds = static_cast<double>(ts.tv_sec);
    return ((milliseconds * 0.001) + seconds) * SECOND_DAYS + clock_correction + MJD_1970;
}

/*
 * init_timezone: sets the local zone's label and offset, then selects UTC
 * for display. A configured offset (vx.ini) fixes the offset and takes
 * the label from the first three characters of TZ (or "LOC"); otherwise
 * the platform's zone rules for TZ give both, with daylight saving time
 * decided once for the moment of start-up (a TZ naming a FIFO, device or
 * socket counts as UTC).
 */
void init_timezone()
{
    TRACE_MARK("date : init_timezone");
    if (timezone_offset_seconds != TZ_OFFSET_NOT_GIVEN) {
        const char *tz = getenv("TZ");
        if (tz != nullptr && strlen(tz) >= 4) {
            memcpy(tz_label, tz, 3);
            tz_label[3] = '\0';
            local_zone_name = tz_label;
        } else {
            local_zone_name = "LOC";
        }
        local_offset = timezone_offset_seconds * SECOND_DAYS;
        /* The clock already reads UTC here: the offset only sets what is
         * displayed and must not be added to the clock reading. */
        clock_correction = 0.0;
        putenv(tz_utc_entry);
        tzset();
    } else {
        keep_zone_file_safe();
        tzset();
        time_t now = time(nullptr);
        struct tm parts;
        int dst = 0;
        if (localtime_r(&now, &parts) != nullptr && parts.tm_isdst > 0) dst = 1;
        const char *name = tzname[dst];
        if (name == nullptr) name = "LOC";
        strncpy(platform_label, name, sizeof platform_label - 1);
        platform_label[sizeof platform_label - 1] = '\0';
        local_zone_name = platform_label;
        local_offset = static_cast<double>(timezone) * SECOND_DAYS - dst * HOUR_DAYS;
        clock_correction = 0.0;
    }
    zone_name = "UTC";
    zone_offset = 0.0;
}

/*
 * set_display_zone: nonzero selects UTC for the report's times, zero the
 * local zone.
 */
void set_display_zone(int utc)
{
    if (utc != 0) {
        zone_name = "UTC";
        zone_offset = 0.0;
    } else {
        zone_name = local_zone_name;
        zone_offset = local_offset;
    }
}

/*
 * Kdate: the day count K of a calendar date (1 March 1900 is K = 1).
 * The date must lie in 1901..2099 with day 1..31 and month 1..12; the day
 * is not compared with the length of its month.
 */
int32_t Kdate(int32_t day, int32_t month, int32_t year)
{
    VX_ASSERT(!(day < 1 || day > 31 || month < 1 || month > 12 || year < 1901 || year > 2099),
              "!(Iday < 1 || Iday > 31 || Month < 1 || Month > 12 || Iyear < 1901 || Iyear > 2099)",
              "date", CHECK_DATE_IN_CALENDAR);
    int32_t m, y;
    if (month > 2) {
        m = month - 3;
        y = year - 1900;
    } else {
        m = month + 9;
        y = year - 1901;
    }
    return (y * 1461) / 4 + (m * 153 + 2) / 5 + day;
}

/*
 * Datek: the calendar date of day count K, 0..73050 (K = 0 gives day 0
 * of March 1900, K = 73050 gives 29 February 2100).
 */
void Datek(int32_t K, int32_t *day, int32_t *month, int32_t *year)
{
    TRACE_MARK("date : Datek");
    VX_ASSERT(!(K < 0 || K > K_MAX), "!(K < 0 || K > 73050)", "date", CHECK_DAY_COUNT_IN_RANGE);
    int32_t c = (4 * K - 1) / 1461;
    int32_t e0 = (4 * K - 1461 * c + 3) / 4;
    int32_t m = (5 * e0 - 3) / 153;
    *day = (5 * e0 - 153 * m + 2) / 5;
    *month = m + 3;
    *year = c + 1900;
    if (*month > 12) {
        *month -= 12;
        *year += 1;
    }
}

/* The day offset d = x - 15078 of a time, shifted into the display zone
 * when `local` is set. */
static double calendar_days(int local, double x)
{
    if (local != 0) x = x - zone_offset;
    return x - MJD_OF_K0;
}

/* The day count K of a day offset, truncated toward zero. A count that a
 * 32-bit integer cannot hold (or a non-finite time) would be undefined to
 * convert; it lies far past the calendar's end and becomes INT32_MAX (or
 * INT32_MIN far before its start). */
static int32_t day_count(double d)
{
    if (!std::isfinite(d)) return std::signbit(d) ? INT32_MIN : INT32_MAX;
    if (std::isgreaterequal(d, 2147483647.0)) return INT32_MAX;
    if (std::islessequal(d, -2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
}

bool calendar_covers(int local, double mjd)
{
    if (std::isnan(mjd)) return false;
    int32_t K = day_count(calendar_days(local, mjd));
    return K < 0 || (K >= K_FIRST_1901 && K <= K_LAST_2099);
}

/*
 * mjd_to_date: splits a time (MJD, UTC) into day, month, year, hour,
 * minute, seconds (not rounded) and day of the year (1.0 at 0h on
 * 1 January), in the display zone when `local` is set. A time whose day
 * count is below 0 gives zeros. Callers that may pass times outside
 * 1901..2099 ask calendar_covers first: such times end in a date check.
 */
void mjd_to_date(int local, double x, int32_t *day, int32_t *month, int32_t *year,
                 int32_t *hour, int32_t *minute, double *seconds, double *day_of_year)
{
    double d = calendar_days(local, x);
    int32_t K = day_count(d);
    if (K < 0) {
        *day = *month = *year = *hour = *minute = 0;
        *seconds = 0.0;
        *day_of_year = 0.0;
        return;
    }
    Datek(K, day, month, year);
    double f = d - K;
    *hour = static_cast<int32_t>(f * 24.0);
    f = f + *hour * MINUS_HOUR_DAYS;
    *minute = static_cast<int32_t>(f * 1440.0);
    f = f + *minute * MINUS_MINUTE_DAYS;
    *seconds = f * 86400.0;
    *day_of_year = d + (1.0 - Kdate(1, 1, *year));
}
