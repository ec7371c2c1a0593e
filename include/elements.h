/*
 * elements.h - mean element sets as the public element sources publish
 * them (two- and three-line sets, CCSDS OMM), read into one record that
 * every program of the family shares.
 *
 * Angles stay in degrees and rates in the units of the sources, exactly
 * as parsed from their decimal text, so that a set read from a two-line
 * file and the same set read from OMM give bit-identical numbers (OMM
 * keeps the two-line digits); conversions to a model's units belong to
 * the model.
 */
#ifndef ELEMENTS_H
#define ELEMENTS_H

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "textstream.h"

struct element_set {
    std::string name;          /* OBJECT_NAME or the name line; the catalogue number when there is neither */
    std::string object_id;     /* international designator as written ("1998-067A", "98067A"); may be empty */
    uint64_t catalog_number;   /* NORAD_CAT_ID, 1..999999999; Alpha-5 "A0001" reads as 100001 */
    char classification;       /* 'U', 'C' or 'S' */
    int ephemeris_type;        /* 0 for SGP4 mean elements */
    int element_set_no;
    int64_t rev_at_epoch;      /* revolution number at epoch */
    double epoch_mjd;          /* epoch, modified Julian date, UTC */
    double mean_motion;        /* rev/day */
    double eccentricity;
    double inclination;        /* deg */
    double raan;               /* right ascension of the ascending node, deg */
    double arg_perigee;        /* deg */
    double mean_anomaly;       /* deg */
    double mean_motion_dot;    /* rev/day^2: the two-line field, half the second time derivative of the mean anomaly */
    double mean_motion_ddot;   /* rev/day^3: the two-line field, a sixth of the third derivative */
    double bstar;              /* drag term, 1/earth radii */
    std::string file;          /* where the set was read, for messages */
    int line;                  /* line where it starts there; for JSON the element's number in the array, from 1 */
    /* The standard magnitude a source gives with the set (an OMM
     * user-defined parameter, magnitudes.h), NaN for none: two-line sets
     * carry none. */
    double std_mag = std::numeric_limits<double>::quiet_NaN();
};

/* same_element_set: whether every field of `a` and `b` is equal, the
 * numbers bit for bit (where each was read included). */
bool same_element_set(const element_set &a, const element_set &b);

/*
 * Limits every reader checks, so that a set reads alike from any format:
 * the ranges of the two-line fields (a value a two-line set cannot hold
 * is refused in OMM as well).
 */
constexpr double ELEMENT_MAX_INCLINATION = 180.0;   /* deg; inclination 0 to 180 */
constexpr double ELEMENT_FULL_CIRCLE = 360.0;       /* deg; node, perigee and anomaly 0 to 360 */
constexpr double ELEMENT_MAX_MEAN_MOTION = 1.0e6;   /* rev/day, far above any orbit; must also be above 0 */
constexpr double ELEMENT_MAX_MEAN_MOTION_DOT = 1.0; /* rev/day^2: the field holds a sign, a point and 8 digits */
constexpr size_t ELEMENT_NAME_MAX = 59;             /* characters (bytes) of a satellite name */
constexpr uint64_t ELEMENT_CATALOG_MAX = 999999999; /* nine-digit catalogue numbers */
constexpr int ELEMENT_EPOCH_YEAR_FIRST = 1957;      /* epochs: the span of the two-line years 57-99, 00-56 */
constexpr int ELEMENT_EPOCH_YEAR_LAST = 2056;
constexpr size_t TLE_LINE_MAX = 4096;               /* characters of a line of a two-line file */
constexpr size_t CSV_LINE_MAX = 65536;              /* characters of a line of an OMM CSV file */

/*
 * check_satellite_name: whether `name` (already trimmed) can name a
 * satellite: valid UTF-8 of 1 to ELEMENT_NAME_MAX bytes, none a control
 * character (below 0x20, or 0x7F). False with `*what` = "name holds a
 * control character", "name is not valid UTF-8" or "satellite name
 * \"NAME\" must have 1 to 59 characters, it has N" (NAME cut to 60
 * characters) otherwise.
 */
bool check_satellite_name(const std::string &name, std::string *what);

