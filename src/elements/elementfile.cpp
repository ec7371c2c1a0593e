/*
 * elementfile - element files of any format: recognising the format by
 * content and handing the stream of the file's bytes to its reader.
 */
#include "elements.h"

#include "textlines.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

#include "elementread.h"
#include "textparse.h"
#include "zorvex.h"

namespace {

constexpr size_t LINES_LOOKED_AT = 3;  /* a whole set: name, line 1 and line 2 */

/* The first non-blank lines of a text, each cut to CSV_LINE_MAX. */
std::vector<std::string> leading_lines(std::string_view text)
{
    std::vector<std::string> found;
    size_t p = 0;
    while (p < text.size() && found.size() < LINES_LOOKED_AT) {
        size_t end = text.find('\n', p);
        if (end == std::string_view::npos) end = text.size();
        size_t a = p, b = end;
        while (a < b && vx::is_space(text[a])) ++a;
        /* Only the start of a line decides; a long line is not copied whole. */
        if (a < b) found.push_back(std::string(text.substr(a, std::min<size_t>(b - a, CSV_LINE_MAX))));
        p = end + 1;
    }
    return found;
}

/* csv_header_line: whether `line` is a row of comma-separated words of
 * capital letters, digits and '_', each perhaps quoted, one at least an
 * OMM keyword read. */
bool csv_header_line(const std::string &line)
{
    if (line.find(',') == std::string::npos) return false;
    bool known = false;
    size_t p = 0;
    for (;;) {
        size_t comma = line.find(',', p);
        std::string word = vx::trim(line.substr(p, comma == std::string::npos ? std::string::npos : comma - p));
        if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
        if (word.empty()) return false;
        for (char c : word)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
        if (vx::omm_keyword_of(word.data(), word.size()) >= 0) known = true;
        if (comma == std::string::npos) break;
        p = comma + 1;
    }
    return known;
}

/* Whether a line starts like line 1 or line 2 of a set. */
bool starts_set_line(const std::string &line)
{
    return line.size() >= 2 && (line[0] == '1' || line[0] == '2') && line[1] == ' ';
}

} // namespace

element_format detect_element_format(std::string_view text)
{
    size_t p = 0;
    while (p < text.size() && vx::is_space(text[p])) ++p;
    if (p == text.size()) return element_format::empty;
    if (text[p] == '[' || text[p] == '{') return element_format::omm_json;
    if (text[p] == '<') return element_format::omm_xml;
    std::vector<std::string> lines = leading_lines(text);
    if (csv_header_line(lines[0])) return element_format::omm_csv;
    for (const std::string &line : lines)
        if (starts_set_line(line)) return element_format::tle;
    return element_format::unknown;
}

const char *element_format_name(element_format format)
{
    switch (format) {
    case element_format::empty: return "empty";
    case element_format::tle: return "two-line element sets";
    case element_format::omm_csv: return "OMM CSV";
    case element_format::omm_json: return "OMM JSON";
    case element_format::omm_xml: return "OMM XML";
    case element_format::unknown: break;
    }
    return "unknown";
}

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

/* Whether the window holds enough to recognise the format: its first
 * character says it, or it holds three whole lines that are not blank. */
bool enough_to_recognise(std::string_view w)
{
    size_t first = 0;
    while (first < w.size() && vx::is_space(w[first])) ++first;
    if (first == w.size()) return false;
    if (w[first] == '[' || w[first] == '{' || w[first] == '<') return true;
    int lines = 0;
    size_t p = 0;
    for (size_t nl = w.find('\n'); nl != std::string_view::npos && lines < 3; nl = w.find('\n', p)) {
        bool blank = true;
        for (size_t i = p; i < nl && blank; ++i) blank = vx::is_space(w[i]);
        if (!blank) ++lines;
        p = nl + 1;
    }
    return lines >= 3;
}

} // namespace

