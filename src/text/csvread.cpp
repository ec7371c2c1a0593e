/*
 * csvread - the CSV record reader over a text stream (contracts in
 * csvread.h).
 */
#include "csvread.h"

#include <algorithm>

#include "textlines.h"
#include "textparse.h"

namespace vx {

namespace {

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

void note(csv_record *r, const std::string &what)
{
    if (r->fault.empty()) r->fault = what;
}

/* The number, counted from `first`, of the first line of `text` longer
 * than `limit` (its "\r\n" or "\n" not counted; a last line without a
 * line ending counts whole when `whole`, else as far as it could still
 * be one), 0 when there is none. */
int long_line_in(std::string_view text, int first, bool whole, size_t limit)
{
    int number = first;
    size_t p = 0;
    for (;;) {
        size_t nl = text.find('\n', p);
        size_t stop = nl == std::string_view::npos ? text.size() : nl;
        size_t length = stop - p;
        /* A '\r' before the line end, or one that may be before it. */
        bool ending = nl != std::string_view::npos || !whole;
        if (ending && length > 0 && text[stop - 1] == '\r') --length;
        if (length > limit) return number;
        if (nl == std::string_view::npos) return 0;
        p = nl + 1;
        ++number;
    }
}

} // namespace

csv_next csv_reader::next(csv_record *r, std::string *what, int *line)
{
    for (;;) {
        t_ = in_.window();
        ended_ = in_.ended();
        pos_ = 0;
        at_end_ = false;
        int start_line = line_;
        csv_next got = parse(r, what, line);
        bool incomplete = at_end_ && !ended_;
        /* What the row has shown so far, as far as its limit: a line over
         * its limit there comes first, then the row's own. */
        size_t extent = incomplete ? t_.size() : pos_;
        std::string_view seen = t_.substr(0, std::min(extent, limits_.record_max + 1));
        if (int too_long = long_line_in(seen, start_line, !incomplete && extent <= limits_.record_max, limits_.line_max)) {
            *what = "line longer than " + std::to_string(limits_.line_max) + " characters";
            *line = too_long;
            return csv_next::broken;
        }
        if (extent > limits_.record_max) {
            *what = "row longer than " + std::to_string(limits_.record_max) + " characters";
            *line = start_line;
            return csv_next::broken;
        }
        if (!incomplete) {
            in_.consume(pos_);
            return got;
        }
        line_ = start_line;
        in_.more();
    }
}

/* end_at: whether `p` is at the end of the window; noted, since at the
 * end of a window that is not the end of the text the record may go on. */
bool csv_reader::end_at(size_t p)
{
    if (p < t_.size()) return false;
    at_end_ = true;
    return true;
}

bool csv_reader::at_crlf()
{
    if (end_at(pos_) || t_[pos_] != '\r') return false;
    return !end_at(pos_ + 1) && t_[pos_ + 1] == '\n';
}

/* parse: one record from the window, as if the window were the whole
 * text. */
csv_next csv_reader::parse(csv_record *r, std::string *what, int *line)
{
    r->fields.clear();
    r->fault.clear();
    if (end_at(pos_)) return csv_next::end;
    r->line = line_;
    for (;;) {
        std::string field;
        size_t p = pos_;
        while (!end_at(p) && is_blank_char(t_[p])) ++p;
        if (!end_at(p) && t_[p] == '"') {
            int opened = line_;
            pos_ = p + 1;
            if (!quoted(&field)) {
                *what = "quoted field not closed";
                *line = opened;
                return csv_next::broken;
            }
            while (!end_at(pos_) && is_blank_char(t_[pos_])) ++pos_;
            if (!end_at(pos_) && t_[pos_] != ',' && t_[pos_] != '\n' && !at_crlf()) {
                note(r, "characters after the closing quote of field " + std::to_string(r->fields.size() + 1));
                skip_to_separator();
            }
        } else {
            size_t start = pos_;
            skip_to_separator();
            size_t stop = pos_;
            if (stop > start && t_[stop - 1] == '\r' && (end_at(stop) || t_[stop] == '\n')) --stop;
            field.assign(t_, start, stop - start);
            if (field.find('"') != std::string::npos)
                note(r, "quote inside the unquoted field " + std::to_string(r->fields.size() + 1));
        }
        r->fields.push_back(std::move(field));
        if (end_at(pos_)) return csv_next::record;
        if (t_[pos_] == ',') {
            ++pos_;
            continue;
        }
        pos_ += at_crlf() ? 2 : 1;  /* the line end */
        ++line_;
        return csv_next::record;
    }
}

/* skip_to_separator: to the next comma, newline or the end. */
void csv_reader::skip_to_separator()
{
    while (!end_at(pos_) && t_[pos_] != ',' && t_[pos_] != '\n') ++pos_;
}

/* quoted: the rest of a quoted field from after its opening quote to its
 * closing one; false when the text ends first. */
bool csv_reader::quoted(std::string *field)
{
    while (!end_at(pos_)) {
        size_t q = t_.find_first_of("\"\n", pos_);
        if (q == std::string_view::npos) break;
        field->append(t_, pos_, q - pos_);
        pos_ = q + 1;
        if (t_[q] == '\n') {
            field->push_back('\n');
            ++line_;
        } else if (!end_at(pos_) && t_[pos_] == '"') {
            field->push_back('"');
            ++pos_;
        } else {
            return true;
        }
    }
    pos_ = t_.size();
    at_end_ = true;
    return false;
}

bool blank_record(const csv_record &r) { return r.fault.empty() && r.fields.size() == 1 && is_blank(r.fields[0]); }

bool csv_header_columns(const csv_record &header, const std::vector<std::string> &names, const std::string &known,
                        std::vector<int> *columns, std::string *what)
{
    if (!header.fault.empty()) {
        *what = "header: " + header.fault;
        return false;
    }
    columns->clear();
    for (const std::string &field : header.fields) {
        const std::string name = trim(field);
        int c = -1;
        for (size_t k = 0; k < names.size() && c < 0; ++k)
            if (same_name_nocase(name.data(), name.size(), names[k].data(), names[k].size())) c = static_cast<int>(k);
        if (c < 0) {
            *what = "unknown column \"" + ::excerpt(name) + "\" (" + known + ")";
            return false;
        }
        if (std::find(columns->begin(), columns->end(), c) != columns->end()) {
            *what = "column " + names[static_cast<size_t>(c)] + " twice";
            return false;
        }
        columns->push_back(c);
    }
    return true;
}

std::string csv_field(const std::string &v)
{
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

} // namespace vx
