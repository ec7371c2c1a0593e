/*
 * status_text.cpp - the follow loop's events as a terminal status line,
 * as plain log lines, or as JSON lines.
 */
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "constants.h"
#include "date.h"
#include "track.h"

namespace {

constexpr const char *CLEAR_TO_END = "\033[K";  /* erase the rest of the terminal line */

std::string fixed(double v, int decimals)
{
    char buf[48];
    // Adding 0.0 turns a negative zero into a plain one, so -0.0 prints as 0.0. snprintf stops at
    // the buffer's end, so a huge value is cut short.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v + 0.0);
    return buf;
}

/* Seconds as H:MM:SS, rounded up so a countdown never shows 0:00:00 before AOS. */
std::string countdown(double seconds)
{
    // fmax returns its other argument for a NaN, so a NaN or a time already past counts as 0.
    double s = std::ceil(std::fmax(seconds, 0.0));
    // The cap is 99999:59:59. It keeps an infinite or huge wait within what the cast below can
    // hold. 3725 seconds read 1:02:05.
    if (s > 359999999.0) s = 359999999.0;
    long long whole = static_cast<long long>(s);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", whole / 3600, (whole / 60) % 60, whole % 60);
    return buf;
}

// Splits whole hertz with integer division, so no digit is lost: 145800500 gives 145.800500 MHz.
// The amount must not be negative, as % would carry the sign into the fraction; the callers test
// for a value above 0 first.
std::string megahertz(long long hz)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%06lld MHz", hz / 1000000, hz % 1000000);
    return buf;
}

// Builds the live part of a tracking line for both outputs. The terminal form rounds the sky
// angles to a tenth and drops the range and rate labels; the log form keeps two decimals and the
// words.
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
    if (e.rotator_read) s += " at " + fixed(e.rotator_read_az_deg, 2) + " " + fixed(e.rotator_read_el_deg, 2);
    if (e.rotator_offline) s += " offline";
    if (e.radio_tuned) {
        // A frequency of 0 leaves its link out, so a receive-only setup shows no "up". The log
        // gives whole hertz, the terminal megahertz.
        if (e.downlink_hz > 0) s += terminal ? "  down " + megahertz(e.downlink_hz) : " down " + std::to_string(e.downlink_hz) + " Hz";
        if (e.uplink_hz > 0) s += terminal ? "  up " + megahertz(e.uplink_hz) : " up " + std::to_string(e.uplink_hz) + " Hz";
        if (e.radio_offline) s += terminal ? "  radio offline" : " radio offline";
    }
    return s;
}

/* Degrees to a tenth, as the summaries show culminations and offsets. */
std::string tenth(double v) { return fixed(v, 1); }

// Text of an event without its time stamp, shared by format_event_plain and by the lasting lines
// of format_event_terminal. Optional parts are appended when their flag, count or text is set, so
// a shorter line means those facts were absent.
std::string plain_body(const follow_event &e)
{
    std::string pass = "pass " + std::to_string(e.pass);
    std::string window = "AOS " + utc_text(e.aos_mjd) + " LOS " + utc_text(e.los_mjd);
    switch (e.kind) {
    case follow_event_kind::plan:
        if (e.taken) return "plan take " + pass + " " + e.satellite + " " + window + " culmination " + tenth(e.culmination_deg);
        return "plan skip " + e.satellite + " " + window + " culmination " + tenth(e.culmination_deg) + ": " + e.message;
    case follow_event_kind::waiting:
        return "wait " + pass + " AOS " + utc_text(e.aos_mjd) + " in " + countdown(e.seconds_to_aos);
    case follow_event_kind::preposition: {
        std::string s = "preposition rotator " + fixed(e.rotator_az_deg, 2) + " " + fixed(e.rotator_el_deg, 2);
        if (e.flipped) s += " flipped";
        s += " " + pass + " AOS in " + countdown(e.seconds_to_aos);
        if (e.rotator_offline) s += " offline";
        if (!e.message.empty()) s += " (" + e.message + ")";
        return s;
    }
    case follow_event_kind::aos: {
        std::string s = "AOS " + pass + " " + e.satellite + " LOS " + utc_text(e.los_mjd);
        if (e.flipped) s += " flipped";
        if (!e.message.empty()) s += " (" + e.message + ")";
        return s;
    }
    case follow_event_kind::tracking: return "track " + pass + " " + tracking_fields(e, false);
    case follow_event_kind::los: return "LOS " + pass;
    case follow_event_kind::pass: {
        std::string s = pass + " " + e.satellite + " " + window + " culmination " + tenth(e.culmination_deg) + " at " +
                        utc_text(e.tca_mjd);
        if (e.flipped) s += " flipped";
        if (e.with_rotator) {
            s += "; rotator " + std::to_string(e.rotator_commands) + (e.rotator_commands == 1 ? " command" : " commands");
            // NaN means there is no offset to show; isnan is needed, since NaN compares unequal
            // even to itself.
            if (!std::isnan(e.aos_offset_deg)) s += ", " + tenth(e.aos_offset_deg) + " deg off at AOS";
        }
        if (e.with_radio) {
            s += "; radio";
            if (!e.mode.empty()) s += " " + e.mode;
            if (e.link_downlink_hz > 0.0) s += " down " + megahertz(std::llround(e.link_downlink_hz));
            if (e.link_uplink_hz > 0.0) s += " up " + megahertz(std::llround(e.link_uplink_hz));
            if (e.tunings > 0) s += " (tuned by hand " + std::to_string(e.tunings) + (e.tunings == 1 ? " time)" : " times)");
            s += ", " + std::to_string(e.radio_commands) + (e.radio_commands == 1 ? " command" : " commands");
        }
        s += "; " + std::to_string(e.faults) + (e.faults == 1 ? " fault" : " faults");
        if (!e.message.empty()) s += "; " + e.message;
        return s;
    }
    case follow_event_kind::parked:
        return "park rotator " + fixed(e.rotator_az_deg, 2) + " " + fixed(e.rotator_el_deg, 2);
    case follow_event_kind::fault: return "fault " + e.message;
    case follow_event_kind::recovered: return "ok " + e.message;
    case follow_event_kind::notice: return "note " + e.message;
    case follow_event_kind::stopped: return "stopped";
    }
    return e.message;
}

