/*
 * schedreport.h - a schedule as people and programs read it: its
 * contacts as a table, CSV or JSON, a summary per satellite and per
 * station, and a timeline picture with a row per antenna.
 *
 * Times are UTC: "YYYY-MM-DD HH:MM:SS" in the table, ISO 8601 with
 * milliseconds ("2018-01-21T06:00:00.000Z") in CSV and JSON. Weights
 * are printed to 3 decimals (JSON: rounded to 3 decimals), angles to
 * 0.01 degree, minutes to 0.1 (JSON: 0.01). Each function returns the
 * whole text; none writes anything itself.
 */
#ifndef SCHEDREPORT_H
#define SCHEDREPORT_H

#include <cstddef>
#include <string>
#include <vector>

#include "schedule.h"

/* What one satellite got. */
struct schedule_sat_summary {
    size_t sat = 0;
    int wanted = 0;         /* contacts wanted over the window (its periods' counts); 0: no wanted count */
    int given = 0;          /* contacts taken */
    double minutes = 0.0;   /* their length */
    double weight = 0.0;    /* what they earn */
};

/* How busy one station is. */
struct schedule_station_summary {
    size_t station = 0;
    int contacts = 0;
    double minutes = 0.0;      /* contact time, all antennas */
    double use_percent = 0.0;  /* contact time / (antennas x window) x 100 */
};

/* schedule_sat_summaries, schedule_station_summaries: one entry per
 * satellite and per station of the problem, in its order. */
std::vector<schedule_sat_summary> schedule_sat_summaries(const schedule_problem &p, const schedule_result &r);
std::vector<schedule_station_summary> schedule_station_summaries(const schedule_problem &p, const schedule_result &r);

/*
 * schedule_table: the schedule for a reader: a line for the schedule
 * (status, contacts, weight, bound and gap, time) and, when given, one
 * for the greedy baseline beside it (contacts, weight, how far below the
 * schedule's bound in %, time); then a row per contact (satellite,
 * station, antenna, start with its date, end and culmination as times of
 * day, elevation, weight); then the satellites' summary (wanted, given,
 * minutes, weight; wanted "-" without a count) and the stations'
 * (antennas, contacts, minutes, use %). Columns are as wide as their
 * longest entry, in characters.
 */
std::string schedule_table(const schedule_problem &p, const schedule_result &r, const schedule_result *greedy);

/* schedule_csv: a header row, then a row per contact:
 *   satellite,catalog_number,station,antenna,start,end,culmination,max_el,duration_s,weight
 * (catalog_number empty when unknown; fields quoted and lines ended by
 * CRLF, as RFC 4180 asks and the pass list writes them). */
std::string schedule_csv(const schedule_problem &p, const schedule_result &r);

/* schedule_sat_csv, schedule_station_csv: the summaries as CSV:
 *   satellite,catalog_number,wanted,given,minutes,weight   (wanted empty without a count)
 *   station,antennas,contacts,minutes,use_percent */
std::string schedule_sat_csv(const schedule_problem &p, const schedule_result &r);
std::string schedule_station_csv(const schedule_problem &p, const schedule_result &r);

/*
 * schedule_json: one JSON object (then a newline):
 *   {"window": {"start": T, "end": T},
 *    "schedule": S,       the result r
 *    "greedy": S}         when greedy is given
 * with S = {"status": "optimal" | "within gap" | "time limit" | "greedy",
 *   "contacts": N, "weight": W, "bound": B (null for the greedy), "gap": G
 *   (fraction; null for the greedy), "seconds": T, "nodes": N,
 *   "schedule": [contact objects with the CSV's keys],
 *   "satellites": [summary objects], "stations": [summary objects]}.
 */
std::string schedule_json(const schedule_problem &p, const schedule_result &r, const schedule_result *greedy);

/* schedule_timeline: the schedule as a timeline chart (plot.h's
 * timeline_svg draws it): a row per antenna of every station
 * ("antenna N", grouped by station), each contact a bar labelled
 * with its satellite, the window as the axis. Every antenna is shown.
 * `title` empty: "Schedule". */
std::string schedule_timeline_svg(const schedule_problem &p, const schedule_result &r, const std::string &title);

#endif