/*
 * read_tle_text: appends to `sets`, in file order, every element set of
 * `bytes`, the text of a file of two-line element sets, each with or
 * without a name line before it (a leading "0 " of a name line is
 * dropped). `file` names the text in messages.
 *
 * Columns, counted from 1 (line 1 / line 2): 3-7 catalogue number (five
 * digits, or Alpha-5: a letter other than I and O and four digits,
 * A0000 = 100000); line 1: 8 classification, 10-17 international
 * designator, 19-20 epoch year (57-99: 19xx, 00-56: 20xx), 21-32 epoch
 * day of the year with its fraction, 34-43 first derivative of the mean
 * motion, 45-52 second derivative and 54-61 B* (each a signed five-digit
 * mantissa with the point before it and a signed exponent digit,
 * " 12345-6" = 0.12345e-6; all blank = 0), 63 ephemeris type, 65-68
 * element set number; line 2: 9-16 inclination, 18-25 right ascension
 * of the node, 27-33 eccentricity (point implied), 35-42 argument of
 * perigee, 44-51 mean anomaly (degrees), 53-63 mean motion (rev/day),
 * 64-68 revolution number; column 69 of both: the checksum (the digits'
 * sum, each '-' counting 1, modulo 10).
 *
 * Blank lines are ignored; trailing blanks of a set line are dropped, and
 * each set line must then be exactly 69 printable ASCII characters. A
 * line is held only while its set is read. Returns false with
 * `*message` = "FILE:LINE: what is wrong" at the first fault (a line
 * longer than TLE_LINE_MAX, form, checksum, a field that is not a number
 * or out of range, a name refused by check_satellite_name, line 1 and 2
 * of differing catalogue numbers); `sets` then holds the sets before the
 * fault.
 */
struct tle_read_options {
    bool verify_checksums = true;  /* false: column 69 is not compared (test sets with broken checksums) */
};
bool read_tle_text(const std::string &bytes, const std::string &file, std::vector<element_set> *sets,
                   std::string *message, const tle_read_options &options = {});

/*
 * Element files in any of the formats the sources serve, recognised by
 * their content: two- and three-line sets, or CCSDS OMM as CSV (a header
 * row of OMM keywords), JSON (an array of objects) or XML (an ndm
 * document of omm segments, or one omm). A leading UTF-8 byte-order mark
 * is skipped.
 */
struct element_read_options {
    bool verify_checksums = true;  /* two-line sets: compare column 69 */
    bool skip_bad = false;         /* leave out a set that fails a check, with a warning, instead of failing */
};

/* The formats of element files. */
enum class element_format {
    empty,     /* nothing but white space */
    tle,       /* two- and three-line sets */
    omm_csv,
    omm_json,
    omm_xml,
    unknown,   /* none of them */
};

/* Bytes the recognition of a format looks at, from the first line that
 * is not blank: room for a CSV header and three set lines. */
constexpr size_t ELEMENT_FORMAT_LOOKAHEAD = 4 * CSV_LINE_MAX;

/* Bytes of one record of an OMM file: an element of the ndm (or the one
 * omm), a CSV row with the line breaks of its quoted fields, a JSON
 * string or number. Far above any element set; it bounds what a reader
 * holds at once. */
constexpr size_t ELEMENT_RECORD_MAX = size_t{1} << 20;

/*
 * detect_element_format: the format of `text` (without a byte-order
 * mark), from its first non-blank character and lines:
 *   '[' or '{'   JSON (an array of OMM objects, or one object);
 *   '<'          XML;
 *   a first non-blank line of comma-separated words of capital letters,
 *   digits and '_' (each may be quoted), at least one an OMM keyword of
 *   element_set                                       CSV;
 *   one of the first three non-blank lines starting with "1 " or "2 "
 *                                                     two-line sets;
 *   only white space                                  empty;
 *   anything else                                     unknown.
 * File names play no part. A file is recognised from at most
 * ELEMENT_FORMAT_LOOKAHEAD bytes from its first non-blank line.
 */
element_format detect_element_format(std::string_view text);

/* element_format_name: "two-line element sets", "OMM CSV", "OMM JSON",
 * "OMM XML", "empty" or "unknown". */
const char *element_format_name(element_format format);

/* element_sink: takes each set read, in file order. */
using element_sink = std::function<void(element_set &&set)>;

