/*
 * vxfiles.h - the shared data files: locating them, the satellite database
 * VX.ORB, the station database VX.QTH and the settings file vx.ini.
 */
#ifndef VXFILES_H
#define VXFILES_H

#include <cstdint>
#include <cstdio>

#include "zorvex.h"

/* ---- locating files (vxsearch.h says where, in words, for the tools) ---- */
/* vx_fopen: opens a data file by its bare name: in the directory named by
 * VANTORIX (the whole value, "/" joining it to the name; an empty value
 * is the root) when that is set, else under the bare name; failing that
 * in the current directory. In either directory the exact name is tried
 * first, then an entry of that name in any case. A directory and name
 * longer together than the system's path limit (PATH_MAX) name no file:
 * that attempt finds nothing. Null when nothing opens; prints nothing. */
FILE *vx_fopen(const char *name, const char *mode);
/* vx_fopen that also tells, when nothing could be opened, whether a file
 * of that name exists but could not be opened (*found_unopenable). Read
 * modes open without blocking, so a FIFO cannot hang the run. */
FILE *vx_fopen_found(const char *name, const char *mode, bool *found_unopenable);
/* vx_data_dir: the data directory, VANTORIX's value; null when unset. */
const char *vx_data_dir();
/* vx_data_path: the path in the data directory that vx_fopen tries first
 * for `name`, into `path` (PATH_MAX bytes); false, with nothing to try
 * there, when VANTORIX is unset or the path would pass PATH_MAX. */
bool vx_data_path(const char *name, char *path);
/* Whether an open stream reads a regular file. */
bool is_regular_stream(FILE *f);

/* ---- VX.ORB layout ---- */
#define ORB_VERSION "1.01a"
#define OLD_ORB_VERSION "0.85b"
constexpr int ORB_VERSION_SIZE = 5;
constexpr int ORB_RECORD_SIZE = 174;
constexpr int OLD_ORB_RECORD_SIZE = 159;
constexpr long ORB_FILE_SIZE = 5 + 200L * 174;       /* 34,805 bytes */
constexpr long OLD_ORB_FILE_SIZE = 5 + 200L * 159;   /* 31,805 bytes */
/* Field offsets within one stored record. */
constexpr int ORB_OFF_NAME = 0;
constexpr int ORB_OFF_EPOCH = 60;
constexpr int ORB_OFF_MEAN_ANOMALY = 68;
constexpr int ORB_OFF_MEAN_MOTION = 76;
constexpr int ORB_OFF_INCLINATION = 84;
constexpr int ORB_OFF_ECCENTRICITY = 92;
constexpr int ORB_OFF_ARG_PERIGEE = 100;
constexpr int ORB_OFF_RAAN = 108;
constexpr int ORB_OFF_RESERVED_116 = 116;
constexpr int ORB_OFF_DECAY = 120;
constexpr int ORB_OFF_RESERVED_124 = 124;
constexpr int ORB_OFF_EPOCH_ORBIT = 128;
constexpr int ORB_OFF_ATT_LAT = 132;
constexpr int ORB_OFF_ATT_LON = 134;
constexpr int ORB_OFF_KIND = 136;
constexpr int ORB_OFF_PAIR_KEY = 138;
constexpr int ORB_OFF_PAIR_VALUE = 150;
constexpr int ORB_OFF_GROUP = 162;
constexpr int ORB_OFF_RESERVED_172 = 172;

/* ---- VX.QTH layout ---- */
#define QTH_VERSION "0.80"
constexpr int QTH_VERSION_SIZE = 5;
constexpr int QTH_RECORD_SIZE = 116;
constexpr long QTH_FILE_SIZE = 5 + 50L * 116;         /* 5,805 bytes */
constexpr int QTH_OFF_NAME = 0;
constexpr int QTH_OFF_LAT = 20;
constexpr int QTH_OFF_LON = 28;
constexpr int QTH_OFF_ALT = 36;
constexpr int QTH_OFF_RESERVED_44 = 44;
constexpr int QTH_OFF_XY_RADIUS = 52;
constexpr int QTH_OFF_Z_COORD = 60;
constexpr int QTH_OFF_PLANE_DIST = 68;
constexpr int QTH_OFF_COS_LAT = 76;
constexpr int QTH_OFF_SIN_LAT = 84;
constexpr int QTH_OFF_IJK = 92;

/* Record coding, little-endian, field by field: decode_sat_stored fills
 * the stored part of `s` from one 174-byte record (the working part is
 * not touched), encode_sat_stored writes it back; decode_station and
 * encode_station do the same for a whole 116-byte station record. Bytes
 * that no program interprets are carried unchanged. */
void decode_sat_stored(const unsigned char *bytes, sat_record *s);
void encode_sat_stored(const sat_record *s, unsigned char *bytes);
void decode_station(const unsigned char *bytes, station_record *s);
void encode_station(const station_record *s, unsigned char *bytes);

/* Converts one old-layout record (159 bytes) into `s`, which must be a
 * cleared slot: names and elements keep their place, the pair tables grow
 * from 6 to 12 entries (keys 0xFF, values a copy of the first), the group
 * text moves to its new place and the attitude changes from whole degrees
 * to tenths (in 16-bit arithmetic); reserved_172 becomes 0. */
