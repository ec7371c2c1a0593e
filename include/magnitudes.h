/*
 * magnitudes.h - standard magnitudes of satellites by catalogue number,
 * read from the lists visual observers keep, and the OMM user-defined
 * parameters that may carry one.
 */
#ifndef MAGNITUDES_H
#define MAGNITUDES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr double STD_MAG_MIN = -15.0;                 /* brightest standard magnitude taken (the ISS is about -1.8) */
constexpr double STD_MAG_MAX = 30.0;                  /* faintest taken */
constexpr size_t MAGNITUDE_LINE_MAX = 4096;           /* characters of a line of a magnitudes file */
constexpr size_t MAGNITUDE_FILE_MAX = size_t{1} << 26;  /* 64 MiB, far above any list (some 30,000 lines) */

/* Standard magnitudes by catalogue number: what a magnitudes file (and,
 * later, OMM) gives. Immutable once read; share it between threads. */
class magnitude_table {
public:
    /* The standard magnitude of a catalogue number; false when the table
     * has none (the caller shows no brightness: never a guess). */
    bool find(uint64_t catalog_number, double *std_mag) const;
    size_t size() const { return entries_.size(); }
    /* Every number with its magnitude, by number. */
    const std::vector<std::pair<uint64_t, double>> &entries() const { return entries_; }
    /* Adds or replaces a number's magnitude (for sources read after the
     * file, e.g. OMM, which the caller orders). */
    void put(uint64_t catalog_number, double std_mag);

private:
    std::vector<std::pair<uint64_t, double>> entries_;  /* sorted by number, one each */
};

/* Where in a line the two values stand: fields counted from 1. */
struct magnitude_read_options {
    int catalog_field = 1;    /* the catalogue number */
    int magnitude_field = 2;  /* the standard magnitude */
};

/*
 * read_magnitude_text: the standard magnitudes of a magnitudes file.
 *
 * Given:
 *   text     string  the file's bytes (a UTF-8 byte-order mark is skipped)
 *   file     string  its name, for messages
 *   options  magnitude_read_options  which fields hold the values
 * Returned:
 *   table     magnitude_table  the numbers and magnitudes read, added to
 *                              what it held
 *   warnings  vector           one "FILE:LINE: what" for each entry left
 *                              out (may be null)
 *   message   string           on failure, "FILE:LINE: what is wrong"
 * Returned (function value):
 *             bool             false at the first fault; *table then
 *                              holds what it held before
 * Format (one satellite a line):
 *   1. A line is cut at its first '#' (a comment); blank lines and
 *      comment lines are skipped; lines end in LF or CRLF.
 *   2. Fields are separated by commas, semicolons or tabs when the line
 *      holds any of them (a field may then be in double quotes, with ""
 *      for a quote), else by runs of blanks. Field catalog_field (the
 *      first) holds the catalogue number, field magnitude_field (the
 *      second) the standard magnitude; every other field is ignored, so a
 *      name, a size or a source after them does no harm.
 *   3. A catalogue number is 1 to 9 digits (leading zeros allowed, 1 to
 *      999999999) or the Alpha-5 form of five characters (a letter other
 *      than I and O and four digits: A0000 = 100000). A magnitude is a
 *      decimal number (sign, digits, an optional point and fraction, an
 *      optional exponent) within STD_MAG_MIN..STD_MAG_MAX.
 *   4. A header row: when the first line that is not a comment does not
 *      start with a catalogue number, it is read as the names of the
 *      columns: NORAD_CAT_ID, NORAD, NORAD_ID, NORAD_NUMBER, CATNR,
 *      CAT_NR, CATNO, CATALOG_NUMBER, CATALOGUE_NUMBER, SATNUM or SSC
 *      picks the catalogue's field, STD_MAG, STDMAG, MAG, MAGNITUDE,
 *      STANDARD_MAG, STANDARD_MAGNITUDE, STD_MAGNITUDE, INTRINSIC_MAG or
 *      INTRINSIC_MAGNITUDE the magnitude's (in any case; the first of
 *      each; other columns ignored); without both it is a fault.
 *   5. Tolerated and skipped without a word: a line with no magnitude
 *      field, or one of "", "-" or "?" there (lists mark satellites of
 *      unknown brightness so). Skipped with a warning: a magnitude
 *      outside STD_MAG_MIN..STD_MAG_MAX (a placeholder such as 99), and a
 *      catalogue number given again with another magnitude (the first
 *      is kept; the same magnitude again is silent).
 *   6. Faults: a line longer than MAGNITUDE_LINE_MAX, a first field that
 *      is not a catalogue number (after the header), a magnitude that is
 *      not a number, a broken quoted field.
 *   Lists that put other columns first (a name, sizes) are read by
 *   naming the fields (options) or by a header row.
 */
bool read_magnitude_text(const std::string &text, const std::string &file, magnitude_table *table,
                         std::vector<std::string> *warnings, std::string *message,
                         const magnitude_read_options &options = {});

/* read_magnitude_file: read_text_input (elements.h; "-" is standard
 * input) with MAGNITUDE_FILE_MAX, then read_magnitude_text. */
bool read_magnitude_file(const std::string &path, magnitude_table *table, std::vector<std::string> *warnings,
                         std::string *message, const magnitude_read_options &options = {});

/*
 * parse_standard_magnitude: a standard magnitude from its text, as the
 * magnitudes file and OMM take it: a decimal number (surrounding blanks
 * allowed) within STD_MAG_MIN..STD_MAG_MAX. False with *what =
 * "magnitude \"TEXT\" is not a number" or "magnitude M out of range -15
 * to 30"; *std_mag then untouched.
 */
bool parse_standard_magnitude(const std::string &text, double *std_mag, std::string *what);

/*
 * omm_magnitude_parameter: whether an OMM user-defined parameter holds a
 * standard magnitude, by its name: the part after "USER_DEFINED_" in
 * KVN, CSV and JSON keywords, or the "parameter" attribute of an XML
 * USER_DEFINED element (with or without that prefix, any case). The
 * names taken: STD_MAG, STDMAG, STANDARD_MAG, STANDARD_MAGNITUDE,
 * STD_MAGNITUDE, INTRINSIC_MAG, INTRINSIC_MAGNITUDE.
 *
 * For the element readers: where a record has such a parameter, its
 * value read by parse_standard_magnitude (a fault there is a fault of the
 * keyword, with its file and line) is the set's standard magnitude. The
 * planner puts those into its magnitude_table first and reads the
 * user's magnitudes file after them, so a number the user gives
 * overrides the source's.
 */
bool omm_magnitude_parameter(const std::string &name);

#endif
