/* Test fixtures: satellite and station records and the data files made
 * from them, written with the program's own record coding. */
#ifndef TEST_SUPPORT_FIXTURE_H
#define TEST_SUPPORT_FIXTURE_H

#include <string>
#include <utility>
#include <vector>

#include "keplr.h"
#include "zorvex.h"

constexpr double DEG = DEGREES_TO_RADIANS;  /* radians per degree */

/* Mean elements in the units people write them: degrees, rev/day. */
struct elements {
    double epoch_mjd;
    double mean_motion;
    double incl_deg;
    double ecc;
    double argp_deg;
    double raan_deg;
    double ma_deg;
    float decay;
};

/* A cleared record holding a satellite with these elements. */
sat_record make_sat(const std::string &name, const elements &el, const std::string &group = "");

/* A station at the given place with its derived fields computed as the
 * program computes them. */
station_record make_station(const std::string &name, double lat_deg, double lon_deg, double alt_km);

/* The stored bytes of a record, as the record coding writes them. */
std::string record_bytes(const sat_record &s);
std::string record_bytes(const station_record &s);

/* A whole VX.ORB (current layout): 200 cleared slots with the given
 * records placed in their slots. */
std::string orb_file(const std::vector<std::pair<int, sat_record>> &slots);
/* The same satellites in slots 2, 3, ... in order. */
std::string orb_file(const std::vector<sat_record> &sats);
/* One record of the old layout 0.85b (159 bytes): the first 138 bytes as
 * in the current layout (attitude in whole degrees), then six keys, six
 * values and nine bytes of group text. */
std::string old_orb_record(const sat_record &s, int16_t att_lat_deg, int16_t att_lon_deg, const unsigned char keys[6],
                           const unsigned char values[6], const char group[9]);
/* A whole VX.ORB of the old layout: the records in slots 0, 1, ... and
 * records of zero bytes after them. */
std::string old_orb_file(const std::vector<std::string> &records);
/* A whole VX.QTH: the stations in slots 0, 1, ... and cleared slots after. */
std::string qth_file(const std::vector<station_record> &stations);

/* The program-wide tables as start-up leaves them (the satellite table
 * allocated and cleared, the default station built, the model working on
 * them, a reserved slot refused as zorvex refuses it) and the model's
 * memories forgotten, so a test starts as a fresh run. */
void fresh_tables();
/* Puts a satellite named "TEST" with these elements into `slot` of sat. */
sat_record *place(int slot, const elements &el);
/* Puts a station named "ST" into `slot` of sta. */
station_record *place_station(int slot, double lat_deg, double lon_deg, double alt_km);

/* A new scratch directory holding the given files ("" leaves a file out). */
std::string make_data_dir(const std::string &orb, const std::string &qth = "", const std::string &ini = "");

#endif
