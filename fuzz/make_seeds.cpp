/*
 * make_seeds - writes the starting corpora of the fuzz targets into
 * DIR/<target>/ (fuzz/corpus in the source tree holds its output, plus
 * the sample databases built from data/).
 * Usage: fuzz_make_seeds DIR
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "harness.h"
#include "keplr.h"
#include "vxfiles.h"

namespace {

void write_seed(const std::string &dir, const std::string &name, const std::string &bytes)
{
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

/* The old layout of the same table: 159-byte records, pair tables of
 * six entries, the group text at byte 150, attitude in whole degrees. */
std::string old_layout(const std::string &orb)
{
    std::string out(OLD_ORB_VERSION, ORB_VERSION_SIZE);
    for (int i = 0; i < MAXSAT; ++i) {
        const char *r = orb.data() + ORB_VERSION_SIZE + i * ORB_RECORD_SIZE;
        std::string rec(r, 138);
        rec.append(r + ORB_OFF_PAIR_KEY, 6);
        rec.append(r + ORB_OFF_PAIR_VALUE, 6);
        rec.append(r + ORB_OFF_GROUP, 9);
        out += rec;
    }
    return out;
}

void put_double(std::string &b, double d)
{
    unsigned char raw[8];
    uint64_t u;
    memcpy(&u, &d, sizeof u);
    for (int i = 0; i < 8; ++i) raw[i] = static_cast<unsigned char>(u >> (8 * i));
    b.append(reinterpret_cast<char *>(raw), 8);
}

void put_float(std::string &b, float f)
{
    unsigned char raw[4];
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    for (int i = 0; i < 4; ++i) raw[i] = static_cast<unsigned char>(u >> (8 * i));
    b.append(reinterpret_cast<char *>(raw), 4);
}

/* One input of fuzz_finder (layout in fuzz_finder.cpp); angles in degrees. */
std::string finder_seed(double epoch, double n, double incl, double ecc, float decay, double t,
                        int days, int passes, int flags, double lat, double lon)
{
    const double deg = 0.017453292519943295;
    std::string b;
    put_double(b, epoch);
    put_double(b, 1.0);
    put_double(b, n);
    put_double(b, incl * deg);
    put_double(b, ecc);
    put_double(b, 2.0);
    put_double(b, 3.0);
    put_float(b, decay);
    put_double(b, t);
    b.push_back(static_cast<char>(days - 1));
    b.push_back(static_cast<char>(passes - 1));
    b.push_back(static_cast<char>(flags));
    station_record st;
    memset(&st, 0, sizeof st);
    st.lat = lat * deg;
    st.lon = lon * deg;
    st.alt = 0.1;
    process_1_station(&st);
    for (double v : {st.lat, st.lon, st.alt, st.xy_radius, st.z_coord, st.plane_dist, st.cos_lat, st.sin_lat})
        put_double(b, v);
    return b;
}

std::string words(const std::vector<std::string> &w)
{
    std::string b;
    for (size_t i = 0; i < w.size(); ++i) {
        if (i > 0) b.push_back('\0');
        b += w[i];
    }
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_make_seeds DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);
    std::string orb = fuzz_sample_orb(), qth = fuzz_sample_qth();

    write_seed(dir + "/orb", "two_sats", orb);
    write_seed(dir + "/orb", "two_sats_old_layout", old_layout(orb));
    write_seed(dir + "/orb", "cut_in_record_3", orb.substr(0, ORB_VERSION_SIZE + 3 * ORB_RECORD_SIZE + 61));
    write_seed(dir + "/qth", "one_station", qth);
    write_seed(dir + "/qth", "cut_in_record_1", qth.substr(0, QTH_VERSION_SIZE + QTH_RECORD_SIZE + 30));

    write_seed(dir + "/ini", "zone", "# settings\ntimezone = EST5EDT\nvga_resolution=2\n");
    write_seed(dir + "/ini", "offset", "TIMEZONE_OFFSET_SECONDS = -3600\ntimezone=CET-1CEST\n");
    write_seed(dir + "/ini", "all_keys",
               "force_bios_chargen_g = 1\nkct_int_number = 0x63\nradiodrv_int_number = ff\n"
               "printer_lines_per_page = 59\nprinter_formfeed_at_end = 1\nprinter_columns = 80\n"
               "force_greyscale = 0\ngreyscale = 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\n"
               "vga_resolution = 7\ncga_mapcolors = 0\nhgc_mapcolors = 0\nnasa_checksum_type = 0\n"
               "check_zelth_checksum = 1\nfast_forward_delay = 50\northographic_latlon = 1\n"
               "win98_idledetect_workaround = -5\nauto_read_kepsfile = C:\\KEPS\\NASA.TXT\n");

    write_seed(dir + "/cli", "name", words({"-t", "60000.5", "FUZZSAT"}));
    write_seed(dir + "/cli", "group", words({"-g", "AG", "-n", "3", "-o", "2", "-m", "-z"}));
    write_seed(dir + "/cli", "filters", words({"-e", "10", "-l", "5", "-d", "-s", "home", "fuzzsat", "-x"}));
    write_seed(dir + "/cli", "errors", words({"-E", "91", "-T", "39999.9", "-e5", "--", "-n"}));
    write_seed(dir + "/cli", "empty", "");

    write_seed(dir + "/finder", "leo", finder_seed(60000.0, 15.5, 51.6, 0.0005, 1e-4f, 60000.25, 1, 3, 0, 51.5, 0.0));
    write_seed(dir + "/finder", "geo", finder_seed(60000.0, 1.0027, 0.05, 0.0002, 0.0f, 60001.0, 2, 2, 2, 0.0, 10.0));
    write_seed(dir + "/finder", "molniya", finder_seed(60000.0, 2.006, 63.4, 0.72, 0.0f, 60003.0, 3, 5, 1, 60.0, 30.0));
    write_seed(dir + "/finder", "decaying", finder_seed(60000.0, 16.2, 97.0, 0.001, 0.05f, 60010.0, 3, 5, 4, -33.9, 151.2));
    write_seed(dir + "/finder", "pole_station", finder_seed(59000.0, 14.2, 98.7, 0.0011, 2e-6f, 60500.0, 1, 5, 0, 90.0, 180.0));
    return 0;
}
