/*
 * server - the HTTP side of the station's page, on cpp-httplib: the HTTP
 * module (httpmodule.h), which knows of the core only the functions it
 * is given.
 *
 * The library parses requests and writes responses; this file decides how
 * connections are served, because the library's own loop gives each
 * connection a worker for as long as it stays open (a slow client, or an
 * idle kept-alive one, holds it) and queues connections without bound.
 * Here:
 *   - the accepting thread hands each connection to the gatherer, one
 *     thread that waits on every open connection at once (poll) until a
 *     request's line and headers are in; it cuts a connection whose head
 *     takes longer than head_timeout_s (408) or grows beyond head_bytes
 *     (431), and closes one idle for idle_timeout_s;
 *   - only then does a worker of the fixed pool take the connection with
 *     its head, and the library's Server::process_request parse and
 *     answer it; an answer must be taken within write_timeout_s;
 *   - a kept-alive connection goes back to the gatherer to wait for its
 *     next request, so waiting costs a poll slot, never a worker;
 *   - at most `connections` are open; one more is answered 503 at once;
 *   - only GET and HEAD, with no body, are taken.
 */
#include "httpmodule.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace serve {

namespace {

using steady = std::chrono::steady_clock;

constexpr size_t READ_CHUNK = 4096;     /* bytes taken from a socket at a time */
constexpr size_t URI_MAX_BYTES = 8192;  /* the library's limit of a request line's target (414 beyond) */

const char *const SECURITY_HEADERS[][2] = {
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
    /* The page's own files and API only: no other site, no inline script. */
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
     "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
};

int ms_until(steady::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000000));
}

steady::time_point after(double seconds)
{
    return steady::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
}

/* Waits until fd is ready for `events` or the deadline passes. */
bool wait_fd(int fd, short events, steady::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, ms_until(deadline));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

