/* Test helper: a stand-in element-set server on 127.0.0.1 (a free port),
 * for the tests of fetching. It serves the shared 2018 sets of
 * tests/data in every format, answers as CelesTrak's gp.php and
 * Space-Track's login with a query do, and misbehaves on request. Every
 * request it receives is recorded for the test to inspect.
 *
 * Paths:
 *   /elements.tle .csv .json .xml   the files, with an ETag and a
 *                                   Last-Modified; 304 to a matching
 *                                   If-None-Match or If-Modified-Since
 *   /gzip/elements.tle              the file gzip-compressed (when the
 *                                   request accepts gzip)
 *   /moved.tle                      301 to /elements.tle
 *   /changing.tle                   set_changing's body and ETag, 304 to
 *                                   a matching If-None-Match
 *   /case/NAME                      /elements.tle until misbehave(true),
 *                                   then misbehaviour NAME: 404, 500, 304
 *                                   (to any request), loop (302 to
 *                                   itself), page (an HTML page, status
 *                                   200), empty (status 200), cut (half
 *                                   the body, then the connection closes,
 *                                   Content-Length promising all), short
 *                                   (half a JSON document, no length, the
 *                                   connection closed as if complete),
 *                                   stall (a little of the body, then
 *                                   nothing for STALL_SECONDS), chunked
 *                                   (the whole file in chunks, no
 *                                   length); /case/big is the file
 *                                   uncompressed, with its length, always
 *   /celestrak/gp.php?...           GROUP=any: the whole file in FORMAT
 *                                   (csv, tle, json, xml); CATNR=N: that
 *                                   satellite's set in CSV or "No GP data
 *                                   found"
 *   /spacetrack/ajaxauth/login      POST identity=user, password=secret
 *                                   and a query of the gp class: the sets
 *                                   (format/csv, or json, tle, 3le, xml;
 *                                   NORAD_CAT_ID/N picks one in CSV);
 *                                   {"Login":"Failed"} for another login,
 *                                   and a JSON error object for a query
 *                                   once misbehave(true)
 */
#ifndef TEST_SUPPORT_ELEMENT_SERVER_H
#define TEST_SUPPORT_ELEMENT_SERVER_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/* The good login of the stand-in Space-Track. */
constexpr const char *TEST_SPACETRACK_USER = "user";
constexpr const char *TEST_SPACETRACK_PASSWORD = "secret";
/* The Last-Modified of the served files. */
constexpr const char *TEST_LAST_MODIFIED = "Mon, 22 Jan 2018 12:00:00 GMT";
/* How long a stalled answer waits before it gives up (the tests' timeouts
 * are far shorter). */
constexpr double STALL_SECONDS = 5.0;

struct received_request {
    std::string method;
    std::string path;                          /* without the query */
    std::string query;                         /* after '?', as sent */
    std::map<std::string, std::string> headers; /* names in lower case */
    std::string body;
};

class element_server {
  public:
    /* Starts serving; a failure to start fails the test that made it. */
    element_server();
    ~element_server();
    element_server(const element_server &) = delete;
    element_server &operator=(const element_server &) = delete;

    int port() const { return port_; }
    /* "http://127.0.0.1:PORT" followed by `path`. */
    std::string url(const std::string &path) const;
    std::vector<received_request> requests() const;
    void forget_requests();
    void misbehave(bool on) { misbehaving_ = on; }
    void set_changing(const std::string &body, const std::string &etag);

  private:
    struct impl;
    std::unique_ptr<impl> impl_;
    int port_ = 0;
    std::atomic<bool> misbehaving_{false};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<received_request> requests_;
    std::string changing_body_, changing_etag_;
    std::thread thread_;

    friend struct element_server_routes;
};

/* /elements.tle over TLS on 127.0.0.1 (a free port), with a self-signed
 * certificate made for it by openssl(1) in `dir`: a client that
 * verifies certificates must refuse it. */
class tls_element_server {
  public:
    explicit tls_element_server(const std::string &dir);
    ~tls_element_server();
    tls_element_server(const tls_element_server &) = delete;
    tls_element_server &operator=(const tls_element_server &) = delete;
    int port() const { return port_; }

  private:
    struct impl;
    std::unique_ptr<impl> impl_;
    int port_ = 0;
    std::thread thread_;
};

/* The bytes of tests/data/elements-2018-01.EXT (EXT: tle, csv, json, xml). */
std::string shared_elements(const std::string &ext);

#endif