/* ISO 8601 UTC to the second, as JSON lines write times. */
std::string iso_text(double mjd)
{
    std::string t = utc_text(mjd);
    // Calendar text has 19 characters with the space at index 10, where ISO 8601 wants a T. Text
    // of another length, such as the "MJD ..." fallback for a time that is not finite, goes out
    // unchanged and without a Z.
    if (t.size() != 19) return t;
    t[10] = 'T';
    return t + "Z";
}

// Rounds the number itself, not its text, so JSON gets a number: 12.3456 becomes 1235 / 100,
// written 12.35.
double hundredth(double v) { return std::round(v * 100.0) / 100.0; }

} // namespace

// These words also open the lines of plain_body, so a search for one kind works in logs and in
// JSON; a change here needs the same change there.
const char *event_kind_name(follow_event_kind kind)
{
    switch (kind) {
    case follow_event_kind::plan: return "plan";
    case follow_event_kind::waiting: return "wait";
    case follow_event_kind::preposition: return "preposition";
    case follow_event_kind::aos: return "AOS";
    case follow_event_kind::tracking: return "track";
    case follow_event_kind::los: return "LOS";
    case follow_event_kind::pass: return "pass";
    case follow_event_kind::parked: return "park";
    case follow_event_kind::fault: return "fault";
    case follow_event_kind::recovered: return "ok";
    case follow_event_kind::notice: return "note";
    case follow_event_kind::stopped: return "stopped";
    }
    return "event";
}

// Leaves out the two kinds that format_event_terminal redraws in place. Waiting events are left
// out even at a milestone, although the plain and JSON formatters write those.
bool event_in_log(const follow_event &event)
{
    return event.kind != follow_event_kind::tracking && event.kind != follow_event_kind::waiting;
}

