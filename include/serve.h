/*
 * serve.h - the station's web page and its JSON API, without the HTTP:
 * what the server answers to a GET of a path with a query, from
 * satellites and stations loaded once. The HTTP side is httpserve.h.
 *
 * The answers use the names and units of vxpass's CSV and JSON reports
 * (passrows.h), times in ISO 8601 UTC. Errors are JSON too:
 *   {"error": "what is wrong", "parameter": "the parameter"}
 * with the status that fits: 400 a malformed or unknown parameter, 404
 * an unknown satellite, station, pass or file, 413 a request over a
 * limit (the answer then also holds "limit": the largest value taken).
 *
 * Every answer is computed from its request and the catalogue alone: no
 * state is kept between requests and nothing is written, so answers may
 * be made on any number of threads at once.
 */
#ifndef SERVE_H
#define SERVE_H

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pictures.h"
#include "plan.h"
#include "plot.h"

namespace serve {

/* ---- limits of one request, each stated in the manual page ---- */

constexpr double MAX_WINDOW_DAYS = 14.0;     /* a window of /api/passes, /api/track, /api/sky.svg, /api/map.svg */
constexpr size_t MAX_SATELLITES = 200;       /* satellites one request names or takes */
constexpr double MAX_JOB_DAYS = 5000.0;      /* satellites x stations x days of one request */
constexpr size_t MAX_TRACK_ROWS = 20000;     /* rows of /api/track */
constexpr size_t MAX_PARAMETERS = 64;        /* parameters of a query */
constexpr size_t MAX_VALUE_BYTES = 256;      /* bytes of a parameter's value */
constexpr size_t MAX_SHOWN_PASSES = 100;     /* passes one sky plot chooses with pass= */
constexpr size_t MAX_MAP_SATELLITES = MAP_SATELLITES_MAX;  /* satellites of one /api/map.svg */
constexpr double MIN_TRACK_STEP_S = 0.1;     /* /api/track step, s */
constexpr double MAX_TRACK_STEP_S = 3600.0;
constexpr double MAX_FREQ_MHZ = 300000.0;    /* /api/track freq (MHz), as vxpass track --downlink */
constexpr double DEFAULT_TRACK_STEP_S = 10.0;
constexpr double AOS_MATCH_S = 1.0;          /* aos= picks the passes whose AOS lies this near */

/* The rotator's position as its daemon last reported it. */
struct rotator_reading {
    std::string daemon;     /* "host:port" */
    bool known = false;     /* a position read lately (else `problem` says why not) */
    double az_deg = 0.0, el_deg = 0.0;
    std::string problem;
};

/* What the server answers from: loaded once, read by every request and
 * changed by none. */
struct catalogue {
    std::vector<plan_satellite> sats;
    std::vector<plan_station> stations;
    const plot::map_land *land = nullptr;   /* coastlines of /api/map.svg (null: none) */
    std::function<double()> now;            /* the clock, MJD (UTC); null: the system's */
    int threads = 1;                        /* planner threads of one request */
    /* The rotator's position as its daemon reports it now (rotwatch.h);
     * null: the server watches no rotator. */
    std::function<rotator_reading()> rotator;
};

/* A query: its parameters, names and values decoded, in their order. */
using query = std::vector<std::pair<std::string, std::string>>;

/* An answer: HTTP status, content type and body. */
struct answer {
    int status = 200;
    std::string content_type;
    std::string body;
};

/* error_answer: the JSON error of the file comment; `limit` is written
 * when it is not NaN, `parameter` when it is not empty. */
answer error_answer(int status, const std::string &message, const std::string &parameter = "",
                    double limit = std::numeric_limits<double>::quiet_NaN());

/*
 * api_answer: the answer to a GET of an API path.
 *
 * Given:
 *   c      the catalogue
 *   path   the decoded path, "/api/..." (a path the API does not know
 *          gives 404)
 *   q      its query
 * Returned (function value):
 *   the answer; its content type is application/json (or image/svg+xml
 *   for the pictures)
 * Notes:
 *   1. Paths: /api/passes, /api/positions, /api/track, /api/stations,
 *      /api/satellites, /api/sky.svg, /api/map.svg; the manual page
 *      gives each one's parameters and an example.
 *   2. A parameter the path does not take, a single one given twice, an
 *      empty or malformed value, or a value out of range is a 400 naming
 *      it; a satellite, station or pass that is not there a 404; a
 *      request beyond a limit above a 413 with the limit.
 *   3. Any failure inside (memory included) is a 500 with a message:
 *      the caller's thread survives every request.
 */
answer api_answer(const catalogue &c, const std::string &path, const query &q);

/* ---- the page's files ---- */

constexpr size_t WEB_FILES_MAX = 256;               /* files of the page */
constexpr size_t WEB_BYTES_MAX = size_t{32} << 20;  /* their bytes together */
constexpr int WEB_DEPTH_MAX = 4;                    /* directories below the page's own */

/* The page's files, read once from their directory. */
struct web_file {
    std::string content_type;
    std::string bytes;
};
using web_files = std::map<std::string, web_file>;  /* by path: "/index.html", "/js/app.js" */

/*
 * load_web_files: every regular file under `dir` (following no symbolic
 * link, at most WEB_DEPTH_MAX directories deep) whose path is made of
 * letters, digits, '.', '-' and '_' (no name starting with '.'), with a
 * content type by its extension (.html, .css, .js, .svg, .json, .png,
 * .txt; other files are left out). False with *message when the
 * directory cannot be read, holds none of them, or more than
 * WEB_FILES_MAX files or WEB_BYTES_MAX bytes.
 */
bool load_web_files(const std::string &dir, web_files *out, std::string *message);

/*
 * safe_path: whether a decoded request path may name one of the page's
 * files: it starts with '/', and holds no "..", "." or empty segment,
 * no backslash, no NUL or other control character, and nothing but
 * the characters load_web_files keeps. A path that is not safe is
 * refused (400) before any lookup.
 */
bool safe_path(const std::string &path);

/*
 * file_answer: the answer to a GET of a path outside /api/: "/" is
 * "/index.html"; a path that is not safe is a 400, one that is not a
 * file of the page a 404.
 */
answer file_answer(const web_files &files, const std::string &path);

} // namespace serve

#endif
