/*
 * make_bench_db - writes the data directory of the whole-run timings:
 * VX.ORB with 198 satellites of mixed orbits taken from a three-line
 * element file, VX.QTH with one station, and a short vx.ini.
 *
 * Usage: make_bench_db ELEMENT_FILE OUTPUT_DIR
 * Prints the name of the first satellite (slot 2) on standard output.
 *
 * The satellites are picked evenly from four orbit classes, so the
 * database holds the same mix whatever order the element file has:
 * low orbits (group letter l), medium orbits (m), highly eccentric
 * orbits (e) and geostationary orbits (g).
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "keplr.h"
#include "vxfiles.h"
#include "zorvex.h"

namespace {

constexpr double DEG = 0.017453292519943295;   /* radians per degree */
constexpr int SLOTS_USED = MAXSAT - FIRSTSAT;  /* 198 satellites */
constexpr double LOW_MIN_N = 10.0;             /* rev/day: low orbits from here */
constexpr double ECCENTRIC_MIN_E = 0.3;        /* highly eccentric from here */
constexpr double GEO_MIN_N = 0.9, GEO_MAX_N = 1.1;  /* rev/day of geostationary orbits */
constexpr double MEDIUM_MIN_N = 1.5;           /* rev/day: medium orbits from here */
constexpr double STATION_LAT = 52.0, STATION_LON = 4.5, STATION_ALT = 0.01;  /* deg, deg, km */

/* One orbit class and how many of its satellites the database takes. */
struct orbit_class {
    char letter;
    int wanted;
    std::vector<sat_record> members;
};

/* The MJD of 1 January of `year` (1901..2099). */
long mjd_of_new_year(long year)
{
    return 367 * year - 7 * year / 4 + 275 / 9 + 1 - 678987;
}

/* The value of columns [from, from + len) of a TLE line, 1-based. */
double field(const std::string &line, size_t from, size_t len)
{
    if (line.size() < from - 1) return 0.0;
    return atof(line.substr(from - 1, len).c_str());
}

/* A cleared record holding the elements of one TLE (name, line 1, line 2). */
sat_record sat_from_tle(std::string name, const std::string &l1, const std::string &l2)
{
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) name.pop_back();
    sat_record s;
    clear_sat(&s);
    strncpy(s.name, name.c_str(), sizeof s.name - 1);
    double yyddd = field(l1, 19, 14);
    long yy = static_cast<long>(yyddd / 1000.0);
    long year = yy < 57 ? 2000 + yy : 1900 + yy;
    s.epoch = static_cast<double>(mjd_of_new_year(year) - 1) + (yyddd - 1000.0 * static_cast<double>(yy));
    s.decay = static_cast<float>(field(l1, 34, 10));
    s.inclination = field(l2, 9, 8) * DEG;
    s.raan = field(l2, 18, 8) * DEG;
    s.eccentricity = atof(("0." + l2.substr(26, 7)).c_str());
    s.arg_perigee = field(l2, 35, 8) * DEG;
    s.mean_anomaly = field(l2, 44, 8) * DEG;
    s.mean_motion = field(l2, 53, 11);
    memset(s.pair_key, 0xFF, sizeof s.pair_key);
    return s;
}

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

std::string orb_bytes(const std::vector<sat_record> &chosen)
{
    std::string bytes(ORB_VERSION, ORB_VERSION_SIZE);
    for (int i = 0; i < MAXSAT; ++i) {
        sat_record s;
        clear_sat(&s);
        if (i >= FIRSTSAT && i - FIRSTSAT < static_cast<int>(chosen.size())) s = chosen[static_cast<size_t>(i - FIRSTSAT)];
        unsigned char b[ORB_RECORD_SIZE];
        encode_sat_stored(&s, b);
        bytes.append(reinterpret_cast<const char *>(b), sizeof b);
    }
    return bytes;
}

std::string qth_bytes()
{
    std::string bytes(QTH_VERSION "\0", QTH_VERSION_SIZE);
    for (int i = 0; i < MAXSTA; ++i) {
        station_record st;
        memset(&st, 0, sizeof st);
        if (i == 0) {
            strcpy(st.name, "BENCH");
            st.lat = STATION_LAT * DEG;
            st.lon = STATION_LON * DEG;
            st.alt = STATION_ALT;
            process_1_station(&st);
        }
        unsigned char b[QTH_RECORD_SIZE];
        encode_station(&st, b);
        bytes.append(reinterpret_cast<const char *>(b), sizeof b);
    }
    return bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        fputs("usage: make_bench_db ELEMENT_FILE OUTPUT_DIR\n", stderr);
        return 2;
    }
    FILE *in = fopen(argv[1], "r");
    if (in == nullptr) {
        perror(argv[1]);
        return 1;
    }
    orbit_class classes[4] = {{'l', 120, {}}, {'m', 36, {}}, {'e', 24, {}}, {'g', 18, {}}};
    std::vector<std::string> lines;
    char buf[256];
    while (fgets(buf, sizeof buf, in) != nullptr) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    fclose(in);
    for (size_t i = 0; i + 2 < lines.size(); i += 3) {
        if (lines[i + 1].rfind("1 ", 0) != 0 || lines[i + 2].rfind("2 ", 0) != 0) return 1;
        sat_record s = sat_from_tle(lines[i], lines[i + 1], lines[i + 2]);
        int c = class_of(s);
        if (c >= 0) {
            s.group[0] = classes[c].letter;
            classes[c].members.push_back(s);
        }
    }
    std::vector<sat_record> chosen;
    for (const orbit_class &c : classes) {
        size_t n = c.members.size();
        if (n < static_cast<size_t>(c.wanted)) {
            fprintf(stderr, "make_bench_db: only %zu satellites of class %c\n", n, c.letter);
            return 1;
        }
        for (int k = 0; k < c.wanted; ++k) chosen.push_back(c.members[static_cast<size_t>(k) * n / static_cast<size_t>(c.wanted)]);
    }
    if (static_cast<int>(chosen.size()) != SLOTS_USED) return 1;
    std::string dir = argv[2];
    if (!write_bytes(dir + "/VX.ORB", orb_bytes(chosen)) || !write_bytes(dir + "/VX.QTH", qth_bytes()) ||
        !write_bytes(dir + "/vx.ini", "timezone = UTC\n")) {
        perror(argv[2]);
        return 1;
    }
    printf("%s\n", chosen[0].name);
    return 0;
}
