/*
 * stationdesc.h - ground stations as a network schedules them: the
 * station list of stations.h, each line optionally followed by what the
 * station can do.
 *
 * A line is today's four fields, then any of these KEY=VALUE fields, in
 * any order, each at most once:
 *     name, latitude, longitude, height[, KEY=VALUE ...]
 *     antennas=N     passes the station can take at once, 1 to
 *                    STATION_ANTENNAS_MAX (default 1)
 *     mask=AZ:EL,... its horizon mask (horizonmask.h); the pairs go on
 *                    across the commas that follow, up to the next KEY=
 *     min_el=DEG     only passes whose culmination reaches this
 *                    elevation, -90 to 90 (default none)
 *     setup=S        seconds an antenna needs between two passes
 *                    (turning back to the next rise), 0 to 86400
 *                    (default STATION_SETUP_DEFAULT_S)
 *     sats=A,B,...   the satellites it may serve, by name (case ignored)
 *                    or catalogue number; the names go on across the
 *                    commas that follow, up to the next KEY= (default
 *                    every satellite)
 * For example
 *     Svalbard, 78.2300, 15.4077, 500, antennas=3, mask=0:5,90:12,180:3,270:8, setup=120
 * A field after the fourth holds '=' or follows a list (mask, sats);
 * keys are lower case. A satellite name that holds a comma or an '='
 * cannot be listed in sats= (its catalogue number can).
 */
#ifndef STATIONDESC_H
#define STATIONDESC_H

#include <string>
#include <vector>

#include "horizonmask.h"
#include "stations.h"

constexpr int STATION_ANTENNAS_MAX = 64;         /* antennas of one station */
constexpr double STATION_SETUP_DEFAULT_S = 60.0; /* seconds between two passes on one antenna */
constexpr double STATION_SETUP_MAX_S = 86400.0;  /* a day */

/* A station of a network. */
struct station_desc {
    station_site site;                  /* the four fields, as read_station_text reads them */
    int antennas = 1;
    horizon_mask mask;                  /* empty: none */
    bool has_min_el = false;
    double min_el_deg = -90.0;          /* when has_min_el */
    double setup_s = STATION_SETUP_DEFAULT_S;
    std::vector<std::string> sats;      /* names or catalogue numbers as written; empty: every satellite */
};

/*
 * read_station_descs: the stations of a station list with their KEY=VALUE
 * fields, in list order, appended to *out.
 *
 * Given:
 *   bytes  the list's text
 *   file   its name, for messages
 * Returned:
 *   out      the stations, after those it held already, whose names the
 *            list's must not repeat (check_station_names: stations given
 *            otherwise, such as --at, come first)
 *   message  on failure, "FILE:LINE: what is wrong"
 * Notes:
 *   1. The four leading fields of every line are read by
 *      read_station_text, so they obey its rules and messages, line
 *      numbers included; a line of more than TEXT_LINE_MAX bytes fails
 *      before.
 *   2. A field after the fourth that is not KEY=VALUE (and continues no
 *      list), an unknown or repeated key, or a value out of its range
 *      fails the line: "FILE:LINE: antennas: \"0\" is not a whole number
 *      1 to 64", "FILE:LINE: mask: azimuths must increase: 90 after 180".
 */
bool read_station_descs(const std::string &bytes, const std::string &file, std::vector<station_desc> *out,
                        std::string *message);

/* read_station_desc_file: read_text_input (regular files, pipes, "-", at
 * most TEXT_LIST_MAX bytes), then read_station_descs. */
bool read_station_desc_file(const std::string &path, std::vector<station_desc> *out, std::string *message);

/* describes_more: whether a station says more than its four fields: any
 * KEY=VALUE other than the defaults (what VX.QTH cannot keep). */
bool describes_more(const station_desc &d);

/* station_serves: whether the station may serve the satellite of this
 * name and catalogue number (0: none): true without a sats= list, else
 * when an entry is the name (case ignored) or the number. */
bool station_serves(const station_desc &station, const std::string &sat_name, unsigned long long catalog_number);

#endif
