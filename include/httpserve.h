/*
 * httpserve.h - the station's page and its API over HTTP/1.1, on
 * cpp-httplib: one thread gathers the requests of every open connection,
 * so that a slow client holds no worker; a bounded pool of workers
 * answers whole requests; every read and write has a deadline and a
 * request may send little. What is answered is serve.h's.
 *
 * Only GET and HEAD are taken. A request is answered by route_request:
 * api_answer (paths under /api/) or file_answer (the page's files);
 * nothing else touches the file system, and nothing is written to it.
 * The connections are handled by the HTTP module, loaded when the server
 * is bound (httpmodule.h says why).
 */
#ifndef HTTPSERVE_H
#define HTTPSERVE_H

#include <string>

#include "serve.h"

namespace serve {

constexpr int DEFAULT_PORT = 8734;

/* How the server takes connections; every bound is stated in the manual
 * page with its reason. */
struct http_options {
    std::string host = "127.0.0.1";  /* the address to listen on */
    int port = DEFAULT_PORT;         /* 0: any free port (port() tells which) */
    int workers = 16;                /* requests answered at once */
    size_t connections = 512;        /* connections open at once; beyond, 503 and closed */
    double head_timeout_s = 5.0;     /* a request's line and headers must arrive within this (408) */
    double idle_timeout_s = 5.0;     /* a kept-alive connection waits this long for its next request */
    double write_timeout_s = 5.0;    /* a client must take an answer within this */
    size_t head_bytes = 16384;       /* request line and headers together at most (431 beyond) */
    int keep_alive_requests = 100;   /* requests on one connection at most */
    std::string module_file;         /* the HTTP module to load (zorvex-http.so) */
};

/* What route_request needs of a request's head. */
struct http_head {
    std::string method;   /* "GET", "HEAD", ... */
    std::string path;     /* decoded, without the query */
    query params;         /* the query, decoded, in order */
    bool has_host = false;
    std::string host;     /* the Host header's value */
    bool has_body = false; /* a Content-Length other than 0, or a Transfer-Encoding */
};

/*
 * route_request: the answer to a request's head.
 *
 * Given:
 *   c, files       what is served
 *   loopback_only  the server listens on a loopback address: a Host that
 *                  names another machine is refused (403), so that a page
 *                  elsewhere cannot reach the server under a name of its
 *                  own (DNS rebinding)
 *   h              the head
 * Returned (function value):
 *   405 for a method other than GET and HEAD, 413 for a body, 403 for a
 *   foreign Host, 400 for a path that is not safe (safe_path), else
 *   api_answer for a path under /api/ and file_answer for any other.
 */
answer route_request(const catalogue &c, const web_files &files, bool loopback_only, const http_head &h);

/* parse_listen: "ADDR:PORT" ("127.0.0.1:8734", "0.0.0.0:80",
 * "[::1]:8734") or a port alone (on 127.0.0.1). False with *message
 * for anything else or a port outside 0-65535. */
bool parse_listen(const std::string &text, std::string *host, int *port, std::string *message);

/* Whether an address is one of this machine's loopback ones (127.0.0.0/8,
 * ::1, "localhost"). */
bool is_loopback(const std::string &host);

struct http_module;  /* httpmodule.h */

/*
 * http_server: serves a catalogue and the page's files.
 *
 * bind() loads the HTTP module (options.module_file) and opens the port
 * (false with a message for either); run() serves until
 * stop() is called from another thread (or a signal's watcher) and
 * returns after the workers have finished. When the server listens on a
 * loopback address it answers only requests whose Host is a loopback
 * name (403 otherwise), so that a web page elsewhere cannot reach it
 * under another name.
 */
class http_server {
public:
    http_server(const catalogue &c, const web_files &files, const http_options &options);
    ~http_server();
    http_server(const http_server &) = delete;
    http_server &operator=(const http_server &) = delete;

    bool bind(std::string *message);
    int port() const;
    bool run();
    void stop();

private:
    const catalogue &c_;
    const web_files &files_;
    http_options o_;
    const http_module *module_ = nullptr;
    void *server_ = nullptr;
};

} // namespace serve

#endif
