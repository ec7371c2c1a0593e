/*
 * fuzz_finder - the pass finder and the report on arbitrary element sets,
 * stations and reference times, over short windows.
 *
 * Input layout (little-endian, raw IEEE bit patterns, so every NaN,
 * infinity and extreme value can occur):
 *   0  7 doubles: epoch, mean anomaly, mean motion, inclination,
 *      eccentricity, argument of perigee, RAAN
 *  56  float decay
 *  60  double reference time (used when -t accepts it, else a time from
 *      its low bits)
 *  68  byte: window 1..3 days;  69 byte: passes 1..5;  70 byte: flags
 *      (1 decimal report, 2 minutes, 4 station fields taken raw)
 *  71  3 doubles: station latitude, longitude, height
 *  95  5 doubles: xy_radius, z_coord, plane_dist, cos_lat, sin_lat
 *      (used with flag 4; otherwise derived from the position)
 * Missing bytes read as 0.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "harness.h"
#include "keplr.h"
#include "vxfiles.h"

namespace {

constexpr size_t INPUT_BYTES = 135;
constexpr double MIN_REFERENCE_MJD = 40000.0;
constexpr double FALLBACK_MJD = 60000.0;     /* base of the time made from low bits */
constexpr double FALLBACK_STEP = 0.37;       /* days per unit of those bits */

std::string one_sat_orb(const sat_record &s)
{
    std::string bytes(ORB_VERSION, ORB_VERSION_SIZE);
    for (int i = 0; i < MAXSAT; ++i) {
        sat_record slot;
        clear_sat(&slot);
        if (i == FIRSTSAT) slot = s;
        unsigned char b[ORB_RECORD_SIZE];
        encode_sat_stored(&slot, b);
        bytes.append(reinterpret_cast<const char *>(b), sizeof b);
    }
    return bytes;
}

std::string one_station_qth(const station_record &st)
{
    std::string bytes(QTH_VERSION "\0", QTH_VERSION_SIZE);
    for (int i = 0; i < MAXSTA; ++i) {
        station_record slot;
        memset(&slot, 0, sizeof slot);
        if (i == 0) slot = st;
        unsigned char b[QTH_RECORD_SIZE];
        encode_station(&slot, b);
        bytes.append(reinterpret_cast<const char *>(b), sizeof b);
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t in[INPUT_BYTES] = {};
    memcpy(in, data, size < INPUT_BYTES ? size : INPUT_BYTES);

    sat_record s;
    clear_sat(&s);
    strcpy(s.name, "FUZZSAT");
    s.epoch = fuzz_get_double(in + 0);
    s.mean_anomaly = fuzz_get_double(in + 8);
    s.mean_motion = fuzz_get_double(in + 16);
    s.inclination = fuzz_get_double(in + 24);
    s.eccentricity = fuzz_get_double(in + 32);
    s.arg_perigee = fuzz_get_double(in + 40);
    s.raan = fuzz_get_double(in + 48);
    s.decay = fuzz_get_float(in + 56);
    memset(s.pair_key, 0xFF, sizeof s.pair_key);

    double t = fuzz_get_double(in + 60);
    if (!(std::isfinite(t) && t >= MIN_REFERENCE_MJD))
        t = FALLBACK_MJD + (in[60] | in[61] << 8) * FALLBACK_STEP;
    char t_text[40];
    snprintf(t_text, sizeof t_text, "%.17g", t);
    int days = 1 + in[68] % 3, passes = 1 + in[69] % 5, flags = in[70];

    station_record st;
    memset(&st, 0, sizeof st);
    strcpy(st.name, "HOME");
    st.lat = fuzz_get_double(in + 71);
    st.lon = fuzz_get_double(in + 79);
    st.alt = fuzz_get_double(in + 87);
    if (flags & 4) {
        st.xy_radius = fuzz_get_double(in + 95);
        st.z_coord = fuzz_get_double(in + 103);
        st.plane_dist = fuzz_get_double(in + 111);
        st.cos_lat = fuzz_get_double(in + 119);
        st.sin_lat = fuzz_get_double(in + 127);
    } else {
        process_1_station(&st);
    }

    fuzz_files files;
    files.orb = one_sat_orb(s);
    files.qth = one_station_qth(st);
    std::vector<std::string> args = {"-t", t_text, "-o", std::to_string(days), "-n", std::to_string(passes)};
    if (flags & 1) args.push_back("-d");
    if (flags & 2) args.push_back("-m");
    args.push_back("FUZZSAT");
    fuzz_run_program(args, files);
    return 0;
}
