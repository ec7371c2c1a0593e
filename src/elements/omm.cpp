/*
 * omm - the OMM keywords, read and checked one way for CSV, JSON and
 * XML, and the ISO 8601 epochs they carry.
 */
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "date.h"
#include "elementread.h"
#include "timetext.h"
#include "elements.h"
#include "magnitudes.h"
#include "textparse.h"
#include "utf8.h"

namespace vx {

namespace {

constexpr int64_t MAX_EPHEMERIS_TYPE = 9;          /* one digit in a two-line set */
constexpr int64_t MAX_ELEMENT_SET_NO = 9999;       /* four digits, as the standard and the two-line set give it */
constexpr int64_t MAX_REV_AT_EPOCH = 999999999;    /* the standard sets no limit; nine digits keep it an int32 */
// Eighteen nines stay below the int64_t maximum of about 9.22e18, whereas some 19-digit numbers
// exceed it, so up to this length the digit loop in read_integer cannot overflow.
constexpr size_t INTEGER_DIGITS_MAX = 18;          /* digits an int64_t always holds; more saturate */

// The kind picks the path through omm_record::put: TEXT and TIME go to put_text, REAL and INTEGER
// to put_number.
enum value_kind { TEXT, REAL, INTEGER, TIME };

struct keyword_info {
    const char *name;
    value_kind kind;
    bool required;
};

/* In the order of omm_keyword. */
constexpr keyword_info KEYWORDS[] = {
    {"OBJECT_NAME", TEXT, false},
    {"OBJECT_ID", TEXT, false},
    {"CENTER_NAME", TEXT, false},
    {"REF_FRAME", TEXT, false},
    {"TIME_SYSTEM", TEXT, false},
    {"MEAN_ELEMENT_THEORY", TEXT, false},
    {"EPOCH", TIME, true},
    {"MEAN_MOTION", REAL, true},
    {"ECCENTRICITY", REAL, true},
    {"INCLINATION", REAL, true},
    {"RA_OF_ASC_NODE", REAL, true},
    {"ARG_OF_PERICENTER", REAL, true},
    {"MEAN_ANOMALY", REAL, true},
    {"EPHEMERIS_TYPE", INTEGER, false},
    {"CLASSIFICATION_TYPE", TEXT, false},
    {"NORAD_CAT_ID", INTEGER, true},
    {"ELEMENT_SET_NO", INTEGER, false},
    {"REV_AT_EPOCH", INTEGER, false},
    {"BSTAR", REAL, true},
    {"MEAN_MOTION_DOT", REAL, true},
    {"MEAN_MOTION_DDOT", REAL, true},
    {"USER_DEFINED_STD_MAG", REAL, false},
};
// Only the count is checked here. Two entries swapped against omm_keyword would still compile, and
// values would then be checked and reported under the wrong keyword.
static_assert(std::size(KEYWORDS) == OMM_KEYWORD_COUNT, "one entry per keyword");

/* The lengths of the names, for omm_keyword_of, which every element
 * and key of a file goes through. */
constexpr auto KEYWORD_LENGTHS = [] {
    std::array<size_t, OMM_KEYWORD_COUNT> lengths{};
    for (size_t k = 0; k < lengths.size(); ++k) lengths[k] = std::char_traits<char>::length(KEYWORDS[k].name);
    return lengths;
}();

/* The value a metadata keyword must have when it is given, and the
 * other spelling the standard's examples use. */
struct required_value {
    // A metadata value is compared without regard to case and then dropped, as nothing in the
    // element set holds it. A record that leaves the keyword out is accepted.
    int keyword;
    const char *value;
    const char *alias;
};
constexpr required_value METADATA[] = {
    {OMM_CENTER_NAME, "EARTH", nullptr},
    {OMM_REF_FRAME, "TEME", nullptr},
    {OMM_TIME_SYSTEM, "UTC", nullptr},
    {OMM_MEAN_ELEMENT_THEORY, "SGP4", "SGP/SGP4"},
};

/* read_integer: an optional sign and decimal digits (blanks around
 * them allowed); beyond INTEGER_DIGITS_MAX significant digits the value
 * saturates, which every range refuses. */
bool read_integer(const std::string &text, int64_t *value)
{
    std::string t = trim(text);
    bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.erase(0, 1);
    if (!all_digits(t)) return false;
    // Leading zeros are skipped before the digits are counted, so a zero-padded number such as 25
    // digits ending in 5 reads as 5 and does not saturate.
    size_t first = t.find_first_not_of('0');
    if (first == std::string::npos) {
        *value = 0;
        return true;
    }
    int64_t v = 0;
    // Saturating to INT64_MAX is safe for the sign step below, since -INT64_MAX still fits an
    // int64_t.
    if (t.size() - first > INTEGER_DIGITS_MAX) v = INT64_MAX;
    else
        for (size_t i = first; i < t.size(); ++i) v = v * 10 + (t[i] - '0');
    *value = negative ? -v : v;
    return true;
}

bool has_control_character(const std::string &text)
{
    // Without the cast, the bytes of UTF-8 sequences, 0x80 and up, would be negative where char is
    // signed and would count as control characters.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

} // namespace

// Decides what a faulty set does to the run. False means stop, with the fault as the message; true
// means the set is skipped and reading may go on, with the fault kept as a warning when the caller
// gave a list.
bool set_left_out(const std::string &fault, const element_read_options &options, std::vector<std::string> *warnings,
                  std::string *message)
{
    if (!options.skip_bad) {
        *message = fault;
        return false;
    }
    if (warnings) warnings->push_back(fault);
    return true;
}

// Returns the index into KEYWORDS, which is also the omm_keyword value, or -1. The match is exact,
// including case.
int omm_keyword_of(const char *name, size_t length)
{
    // The length is compared first, so memcmp stays inside both names and a mere prefix does not
    // match: MEAN_MOTION has 11 characters, MEAN_MOTION_DOT has 15.
    for (int k = 0; k < OMM_KEYWORD_COUNT; ++k)
        if (KEYWORD_LENGTHS[k] == length && memcmp(KEYWORDS[k].name, name, length) == 0) return k;
    /* The other names of a standard magnitude among the user-defined
     * parameters; any other user-defined parameter is not read. */
    static constexpr char USER_DEFINED[] = "USER_DEFINED_";
    constexpr size_t prefix = sizeof USER_DEFINED - 1;
    // The length test keeps memcmp within the name, which need not be null-terminated, and the
    // string is built only for names with this prefix.
    if (length > prefix && memcmp(name, USER_DEFINED, prefix) == 0 &&
        omm_magnitude_parameter(std::string(name, length)))
        return OMM_STD_MAG;
    return -1;
}

// The index is not checked here or in the two functions below, so a -1 from omm_keyword_of must be
// sorted out before calling them.
const char *omm_keyword_name(int keyword) { return KEYWORDS[keyword].name; }

bool omm_keyword_is_number(int keyword) { return KEYWORDS[keyword].kind == REAL || KEYWORDS[keyword].kind == INTEGER; }

bool omm_keyword_is_required(int keyword) { return KEYWORDS[keyword].required; }

// Must run before the first put of each record, since it clears the marks and the fault of the
// previous one and finish moves the set away. An element number above 0 makes faults name the
// element instead of a line, and is then stored as the set's line too.
void omm_record::start(const std::string &file, int line, int element)
{
    // Only the address is kept, so the caller's string must outlive each later call that may word
    // a fault.
    file_ = &file;
    line_ = line;
    element_ = element;
    for (bool &g : given_) g = false;
    fault_.clear();
    set_ = element_set{};
    // This default stands when CLASSIFICATION_TYPE is absent or blank.
    set_.classification = 'U';
    set_.file = file;
    set_.line = element > 0 ? element : line;
}

std::string omm_record::keyword_fault(int keyword, const std::string &what, int line) const
{
    // For example "a.json: element 3, EPOCH: missing" with an element number, and "a.csv:12:
    // EPOCH: missing" without one.
    if (element_ > 0)
        return *file_ + ": element " + std::to_string(element_) + ", " + KEYWORDS[keyword].name + ": " + what;
    return *file_ + ":" + std::to_string(line) + ": " + KEYWORDS[keyword].name + ": " + what;
}

void omm_record::fail_keyword(int keyword, const std::string &what, int line)
{
    // The first fault of a record wins; later ones, often its consequences, do not replace it.
    if (fault_.empty()) fault_ = keyword_fault(keyword, what, line);
}

void omm_record::fail(const std::string &what)
{
    if (!fault_.empty()) return;
    fault_ = element_ > 0 ? *file_ + ": element " + std::to_string(element_) + ": " + what
                          : *file_ + ":" + std::to_string(line_) + ": " + what;
}

void omm_record::put(int keyword, const std::string &value, int line)
{
    if (!fault_.empty()) return;
    std::string v = trim(value);
    // A blank value counts as not given: a required keyword left blank is reported as missing by
    // finish, and a later value for it is not a duplicate.
    if (v.empty()) return;
    // Since omm_keyword_of maps several magnitude names to OMM_STD_MAG, two different names for it
    // in one record also end here.
    if (given_[keyword]) return fail_keyword(keyword, "given twice", line);
    given_[keyword] = true;
    std::string what;
    bool ok = KEYWORDS[keyword].kind == TEXT || KEYWORDS[keyword].kind == TIME ? put_text(keyword, v, &what)
                                                                                : put_number(keyword, v, &what);
    if (!ok) fail_keyword(keyword, what, line);
}

bool omm_record::put_text(int keyword, const std::string &v, std::string *what)
{
    switch (keyword) {
    case OMM_OBJECT_NAME:
        // Storing before the check does no harm: a refused value makes put record a fault, and
        // finish then hands out no set.
        set_.name = v;
        return check_satellite_name(v, what);
    case OMM_OBJECT_ID:
        set_.object_id = v;
        if (has_control_character(v)) *what = "designator holds a control character";
        else if (!utf8_valid(v)) *what = "designator is not valid UTF-8";
        else if (v.size() > ELEMENT_NAME_MAX)
            *what = "designator \"" + excerpt(v) + "\" must have at most " + std::to_string(ELEMENT_NAME_MAX) +
                    " characters, it has " + std::to_string(v.size());
        return what->empty();
    case OMM_EPOCH:
        return iso_time_to_mjd(v, &set_.epoch_mjd, what);
    case OMM_CLASSIFICATION_TYPE:
        if (v != "U" && v != "C" && v != "S") {
            *what = "\"" + excerpt(v) + "\" is not U, C or S";
            return false;
        }
        set_.classification = v[0];
        return true;
    default:
        break;
    }
    for (const required_value &m : METADATA)
        if (m.keyword == keyword) {
            // The alias lets "SGP/SGP4" pass for the theory, while the message names only the main
            // value.
            bool same = same_name_nocase(v.data(), v.size(), m.value, strlen(m.value)) ||
                        (m.alias && same_name_nocase(v.data(), v.size(), m.alias, strlen(m.alias)));
            if (!same) *what = "\"" + excerpt(v) + "\": only " + m.value + " is read";
            return same;
        }
    return true;
}

bool omm_record::put_number(int keyword, const std::string &v, std::string *what)
{
    char range[160];
    if (KEYWORDS[keyword].kind == INTEGER) {
        int64_t n = 0;
        if (!read_integer(v, &n)) {
            *what = "malformed integer \"" + excerpt(v) + "\"";
            return false;
        }
        // Low stays 0 except for the catalog number, which starts at 1, so negative integers are
        // refused for each of these keywords.
        int64_t low = 0, high = 0;
        switch (keyword) {
        case OMM_EPHEMERIS_TYPE: high = MAX_EPHEMERIS_TYPE; break;
        case OMM_NORAD_CAT_ID: low = 1, high = static_cast<int64_t>(ELEMENT_CATALOG_MAX); break;
        case OMM_ELEMENT_SET_NO: high = MAX_ELEMENT_SET_NO; break;
        default: high = MAX_REV_AT_EPOCH; break;
        }
        // The range is tested on the full 64 bits before the casts below, so a saturated or
        // oversized number cannot be narrowed into a plausible one.
        if (n < low || n > high) {
            snprintf(range, sizeof range, " out of range %" PRId64 " to %" PRId64, low, high);
            *what = excerpt(v) + range;
            return false;
        }
        switch (keyword) {
        case OMM_EPHEMERIS_TYPE: set_.ephemeris_type = static_cast<int>(n); break;
        case OMM_NORAD_CAT_ID: set_.catalog_number = static_cast<uint64_t>(n); break;
        case OMM_ELEMENT_SET_NO: set_.element_set_no = static_cast<int>(n); break;
        // The default takes REV_AT_EPOCH, the one INTEGER keyword left. A new INTEGER keyword
        // needs its own case in both switches, or it would overwrite this field.
        default: set_.rev_at_epoch = n; break;
        }
        return true;
    }

    // The magnitude is REAL in the table but has its own parser, so it must leave before the
    // switch below, whose default would store it as the second derivative of mean motion.
    if (keyword == OMM_STD_MAG) return parse_standard_magnitude(v, &set_.std_mag, what);
    double x = 0.0;
    if (!parse_decimal(v, &x)) {
        *what = "malformed number \"" + excerpt(v) + "\"";
        return false;
    }
    double low = 0.0, high = 0.0;
    bool ranged = true;
    // The switch only picks the field and its limits; the value is written through the pointer
    // after all checks have passed.
    double *target = nullptr;
    switch (keyword) {
    case OMM_MEAN_MOTION: target = &set_.mean_motion, low = 0.0, high = ELEMENT_MAX_MEAN_MOTION; break;
    case OMM_INCLINATION: target = &set_.inclination, low = 0.0, high = ELEMENT_MAX_INCLINATION; break;
    case OMM_RA_OF_ASC_NODE: target = &set_.raan, low = 0.0, high = ELEMENT_FULL_CIRCLE; break;
    case OMM_ARG_OF_PERICENTER: target = &set_.arg_perigee, low = 0.0, high = ELEMENT_FULL_CIRCLE; break;
    case OMM_MEAN_ANOMALY: target = &set_.mean_anomaly, low = 0.0, high = ELEMENT_FULL_CIRCLE; break;
    case OMM_MEAN_MOTION_DOT:
        target = &set_.mean_motion_dot, low = -ELEMENT_MAX_MEAN_MOTION_DOT, high = ELEMENT_MAX_MEAN_MOTION_DOT;
        break;
    // The range test below accepts both ends, which does not suit a value that must stay below 1,
    // so eccentricity has its own test.
    case OMM_ECCENTRICITY: target = &set_.eccentricity, ranged = false; break;
    case OMM_BSTAR: target = &set_.bstar, ranged = false; break;
    default: target = &set_.mean_motion_ddot, ranged = false; break;
    }
    if (ranged && (x < low || x > high)) {
        snprintf(range, sizeof range, " out of range %g to %g", low, high);
        *what = excerpt(v) + range;
        return false;
    }
    /* The two-line field holds 0 to 0.9999999; an orbit needs e < 1. */
    if (keyword == OMM_ECCENTRICITY && (x < 0.0 || x >= 1.0)) {
        *what = excerpt(v) + " must be at least 0 and below 1";
        return false;
    }
    // Zero passes the closed range from 0, so it is refused separately; the comparison catches -0
    // as well.
    if (keyword == OMM_MEAN_MOTION && x == 0.0) {
        *what = "must be above 0";
        return false;
    }
    *target = x;
    return true;
}

bool omm_record::finish(element_set *set, std::string *fault)
{
    // Missing keywords are looked for only when no value has failed, and the first one in table
    // order is reported. On a fault the caller's set stays untouched.
    for (int k = 0; k < OMM_KEYWORD_COUNT && fault_.empty(); ++k)
        if (KEYWORDS[k].required && !given_[k]) fail_keyword(k, "missing", line_);
    if (!fault_.empty()) {
        *fault = fault_;
        return false;
    }
    // The catalog number is required, so it is known by now: a nameless set with number 25544 gets
    // the name "25544".
    if (set_.name.empty()) set_.name = std::to_string(set_.catalog_number);
    *set = std::move(set_);
    return true;
}

} // namespace vx

// Returns false with the reason in *what, worded without file or keyword; when put_text is the
// caller, put adds those.
bool iso_time_to_mjd(const std::string &text, double *mjd, std::string *what)
{
    const std::string t = vx::trim(text);
    iso8601_rules rules;
    rules.first_year = ELEMENT_EPOCH_YEAR_FIRST;
    rules.last_year = ELEMENT_EPOCH_YEAR_LAST;
    // The rules ask for a full date and time with seconds, no blank as separator and no zone
    // offset, which fits the UTC that METADATA demands of TIME_SYSTEM.
    rules.time_required = true;
    rules.seconds_required = true;
    rules.space_separator = false;
    rules.offsets = false;
    switch (parse_iso8601(t, rules, mjd)) {
    case iso8601_fault::none: return true;
    case iso8601_fault::year_out_of_range:
        *what = "time \"" + vx::excerpt(t) + "\" out of range (years " + std::to_string(ELEMENT_EPOCH_YEAR_FIRST) +
                " to " + std::to_string(ELEMENT_EPOCH_YEAR_LAST) + ")";
        return false;
    case iso8601_fault::field_out_of_range:
        *what = "time \"" + vx::excerpt(t) + "\" out of range";
        return false;
    default:
        *what = "malformed time \"" + vx::excerpt(t) + "\"";
        return false;
    }
}
