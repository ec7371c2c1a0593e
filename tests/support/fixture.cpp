/*
 * Builds satellite and station records from everyday units, encodes them into data file images,
 * and fills the program-wide tables for a test. The record makers are the base: the file builders
 * take their records and pass them through the program's own encoders, and the place functions
 * store them in the shared tables. The old layout is assembled by hand from a current record's
 * bytes. Call fresh_tables before placing a satellite, because it allocates that table.
 */
#include "fixture.h"

#include "driver.h"

#include <cstdlib>
#include <cstring>

#include "database.h"
#include "keplr.h"
#include "run.h"
#include "vxfiles.h"

sat_record make_sat(const std::string &name, const elements &el, const std::string &group)
{
    sat_record s;
    // Clearing comes first, so fields not set below keep their cleared values. Angles go from
    // degrees to radians; mean motion and eccentricity are stored as given.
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
    // At most one byte less than the field is copied, so the zeroing above leaves a long name
    // terminated.
    strncpy(st.name, name.c_str(), sizeof st.name - 1);
    st.lat = lat_deg * DEG;
    st.lon = lon_deg * DEG;
    st.alt = alt_km;
    // Must follow the three assignments above, since the derived fields are computed from them.
    process_1_station(&st);
    return st;
}

std::string record_bytes(const sat_record &s)
{
    unsigned char b[ORB_RECORD_SIZE];
    encode_sat_stored(&s, b);
    // The explicit length keeps zero bytes inside the record.
    return std::string(reinterpret_cast<const char *>(b), sizeof b);
}

std::string record_bytes(const station_record &s)
{
    unsigned char b[QTH_RECORD_SIZE];
    encode_station(&s, b);
    return std::string(reinterpret_cast<const char *>(b), sizeof b);
}

std::string orb_file(const std::vector<std::pair<int, sat_record>> &slots)
{
    std::vector<sat_record> table = cleared_sat_table();
    // Each slot must be a valid index into the table; if a slot is given twice, the later record
    // wins.
    for (const auto &[slot, rec] : slots) table[static_cast<size_t>(slot)] = rec;
    return encode_orb_image(table);
}

std::string orb_file(const std::vector<sat_record> &sats)
{
    std::vector<std::pair<int, sat_record>> slots;
    for (size_t i = 0; i < sats.size(); ++i) slots.emplace_back(FIRSTSAT + static_cast<int>(i), sats[i]);
    return orb_file(slots);
}

std::string old_orb_record(const sat_record &s, int16_t att_lat_deg, int16_t att_lon_deg, const unsigned char keys[6],
                           const unsigned char values[6], const char group[9])
{
    // The 138 shared bytes plus 6 keys, 6 values and 9 group bytes make the 159 of an old record.
    std::string b = record_bytes(s).substr(0, 138);
    for (int i = 0; i < 2; ++i) {
        // Overwrites the encoded attitude with whole degrees, low byte first: 300 (0x012C) is
        // stored as 2C 01. The unsigned cast gives negative angles their two's complement bytes,
        // so -2 becomes FE FF.
        b[static_cast<size_t>(ORB_OFF_ATT_LAT + i)] = static_cast<char>((static_cast<uint16_t>(att_lat_deg) >> (8 * i)) & 0xFF);
        b[static_cast<size_t>(ORB_OFF_ATT_LON + i)] = static_cast<char>((static_cast<uint16_t>(att_lon_deg) >> (8 * i)) & 0xFF);
    }
    b.append(reinterpret_cast<const char *>(keys), 6);
    b.append(reinterpret_cast<const char *>(values), 6);
    b.append(group, 9);
    return b;
}

std::string old_orb_file(const std::vector<std::string> &records)
{
    std::string f(OLD_ORB_VERSION, ORB_VERSION_SIZE);
    // The file always gets MAXSAT records: missing ones are filled with zeros and surplus ones are
    // ignored.
    for (int i = 0; i < MAXSAT; ++i)
        f += i < static_cast<int>(records.size()) ? records[static_cast<size_t>(i)] : std::string(OLD_ORB_RECORD_SIZE, '\0');
    return f;
}

std::string qth_file(const std::vector<station_record> &stations) { return encode_qth_image(stations); }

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
    // Allocated on the first call only; later calls reuse the same memory, so the table's address
    // does not change between tests.
    if (sat == nullptr) sat = static_cast<sat_record *>(calloc(MAXSAT, sizeof(sat_record)));
    init_sat_table();
    init_station_table();
    keplr_reset_memories();
    set_model_tables(nullptr);
    install_reserved_slot_refusal();
}

sat_record *place(int slot, const elements &el)
{
    // Replaces the whole record. The returned pointer leads into the shared table, so a test can
    // adjust the record in place.
    sat[slot] = make_sat("TEST", el);
    return &sat[slot];
}

station_record *place_station(int slot, double lat_deg, double lon_deg, double alt_km)
{
    sta[slot] = make_station("ST", lat_deg, lon_deg, alt_km);
    return &sta[slot];
}
