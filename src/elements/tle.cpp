/*
 * tle - reads two- and three-line element sets into element_set
 * records, checking every line's form and checksum and every field's
 * number and range, so that a damaged set is named by file and line
 * instead of giving wrong passes.
 */
#include "elements.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <iterator>

#include "constants.h"
#include "date.h"
#include "elementread.h"
#include "textparse.h"
#include "utf8.h"

namespace {

using vx::all_digits;
using vx::parse_decimal;
using vx::text_line;
using vx::trim;

constexpr size_t TLE_LINE_LENGTH = 69;        /* characters of line 1 and line 2 */
constexpr int CHECKSUM_COLUMN = 69;
constexpr int CHECKSUM_MODULUS = 10;
constexpr int CENTURY_PIVOT = 57;             /* two-digit years from 57 are 19xx */
constexpr int ALPHA5_BASE = 10000;            /* Alpha-5: letter value x 10000 + four digits */
constexpr const char *NAME_PREFIX_ZERO = "0 "; /* name lines of some sources start so */

/* Columns that hold a space in every well-formed line 1 and line 2. */
constexpr int LINE1_SPACES[] = {2, 9, 18, 33};
constexpr int LINE2_SPACES[] = {2, 8, 17, 26, 34, 43, 52};

/* Where the lines being read come from, and the first fault found. */
struct source {
    const std::string &file;
    std::string *message;
    bool verify_checksums;
};

/* fault: stores "FILE:LINE: what" in the source's message; always false. */
bool fault(const source &src, int line, const char *format, ...) __attribute__((format(printf, 3, 4)));
bool fault(const source &src, int line, const char *format, ...)
{
    char what[512];
    va_list args;
    va_start(args, format);
    /* The analyzer reports args as uninitialised only when it reads this
     * file under both of its compile commands (the library and its
     * counting copy for the benchmarks); under either alone it does not. */
    vsnprintf(what, sizeof what, format, args); // NOLINT(clang-analyzer-valist.Uninitialized)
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
 * blanks dropped), its characters (printable ASCII), the separating
 * spaces and the checksum. `text` gets
 * the line without its trailing blanks. */
bool check_set_line(const source &src, const text_line &line, char which, std::string *text)
{
    std::string t = line.text;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    if (t.size() != TLE_LINE_LENGTH)
        return fault(src, line.number, "malformed line %c: %zu characters, expected %zu", which, t.size(),
                     TLE_LINE_LENGTH);
    /* Set lines are ASCII: a byte beyond would pass into a field that
     * is taken as text (the designator). */
    for (size_t i = 0; i < t.size(); ++i)
        if (static_cast<unsigned char>(t[i] - ' ') > '~' - ' ')
            return fault(src, line.number, "malformed line %c: column %zu is not a printable ASCII character", which,
                         i + 1);
    const int *spaces = which == '1' ? LINE1_SPACES : LINE2_SPACES;
    size_t count = which == '1' ? std::size(LINE1_SPACES) : std::size(LINE2_SPACES);
    for (size_t i = 0; i < count; ++i)
        if (t[static_cast<size_t>(spaces[i] - 1)] != ' ')
            return fault(src, line.number, "malformed line %c: column %d must be a space", which, spaces[i]);
    char given = t[CHECKSUM_COLUMN - 1];
    if (!src.verify_checksums) {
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
    const real_field ndot{34, 43, "first derivative of the mean motion", -ELEMENT_MAX_MEAN_MOTION_DOT,
                           ELEMENT_MAX_MEAN_MOTION_DOT};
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
        {9, 16, "inclination", 0.0, ELEMENT_MAX_INCLINATION},
        {18, 25, "right ascension of the node", 0.0, ELEMENT_FULL_CIRCLE},
        {35, 42, "argument of perigee", 0.0, ELEMENT_FULL_CIRCLE},
        {44, 51, "mean anomaly", 0.0, ELEMENT_FULL_CIRCLE},
    };
    double *targets[] = {&set->inclination, &set->raan, &set->arg_perigee, &set->mean_anomaly};
    for (size_t i = 0; i < std::size(angle_fields); ++i)
        if (!read_real_field(src, line, text, angle_fields[i], targets[i])) return false;
    if (!read_eccentricity(src, line, text, &set->eccentricity)) return false;
    const real_field motion{53, 63, "mean motion", 0.0, ELEMENT_MAX_MEAN_MOTION};
    if (!read_real_field(src, line, text, motion, &set->mean_motion)) return false;
    if (set->mean_motion == 0.0) return fault(src, line.number, "mean motion must be above 0");
    return read_small_integer(src, line, text, 64, 68, "revolution number", &set->rev_at_epoch);
}

/*
 * The non-blank lines of a stream, read as they are needed. A set looks
 * at most three lines ahead, so only those are held, not the file.
 */
class line_window {
  public:
    line_window(text_stream &in, int first_line) : in_(in), number_(first_line - 1) {}

