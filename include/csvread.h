/*
 * csvread.h - records of a CSV text (RFC 4180) for the readers of CSV
 * files (OMM element sets, schedule requests), and a field as a CSV
 * writer quotes it.
 */
#ifndef CSVREAD_H
#define CSVREAD_H

#include <cstddef>
#include <string>
#include <vector>

namespace vx {

/* One record (row) of a CSV text. */
struct csv_record {
    int line = 0;                     /* where it starts, 1 for the first line */
    std::vector<std::string> fields;  /* unquoted; unquoted fields keep their blanks */
    std::string fault;                /* the first fault of its form, or empty */
};

enum class csv_next { record, end, broken };

/*
 * csv_reader: the records of a text one after the other; the position
 * only moves forward, so every call is bounded by the text's length.
 * Fields are separated by commas and records by "\n" or "\r\n". A field
 * that starts (after blanks) with a quote runs to the closing quote,
 * newlines and doubled quotes ("") included; characters after its
 * closing quote, or a quote inside an unquoted field, are a fault of the
 * record (csv_record::fault), which the caller reports or not.
 */
class csv_reader {
public:
    explicit csv_reader(const std::string &text) : t_(text) {}

    /* next: the next record into *r, or `end` at the end of the text.
     * `broken`: a quoted field reaches the end of the text; `*what` and
     * `*line` (where the field opened) then say so. */
    csv_next next(csv_record *r, std::string *what, int *line);

private:
    bool at_crlf() const { return pos_ + 1 < t_.size() && t_[pos_] == '\r' && t_[pos_ + 1] == '\n'; }
    void skip_to_separator();
    bool quoted(std::string *field);

    const std::string &t_;
    size_t pos_ = 0;
    int line_ = 1;
};

/* A record that is one blank field and no fault: an empty line. */
bool blank_record(const csv_record &r);

/* csv_header_columns: the columns a table's header record names, as
 * indices into `names` (each name matched without regard to ASCII case or
 * surrounding blanks), in the record's order. False with *what for a
 * header with a fault ("header: FAULT"), a name not among them ("unknown
 * column \"NAME\" (KNOWN)", KNOWN as given) or a column named twice
 * ("column NAME twice"). */
bool csv_header_columns(const csv_record &header, const std::vector<std::string> &names, const std::string &known,
                        std::vector<int> *columns, std::string *what);

/* csv_field: `v` as a CSV field: as it is, or quoted (its quotes
 * doubled) when it holds a comma, a quote or a line break. */
std::string csv_field(const std::string &v);

} // namespace vx

#endif
