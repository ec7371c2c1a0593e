/*
 * fetch.h - element sets from the network: the sources users name, a
 * cache of what was fetched, and when to fetch again.
 *
 * Sources. A source is written as
 *   http://... or https://...    a URL serving element sets in any format
 *                                 read_element_text takes;
 *   KEY=VALUE[&KEY=VALUE...]     CelesTrak's general-perturbations query
 *                                 (gp.php) with KEY one of GROUP, CATNR,
 *                                 NAME, INTDES, SPECIAL or FORMAT (any
 *                                 case); FORMAT=csv unless given, since
 *                                 CSV carries nine-digit catalogue numbers
 *                                 and every OMM field;
 *   spacetrack:PREDICATES         Space-Track's gp class, PREDICATES the
 *                                 path after /class/gp/ (e.g.
 *                                 NORAD_CAT_ID/25544,25338), format/csv
 *                                 unless the path names a format;
 *   NAME                          a name of the configuration file (all
 *                                 the sources given for it), or else a
 *                                 CelesTrak group (GROUP=NAME).
 *
 * The cache. One file a source in the cache directory (--cache DIR, or
 * $XDG_CACHE_HOME/zorvex/elements, or ~/.cache/zorvex/elements), named
 * from the source and a hash of its URL. It is a header of "key: value"
 * lines - "# zorvex element cache 1", source, url, fetched (ISO 8601
 * UTC), etag, last-modified, content-type, bytes - then an empty line
 * and the body exactly as the server sent it (decoded). It is written
 * atomically (replace_file), so a reader sees the old copy or the new.
 *
 * When to fetch. A copy fetched less than max_age ago is used as it is.
 * An older one is asked for again with a conditional request
 * (If-None-Match and If-Modified-Since from the copy's ETag and
 * Last-Modified): "304 Not Modified" keeps the copy and renews its time.
 * offline never fetches. An answer replaces the copy only when it reads
 * as element sets: a format read_element_text knows, at least one set,
 * each sound (with skip_bad, the faulty ones left out). Any failure -
 * of the transfer, an HTTP status other than 200, an answer that is not
 * element sets - leaves the cache as it was; the copy there is then used
 * with a warning, and without one the fetch fails.
 *
 * HTTP is libcurl's: TLS certificates verified, http and https only,
 * at most FETCH_REDIRECTS_MAX redirects, a connect and a whole-transfer
 * timeout, at most max_bytes of body (decoded), any compression libcurl
 * decodes accepted (gzip at least), a User-Agent naming the tool and its
 * version, proxies from the usual environment variables.
 *
 * Every function returns false with `*message` on failure; none prints.
 */
#ifndef FETCH_H
#define FETCH_H

#include <cstdint>
#include <string>
#include <vector>

#include "elements.h"