void close_socket(int fd)
{
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

/* A bare response written straight to a socket, where the library has
 * none to write; `flags` MSG_DONTWAIT when it must not wait at all. */
void write_raw(int fd, int status, const char *reason, const answer &a, int flags)
{
    std::string all = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + a.content_type +
                      "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n" +
                      (status == 503 ? "Retry-After: 1\r\n" : "") + "\r\n" + a.body;
    size_t sent = 0;
    steady::time_point deadline = after(1.0);
    while (sent < all.size()) {
        ssize_t n = send(fd, all.data() + sent, all.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && flags == 0 &&
                   wait_fd(fd, POLLOUT, deadline)) {
            continue;
        } else {
            break;
        }
    }
}

/* Whether a request's head (line and headers) is complete in `b`. */
bool head_complete(const std::string &b)
{
    return b.find("\r\n\r\n") != std::string::npos || b.find("\n\n") != std::string::npos;
}

/* A connection between requests: its socket, the bytes of its next
 * request read so far, and how many it has had. */
struct connection {
    int fd = -1;
    std::string bytes;
    int served = 0;
};

/* A connection as the library reads and writes it: the request's bytes
 * gathered so far first, then the socket, with deadlines. */
class conn_stream final : public httplib::Stream {
public:
    conn_stream(connection c, const http_options &o) : c_(std::move(c)), o_(o)
    {
        read_deadline_ = after(o_.head_timeout_s);
        budget_ = o_.head_bytes > c_.bytes.size() ? o_.head_bytes - c_.bytes.size() : 0;
    }

    bool wrote() const { return wrote_; }
    bool timed_out() const { return timed_out_; }
    bool too_large() const { return too_large_; }
    int fd() const { return c_.fd; }
    int served() const { return c_.served; }
    /* The connection with what it sent beyond the request (a pipelined
     * next one), for the next request. */
    connection next()
    {
        connection n{c_.fd, c_.bytes.substr(pos_), c_.served + 1};
        c_.fd = -1;
        return n;
    }

    bool is_readable() const override { return pos_ < c_.bytes.size() || wait_fd(c_.fd, POLLIN, read_deadline_); }
    bool is_writable() const override { return wait_fd(c_.fd, POLLOUT, write_deadline()); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (pos_ == c_.bytes.size()) {
            if (budget_ == 0) {
                too_large_ = true;
                return -1;
            }
            if (!wait_fd(c_.fd, POLLIN, read_deadline_)) {
                timed_out_ = true;
                return -1;
            }
            char b[READ_CHUNK];
            ssize_t n = recv(c_.fd, b, std::min(sizeof b, budget_), 0);
            if (n <= 0) return n;
            budget_ -= static_cast<size_t>(n);
            c_.bytes.assign(b, static_cast<size_t>(n));
            pos_ = 0;
        }
        size_t n = std::min(size, c_.bytes.size() - pos_);
        memcpy(ptr, c_.bytes.data() + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!wait_fd(c_.fd, POLLOUT, write_deadline())) return -1;
        ssize_t n = send(c_.fd, ptr, size, MSG_NOSIGNAL);
        if (n > 0) wrote_ = true;
        return n;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { address(true, &ip, &port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address(false, &ip, &port); }
    socket_t socket() const override { return c_.fd; }

private:
    /* One deadline for the whole answer, from its first write. */
    steady::time_point write_deadline() const
    {
        if (!write_started_) {
            write_started_ = true;
            write_deadline_ = after(o_.write_timeout_s);
        }
        return write_deadline_;
    }

    void address(bool peer, std::string *ip, int *port) const
    {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        int r = peer ? getpeername(c_.fd, reinterpret_cast<sockaddr *>(&a), &n)
                     : getsockname(c_.fd, reinterpret_cast<sockaddr *>(&a), &n);
        char text[INET6_ADDRSTRLEN] = "";
        *port = 0;
        if (r == 0 && a.ss_family == AF_INET) {
            const auto *v4 = reinterpret_cast<const sockaddr_in *>(&a);
            inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            *port = ntohs(v4->sin_port);
        } else if (r == 0 && a.ss_family == AF_INET6) {
            const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&a);
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            *port = ntohs(v6->sin6_port);
        }
        *ip = text;
    }

    connection c_;
    const http_options &o_;
    size_t pos_ = 0;
    size_t budget_ = 0;
    steady::time_point read_deadline_{};
    mutable steady::time_point write_deadline_{};
    mutable bool write_started_ = false;
    bool wrote_ = false, timed_out_ = false, too_large_ = false;
};

/* The connection a worker serves, for the error handler on its thread. */
thread_local conn_stream *current_stream = nullptr;
/* Set by a handler: close the connection after this answer (a body that
 * was not read must not be taken for the next request). */
thread_local bool force_close = false;

/* The library's queue of accepted connections, here a hand-over: the
 * accepting thread runs each task at once, and the task only passes the
 * socket on (guarded_server::process_and_close_socket). */
class hand_over final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

/* An error answer of the core's form. */
answer error_of(const http_hooks &h, int status, const std::string &message, const std::string &parameter = "",
                double limit = std::numeric_limits<double>::quiet_NaN())
{
    return h.error(status, message, parameter, limit);
}

answer timeout_answer(const http_options &o, const http_hooks &h)
{
    char s[32];
    snprintf(s, sizeof s, "%g", o.head_timeout_s);
    return error_of(h, 408, std::string("the request's line and headers did not arrive within ") + s + " s");
}

answer too_large_answer(const http_options &o, const http_hooks &h)
{
    return error_of(h, 431, "the request's line and headers must fit in " + std::to_string(o.head_bytes) + " bytes");
}

/* The library's server with this file's handling of connections: the
 * gatherer's thread and the workers. */
class guarded_server final : public httplib::Server {
public:
    guarded_server(const http_options &o, const http_hooks &h) : o_(o), h_(h)
    {
        new_task_queue = [] { return new hand_over; };
    }

    ~guarded_server() override { finish(); }

    /* Starts the gatherer and the workers (before the library's listen). */
    bool start(std::string *message)
    {
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            *message = std::string("cannot make the server's wake-up pipe: ") + strerror(errno);
            return false;
        }
        gatherer_ = std::thread([this] { gather(); });
        for (int i = 0; i < o_.workers; ++i) workers_.emplace_back([this] { work(); });
        return true;
    }

    /* Stops both and closes every connection left. */
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        ready_cond_.notify_all();
        wake();
        if (gatherer_.joinable()) gatherer_.join();
        for (std::thread &t : workers_)
            if (t.joinable()) t.join();
        std::lock_guard<std::mutex> lock(mutex_);
        for (connection &c : incoming_) close_socket(c.fd);
        for (connection &c : ready_) close_socket(c.fd);
        incoming_.clear();
        ready_.clear();
        if (wake_[0] >= 0) {
            ::close(wake_[0]);
            ::close(wake_[1]);
            wake_[0] = wake_[1] = -1;
        }
    }

private:
    /* On the accepting thread: the new connection goes to the gatherer,
     * or is told at once that the server is full. */
    bool process_and_close_socket(socket_t sock) override
    {
        int one = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!hand_to_gatherer({sock, {}, 0})) {
            write_raw(sock, 503, "Service Unavailable",
                      error_of(h_, 503, "the server is busy: " + std::to_string(o_.connections) +
                                            " connections are open; try again"),
                      MSG_DONTWAIT);
            close_socket(sock);
        }
        return true;
    }

    bool hand_to_gatherer(connection c)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_ || open_ >= o_.connections) return false;
            ++open_;
            incoming_.push_back(std::move(c));
        }
        wake();
        return true;
    }

    void closed_one(int fd)
    {
        close_socket(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        --open_;
    }

    void wake()
    {
        char b = 1;
        if (wake_[1] >= 0) (void)!::write(wake_[1], &b, 1);
    }

    /* The gatherer: every connection waiting for (the rest of) a request
     * head, polled together. */
    void gather()
    {
        struct waiting {
            connection c;
            steady::time_point deadline;
            bool started;  /* a byte of this request has come */
        };
        std::vector<waiting> w;
        std::vector<pollfd> fds;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) break;
                for (connection &c : incoming_) {
                    bool started = !c.bytes.empty();
                    double limit = c.served == 0 || started ? o_.head_timeout_s : o_.idle_timeout_s;
                    w.push_back({std::move(c), after(limit), started});
                }
                incoming_.clear();
            }
            // A connection handed over with a whole request already read
            // (pipelined) goes on at once.
            steady::time_point next = after(1.0);
            fds.assign(1, pollfd{wake_[0], POLLIN, 0});
            for (const waiting &x : w) {
                fds.push_back({x.c.fd, POLLIN, 0});
                next = std::min(next, x.deadline);
            }
            bool any_ready = std::any_of(w.begin(), w.end(), [](const waiting &x) { return head_complete(x.c.bytes); });
            int n = poll(fds.data(), fds.size(), any_ready ? 0 : ms_until(next));
            if (n < 0 && errno != EINTR) break;
            if (fds[0].revents != 0) {
                char b[64];
                while (::read(wake_[0], b, sizeof b) > 0) {
                }
            }
            steady::time_point now = steady::now();
            std::vector<waiting> kept;
            kept.reserve(w.size());
            for (size_t i = 0; i < w.size(); ++i) {
                waiting &x = w[i];
                short ev = fds[i + 1].revents;
                bool gone = false;
                if ((ev & (POLLIN | POLLHUP | POLLERR)) != 0) {
                    char b[READ_CHUNK];
                    size_t room = o_.head_bytes + 1 > x.c.bytes.size() ? o_.head_bytes + 1 - x.c.bytes.size() : 1;
                    ssize_t got = recv(x.c.fd, b, std::min(sizeof b, room), MSG_DONTWAIT);
                    if (got > 0) {
                        if (!x.started) {
                            x.started = true;
                            x.deadline = after(o_.head_timeout_s);
                        }
                        x.c.bytes.append(b, static_cast<size_t>(got));
                    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                        gone = true;
                    }
                }
                if (gone) {
                    closed_one(x.c.fd);
                } else if (head_complete(x.c.bytes)) {
                    to_workers(std::move(x.c));
                } else if (x.c.bytes.size() > o_.head_bytes) {
                    write_raw(x.c.fd, 431, "Request Header Fields Too Large", too_large_answer(o_, h_), MSG_DONTWAIT);
                    closed_one(x.c.fd);
                } else if (now >= x.deadline) {
                    // A connection that never sends its request is told why
                    // it is closed; an idle kept-alive one simply closes.
                    if (x.started || x.c.served == 0)
                        write_raw(x.c.fd, 408, "Request Timeout", timeout_answer(o_, h_), MSG_DONTWAIT);
                    closed_one(x.c.fd);
                } else {
                    kept.push_back(std::move(x));
                }
            }
            w = std::move(kept);
        }
        for (waiting &x : w) closed_one(x.c.fd);
    }

    void to_workers(connection c)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready_.push_back(std::move(c));
        }
        ready_cond_.notify_one();
    }

    /* A worker: whole requests, one at a time. */
    void work()
    {
        for (;;) {
            connection c;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_cond_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
                if (stopping_) return;
                c = std::move(ready_.front());
                ready_.pop_front();
            }
            serve_one(std::move(c));
        }
    }

    void serve_one(connection c)
    {
        conn_stream strm(std::move(c), o_);
        current_stream = &strm;
        force_close = false;
        bool last = strm.served() + 1 >= o_.keep_alive_requests;
        bool closed = false;
        bool ok = false;
        try {
            ok = process_request(strm, last, closed, nullptr);
        } catch (...) {
            ok = false;
        }
        if (!ok && !strm.wrote()) {
            if (strm.too_large()) write_raw(strm.fd(), 431, "Request Header Fields Too Large", too_large_answer(o_, h_), 0);
            else if (strm.timed_out()) write_raw(strm.fd(), 408, "Request Timeout", timeout_answer(o_, h_), 0);
        }
        current_stream = nullptr;
        int fd = strm.fd();
        if (ok && !closed && !last && !force_close) {
            connection next = strm.next();
            std::lock_guard<std::mutex> lock(mutex_);
            if (!stopping_) {
                incoming_.push_back(std::move(next));
                wake();
                return;
            }
        }
        closed_one(fd);
    }

    const http_options &o_;
    const http_hooks &h_;
    std::mutex mutex_;
    std::condition_variable ready_cond_;
    std::deque<connection> incoming_;  /* to the gatherer */
    std::deque<connection> ready_;     /* whole heads, to the workers */
    size_t open_ = 0;                  /* connections held by the gatherer or a worker */
    bool stopping_ = false;
    int wake_[2] = {-1, -1};
    std::thread gatherer_;
    std::vector<std::thread> workers_;
};

