/*
 * qth - the "qth" command: builds a VX.QTH (layout 0.80) from a text list
 * of stations, one per line:
 *     name, latitude, longitude, height
 * with the latitude in degrees (north positive), the longitude in degrees
 * (east positive) and the height above the ellipsoid in metres. Blank
 * lines are skipped and '#' starts a comment that runs to the end of the
 * line. The first station goes to slot 0, the program's default station.
 */
#include "vxdb.h"

#include <cstring>

#include "keplr.h"
#include "vxfiles.h"

namespace vxdb {

namespace {

constexpr const char *DEFAULT_QTH_NAME = "VX.QTH";  /* output in the current directory */
constexpr size_t STATION_FIELDS = 4;                /* name, latitude, longitude, height */
constexpr double MAX_LATITUDE = 90.0;               /* degrees */
constexpr double MAX_LONGITUDE = 180.0;             /* degrees */
constexpr double MIN_HEIGHT = -11000.0;             /* metres, below the deepest sea floor */
constexpr double MAX_HEIGHT = 100000.0;             /* metres */
constexpr double METRES_PER_KM = 1000.0;
constexpr char COMMENT_CHAR = '#';
constexpr char FIELD_SEPARATOR = ',';

/* One station of the list, as written. */
struct station_entry {
    int line;
    std::string name;
    double lat_deg, lon_deg, height_m;
};

/* split_fields: the comma-separated fields of `text`, each trimmed. */
std::vector<std::string> split_fields(const std::string &text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(FIELD_SEPARATOR, start);
        fields.push_back(trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

/* read_coordinate: parses one numeric field and checks it against
 * [low, high]; reports the field by `what`. */
bool read_coordinate(const char *path, int line, const std::string &field, const char *what, double low,
                     double high, double *value)
{
    if (!parse_decimal(field, value)) {
        error_at(path, line, "%s \"%s\" is not a number", what, field.c_str());
        return false;
    }
    if (*value < low || *value > high) {
        error_at(path, line, "%s %s out of range %g to %g", what, field.c_str(), low, high);
        return false;
    }
    return true;
}

/* read_station_name: the name field: 1 to 19 printable characters. */
bool read_station_name(const char *path, int line, const std::string &field, std::string *name)
{
    for (char c : field)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            error_at(path, line, "station name holds a control character");
            return false;
        }
    if (field.empty() || field.size() > STATION_NAME_MAX) {
        error_at(path, line, "station name \"%s\" must have 1 to %zu characters, it has %zu", field.c_str(),
                 STATION_NAME_MAX, field.size());
        return false;
    }
    *name = field;
    return true;
}

/* parse_station_line: reads one station from the text of a line that is
 * not blank once its comment is removed. */
bool parse_station_line(const char *path, int line, const std::string &text, station_entry *st)
{
    std::vector<std::string> f = split_fields(text);
    if (f.size() != STATION_FIELDS) {
        error_at(path, line, "expected 4 fields \"name, latitude, longitude, height\", found %zu", f.size());
        return false;
    }
    st->line = line;
    return read_station_name(path, line, f[0], &st->name) &&
           read_coordinate(path, line, f[1], "latitude", -MAX_LATITUDE, MAX_LATITUDE, &st->lat_deg) &&
           read_coordinate(path, line, f[2], "longitude", -MAX_LONGITUDE, MAX_LONGITUDE, &st->lon_deg) &&
           read_coordinate(path, line, f[3], "height", MIN_HEIGHT, MAX_HEIGHT, &st->height_m);
}

/* read_station_list: all stations of the file at `path`, in file order;
 * more than 50 is an error at the first that does not fit, and so is a
 * list without any station (slot 0 would hold no station). */
bool read_station_list(const char *path, std::vector<station_entry> *stations)
{
    std::string bytes;
    if (!read_whole_file(path, &bytes)) return false;
    for (const text_line &line : split_lines(bytes)) {
        std::string text = line.text.substr(0, line.text.find(COMMENT_CHAR));
        if (is_blank(text)) continue;
        station_entry st;
        if (!parse_station_line(path, line.number, text, &st)) return false;
        if (stations->size() == static_cast<size_t>(MAXSTA)) {
            error_at(path, line.number, "more than %d stations; VX.QTH holds at most %d", MAXSTA, MAXSTA);
            return false;
        }
        stations->push_back(st);
    }
    if (stations->empty()) {
        error_in(path, "no station in the list");
        return false;
    }
    return true;
}

/* make_station: the whole record of one station: name, position in
 * radians and km, and the derived fields computed as the program
 * computes them for its default station; the other fields are 0. */
station_record make_station(const station_entry &st)
{
    station_record rec;
    fill_bytes(static_cast<long>(sizeof rec), 0, &rec);
    memcpy(rec.name, st.name.data(), st.name.size());
    rec.lat = st.lat_deg * DEGREES_TO_RADIANS;
    rec.lon = st.lon_deg * DEGREES_TO_RADIANS;
    rec.alt = st.height_m / METRES_PER_KM;
    process_1_station(&rec);
    return rec;
}

/* encode_qth: the bytes of a whole VX.QTH: the version text with its NUL
 * and 50 records, those after the last station all zero. */
std::string encode_qth(const std::vector<station_entry> &stations)
{
    std::string bytes(static_cast<size_t>(QTH_FILE_SIZE), '\0');
    memcpy(bytes.data(), QTH_VERSION, strlen(QTH_VERSION));
    for (size_t i = 0; i < stations.size(); ++i) {
        station_record rec = make_station(stations[i]);
        unsigned char *b = reinterpret_cast<unsigned char *>(bytes.data()) + QTH_VERSION_SIZE + i * QTH_RECORD_SIZE;
        encode_station(&rec, b);
    }
    return bytes;
}

/* parse_qth_arguments: "[-o FILE] STATIONFILE" after the word "qth". */
bool parse_qth_arguments(int argc, char **argv, const char **output, const char **input)
{
    *output = DEFAULT_QTH_NAME;
    *input = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            *output = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            fprintf(stderr, "vxdb: unknown option or missing value: %s\n", argv[i]);
            print_usage(stderr);
            return false;
        } else if (*input != nullptr) {
            fprintf(stderr, "vxdb: qth takes one station file\n");
            print_usage(stderr);
            return false;
        } else {
            *input = argv[i];
        }
    }
    if (*input != nullptr) return true;
    fprintf(stderr, "vxdb: no station file given\n");
    print_usage(stderr);
    return false;
}

} // namespace

/* command_qth: "vxdb qth [-o FILE] STATIONFILE"; writes the station
 * database and returns the exit status. */
int command_qth(int argc, char **argv)
{
    const char *output = nullptr, *input = nullptr;
    if (!parse_qth_arguments(argc, argv, &output, &input)) return EXIT_FAILED;
    if (same_existing_file(output, input)) {
        error_in(output, "output file is also the input file %s", input);
        return EXIT_FAILED;
    }
    std::vector<station_entry> stations;
    if (!read_station_list(input, &stations)) return EXIT_FAILED;
    if (!write_file_atomic(output, encode_qth(stations))) return EXIT_FAILED;
    return EXIT_OK;
}

} // namespace vxdb
