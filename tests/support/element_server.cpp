#include "element_server.h"

#include <httplib.h>
#include <zlib.h>

#include <chrono>
#include <gtest/gtest.h>

#include "run.h"

namespace {

constexpr size_t STALL_BYTES = 1000;    /* sent before a stall */
constexpr size_t CHUNK_BYTES = 16384;   /* of a chunked answer */

std::string content_type_of(const std::string &ext)
{
    if (ext == "csv") return "text/csv";
    if (ext == "json") return "application/json";
    if (ext == "xml") return "application/xml";
    return "text/plain";
}

// Compresses in one call: deflateBound gives the worst-case size for the settings just chosen, so
// deflate with Z_FINISH has room to end at once, and the string is then cut to the bytes written.
std::string gzipped(const std::string &bytes)
{
    z_stream z{};
    const int gzip_window = 15 + 16;  /* zlib's way of asking for a gzip wrapper */
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip_window, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

/* The CSV rows of catalogue number `catnr` (with the header), or "". */
std::string csv_of_catalog_number(const std::string &csv, const std::string &catnr)
{
    size_t header_end = csv.find('\n');
    std::string header = csv.substr(0, header_end);
    int column = 0, wanted = -1;
    for (size_t at = 0; at <= header.size(); ++column) {
        size_t comma = header.find(',', at);
        if (comma == std::string::npos) comma = header.size();
        if (header.substr(at, comma - at) == "NORAD_CAT_ID") wanted = column;
        at = comma + 1;
    }
    std::string rows;
    for (size_t at = header_end + 1; at < csv.size();) {
        size_t end = csv.find('\n', at);
        if (end == std::string::npos) end = csv.size();
        std::string row = csv.substr(at, end - at);
        size_t field = 0;
        // Steps over as many commas as there are columns before the number; a row with too few
        // gives npos and is passed over. Quotes are not understood, so earlier fields must hold no
        // comma of their own.
        for (int c = 0; c < wanted && field != std::string::npos; ++c) {
            field = row.find(',', field);
            if (field != std::string::npos) ++field;
        }
        if (field != std::string::npos && row.substr(field, row.find(',', field) - field) == catnr) rows += row + "\n";
        at = end + 1;
    }
    return rows.empty() ? "" : header + "\n" + rows;
}

/* The file of a format name of the sources ("3le" and "tle" are the
 * same sets). */
std::string format_file(const std::string &format)
{
    if (format == "tle" || format == "3le") return "tle";
    if (format == "json" || format == "xml") return format;
    return "csv";
}

/* Serves a file's bytes, honouring the conditional headers. */
void serve_file(const httplib::Request &req, httplib::Response &res, const std::string &ext)
{
    const std::string etag = "\"2018-01-" + ext + "\"";
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", TEST_LAST_MODIFIED);
    // If-None-Match wins over If-Modified-Since, as HTTP asks, so the date counts only when no tag
    // was sent. It is compared as text: an earlier or later date gets the full file.
    if (req.get_header_value("If-None-Match") == etag ||
        (!req.has_header("If-None-Match") && req.get_header_value("If-Modified-Since") == TEST_LAST_MODIFIED)) {
        res.status = 304;
        return;
    }
    res.set_content(shared_elements(ext), content_type_of(ext));
}

} // namespace

// Reads each file on first use and keeps it for the life of the process. The lock is needed
// because tests and handler threads can call this at once; the result is a copy, so callers use it
// without the lock.
std::string shared_elements(const std::string &ext)
{
    static std::mutex m;
    static std::map<std::string, std::string> files;
    std::lock_guard<std::mutex> lock(m);
    auto it = files.find(ext);
    if (it == files.end())
        it = files.emplace(ext, read_file(std::string(ZORVEX_SOURCE_DIR) + "/tests/data/elements-2018-01." + ext)).first;
    return it->second;
}

struct element_server::impl {
    httplib::Server server;
};

/* The routes, with access to the server's state. */
struct element_server_routes {
    static void install(element_server *s, httplib::Server &server)
    {
        /* Each handler records its request first, so a request is on
         * record while its answer is still being sent (a stall). */
        auto on = [s](auto handler) {
            return [s, handler](const httplib::Request &req, httplib::Response &res) {
                // record takes the mutex and releases it before the handler runs. Holding it
                // longer would deadlock, since the handler of /changing.tle locks the same
                // non-recursive mutex.
                record(s, req);
                handler(req, res);
            };
        };
        server.Get("/elements\\.(tle|csv|json|xml)", on([](const httplib::Request &req, httplib::Response &res) {
                       serve_file(req, res, req.matches[1]);
                   }));
        server.Get("/moved.tle", on([](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("/elements.tle", 301);
        }));
        server.Get("/gzip/elements.tle", on([](const httplib::Request &req, httplib::Response &res) {
            const std::string tle = shared_elements("tle");
            if (req.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) {
                res.set_content(tle, "application/octet-stream");
                return;
            }
            // Compressed here, by the request's Accept-Encoding. The type is one httplib does not
            // compress by itself, so the body is not packed twice.
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzipped(tle), "application/octet-stream");
        }));
        server.Get("/changing.tle", on([s](const httplib::Request &req, httplib::Response &res) {
            // Tag and body are read under one lock, so set_changing cannot slip in and pair an old
            // tag with a new body. Last-Modified stays the same here, so a change shows through
            // the tag.
            std::lock_guard<std::mutex> lock(s->mutex_);
            res.set_header("ETag", s->changing_etag_);
            res.set_header("Last-Modified", TEST_LAST_MODIFIED);
            if (req.get_header_value("If-None-Match") == s->changing_etag_) {
                res.status = 304;
                return;
            }
            res.set_content(s->changing_body_, "text/plain");
        }));
        server.Get("/case/(\\w+)", on([s](const httplib::Request &req, httplib::Response &res) {
            if (req.matches[1] == "big") {
                /* Uncompressed, so its Content-Length is the whole file's. */
                res.set_content(shared_elements("tle"), "application/octet-stream");
                return;
            }
            // With misbehaving_ off, the same address answers with the good file, so a test can
            // let a source fail and recover. "big" is served before this test and ignores the
            // switch.
            if (!s->misbehaving_) {
                res.set_content(shared_elements("tle"), "text/plain");
                return;
            }
            misbehave(s, req.matches[1], res);
        }));
        server.Get("/celestrak/gp.php", on([](const httplib::Request &req, httplib::Response &res) {
            std::string format = format_file(req.get_param_value("FORMAT"));
            // A catalogue number is answered in CSV whatever FORMAT asks. An unknown number gets a
            // sentence with status 200, not an error status, so the client has to look at the
            // body.
            if (req.has_param("CATNR")) {
                std::string rows = csv_of_catalog_number(shared_elements("csv"), req.get_param_value("CATNR"));
                res.set_content(rows.empty() ? "No GP data found" : rows, "text/plain");
                return;
            }
            res.set_content(shared_elements(format), content_type_of(format));
        }));
        server.Post("/spacetrack/ajaxauth/login", on([s](const httplib::Request &req, httplib::Response &res) {
            httplib::Params form;
            httplib::detail::parse_query_text(req.body, form);
            auto value = [&form](const char *key) {
                auto it = form.find(key);
                return it == form.end() ? std::string() : it->second;
            };
            if (value("identity") != TEST_SPACETRACK_USER || value("password") != TEST_SPACETRACK_PASSWORD) {
                res.set_content("{\"Login\":\"Failed\"}", "application/json");
                return;
            }
            const std::string query = value("query");
            const std::string gp = s->url("/spacetrack/basicspacedata/query/class/gp/");
            // The query is a full URL and must begin with this server's own address and port;
            // anything else gets 400.
            if (query.rfind(gp, 0) != 0) {
                res.status = 400;
                return;
            }
            if (s->misbehaving_) {
                res.set_content("{\"error\":\"You've violated your query rate limit.\"}", "application/json");
                return;
            }
            // The added slash closes the last predicate, so the searches for a slash below find an
            // end. In "NORAD_CAT_ID/25544/format/csv/" the key format/ is at 19, its value starts
            // at 26 and ends at 29, which gives csv; 7 and 13 are the lengths of the two keys with
            // their slashes.
            std::string predicates = query.substr(gp.size()) + "/";
            size_t f = predicates.find("format/");
            std::string format = format_file(
                f == std::string::npos ? "csv" : predicates.substr(f + 7, predicates.find('/', f + 7) - f - 7));
            size_t n = predicates.find("NORAD_CAT_ID/");
            // The number narrows the answer for CSV alone; other formats return the whole file. A
            // number without rows gives an empty body here, unlike the CelesTrak route.
            if (n != std::string::npos && format == "csv") {
                std::string catnr = predicates.substr(n + 13, predicates.find('/', n + 13) - n - 13);
                res.set_content(csv_of_catalog_number(shared_elements("csv"), catnr), "text/csv");
                return;
            }
            res.set_content(shared_elements(format), content_type_of(format));
        }));
    }

