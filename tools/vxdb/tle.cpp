/*
 * tle - reads files of two-line element sets, with or without a name
 * line before each set, and converts each set to the units of VX.ORB.
 *
 * Fixed columns of the two lines (counted from 1):
 *   line 1: 3-7 catalogue number, 19-20 epoch year, 21-32 epoch day of
 *           the year with its fraction, 34-43 first derivative of the
 *           mean motion, 69 checksum;
 *   line 2: 3-7 catalogue number, 9-16 inclination, 18-25 right
 *           ascension of the node, 27-33 eccentricity (point implied),
 *           35-42 argument of perigee, 44-51 mean anomaly, 53-63 mean
 *           motion, 64-68 revolution number, 69 checksum.
 */
#include "vxdb.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "date.h"

namespace vxdb {

namespace {

constexpr size_t TLE_LINE_LENGTH = 69;     /* characters of line 1 and line 2 */
constexpr int CHECKSUM_COLUMN = 69;
constexpr int CHECKSUM_MODULUS = 10;
constexpr int CENTURY_PIVOT = 57;          /* two-digit years from 57 are 19xx */
constexpr int MJD_OF_DAY_COUNT_ZERO = 15078; /* MJD = day count K + 15078 */
constexpr double MAX_INCLINATION = 180.0;  /* degrees */
constexpr double FULL_CIRCLE = 360.0;      /* degrees */
constexpr double MAX_DECAY = 1.0;          /* the field holds a sign, a point and 8 digits */
constexpr const char *NAME_PREFIX_ZERO = "0 "; /* name lines of some sources start so */

/* Columns that hold a space in every well-formed line 1 and line 2. */
constexpr int LINE1_SPACES[] = {2, 9, 18, 33};
constexpr int LINE2_SPACES[] = {2, 8, 17, 26, 34, 43, 52};

/* Where the lines being read come from, for messages. */
struct source {
    const char *path;
    const std::vector<text_line> *lines;
};

/* full_year: the year of a two-digit epoch year: 57-99 are 1957-1999,
 * 00-56 are 2000-2056. */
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

/* Whether `text` is line `which` ('1' or '2') of a set: it starts with
 * that digit and a space (the rest is checked later). */
bool starts_set_line(const std::string &text, char which)
{
    return text.size() >= 2 && text[0] == which && text[1] == ' ';
}

/* line_checksum: the checksum of the first 68 characters: the sum of the
 * digits, each '-' counting 1, modulo 10. */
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

/* check_set_line: tests the form of line `which` of a set: its length
 * (trailing spaces ignored), the separating spaces and the checksum.
 * `text` is replaced by the line without its trailing spaces. */
bool check_set_line(const char *path, const text_line &line, char which, std::string *text)
{
    std::string t = line.text;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    if (t.size() != TLE_LINE_LENGTH) {
        error_at(path, line.number, "malformed line %c: %zu characters, expected %zu", which, t.size(),
                 TLE_LINE_LENGTH);
        return false;
    }
    const int *spaces = which == '1' ? LINE1_SPACES : LINE2_SPACES;
    size_t count = which == '1' ? std::size(LINE1_SPACES) : std::size(LINE2_SPACES);
    for (size_t i = 0; i < count; ++i)
        if (t[static_cast<size_t>(spaces[i] - 1)] != ' ') {
            error_at(path, line.number, "malformed line %c: column %d must be a space", which, spaces[i]);
            return false;
        }
    char given = t[CHECKSUM_COLUMN - 1];
    if (given < '0' || given > '9') {
        error_at(path, line.number, "malformed line %c: checksum column is not a digit", which);
        return false;
    }
    int computed = line_checksum(t);
    if (computed != given - '0') {
        error_at(path, line.number, "checksum error in line %c: computed %d, line has %c", which, computed, given);
        return false;
    }
    *text = t;
    return true;
}

/* A real field of a set line, with its columns, name and allowed range. */
struct real_field {
    int first, last;
    const char *what;
    double low, high;   /* inclusive bounds */
};

/* read_real_field: parses one real field of `text`; reports a field that
 * is not a number or lies outside its range. */
bool read_real_field(const char *path, const text_line &line, const std::string &text, const real_field &f,
                     double *value)
{
    std::string raw = columns(text, f.first, f.last);
    if (!parse_decimal(raw, value)) {
        error_at(path, line.number, "malformed %s \"%s\" in columns %d-%d", f.what, raw.c_str(), f.first, f.last);
        return false;
    }
    if (*value < f.low || *value > f.high) {
        error_at(path, line.number, "%s %s out of range %g to %g", f.what, trim(raw).c_str(), f.low, f.high);
        return false;
    }
    return true;
}

/* catalogue_number: the catalogue number of a set line (columns 3-7):
 * letters and digits, spaces before them allowed. Empty when malformed. */
std::string catalogue_number(const std::string &text)
{
    std::string n = trim(columns(text, 3, 7));
    for (char c : n)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return "";
    return n;
}

/* read_epoch: the epoch of line 1 (columns 19-32) as an MJD. The day of
 * the year runs from 1.0 to the end of the year's last day. */
bool read_epoch(const char *path, const text_line &line, const std::string &text, double *mjd)
{
    std::string year_text = columns(text, 19, 20);
    double day = 0.0;
    if (!all_digits(year_text) || !parse_decimal(columns(text, 21, 32), &day)) {
        error_at(path, line.number, "malformed epoch \"%s\" in columns 19-32", columns(text, 19, 32).c_str());
        return false;
    }
    int yy = (year_text[0] - '0') * 10 + (year_text[1] - '0');
    int32_t year = full_year(yy);
    double days_in_year = (year % 4 == 0) ? 366.0 : 365.0;
    if (day < 1.0 || day >= days_in_year + 1.0) {
        error_at(path, line.number, "epoch day %s out of range for %d", trim(columns(text, 21, 32)).c_str(), year);
        return false;
    }
    *mjd = tle_epoch_to_mjd(yy, day);
    return true;
}

/* read_line1: the epoch and the first derivative of the mean motion. */
bool read_line1(const char *path, const text_line &line, const std::string &text, tle_set *set)
{
    if (!read_epoch(path, line, text, &set->epoch)) return false;
    double decay = 0.0;
    const real_field f{34, 43, "first derivative of the mean motion", -MAX_DECAY, MAX_DECAY};
    if (!read_real_field(path, line, text, f, &decay)) return false;
    set->decay = static_cast<float>(decay);
    return true;
}

/* read_eccentricity: columns 27-33 of line 2, digits with the decimal
 * point implied before them. */
bool read_eccentricity(const char *path, const text_line &line, const std::string &text, double *ecc)
{
    std::string raw = columns(text, 27, 33);
    std::string digits = trim(raw);
    if (!all_digits(digits)) {
        error_at(path, line.number, "malformed eccentricity \"%s\" in columns 27-33", raw.c_str());
        return false;
    }
    return parse_decimal("0." + digits, ecc);
}

/* read_revolution: columns 64-68 of line 2, the revolution number at
 * epoch; all spaces mean 0. */
bool read_revolution(const char *path, const text_line &line, const std::string &text, int32_t *rev)
{
    std::string raw = columns(text, 64, 68);
    std::string digits = trim(raw);
    if (digits.empty()) {
        *rev = 0;
        return true;
    }
    if (!all_digits(digits)) {
        error_at(path, line.number, "malformed revolution number \"%s\" in columns 64-68", raw.c_str());
        return false;
    }
    *rev = static_cast<int32_t>(strtol(digits.c_str(), nullptr, 10));
    return true;
}

/* read_line2: the angles (converted to radians), eccentricity, mean
 * motion and revolution number. */
bool read_line2(const char *path, const text_line &line, const std::string &text, tle_set *set)
{
    const real_field angle_fields[] = {
        {9, 16, "inclination", 0.0, MAX_INCLINATION},
        {18, 25, "right ascension of the node", 0.0, FULL_CIRCLE},
        {35, 42, "argument of perigee", 0.0, FULL_CIRCLE},
        {44, 51, "mean anomaly", 0.0, FULL_CIRCLE},
    };
    double *targets[] = {&set->inclination, &set->raan, &set->arg_perigee, &set->mean_anomaly};
    for (size_t i = 0; i < std::size(angle_fields); ++i) {
        double degrees = 0.0;
        if (!read_real_field(path, line, text, angle_fields[i], &degrees)) return false;
        *targets[i] = degrees * DEGREES_TO_RADIANS;
    }
    if (!read_eccentricity(path, line, text, &set->eccentricity)) return false;
    const real_field motion{53, 63, "mean motion", 0.0, 1.0e6};
    if (!read_real_field(path, line, text, motion, &set->mean_motion)) return false;
    if (set->mean_motion == 0.0) {
        error_at(path, line.number, "mean motion must be above 0");
        return false;
    }
    return read_revolution(path, line, text, &set->epoch_orbit);
}

/* next_nonblank: the index of the first line from `i` on that is not
 * blank, or the number of lines when there is none. */
size_t next_nonblank(const std::vector<text_line> &lines, size_t i)
{
    while (i < lines.size() && is_blank(lines[i].text)) ++i;
    return i;
}

/* read_name_line: the satellite name of a name line: without a leading
 * "0 " and surrounding spaces, at most 59 printable characters. */
bool read_name_line(const char *path, const text_line &line, std::string *name)
{
    std::string t = trim(line.text);
    if (t.compare(0, 2, NAME_PREFIX_ZERO) == 0) t = trim(t.substr(2));
    for (char c : t)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            error_at(path, line.number, "name holds a control character");
            return false;
        }
    if (t.empty() || t.size() > SAT_NAME_MAX) {
        error_at(path, line.number, "satellite name \"%s\" must have 1 to %zu characters, it has %zu", t.c_str(),
                 SAT_NAME_MAX, t.size());
        return false;
    }
    *name = t;
    return true;
}

/* read_set_lines: reads line 1 at index `i1` and line 2 after it into
 * `set`; `*next` becomes the index after line 2. */
bool read_set_lines(const source &src, size_t i1, tle_set *set, size_t *next)
{
    const std::vector<text_line> &lines = *src.lines;
    std::string t1, t2;
    if (!check_set_line(src.path, lines[i1], '1', &t1)) return false;
    size_t i2 = next_nonblank(lines, i1 + 1);
    if (i2 == lines.size() || !starts_set_line(lines[i2].text, '2')) {
        int at = i2 == lines.size() ? lines[i1].number : lines[i2].number;
        error_at(src.path, at, "line 2 of the element set expected after line 1");
        return false;
    }
    if (!check_set_line(src.path, lines[i2], '2', &t2)) return false;
    std::string cat1 = catalogue_number(t1), cat2 = catalogue_number(t2);
    if (cat1.empty() || cat1 != cat2) {
        error_at(src.path, lines[i2].number, "catalogue numbers of line 1 (\"%s\") and line 2 (\"%s\") differ",
                 columns(t1, 3, 7).c_str(), columns(t2, 3, 7).c_str());
        return false;
    }
    if (!read_line1(src.path, lines[i1], t1, set) || !read_line2(src.path, lines[i2], t2, set)) return false;
    if (set->name.empty()) set->name = cat1;
    *next = i2 + 1;
    return true;
}

/* read_one_set: reads the set that starts at the non-blank line `i`,
 * with or without a name line; `*next` becomes the index after it. */
bool read_one_set(const source &src, size_t i, tle_set *set, size_t *next)
{
    const std::vector<text_line> &lines = *src.lines;
    *set = tle_set{};
    set->line = lines[i].number;
    if (starts_set_line(lines[i].text, '2')) {
        error_at(src.path, lines[i].number, "line 2 of an element set without its line 1");
        return false;
    }
    if (starts_set_line(lines[i].text, '1')) return read_set_lines(src, i, set, next);
    if (!read_name_line(src.path, lines[i], &set->name)) return false;
    size_t i1 = next_nonblank(lines, i + 1);
    if (i1 == lines.size() || !starts_set_line(lines[i1].text, '1')) {
        int at = i1 == lines.size() ? lines[i].number : lines[i1].number;
        error_at(src.path, at, "line 1 of the element set expected after the name line");
        return false;
    }
    return read_set_lines(src, i1, set, next);
}

} // namespace

/* tle_epoch_to_mjd: the MJD (UTC) of a set's epoch: years 57-99 are
 * 1957-1999, 00-56 are 2000-2056; `day_of_year` is 1.0 at 0h on
 * 1 January. */
double tle_epoch_to_mjd(int two_digit_year, double day_of_year)
{
    double jan1 = static_cast<double>(Kdate(1, 1, full_year(two_digit_year)) + MJD_OF_DAY_COUNT_ZERO);
    return jan1 + (day_of_year - 1.0);
}

/* read_tle_file: appends every set of the file at `path` to `sets`, in
 * file order. Blank lines are ignored. On any error (cannot read, bad
 * form, checksum, number or name) a message names the file and line and
 * the result is false. */
bool read_tle_file(const char *path, std::vector<tle_set> *sets)
{
    std::string bytes;
    if (!read_whole_file(path, &bytes)) return false;
    std::vector<text_line> lines = split_lines(bytes);
    source src{path, &lines};
    size_t i = next_nonblank(lines, 0);
    while (i < lines.size()) {
        tle_set set;
        size_t next = i;
        if (!read_one_set(src, i, &set, &next)) return false;
        sets->push_back(set);
        i = next_nonblank(lines, next);
    }
    return true;
}

} // namespace vxdb
