/*
 * stations.h - ground stations as people write them, read from a station
 * list, and their conversion into the records of the orbit model.
 *
 * A station list has one station a line:
 *     name, latitude, longitude, height
 * latitude in degrees north (-90 to 90), longitude in degrees east (-180
 * to 180), height above the ellipsoid in metres (-11000 to 100000); blank
 * lines are skipped and '#' starts a comment that runs to the end of the
 * line. Names are UTF-8 of 1 to 19 characters (as many as VX.QTH holds
 * in ASCII), without control characters, and no two stations of a list
 * have names that are equal when the case of ASCII letters is ignored
 * (as stations are picked by name); the text around each field is
 * trimmed.
 */
#ifndef STATIONS_H
#define STATIONS_H

#include <string>
#include <vector>

#include "zorvex.h"

constexpr size_t STATION_NAME_MAX = 19;   /* characters (UTF-8) of a station name */
constexpr size_t STATION_RECORD_NAME_BYTES = sizeof(station_record::name) - 1; /* of VX.QTH and the model's record */
constexpr double STATION_MIN_HEIGHT = -11000.0;  /* metres, below the deepest sea floor */
constexpr double STATION_MAX_HEIGHT = 100000.0;  /* metres */

/* One station of a list, in the units of the list. */
struct station_site {
    std::string name;
    double lat_deg;     /* geodetic latitude, degrees, north positive */
    double lon_deg;     /* degrees, east positive */
    double height_m;    /* metres above the ellipsoid */
    std::string file;   /* where it was read, for messages */
    long line;          /* its line there */
};

/*
 * read_station_text: appends the stations of `bytes`, the text of the
 * list named `file`, to `sites` in list order. A leading UTF-8
 * byte-order mark is skipped. Returns false with `*message` = "FILE:LINE:
 * what is wrong" at the first faulty line (field count, a name or number
 * that breaks the rules above, a line longer than TEXT_LINE_MAX bytes, a
 * name that one of `sites` already has: see check_station_names), or
 * "FILE: no station in the list" for a list without any.
 */
bool read_station_text(const std::string &bytes, const std::string &file, std::vector<station_site> *sites,
                       std::string *message);

/*
 * parse_station_argument: a station given on the command line as
 * "LAT,LON[,HEIGHT_M[,NAME]]" (degrees north and east, metres; the same
 * ranges and name rules as a list). Without a name it is named by its
 * place ("50.0000,10.0000", cut to 19 characters); without a height it
 * sits on the ellipsoid. False with `*message` = "--at TEXT: what is
 * wrong".
 */
bool parse_station_argument(const std::string &text, station_site *site, std::string *message);

/*
 * check_station_names: whether no two of `sites` have names that are
 * equal when the case of ASCII letters is ignored (vx::same_name_nocase).
 * False with `*message` = "WHERE: station \"NAME\" again: the station at
 * WHERE has the same name (case ignored)" for the first station whose
 * name an earlier one has; WHERE is FILE:LINE, or the file alone for a
 * station of no line (such as "--at").
 */
bool check_station_names(const std::vector<station_site> &sites, std::string *message);

/* read_station_file: read_text_input (regular files and pipes, "-" for
 * standard input, at most TEXT_LIST_MAX bytes), then read_station_text. */
bool read_station_file(const std::string &path, std::vector<station_site> *sites, std::string *message);

/* station_from_site: the record of the orbit model for `site`: name (as
 * many whole characters as STATION_RECORD_NAME_BYTES hold), latitude and
 * longitude in radians (times DEGREES_TO_RADIANS), height in
 * km, and the Earth-fixed values derived by process_1_station; every
 * other field 0. */
station_record station_from_site(const station_site &site);

/* site_of_record: the place of a record of VX.QTH or the model as a
 * station list's site: its name (the record's bytes up to the first
 * NUL), latitude and longitude in degrees (times RADIANS_TO_DEGREES),
 * height in metres; file "VX.QTH" and line 0 for messages. */
station_site site_of_record(const station_record &record);

#endif
