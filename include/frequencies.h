/*
 * frequencies.h - the frequency file of a follow session: for each
 * satellite one or more modes of its radio link, and its priority; and
 * the priority file, which gives priorities alone.
 *
 * A frequency file is CSV with a header row naming its columns in any
 * order (case ignored), then a row per mode; lines whose first field
 * starts with '#' are comments, blank lines are skipped:
 *
 *     satellite,mode,downlink,uplink,inverting,priority
 *     ISS (ZARYA),FM voice,437.800,145.990,,2
 *     ISS (ZARYA),APRS,145.825,145.825,,
 *     43017,FM,145.960,435.250,,
 *     JAS-2 (FO-29),SSB,435.800-435.900,145.900-146.000,yes,1
 *
 *   satellite  a whole name (case ignored) or a catalogue number
 *   mode       the mode's label, which --mode picks (case ignored)
 *   downlink   MHz at the satellite: one frequency, or LOW-HIGH, the
 *              passband of a linear transponder
 *   uplink     MHz: one frequency, or LOW-HIGH with a downlink passband
 *              (of the same width, within 1 kHz); may be empty
 *   inverting  yes or no: whether the transponder inverts (the uplink's
 *              low edge comes down at the downlink's high edge); given
 *              for two passbands, and only then
 *   priority   a number from -1000000 to 1000000: where passes of two
 *              satellites overlap, the higher priority is followed; the
 *              same on every row of a satellite, or on one of them
 *
 * satellite, mode and downlink or uplink are needed on every row. A
 * satellite's first row is its mode unless --mode picks another.
 *
 * A priority file has the columns satellite and priority alone, a row per
 * satellite.
 */
#ifndef FREQUENCIES_H
#define FREQUENCIES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "track.h"

constexpr double LINK_MHZ_MIN = 0.001;       /* 1 kHz, the lowest frequency of a row */
constexpr double LINK_MHZ_MAX = 300000.0;    /* 300 GHz */
constexpr double PRIORITY_MAX = 1e6;         /* largest priority (and the lowest is -PRIORITY_MAX) */
constexpr double PASSBAND_WIDTH_SLACK_HZ = 1000.0;  /* how far the two passbands' widths may differ */
constexpr size_t MODE_LABEL_MAX = 32;        /* characters of a mode's label */

/* One row: a mode of a satellite, or a satellite's priority. */
struct link_entry {
    std::string satellite;      /* name or catalogue number, as written */
    link_plan link;             /* empty in a priority file */
    bool has_priority = false;
    double priority = 0.0;
    std::string where;          /* "FILE:LINE", for messages */
};

/*
 * read_link_text: the rows of a frequency file (priorities_only false)
 * or a priority file (true), in file order.
 *
 * Given:    bytes  the text (a leading UTF-8 byte-order mark is skipped)
 *           file   its name, for messages
 * Returned: *out   the rows
 *           on failure, *message "FILE:LINE: what": an unknown column or
 *           one given twice, a row with another number of fields than
 *           the header, a value out of its form or range (see above), a
 *           row without satellite, mode or a frequency, inverting missing
 *           for or given without two passbands, passbands of different
 *           widths, a satellite's mode given twice (case ignored), a line
 *           longer than TEXT_LINE_MAX bytes; "FILE: no row" for a file
 *           without any. In a priority file: a column other than
 *           satellite and priority, a row without a priority, a
 *           satellite given twice.
 */
bool read_link_text(const std::string &bytes, const std::string &file, bool priorities_only,
                    std::vector<link_entry> *out, std::string *message);

/* read_link_file: read_text_input (regular files, pipes, "-", at most
 * TEXT_LIST_MAX bytes), then read_link_text. */
bool read_link_file(const std::string &path, bool priorities_only, std::vector<link_entry> *out,
                    std::string *message);

/* What the rows give each satellite of a session. */
struct satellite_links {
    std::vector<link_plan> links;    /* per satellite; empty where no row names it */
    std::vector<double> priorities;  /* per satellite; 0 where none is given */
    bool any_priority = false;       /* some row gave a priority */
    std::vector<std::string> notes;  /* satellites without the mode asked for, which keep their first */
};

/*
 * links_for_satellites: the link and priority of each satellite from the
 * rows naming it (by whole name, case ignored, or catalogue number, as
 * names_satellite matches): the mode labelled `mode` (case ignored; empty:
 * its first row), or, when it has no such mode, its first row and a note.
 *
 * Given:    modes       rows of a frequency file (may be empty)
 *           priorities  rows of a priority file (may be empty), which take
 *                       the place of the frequency file's priorities
 *           sats        (name, catalogue number or 0) of each satellite
 *           mode        the label asked for, or empty
 * Returned: *out; false with *message for a mode that no row of a
 *           followed satellite has ("--mode X: no satellite followed has
 *           it (their modes: A, B)") and for two rows of one satellite
 *           giving different priorities.
 */
bool links_for_satellites(const std::vector<link_entry> &modes, const std::vector<link_entry> &priorities,
                          const std::vector<std::pair<std::string, uint64_t>> &sats, const std::string &mode,
                          satellite_links *out, std::string *message);

#endif
