/*
 * stationlist - the reader of station lists and the conversion of a
 * station into the model's record.
 */
#include "stations.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "constants.h"
#include "elements.h"
#include "keplr.h"
#include "textlines.h"
#include "textparse.h"
#include "utf8.h"
#include "vxfiles.h"

namespace {

constexpr size_t STATION_FIELDS = 4;       /* name, latitude, longitude, height */
constexpr double MAX_LATITUDE = 90.0;      /* degrees */
constexpr double MAX_LONGITUDE = 180.0;    /* degrees */
constexpr char COMMENT_CHAR = '#';
constexpr char FIELD_SEPARATOR = ',';

/* Where a line comes from, for messages. */
struct place {
    // Held by reference, so the string must outlive the place.
    const std::string &file;
    long line;
};

/* fault: "FILE:LINE: what" into *message ("WHERE: what" for line 0, a
 * place that is no file); always false. */
bool fault(const place &at, const std::string &what, std::string *message)
{
    *message = at.line == 0 ? at.file + ": " + what : at.file + ":" + std::to_string(at.line) + ": " + what;
    return false;
}

/* The comma-separated fields of `text`, each trimmed. */
std::vector<std::string> split_fields(std::string_view text)
{
    // Empty fields are kept: "a,,b" gives three fields, and an empty text gives one empty field,
    // so the result is never empty. After a trailing comma, start equals the text's size, which
    // substr accepts, and a last empty field is added.
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(FIELD_SEPARATOR, start);
        std::string_view f = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        fields.push_back(vx::trim(std::string(f)));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

/* read_coordinate: one numeric field within [low, high]. */
bool read_coordinate(const place &at, const std::string &field, const char *what, double low, double high,
                     double *value, std::string *message)
{
    if (!vx::parse_decimal(field, value))
        return fault(at, std::string(what) + " \"" + excerpt(field) + "\" is not a number", message);
    // Both ends are accepted, so a latitude of exactly 90 passes. By now *value has been written,
    // so a rejected number can remain in the caller's variable.
    if (*value < low || *value > high) {
        char range[64];
        snprintf(range, sizeof range, " out of range %g to %g", low, high);
        return fault(at, std::string(what) + " " + excerpt(field) + range, message);
    }
    return true;
}

/* read_station_name: UTF-8 of 1 to 19 characters, none a control
 * character. */
bool read_station_name(const place &at, const std::string &field, std::string *name, std::string *message)
{
    for (char c : field)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return fault(at, "station name holds a control character", message);
    if (!vx::utf8_valid(field)) return fault(at, "station name is not valid UTF-8", message);
    size_t characters = vx::utf8_length(field);
    if (characters == 0 || characters > STATION_NAME_MAX)
        return fault(at,
                     "station name \"" + excerpt(field) + "\" must have 1 to " + std::to_string(STATION_NAME_MAX) +
                         " characters, it has " + std::to_string(characters),
                     message);
    *name = field;
    return true;
}

/* Where a station was given, for messages. */
std::string where(const station_site &site)
{
    return site.line > 0 ? site.file + ":" + std::to_string(site.line) : site.file;
}

/* The names of the stations of a list seen so far, with ASCII letters
 * in lower case, and where each is in the list. */
class station_names {
  public:
    explicit station_names(const std::vector<station_site> &sites) : sites_(sites) {}

    /* add: sites[i]; false with the message when a station before it
     * has its name. */
    bool add(size_t i, std::string *message)
    {
        const station_site &site = sites_[i];
        std::string key = site.name;
        for (char &c : key) c = ascii_lower(c);
        auto [it, fresh] = seen_.emplace(std::move(key), i);
        if (fresh) return true;
        *message = where(site) + ": station \"" + excerpt(site.name) + "\" again: the station at " +
                   where(sites_[it->second]) + " has the same name (case ignored)";
        return false;
    }

  private:
    const std::vector<station_site> &sites_;
    std::unordered_map<std::string, size_t> seen_;
};

/* parse_station_line: one station from a line that is not blank once its
 * comment is removed. */
bool parse_station_line(const place &at, std::string_view text, station_site *site, std::string *message)
{
    std::vector<std::string> f = split_fields(text);
    if (f.size() != STATION_FIELDS)
        return fault(at,
                     "expected 4 fields \"name, latitude, longitude, height\", found " + std::to_string(f.size()),
                     message);
    site->file = at.file;
    site->line = at.line;
    // The && chain stops at the first bad field, so the message is about the leftmost one and the
    // later members of *site stay unset.
    return read_station_name(at, f[0], &site->name, message) &&
           read_coordinate(at, f[1], "latitude", -MAX_LATITUDE, MAX_LATITUDE, &site->lat_deg, message) &&
           read_coordinate(at, f[2], "longitude", -MAX_LONGITUDE, MAX_LONGITUDE, &site->lon_deg, message) &&
           read_coordinate(at, f[3], "height", STATION_MIN_HEIGHT, STATION_MAX_HEIGHT, &site->height_m, message);
}

} // namespace

bool read_station_text(const std::string &bytes, const std::string &file, std::vector<station_site> *sites,
                       std::string *message)
{
    line_reader lines(without_utf8_bom(bytes));
    std::string_view line;
    size_t before = sites->size();
    station_names names(*sites);
    for (size_t i = 0; i < before; ++i)
        if (!names.add(i, message)) return false;
    while (lines.next(&line)) {
        place at{file, lines.number()};
        if (line.size() > TEXT_LINE_MAX)
            return fault(at, "line longer than " + std::to_string(TEXT_LINE_MAX) + " characters", message);
        std::string_view text = line.substr(0, line.find(COMMENT_CHAR));
        if (vx::is_blank(std::string(text))) continue;
        station_site site;
        if (!parse_station_line(at, text, &site, message)) return false;
        sites->push_back(std::move(site));
        if (!names.add(sites->size() - 1, message)) return false;
    }
    if (sites->size() == before) {
        *message = file + ": no station in the list";
        return false;
    }
    return true;
}

bool parse_station_argument(const std::string &text, station_site *site, std::string *message)
{
    // The braces matter: they extend the life of the temporary string to that of `at`, whose
    // member is only a reference.
    place at{"--at " + excerpt(text), 0};
    std::vector<std::string> f = split_fields(text);
    // The order differs from a list line: the coordinates come first and the name last.
    if (f.size() < 2 || f.size() > STATION_FIELDS)
        return fault(at, "expected LAT,LON[,HEIGHT_M[,NAME]]", message);
    site->file = "--at";
    site->line = 0;
    site->height_m = 0.0;
    if (!read_coordinate(at, f[0], "latitude", -MAX_LATITUDE, MAX_LATITUDE, &site->lat_deg, message) ||
        !read_coordinate(at, f[1], "longitude", -MAX_LONGITUDE, MAX_LONGITUDE, &site->lon_deg, message))
        return false;
    if (f.size() >= 3 &&
        !read_coordinate(at, f[2], "height", STATION_MIN_HEIGHT, STATION_MAX_HEIGHT, &site->height_m, message))
        return false;
    // A trailing comma, as in "48,11,500,", gives an empty fourth field, which is refused as a
    // name rather than replaced by the default.
    if (f.size() == STATION_FIELDS) return read_station_name(at, f[3], &site->name, message);
    /* Without a name, the place itself as the list would write it. */
    char name[64];
    // "48.2,11.5" becomes "48.2000,11.5000". The longest case, "-90.0000,-180.0000", has 18
    // characters and so fits within 19 uncut.
    snprintf(name, sizeof name, "%.4f,%.4f", site->lat_deg, site->lon_deg);
    site->name = std::string(name).substr(0, STATION_NAME_MAX);
    return true;
}

bool check_station_names(const std::vector<station_site> &sites, std::string *message)
{
    station_names names(sites);
    for (size_t i = 0; i < sites.size(); ++i)
        if (!names.add(i, message)) return false;
    return true;
}

bool read_station_file(const std::string &path, std::vector<station_site> *sites, std::string *message)
{
    std::string bytes;
    if (!read_text_input(path, TEXT_LIST_MAX, &bytes, message)) return false;
    return read_station_text(bytes, path, sites, message);
}

station_record station_from_site(const station_site &site)
{
    station_record rec;
    fill_bytes(static_cast<long>(sizeof rec), 0, &rec);
    /* The record holds 19 bytes: a longer name is cut between characters. */
    memcpy(rec.name, site.name.data(), vx::utf8_cut(site.name, STATION_RECORD_NAME_BYTES));
    rec.lat = site.lat_deg * DEGREES_TO_RADIANS;
    rec.lon = site.lon_deg * DEGREES_TO_RADIANS;
    rec.alt = site.height_m / METRES_PER_KM;
    process_1_station(&rec);
    return rec;
}

station_site site_of_record(const station_record &record)
{
    return {std::string(record.name, sta_name_len(&record)), record.lat * RADIANS_TO_DEGREES,
            record.lon * RADIANS_TO_DEGREES, record.alt * METRES_PER_KM, "VX.QTH", 0};
}
