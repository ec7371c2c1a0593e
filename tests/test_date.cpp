/* The time base: day counts, calendar dates, the clock and the zones. */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "asserty.h"
#include "child.h"
#include "date.h"

namespace {

constexpr double MJD_OF_K0 = 15078.0;  /* K = MJD - 15078 */
constexpr int32_t MJD_1970 = 40587;

/* The MJD of a calendar date, from the standard library's proleptic
 * Gregorian calendar (independent of the module's day-count formulas). */
int32_t civil_mjd(int y, unsigned m, unsigned d)
{
    using namespace std::chrono;
    sys_days days{year{y} / month{m} / day{d}};
    return static_cast<int32_t>(days.time_since_epoch().count()) + MJD_1970;
}

/* The full report of a failed date check, as a run without markers of
 * its own prints it (the trace lists Datek only when it is active). */
std::string date_check_report(const char *text, int line, bool in_datek)
{
    return std::string("\nAssertion failed: ") + text + "\n  in file date at line " + std::to_string(line) +
           "  \nStackdump follows...   \n" + (in_datek ? "    date : Datek   \n" : "") +
           "abnormal program termination\n";
}

const char *const KDATE_TEXT =
    "!(Iday < 1 || Iday > 31 || Month < 1 || Month > 12 || Iyear < 1901 || Iyear > 2099)";
const char *const DATEK_TEXT = "!(K < 0 || K > 73050)";

} // namespace

/* ---- day counts ---- */

TEST(Calendar, KdateOfKnownDates)
{
    struct row { int32_t day, month, year, K; };
    const row rows[] = {
        {1, 1, 1970, 25509},  {1, 1, 2000, 36466},  {1, 1, 1901, 307},
        {31, 12, 2099, 72990}, {29, 2, 2000, 36525}, {28, 2, 1901, 365},
        {1, 3, 1901, 366},    {29, 2, 2096, 71589},
        /* the day is not compared with the length of its month */
        {31, 2, 2001, 36893}, {31, 4, 2001, 36952},
    };
    for (const row &r : rows)
        EXPECT_EQ(Kdate(r.day, r.month, r.year), r.K) << r.day << "." << r.month << "." << r.year;
}

TEST(Calendar, DatekOfKnownCounts)
{
    struct row { int32_t K, day, month, year; };
    const row rows[] = {
        {0, 0, 3, 1900},    {1, 1, 3, 1900},     {306, 31, 12, 1900}, {307, 1, 1, 1901},
        {25509, 1, 1, 1970}, {36525, 29, 2, 2000}, {72990, 31, 12, 2099},
        {72991, 1, 1, 2100}, {73050, 29, 2, 2100},
    };
    for (const row &r : rows) {
        int32_t d = -1, m = -1, y = -1;
        Datek(r.K, &d, &m, &y);
        EXPECT_EQ(d, r.day) << "K " << r.K;
        EXPECT_EQ(m, r.month) << "K " << r.K;
        EXPECT_EQ(y, r.year) << "K " << r.K;
    }
}

/* Every day of 1901..2099 against the standard library's calendar, and
 * Datek inverting Kdate. */
TEST(Calendar, KdateAndDatekAreInversesOverTheWholeRange)
{
    using namespace std::chrono;
    int checked = 0;
    for (sys_days t = sys_days{year{1901} / January / 1}; t <= sys_days{year{2099} / December / 31};
         t += days{1}) {
        year_month_day ymd{t};
        int32_t y = static_cast<int>(ymd.year());
        int32_t m = static_cast<int32_t>(static_cast<unsigned>(ymd.month()));
        int32_t d = static_cast<int32_t>(static_cast<unsigned>(ymd.day()));
        int32_t K = Kdate(d, m, y);
        ASSERT_EQ(K + static_cast<int32_t>(MJD_OF_K0), civil_mjd(y, static_cast<unsigned>(m), static_cast<unsigned>(d)))
            << d << "." << m << "." << y;
        int32_t d2, m2, y2;
        Datek(K, &d2, &m2, &y2);
        ASSERT_EQ(d2, d);
        ASSERT_EQ(m2, m);
        ASSERT_EQ(y2, y);
        ++checked;
    }
    EXPECT_EQ(checked, 72990 - 307 + 1);
}

TEST(CalendarDeath, KdateOutsideItsRangeFailsLine258)
{
    struct row { int32_t day, month, year; };
    const row rows[] = {{0, 1, 2000}, {32, 1, 2000}, {1, 0, 2000}, {1, 13, 2000},
                        {1, 1, 1900}, {31, 12, 1900}, {1, 1, 2100}, {-5, -5, -5}};
    for (const row &r : rows) {
        run_result res = run_in_child([&] { Kdate(r.day, r.month, r.year); });
        EXPECT_EQ(res.status, 3) << r.day << "." << r.month << "." << r.year;
        EXPECT_EQ(res.err, date_check_report(KDATE_TEXT, 258, false));
    }
}

