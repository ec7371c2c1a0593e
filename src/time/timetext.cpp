/*
 * timetext - reading and writing UTC times (see timetext.h).
 */
#include "constants.h"
#include "timetext.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "date.h"
#include "textlines.h"
#include "textparse.h"
#include "zorvex.h"

namespace {

constexpr double MJD_FIRST_CALENDAR = 15385.0;    /* 1 January 1901, 0h */
constexpr double MJD_END_CALENDAR = 88069.0;      /* 1 January 2100, 0h */
constexpr int FIRST_YEAR = 1901;
constexpr int LAST_YEAR = 2099;
constexpr double SECONDS_PER_DAY = 86400.0;
constexpr double MINUTES_PER_DAY = 1440.0;
constexpr double HOURS_PER_DAY = 24.0;
constexpr long long SECONDS_PER_DAY_INT = 86400;
constexpr int MAX_DECIMALS = 3;

/* The digits of text[pos, pos + n) as a number; false unless all are
 * digits. */
bool digits_at(const std::string &text, size_t pos, size_t n, int *value)
{
    if (pos + n > text.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

int days_in_month(int month, int year)
{
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    /* Every fourth year of 1901-2099 is a leap year (2000 too). */
    return month == 2 && year % 4 == 0 ? 29 : DAYS[month - 1];
}

/* parse_iso: "YYYY-MM-DD[(T| )HH:MM[:SS[.f...]]][Z|+00:00]". */
bool parse_iso(const std::string &text, double *mjd, std::string *what)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0.0;
    if (!digits_at(text, 0, 4, &year) || text.size() < 10 || text[4] != '-' || !digits_at(text, 5, 2, &month) ||
        text[7] != '-' || !digits_at(text, 8, 2, &day)) {
        *what = "is not a date YYYY-MM-DD";
        return false;
    }
    size_t pos = 10;
    if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
        if (!digits_at(text, pos + 1, 2, &hour) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
            !digits_at(text, pos + 4, 2, &minute)) {
            *what = "has no time HH:MM after the date";
            return false;
        }
        pos += 6;
        if (pos < text.size() && text[pos] == ':') {
            size_t end = pos + 1;
            while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
            std::string sec = text.substr(pos + 1, end - pos - 1);
            if (sec.size() < 2 || sec[0] < '0' || sec[0] > '9' || sec[1] < '0' || sec[1] > '9' ||
                (sec.size() > 2 && (sec[2] != '.' || sec.size() == 3)) || !vx::parse_decimal(sec, &second)) {
                *what = "has malformed seconds";
                return false;
            }
            pos = end;
        }
    }
    std::string zone = text.substr(pos);
    if (!zone.empty() && zone != "Z" && zone != "+00:00") {
        *what = "has text after the time other than Z (only UTC is read)";
        return false;
    }
    if (year < FIRST_YEAR || year > LAST_YEAR) {
        *what = "lies outside the years 1901 to 2099";
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(month, year) || hour > 23 || minute > 59 ||
        !(second < 60.0)) {
        *what = "has a field out of range";
        return false;
    }
    double k = static_cast<double>(Kdate(day, month, year) + MJD_OF_DAY_COUNT_ZERO);
    *mjd = k + hour / HOURS_PER_DAY + minute / MINUTES_PER_DAY + second / SECONDS_PER_DAY;
    return true;
}

} // namespace

bool parse_utc_time(const std::string &text, double *mjd, std::string *message)
{
    std::string t = vx::trim(text);
    std::string what;
    bool iso = t.size() > 4 && t[4] == '-';
    if (iso) {
        if (parse_iso(t, mjd, &what)) return true;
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

std::string utc_time_text(double mjd, int decimals)
{
    char buf[64];
    if (!double_is_finite_bits(mjd)) {
        bool negative = (double_bits(mjd) >> 63) != 0;
        return double_is_nan_bits(mjd) ? "nan" : (negative ? "-inf" : "inf");
    }
    if (mjd < MJD_FIRST_CALENDAR || mjd >= MJD_END_CALENDAR) {
        snprintf(buf, sizeof buf, "MJD %.10g", mjd);
        return buf;
    }
    if (decimals < 0) decimals = 0;
    if (decimals > MAX_DECIMALS) decimals = MAX_DECIMALS;
    long long unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    double day = std::floor(mjd);
    long long ticks_per_day = SECONDS_PER_DAY_INT * unit;
    long long ticks = std::llround((mjd - day) * static_cast<double>(ticks_per_day));
    int32_t k = static_cast<int32_t>(day) - MJD_OF_DAY_COUNT_ZERO;
    if (ticks >= ticks_per_day) {
        ticks -= ticks_per_day;
        ++k;
    }
    int32_t d = 0, m = 0, y = 0;
    Datek(k, &d, &m, &y);
    long long s = ticks / unit;
    int n = snprintf(buf, sizeof buf, "%04d-%02d-%02d %02lld:%02lld:%02lld", static_cast<int>(y), static_cast<int>(m),
                     static_cast<int>(d), s / 3600, s % 3600 / 60, s % 60);
    if (decimals > 0 && n > 0)
        snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%0*lld", decimals, ticks % unit);
    return buf;
}
