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
#include <string>
#include <vector>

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
    int line;                  /* line (or record) where it starts there */
};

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
 * each set line must then be exactly 69 characters. Returns false with
 * `*message` = "FILE:LINE: what is wrong" at the first fault (form,
 * checksum, a field that is not a number or out of range, a name that is
 * empty, longer than 59 characters or holds a control character, line 1
 * and 2 of differing catalogue numbers); `sets` then holds the sets
 * before the fault.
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

/* read_element_text: appends the sets of `bytes` (the text of the file
 * named `file`) to `sets`. Returns false with `*message` = "FILE:LINE:
 * what is wrong" (or "FILE: what" where no line applies) at the first
 * fault; with skip_bad, each set left out adds one such text to
 * `*warnings` instead (warnings may be null otherwise). */
bool read_element_text(const std::string &bytes, const std::string &file, std::vector<element_set> *sets,
                       std::vector<std::string> *warnings, std::string *message,
                       const element_read_options &options = {});

/* Largest element file read, in bytes: far above any real catalogue. */
constexpr size_t ELEMENT_FILE_MAX = size_t{1} << 30;

/* read_text_input: the bytes of the file at `path` ("-" is standard
 * input), which must be a regular file or a pipe; at most `limit` bytes.
 * False with `*message` = "PATH: what" when it cannot be opened or read,
 * is another kind of file, or is larger than the limit. */
bool read_text_input(const std::string &path, size_t limit, std::string *bytes, std::string *message);

/* read_element_file: read_text_input with ELEMENT_FILE_MAX, then
 * read_element_text. */
bool read_element_file(const std::string &path, std::vector<element_set> *sets, std::vector<std::string> *warnings,
                       std::string *message, const element_read_options &options = {});

/* The MJD (UTC) of a two-line epoch: two-digit year and day of the year,
 * 1.0 at 0h on 1 January. */
double tle_epoch_to_mjd(int two_digit_year, double day_of_year);

/* The catalogue number of columns 3-7 of a set line: five digits (spaces
 * before them allowed) or the Alpha-5 form; 0 when malformed. */
uint64_t tle_catalog_number(const std::string &field);

#endif