namespace {

/* start_reading: the byte-order mark and the whole blank lines before the
 * first character of `*in` dropped; *bom tells whether there was a mark,
 * *line is the number of the line the window starts on. Whole blank lines
 * go as they come, so that no amount of them is held; the line the first
 * character is on stays whole for the readers. False when the input is
 * white space only. */
bool start_reading(text_stream *in, bool *bom, int *line)
{
    while (in->window().size() < UTF8_BOM.size() && in->more()) {}
    *bom = in->window().substr(0, UTF8_BOM.size()) == UTF8_BOM;
    if (*bom) in->consume(UTF8_BOM.size());
    *line = 1;
    for (;;) {
        std::string_view w = in->window();
        size_t first = 0;
        while (first < w.size() && vx::is_space(w[first])) ++first;
        size_t last_newline = first == 0 ? std::string_view::npos : w.rfind('\n', first - 1);
        if (last_newline != std::string_view::npos) {
            *line += static_cast<int>(vx::newlines_in(w.substr(0, last_newline + 1)));
            in->consume(last_newline + 1);
        }
        if (first < w.size()) return true;
        if (!in->more()) return false;
    }
}

/* read_as: the reader of `format` over the stream, started at `line`. */
bool read_as(element_format format, const vx::element_reading &r)
{
    switch (format) {
    case element_format::tle: return vx::read_tle_elements(r);
    case element_format::omm_csv: return vx::read_omm_csv(r);
    case element_format::omm_json: return vx::read_omm_json(r);
    case element_format::omm_xml: return vx::read_omm_xml(r);
    case element_format::empty: return true;
    case element_format::unknown: break;
    }
    *r.message = r.file + ":" + std::to_string(r.first_line) +
                 ": not an element file: expected two- or three-line element sets, or OMM as CSV with a header row "
                 "of keywords, JSON or XML";
    return false;
}

/* finish: a reader stops at a fault of the stream as at the end of the
 * text; the fault is then the reason. */
bool finish(const text_stream &in, const std::string &file, bool ok, std::string *message)
{
    if (in.fault().empty()) return ok;
    *message = file + ": " + in.fault();
    return false;
}

} // namespace

bool read_element_stream(text_stream *in, const std::string &file, const element_sink &sink,
                         std::vector<std::string> *warnings, std::string *message, const element_read_options &options)
{
    bool bom = false;
    int line = 1;
    if (!start_reading(in, &bom, &line)) return finish(*in, file, true, message);
    while (!enough_to_recognise(in->window()) && in->window().size() < ELEMENT_FORMAT_LOOKAHEAD && in->more()) {}
    element_format format = detect_element_format(in->window().substr(0, ELEMENT_FORMAT_LOOKAHEAD));
    vx::element_reading r{*in, line, bom, file, sink, warnings, message, options};
    return finish(*in, file, read_as(format, r), message);
}

bool read_element_text(const std::string &bytes, const std::string &file, std::vector<element_set> *sets,
                       std::vector<std::string> *warnings, std::string *message, const element_read_options &options)
{
    text_stream in(bytes);
    return read_element_stream(&in, file, [sets](element_set &&set) { sets->push_back(std::move(set)); }, warnings,
                               message, options);
}

bool read_element_text_as(element_format format, const std::string &bytes, const std::string &file,
                          std::vector<element_set> *sets, std::vector<std::string> *warnings, std::string *message,
                          const element_read_options &options)
{
    if (format == element_format::empty || format == element_format::unknown) {
        *message = file + ": no reader of the format " + element_format_name(format);
        return false;
    }
    text_stream in(bytes);
    bool bom = false;
    int line = 1;
    start_reading(&in, &bom, &line);
    element_sink sink = [sets](element_set &&set) { sets->push_back(std::move(set)); };
    vx::element_reading r{in, line, bom, file, sink, warnings, message, options};
    return finish(in, file, read_as(format, r), message);
}

bool read_element_file(const std::string &path, const element_sink &sink, std::vector<std::string> *warnings,
                       std::string *message, const element_read_options &options)
{
    int fd = -1;
    if (!open_text_input(path, ELEMENT_FILE_MAX, &fd, message)) return false;
    text_stream in(fd, ELEMENT_FILE_MAX);
    bool ok = read_element_stream(&in, path, sink, warnings, message, options);
    if (fd != STDIN_FILENO) close(fd);
    return ok;
}

bool read_element_file(const std::string &path, std::vector<element_set> *sets, std::vector<std::string> *warnings,
                       std::string *message, const element_read_options &options)
{
    return read_element_file(path, [sets](element_set &&set) { sets->push_back(std::move(set)); }, warnings, message,
                             options);
}

bool same_element_set(const element_set &a, const element_set &b)
{
    auto same = [](double x, double y) { return double_bits(x) == double_bits(y); };
    return a.name == b.name && a.object_id == b.object_id && a.catalog_number == b.catalog_number &&
           a.classification == b.classification && a.ephemeris_type == b.ephemeris_type &&
           a.element_set_no == b.element_set_no && a.rev_at_epoch == b.rev_at_epoch && a.file == b.file &&
           a.line == b.line && same(a.epoch_mjd, b.epoch_mjd) && same(a.mean_motion, b.mean_motion) &&
           same(a.eccentricity, b.eccentricity) && same(a.inclination, b.inclination) && same(a.raan, b.raan) &&
           same(a.arg_perigee, b.arg_perigee) && same(a.mean_anomaly, b.mean_anomaly) &&
           same(a.mean_motion_dot, b.mean_motion_dot) && same(a.mean_motion_ddot, b.mean_motion_ddot) &&
           same(a.bstar, b.bstar) && same(a.std_mag, b.std_mag);
}
