/*
 * constants.h - numbers used across the core, each defined once.
 *
 * The values are the doubles the programs compute with, written with all
 * their digits: other programs compare results bit for bit, so a value
 * here must not be rewritten as an expression that rounds differently.
 */
#ifndef CONSTANTS_H
#define CONSTANTS_H

#include <cstdint>

constexpr double PI = 3.141592653589793;                  /* pi */
constexpr double HALF_PI = 1.5707963267948966;            /* pi / 2 */
constexpr double TWO_PI = 6.283185307179586;              /* 2 pi */
constexpr double INV_TWO_PI = 0.15915494309189535;        /* 1 / (2 pi) */
constexpr double RADIANS_TO_DEGREES = 57.29577951308232;  /* 180 / pi */
constexpr double DEGREES_TO_RADIANS = 0.017453292519943295; /* pi / 180 */

constexpr double SECOND_DAYS = 1.1574074074074073e-05;    /* one second in days, 1/86400 */
constexpr double MINUTE_DAYS = 0.0006944444444444445;     /* one minute in days, 1/1440 */
constexpr double HOUR_DAYS = 0.041666666666666664;        /* one hour in days, 1/24 */
constexpr double DAY_SECONDS = 86400.0;                   /* seconds in a day */
constexpr double DAY_MINUTES = 1440.0;                    /* minutes in a day */

constexpr double MJD_1970 = 40587.0;                      /* MJD of 1 January 1970, 0h UTC */
constexpr int32_t MJD_OF_DAY_COUNT_ZERO = 15078;          /* day count K = MJD - 15078 at 0h of a day */

constexpr double METRES_PER_KM = 1000.0;                  /* metres in a kilometre: station heights are kept in both */

constexpr double EARTH_RADIUS = 6378.14;                  /* km, the equatorial radius of the family's orbit model */

#endif
