/*
 * csvread.h - records of a CSV text (RFC 4180) for the readers of CSV
 * files (OMM element sets, schedule requests), read a record at a time
 * from a text stream, and a field as a CSV writer quotes it.
 */
#ifndef CSVREAD_H
#define CSVREAD_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "textstream.h"

namespace vx {

/* One record (row) of a CSV text. */
struct csv_record {
    int line = 0;                     /* where it starts, 1 for the first line of the text */
    std::vector<std::string> fields;  /* unquoted; unquoted fields keep their blanks */
    std::string fault;                /* the first fault of its form, or empty */
};

enum class csv_next { record, end, broken };

/* What a reader accepts: characters of a line (its "\r\n" or "\n" not
 * counted) and of a record (several lines when a quoted field holds line
 * breaks). */
struct csv_limits {
    size_t line_max;
    size_t record_max;
};

/*
 * csv_reader: the records of a text stream one after the other. Fields
 * are separated by commas and records by "\n" or "\r\n". A field that
 * starts (after blanks) with a quote runs to the closing quote, newlines
 * and doubled quotes ("") included; characters after its closing quote,
 * or a quote inside an unquoted field, are a fault of the record
 * (csv_record::fault), which the caller reports or not.
 *
 * A record is parsed from the stream's window; one that runs past the
 * window's end is parsed again once the window holds more, so the reader
 * holds one record, not the text, and every call is bounded by the
 * limits. A text in memory is read through a text_stream over it.
 */
class csv_reader {
  public:
    /* The records of `in` (which must outlive the reader), whose first
     * line is line `first_line` of its file. */
    csv_reader(text_stream &in, int first_line, csv_limits limits) : in_(in), line_(first_line), limits_(limits) {}

    /* next: the next record into *r, or `end` at the end of the text.
     * `broken`: a quoted field reaches the end of the text ("quoted field
     * not closed", *line where it opened), a line is longer than
     * line_max ("line longer than N characters", *line that line) or a
     * record longer than record_max ("row longer than N characters",
     * *line where it starts). */
    csv_next next(csv_record *r, std::string *what, int *line);

  private:
    bool end_at(size_t p);
    bool at_crlf();
    csv_next parse(csv_record *r, std::string *what, int *line);
    void skip_to_separator();
    bool quoted(std::string *field);

    text_stream &in_;
    std::string_view t_;  /* the window being parsed */
    size_t pos_ = 0;
    int line_;
    csv_limits limits_;
    bool ended_ = false;   /* the window holds the rest of the text */
    bool at_end_ = false;  /* the parse reached the window's end */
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
