/*
 * make_bench_db - writes the data directory of the whole-run timings:
 * VX.ORB with 198 satellites of mixed orbits taken from an element file
 * (read, converted and encoded by the core, as vxdb does), VX.QTH with
 * one station, and a short vx.ini.
 *
 * Usage: make_bench_db ELEMENT_FILE OUTPUT_DIR
 * Prints the name of the first satellite (slot 2) on standard output.
 *
 * The satellites are picked evenly from four orbit classes, so the
 * database holds the same mix whatever order the element file has:
 * low orbits (group letter l), medium orbits (m), highly eccentric
 * orbits (e) and geostationary orbits (g).
 */
#include <cstdio>
#include <string>
#include <vector>

#include "database.h"
#include "elements.h"
#include "stations.h"
#include "zorvex.h"

namespace {

constexpr int SLOTS_USED = MAXSAT - FIRSTSAT;  /* 198 satellites */
constexpr double LOW_MIN_N = 10.0;             /* rev/day: low orbits from here */
constexpr double ECCENTRIC_MIN_E = 0.3;        /* highly eccentric from here */
constexpr double GEO_MIN_N = 0.9, GEO_MAX_N = 1.1;  /* rev/day of geostationary orbits */
constexpr double MEDIUM_MIN_N = 1.5;           /* rev/day: medium orbits from here */
constexpr double STATION_LAT = 52.0, STATION_LON = 4.5, STATION_HEIGHT = 10.0;  /* deg, deg, m */

/* One orbit class and how many of its satellites the database takes. */
struct orbit_class {
    char letter;
    int wanted;
    std::vector<sat_record> members;
};

/* The class of a satellite (index into the classes), or -1. */
int class_of(const sat_record &s)
{
    if (s.eccentricity >= ECCENTRIC_MIN_E) return 2;
    if (s.mean_motion >= LOW_MIN_N) return 0;
    if (s.mean_motion > GEO_MIN_N && s.mean_motion < GEO_MAX_N) return 3;
    if (s.mean_motion >= MEDIUM_MIN_N) return 1;
    return -1;
}

bool write_bytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

std::string qth_bytes()
{
    station_site site{"BENCH", STATION_LAT, STATION_LON, STATION_HEIGHT, "", 0};
    return encode_qth_image({station_from_site(site)});
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        fputs("usage: make_bench_db ELEMENT_FILE OUTPUT_DIR\n", stderr);
        return 2;
    }
    std::vector<element_set> sets;
    std::string message;
    if (!read_element_file(argv[1], &sets, nullptr, &message)) {
        fprintf(stderr, "make_bench_db: %s\n", message.c_str());
        return 1;
    }
    orbit_class classes[4] = {{'l', 120, {}}, {'m', 36, {}}, {'e', 24, {}}, {'g', 18, {}}};
    for (const element_set &set : sets) {
        sat_record s = sat_from_element_set(set, "");
        int c = class_of(s);
        if (c >= 0) {
            s.group[0] = classes[c].letter;
            classes[c].members.push_back(s);
        }
    }
    std::vector<sat_record> table = cleared_sat_table();
    int next = FIRSTSAT;
    for (const orbit_class &c : classes) {
        size_t n = c.members.size();
        if (n < static_cast<size_t>(c.wanted)) {
            fprintf(stderr, "make_bench_db: only %zu satellites of class %c\n", n, c.letter);
            return 1;
        }
        for (int k = 0; k < c.wanted; ++k)
            table[static_cast<size_t>(next++)] = c.members[static_cast<size_t>(k) * n / static_cast<size_t>(c.wanted)];
    }
    if (next - FIRSTSAT != SLOTS_USED) return 1;
    std::string dir = argv[2];
    if (!write_bytes(dir + "/VX.ORB", encode_orb_image(table)) || !write_bytes(dir + "/VX.QTH", qth_bytes()) ||
        !write_bytes(dir + "/vx.ini", "timezone = UTC\n")) {
        perror(argv[2]);
        return 1;
    }
    printf("%s\n", table[FIRSTSAT].name);
    return 0;
}
