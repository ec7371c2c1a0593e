/*
 * qth - the "qth" command: builds a VX.QTH (layout 0.80) from a station
 * list (the core's reader: stationdesc.h; VX.QTH keeps the four
 * fields of each line). The first station goes to slot
 * 0, the program's default station.
 */
#include "vxdb.h"

#include <cstring>

#include "database.h"
#include "stationdesc.h"
#include "stations.h"
#include "textlines.h"

namespace vxdb {

namespace {

constexpr const char *DEFAULT_QTH_NAME = "VX.QTH";  /* output in the current directory */

/* parse_qth_arguments: "[-o FILE] STATIONFILE" after the word "qth". */
bool parse_qth_arguments(int argc, char **argv, const char **output, const char **input)
{
    *output = DEFAULT_QTH_NAME;
    *input = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            *output = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return usage_error("unknown option or missing value: " + excerpt(argv[i]));
        } else if (*input != nullptr) {
            return usage_error("qth takes one station file");
        } else {
            *input = argv[i];
        }
    }
    if (*input != nullptr) return true;
    return usage_error("no station file given");
}

/* check_stations: at most 50, each name within the 19 bytes of the
 * layout (the reader has refused two of one name). */
bool check_stations(const std::vector<station_site> &sites)
{
    for (size_t i = 0; i < sites.size(); ++i) {
        const station_site &s = sites[i];
        if (s.name.size() > STATION_RECORD_NAME_BYTES) {
            error(s.file + ":" + std::to_string(s.line) + ": station name \"" + s.name + "\" has " +
                  std::to_string(s.name.size()) + " bytes in UTF-8; VX.QTH holds at most " +
                  std::to_string(STATION_RECORD_NAME_BYTES) + " bytes");
            return false;
        }
        if (i == static_cast<size_t>(MAXSTA)) {
            error(s.file + ":" + std::to_string(s.line) + ": more than " + std::to_string(MAXSTA) +
                  " stations; VX.QTH holds at most " + std::to_string(MAXSTA));
            return false;
        }
    }
    return true;
}

} // namespace

/* command_qth: "vxdb qth [-o FILE] STATIONFILE"; writes the station
 * database and returns the exit status. */
int command_qth(int argc, char **argv)
{
    const char *output = nullptr, *input = nullptr;
    if (!parse_qth_arguments(argc, argv, &output, &input) || output == nullptr || input == nullptr) return EXIT_FAILED;
    if (same_existing_file(output, input)) {
        error_in(output, "output file is also the input file %s", input);
        return EXIT_FAILED;
    }
    std::vector<station_desc> descs;
    std::string message;
    if (!read_station_desc_file(input, &descs, &message)) {
        error(message);
        return EXIT_FAILED;
    }
    std::vector<station_site> sites;
    size_t described = 0;
    for (const station_desc &d : descs) {
        sites.push_back(d.site);
        if (describes_more(d)) ++described;
    }
    /* VX.QTH keeps a station's place alone: say what it leaves out, as
     * vxpass --stations FILE keeps it and VX.QTH would not. */
    if (described > 0)
        note(std::string(input) + ": VX.QTH keeps each station's name and place only; what " +
             counted(static_cast<long>(described), "station") +
             " can do (antennas=, mask=, min_el=, setup=, sats=) is not stored: give vxpass --stations " + input +
             " to use it");
    if (!check_stations(sites)) return EXIT_FAILED;
    std::vector<station_record> stations;
    stations.reserve(sites.size());
    for (const station_site &s : sites) stations.push_back(station_from_site(s));
    db_target target;
    if (!open_target(output, &target) || !commit_target(&target, encode_qth_image(stations))) return EXIT_FAILED;
    note(std::string(output) + ": " + counted(static_cast<long>(stations.size()), "station") + " written");
    return EXIT_OK;
}

} // namespace vxdb
