/*
 * fuzz_args - the small parsers of command-line values and fields, in
 * process: the first byte chooses one (modulo 6), the rest is its text.
 *
 *   0  parse_utc_time (vxpass --from and --to)
 *   1  parse_iso8601 with rules from the second byte (then the text)
 *   2  parse_station_argument (vxpass --at)
 *   3  iso_time_to_mjd (the OMM epoch)
 *   4  vx::parse_decimal (every number of the readers)
 *   5  utc_time_text and iso_time_text of the double in the next 8 bytes
 *      (little-endian, any bit pattern) with 0 to 3 decimals (byte 9)
 *
 * What must hold: a refusal leaves the result untouched and says why
 * (naming the argument); an accepted time lies in the years the rules
 * allow, reads back from its own text (iso_time_text, utc_time_text) to
 * within the half millisecond of that text, and is accepted with the
 * same bits by every set of rules that allows more (a stricter rule never
 * changes a value, it only refuses); an accepted station keeps the
 * ranges and name rules, has a sound model record and reads back from
 * "%.17g" to the same bits; a decimal number is accepted exactly when
 * its trimmed text has the documented form and a finite, normal (or
 * zero) value; the text of any double is "nan", "inf", "-inf", "MJD ..."
 * outside the calendar, or a calendar time of the documented length that
 * reads back to within half its last unit.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "elements.h"
#include "inprocess.h"
#include "stations.h"
#include "textparse.h"
#include "timetext.h"
#include "utf8.h"
#include "vxfiles.h"

namespace {

constexpr const char *TARGET = "args";
constexpr double UNTOUCHED = 12345.678;   /* a result no input gives as written */
constexpr double MJD_OF_1970 = 40587.0;   /* 1970-01-01 */
constexpr double MAX_OFFSET_DAYS = 0.75;  /* an offset of 18 hours */
constexpr double HALF_MILLISECOND_DAYS = 0.0005 / 86400.0;

void require(bool ok, const char *what, const std::string &detail = "")
{
    if (!ok) fuzz_violation(TARGET, what, detail);
}

/* Days from 1970-01-01 to the first of January of `year` (proleptic
 * Gregorian), counted independently of the code under test. */
double mjd_of_new_year(int year)
{
    long y = year - 1;
    long days = 365L * (y - 1969) + (y / 4 - 1969 / 4) - (y / 100 - 1969 / 100) + (y / 400 - 1969 / 400);
    return MJD_OF_1970 + static_cast<double>(days);
}

double ulp(double v) { return std::nextafter(std::fabs(v), HUGE_VAL) - std::fabs(v); }

/* The most a time's text may differ from it: half its last unit, and
 * the roundings of the two conversions. */
bool reads_back(double mjd, double back) { return std::fabs(back - mjd) <= HALF_MILLISECOND_DAYS + 8 * ulp(mjd); }

/* An accepted time within the calendar reads back from its own texts. */
void check_time_text(double mjd, const std::string &text)
{
    if (!(mjd >= mjd_of_new_year(1901) && mjd < mjd_of_new_year(2100))) return;
    std::string iso = iso_time_text(mjd, 3), utc = utc_time_text(mjd, 3);
    if (iso.rfind("2100", 0) == 0) return;  /* rounded up out of the calendar */
    double a = UNTOUCHED, b = UNTOUCHED;
    std::string why;
    require(parse_utc_time(iso, &a, &why) && reads_back(mjd, a), "a time does not read back from its ISO text",
            text + " -> " + iso);
    require(parse_utc_time(utc, &b, &why) && double_bits(a) == double_bits(b),
            "the two texts of a time read differently", iso + " / " + utc);
}

iso8601_rules rules_of(uint8_t b)
{
    iso8601_rules r;
    r.time_required = (b & 1) != 0;
    r.seconds_required = (b & 2) != 0;
    r.space_separator = (b & 4) == 0;
    r.offsets = (b & 8) == 0;
    switch ((b >> 4) % 4) {
    case 1: r.first_year = ELEMENT_EPOCH_YEAR_FIRST, r.last_year = ELEMENT_EPOCH_YEAR_LAST; break;
    case 2: r.first_year = 2000, r.last_year = 2000; break;
    case 3: r.first_year = 1901, r.last_year = 1901; break;
    default: break;
    }
    return r;
}