namespace vx {

constexpr const char *CELESTRAK_GP_URL = "https://celestrak.org/NORAD/elements/gp.php"; /* the query */
constexpr const char *SPACETRACK_URL = "https://www.space-track.org";                   /* the site */
/* Environment variables: the two addresses above (a mirror, a test
 * server), and the Space-Track login. */
constexpr const char *CELESTRAK_URL_VARIABLE = "ZORVEX_CELESTRAK_URL";
constexpr const char *SPACETRACK_URL_VARIABLE = "ZORVEX_SPACETRACK_URL";
constexpr const char *SPACETRACK_USER_VARIABLE = "SPACETRACK_USER";
constexpr const char *SPACETRACK_PASSWORD_VARIABLE = "SPACETRACK_PASSWORD";

constexpr double FETCH_MAX_AGE_DEFAULT = 7200.0;       /* s: the refresh interval CelesTrak asks users to keep */
constexpr double FETCH_CONNECT_TIMEOUT_DEFAULT = 10.0; /* s */
constexpr double FETCH_TIMEOUT_DEFAULT = 120.0;        /* s, the whole transfer */
constexpr double FETCH_TIMEOUT_MAX = 86400.0;          /* s, longest timeout accepted */
constexpr double FETCH_MAX_AGE_MAX = 366.0 * 86400.0;  /* s, longest max-age accepted */
constexpr long FETCH_REDIRECTS_MAX = 5;
constexpr uint64_t FETCH_MAX_BYTES_DEFAULT = 100000000; /* 100 MB, far above a whole catalogue as OMM XML */

/* What governs fetching; the keys of fetch_setting in brackets. */
struct fetch_settings {
    std::string cache_dir;                               /* [cache]; empty: default_cache_dir() */
    double max_age = FETCH_MAX_AGE_DEFAULT;              /* [max-age] s; 0: ask the server every time */
    bool offline = false;                                /* [offline] */
    double connect_timeout = FETCH_CONNECT_TIMEOUT_DEFAULT; /* [connect-timeout] s */
    double timeout = FETCH_TIMEOUT_DEFAULT;              /* [timeout] s */
    uint64_t max_bytes = FETCH_MAX_BYTES_DEFAULT;        /* [max-bytes] */
    std::string celestrak_url = CELESTRAK_GP_URL;        /* [celestrak-url] */
    std::string spacetrack_url = SPACETRACK_URL;         /* [spacetrack-url] */
    std::string netrc;                                   /* [netrc]; empty: $HOME/.netrc */
    std::string user_agent;                              /* "TOOL/VERSION" */
    element_read_options read;                           /* how answers and copies are read */
};

/*
 * fetch_setting: sets the setting `key` from the text `value`. Keys and
 * values (the options of the command line without "--", and the keys of
 * the configuration file):
 *   cache DIR; netrc FILE; celestrak-url URL; spacetrack-url URL (http
 *   or https);
 *   max-age DURATION (0 to 366 days), connect-timeout DURATION and
 *   timeout DURATION (above 0, at most a day): seconds, or a number
 *   with s, m, h or d ("90", "90s", "30m", "2h", "1.5d");
 *   max-bytes N: a whole number, 1 to ELEMENT_FILE_MAX, with k, M or G
 *   for 10^3, 10^6, 10^9 ("100M");
 *   offline: yes, no, true, false, 1 or 0.
 * False with `*message` = what is wrong with the value (without the
 * key: the caller names where it came from), or "unknown setting".
 */
bool fetch_setting(const std::string &key, const std::string &value, fetch_settings *settings, std::string *message);

/* parse_duration: seconds from "N", "Ns", "Nm", "Nh" or "Nd" (N a
 * decimal number, at least 0); false for anything else. */
bool parse_duration(const std::string &text, double *seconds);

/* A name of the configuration file and one source it stands for. */
struct named_source {
    std::string name;
    std::string source;
    std::string where;   /* "FILE:LINE" */
};

/* The configuration file: names for sources and settings. */
struct fetch_config {
    std::string path;                  /* the file read; empty when there is none */
    std::vector<named_source> names;   /* in file order; a name given on several lines is a group */
};

/*
 * read_fetch_config: reads `text`, the configuration file named `file`:
 * blank lines and lines starting with '#' or ';' are skipped; "[sources]"
 * starts lines "NAME = SOURCE" (NAME letters, digits, '-', '_', '.'; a
 * name on several lines stands for all its sources), "[fetch]" lines
 * "KEY = VALUE" of fetch_setting, applied to `*settings`. False with
 * `*message` = "FILE:LINE: what" at the first fault (a line of neither
 * form, an unknown section or key, a bad value or name).
 */
bool read_fetch_config(const std::string &text, const std::string &file, fetch_config *config,
                       fetch_settings *settings, std::string *message);

/* The configuration file's path: $XDG_CONFIG_HOME/zorvex/sources.conf,
 * or ~/.config/zorvex/sources.conf; empty when neither variable gives an
 * absolute directory. */
std::string fetch_config_path();
/* The cache's default directory: $XDG_CACHE_HOME/zorvex/elements, or
 * ~/.cache/zorvex/elements; empty when neither variable gives an absolute
 * directory. */
std::string default_cache_dir();

/*
 * prepare_fetch: the settings of a run: the defaults, then the
 * configuration file at `config_path` when it exists (a missing file is
 * no fault), then the environment (ZORVEX_CELESTRAK_URL,
 * ZORVEX_SPACETRACK_URL), then `overrides` in order: (key, value) pairs
 * of fetch_setting from the command line, named "--KEY" in messages.
 * `user_agent` is "TOOL/VERSION". False with `*message` at the first
 * fault.
 */
bool prepare_fetch(const std::string &config_path, const std::vector<std::pair<std::string, std::string>> &overrides,
                   const std::string &user_agent, fetch_config *config, fetch_settings *settings,
                   std::string *message);

enum class source_kind { url, celestrak, spacetrack };

/* A source ready to fetch. */
struct element_source {
    std::string label;   /* names it in messages: what was written ("NAME (SOURCE)" from the configuration),
                            a URL without its user and password, control characters as '?', at most 240
                            bytes and "..." */
    source_kind kind;
    std::string url;     /* what is fetched (Space-Track: the query, sent with the login) */
};

/*
 * resolve_source: the sources `text` stands for (see the file comment),
 * appended to `*out`; the addresses from `settings`. False with
 * `*message` = "TEXT: what" for a URL of another scheme, a query key
 * CelesTrak does not take, an empty value, or a word that is none of the
 * forms.
 */
bool resolve_source(const std::string &text, const fetch_config &config, const fetch_settings &settings,
                    std::vector<element_source> *out, std::string *message);

/* cache_file_name: the file name of the source's copy in the cache
 * directory: a readable part from the URL (letters and digits, at most
 * 48 characters), "-", 16 hex digits of the URL's 64-bit FNV-1a hash,
 * ".cache". */
std::string cache_file_name(const element_source &source);

/* A copy of the cache. */
struct cached_copy {
    std::string source;        /* the label it was fetched under */
    std::string url;
    double fetched_mjd = 0.0;  /* when it was fetched or last confirmed, MJD UTC (whole seconds) */
    std::string etag, last_modified, content_type;
    std::string body;
};

/* cached_copy_text: the file's bytes for `copy` (see the file comment);
 * header values lose any control character. */
std::string cached_copy_text(const cached_copy &copy);
/* parse_cached_copy: the copy a cache file's `bytes` hold; false with
 * `*message` = what is wrong (the first line, a header line that is not
 * "key: value" of printable text, the fetch time, a body whose length
 * differs from its "bytes"). */
bool parse_cached_copy(const std::string &bytes, cached_copy *copy, std::string *message);

/* Spacetrack login. */
struct login {
    std::string user, password;
};

/*
 * netrc_login: the login for `host` from the text of a .netrc file
 * named `file`: the tokens "machine HOST" (or "default") followed by
 * "login USER" and "password PASSWORD" ("account" values and "macdef"
 * bodies skipped); the first matching machine, else "default". Returns
 * false with `*message` = "FILE: what" when the file names neither.
 */
bool netrc_login(const std::string &text, const std::string &file, const std::string &host, login *out,
                 std::string *message);

/*
 * spacetrack_login: the login for Space-Track at the host of
 * settings.spacetrack_url: SPACETRACK_USER and SPACETRACK_PASSWORD when
 * both are set, else the .netrc file (settings.netrc, or ~/.netrc), which
 * must not be readable by other users. False with `*message` saying what
 * to set otherwise. Neither the password nor the file's text ever goes
 * into a message.
 */
bool spacetrack_login(const fetch_settings &settings, login *out, std::string *message);

/* What became of a fetch. */
enum class fetch_outcome {
    downloaded,     /* a new copy from the server */
    not_modified,   /* the server confirmed the copy (304) */
    fresh,          /* the copy is younger than max_age: no request */
    offline,        /* the copy, as offline asks */
    kept,           /* the fetch failed; the copy is used (see warnings) */
};

struct fetch_result {
    fetch_outcome outcome = fetch_outcome::downloaded;
    std::vector<element_set> sets;     /* each set's file is the source's label, its line that of the body */
    std::vector<std::string> left_out; /* with read.skip_bad: the readers' texts of the sets left out */
    std::vector<std::string> warnings; /* "warning: LABEL: what failed; going on with the copy fetched at TIME" */
    std::string cache_path;
    double fetched_mjd = 0.0;          /* when the copy used was fetched (MJD UTC) */
};

/*
 * fetch_elements: the element sets of `source` by the rules of the file
 * comment, at `now_mjd` (MJD UTC, the clock). False with `*message` =
 * "LABEL: what" when there is no copy to use: the fetch failed (the
 * reasons of http_fetch; "the server answered STATUS LINE"; "the answer is
 * empty"; "the answer is not element sets but TYPE (N bytes): \"FIRST
 * LINE\""; "the answer holds no element set"; the reader's fault;
 * "Space-Track: the login failed"; "Space-Track: MESSAGE" for its JSON
 * error object), or offline and the cache has none, or the cache cannot
 * be written.
 */
bool fetch_elements(const element_source &source, const fetch_settings &settings, double now_mjd,
                    fetch_result *result, std::string *message);

/* ---- HTTP ---- */

struct http_request {
    std::string url;
    std::vector<std::string> headers;  /* "Name: value" lines added to the request */
    std::string form;                  /* not empty: POST these application/x-www-form-urlencoded fields */
    double connect_timeout = FETCH_CONNECT_TIMEOUT_DEFAULT; /* s */
    double timeout = FETCH_TIMEOUT_DEFAULT;                 /* s */
    uint64_t max_bytes = FETCH_MAX_BYTES_DEFAULT;
    std::string user_agent;
};

struct http_answer {
    long status = 0;            /* of the last answer, after redirects */
    std::string status_line;    /* e.g. "404 Not Found" */
    std::string body;           /* decoded */
    std::string etag, last_modified, content_type;
};

/*
 * http_fetch: one transfer (see the file comment for the rules). True
 * when an answer came whole, whatever its status. False with `*message`
 * = "cannot connect to HOST port PORT: what", "no connection within N s
 * (--connect-timeout)", "no complete answer within N s (--timeout)",
 * "more than 5 redirects", "the answer is larger than N bytes
 * (--max-bytes)", "the answer was cut off after N bytes", "cannot verify
 * the server's certificate: what", "only http and https URLs are
 * fetched", or libcurl's own text for other failures.
 */
bool http_fetch(const http_request &request, http_answer *answer, std::string *message);

/* url_without_login: `url` without a "user:password@" before its host,
 * as messages and the cache name it. */
std::string url_without_login(const std::string &url);

/* url_encode: `text` with every byte but letters, digits and "-._~"
 * percent-encoded (RFC 3986), for a query value or a form field. */
std::string url_encode(const std::string &text);

} // namespace vx

#endif
