/*
 * requests.h - what each satellite asks of a ground-station network: its
 * priority, the contacts it wants, how long a contact must be, the
 * stations it must not use and how many stations may serve it at once.
 *
 * A request file is CSV or JSON (told by its first character that is not
 * white space: '[' for JSON). CSV has a header row naming its columns in
 * any order (case ignored), then a row per satellite; an empty field
 * keeps the default:
 *     satellite,weight,wanted,per,min_length,avoid,at_once
 *     ISS (ZARYA),5,6,day,300,Troll;Okinawa,1
 *     25338,2,1,orbit,,,
 * JSON is an array of objects with the same keys, "avoid" an array of
 * station names and "satellite" a name or a catalogue number:
 *     [{"satellite": "ISS (ZARYA)", "weight": 5, "wanted": 6, "per": "day",
 *       "min_length": 300, "avoid": ["Troll", "Okinawa"], "at_once": 1}]
 * A satellite without a request has the defaults: weight 1, no wanted
 * count, any length, every station, one station at a time.
 */
#ifndef REQUESTS_H
#define REQUESTS_H

#include <string>
#include <vector>

constexpr double REQUEST_WEIGHT_MAX = 1e6;   /* highest priority weight */
constexpr int REQUEST_WANTED_MAX = 10000;    /* contacts wanted in one period */
constexpr int REQUEST_AT_ONCE_MAX = 64;      /* stations serving one satellite at once */
constexpr double REQUEST_MIN_LENGTH_MAX_S = 86400.0;

/* The period a wanted count is per. */
enum class wanted_per {
    none,   /* no wanted count */
    day,    /* per day of the window, from its start */
    orbit,  /* per revolution (1 / mean motion), from the window's start */
};

/* One satellite's request. */
struct sat_request {
    std::string satellite;             /* name (case ignored) or catalogue number, as written */
    double weight = 1.0;               /* a contact's worth, > 0 */
    int wanted = 0;                    /* contacts per period, with per != none */
    wanted_per per = wanted_per::none;
    double min_length_s = 0.0;         /* shorter contacts are not taken */
    std::vector<std::string> avoid;    /* station names it must not use (case ignored) */
    int at_once = 1;                   /* stations that may serve it at the same time */
    std::string where;                 /* "FILE:LINE" (CSV) or "FILE: request N" (JSON), for messages */
};

/*
 * read_requests: the requests of a request file's text, in file order.
 *
 * Given:
 *   bytes  the text (a leading UTF-8 byte-order mark is skipped)
 *   file   its name, for messages
 * Returned:
 *   out      the requests
 *   message  on failure: "FILE:LINE: what" for CSV (a row with another
 *            number of fields than the header, an unknown column, a
 *            value out of its range: weight above 0 to REQUEST_WEIGHT_MAX,
 *            wanted a whole number 1 to REQUEST_WANTED_MAX, per "day" or
 *            "orbit", min_length 0 to REQUEST_MIN_LENGTH_MAX_S seconds,
 *            at_once 1 to REQUEST_AT_ONCE_MAX); for JSON "FILE:LINE:
 *            malformed JSON: ..." or "FILE: request N: what"; a
 *            satellite named twice (case ignored) fails its second row
 *            ("... has a request already (WHERE)");
 *            "FILE: no request" for a file without any.
 * Notes:
 *   1. wanted without per is per day; per without wanted fails.
 *   2. Station names in avoid are checked against the network by the
 *      scheduler's problem builder, not here.
 */
bool read_requests(const std::string &bytes, const std::string &file, std::vector<sat_request> *out,
                   std::string *message);

/* read_request_file: read_text_input (regular files, pipes, "-", at most
 * TEXT_LIST_MAX bytes), then read_requests. */
bool read_request_file(const std::string &path, std::vector<sat_request> *out, std::string *message);

#endif