/* Rules that allow everything `r` allows, and more. */
iso8601_rules relaxed(const iso8601_rules &r)
{
    iso8601_rules all;
    all.first_year = std::min(r.first_year, 1901);
    all.last_year = std::max(r.last_year, 2099);
    all.time_required = false;
    all.seconds_required = false;
    all.space_separator = true;
    all.offsets = true;
    return all;
}

void check_iso8601(const std::string &text, const iso8601_rules &rules)
{
    double mjd = UNTOUCHED;
    fuzz_input_begin();
    iso8601_fault fault = parse_iso8601(text, rules, &mjd);
    fuzz_input_end();
    if (fault != iso8601_fault::none) {
        require(double_bits(mjd) == double_bits(UNTOUCHED), "a refused time changed the result", text);
        return;
    }
    /* The last instant of the last year at the farthest offset may round
     * to the bound itself (2099-12-31T23:59:59.9999998-18:00 is the day's
     * fraction 0.75 less 2e-12, below half an ulp of the MJD), so the end
     * is taken in. */
    require(std::isfinite(mjd) && mjd >= mjd_of_new_year(rules.first_year) - MAX_OFFSET_DAYS &&
                mjd <= mjd_of_new_year(rules.last_year + 1) + MAX_OFFSET_DAYS,
            "an accepted time outside its years", text);
    double wider = UNTOUCHED;
    require(parse_iso8601(text, relaxed(rules), &wider) == iso8601_fault::none && double_bits(wider) == double_bits(mjd),
            "rules that allow more read a time differently", text);
    check_time_text(mjd, text);
}

void check_utc_time(const std::string &text)
{
    double mjd = UNTOUCHED;
    std::string message;
    fuzz_input_begin();
    bool ok = parse_utc_time(text, &mjd, &message);
    fuzz_input_end();
    if (!ok) {
        require(double_bits(mjd) == double_bits(UNTOUCHED), "a refused time changed the result", text);
        require(message.rfind("time \"", 0) == 0, "a refused time without its message", message);
        return;
    }
    require(std::isfinite(mjd), "an accepted time that is not finite", text);
    std::string t = vx::trim(text);
    if (t.size() > 4 && t[4] == '-') {
        check_iso8601(t, iso8601_rules{});
    } else {
        errno = 0;
        require(double_bits(strtod(t.c_str(), nullptr)) == double_bits(mjd), "an MJD read as another number", t);
        check_time_text(mjd, t);
    }
}

void check_station_argument(const std::string &text)
{
    station_site site{"", UNTOUCHED, UNTOUCHED, UNTOUCHED, "", -1};
    std::string message;
    fuzz_input_begin();
    bool ok = parse_station_argument(text, &site, &message);
    fuzz_input_end();
    if (!ok) {
        require(message.rfind("--at ", 0) == 0, "a refused station without its message", message);
        return;
    }
    require(site.file == "--at" && site.line == 0, "a station with the wrong place");
    require(std::fabs(site.lat_deg) <= 90.0 && std::fabs(site.lon_deg) <= 180.0 &&
                site.height_m >= STATION_MIN_HEIGHT && site.height_m <= STATION_MAX_HEIGHT,
            "a station out of range", text);
    require(!site.name.empty() && vx::utf8_valid(site.name) && vx::utf8_length(site.name) <= STATION_NAME_MAX,
            "a name of the wrong length, or not UTF-8", site.name);
    for (char c : site.name) require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a name with a control character");
    station_record rec = station_from_site(site);
    require(station_slot_sound(&rec), "a station the VX.QTH check refuses", text);

    char b[128];
    snprintf(b, sizeof b, "%.17g,%.17g,%.17g", site.lat_deg, site.lon_deg, site.height_m);
    std::string written = b;
    if (site.name.find(',') == std::string::npos) written += "," + site.name;
    station_site back;
    require(parse_station_argument(written, &back, &message), "a station written back was refused", written);
    require(back.name == site.name && double_bits(back.lat_deg) == double_bits(site.lat_deg) &&
                double_bits(back.lon_deg) == double_bits(site.lon_deg) &&
                double_bits(back.height_m) == double_bits(site.height_m),
            "a station written back read differently", written);
}

