/*
 * timetext - reading and writing UTC times (see timetext.h).
 */
#include "constants.h"
#include "timetext.h"

#include <cmath>
#include <string_view>
#include <cstdio>
#include <cstdlib>

#include "date.h"
#include "textlines.h"
#include "textparse.h"
#include "zorvex.h"

namespace {

constexpr double MJD_FIRST_CALENDAR = 15385.0;    /* 1 January 1901, 0h */
// Exclusive bound. Rounding in calendar_chars can still carry a time just below it into 1 January
// 2100, which Datek accepts.
constexpr double MJD_END_CALENDAR = 88069.0;      /* 1 January 2100, 0h */
constexpr long long SECONDS_PER_DAY_INT = 86400;
constexpr int MAX_DECIMALS = 3;

constexpr int SECONDS_PER_MINUTE = 60;
constexpr int SECONDS_PER_HOUR = 3600;
constexpr int MINUTES_PER_HOUR = 60;
constexpr int MAX_OFFSET_HOURS = 18;              /* ISO 8601 offsets lie within +-18:00 */

/* The digits of text[pos, pos + n) as a number; false unless all are
 * digits. */
bool digits_at(const std::string &text, size_t pos, size_t n, int *value)
{
    // Callers rely on this length test and pass positions that may lie at or past the end of the
    // text.
    if (pos + n > text.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table; parse_iso8601 tests the month before it
// calls this.
int days_in_month(int month, int year)
{
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

/* zone_offset_seconds: a zone at t[p..]: "", "Z", "+hh:mm", "+hhmm" or
 * "+hh" (either sign); the offset east of UTC in seconds. */
iso8601_fault read_zone(const std::string &t, size_t p, const iso8601_rules &rules, int *offset)
{
    *offset = 0;
    if (p == t.size()) return iso8601_fault::none;
    if (t[p] == 'Z' && p + 1 == t.size()) return iso8601_fault::none;
    if (!rules.offsets || (t[p] != '+' && t[p] != '-')) return iso8601_fault::malformed_zone;
    int sign = t[p] == '-' ? -1 : 1, hours = 0, minutes = 0;
    size_t q = p + 1;
    if (!digits_at(t, q, 2, &hours)) return iso8601_fault::malformed_zone;
    q += 2;
    // The colon is optional, so "+02:00" and "+0200" end at the same minute digits, and "+02"
    // leaves q at the end of the text.
    if (q < t.size() && t[q] == ':') ++q;
    if (q < t.size()) {
        if (!digits_at(t, q, 2, &minutes) || q + 2 != t.size()) return iso8601_fault::malformed_zone;
    } else if (t[q - 1] == ':') {
        // Reached for "+02:", where the colon was skipped and no minutes follow.
        return iso8601_fault::malformed_zone;
    }
    // Comparing the total in minutes admits 18:00 (1080) but refuses 18:01 (1081), which a test of
    // the hours alone would let through.
    if (minutes >= MINUTES_PER_HOUR || hours * MINUTES_PER_HOUR + minutes > MAX_OFFSET_HOURS * MINUTES_PER_HOUR)
        return iso8601_fault::field_out_of_range;
    *offset = sign * (hours * SECONDS_PER_HOUR + minutes * SECONDS_PER_MINUTE);
    return iso8601_fault::none;
}

} // namespace

// Reads from left to right with p at the first unread character: date, optional time, then zone.
// Ranges are tested after the layout has been accepted, and *mjd is written only on success, so a
// fault leaves the caller's value as it was.
iso8601_fault parse_iso8601(const std::string &text, const iso8601_rules &rules, double *mjd)
{
    const std::string &t = text;
    int year = 0, month = 0, day = 0, day_of_year = 0, hour = 0, minute = 0, second = 0;
    bool ordinal = false;
    size_t p = 0;
    // Eight characters is the shortest date, the ordinal form YYYY-DDD; the length test also makes
    // t[4] a valid index.
    if (!digits_at(t, 0, 4, &year) || t.size() < 8 || t[4] != '-') return iso8601_fault::malformed_date;
    // The month form is tried first. "2018-021" reads month 02 here but fails for want of a second
    // dash, then matches as day 21 of the year; the leftover month is not used for ordinal dates.
    if (digits_at(t, 5, 2, &month) && t.size() >= 10 && t[7] == '-' && digits_at(t, 8, 2, &day)) {
        // A fourth digit after the dash is refused, so "2018-0121" does not pass as day 012 with a
        // stray 1.
        p = 10;
    } else if (digits_at(t, 5, 3, &day_of_year) && (t.size() == 8 || !(t[8] >= '0' && t[8] <= '9'))) {
        p = 8;
        ordinal = true;
    } else {
        return iso8601_fault::malformed_date;
    }
    double fraction = 0.0;
    bool separator = p < t.size() && (t[p] == 'T' || (rules.space_separator && t[p] == ' '));
    if (!separator && rules.time_required) return iso8601_fault::malformed_time;
    if (separator) {
        if (!digits_at(t, p + 1, 2, &hour) || p + 3 >= t.size() || t[p + 3] != ':' || !digits_at(t, p + 4, 2, &minute))
            return iso8601_fault::malformed_time;
        p += 6;
        if (p < t.size() && t[p] == ':') {
            if (!digits_at(t, p + 1, 2, &second)) return iso8601_fault::malformed_seconds;
            p += 3;
            if (p < t.size() && t[p] == '.') {
                size_t q = p + 1;
                while (q < t.size() && t[q] >= '0' && t[q] <= '9') ++q;
                // At least one digit must follow the point. The leading "0" turns ".25" into
                // "0.25" for the decimal parser.
                if (q == p + 1 || !vx::parse_decimal("0" + t.substr(p, q - p), &fraction))
                    return iso8601_fault::malformed_seconds;
                p = q;
            }
        } else if (rules.seconds_required) {
            return iso8601_fault::malformed_seconds;
        }
    }
    int offset = 0;
    // Whatever is left must be a zone. After a bare date this also catches a space that the rules
    // do not accept as separator, reported as a malformed zone.
    iso8601_fault zone = read_zone(t, p, rules, &offset);
    if (zone != iso8601_fault::none) return zone;

    // Kdate asserts years 1901 to 2099, so the years allowed by the rules must stay within that
    // span.
    if (year < rules.first_year || year > rules.last_year) return iso8601_fault::year_out_of_range;
    bool date_ok = ordinal ? day_of_year >= 1 && day_of_year <= (is_leap_year(year) ? 366 : 365)
                           : month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(month, year);
    // Hour 24 and a leap second written as 60 are both refused.
    if (!date_ok || hour > 23 || minute > 59 || second > 59) return iso8601_fault::field_out_of_range;

    // An ordinal date counts on from 1 January: day 021 adds 20 and gives 21 January.
    int32_t k = ordinal ? Kdate(1, 1, year) + (day_of_year - 1) : Kdate(day, month, year);
    // Subtracting the offset gives UTC: 12:00+02:00 becomes 36000 s, which is 10:00. The sum may
    // be negative or exceed a day, as 01:00+02:00 gives -3600 s; adding it to the day number then
    // moves the date by itself.
    int whole_seconds = hour * SECONDS_PER_HOUR + minute * SECONDS_PER_MINUTE + second - offset;
    double day_fraction = (static_cast<double>(whole_seconds) + fraction) / DAY_SECONDS;
    *mjd = static_cast<double>(k + MJD_OF_DAY_COUNT_ZERO) + day_fraction;
    return iso8601_fault::none;
}

// A dash at the fifth character of the trimmed text selects the ISO reader, and its fault is
// final: such text is not tried as a number afterwards. On failure *message is set and *mjd is
// left alone.
bool parse_utc_time(const std::string &text, double *mjd, std::string *message)
{
    std::string t = vx::trim(text);
    bool iso = t.size() > 4 && t[4] == '-';
    if (iso) {
        const char *what = nullptr;
        switch (parse_iso8601(t, iso8601_rules{}, mjd)) {
        case iso8601_fault::none: return true;
        case iso8601_fault::malformed_date: what = "is not a date YYYY-MM-DD"; break;
        case iso8601_fault::malformed_time: what = "has no time HH:MM after the date"; break;
        case iso8601_fault::malformed_seconds: what = "has malformed seconds"; break;
        case iso8601_fault::malformed_zone: what = "has text after the time other than Z or an offset such as +02:00"; break;
        case iso8601_fault::year_out_of_range: what = "lies outside the years 1901 to 2099"; break;
        case iso8601_fault::field_out_of_range: what = "has a field out of range"; break;
        }
        *message = "time \"" + excerpt(t) + "\" " + what;
        return false;
    }
    double v = 0.0;
    if (vx::parse_decimal(t, &v)) {
        *mjd = v;
        return true;
    }
    *message = "time \"" + excerpt(t) + "\" is neither an MJD nor an ISO 8601 UTC time such as 2018-01-21T12:00:00Z";
    return false;
}

/* Writes `v` as `width` decimal digits, zeros in front. */
static char *put_digits(char *p, long long v, int width)
{
    // Fills from the right, so digits beyond the width are dropped; v must not be negative.
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return p + width;
}

/* The calendar text of mjd in 1901-2099 with `decimals` of the second:
 * date and time joined by `separator`, then `zone`, written into buf
 * (CALENDAR_CHARS_MAX at most); its length. Digit by digit: the planner
 * writes five of these per pass. */
static size_t calendar_chars(double mjd, int decimals, char separator, const char *zone, char *buf)
{
    // NaN compares false with both calendar bounds below and would otherwise reach the integer
    // conversions.
    if (!double_is_finite_bits(mjd)) {
        bool negative = (double_bits(mjd) >> 63) != 0;
        std::string_view word = double_is_nan_bits(mjd) ? "nan" : (negative ? "-inf" : "inf");
        return word.copy(buf, word.size());
    }
    if (mjd < MJD_FIRST_CALENDAR || mjd >= MJD_END_CALENDAR)
        return static_cast<size_t>(snprintf(buf, CALENDAR_CHARS_MAX, "MJD %.10g", mjd));
    if (decimals < 0) decimals = 0;
    if (decimals > MAX_DECIMALS) decimals = MAX_DECIMALS;
    long long unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    double day = std::floor(mjd);
    long long ticks_per_day = SECONDS_PER_DAY_INT * unit;
    // Rounds once, to whole ticks of the last shown decimal, before splitting into fields, so the
    // seconds cannot show 60: 12:34:59.6 without decimals is 45300 ticks and prints 12:35:00.
    long long ticks = std::llround((mjd - day) * static_cast<double>(ticks_per_day));
    int32_t k = static_cast<int32_t>(day) - MJD_OF_DAY_COUNT_ZERO;
    // A time that rounds up to midnight belongs to the next day: 23:59:59.7 without decimals gives
    // 86400 ticks, which become 0 on day k + 1.
    if (ticks >= ticks_per_day) {
        ticks -= ticks_per_day;
        ++k;
    }
    int32_t d = 0, m = 0, y = 0;
    Datek(k, &d, &m, &y);
    long long sec = ticks / unit;
    char *p = buf;
    p = put_digits(p, y, 4);
    *p++ = '-';
    p = put_digits(p, m, 2);
    *p++ = '-';
    p = put_digits(p, d, 2);
    *p++ = separator;
    p = put_digits(p, sec / 3600, 2);
    *p++ = ':';
    p = put_digits(p, sec % 3600 / 60, 2);
    *p++ = ':';
    p = put_digits(p, sec % 60, 2);
    if (decimals > 0) {
        *p++ = '.';
        // The width keeps leading zeros: 7 ticks at three decimals print as 007.
        p = put_digits(p, ticks % unit, decimals);
    }
    while (*zone != '\0') *p++ = *zone++;
    return static_cast<size_t>(p - buf);
}

static std::string calendar_text(double mjd, int decimals, char separator, const char *zone)
{
    char buf[CALENDAR_CHARS_MAX];
    // The length is passed on because the calendar form has no terminating null.
    return std::string(buf, calendar_chars(mjd, decimals, separator, zone, buf));
}

// The caller's buffer must hold CALENDAR_CHARS_MAX characters, and the returned length marks the
// end of the text.
size_t iso_time_chars(double mjd, int decimals, char *out) { return calendar_chars(mjd, decimals, 'T', "Z", out); }

std::string utc_time_text(double mjd, int decimals) { return calendar_text(mjd, decimals, ' ', ""); }

std::string iso_time_text(double mjd, int decimals) { return calendar_text(mjd, decimals, 'T', "Z"); }
