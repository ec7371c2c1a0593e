/*
 * textlines.h - outside text read line by line within bounds, and short
 * excerpts of it for messages.
 *
 * The readers of station and selection lists walk the bytes of a file in
 * place instead of splitting it into a vector of lines first: a file of
 * millions of empty lines then costs no memory beyond its bytes.
 */
#ifndef TEXTLINES_H
#define TEXTLINES_H

#include <cstddef>
#include <string>
#include <string_view>

/* Longest line of a station or selection list, in bytes: far above any
 * real line, low enough that a line of binary junk stays cheap. */
constexpr size_t TEXT_LINE_MAX = 4096;

/* Largest station or selection list read, in bytes. */
constexpr size_t TEXT_LIST_MAX = size_t{16} << 20;

/* Bytes of an outside text echoed in a message before it is cut. */
constexpr size_t EXCERPT_MAX = 40;

/*
 * line_reader: the lines of `text`, numbered from 1, without their line
 * endings ("\n" or "\r\n"). A last line without a newline counts; an
 * empty text has no lines. The text must outlive the reader; the lines
 * returned point into it.
 */
class line_reader {
public:
    explicit line_reader(std::string_view text) : text_(text) {}
    /* next: the next line into *line; false after the last. */
    bool next(std::string_view *line);
    /* The number of the line `next` returned last (0 before the first). */
    long number() const { return number_; }

private:
    std::string_view text_;
    size_t pos_ = 0;
    long number_ = 0;
};

/* `text` without a leading UTF-8 byte-order mark (EF BB BF), which some
 * editors write at the start of a file. */
std::string_view without_utf8_bom(std::string_view text);

/* At most EXCERPT_MAX bytes of `text` for a message, cut on a UTF-8
 * character boundary and marked "..." when cut, with control characters
 * shown as '?'. */
std::string excerpt(std::string_view text);

#endif
