/*
 * ommcsv - OMM as CSV (RFC 4180): a header row of keywords, then one
 * element set per row.
 */
#include <string>
#include <vector>

#include "elementread.h"
#include "elements.h"
#include "textparse.h"

namespace {

/* One record (row) of the file. */
struct csv_record {
    int line = 0;                     /* where it starts */
    std::vector<std::string> fields;
    std::string fault;                /* a fault of its form, or empty */
};

// A call that starts at the end of the text gives `end`, so a final newline adds no empty record,
// while a text ending in "a," still gives two fields, the second empty.
enum class csv_next { record, end, broken };

// Carriage return and newline are left out on purpose: skipping blanks around a quoted field must
// not run past the end of its row.
bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

/* Reads CSV records from a text; the position only moves forward. */
class csv_reader {
  public:
    // Keeps a reference to the text, which must outlive the reader.
    explicit csv_reader(const std::string &text) : t_(text) {}

    /* next: the next record. `broken`: a quoted field reaches the end of
     * the text; `*what` and `*line` then say so. */
    csv_next next(csv_record *r, std::string *what, int *line)
    {
        r->fields.clear();
        r->fault.clear();
        if (pos_ >= t_.size()) return csv_next::end;
        r->line = line_;
        for (;;) {
            std::string field;
            // Looks past blanks with `p` and leaves `pos_` alone, because blanks before a quote
            // are dropped but those of an unquoted field belong to its value.
            size_t p = pos_;
            while (p < t_.size() && is_blank_char(t_[p])) ++p;
            if (p < t_.size() && t_[p] == '"') {
                // quoted() counts the newlines inside the field, so the line of the opening quote
                // is saved first for the message.
                int opened = line_;
                pos_ = p + 1;
                if (!quoted(&field)) {
                    *what = "quoted field not closed";
                    *line = opened;
                    return csv_next::broken;
                }
                while (pos_ < t_.size() && is_blank_char(t_[pos_])) ++pos_;
                if (pos_ < t_.size() && t_[pos_] != ',' && t_[pos_] != '\n' && !at_crlf()) {
                    // Only noted, not returned: the reader goes on at the next separator, so one
                    // bad field spoils its own record and not the rows after it. The field is not
                    // stored yet, hence the + 1.
                    note(r, "characters after the closing quote of field " + std::to_string(r->fields.size() + 1));
                    skip_to_separator();
                }
            } else {
                size_t start = pos_;
                skip_to_separator();
                size_t stop = pos_;
                // A carriage return is dropped only as part of a line end or as the last character
                // of the text; elsewhere it stays in the field.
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
            // Two characters are passed only after a quoted field. For an unquoted one
            // skip_to_separator() has already gone over the carriage return and stands on the
            // newline.
            pos_ += at_crlf() ? 2 : 1;  /* the line end */
            ++line_;
            return csv_next::record;
        }
    }

  private:
    bool at_crlf() const { return pos_ + 1 < t_.size() && t_[pos_] == '\r' && t_[pos_ + 1] == '\n'; }

    /* skip_to_separator: to the next comma, newline or the end. */
    void skip_to_separator()
    {
        while (pos_ < t_.size() && t_[pos_] != ',' && t_[pos_] != '\n') ++pos_;
    }

    /* quoted: the rest of a quoted field from after its opening quote to
     * its closing one; false when the text ends first. */
    bool quoted(std::string *field)
    {
        while (pos_ < t_.size()) {
            // Copies whole runs up to the next quote or newline. Stopping at newlines serves the
            // line count alone; they are kept in the value.
            size_t q = t_.find_first_of("\"\n", pos_);
            if (q == std::string::npos) break;
            field->append(t_, pos_, q - pos_);
            pos_ = q + 1;
            if (t_[q] == '\n') {
                field->push_back('\n');
                ++line_;
            } else if (pos_ < t_.size() && t_[pos_] == '"') {
                // A doubled quote stands for one: "a""b" in the text becomes a"b, and the field
                // goes on.
                field->push_back('"');
                ++pos_;
            } else {
                return true;
            }
        }
        pos_ = t_.size();
        return false;
    }

    // Keeps the first fault of a record; later ones are often its consequences.
    static void note(csv_record *r, const std::string &what)
    {
        if (r->fault.empty()) r->fault = what;
    }

    const std::string &t_;
    size_t pos_ = 0;
    int line_ = 1;
};

// A row with a fault is not blank, so it gets reported instead of skipped, and a row of just ","
// has two fields and counts as data.
bool blank_record(const csv_record &r) { return r.fault.empty() && r.fields.size() == 1 && vx::is_blank(r.fields[0]); }

} // namespace

// A fault of the header or an unclosed quote ends the reading; a fault within one row goes to
// set_left_out(), whose result decides whether the next row is read. Sets stored before a failure
// stay in `*sets`.
bool read_omm_csv(const std::string &text, const std::string &file, std::vector<element_set> *sets,
                  std::vector<std::string> *warnings, std::string *message, const element_read_options &options)
{
    auto broken = [&](int line, const std::string &what) {
        *message = file + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    // Checked over the whole text before any row is parsed, so this failure leaves `*sets` as it
    // was.
    if (int too_long = vx::long_line(text, CSV_LINE_MAX))
        return broken(too_long, "line longer than " + std::to_string(CSV_LINE_MAX) + " characters");

    csv_reader reader(text);
    csv_record r;
    std::string what;
    int line = 0;
    csv_next got = csv_next::record;
    while ((got = reader.next(&r, &what, &line)) == csv_next::record && blank_record(r)) {}
    if (got == csv_next::broken) return broken(line, what);
    if (got == csv_next::end) return broken(1, "no CSV header row of OMM keywords");
    if (!r.fault.empty()) return broken(r.line, "CSV header: " + r.fault);

    /* The keyword of each column, -1 for the columns not read. */
    std::vector<int> columns;
    bool seen[vx::OMM_KEYWORD_COUNT] = {};
    for (const std::string &name : r.fields) {
        std::string n = vx::trim(name);
        int k = vx::omm_keyword_of(n.data(), n.size());
        // Only keywords that are read must be unique; unknown columns may repeat, as they all map
        // to -1.
        if (k >= 0 && seen[k]) return broken(r.line, "CSV header names " + n + " twice");
        if (k >= 0) seen[k] = true;
        columns.push_back(k);
    }
    // A missing column would spoil every row alike, so it is reported once, against the header.
    for (int k = 0; k < vx::OMM_KEYWORD_COUNT; ++k)
        if (vx::omm_keyword_is_required(k) && !seen[k]) return broken(r.line, std::string("CSV header has no ") + vx::omm_keyword_name(k) + " column");

    vx::omm_record record;
    for (;;) {
        got = reader.next(&r, &what, &line);
        if (got == csv_next::end) return true;
        if (got == csv_next::broken) return broken(line, what);
        if (blank_record(r)) continue;
        record.start(file, r.line, 0);
        // With a wrong number of fields no value can be matched to its column with certainty, so
        // none is put into the record.
        if (!r.fault.empty()) record.fail(r.fault);
        else if (r.fields.size() != columns.size())
            record.fail(std::to_string(r.fields.size()) + " fields, the header has " + std::to_string(columns.size()));
        else
            for (size_t i = 0; i < columns.size(); ++i)
                if (columns[i] >= 0) record.put(columns[i], r.fields[i], r.line);
        element_set set;
        std::string fault;
        if (record.finish(&set, &fault)) sets->push_back(std::move(set));
        else if (!vx::set_left_out(fault, options, warnings, message)) return false;
    }
}
