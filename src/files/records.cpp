/*
 * records - the records of VX.ORB and VX.QTH: their coding, field by
 * field from little-endian bytes, so that no program depends on how the
 * compiler lays out a struct (the bytes that are not interpreted are
 * carried unchanged); cleared slots; the checks a loaded slot must pass;
 * and the conversion of the older VX.ORB layout.
 */
#include "vxfiles.h"

#include <cmath>
#include <cstring>

#include "constants.h"

namespace {

constexpr size_t GROUP_LETTERS_IN_RECORD = 10;   /* bytes of `group`, its NUL included */
constexpr int16_t ATT_NONE = 32767;          /* att_lat of a cleared slot: no attitude */
constexpr int16_t ATT_NONE_ALT = 32766;      /* the other "no attitude" value */
constexpr int OLD_OFF_PAIR_KEY = 138;        /* 0.85b: six pair keys */
constexpr int OLD_OFF_PAIR_VALUE = 144;      /* 0.85b: six pair values */
constexpr int OLD_OFF_GROUP = 150;           /* 0.85b: nine group bytes */
constexpr int OLD_PAIRS = 6;
constexpr int OLD_GROUP_BYTES = 9;
constexpr int16_t ATTITUDE_TENTHS = 10;      /* 0.85b whole degrees to tenths */
constexpr double MIN_STATION_ALT = -1000.0;  /* km */
constexpr double MAX_STATION_DISTANCE = 1e5;   /* km from the Earth's centre or axis: far beyond any station */

/* ---- little-endian field coding ---- */

uint64_t get_le(const unsigned char *p, int size)
{
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void put_le(unsigned char *p, uint64_t v, int size)
{
    for (int i = 0; i < size; ++i) {
        p[i] = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;
    }
}

double get_double(const unsigned char *p)
{
    uint64_t u = get_le(p, 8);
    double d;
    memcpy(&d, &u, sizeof d);
    return d;
}

void put_double(unsigned char *p, double d) { put_le(p, double_bits(d), 8); }

float get_float(const unsigned char *p)
{
    uint32_t u = static_cast<uint32_t>(get_le(p, 4));
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
}

void put_float(unsigned char *p, float f) { put_le(p, float_bits(f), 4); }

int16_t get_i16(const unsigned char *p) { return static_cast<int16_t>(get_le(p, 2)); }
int32_t get_i32(const unsigned char *p) { return static_cast<int32_t>(get_le(p, 4)); }

} // namespace

/* ---- record coding ---- */

/* decode_sat_stored: fills the stored part of `s` from one 174-byte
 * record; the working part is not touched. */
void decode_sat_stored(const unsigned char *b, sat_record *s)
{
    memcpy(s->name, b + ORB_OFF_NAME, sizeof s->name);
    s->epoch = get_double(b + ORB_OFF_EPOCH);
    s->mean_anomaly = get_double(b + ORB_OFF_MEAN_ANOMALY);
    s->mean_motion = get_double(b + ORB_OFF_MEAN_MOTION);
    s->inclination = get_double(b + ORB_OFF_INCLINATION);
    s->eccentricity = get_double(b + ORB_OFF_ECCENTRICITY);
    s->arg_perigee = get_double(b + ORB_OFF_ARG_PERIGEE);
    s->raan = get_double(b + ORB_OFF_RAAN);
    memcpy(s->reserved_116, b + ORB_OFF_RESERVED_116, 4);
    s->decay = get_float(b + ORB_OFF_DECAY);
    memcpy(s->reserved_124, b + ORB_OFF_RESERVED_124, 4);
    s->epoch_orbit = get_i32(b + ORB_OFF_EPOCH_ORBIT);
    s->att_lat = get_i16(b + ORB_OFF_ATT_LAT);
    s->att_lon = get_i16(b + ORB_OFF_ATT_LON);
    s->kind = get_i16(b + ORB_OFF_KIND);
    memcpy(s->pair_key, b + ORB_OFF_PAIR_KEY, 12);
    memcpy(s->pair_value, b + ORB_OFF_PAIR_VALUE, 12);
    memcpy(s->group, b + ORB_OFF_GROUP, 10);
    memcpy(s->reserved_172, b + ORB_OFF_RESERVED_172, 2);
}

/* encode_sat_stored: writes the stored part of `s` as one 174-byte record. */
void encode_sat_stored(const sat_record *s, unsigned char *b)
{
    memcpy(b + ORB_OFF_NAME, s->name, sizeof s->name);
    put_double(b + ORB_OFF_EPOCH, s->epoch);
    put_double(b + ORB_OFF_MEAN_ANOMALY, s->mean_anomaly);
    put_double(b + ORB_OFF_MEAN_MOTION, s->mean_motion);
    put_double(b + ORB_OFF_INCLINATION, s->inclination);
    put_double(b + ORB_OFF_ECCENTRICITY, s->eccentricity);
    put_double(b + ORB_OFF_ARG_PERIGEE, s->arg_perigee);
    put_double(b + ORB_OFF_RAAN, s->raan);
    memcpy(b + ORB_OFF_RESERVED_116, s->reserved_116, 4);
    put_float(b + ORB_OFF_DECAY, s->decay);
    memcpy(b + ORB_OFF_RESERVED_124, s->reserved_124, 4);
    put_le(b + ORB_OFF_EPOCH_ORBIT, static_cast<uint32_t>(s->epoch_orbit), 4);
    put_le(b + ORB_OFF_ATT_LAT, static_cast<uint16_t>(s->att_lat), 2);
    put_le(b + ORB_OFF_ATT_LON, static_cast<uint16_t>(s->att_lon), 2);
    put_le(b + ORB_OFF_KIND, static_cast<uint16_t>(s->kind), 2);
    memcpy(b + ORB_OFF_PAIR_KEY, s->pair_key, 12);
    memcpy(b + ORB_OFF_PAIR_VALUE, s->pair_value, 12);
    memcpy(b + ORB_OFF_GROUP, s->group, 10);
    memcpy(b + ORB_OFF_RESERVED_172, s->reserved_172, 2);
}

/* decode_station: fills `s` from one 116-byte station record. */
void decode_station(const unsigned char *b, station_record *s)
{
    memcpy(s->name, b + QTH_OFF_NAME, sizeof s->name);
    s->lat = get_double(b + QTH_OFF_LAT);
    s->lon = get_double(b + QTH_OFF_LON);
    s->alt = get_double(b + QTH_OFF_ALT);
    s->reserved_44 = get_double(b + QTH_OFF_RESERVED_44);
    s->xy_radius = get_double(b + QTH_OFF_XY_RADIUS);
    s->z_coord = get_double(b + QTH_OFF_Z_COORD);
    s->plane_dist = get_double(b + QTH_OFF_PLANE_DIST);
    s->cos_lat = get_double(b + QTH_OFF_COS_LAT);
    s->sin_lat = get_double(b + QTH_OFF_SIN_LAT);
    for (int k = 0; k < 3; ++k) s->ijk[k] = get_double(b + QTH_OFF_IJK + 8 * k);
}

/* encode_station: writes `s` as one 116-byte station record. */
void encode_station(const station_record *s, unsigned char *b)
{
    memcpy(b + QTH_OFF_NAME, s->name, sizeof s->name);
    put_double(b + QTH_OFF_LAT, s->lat);
    put_double(b + QTH_OFF_LON, s->lon);
    put_double(b + QTH_OFF_ALT, s->alt);
    put_double(b + QTH_OFF_RESERVED_44, s->reserved_44);
    put_double(b + QTH_OFF_XY_RADIUS, s->xy_radius);
    put_double(b + QTH_OFF_Z_COORD, s->z_coord);
    put_double(b + QTH_OFF_PLANE_DIST, s->plane_dist);
    put_double(b + QTH_OFF_COS_LAT, s->cos_lat);
    put_double(b + QTH_OFF_SIN_LAT, s->sin_lat);
    for (int k = 0; k < 3; ++k) put_double(b + QTH_OFF_IJK + 8 * k, s->ijk[k]);
}

/* ---- slots ---- */

/* fill_bytes: stores `value` into `count` bytes from `address`; nothing
 * for a count of 0 or below. */
void fill_bytes(long count, int value, void *address)
{
    if (count <= 0) return;
    memset(address, value, static_cast<size_t>(count));
}

/* clear_sat: zeroes the whole record, stored part and working state, and
 * marks it as having no attitude. */
void clear_sat(sat_record *s)
{
    fill_bytes(static_cast<long>(sizeof *s), 0, s);
    s->att_lat = ATT_NONE;
}

/*
 * sat_slot_sound: the loader's test of one slot: `kind` 0..2, an epoch
 * that is a number not below 0, and a NUL in the last byte of `group`.
 * The epoch is tested by its bit pattern first, since a signalling NaN
 * would trap in any compare.
 */
bool sat_slot_sound(const sat_record *s)
{
    if (s->kind < 0 || s->kind > 2) return false;
    if (double_is_nan_bits(s->epoch) || s->epoch < 0.0) return false;
    return s->group[9] == '\0';
}

void convert_old_orb_record(const unsigned char *old, sat_record *s)
{
    unsigned char b[ORB_RECORD_SIZE];
    encode_sat_stored(s, b);
    memcpy(b, old, OLD_ORB_RECORD_SIZE);
    memcpy(b + ORB_OFF_GROUP, old + OLD_OFF_GROUP, OLD_GROUP_BYTES);
    memcpy(b + ORB_OFF_PAIR_KEY, old + OLD_OFF_PAIR_KEY, OLD_PAIRS);
    memset(b + ORB_OFF_PAIR_KEY + OLD_PAIRS, 0xFF, OLD_PAIRS);
    memcpy(b + ORB_OFF_PAIR_VALUE, old + OLD_OFF_PAIR_VALUE, OLD_PAIRS);
    memset(b + ORB_OFF_PAIR_VALUE + OLD_PAIRS, old[OLD_OFF_PAIR_VALUE], OLD_PAIRS);
    b[ORB_OFF_RESERVED_172] = 0;
    b[ORB_OFF_RESERVED_172 + 1] = 0;
    decode_sat_stored(b, s);
    if (s->att_lat != ATT_NONE && s->att_lat != ATT_NONE_ALT) {
        s->att_lat = static_cast<int16_t>(s->att_lat * ATTITUDE_TENTHS);
        s->att_lon = static_cast<int16_t>(s->att_lon * ATTITUDE_TENTHS);
    }
}

/*
 * station_slot_sound: the loader's test of one station: latitude within
 * +-pi/2, longitude within +-pi, |sin_lat| and |cos_lat| at most 1,
 * plane_dist not negative and alt not below -1000 km; the bounds pass.
 * Every field the orbit model computes with must also be a finite number,
 * and the Earth-fixed values at most 1e5 km: a NaN, an infinity or a huge
 * value there would end the run in a floating-point fault instead of this
 * file's message.
 */
bool station_slot_sound(const station_record *s)
{
    const double used[] = {s->lat, s->lon, s->alt, s->xy_radius, s->z_coord,
                           s->plane_dist, s->cos_lat, s->sin_lat};
    for (double v : used)
        if (!double_is_finite_bits(v)) return false;
    /* Earth-fixed values far outside the Earth are damage (they would
     * overflow in the views), not a station. */
    if (std::fabs(s->xy_radius) > MAX_STATION_DISTANCE || std::fabs(s->z_coord) > MAX_STATION_DISTANCE ||
        s->plane_dist > MAX_STATION_DISTANCE)
        return false;
    if (s->lat < -HALF_PI || s->lat > HALF_PI) return false;
    if (s->lon < -PI || s->lon > PI) return false;
    if (std::fabs(s->sin_lat) > 1.0 || std::fabs(s->cos_lat) > 1.0) return false;
    if (s->plane_dist < 0.0) return false;
    return !(s->alt < MIN_STATION_ALT);
}


bool sat_in_group(const char *letters, const char *group_text)
{
    size_t n = strnlen(letters, GROUP_LETTERS_IN_RECORD);
    /* A set intersection of characters: the leading run of letters absent
     * from the text is shorter than all of them. */
    if (strcspn(letters, group_text) < n) return true;
    return strchr(group_text, '*') != nullptr || (strchr(group_text, '%') != nullptr && n == 0);
}