TEST(CalendarDeath, DatekOutsideItsRangeFailsLine281)
{
    for (int32_t K : {73051, -1, INT32_MAX, INT32_MIN}) {
        run_result res = run_in_child([&] {
            int32_t d, m, y;
            Datek(K, &d, &m, &y);
        });
        EXPECT_EQ(res.status, 3) << "K " << K;
        EXPECT_EQ(res.err, date_check_report(DATEK_TEXT, 281, true)) << "K " << K;
    }
}

/* ---- splitting times ---- */

namespace {

struct split {
    int32_t day, month, year, hour, minute;
    double seconds, day_of_year;
};

split split_utc(double mjd)
{
    split s{};
    mjd_to_date(0, mjd, &s.day, &s.month, &s.year, &s.hour, &s.minute, &s.seconds, &s.day_of_year);
    return s;
}

} // namespace

TEST(MjdToDate, ListedMoments)
{
    struct row {
        double mjd;
        split want;
    };
    const double t132730 = (13 * 3600 + 27 * 60 + 30) / 86400.0;
    const row rows[] = {
        {51544.75, {1, 1, 2000, 18, 0, 0.0, 1.75}},
        {40587.0, {1, 1, 1970, 0, 0, 0.0, 1.0}},
        {51544.0, {1, 1, 2000, 0, 0, 0.0, 1.0}},
        {51544.5, {1, 1, 2000, 12, 0, 0.0, 1.5}},
        {51544.0625, {1, 1, 2000, 1, 30, 0.0, 1.0625}},
        {51603.0, {29, 2, 2000, 0, 0, 0.0, 60.0}},
        {51909.5, {31, 12, 2000, 12, 0, 0.0, 366.5}},
        {15385.0, {1, 1, 1901, 0, 0, 0.0, 1.0}},
        {88068.0, {31, 12, 2099, 0, 0, 0.0, 365.0}},
        {60000.0 + t132730, {25, 2, 2023, 13, 27, 30.0, 56.0 + t132730}},
    };
    for (const row &r : rows) {
        split s = split_utc(r.mjd);
        EXPECT_EQ(s.day, r.want.day) << r.mjd;
        EXPECT_EQ(s.month, r.want.month) << r.mjd;
        EXPECT_EQ(s.year, r.want.year) << r.mjd;
        EXPECT_EQ(s.hour, r.want.hour) << r.mjd;
        EXPECT_EQ(s.minute, r.want.minute) << r.mjd;
        EXPECT_NEAR(s.seconds, r.want.seconds, 1e-5) << r.mjd;
        EXPECT_NEAR(s.day_of_year, r.want.day_of_year, 1e-9) << r.mjd;
    }
    /* the worked example of the calendar comes out exact */
    split s = split_utc(51544.75);
    EXPECT_EQ(s.seconds, 0.0);
    EXPECT_EQ(s.day_of_year, 1.75);
}

TEST(MjdToDate, TimesBeforeTheCalendarGiveZeros)
{
    for (double mjd : {15077.0, 15020.0, 0.0, -1e300, -std::numeric_limits<double>::infinity()}) {
        split s{9, 9, 9, 9, 9, 9.0, 9.0};
        mjd_to_date(0, mjd, &s.day, &s.month, &s.year, &s.hour, &s.minute, &s.seconds, &s.day_of_year);
        EXPECT_EQ(s.day, 0) << mjd;
        EXPECT_EQ(s.month, 0) << mjd;
        EXPECT_EQ(s.year, 0) << mjd;
        EXPECT_EQ(s.hour, 0) << mjd;
        EXPECT_EQ(s.minute, 0) << mjd;
        EXPECT_EQ(s.seconds, 0.0) << mjd;
        EXPECT_EQ(s.day_of_year, 0.0) << mjd;
    }
}

/* A time a hair before a full minute keeps its seconds below 60 (the
 * seconds are never rounded up into the next minute). */
TEST(MjdToDate, SecondsAreNeverRounded)
{
    const double cases[] = {51544.0 + 60.0 / 86400.0 - 1e-9, 51544.0 + 1.0 - 1e-9, 60000.5 - 1e-10};
    const int32_t hours[] = {0, 23, 11};
    const int32_t minutes[] = {0, 59, 59};
    for (int i = 0; i < 3; ++i) {
        split s = split_utc(cases[i]);
        EXPECT_EQ(s.hour, hours[i]) << i;
        EXPECT_EQ(s.minute, minutes[i]) << i;
        EXPECT_LT(s.seconds, 60.0) << i;
        EXPECT_GT(s.seconds, 59.99) << i;
    }
    EXPECT_EQ(split_utc(cases[0]).day, 1);
}