// Returns one compact JSON object and a newline, or an empty string for a waiting event that is no
// milestone. ordered_json keeps the keys in the order they are set, so time and event come first.
std::string format_event_json(const follow_event &e)
{
    using json = nlohmann::ordered_json;
    if (e.kind == follow_event_kind::waiting && !e.milestone) return "";
    json j;
    j["time"] = iso_text(e.mjd);
    j["event"] = event_kind_name(e.kind);
    // The pass number is written only above 0, so a reader must accept objects without it. `times`
    // adds the window and culmination; waiting passes false and sets just its own aos.
    auto pass_fields = [&](bool times) {
        if (e.pass > 0) j["pass"] = e.pass;
        j["satellite"] = e.satellite;
        if (!times) return;
        j["aos"] = iso_text(e.aos_mjd);
        j["tca"] = iso_text(e.tca_mjd);
        j["los"] = iso_text(e.los_mjd);
        j["culmination"] = hundredth(e.culmination_deg);
    };
    switch (e.kind) {
    case follow_event_kind::plan:
        pass_fields(true);
        j["take"] = e.taken;
        if (!e.taken) j["reason"] = e.message;
        break;
    case follow_event_kind::waiting:
        pass_fields(false);
        j["aos"] = iso_text(e.aos_mjd);
        j["in_s"] = std::ceil(std::fmax(e.seconds_to_aos, 0.0));
        break;
    case follow_event_kind::preposition:
        pass_fields(false);
        j["az"] = hundredth(e.rotator_az_deg);
        j["el"] = hundredth(e.rotator_el_deg);
        j["flipped"] = e.flipped;
        j["in_s"] = std::ceil(std::fmax(e.seconds_to_aos, 0.0));
        j["offline"] = e.rotator_offline;
        if (!e.message.empty()) j["note"] = e.message;
        break;
    case follow_event_kind::aos:
        pass_fields(true);
        j["flipped"] = e.flipped;
        if (!e.mode.empty()) j["mode"] = e.mode;
        if (!e.message.empty()) j["note"] = e.message;
        break;
    case follow_event_kind::tracking:
        pass_fields(false);
        j["az"] = hundredth(e.sky.az_deg);
        j["el"] = hundredth(e.sky.el_deg);
        j["range_km"] = std::round(e.sky.range_km * 10.0) / 10.0;
        j["range_rate_km_s"] = std::round(e.sky.range_rate_km_s * 1000.0) / 1000.0;
        // An optional object or flag is left out when it does not apply, so a reader must test for
        // the key and not for null or false.
        if (e.rotator_moved)
            j["rotator"] = {{"az", hundredth(e.rotator_az_deg)}, {"el", hundredth(e.rotator_el_deg)},
                            {"sent", e.rotator_sent}, {"flipped", e.flipped}};
        if (e.rotator_read)
            j["rotator_at"] = {{"az", hundredth(e.rotator_read_az_deg)}, {"el", hundredth(e.rotator_read_el_deg)}};
        if (e.rotator_offline) j["rotator_offline"] = true;
        if (e.radio_tuned) {
            if (e.downlink_hz > 0) j["downlink_hz"] = e.downlink_hz;
            if (e.uplink_hz > 0) j["uplink_hz"] = e.uplink_hz;
            if (e.radio_offline) j["radio_offline"] = true;
        }
        break;
    case follow_event_kind::los: pass_fields(false); break;
    case follow_event_kind::pass:
        pass_fields(true);
        j["flipped"] = e.flipped;
        if (e.with_rotator) {
            j["rotator_commands"] = e.rotator_commands;
            // Without the test a NaN would be written as null, as JSON has no number for it.
            if (!std::isnan(e.aos_offset_deg)) j["aos_offset"] = hundredth(e.aos_offset_deg);
        }
        if (e.with_radio) {
            j["mode"] = e.mode;
            if (e.link_downlink_hz > 0.0) j["downlink_hz"] = std::llround(e.link_downlink_hz);
            if (e.link_uplink_hz > 0.0) j["uplink_hz"] = std::llround(e.link_uplink_hz);
            j["tunings"] = e.tunings;
            j["radio_commands"] = e.radio_commands;
        }
        j["faults"] = e.faults;
        if (!e.message.empty()) j["note"] = e.message;
        break;
    case follow_event_kind::parked:
        j["az"] = hundredth(e.rotator_az_deg);
        j["el"] = hundredth(e.rotator_el_deg);
        break;
    case follow_event_kind::fault:
    case follow_event_kind::recovered:
    case follow_event_kind::notice:
        if (!e.device.empty()) j["device"] = e.device;
        j["message"] = e.message;
        break;
    case follow_event_kind::stopped: break;
    }
    // Indent -1 puts the object on one line. Non-ASCII text stays as UTF-8, and invalid bytes
    // become U+FFFD; with the default handler dump would throw on them.
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string utc_text(double mjd)
{
    // Rounds to whole seconds before the day is split off, so the carry reaches the date:
    // 58119.999999 is 86399.91 s into its day, rounds to 86400 and becomes 00:00:00 of day 58120.
    double total = std::round(mjd * DAY_SECONDS);
    double day = std::floor(total / DAY_SECONDS);
    // The calendar date of the day's noon, so no rounding can cross midnight.
    double noon = day + 0.5;
    int32_t d = 0, mo = 0, y = 0, h = 0, mi = 0;
    double sec = 0.0, doy = 0.0;
    // A non-finite time is stopped before the calendar call. y stays 0 when no date was computed,
    // and that sends the value to the MJD form below.
    if (std::isfinite(total) && calendar_covers(0, noon)) mjd_to_date(0, noon, &d, &mo, &y, &h, &mi, &sec, &doy);
    if (y == 0) return "MJD " + fixed(mjd, 5);
    long long in_day = static_cast<long long>(total - (day * DAY_SECONDS));
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02lld:%02lld:%02lld", static_cast<int>(y), static_cast<int>(mo),
                  static_cast<int>(d), in_day / 3600, (in_day / 60) % 60, in_day % 60);
    return buf;
}

std::string format_event_plain(const follow_event &event)
{
    if (event.kind == follow_event_kind::waiting && !event.milestone) return "";
    return utc_text(event.mjd) + " " + plain_body(event) + "\n";
}

// Waiting and tracking lines start with a carriage return and end without a newline, so the next
// one overwrites them. Clearing to the end of the line removes the tail of a longer line drawn
// before.
std::string format_event_terminal(const follow_event &event)
{
    std::string head = "\r" + utc_text(event.mjd) + "  pass " + std::to_string(event.pass) + "  ";
    if (event.kind == follow_event_kind::waiting)
        return head + "AOS in " + countdown(event.seconds_to_aos) + " at " + utc_text(event.aos_mjd) + CLEAR_TO_END;
    if (event.kind == follow_event_kind::tracking) return head + tracking_fields(event, true) + CLEAR_TO_END;
    // A lasting event wipes the status line first, then ends with a newline, so it stays on screen
    // and the next status is drawn below it.
    return std::string("\r") + CLEAR_TO_END + utc_text(event.mjd) + " " + plain_body(event) + "\n";
}