/*
 * read_element_stream: the sets of the bytes of `*in`, the file named
 * `file`, each handed to `sink` as it is read: the byte-order mark
 * skipped, the format recognised by detect_element_format, the text read
 * by that format's reader. A reader holds one set (or record) at a time,
 * never the file: its memory is a small multiple of the largest record
 * however large the file. A text of white space only has no sets (true).
 *
 * Returns false with `*message` at the first fault; `sink` has then had
 * the sets before it. With options.skip_bad, a set that fails a check is
 * left out and the text its fault would have had is appended to
 * `*warnings` (when not null); a fault of the document as a whole still
 * fails (a line or record over its limit, a CSV header or quoted field
 * that is broken, JSON or XML that is not well-formed, a fault of `*in`:
 * "FILE: " and in->fault()).
 *
 * Messages: "FILE:LINE: what" for two-line sets, CSV (the line where the
 * row starts) and XML (the line of the keyword's element, or of the omm
 * for a keyword that is missing); "FILE: element N, KEYWORD: what" or
 * "FILE: element N: what" for JSON (N counts the array's elements from
 * 1); a keyword's fault reads "KEYWORD: what", e.g. "f.csv:3: INCLINATION:
 * 181.0 out of range 0 to 180". For a file of an unknown format:
 * "FILE:LINE: not an element file: expected two- or three-line element
 * sets, or OMM as CSV with a header row of keywords, JSON or XML".
 *
 * Two-line sets: see read_tle_text. After a bad set, reading goes on at
 * the first line after the lines taken as that set which starts with
 * "1 ", or which is a name line with a line starting "1 " after it; so a
 * damaged set costs one warning, and a stray line 2 goes with its set.
 *
 * OMM, CCSDS 502.0-B-2, keywords and units (values as numbers or decimal
 * text):
 *   OBJECT_NAME        name (check_satellite_name); absent: the catalogue
 *                      number in decimal
 *   OBJECT_ID          international designator (printable UTF-8, at
 *                      most 59 bytes)
 *   EPOCH*             ISO 8601 UTC, YYYY-MM-DDThh:mm:ss or YYYY-DDDThh:mm:ss,
 *                      with a fraction of any number of digits and an
 *                      optional "Z" (iso_time_to_mjd)
 *   MEAN_MOTION*       rev/day, above 0 to ELEMENT_MAX_MEAN_MOTION
 *   ECCENTRICITY*      0 to below 1
 *   INCLINATION*       deg, 0 to 180
 *   RA_OF_ASC_NODE*, ARG_OF_PERICENTER*, MEAN_ANOMALY*   deg, 0 to 360
 *   EPHEMERIS_TYPE     0 to 9 (absent: 0)
 *   CLASSIFICATION_TYPE  U, C or S (absent: U)
 *   NORAD_CAT_ID*      1 to 999999999
 *   ELEMENT_SET_NO     0 to 9999 (absent: 0)
 *   REV_AT_EPOCH       0 to 999999999 (absent: 0)
 *   BSTAR*             1/earth radii
 *   MEAN_MOTION_DOT*   rev/day^2, the two-line field (-1 to 1)
 *   MEAN_MOTION_DDOT*  rev/day^3, the two-line field
 *   CENTER_NAME, REF_FRAME, TIME_SYSTEM, MEAN_ELEMENT_THEORY: when given,
 *                      EARTH, TEME, UTC and SGP4 (or SGP/SGP4), as the
 *                      values are read for that model and time scale.
 * (* required). Other keywords are ignored; a value that is empty (or
 * JSON null) counts as absent; a keyword given twice is a fault. Numbers
 * are read from their decimal text by vx::parse_decimal, as the two-line
 * reader reads its fields, so the same digits give the same bits.
 *
 * OMM CSV: RFC 4180: a header row naming the columns (any order, unknown
 * names ignored), then one set per row; fields separated by commas, a
 * field in double quotes may hold commas, line breaks and doubled quotes
 * ("" for "); lines end in LF or CRLF; blank lines are skipped; every row
 * has as many fields as the header; the fields of the columns not read
 * must be UTF-8 without NUL bytes. A line longer than CSV_LINE_MAX, or a
 * row longer than ELEMENT_RECORD_MAX, fails the file.
 *
 * OMM JSON: an array of objects, one set each (or one object); a numeric
 * keyword takes a number or a string of a number, the others a string.
 * Parsed by nlohmann-json's SAX interface, which hands over the text of
 * each number and checks the UTF-8 of strings; a string or number longer
 * than ELEMENT_RECORD_MAX fails the file.
 *
 * OMM XML: an ndm element holding omm elements, or one omm, each
 * body/segment with metadata, data/meanElements and data/tleParameters
 * holding the keywords as elements; namespace prefixes are ignored. The
 * document must be well-formed XML 1.0 in UTF-8 (the default), US-ASCII
 * or ISO-8859-1, as its declaration says (text in ISO-8859-1 comes out as
 * UTF-8; another encoding is refused, naming it); its characters, and
 * those of its character references, must be XML characters (no U+0000,
 * no surrogates); the only entities are XML's five (&lt; &gt; &amp;
 * &apos; &quot;): a document type's are not read. Each element of the
 * ndm is read by itself (with pugixml), at most ELEMENT_RECORD_MAX bytes.
 *
 * References: CCSDS 502.0-B-2, Orbit Data Messages (2009), section 4
 * (OMM); CCSDS 505.0-B-1, the XML schemas of Navigation Data Messages
 * (2010); RFC 4180, Common Format and MIME Type for CSV Files (2005);
 * Extensible Markup Language (XML) 1.0, fifth edition (W3C, 2008),
 * sections 2 (documents), 4.1 (references) and 4.3.3 (encodings).
 */