/* calendar_covers is true exactly where mjd_to_date gives a result
 * without a date check; times outside it end in the matching check. */
TEST(MjdToDate, CalendarCoversItsEdges)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct row { double mjd; bool covered; };
    const row rows[] = {
        {15020.0, true},      /* 1 January 1900: before the day count, zeros */
        {15077.0, true},      /* K = -1 */
        {15077.5, false},     /* K truncates to 0: 1900 */
        {15079.0, false},     /* 1 March 1900 */
        {15384.999, false},   /* 31 December 1900 */
        {15385.0, true},      /* 1 January 1901 */
        {88068.99999, true},  /* 31 December 2099 */
        {88069.0, false},     /* 1 January 2100 */
        {88128.5, false},     /* 29 February 2100 (K = 73050) */
        {88129.0, false},
        {1e300, false}, {2147483647.0 + MJD_OF_K0, false}, {inf, false}, {nan, false},
        {-1e300, true}, {-inf, true},
    };
    for (const row &r : rows) EXPECT_EQ(calendar_covers(0, r.mjd), r.covered) << r.mjd;
}

TEST(MjdToDateDeath, TimesPastTheCalendarFailTheirCheck)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct row { double mjd; int line; };
    const row rows[] = {
        {15077.5, 258}, {15200.0, 258}, {88069.0, 258}, {88128.5, 258},
        {88129.0, 281}, {1e300, 281},   {nan, 281},
        {std::numeric_limits<double>::infinity(), 281},
    };
    for (const row &r : rows) {
        /* with the program's traps on: such a time must reach the check,
         * not a floating-point fault or an undefined conversion */
        run_result res = run_in_child([&] {
            install_fpe_handler();
            split_utc(r.mjd);
        });
        EXPECT_EQ(res.status, 3) << r.mjd;
        EXPECT_EQ(res.err, date_check_report(r.line == 258 ? KDATE_TEXT : DATEK_TEXT, r.line, r.line == 281))
            << r.mjd;
    }
}

/* ---- zones ---- */

namespace {

/* What init_timezone leaves behind, printed by a child after setting TZ
 * (null: unset) and the configured offset. */
struct zone_state {
    std::string local_name, zone, tz;
    double local, zone_off, correction;
};

/* Runs init_timezone in a child; `after` runs there too and may print
 * more lines. */
zone_state zone_setup(const char *tz, int32_t offset, std::string *extra = nullptr,
                      const std::function<void()> &after = [] {})
{
    run_result r = run_in_child([&] {
        if (tz != nullptr) setenv("TZ", tz, 1);
        else unsetenv("TZ");
        timezone_offset_seconds = offset;
        init_timezone();
        const char *now_tz = getenv("TZ");
        printf("%s\n%s\n%s\n%.17g\n%.17g\n%.17g\n", local_zone_name, zone_name,
               now_tz != nullptr ? now_tz : "(unset)", local_offset, zone_offset, clock_correction);
        after();
    });
    EXPECT_EQ(r.status, 0) << r.err;
    zone_state z{};
    char name[64] = "", zone[64] = "", tzv[64] = "";
    int used = 0;
    sscanf(r.out.c_str(), "%63s %63s %63s %lf %lf %lf%n", name, zone, tzv, &z.local, &z.zone_off, &z.correction,
           &used);
    z.local_name = name;
    z.zone = zone;
    z.tz = tzv;
    if (extra != nullptr) *extra = r.out.substr(static_cast<size_t>(used));
    return z;
}

} // namespace

TEST(Zone, ConfiguredOffsetSetsLabelAndOffset)
{
    struct row {
        const char *tz;
        int32_t offset;
        const char *label;
        double local;
    };
    const row rows[] = {
        {"EST5EDT", 21600, "EST", 0.25},
        {"EST5EDT", 18000, "EST", 18000 * SECOND_DAYS},
        {"ABCD", -3600, "ABC", -0.041666666666666664},
        {"UTC", -3600, "LOC", -0.041666666666666664},  /* three characters */
        {"", 0, "LOC", 0.0},
        {nullptr, 7200, "LOC", 7200 * SECOND_DAYS},  /* TZ unset */
    };
    for (const row &r : rows) {
        zone_state z = zone_setup(r.tz, r.offset);
        EXPECT_EQ(z.local_name, r.label) << (r.tz ? r.tz : "(unset)");
        EXPECT_EQ(z.local, r.local) << r.offset;
        EXPECT_EQ(z.zone, "UTC");
        EXPECT_EQ(z.zone_off, 0.0);
        /* the clock reads UTC here: the offset is never added to it */
        EXPECT_EQ(z.correction, 0.0);
        EXPECT_EQ(z.tz, "UTC0");
    }
}