/* The module's server: the library's, configured. */
struct module_server {
    http_options o;
    http_hooks h;
    guarded_server srv;
    int port = -1;

    module_server(const http_options &opt, const http_hooks &hooks) : o(opt), h(hooks), srv(o, h) { configure(); }

    answer route(const httplib::Request &req) const
    {
        http_head head;
        head.method = req.method;
        head.path = req.path;
        for (const auto &[k, v] : req.params) head.params.emplace_back(k, v);
        head.has_host = req.has_header("Host");
        if (head.has_host) head.host = req.get_header_value("Host");
        head.has_body = (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0") ||
                        req.has_header("Transfer-Encoding");
        /* A body is never read: the connection closes after the answer, so
         * that its bytes are not taken for the next request. */
        if (head.has_body) force_close = true;
        return h.route(head);
    }

    void configure()
    {
        srv.set_payload_max_length(0);
        /* The Keep-Alive header the library writes tells this file's bounds. */
        srv.set_keep_alive_max_count(static_cast<size_t>(o.keep_alive_requests));
        srv.set_keep_alive_timeout(static_cast<time_t>(std::ceil(o.idle_timeout_s)));
        srv.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
            answer a;
            try {
                a = route(req);
            } catch (...) {
                a = error_of(h, 500, "internal failure");
            }
            res.status = a.status;
            res.set_content(a.body, a.content_type);
            res.set_header("Cache-Control", req.path.rfind("/api/", 0) == 0 ? "no-store" : "no-cache");
            if (a.status == 405) res.set_header("Allow", "GET, HEAD");
            return httplib::Server::HandlerResponse::Handled;
        });
        srv.set_error_handler(
            httplib::Server::HandlerWithResponse([this](const httplib::Request &, httplib::Response &res) {
                if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
                /* The library's own refusals: what follows on the connection
                 * cannot be trusted to start a request. */
                force_close = true;
                answer a;
                conn_stream *s = current_stream;
                if (s != nullptr && s->too_large()) a = too_large_answer(o, h);
                else if (s != nullptr && s->timed_out()) a = timeout_answer(o, h);
                else if (res.status == 413) a = error_of(h, 413, "a GET takes no body", "body", 0.0);
                else if (res.status == 414)
                    a = error_of(h, 414, "the path and query must fit in " + std::to_string(URI_MAX_BYTES) + " bytes");
                else if (res.status == 400) a = error_of(h, 400, "a malformed request");
                else a = error_of(h, res.status, "the request cannot be answered");
                res.status = a.status;
                res.set_content(a.body, a.content_type);
                return httplib::Server::HandlerResponse::Handled;
            }));
        srv.set_exception_handler([this](const httplib::Request &, httplib::Response &res, const std::exception_ptr &) {
            answer a = error_of(h, 500, "internal failure");
            res.status = 500;
            res.set_content(a.body, a.content_type);
        });
        httplib::Headers headers;
        for (const auto &hd : SECURITY_HEADERS) headers.emplace(hd[0], hd[1]);
        srv.set_default_headers(headers);
    }

    bool bind(std::string *message)
    {
        if (o.workers < 1 || o.connections < 1 || o.head_bytes < 64) {
            *message = "the server needs a worker, a connection and room for a request's head";
            return false;
        }
        if (o.port == 0) {
            port = srv.bind_to_any_port(o.host);
        } else if (srv.bind_to_port(o.host, o.port)) {
            port = o.port;
        }
        if (port <= 0) {
            *message = "cannot listen on " + o.host + ":" + std::to_string(o.port) + ": " + strerror(errno);
            port = -1;
            return false;
        }
        return srv.start(message);
    }

    bool run()
    {
        bool ok = srv.listen_after_bind();
        srv.finish();
        return ok;
    }
};

void *create(const http_options &options, const http_hooks &hooks)
{
    try {
        return new module_server(options, hooks);
    } catch (...) {
        return nullptr;
    }
}

bool bind_server(void *s, std::string *message)
{
    try {
        return static_cast<module_server *>(s)->bind(message);
    } catch (const std::exception &e) {
        *message = std::string("cannot start the HTTP server: ") + e.what();
        return false;
    }
}

int port_of(const void *s) { return static_cast<const module_server *>(s)->port; }

bool run_server(void *s)
{
    try {
        return static_cast<module_server *>(s)->run();
    } catch (...) {
        return false;
    }
}

void stop_server(void *s) { static_cast<module_server *>(s)->srv.stop(); }

void destroy(void *s) { delete static_cast<module_server *>(s); }

const http_module MODULE = {HTTP_MODULE_ABI, create, bind_server, port_of, run_server, stop_server, destroy};

} // namespace

} // namespace serve

extern "C" __attribute__((visibility("default"))) const serve::http_module *zorvex_http_module()
{
    return &serve::MODULE;
}
