#include "fixture.h"

#include "driver.h"

#include <cstdlib>
#include <cstring>

#include "keplr.h"
#include "run.h"
#include "vxfiles.h"

sat_record make_sat(const std::string &name, const elements &el, const std::string &group)
{
    sat_record s;
    clear_sat(&s);
    strncpy(s.name, name.c_str(), sizeof s.name - 1);
    s.epoch = el.epoch_mjd;
    s.mean_motion = el.mean_motion;
    s.inclination = el.incl_deg * DEG;
    s.eccentricity = el.ecc;
    s.arg_perigee = el.argp_deg * DEG;
    s.raan = el.raan_deg * DEG;
    s.mean_anomaly = el.ma_deg * DEG;
    s.decay = el.decay;
    memset(s.pair_key, 0xFF, sizeof s.pair_key);
    strncpy(s.group, group.c_str(), sizeof s.group - 1);
    return s;
}

station_record make_station(const std::string &name, double lat_deg, double lon_deg, double alt_km)
{
    station_record st;
    memset(&st, 0, sizeof st);
    strncpy(st.name, name.c_str(), sizeof st.name - 1);
    st.lat = lat_deg * DEG;
    st.lon = lon_deg * DEG;
    st.alt = alt_km;
    process_1_station(&st);
    return st;
}

std::string orb_file(const std::vector<std::pair<int, sat_record>> &slots)
{
    std::string bytes(ORB_VERSION, ORB_VERSION_SIZE);
    sat_record table[MAXSAT];
    for (sat_record &s : table) clear_sat(&s);
    for (const auto &[slot, rec] : slots) table[slot] = rec;
    for (const sat_record &s : table) {
        unsigned char b[ORB_RECORD_SIZE];
        encode_sat_stored(&s, b);
        bytes.append(reinterpret_cast<const char *>(b), sizeof b);
    }
    return bytes;
}

std::string orb_file(const std::vector<sat_record> &sats)
{
    std::vector<std::pair<int, sat_record>> slots;
    for (size_t i = 0; i < sats.size(); ++i) slots.emplace_back(FIRSTSAT + static_cast<int>(i), sats[i]);
    return orb_file(slots);
}

std::string qth_file(const std::vector<station_record> &stations)
{
    std::string bytes(QTH_VERSION "\0", QTH_VERSION_SIZE);
    for (int i = 0; i < MAXSTA; ++i) {
        station_record st;
        memset(&st, 0, sizeof st);
        if (i < static_cast<int>(stations.size())) st = stations[static_cast<size_t>(i)];
        unsigned char b[QTH_RECORD_SIZE];
        encode_station(&st, b);
        bytes.append(reinterpret_cast<const char *>(b), sizeof b);
    }
    return bytes;
}

std::string make_data_dir(const std::string &orb, const std::string &qth, const std::string &ini)
{
    std::string dir = make_temp_dir();
    if (!orb.empty()) write_file(dir + "/VX.ORB", orb);
    if (!qth.empty()) write_file(dir + "/VX.QTH", qth);
    if (!ini.empty()) write_file(dir + "/vx.ini", ini);
    return dir;
}

void fresh_tables()
{
    if (sat == nullptr) sat = static_cast<sat_record *>(calloc(MAXSAT, sizeof(sat_record)));
    init_sat_table();
    init_station_table();
    keplr_reset_memories();
    set_model_tables(nullptr);
    install_reserved_slot_refusal();
}

sat_record *place(int slot, const elements &el)
{
    sat[slot] = make_sat("TEST", el);
    return &sat[slot];
}

station_record *place_station(int slot, double lat_deg, double lon_deg, double alt_km)
{
    sta[slot] = make_station("ST", lat_deg, lon_deg, alt_km);
    return &sta[slot];
}