bool read_element_stream(text_stream *in, const std::string &file, const element_sink &sink,
                         std::vector<std::string> *warnings, std::string *message,
                         const element_read_options &options = {});

/* read_element_text: read_element_stream over `bytes`, the text of the
 * file named `file`, its sets appended to `sets`. */
bool read_element_text(const std::string &bytes, const std::string &file, std::vector<element_set> *sets,
                       std::vector<std::string> *warnings, std::string *message,
                       const element_read_options &options = {});

/* read_element_text_as: read_element_text with the format `format` (tle,
 * omm_csv, omm_json or omm_xml) instead of the one detect_element_format
 * would name: the byte-order mark and blank lines before the first line
 * are skipped alike, then the text is read by that format's reader (a
 * text of white space only as well: for the OMM formats that is a fault).
 * Any other `format` has no reader (false, "FILE: no reader of the
 * format FORMAT"). */
bool read_element_text_as(element_format format, const std::string &bytes, const std::string &file,
                          std::vector<element_set> *sets, std::vector<std::string> *warnings, std::string *message,
                          const element_read_options &options = {});

/* Largest element file read, in bytes: far above any real catalogue. */
constexpr size_t ELEMENT_FILE_MAX = size_t{1} << 30;

/* read_element_file: read_element_stream over the file at `path`
 * (open_text_input: "-" is standard input; at most ELEMENT_FILE_MAX
 * bytes), each set to `sink`; a fault of opening or reading it reads
 * "PATH: what". */
bool read_element_file(const std::string &path, const element_sink &sink, std::vector<std::string> *warnings,
                       std::string *message, const element_read_options &options = {});

/* read_element_file: the same, the sets appended to `sets`. */
bool read_element_file(const std::string &path, std::vector<element_set> *sets, std::vector<std::string> *warnings,
                       std::string *message, const element_read_options &options = {});

/* The MJD (UTC) of a two-line epoch: two-digit year and day of the year,
 * 1.0 at 0h on 1 January. */
double tle_epoch_to_mjd(int two_digit_year, double day_of_year);

/* The catalogue number of columns 3-7 of a set line: five digits (spaces
 * before them allowed) or the Alpha-5 form; 0 when malformed. */
uint64_t tle_catalog_number(const std::string &field);

/*
 * iso_time_to_mjd: the MJD (UTC) of an ISO 8601 time as OMM writes it:
 * YYYY-MM-DDThh:mm:ss or YYYY-DDDThh:mm:ss (day of the year), the seconds
 * with an optional fraction of one or more digits, then an optional "Z".
 * Years ELEMENT_EPOCH_YEAR_FIRST to _LAST; hours 0-23, minutes and
 * seconds 0-59 (a leap second cannot be told apart in an MJD and is
 * refused). The fraction of the day is computed from the exact second
 * count and the fraction's correctly rounded value and added to the day
 * once, so the result is the MJD nearest to the time within a rounding.
 * False with `*what` = "malformed time \"TEXT\"" or "time \"TEXT\" out of
 * range" (TEXT cut to 60 characters); *mjd is then untouched.
 */
bool iso_time_to_mjd(const std::string &text, double *mjd, std::string *what);

#endif