    /* peek: the k-th non-blank line from the current one (0: the
     * current one), or null after the last, and at a line longer than
     * TLE_LINE_MAX (too_long() then gives its number). Pointers stay
     * valid until their line is dropped. */
    const text_line *peek(size_t k)
    {
        while (ahead_.size() <= k && too_long_ == 0 && read_line()) {}
        return k < ahead_.size() ? &ahead_[k] : nullptr;
    }

    /* drop: goes past `count` lines that were peeked at. */
    void drop(size_t count)
    {
        for (size_t i = 0; i < count && !ahead_.empty(); ++i) ahead_.pop_front();
    }

    /* too_long: the number of a line longer than TLE_LINE_MAX met, 0 for none. */
    int too_long() const { return too_long_; }

  private:
    /* read_line: appends the next non-blank line; false at the end. */
    bool read_line()
    {
        for (;;) {
            std::string_view w = in_.window();
            size_t end = w.find('\n');
            bool last = end == std::string_view::npos;
            if (last) {
                /* Past the limit by two bytes, the line is too long even if
                 * its last byte is the '\r' of a "\r\n" still to come. */
                if (w.size() > TLE_LINE_MAX + 1) return line_too_long();
                if (!in_.ended()) {
                    in_.more();
                    continue;
                }
                if (w.empty()) return false;
            }
            size_t stop = last ? w.size() : end;
            /* The length is counted as for the whole text: without the '\r'
             * of a "\r\n". */
            size_t length = !last && stop > 0 && w[stop - 1] == '\r' ? stop - 1 : stop;
            if (length > TLE_LINE_MAX) return line_too_long();
            ++number_;
            if (stop > 0 && w[stop - 1] == '\r') --stop;
            bool blank = true;
            for (size_t i = 0; i < stop && blank; ++i) blank = vx::is_space(w[i]);
            if (!blank) ahead_.push_back(text_line{number_, std::string(w.substr(0, stop))});
            in_.consume(last ? w.size() : end + 1);
            if (!blank) return true;
        }
    }

    bool line_too_long()
    {
        too_long_ = number_ + 1;
        return false;
    }