    static void record(element_server *s, const httplib::Request &req)
    {
        received_request r;
        r.method = req.method;
        std::string target = req.target;
        size_t q = target.find('?');
        r.path = target.substr(0, q);
        r.query = q == std::string::npos ? "" : target.substr(q + 1);
        // Header names ignore case in HTTP, so they are stored in lower case and tests must look
        // them up that way. Of a repeated header the last value stays.
        for (const auto &[name, value] : req.headers) {
            std::string lower = name;
            for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            r.headers[lower] = value;
        }
        r.body = req.body;
        std::lock_guard<std::mutex> lock(s->mutex_);
        s->requests_.push_back(r);
    }

    static void misbehave(element_server *s, const std::string &how, httplib::Response &res)
    {
        // The providers below capture their own copy of the text, because httplib calls them after
        // this function has returned.
        const std::string tle = shared_elements("tle");
        if (how == "404" || how == "500" || how == "304") {
            res.status = std::stoi(how);
            if (how != "304") res.set_content("<html><body>" + how + "</body></html>", "text/html");
        } else if (how == "loop") {
            res.set_redirect("/case/loop", 302);
        } else if (how == "page") {
            res.set_content("<!DOCTYPE html>\n<html><head><title>Scheduled maintenance</title></head>"
                            "<body><p>Back soon.</p></body></html>\n",
                            "text/html");
        } else if (how == "empty") {
            res.set_content("", "text/plain");
        } else if (how == "cut") {
            // Promises the full length but sends half: the second call has an offset above 0 and
            // refuses, so the client gets fewer bytes than Content-Length says.
            res.set_content_provider(tle.size(), "application/octet-stream",
                                     [tle](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset > 0) return false;  /* the connection closes */
                                         sink.write(tle.data(), tle.size() / 2);
                                         return true;
                                     });
        } else if (how == "short") {
            const std::string json = shared_elements("json");
            /* No length: the end of the connection ends the body, and
             * returning false closes it at once. */
            res.set_content_provider("application/octet-stream", [json](size_t, httplib::DataSink &sink) {
                // Half the JSON with no length given, so unlike "cut" the transfer itself looks
                // complete and just the broken JSON shows the loss.
                sink.write(json.data(), json.size() / 2);
                return false;
            });
        } else if (how == "stall") {
            res.set_content_provider(tle.size(), "application/octet-stream",
                                     [s, tle](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset == 0) {
                                             sink.write(tle.data(), STALL_BYTES);
                                             return true;
                                         }
                                         auto until = std::chrono::steady_clock::now() +
                                                      std::chrono::duration<double>(STALL_SECONDS);
                                         // Sleeps in steps of 10 ms and looks at stopping_ each
                                         // time, so the destructor is not held for the whole of
                                         // STALL_SECONDS.
                                         while (!s->stopping_ && std::chrono::steady_clock::now() < until)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                         return false;
                                     });
        } else if (how == "chunked") {
            res.set_chunked_content_provider("application/octet-stream",
                                             [tle](size_t offset, httplib::DataSink &sink) {
                                                 // The last piece is what remains: 40000 bytes go out
                                                 // as 16384, 16384 and 7232. done() then ends the
                                                 // body with the closing chunk.
                                                 size_t n = std::min(CHUNK_BYTES, tle.size() - offset);
                                                 sink.write(tle.data() + offset, n);
                                                 if (offset + n == tle.size()) sink.done();
                                                 return true;
                                             });
        } else {
            res.status = 400;
        }
    }
};