void check_omm_epoch(const std::string &text)
{
    double mjd = UNTOUCHED;
    std::string what;
    fuzz_input_begin();
    bool ok = iso_time_to_mjd(text, &mjd, &what);
    fuzz_input_end();
    if (!ok) {
        require(double_bits(mjd) == double_bits(UNTOUCHED) && !what.empty(), "a refused epoch changed the result or gave no reason", text);
        return;
    }
    require(mjd >= mjd_of_new_year(ELEMENT_EPOCH_YEAR_FIRST) && mjd < mjd_of_new_year(ELEMENT_EPOCH_YEAR_LAST + 1),
            "an accepted epoch outside its years", text);
    double wider = UNTOUCHED;
    std::string message;
    require(parse_utc_time(text, &wider, &message) && double_bits(wider) == double_bits(mjd),
            "an epoch reads differently as a time", text);
}

/* The documented form: sign, digits with an optional point (at least one
 * digit), optional exponent with digits. */
bool decimal_form(const std::string &t)
{
    size_t i = 0, n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == n;
}

void check_decimal(const std::string &text)
{
    double v = UNTOUCHED;
    fuzz_input_begin();
    bool ok = vx::parse_decimal(text, &v);
    fuzz_input_end();
    std::string t = vx::trim(text);
    bool form = decimal_form(t) && t.find('\0') == std::string::npos;
    double expected = 0.0;
    bool representable = false;
    if (form) {
        errno = 0;
        expected = strtod(t.c_str(), nullptr);
        representable = errno != ERANGE && std::isfinite(expected) && (expected == 0.0 || std::isnormal(expected));
    }
    if (ok) {
        require(form, "a number accepted that is not of the documented form", t);
        require(double_bits(v) == double_bits(expected), "a number read as another value", t);
    } else {
        require(double_bits(v) == double_bits(UNTOUCHED), "a refused number changed the result", t);
        require(!(form && representable), "a number of the documented form refused", t);
    }
}

/* The texts of any double. */
void check_time_texts(const uint8_t *p, size_t size)
{
    uint8_t raw[9] = {};
    memcpy(raw, p, size < sizeof raw ? size : sizeof raw);
    double mjd = fuzz_get_double(raw);
    int decimals = raw[8] % 4;
    fuzz_input_begin();
    std::string utc = utc_time_text(mjd, decimals), iso = iso_time_text(mjd, decimals);
    fuzz_input_end();
    if (std::isnan(mjd)) {
        require(utc == "nan" && iso == "nan", "a NaN not written as nan", utc);
    } else if (std::isinf(mjd)) {
        require(utc == (mjd > 0 ? "inf" : "-inf") && iso == utc, "an infinity not written as one", utc);
    } else if (!(mjd >= mjd_of_new_year(1901) && mjd < mjd_of_new_year(2100))) {
        require(utc.rfind("MJD ", 0) == 0 && iso == utc, "a time outside the calendar not written as an MJD", utc);
    } else {
        size_t length = 19 + (decimals > 0 ? 1 + static_cast<size_t>(decimals) : 0);
        require(utc.size() == length && iso.size() == length + 1 && iso.back() == 'Z',
                "a calendar time of the wrong length", utc);
        if (iso.rfind("2100", 0) == 0) return;  /* rounded up out of the calendar */
        double back = UNTOUCHED;
        std::string why;
        double unit_days = std::pow(10.0, -decimals) / 86400.0;
        require(parse_utc_time(iso, &back, &why) && std::fabs(back - mjd) <= 0.5 * unit_days + 8 * ulp(mjd),
                "a time does not read back from its text", iso);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (data[0] % 6) {
    case 0: check_utc_time(text); break;
    case 1:
        if (text.empty()) return 0;
        check_iso8601(text.substr(1), rules_of(static_cast<uint8_t>(text[0])));
        break;
    case 2: check_station_argument(text); break;
    case 3: check_omm_epoch(text); break;
    case 4: check_decimal(text); break;
    default: check_time_texts(data + 1, size - 1); break;
    }
    return 0;
}
