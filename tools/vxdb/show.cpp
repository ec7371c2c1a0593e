/*
 * show - the "show" command: prints what a VX.ORB or a VX.QTH holds as a
 * table, one line per occupied slot. The kind of file is told by its
 * version text.
 *
 * The values come from a file that may be damaged, so every real number
 * is tested by its bit pattern before it is used in any arithmetic, and a
 * value that is not finite is printed as "nan", "inf" or "-inf".
 */
#include "vxdb.h"

#include <cmath>
#include <cstring>

#include "date.h"
#include "keplr.h"
#include "vxfiles.h"

namespace vxdb {

namespace {

constexpr double MJD_FIRST_CALENDAR = 15385.0;    /* 1 January 1901, 0h */
constexpr double MJD_END_CALENDAR = 88069.0;      /* 1 January 2100, 0h */
constexpr int32_t MJD_OF_DAY_COUNT_ZERO = 15078;  /* MJD = day count K + 15078 */
constexpr double MS_PER_DAY = 86400000.0;
constexpr long long MS_PER_DAY_INT = 86400000;
constexpr long long MS_PER_HOUR = 3600000;
constexpr long long MS_PER_MINUTE = 60000;
constexpr long long MS_PER_SECOND = 1000;
constexpr double METRES_PER_KM = 1000.0;
constexpr size_t GROUP_FIELD_SIZE = 10;           /* bytes of the group field */

/* The text of a value that is not finite, from its bit pattern. */
const char *nonfinite_text(bool nan, bool negative)
{
    if (nan) return "nan";
    return negative ? "-inf" : "inf";
}

/* real_text: `x` printed with printf conversion `conv` ('f' or 'e') in a
 * field of `width` with `prec` decimals; "nan"/"inf"/"-inf" in the same
 * width when it is not finite. */
std::string real_text(double x, int width, int prec, char conv)
{
    char buf[512];
    if (!double_is_finite_bits(x)) {
        bool negative = (double_bits(x) >> 63) != 0;
        snprintf(buf, sizeof buf, "%*s", width, nonfinite_text(double_is_nan_bits(x), negative));
    } else {
        const char format[] = {'%', '*', '.', '*', conv, '\0'};
        snprintf(buf, sizeof buf, format, width, prec, x);
    }
    return buf;
}

/* float_text: as real_text for a single-precision value, which is
 * widened only when it is finite. */
std::string float_text(float x, int width, int prec, char conv)
{
    if (float_is_finite_bits(x)) return real_text(static_cast<double>(x), width, prec, conv);
    uint32_t u = float_bits(x);
    char buf[64];
    snprintf(buf, sizeof buf, "%*s", width, nonfinite_text((u & 0x007FFFFFU) != 0, (u >> 31) != 0));
    return buf;
}

/* degrees_text: an angle stored in radians, printed in degrees. */
std::string degrees_text(double radians, int width, int prec)
{
    double x = double_is_finite_bits(radians) ? radians * RADIANS_TO_DEGREES : radians;
    return real_text(x, width, prec, 'f');
}

/* epoch_text: an MJD as "YYYY-MM-DD HH:MM:SS.sss" UTC, rounded to the
 * millisecond; outside 1901-2099 as "MJD <value>", and "nan"/"inf" when
 * not finite. */
std::string epoch_text(double mjd)
{
    if (!double_is_finite_bits(mjd)) return real_text(mjd, 0, 0, 'f');
    char buf[64];
    if (mjd < MJD_FIRST_CALENDAR || mjd >= MJD_END_CALENDAR) {
        snprintf(buf, sizeof buf, "MJD %.10g", mjd);
        return buf;
    }
    double day = std::floor(mjd);
    long long ms = std::llround((mjd - day) * MS_PER_DAY);
    int32_t k = static_cast<int32_t>(day) - MJD_OF_DAY_COUNT_ZERO;
    if (ms >= MS_PER_DAY_INT) {
        ms -= MS_PER_DAY_INT;
        ++k;
    }
    int32_t d = 0, m = 0, y = 0;
    Datek(k, &d, &m, &y);
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02lld:%02lld:%02lld.%03lld", static_cast<int>(y), static_cast<int>(m),
             static_cast<int>(d), ms / MS_PER_HOUR, ms % MS_PER_HOUR / MS_PER_MINUTE,
             ms % MS_PER_MINUTE / MS_PER_SECOND, ms % MS_PER_SECOND);
    return buf;
}

/* printable: the first `len` bytes of `text`, with control characters
 * replaced by '?'. */
std::string printable(const char *text, size_t len)
{
    std::string out(text, len);
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

/* print_sat_row: one table line for the satellite in slot `slot`. */
void print_sat_row(int slot, const sat_record &s)
{
    std::string group = printable(s.group, strnlen(s.group, GROUP_FIELD_SIZE));
    printf("%4d %-24s %-9s %-23s %s %s %s %s %s %s %s %6d\n", slot, printable(s.name, sat_name_len(&s)).c_str(),
           group.empty() ? "-" : group.c_str(), epoch_text(s.epoch).c_str(), degrees_text(s.inclination, 8, 4).c_str(),
           degrees_text(s.raan, 8, 4).c_str(), real_text(s.eccentricity, 9, 7, 'f').c_str(),
           degrees_text(s.arg_perigee, 8, 4).c_str(), degrees_text(s.mean_anomaly, 8, 4).c_str(),
           real_text(s.mean_motion, 11, 8, 'f').c_str(), float_text(s.decay, 11, 4, 'e').c_str(),
           static_cast<int>(s.epoch_orbit));
}

/* show_orb: prints every slot of a VX.ORB image whose name is not empty. */
void show_orb(const std::string &bytes)
{
    std::vector<sat_record> table(MAXSAT);
    int count = 0;
    const unsigned char *records = reinterpret_cast<const unsigned char *>(bytes.data()) + ORB_VERSION_SIZE;
    for (int i = 0; i < MAXSAT; ++i) {
        decode_sat_stored(records + i * ORB_RECORD_SIZE, &table[static_cast<size_t>(i)]);
        if (table[static_cast<size_t>(i)].name[0] != '\0') ++count;
    }
    printf("VX.ORB version %s, %d satellite%s\n", ORB_VERSION, count, count == 1 ? "" : "s");
    printf("slot %-24s %-9s %-23s %8s %8s %9s %8s %8s %11s %11s %6s\n", "name", "group", "epoch (UTC)", "incl",
           "raan", "ecc", "argp", "anomaly", "rev/day", "decay", "rev");
    for (int i = 0; i < MAXSAT; ++i)
        if (table[static_cast<size_t>(i)].name[0] != '\0') print_sat_row(i, table[static_cast<size_t>(i)]);
}

/* show_qth: prints every slot of a VX.QTH image whose name is not empty:
 * the position in degrees and the height in metres. */
void show_qth(const std::string &bytes)
{
    std::vector<station_record> stations(MAXSTA);
    int count = 0;
    const unsigned char *records = reinterpret_cast<const unsigned char *>(bytes.data()) + QTH_VERSION_SIZE;
    for (int i = 0; i < MAXSTA; ++i) {
        decode_station(records + i * QTH_RECORD_SIZE, &stations[static_cast<size_t>(i)]);
        if (stations[static_cast<size_t>(i)].name[0] != '\0') ++count;
    }
    printf("VX.QTH version %s, %d station%s\n", QTH_VERSION, count, count == 1 ? "" : "s");
    printf("slot %-19s %11s %12s %10s\n", "name", "lat (deg)", "lon (deg)", "height (m)");
    for (int i = 0; i < MAXSTA; ++i) {
        const station_record &s = stations[static_cast<size_t>(i)];
        if (s.name[0] == '\0') continue;
        double height = double_is_finite_bits(s.alt) ? s.alt * METRES_PER_KM : s.alt;
        printf("%4d %-19s %s %s %s\n", i, printable(s.name, sta_name_len(&s)).c_str(),
               degrees_text(s.lat, 11, 6).c_str(), degrees_text(s.lon, 12, 6).c_str(),
               real_text(height, 10, 1, 'f').c_str());
    }
}

/* has_prefix: true when `bytes` starts with the `n` bytes of `text`. */
bool has_prefix(const std::string &bytes, const char *text, size_t n)
{
    return bytes.size() >= n && memcmp(bytes.data(), text, n) == 0;
}

/* check_size: true when the file has the size of its layout; otherwise a
 * message. */
bool check_size(const char *path, const std::string &bytes, const char *what, long expected)
{
    if (bytes.size() == static_cast<size_t>(expected)) return true;
    error_in(path, "a %s file holds %ld bytes, this one %zu", what, expected, bytes.size());
    return false;
}

} // namespace

/* command_show: "vxdb show FILE"; prints the database and returns the
 * exit status. Only complete files of the current layouts are shown. */
int command_show(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "vxdb: show takes one file\n");
        print_usage(stderr);
        return EXIT_FAILED;
    }
    const char *path = argv[1];
    std::string bytes;
    if (!read_whole_file(path, &bytes)) return EXIT_FAILED;
    if (has_prefix(bytes, ORB_VERSION, ORB_VERSION_SIZE)) {
        if (!check_size(path, bytes, "VX.ORB", ORB_FILE_SIZE)) return EXIT_FAILED;
        show_orb(bytes);
    } else if (has_prefix(bytes, QTH_VERSION, QTH_VERSION_SIZE)) {
        if (!check_size(path, bytes, "VX.QTH", QTH_FILE_SIZE)) return EXIT_FAILED;
        show_qth(bytes);
    } else if (has_prefix(bytes, OLD_ORB_VERSION, ORB_VERSION_SIZE)) {
        error_in(path, "VX.ORB of the older layout %s; only layout %s is shown", OLD_ORB_VERSION, ORB_VERSION);
        return EXIT_FAILED;
    } else {
        error_in(path, "neither a VX.ORB (version %s) nor a VX.QTH (version %s)", ORB_VERSION, QTH_VERSION);
        return EXIT_FAILED;
    }
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "vxdb: cannot write the standard output\n");
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace vxdb
