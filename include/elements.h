/*
 * elements.h - mean element sets as the public element sources publish
 * them (two- and three-line sets, CCSDS OMM), read into one record that
 * every program of the family shares.
 *
 * Angles stay in degrees and rates in the units of the sources, exactly
 * as parsed from their decimal text, so that a set read from a two-line
 * file and the same set read from OMM give bit-identical numbers (OMM
 * keeps the two-line digits); conversions to a model's units belong to
 * the model.
 */
#ifndef ELEMENTS_H
#define ELEMENTS_H

#include <cstdint>
#include <string>

struct element_set {
    std::string name;          /* OBJECT_NAME or the name line; the catalogue number when there is neither */
    std::string object_id;     /* international designator as written ("1998-067A", "98067A"); may be empty */
    uint64_t catalog_number;   /* NORAD_CAT_ID, 1..999999999; Alpha-5 "A0001" reads as 100001 */
    char classification;       /* 'U', 'C' or 'S' */
    int ephemeris_type;        /* 0 for SGP4 mean elements */
    int element_set_no;
    int64_t rev_at_epoch;      /* revolution number at epoch */
    double epoch_mjd;          /* epoch, modified Julian date, UTC */
    double mean_motion;        /* rev/day */
    double eccentricity;
    double inclination;        /* deg */
    double raan;               /* right ascension of the ascending node, deg */
    double arg_perigee;        /* deg */
    double mean_anomaly;       /* deg */
    double mean_motion_dot;    /* rev/day^2: the two-line field, half the second time derivative of the mean anomaly */
    double mean_motion_ddot;   /* rev/day^3: the two-line field, a sixth of the third derivative */
    double bstar;              /* drag term, 1/earth radii */
    std::string file;          /* where the set was read, for messages */
    int line;                  /* line (or record) where it starts there */
};

#endif