    text_stream &in_;
    int number_;
    int too_long_ = 0;
    std::deque<text_line> ahead_;
};

/* read_name_line: the satellite name of a name line: without a leading
 * "0 " and surrounding blanks, as check_satellite_name allows. */
bool read_name_line(const source &src, const text_line &line, std::string *name)
{
    std::string t = trim(line.text);
    if (t.compare(0, 2, NAME_PREFIX_ZERO) == 0) t = trim(t.substr(2));
    std::string what;
    if (!check_satellite_name(t, &what)) return fault(src, line.number, "%s", what.c_str());
    *name = t;
    return true;
}

/* read_one_set: the set that starts at the window's current line, with
 * or without a name line. `*taken` becomes the number of lines that are
 * part of it, also when it fails: the name line, line 1 and line 2 as
 * far as they are there, but not a line that takes the place of one of
 * them (that may start the next set). */
bool read_one_set(const source &src, line_window *window, element_set *set, size_t *taken)
{
    const text_line &first = *window->peek(0);
    *set = element_set{};
    set->file = src.file;
    set->line = first.number;
    *taken = 1;
    if (starts_set_line(first.text, '2')) return fault(src, first.number, "line 2 of an element set without its line 1");
    bool named = !starts_set_line(first.text, '1');
    size_t at1 = named ? 1 : 0;
    const text_line *line1 = window->peek(at1);
    if (!line1 || !starts_set_line(line1->text, '1'))
        return fault(src, line1 ? line1->number : first.number,
                     "line 1 of the element set expected after the name line");
    const text_line *line2 = window->peek(at1 + 1);
    bool has_line2 = line2 && starts_set_line(line2->text, '2');
    *taken = at1 + (has_line2 ? 2 : 1);

    if (named && !read_name_line(src, first, &set->name)) return false;
    std::string t1, t2;
    if (!check_set_line(src, *line1, '1', &t1)) return false;
    if (!has_line2)
        return fault(src, line2 ? line2->number : line1->number, "line 2 of the element set expected after line 1");
    if (!check_set_line(src, *line2, '2', &t2)) return false;
    std::string f1 = columns(t1, 3, 7), f2 = columns(t2, 3, 7);
    uint64_t cat1 = tle_catalog_number(f1), cat2 = tle_catalog_number(f2);
    if (cat1 == 0 || cat2 == 0)
        return fault(src, cat1 == 0 ? line1->number : line2->number,
                     "malformed catalogue number \"%s\" in columns 3-7 (five digits above 00000, or a letter other "
                     "than I and O and four digits)",
                     (cat1 == 0 ? f1 : f2).c_str());
    if (cat1 != cat2)
        return fault(src, line2->number, "catalogue numbers of line 1 (\"%s\") and line 2 (\"%s\") differ",
                     f1.c_str(), f2.c_str());
    set->catalog_number = cat1;
    if (!read_line1(src, *line1, t1, set) || !read_line2(src, *line2, t2, set)) return false;
    if (set->name.empty()) set->name = trim(f1);
    return true;
}

/* resume_after_fault: drops lines up to the first where a set may
 * start: a line 1, or a name line (any other line but a line 2) with a
 * line 1 after it. */
void resume_after_fault(line_window *window)
{
    while (const text_line *line = window->peek(0)) {
        if (starts_set_line(line->text, '1')) return;
        const text_line *after = window->peek(1);
        if (!starts_set_line(line->text, '2') && after && starts_set_line(after->text, '1')) return;
        window->drop(1);
    }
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

bool check_satellite_name(const std::string &name, std::string *what)
{
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            *what = "name holds a control character";
            return false;
        }
    if (!vx::utf8_valid(name)) {
        *what = "name is not valid UTF-8";
        return false;
    }
    if (name.empty() || name.size() > ELEMENT_NAME_MAX) {
        *what = "satellite name \"" + vx::excerpt(name) + "\" must have 1 to " + std::to_string(ELEMENT_NAME_MAX) +
                " characters, it has " + std::to_string(name.size());
        return false;
    }
    return true;
}

namespace vx {

bool read_tle_elements(const element_reading &r)
{
    std::string fault_text;
    source src{r.file, &fault_text, r.options.verify_checksums};
    line_window window(r.in, r.first_line);
    auto too_long = [&]() {
        *r.message = r.file + ":" + std::to_string(window.too_long()) + ": line longer than " +
                     std::to_string(TLE_LINE_MAX) + " characters";
        return false;
    };
    while (window.peek(0)) {
        element_set set{};
        size_t taken = 1;
        bool ok = read_one_set(src, &window, &set, &taken);
        /* A set cut short by a line over the limit fails for that line. */
        if (window.too_long()) return too_long();
        window.drop(taken);
        if (ok) {
            r.sink(std::move(set));
            continue;
        }
        if (!set_left_out(fault_text, r.options, r.warnings, r.message)) return false;
        resume_after_fault(&window);
    }
    if (window.too_long()) return too_long();
    return true;
}

} // namespace vx

bool read_tle_text(const std::string &bytes, const std::string &file, std::vector<element_set> *sets,
                   std::string *message, const tle_read_options &options)
{
    element_read_options read{};
    read.verify_checksums = options.verify_checksums;
    text_stream in(bytes);
    element_sink sink = [sets](element_set &&set) { sets->push_back(std::move(set)); };
    if (!vx::read_tle_elements({in, 1, false, file, sink, nullptr, message, read})) return false;
    if (!in.fault().empty()) {
        *message = file + ": " + in.fault();
        return false;
    }
    return true;
}