element_server::element_server() : impl_(std::make_unique<impl>())
{
    element_server_routes::install(this, impl_->server);
    // The port is fixed here, before the thread starts, so url() is valid when the constructor
    // returns. On failure the test is marked failed but goes on, with no thread running.
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        ADD_FAILURE() << "the element server cannot listen on 127.0.0.1";
        return;
    }
    thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
}

element_server::~element_server()
{
    // The flag goes first: a stalled handler would otherwise keep join waiting until its time is
    // up. No thread exists when the bind failed, hence the joinable test.
    stopping_ = true;
    impl_->server.stop();
    if (thread_.joinable()) thread_.join();
}

std::string element_server::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<received_request> element_server::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void element_server::forget_requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

void element_server::set_changing(const std::string &body, const std::string &etag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    changing_body_ = body;
    changing_etag_ = etag;
}

// A pointer, because SSLServer needs the certificate files when it is built, and those are made in
// the constructor's body. It stays null when openssl fails.
struct tls_element_server::impl {
    std::unique_ptr<httplib::SSLServer> server;
};

// Makes a self-signed certificate in dir, which must exist and be writable, then serves one route
// without recording requests. A client can be given dir's cert.pem to accept it.
tls_element_server::tls_element_server(const std::string &dir) : impl_(std::make_unique<impl>())
{
    const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
    // -nodes leaves the key without a passphrase, so the server can load it unattended. The
    // subjectAltName holds the IP address, which TLS clients match against the host they connect
    // to.
    run_result made = run_program({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                   "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days",
                                   "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (made.status != 0) {
        ADD_FAILURE() << "openssl cannot make a certificate: " << made.err;
        return;
    }
    impl_->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    impl_->server->Get("/elements.tle", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(shared_elements("tle"), "text/plain");
    });
    port_ = impl_->server->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        ADD_FAILURE() << "the TLS element server cannot listen on 127.0.0.1";
        return;
    }
    thread_ = std::thread([this] { impl_->server->listen_after_bind(); });
}

tls_element_server::~tls_element_server()
{
    if (impl_->server) impl_->server->stop();
    if (thread_.joinable()) thread_.join();
}
