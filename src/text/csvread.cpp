/*
 * csvread - the CSV record reader.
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

} // namespace

csv_next csv_reader::next(csv_record *r, std::string *what, int *line)
{
    r->fields.clear();
    r->fault.clear();
    if (pos_ >= t_.size()) return csv_next::end;
    r->line = line_;
    for (;;) {
        std::string field;
        size_t p = pos_;
        while (p < t_.size() && is_blank_char(t_[p])) ++p;
        if (p < t_.size() && t_[p] == '"') {
            int opened = line_;
            pos_ = p + 1;
            if (!quoted(&field)) {
                *what = "quoted field not closed";
                *line = opened;
                return csv_next::broken;
            }
            while (pos_ < t_.size() && is_blank_char(t_[pos_])) ++pos_;
            if (pos_ < t_.size() && t_[pos_] != ',' && t_[pos_] != '\n' && !at_crlf()) {
                note(r, "characters after the closing quote of field " + std::to_string(r->fields.size() + 1));
                skip_to_separator();
            }
        } else {
            size_t start = pos_;
            skip_to_separator();
            size_t stop = pos_;
            if (stop > start && t_[stop - 1] == '\r' && (stop == t_.size() || t_[stop] == '\n')) --stop;
            field.assign(t_, start, stop - start);
            if (field.find('"') != std::string::npos)
                note(r, "quote inside the unquoted field " + std::to_string(r->fields.size() + 1));
        }
        r->fields.push_back(std::move(field));
        if (pos_ >= t_.size()) return csv_next::record;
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
    while (pos_ < t_.size() && t_[pos_] != ',' && t_[pos_] != '\n') ++pos_;
}

/* quoted: the rest of a quoted field from after its opening quote to its
 * closing one; false when the text ends first. */
bool csv_reader::quoted(std::string *field)
{
    while (pos_ < t_.size()) {
        size_t q = t_.find_first_of("\"\n", pos_);
        if (q == std::string::npos) break;
        field->append(t_, pos_, q - pos_);
        pos_ = q + 1;
        if (t_[q] == '\n') {
            field->push_back('\n');
            ++line_;
        } else if (pos_ < t_.size() && t_[pos_] == '"') {
            field->push_back('"');
            ++pos_;
        } else {
            return true;
        }
    }
    pos_ = t_.size();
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