TEST(Zone, DisplayZoneSwitchesBetweenLocalAndUtc)
{
    std::string extra;
    zone_setup("EST5EDT", 21600, &extra, [] {
        set_display_zone(0);
        split s{};
        mjd_to_date(1, 51544.25, &s.day, &s.month, &s.year, &s.hour, &s.minute, &s.seconds, &s.day_of_year);
        printf("%s %.17g %d.%d.%d %d:%d %.17g\n", zone_name, zone_offset, s.day, s.month, s.year, s.hour, s.minute,
               s.seconds);
        /* the unshifted form ignores the display zone */
        mjd_to_date(0, 51544.25, &s.day, &s.month, &s.year, &s.hour, &s.minute, &s.seconds, &s.day_of_year);
        printf("%d:%d\n", s.hour, s.minute);
        printf("%d %d\n", calendar_covers(1, 88069.1) ? 1 : 0, calendar_covers(0, 88069.1) ? 1 : 0);
        set_display_zone(1);
        printf("%s %.17g\n", zone_name, zone_offset);
    });
    EXPECT_EQ(extra, "\nEST 0.25 1.1.2000 0:0 0\n6:0\n1 0\nUTC 0\n");
}

/* Without a configured offset the platform's rules for TZ give label and
 * offset, daylight saving decided for now. */
TEST(Zone, PlatformZoneWithoutConfiguredOffset)
{
    for (const char *tz : {"EST5EDT", "UTC0", "JST-9", static_cast<const char *>(nullptr)}) {
        std::string extra;
        zone_state z = zone_setup(tz, 999999, &extra, [] {
            time_t now = time(nullptr);
            struct tm parts;
            localtime_r(&now, &parts);
            printf("%s %ld\n", parts.tm_zone, static_cast<long>(parts.tm_gmtoff));
        });
        char want_name[64] = "";
        long gmtoff = 0;
        ASSERT_EQ(sscanf(extra.c_str(), "%63s %ld", want_name, &gmtoff), 2) << extra;
        const char *label = tz != nullptr ? tz : "(unset)";
        EXPECT_EQ(z.local_name, want_name) << label;
        EXPECT_NEAR(z.local, -gmtoff / 86400.0, 1e-12) << label;
        EXPECT_EQ(z.correction, 0.0) << label;
        EXPECT_EQ(z.zone, "UTC") << label;
        EXPECT_EQ(z.zone_off, 0.0) << label;
        EXPECT_EQ(z.tz, tz != nullptr ? tz : "(unset)") << "TZ is left as it was";
    }
    zone_state utc = zone_setup("UTC0", 999999);
    EXPECT_EQ(utc.local_name, "UTC");
    EXPECT_EQ(utc.local, 0.0);
    zone_state jst = zone_setup("JST-9", 999999);
    EXPECT_EQ(jst.local_name, "JST");
    EXPECT_EQ(jst.local, -32400 * SECOND_DAYS);
}

/* ---- the clock ---- */

/* The MJD of a reading of the realtime clock as the clock function rounds
 * it: whole milliseconds, then ((ms 0.001) + s) / 86400 + 40587, each
 * step rounded in that order, and no zone offset or correction in UTC.
 * Each step is monotonic, so readings taken before and after the
 * function's own bracket its result exactly. */
double utc_clock_mjd(const timespec &ts)
{
    double ms = static_cast<double>(ts.tv_nsec / 1000000);
    double s = static_cast<double>(ts.tv_sec);
    return ((ms * 0.001) + s) * (1.0 / 86400.0) + 40587.0;
}

TEST(Clock, MjdNowIsTheUtcClock)
{
    for (int32_t offset : {TZ_OFFSET_NOT_GIVEN, 21600, -36000}) {
        std::string extra;
        zone_setup("EST5EDT", offset, &extra, [] {
            timespec before{}, after{};
            clock_gettime(CLOCK_REALTIME, &before);
            double now = mjd_now();
            clock_gettime(CLOCK_REALTIME, &after);
            printf("%.17g %.17g %.17g\n", utc_clock_mjd(before), now, utc_clock_mjd(after));
        });
        double lo = 0, now = 0, hi = 0;
        ASSERT_EQ(sscanf(extra.c_str(), "%lf %lf %lf", &lo, &now, &hi), 3);
        EXPECT_GE(now, lo) << offset;
        EXPECT_LE(now, hi) << offset;
    }
}
