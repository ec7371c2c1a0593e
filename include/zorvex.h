/*
 * zorvex.h - the records shared by the family's programs and the core.
 *
 * The satellite and station records, the two tables of a run, and small
 * helpers: name lengths, ASCII case, and tests of floating-point values
 * by their bit pattern (floating-point traps are on while zorvex runs, so
 * a signalling NaN read from a file must never reach an arithmetic
 * instruction or a compare).
 */
#ifndef ZORVEX_H
#define ZORVEX_H

#include <cstdint>
#include <cstring>

/* Table sizes. */
constexpr int MAXSAT = 200;     /* satellite slots in VX.ORB and in `sat` */
constexpr int FIRSTSAT = 2;     /* first slot an ordinary satellite may use */
constexpr int MAXSTA = 50;      /* station slots in VX.QTH */
constexpr int MAXSTABOTH = 55;  /* station slots in `sta` */

/* One satellite: the stored part (one VX.ORB record, decoded field by
 * field) followed by the working state of the orbit model. */
struct sat_record {
    /* stored part */
    char name[60];              /* NUL-terminated name; rest carried as is */
    double epoch;               /* MJD, UTC */
    double mean_anomaly;        /* rad at epoch */
    double mean_motion;         /* rev/day at epoch */
    double inclination;         /* rad */
    double eccentricity;
    double arg_perigee;         /* rad at epoch */
    double raan;                /* rad at epoch */
    unsigned char reserved_116[4];
    float decay;                /* rev/day^2 */
    unsigned char reserved_124[4];
    int32_t epoch_orbit;        /* revolution number at epoch */
    int16_t att_lat;            /* tenths of a degree; 32767/32766: none */
    int16_t att_lon;            /* tenths of a degree */
    int16_t kind;               /* 0, 1 or 2 */
    unsigned char pair_key[12];
    unsigned char pair_value[12];
    char group[10];             /* group letters, NUL-terminated */
    unsigned char reserved_172[2];
    /* working part of the orbit model */
    double sm_axis;             /* km at Tperturb */
    double Tperturb;            /* MJD of the last refresh */
    double cur_incl;
    double cur_ecc;
    double cur_arg_perigee;
    double cur_raan;
    double P[3];                /* unit vector toward perigee (I, J, K) */
    double Q[3];                /* unit vector 90 degrees ahead of perigee */
    double cur_mean_anomaly;    /* rad, 0..2 pi */
    double ijk[3];              /* km, inertial position of the last request */
};

/* One ground station (one VX.QTH record, decoded field by field). */
struct station_record {
    char name[20];              /* NUL-terminated */
    double lat;                 /* geodetic latitude, rad, north positive */
    double lon;                 /* rad, east positive */
    double alt;                 /* km above the ellipsoid */
    double reserved_44;         /* not read */
    double xy_radius;           /* km from the polar axis */
    double z_coord;             /* km along the polar axis */
    double plane_dist;          /* km, centre to horizon plane */
    double cos_lat;
    double sin_lat;
    double ijk[3];              /* km, inertial position at the last view */
};

/* The tables of a run: `sat` (MAXSAT records, allocated by zorvex at
 * start-up) and `sta` (MAXSTABOTH records, of which the first MAXSTA are
 * VX.QTH's). */
extern sat_record *sat;
extern station_record sta[MAXSTABOTH];

/* Length of a satellite's name text: at most 59 characters, even when
 * the file's 60-byte block holds no terminator. */
inline size_t sat_name_len(const sat_record *s) { return strnlen(s->name, 59); }
/* Length of a station's name text: at most 19 characters. */
inline size_t sta_name_len(const station_record *s) { return strnlen(s->name, 19); }

/* `c` with an ASCII capital made small; names and keys ignore case in
 * ASCII only, whatever the locale. */
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

/* The value of a text as atoi reads it (leading white space, an optional
 * sign, decimal digits up to the first other character; 0 without
 * digits), held to -2147483648..2147483647 instead of overflowing. */
long atoi_saturated(const char *p);

/* Bit-pattern tests; they never execute a floating-point compare. */
inline uint64_t double_bits(double x) { uint64_t u; memcpy(&u, &x, sizeof u); return u; }
inline uint32_t float_bits(float x) { uint32_t u; memcpy(&u, &x, sizeof u); return u; }
inline bool double_is_nan_bits(double x)
{
    uint64_t u = double_bits(x);
    return (u & 0x7FF0000000000000ULL) == 0x7FF0000000000000ULL && (u & 0x000FFFFFFFFFFFFFULL) != 0;
}
inline bool double_is_finite_bits(double x)
{
    return (double_bits(x) & 0x7FF0000000000000ULL) != 0x7FF0000000000000ULL;
}
inline bool float_is_finite_bits(float x)
{
    return (float_bits(x) & 0x7F800000U) != 0x7F800000U;
}

#endif
