/*
 * requests - the request file's two forms, CSV and JSON (contracts in
 * requests.h). Both fill the same fields through the same checks.
 */
#include "requests.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "csvread.h"
#include "elements.h"
#include "stations.h"
#include "textlines.h"
#include "textparse.h"

namespace {

using json = nlohmann::json;

/* The fields of a request, in the order of the CSV example. */
enum field { F_SATELLITE, F_WEIGHT, F_WANTED, F_PER, F_MIN_LENGTH, F_AVOID, F_AT_ONCE, FIELD_COUNT };
// The names are indexed by the enum, so both lists must change together. They serve as CSV header
// names, as JSON keys and as the start of error messages.
const char *const FIELD_NAMES[FIELD_COUNT] = {"satellite", "weight", "wanted", "per", "min_length", "avoid",
                                              "at_once"};
// The JSON reader joins its array of stations with the same character, so that F_AVOID has a
// single parser in set_field.
constexpr char AVOID_SEPARATOR = ';';  /* between station names in a CSV field */

// The case of letters is ignored, so "Weight" finds F_WEIGHT. An unknown name gives -1, which
// read_json reports; the CSV header is matched by csv_header_columns instead.
int field_of(const std::string &name)
{
    for (int f = 0; f < FIELD_COUNT; f++)
        if (vx::same_name_nocase(name.data(), name.size(), FIELD_NAMES[f], std::char_traits<char>::length(FIELD_NAMES[f])))
            return f;
    return -1;
}

// The text is joined from FIELD_NAMES, so the messages about unknown names follow the table when a
// field is added.
std::string field_list()
{
    std::string s;
    for (int f = 0; f < FIELD_COUNT; f++) s += std::string(f ? ", " : "") + FIELD_NAMES[f];
    return s;
}

/* A whole number within [low, high] from its text. */
bool whole_number(const std::string &text, int low, int high, int *out)
{
    // Nine digits reach at most 999999999, which fits an int, so stol cannot overflow and the
    // later cast loses nothing. Leading zeros count towards the nine. On failure *out is left as
    // it was.
    if (!vx::all_digits(text) || text.size() > 9) return false;
    long v = std::stol(text);
    if (v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

std::string number_text(double v)
{
    // %g gives six significant digits without trailing zeros: 0.5 prints as 0.5, but 1000000 would
    // print as 1e+06.
    char b[40];
    snprintf(b, sizeof b, "%g", v);
    return b;
}

std::string range_text(double low, double high) { return number_text(low) + " to " + number_text(high); }

/* Each setter reads one field's text into the request, or says what is
 * wrong with it. */
bool set_field(int f, const std::string &raw, sat_request *r, std::string *what)
{
    // Trimming comes first, so the checks, the stored value and the quoted text in messages all
    // leave out surrounding blanks.
    const std::string v = vx::trim(raw);
    const std::string name = FIELD_NAMES[f];
    // It returns false so that a case can write the message and fail in one return statement.
    auto bad = [&](const std::string &rule) {
        *what = name + ": \"" + excerpt(v) + "\" is not " + rule;
        return false;
    };
    switch (f) {
    case F_SATELLITE:
        if (v.empty()) {
            *what = "satellite: empty";
            return false;
        }
        if (v.size() > ELEMENT_NAME_MAX) return bad("a name of at most " + std::to_string(ELEMENT_NAME_MAX) + " characters");
        r->satellite = v;
        return true;
    case F_WEIGHT: {
        double w = 0.0;
        // The range is tested as a negated "inside", not as "below or above", because a NaN fails
        // every comparison and is refused this way too.
        if (!vx::parse_decimal(v, &w) || !(w > 0.0 && w <= REQUEST_WEIGHT_MAX))
            return bad("a number above 0 up to " + number_text(REQUEST_WEIGHT_MAX));
        r->weight = w;
        return true;
    }
    case F_WANTED:
        // The least value is 1, which leaves 0 free to mean "not given"; finish relies on that.
        if (!whole_number(v, 1, REQUEST_WANTED_MAX, &r->wanted))
            return bad("a whole number 1 to " + std::to_string(REQUEST_WANTED_MAX));
        return true;
    case F_PER:
        // The values are matched exactly, unlike the field names: "Day" is refused.
        if (v == "day") r->per = wanted_per::day;
        else if (v == "orbit") r->per = wanted_per::orbit;
        else return bad("day or orbit");
        return true;
    case F_MIN_LENGTH: {
        double s = 0.0;
        // Zero is accepted here, unlike for the weight.
        if (!vx::parse_decimal(v, &s) || !(s >= 0.0 && s <= REQUEST_MIN_LENGTH_MAX_S))
            return bad("a number of seconds " + range_text(0.0, REQUEST_MIN_LENGTH_MAX_S));
        r->min_length_s = s;
        return true;
    }
    case F_AVOID: {
        size_t start = 0;
        // Each turn takes the text up to the next separator: "A; B" gives "A" and "B". An empty
        // piece is an error, so "A;;B" and a trailing ';' are refused. Names before a faulty one
        // are already in r->avoid by then, which does no harm as the callers drop the request on
        // failure.
        for (;;) {
            size_t cut = v.find(AVOID_SEPARATOR, start);
            std::string station = vx::trim(v.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
            if (station.empty() || station.size() > STATION_NAME_MAX) {
                *what = "avoid: \"" + excerpt(station) + "\" is not a station name of 1 to " +
                        std::to_string(STATION_NAME_MAX) + " characters";
                return false;
            }
            r->avoid.push_back(station);
            if (cut == std::string::npos) return true;
            start = cut + 1;
        }
    }
    case F_AT_ONCE:
        if (!whole_number(v, 1, REQUEST_AT_ONCE_MAX, &r->at_once))
            return bad("a whole number 1 to " + std::to_string(REQUEST_AT_ONCE_MAX));
        return true;
    default:
        return false;
    }
}

/* The checks across fields, once a request is read. */
bool finish(sat_request *r, std::string *what)
{
    if (r->satellite.empty()) {
        *what = "no satellite";
        return false;
    }
    // This test must come before the default below, which would otherwise hide what the user left
    // out. It catches a period given with no number to apply it to.
    if (r->per != wanted_per::none && r->wanted == 0) {
        *what = "per without wanted";
        return false;
    }
    // A wanted number without a period counts per day, so after finish a request with a wanted
    // number has a period.
    if (r->wanted > 0 && r->per == wanted_per::none) r->per = wanted_per::day;
    return true;
}

/* A satellite named twice: the second request's fault. */
bool unique(const std::vector<sat_request> &got, const sat_request &r, std::string *what)
{
    // The new request is compared with those gathered in this call, ignoring case. The message
    // gives the place of the earlier one through its `where`, so that must be set before a request
    // is stored.
    for (const sat_request &o : got)
        if (vx::same_name_nocase(o.satellite.data(), o.satellite.size(), r.satellite.data(), r.satellite.size())) {
            *what = "satellite \"" + excerpt(r.satellite) + "\" has a request already (" + o.where + ")";
            return false;
        }
    return true;
}

bool read_csv(const std::string &text, const std::string &file, std::vector<sat_request> *out, std::string *message)
{
    auto fail = [&](long line, const std::string &what) {
        *message = file + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    text_stream in(text);
    vx::csv_reader reader(in, 1, {TEXT_LINE_MAX, TEXT_LIST_MAX});
    vx::csv_record r;
    std::string what;
    int line = 0;
    vx::csv_next got = vx::csv_next::record;
    // Blank records before the header are skipped; the loop stops at the first record with
    // content, at the end or at a fault, and the two tests below tell these apart.
    while ((got = reader.next(&r, &what, &line)) == vx::csv_next::record && vx::blank_record(r)) {}
    if (got == vx::csv_next::broken) return fail(line, what);
    if (got == vx::csv_next::end) {
        *message = file + ": no request";
        return false;
    }
    std::vector<int> columns;
    // After this, columns[i] is the field number of the file's column i, so columns may stand in
    // any order and optional ones may be missing.
    if (!vx::csv_header_columns(r, std::vector<std::string>(FIELD_NAMES, FIELD_NAMES + FIELD_COUNT), field_list(),
                                &columns, &what))
        return fail(r.line, what);
    // The column is asked for once at the header; otherwise each row would fail in finish with "no
    // satellite", pointing at a row instead of the header.
    if (std::find(columns.begin(), columns.end(), F_SATELLITE) == columns.end())
        return fail(r.line, "no satellite column");
    std::vector<sat_request> requests;
    for (;;) {
        got = reader.next(&r, &what, &line);
        if (got == vx::csv_next::end) break;
        if (got == vx::csv_next::broken) return fail(line, what);
        if (vx::blank_record(r)) continue;
        if (!r.fault.empty()) return fail(r.line, r.fault);
        // The counts must be equal before the loop below, which indexes r.fields by the header's
        // columns.
        if (r.fields.size() != columns.size())
            return fail(r.line, std::to_string(r.fields.size()) + " fields, the header has " + std::to_string(columns.size()));
        sat_request q;
        q.where = file + ":" + std::to_string(r.line);
        // A blank cell is the same as a field not given and leaves the request's initial value. A
        // blank satellite cell thus passes here and is caught by finish.
        for (size_t i = 0; i < columns.size(); i++)
            if (!vx::is_blank(r.fields[i]) && !set_field(columns[i], r.fields[i], &q, &what)) return fail(r.line, what);
        if (!finish(&q, &what) || !unique(requests, q, &what)) return fail(r.line, what);
        requests.push_back(std::move(q));
    }
    if (requests.empty()) {
        *message = file + ": no request";
        return false;
    }
    // The requests are handed over only once the whole text has been read, so a failure leaves
    // *out unchanged. They are appended to what it already holds.
    out->insert(out->end(), requests.begin(), requests.end());
    return true;
}

/* The text a JSON value stands for in a field: strings as they are,
 * numbers as written. */
bool json_field_text(int f, const json &v, std::string *text, std::string *what)
{
    const std::string name = FIELD_NAMES[f];
    // A satellite may be given as a bare catalogue number: 25544 becomes the text "25544". A
    // negative or fractional number falls through to the string test and is refused.
    if (f == F_SATELLITE && v.is_number_unsigned()) {
        *text = std::to_string(v.get<unsigned long long>());
        return true;
    }
    if (f == F_SATELLITE || f == F_PER) {
        if (!v.is_string()) {
            *what = name + ": not a string";
            return false;
        }
        *text = v.get<std::string>();
        return true;
    }
    if (f == F_AVOID) {
        if (!v.is_array()) {
            *what = "avoid: not an array of station names";
            return false;
        }
        std::string joined;
        for (const json &s : v) {
            if (!s.is_string()) {
                *what = "avoid: not an array of station names";
                return false;
            }
            std::string n = s.get<std::string>();
            // set_field splits the joined text at this character, so a name that contains it would
            // turn into two stations.
            if (n.find(AVOID_SEPARATOR) != std::string::npos) {
                *what = "avoid: \"" + excerpt(n) + "\" holds a ';'";
                return false;
            }
            joined += (joined.empty() ? "" : ";") + n;
        }
        if (v.empty()) joined = "";
        *text = joined;
        return true;
    }
    // The fields left are weight, wanted, min_length and at_once. Their number is turned back into
    // text so that set_field applies the same ranges as for CSV; a quoted number such as "5" is
    // refused.
    if (!v.is_number()) {
        *what = name + ": not a number";
        return false;
    }
    *text = v.dump();  /* integers as written, other numbers in their shortest exact form */
    return true;
}

bool read_json(const std::string &text, const std::string &file, std::vector<sat_request> *out, std::string *message)
{
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error &ex) {
        // The parser's byte position counts from 1 and can lie one past the text when the input
        // ends too early, hence the min. The line is 1 plus the newlines before that byte: for
        // byte 10 the first 9 bytes are searched.
        size_t end = std::min(ex.byte, text.size());
        long line = 1 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end > 0 ? end - 1 : 0), '\n'));
        std::string what = ex.what();
        // The library's text starts with its own error code and position, which the line number
        // above replaces; all up to the ": " after "column" is cut. If the text has another form,
        // it stays whole.
        size_t colon = what.find(": ", what.find("column"));
        if (colon != std::string::npos) what.erase(0, colon + 2);
        *message = file + ":" + std::to_string(line) + ": malformed JSON: " + vx::excerpt(what, 200);
        return false;
    }
    if (!doc.is_array()) {
        *message = file + ": not a JSON array of requests";
        return false;
    }
    std::vector<sat_request> requests;
    long n = 0;
    for (const json &item : doc) {
        // Requests are numbered from 1 by their place in the array, as they have no line numbers
        // once parsed.
        n++;
        std::string what;
        // The lambda holds `what` by reference, so it reports the text set just before the call.
        auto fail = [&]() {
            *message = file + ": request " + std::to_string(n) + ": ";
            *message += what;
            return false;
        };
        if (!item.is_object()) {
            what = "not an object";
            return fail();
        }
        sat_request q;
        q.where = file + ": request " + std::to_string(n);
        // The plain json type keeps its keys sorted, so with several faults in one request the
        // first reported is the first by key name, not by place in the file.
        for (auto it = item.begin(); it != item.end(); ++it) {
            int f = field_of(it.key());
            if (f < 0) {
                what = "unknown key \"" + excerpt(it.key()) + "\" (" + field_list() + ")";
                return fail();
            }
            // A null stands for a field not given, like a blank cell in the CSV form.
            if (it.value().is_null()) continue;
            std::string v;
            if (!json_field_text(f, it.value(), &v, &what)) return fail();
            // An empty array means no station to avoid. Passed on, its empty text would be refused
            // by set_field as an empty station name.
            if (f == F_AVOID && v.empty()) continue;
            if (!set_field(f, v, &q, &what)) return fail();
        }
        if (!finish(&q, &what) || !unique(requests, q, &what)) return fail();
        requests.push_back(std::move(q));
    }
    if (requests.empty()) {
        *message = file + ": no request";
        return false;
    }
    out->insert(out->end(), requests.begin(), requests.end());
    return true;
}

} // namespace

// The first character after blanks picks the form: '[' means JSON, and anything else, empty text
// included, goes to the CSV reader. The byte order mark is removed first, since it would hide the
// '['.
bool read_requests(const std::string &bytes, const std::string &file, std::vector<sat_request> *out,
                   std::string *message)
{
    const std::string text(without_utf8_bom(bytes));
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && text[first] == '[') return read_json(text, file, out, message);
    return read_csv(text, file, out, message);
}

// The path also serves as the file name in messages and in each request's `where`. If reading
// fails, the message is the one from read_text_input and *out is not touched.
bool read_request_file(const std::string &path, std::vector<sat_request> *out, std::string *message)
{
    std::string bytes;
    if (!read_text_input(path, TEXT_LIST_MAX, &bytes, message)) return false;
    return read_requests(bytes, path, out, message);
}
