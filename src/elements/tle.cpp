/*
 * tle - reads two- and three-line element sets into element_set
 * records, checking every line's form and checksum and every field's
 * number and range, so that a damaged set is named by file and line
 * instead of giving wrong passes.
 */
#include "elements.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "constants.h"
#include "date.h"
#include "textparse.h"

namespace {

using vx::all_digits;
using vx::parse_decimal;
using vx::text_line;
using vx::trim;

constexpr size_t TLE_LINE_LENGTH = 69;        /* characters of line 1 and line 2 */
constexpr int CHECKSUM_COLUMN = 69;
constexpr int CHECKSUM_MODULUS = 10;
constexpr int CENTURY_PIVOT = 57;             /* two-digit years from 57 are 19xx */
constexpr double MAX_INCLINATION = 180.0;     /* degrees */
constexpr double FULL_CIRCLE = 360.0;         /* degrees */
constexpr double MAX_MEAN_MOTION = 1.0e6;     /* rev/day, far above any orbit */
constexpr double MAX_FIRST_DERIVATIVE = 1.0;  /* the field holds a sign, a point and 8 digits */
constexpr size_t SAT_NAME_MAX = 59;           /* characters of a satellite name */
constexpr int ALPHA5_BASE = 10000;            /* Alpha-5: letter value x 10000 + four digits */
constexpr const char *NAME_PREFIX_ZERO = "0 "; /* name lines of some sources start so */

/* Columns that hold a space in every well-formed line 1 and line 2. */
constexpr int LINE1_SPACES[] = {2, 9, 18, 33};
constexpr int LINE2_SPACES[] = {2, 8, 17, 26, 34, 43, 52};

/* Where the lines being read come from, and the first fault found. */
struct source {
    const std::string &file;
    const std::vector<text_line> &lines;
    std::string *message;
    const tle_read_options &options;
};

/* fault: stores "FILE:LINE: what" in the source's message; always false. */
bool fault(const source &src, int line, const char *format, ...) __attribute__((format(printf, 3, 4)));
bool fault(const source &src, int line, const char *format, ...)
{
    char what[512];
    va_list args;
    va_start(args, format);
    vsnprintf(what, sizeof what, format, args);
    va_end(args);
    *src.message = src.file + ":" + std::to_string(line) + ": " + what;
    return false;
}

/* full_year: 57-99 are 1957-1999, 00-56 are 2000-2056. */
int32_t full_year(int two_digit_year)
{
    return two_digit_year >= CENTURY_PIVOT ? 1900 + two_digit_year : 2000 + two_digit_year;
}

/* The text of columns `first` to `last` (1-based, inclusive) of `line`,
 * which has at least `last` characters. */
std::string columns(const std::string &line, int first, int last)
{
    return line.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

/* Whether `text` begins line `which` ('1' or '2') of a set. */
bool starts_set_line(const std::string &text, char which)
{
    return text.size() >= 2 && text[0] == which && text[1] == ' ';
}

/* The checksum of the first 68 characters: the sum of the digits, each
 * '-' counting 1, modulo 10. */
int line_checksum(const std::string &line)
{
    int sum = 0;
    for (int i = 0; i < CHECKSUM_COLUMN - 1; ++i) {
        char c = line[static_cast<size_t>(i)];
        if (c >= '0' && c <= '9') sum += c - '0';
        else if (c == '-') sum += 1;
    }
    return sum % CHECKSUM_MODULUS;
}

/* check_set_line: the form of line `which` of a set: its length (trailing
 * blanks dropped), the separating spaces and the checksum. `text` gets
 * the line without its trailing blanks. */
bool check_set_line(const source &src, const text_line &line, char which, std::string *text)
{
    std::string t = line.text;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    if (t.size() != TLE_LINE_LENGTH)
        return fault(src, line.number, "malformed line %c: %zu characters, expected %zu", which, t.size(),
                     TLE_LINE_LENGTH);
    const int *spaces = which == '1' ? LINE1_SPACES : LINE2_SPACES;
    size_t count = which == '1' ? std::size(LINE1_SPACES) : std::size(LINE2_SPACES);
    for (size_t i = 0; i < count; ++i)
        if (t[static_cast<size_t>(spaces[i] - 1)] != ' ')
            return fault(src, line.number, "malformed line %c: column %d must be a space", which, spaces[i]);
    char given = t[CHECKSUM_COLUMN - 1];
    if (!src.options.verify_checksums) {
        *text = t;
        return true;
    }
    if (given < '0' || given > '9')
        return fault(src, line.number, "malformed line %c: checksum column is not a digit", which);
    int computed = line_checksum(t);
    if (computed != given - '0')
        return fault(src, line.number, "checksum error in line %c: computed %d, line has %c", which, computed, given);
    *text = t;
    return true;
}

/* A real field of a set line, with its columns, name and allowed range. */
struct real_field {
    int first, last;
    const char *what;
    double low, high;  /* inclusive bounds */
};

bool read_real_field(const source &src, const text_line &line, const std::string &text, const real_field &f,
                     double *value)
{
    std::string raw = columns(text, f.first, f.last);
    if (!parse_decimal(raw, value))
        return fault(src, line.number, "malformed %s \"%s\" in columns %d-%d", f.what, raw.c_str(), f.first, f.last);
    if (*value < f.low || *value > f.high)
        return fault(src, line.number, "%s %s out of range %g to %g", f.what, trim(raw).c_str(), f.low, f.high);
    return true;
}

/* read_exponent_field: a field of the form " 12345-6" (sign or blank,
 * five digits with the point before them, exponent sign and digit):
 * 0.12345e-6. A blank field, and one whose digits are all blank, is 0. */
bool read_exponent_field(const source &src, const text_line &line, const std::string &text, int first,
                         const char *what, double *value)
{
    std::string raw = columns(text, first, first + 7);
    if (trim(raw).empty()) {
        *value = 0.0;
        return true;
    }
    char sign = raw[0];
    std::string mantissa = raw.substr(1, 5);
    char exp_sign = raw[6];
    char exp_digit = raw[7];
    while (!mantissa.empty() && mantissa[0] == ' ') mantissa.erase(0, 1);
    bool ok = (sign == ' ' || sign == '+' || sign == '-') && all_digits(mantissa) &&
              (exp_sign == '+' || exp_sign == '-' || exp_sign == ' ') && exp_digit >= '0' && exp_digit <= '9';
    double m = 0.0;
    if (ok) ok = parse_decimal(std::string(sign == '-' ? "-" : "") + "0." + std::string(5 - mantissa.size(), '0') +
                                   mantissa + "e" + (exp_sign == '-' ? "-" : "") + exp_digit,
                               &m);
    if (!ok) return fault(src, line.number, "malformed %s \"%s\" in columns %d-%d", what, raw.c_str(), first, first + 7);
    *value = m;
    return true;
}

/* read_small_integer: an integer field of digits with blanks before
 * them; all blanks are 0. */
bool read_small_integer(const source &src, const text_line &line, const std::string &text, int first, int last,
                        const char *what, int64_t *value)
{
    std::string raw = columns(text, first, last);
    std::string digits = trim(raw);
    if (digits.empty()) {
        *value = 0;
        return true;
    }
    if (!all_digits(digits))
        return fault(src, line.number, "malformed %s \"%s\" in columns %d-%d", what, raw.c_str(), first, last);
    *value = std::stoll(digits);
    return true;
}

/* read_epoch: the epoch of line 1 (columns 19-32) as an MJD. The day of
 * the year runs from 1.0 to the end of the year's last day. */
bool read_epoch(const source &src, const text_line &line, const std::string &text, double *mjd)
{
    std::string year_text = columns(text, 19, 20);
    double day = 0.0;
    if (!all_digits(year_text) || !parse_decimal(columns(text, 21, 32), &day))
        return fault(src, line.number, "malformed epoch \"%s\" in columns 19-32", columns(text, 19, 32).c_str());
    int yy = (year_text[0] - '0') * 10 + (year_text[1] - '0');
    int32_t year = full_year(yy);
    double days_in_year = (year % 4 == 0) ? 366.0 : 365.0;
    if (day < 1.0 || day >= days_in_year + 1.0)
        return fault(src, line.number, "epoch day %s out of range for %d", trim(columns(text, 21, 32)).c_str(),
                     static_cast<int>(year));
    *mjd = tle_epoch_to_mjd(yy, day);
    return true;
}

bool read_line1(const source &src, const text_line &line, const std::string &text, element_set *set)
{
    char cls = text[7];
    if (cls != 'U' && cls != 'C' && cls != 'S' && cls != ' ')
        return fault(src, line.number, "malformed classification '%c' in column 8", cls);
    set->classification = cls == ' ' ? 'U' : cls;
    set->object_id = trim(columns(text, 10, 17));
    if (!read_epoch(src, line, text, &set->epoch_mjd)) return false;
    const real_field ndot{34, 43, "first derivative of the mean motion", -MAX_FIRST_DERIVATIVE, MAX_FIRST_DERIVATIVE};
    if (!read_real_field(src, line, text, ndot, &set->mean_motion_dot)) return false;
    if (!read_exponent_field(src, line, text, 45, "second derivative of the mean motion", &set->mean_motion_ddot))
        return false;
    if (!read_exponent_field(src, line, text, 54, "drag term", &set->bstar)) return false;
    int64_t type = 0, number = 0;
    if (!read_small_integer(src, line, text, 63, 63, "ephemeris type", &type)) return false;
    if (!read_small_integer(src, line, text, 65, 68, "element set number", &number)) return false;
    set->ephemeris_type = static_cast<int>(type);
    set->element_set_no = static_cast<int>(number);
    return true;
}

/* read_eccentricity: columns 27-33 of line 2, digits with the decimal
 * point implied before them. */
bool read_eccentricity(const source &src, const text_line &line, const std::string &text, double *ecc)
{
    std::string raw = columns(text, 27, 33);
    std::string digits = trim(raw);
    if (!all_digits(digits))
        return fault(src, line.number, "malformed eccentricity \"%s\" in columns 27-33", raw.c_str());
    return parse_decimal("0." + digits, ecc);
}

bool read_line2(const source &src, const text_line &line, const std::string &text, element_set *set)
{
    const real_field angle_fields[] = {
        {9, 16, "inclination", 0.0, MAX_INCLINATION},
        {18, 25, "right ascension of the node", 0.0, FULL_CIRCLE},
        {35, 42, "argument of perigee", 0.0, FULL_CIRCLE},
        {44, 51, "mean anomaly", 0.0, FULL_CIRCLE},
    };
    double *targets[] = {&set->inclination, &set->raan, &set->arg_perigee, &set->mean_anomaly};
    for (size_t i = 0; i < std::size(angle_fields); ++i)
        if (!read_real_field(src, line, text, angle_fields[i], targets[i])) return false;
    if (!read_eccentricity(src, line, text, &set->eccentricity)) return false;
    const real_field motion{53, 63, "mean motion", 0.0, MAX_MEAN_MOTION};
    if (!read_real_field(src, line, text, motion, &set->mean_motion)) return false;
    if (set->mean_motion == 0.0) return fault(src, line.number, "mean motion must be above 0");
    return read_small_integer(src, line, text, 64, 68, "revolution number", &set->rev_at_epoch);
}

/* The index of the first line from `i` on that is not blank, or the
 * number of lines when there is none. */
size_t next_nonblank(const std::vector<text_line> &lines, size_t i)
{
    while (i < lines.size() && vx::is_blank(lines[i].text)) ++i;
    return i;
}

/* read_name_line: the satellite name of a name line: without a leading
 * "0 " and surrounding blanks, 1 to 59 printable characters. */
bool read_name_line(const source &src, const text_line &line, std::string *name)
{
    std::string t = trim(line.text);
    if (t.compare(0, 2, NAME_PREFIX_ZERO) == 0) t = trim(t.substr(2));
    for (char c : t)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return fault(src, line.number, "name holds a control character");
    if (t.empty() || t.size() > SAT_NAME_MAX)
        return fault(src, line.number, "satellite name \"%s\" must have 1 to %zu characters, it has %zu", t.c_str(),
                     SAT_NAME_MAX, t.size());
    *name = t;
    return true;
}

/* read_set_lines: line 1 at index `i1` and line 2 after it; `*next`
 * becomes the index after line 2. */
bool read_set_lines(const source &src, size_t i1, element_set *set, size_t *next)
{
    const std::vector<text_line> &lines = src.lines;
    std::string t1, t2;
    if (!check_set_line(src, lines[i1], '1', &t1)) return false;
    size_t i2 = next_nonblank(lines, i1 + 1);
    if (i2 == lines.size() || !starts_set_line(lines[i2].text, '2')) {
        int at = i2 == lines.size() ? lines[i1].number : lines[i2].number;
        return fault(src, at, "line 2 of the element set expected after line 1");
    }
    if (!check_set_line(src, lines[i2], '2', &t2)) return false;
    std::string f1 = columns(t1, 3, 7), f2 = columns(t2, 3, 7);
    uint64_t cat1 = tle_catalog_number(f1), cat2 = tle_catalog_number(f2);
    if (cat1 == 0 || cat1 != cat2)
        return fault(src, lines[i2].number, "catalogue numbers of line 1 (\"%s\") and line 2 (\"%s\") differ",
                     f1.c_str(), f2.c_str());
    set->catalog_number = cat1;
    if (!read_line1(src, lines[i1], t1, set) || !read_line2(src, lines[i2], t2, set)) return false;
    if (set->name.empty()) set->name = trim(f1);
    *next = i2 + 1;
    return true;
}

/* read_one_set: the set that starts at the non-blank line `i`, with or
 * without a name line; `*next` becomes the index after it. */
bool read_one_set(const source &src, size_t i, element_set *set, size_t *next)
{
    const std::vector<text_line> &lines = src.lines;
    *set = element_set{};
    set->file = src.file;
    set->line = lines[i].number;
    if (starts_set_line(lines[i].text, '2'))
        return fault(src, lines[i].number, "line 2 of an element set without its line 1");
    if (starts_set_line(lines[i].text, '1')) return read_set_lines(src, i, set, next);
    if (!read_name_line(src, lines[i], &set->name)) return false;
    size_t i1 = next_nonblank(lines, i + 1);
    if (i1 == lines.size() || !starts_set_line(lines[i1].text, '1')) {
        int at = i1 == lines.size() ? lines[i].number : lines[i1].number;
        return fault(src, at, "line 1 of the element set expected after the name line");
    }
    return read_set_lines(src, i1, set, next);
}

} // namespace

double tle_epoch_to_mjd(int two_digit_year, double day_of_year)
{
    double jan1 = static_cast<double>(Kdate(1, 1, full_year(two_digit_year)) + MJD_OF_DAY_COUNT_ZERO);
    return jan1 + (day_of_year - 1.0);
}

uint64_t tle_catalog_number(const std::string &field)
{
    std::string n = trim(field);
    if (n.empty() || n.size() > 5) return 0;
    if (all_digits(n)) return std::stoull(n);
    /* Alpha-5: the letter stands for 10..33, skipping I and O, which
     * would be read as digits. */
    char c = n[0];
    if (n.size() != 5 || c < 'A' || c > 'Z' || c == 'I' || c == 'O' || !all_digits(n.substr(1))) return 0;
    int value = 10 + (c - 'A') - (c > 'I' ? 1 : 0) - (c > 'O' ? 1 : 0);
    return static_cast<uint64_t>(value) * ALPHA5_BASE + std::stoull(n.substr(1));
}

bool read_tle_text(const std::string &bytes, const std::string &file, std::vector<element_set> *sets,
                   std::string *message, const tle_read_options &options)
{
    std::vector<text_line> lines = vx::split_lines(bytes);
    source src{file, lines, message, options};
    size_t i = next_nonblank(lines, 0);
    while (i < lines.size()) {
        element_set set{};
        size_t next = i;
        if (!read_one_set(src, i, &set, &next)) return false;
        sets->push_back(std::move(set));
        i = next_nonblank(lines, next);
    }
    return true;
}
