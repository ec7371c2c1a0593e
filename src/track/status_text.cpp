/*
 * status_text.cpp - the follow loop's events as a terminal status line or
 * as plain log lines.
 */
#include <cmath>
#include <cstdio>

#include "constants.h"
#include "date.h"
#include "track.h"

namespace {

constexpr const char *CLEAR_TO_END = "\033[K";  /* erase the rest of the terminal line */

// Adding 0.0 turns a negative zero into a positive one, so an exact -0.0 prints as "0.00" and not
// "-0.00".
std::string fixed(double v, int decimals)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v + 0.0);
    return buf;
}

/* Seconds as H:MM:SS, rounded up so a countdown never shows 0:00:00 before AOS. */
std::string countdown(double seconds)
{
    // fmax lifts negative seconds to 0 and also yields 0 for a NaN. The ceil then makes 0.2 s show
    // as 0:00:01.
    double s = std::ceil(std::fmax(seconds, 0.0));
    // The cap is 99999:59:59. It keeps the cast to an integer defined even for an infinite wait.
    if (s > 359999999.0) s = 359999999.0;
    long long whole = static_cast<long long>(s);
    char buf[32];
    // Example: 3725.2 s was rounded up to 3726, which gives 1:02:06.
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", whole / 3600, (whole / 60) % 60, whole % 60);
    return buf;
}

std::string megahertz(long long hz)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%06lld MHz", hz / 1000000, hz % 1000000);
    return buf;
}

// Builds the same fields for both outputs. The terminal form is short, with angles to 0.1 degree
// and MHz, while the log form labels its fields and keeps whole hertz.
std::string tracking_fields(const follow_event &e, bool terminal)
{
    std::string s = "az " + fixed(e.sky.az_deg, terminal ? 1 : 2) + " el " + fixed(e.sky.el_deg, terminal ? 1 : 2);
    s += (terminal ? "  " : " range ") + fixed(e.sky.range_km, 1) + " km";
    s += (terminal ? "  " : " rate ") + fixed(e.sky.range_rate_km_s, 3) + " km/s";
    s += terminal ? "  rot " : " rotator ";
    if (e.rotator_moved) {
        s += fixed(e.rotator_az_deg, 2) + " " + fixed(e.rotator_el_deg, 2);
        if (e.flipped) s += " flipped";
    } else {
        s += "-";
    }
    // The position read back is independent of the move above, so a rotator that got no command
    // ("-") can still show where it stands.
    if (e.rotator_read) s += " at " + fixed(e.rotator_read_az_deg, 2) + " " + fixed(e.rotator_read_el_deg, 2);
    if (e.rotator_offline) s += " offline";
    if (e.radio_tuned) {
        // A frequency of 0 or less leaves its field out, so a pass with only a downlink shows no
        // "up".
        if (e.downlink_hz > 0) s += terminal ? "  down " + megahertz(e.downlink_hz) : " down " + std::to_string(e.downlink_hz) + " Hz";
        if (e.uplink_hz > 0) s += terminal ? "  up " + megahertz(e.uplink_hz) : " up " + std::to_string(e.uplink_hz) + " Hz";
        if (e.radio_offline) s += terminal ? "  radio offline" : " radio offline";
    }
    return s;
}

std::string plain_body(const follow_event &e)
{
    std::string pass = "pass " + std::to_string(e.pass);
    switch (e.kind) {
    case follow_event_kind::waiting:
        return "wait " + pass + " AOS " + utc_text(e.aos_mjd) + " in " + countdown(e.seconds_to_aos);
    case follow_event_kind::aos: {
        std::string s = "AOS " + pass + " LOS " + utc_text(e.los_mjd);
        if (e.flipped) s += " flipped";
        if (!e.message.empty()) s += " (" + e.message + ")";
        return s;
    }
    case follow_event_kind::tracking: return "track " + pass + " " + tracking_fields(e, false);
    case follow_event_kind::los: return "LOS " + pass;
    case follow_event_kind::parked:
        return "park rotator " + fixed(e.rotator_az_deg, 2) + " " + fixed(e.rotator_el_deg, 2);
    case follow_event_kind::fault: return "fault " + e.message;
    case follow_event_kind::recovered: return "ok " + e.message;
    case follow_event_kind::notice: return "note " + e.message;
    case follow_event_kind::stopped: return "stopped";
    }
    // Reached only by a kind that has no case above.
    return e.message;
}

} // namespace

std::string utc_text(double mjd)
{
    // Rounding to whole seconds comes before the split into day and time, so a time 0.1 s before
    // midnight becomes 00:00:00 of the next day and never 23:59:60.
    double total = std::round(mjd * DAY_SECONDS);
    double day = std::floor(total / DAY_SECONDS);
    // The calendar date of the day's noon, so no rounding can cross midnight.
    double noon = day + 0.5;
    int32_t d = 0, mo = 0, y = 0, h = 0, mi = 0;
    double sec = 0.0, doy = 0.0;
    // The year stays 0 when the time is not finite or the calendar does not cover it, and the next
    // line then falls back to the bare MJD.
    if (std::isfinite(total) && calendar_covers(0, noon)) mjd_to_date(0, noon, &d, &mo, &y, &h, &mi, &sec, &doy);
    if (y == 0) return "MJD " + fixed(mjd, 5);
    // Both terms are whole seconds, so the difference is exact: 45296 gives 12:34:56.
    long long in_day = static_cast<long long>(total - (day * DAY_SECONDS));
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02lld:%02lld:%02lld", static_cast<int>(y), static_cast<int>(mo),
                  static_cast<int>(d), in_day / 3600, (in_day / 60) % 60, in_day % 60);
    return buf;
}

std::string format_event_plain(const follow_event &event)
{
    // Countdown updates that are no milestone yield an empty string, which keeps them out of the
    // log.
    if (event.kind == follow_event_kind::waiting && !event.milestone) return "";
    return utc_text(event.mjd) + " " + plain_body(event) + "\n";
}

std::string format_event_terminal(const follow_event &event)
{
    // The carriage return without a newline makes the next event overwrite this line. Clearing to
    // the end then removes what a longer predecessor left behind.
    std::string head = "\r" + utc_text(event.mjd) + "  pass " + std::to_string(event.pass) + "  ";
    if (event.kind == follow_event_kind::waiting)
        return head + "AOS in " + countdown(event.seconds_to_aos) + " at " + utc_text(event.aos_mjd) + CLEAR_TO_END;
    if (event.kind == follow_event_kind::tracking) return head + tracking_fields(event, true) + CLEAR_TO_END;
    // Other events wipe the live line first and end in a newline, so they stay on screen above the
    // next status line.
    return std::string("\r") + CLEAR_TO_END + utc_text(event.mjd) + " " + plain_body(event) + "\n";
}