void convert_old_orb_record(const unsigned char *old, sat_record *s);

/* ---- satellite and station tables ---- */
/* fill_bytes: stores `value` into `count` bytes from `address`; nothing
 * for a count of 0 or below. */
void fill_bytes(long count, int value, void *address);
/* clear_sat: zeroes the whole record (stored part and working state) and
 * sets att_lat to 32767, "no attitude". */
void clear_sat(sat_record *s);
/* init_sat_table: clears all MAXSAT slots of `sat`, then calls the hook
 * init_reserved_slots (empty: the reserved slots stay cleared). */
void init_sat_table();
void init_reserved_slots();
/* init_station_table: clears all MAXSTABOTH slots of `sta` and builds the
 * default station "MYQTH" in slot 0 (process_1_station). */
void init_station_table();
/* The checks the loaders apply to one slot; true when the slot is sound.
 * A satellite slot: kind 0..2, an epoch that is a number not below 0,
 * the last byte of `group` NUL. A station: latitude within +-pi/2,
 * longitude within +-pi, |sin_lat| and |cos_lat| at most 1, plane_dist
 * not negative, alt not below -1000 km (the bounds pass), every field the
 * model computes with finite and the Earth-fixed values at most 1e5 km. */
bool sat_slot_sound(const sat_record *s);
/* sat_in_group: whether a satellite with the group letters `letters` (its
 * `group` field, already lowered) belongs to the group text (lowered): a
 * set of letters, so one letter in common is enough; "*" takes every
 * satellite, "%" the satellites without letters. */
bool sat_in_group(const char *letters, const char *group_text);
bool station_slot_sound(const station_record *s);

/* ---- loading the databases ---- */
/* What a loader found; `message` is the text a program reports for it
 * ("VX.ORB file appears to be corrupt.\n", ...), null when ok. */
enum class db_status { ok, missing, other_version, corrupt };
struct db_result {
    db_status status;
    const char *message;
};

/*
 * load_elements_stream: reads a VX.ORB from the open stream (which it
 * closes) into table[0..MAXSAT-1], whose slots the caller has cleared,
 * and checks every slot. The current layout is read straight in, the old
 * one converted record by record. A file that ends at a record boundary
 * leaves the later slots as they were. other_version: neither "1.01a" nor
 * "0.85b" (also a file shorter than five bytes); corrupt: not a regular
 * file, a file that ends inside a record, or a slot that fails
 * sat_slot_sound.
 */
db_result load_elements_stream(FILE *f, sat_record *table);
/* load_elements_file: VX.ORB found through vx_fopen; missing when there
 * is none. */
db_result load_elements_file(sat_record *table);
/*
 * load_qth_stream: reads a VX.QTH ("0.80" and a NUL, then records of 116
 * bytes) from the open stream (which it closes) into table[0..MAXSTA-1],
 * records stored whole, and checks slots 0..49 with station_slot_sound.
 * other_version, or corrupt as for VX.ORB.
 */
db_result load_qth_stream(FILE *f, station_record *table);
/* load_qth_file: VX.QTH found through vx_fopen. Without the file the
 * table stays as it is (ok); a file that exists but cannot be opened is
 * corrupt. */
db_result load_qth_file(station_record *table);

/* open_data_file: opens a named file for reading as the loaders do,
 * without blocking on a FIFO; null with *found_unopenable when it exists
 * but cannot be opened. */
FILE *open_data_file(const char *path, bool *found_unopenable);

/* Built-in default station (Royal Observatory, Greenwich). */
constexpr double DEFAULT_STATION_LAT = 0.8984593357045795;     /* rad, 51.477928 N */
constexpr double DEFAULT_STATION_LON = -2.696533694331239e-05; /* rad, 0.001545 W */
constexpr double DEFAULT_STATION_ALT = 0.046;                  /* km */

/* ---- vx.ini ---- */
/* init_ini: reads vx.ini, when there is one (a regular file; its first
 * mebibyte), line by line into the settings below; a missing or
 * unreadable file leaves the defaults. A matched `timezone` sets TZ. */
void init_ini();
extern int16_t force_bios_chargen_g;
extern int16_t kct_int_number;
extern int16_t radiodrv_int_number;
extern int16_t printer_lines_per_page;
extern int16_t printer_formfeed_at_end;
extern int16_t printer_columns;
extern int16_t force_greyscale;
extern int16_t greyscale[16];
extern int16_t vga_resolution;
extern int16_t cga_mapcolors;
extern int16_t hgc_mapcolors;
extern int16_t nasa_checksum_type;
extern int16_t check_zelth_checksum;
extern int16_t fast_forward_delay;
extern char timezone_setting[21];
extern int16_t orthographic_latlon;
extern int16_t win98_idledetect_workaround;
extern char auto_read_kepsfile[41];
/* Applies one line of vx.ini to the settings (init_ini calls it for every
 * line it reads; tests call it directly). The line may be changed. */
void ini_apply_line(char *line);

#endif
