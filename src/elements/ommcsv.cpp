/*
 * ommcsv - OMM as CSV (RFC 4180): a header row of keywords, then one
 * element set per row, read a row at a time from the stream.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "elementread.h"
#include "elements.h"
#include "textparse.h"
#include "utf8.h"

namespace {

/* One record (row) of the file. */
struct csv_record {
    int line = 0;                     /* where it starts */
    std::vector<std::string> fields;
    std::string fault;                /* a fault of its form, or empty */
};

enum class csv_next { record, end, broken };

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

/* The number, counted from `first`, of the first line of `text` longer
 * than CSV_LINE_MAX (its "\r\n" or "\n" not counted; a last line without
 * a line ending counts whole when `whole`, else as far as it could still
 * be one), 0 when there is none. */
int long_line_in(std::string_view text, int first, bool whole)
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
        if (length > CSV_LINE_MAX) return number;
        if (nl == std::string_view::npos) return 0;
        p = nl + 1;
        ++number;
    }
}

/*
 * Reads CSV records from a stream. A record is parsed from the stream's
 * window; one that runs past the window's end is parsed again once the
 * window holds more, so the reader holds one record, not the file.
 */
class csv_reader {
  public:
    csv_reader(text_stream &in, int first_line) : in_(in), line_(first_line) {}

    /* next: the next record. `broken`: a quoted field reaches the end of
     * the text, a line or the record is over its limit; `*what` and
     * `*line` then say so. */
    csv_next next(csv_record *r, std::string *what, int *line)
    {
        for (;;) {
            t_ = in_.window();
            ended_ = in_.ended();
            pos_ = 0;
            at_end_ = false;
            int start_line = line_;
            csv_next got = parse(r, what, line);
            bool incomplete = at_end_ && !ended_;
            /* What the row has shown so far, as far as its limit: a line
             * over its limit there comes first, then the row's own. */
            size_t extent = incomplete ? t_.size() : pos_;
            std::string_view seen = t_.substr(0, std::min(extent, ELEMENT_RECORD_MAX + 1));
            if (int too_long = long_line_in(seen, start_line, !incomplete && extent <= ELEMENT_RECORD_MAX)) {
                *what = "line longer than " + std::to_string(CSV_LINE_MAX) + " characters";
                *line = too_long;
                return csv_next::broken;
            }
            if (extent > ELEMENT_RECORD_MAX) {
                *what = "row longer than " + std::to_string(ELEMENT_RECORD_MAX) + " characters";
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

  private:
    /* end_at: whether `p` is at the end of the window; noted, since at
     * the end of a window that is not the end of the text the record may
     * go on. */
    bool end_at(size_t p)
    {
        if (p < t_.size()) return false;
        at_end_ = true;
        return true;
    }

    bool at_crlf()
    {
        if (end_at(pos_) || t_[pos_] != '\r') return false;
        return !end_at(pos_ + 1) && t_[pos_ + 1] == '\n';
    }

    /* parse: one record from the window, as if the window were the
     * whole text. */
    csv_next parse(csv_record *r, std::string *what, int *line)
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
    void skip_to_separator()
    {
        while (!end_at(pos_) && t_[pos_] != ',' && t_[pos_] != '\n') ++pos_;
    }

    /* quoted: the rest of a quoted field from after its opening quote to
     * its closing one; false when the text ends first. */
    bool quoted(std::string *field)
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

    static void note(csv_record *r, const std::string &what)
    {
        if (r->fault.empty()) r->fault = what;
    }

    text_stream &in_;
    std::string_view t_;  /* the window being parsed */
    size_t pos_ = 0;
    int line_;
    bool ended_ = false;  /* the window holds the rest of the text */
    bool at_end_ = false; /* the parse reached the window's end */
};

bool blank_record(const csv_record &r) { return r.fault.empty() && r.fields.size() == 1 && vx::is_blank(r.fields[0]); }

} // namespace

namespace vx {

bool read_omm_csv(const element_reading &rd)
{
    auto broken = [&](int line, const std::string &what) {
        *rd.message = rd.file + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    csv_reader reader(rd.in, rd.first_line);
    csv_record r;
    std::string what;
    int line = 0;
    csv_next got = csv_next::record;
    while ((got = reader.next(&r, &what, &line)) == csv_next::record && blank_record(r)) {}
    if (got == csv_next::broken) return broken(line, what);
    if (got == csv_next::end) return broken(rd.first_line, "no CSV header row of OMM keywords");
    if (!r.fault.empty()) return broken(r.line, "CSV header: " + r.fault);

    /* The keyword of each column, -1 for the columns not read. */
    std::vector<int> columns;
    bool seen[OMM_KEYWORD_COUNT] = {};
    for (const std::string &name : r.fields) {
        std::string n = trim(name);
        int k = omm_keyword_of(n.data(), n.size());
        if (k >= 0 && seen[k]) return broken(r.line, "CSV header names " + n + " twice");
        if (k >= 0) seen[k] = true;
        columns.push_back(k);
    }
    for (int k = 0; k < OMM_KEYWORD_COUNT; ++k)
        if (omm_keyword_is_required(k) && !seen[k])
            return broken(r.line, std::string("CSV header has no ") + omm_keyword_name(k) + " column");

    omm_record record;
    for (;;) {
        got = reader.next(&r, &what, &line);
        if (got == csv_next::end) return true;
        if (got == csv_next::broken) return broken(line, what);
        if (blank_record(r)) continue;
        record.start(rd.file, r.line, 0);
        if (!r.fault.empty()) record.fail(r.fault);
        else if (r.fields.size() != columns.size())
            record.fail(std::to_string(r.fields.size()) + " fields, the header has " + std::to_string(columns.size()));
        else
            for (size_t i = 0; i < columns.size(); ++i) {
                const std::string &f = r.fields[i];
                if (columns[i] >= 0) record.put(columns[i], f, r.line);
                /* The columns not read are text as well: UTF-8, as JSON
                 * and XML check theirs. */
                else if (f.find('\0') != std::string::npos)
                    record.fail("field " + std::to_string(i + 1) + " holds a NUL byte");
                else if (!utf8_valid(f))
                    record.fail("field " + std::to_string(i + 1) + " is not valid UTF-8");
            }
        element_set set;
        std::string fault;
        if (record.finish(&set, &fault)) rd.sink(std::move(set));
        else if (!set_left_out(fault, rd.options, rd.warnings, rd.message)) return false;
    }
}

} // namespace vx
