/*
 * vxfiles.h - the shared data files: locating them, the satellite database
 * VX.ORB, the station database VX.QTH and the settings file vx.ini.
 */
#ifndef VXFILES_H
#define VXFILES_H

#include <cstdint>
#include <cstdio>

#include "zorvex.h"

/* ---- locating files ---- */
FILE *vx_fopen(const char *name, const char *mode);
/* vx_fopen that also tells, when nothing could be opened, whether a file
 * of that name exists but could not be opened (*found_unopenable). Read
 * modes open without blocking, so a FIFO cannot hang the run. */
FILE *vx_fopen_found(const char *name, const char *mode, bool *found_unopenable);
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

/* Record coding (little-endian, field by field). */
void decode_sat_stored(const unsigned char *bytes, sat_record *s);
void encode_sat_stored(const sat_record *s, unsigned char *bytes);
void decode_station(const unsigned char *bytes, station_record *s);
void encode_station(const station_record *s, unsigned char *bytes);

/* ---- satellite and station tables ---- */
void fill_bytes(long count, int value, void *address);
void clear_sat(sat_record *s);
void init_sat_table();
void read_elements_file_0();
void init_station_table();
void read_qth_file_0();
/* The checks the loaders apply to one slot; true when the slot is sound. */
bool sat_slot_sound(const sat_record *s);
bool station_slot_sound(const station_record *s);

/* Built-in default station (Royal Observatory, Greenwich). */
constexpr double DEFAULT_STATION_LAT = 0.8984593357045795;     /* rad, 51.477928 N */
constexpr double DEFAULT_STATION_LON = -2.696533694331239e-05; /* rad, 0.001545 W */
constexpr double DEFAULT_STATION_ALT = 0.046;                  /* km */

/* ---- vx.ini ---- */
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
