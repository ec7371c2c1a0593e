/*
 * show - the "show" command: prints what a VX.ORB (either layout) or a
 * VX.QTH holds as a table, one line per occupied slot, with the age of
 * each element set. The kind of file is told by its version text.
 *
 * The values come from a file that may be damaged, so every real number
 * is tested by its bit pattern before it is used in any arithmetic, and a
 * value that is not finite is printed as "nan", "inf" or "-inf".
 */
#include "vxdb.h"

#include <cmath>
#include <cstring>

#include "constants.h"
#include "database.h"
#include "elementage.h"
#include "keplr.h"
#include "textlines.h"
#include "timetext.h"
#include "vxfiles.h"

namespace vxdb {

namespace {

constexpr int EPOCH_DECIMALS = 3;                 /* the epoch to the millisecond */
constexpr double AGE_FIXED_MAX = 1.0e7;           /* days; larger ages in exponent form */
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

/* printable: the first `len` bytes of `text`, with control characters
 * replaced by '?'. */
std::string printable(const char *text, size_t len)
{
    std::string out(text, len);
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

/* age_text: the age in days at `at` of an epoch, and " old" when the set
 * is older than its limit. */
std::string age_text(const sat_record &s, double at)
{
    if (!double_is_finite_bits(s.epoch)) return real_text(s.epoch, 9, 1, 'f');
    double age = element_age(s.epoch, at);
    std::string text = real_text(age, 9, std::fabs(age) < AGE_FIXED_MAX ? 1 : 2, std::fabs(age) < AGE_FIXED_MAX ? 'f' : 'e');
    if (double_is_finite_bits(s.mean_motion) && elements_old(s.epoch, s.mean_motion, at)) text += " old";
    return text;
}

/* print_sat_row: one table line for the satellite in slot `slot`. */
void print_sat_row(int slot, const sat_record &s, double at)
{
    std::string group = printable(s.group, strnlen(s.group, GROUP_FIELD_SIZE));
    out("%4d %-24s %-9s %-23s %s %s %s %s %s %s %s %6d %s\n", slot, printable(s.name, sat_name_len(&s)).c_str(),
        group.empty() ? "-" : group.c_str(), utc_time_text(s.epoch, EPOCH_DECIMALS).c_str(),
        degrees_text(s.inclination, 8, 4).c_str(), degrees_text(s.raan, 8, 4).c_str(),
        real_text(s.eccentricity, 9, 7, 'f').c_str(), degrees_text(s.arg_perigee, 8, 4).c_str(),
        degrees_text(s.mean_anomaly, 8, 4).c_str(), real_text(s.mean_motion, 11, 8, 'f').c_str(),
        float_text(s.decay, 11, 4, 'e').c_str(), static_cast<int>(s.epoch_orbit), age_text(s, at).c_str());
}

/* show_orb: prints every slot of a VX.ORB table whose name is not empty. */
void show_orb(const char *version, const std::vector<sat_record> &table, double at)
{
    int count = 0, old = 0;
    for (const sat_record &s : table)
        if (s.name[0] != '\0') {
            ++count;
            if (double_is_finite_bits(s.epoch) && double_is_finite_bits(s.mean_motion) &&
                elements_old(s.epoch, s.mean_motion, at))
                ++old;
        }
    out("VX.ORB version %s, %s; ages at %s UTC\n", version, counted(count, "satellite").c_str(),
        utc_time_text(at, 0).c_str());
    out("slot %-24s %-9s %-23s %8s %8s %9s %8s %8s %11s %11s %6s %9s\n", "name", "group", "epoch (UTC)", "incl",
        "raan", "ecc", "argp", "anomaly", "rev/day", "decay", "rev", "age (d)");
    for (int i = 0; i < MAXSAT; ++i)
        if (table[static_cast<size_t>(i)].name[0] != '\0') print_sat_row(i, table[static_cast<size_t>(i)], at);
    if (old > 0)
        out("%s older than the age limit (%g days above %g rev/day, %g days otherwise): refresh with vxdb orb "
            "--update\n",
            counted(old, "set").c_str(), LOW_ORBIT_AGE_LIMIT, LOW_ORBIT_MIN_MEAN_MOTION, HIGH_ORBIT_AGE_LIMIT);
}

/* show_qth: prints every slot of a VX.QTH whose name is not empty: the
 * position in degrees and the height in metres. */
void show_qth(const std::vector<station_record> &stations)
{
    int count = 0;
    for (const station_record &s : stations) count += s.name[0] != '\0' ? 1 : 0;
    out("VX.QTH version %s, %s\n", QTH_VERSION, counted(count, "station").c_str());
    out("slot %-19s %11s %12s %10s\n", "name", "lat (deg)", "lon (deg)", "height (m)");
    for (int i = 0; i < MAXSTA; ++i) {
        const station_record &s = stations[static_cast<size_t>(i)];
        if (s.name[0] == '\0') continue;
        double height = double_is_finite_bits(s.alt) ? s.alt * METRES_PER_KM : s.alt;
        out("%4d %-19s %s %s %s\n", i, printable(s.name, sta_name_len(&s)).c_str(), degrees_text(s.lat, 11, 6).c_str(),
            degrees_text(s.lon, 12, 6).c_str(), real_text(height, 10, 1, 'f').c_str());
    }
}

/* parse_show_arguments: "[--at TIME] FILE" after the word "show". */
bool parse_show_arguments(int argc, char **argv, const char **path, double *at)
{
    *path = nullptr;
    *at = clock_mjd();
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--at") == 0) {
            if (i + 1 >= argc) return usage_error("--at needs a time");
            if (!read_at_time(argv[++i], at)) return false;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return usage_error("unknown option " + excerpt(argv[i]));
        } else if (*path != nullptr) {
            return usage_error("show takes one file");
        } else {
            *path = argv[i];
        }
    }
    return *path != nullptr || usage_error("show needs a file");
}

} // namespace

/* command_show: "vxdb show [--at TIME] FILE"; returns the exit status. */
int command_show(int argc, char **argv)
{
    const char *path = nullptr;
    double at = 0.0;
    if (!parse_show_arguments(argc, argv, &path, &at) || path == nullptr) return EXIT_FAILED;
    std::string bytes, message;
    if (!read_database_file(path, &bytes, &message)) {
        error(message);
        return EXIT_FAILED;
    }
    database_kind kind = kind_of_database(bytes);
    if (kind == database_kind::orb || kind == database_kind::old_orb) {
        std::vector<sat_record> table;
        if (!decode_orb_image(bytes, path, &table, &message, false)) {
            error(message);
            return EXIT_FAILED;
        }
        show_orb(kind == database_kind::orb ? ORB_VERSION : OLD_ORB_VERSION, table, at);
    } else if (kind == database_kind::qth) {
        std::vector<station_record> stations;
        if (!decode_qth_image(bytes, path, &stations, &message, false)) {
            error(message);
            return EXIT_FAILED;
        }
        show_qth(stations);
    } else {
        error_in(path, "neither a VX.ORB (version %s) nor a VX.QTH (version %s)", ORB_VERSION, QTH_VERSION);
        return EXIT_FAILED;
    }
    return finish_output() ? EXIT_OK : EXIT_FAILED;
}

} // namespace vxdb
