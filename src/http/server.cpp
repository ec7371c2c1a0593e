/*
 * server - the HTTP side of the station's page, on cpp-httplib.
 *
 * The library parses requests and writes responses; this file decides
 * how connections are served, because the library's own loop gives a
 * slow client a whole read timeout per byte and queues connections
 * without bound. Here:
 *   - a fixed pool of workers takes connections from a queue of bounded
 *     length; a connection that finds the queue full is answered 503 at
 *     once, by the accepting thread, without waiting;
 *   - a request's line and headers must arrive within head_timeout_s
 *     and head_bytes in all (408 and 431 beyond), a kept-alive
 *     connection may idle idle_timeout_s (and gives its worker up at
 *     once when other connections wait), and an answer must be taken
 *     within write_timeout_s;
 *   - only GET and HEAD, with no body, are taken.
 * The worker's stream (conn_stream) keeps the deadlines; the library's
 * Server::process_request does the parsing between them.
 */
#include "httpserve.h"

#include <arpa/inet.h>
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
#include <mutex>
#include <thread>

#include <httplib.h>

namespace serve {

namespace {

using steady = std::chrono::steady_clock;

constexpr size_t READ_CHUNK = 4096;        /* bytes taken from the socket at a time */
constexpr int IDLE_SLICE_MS = 50;          /* an idle connection looks for waiting ones this often */
constexpr size_t URI_MAX_BYTES = 8192;     /* the library's limit of a request line's target (414 beyond) */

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
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

/* A connection as the library reads and writes it, with deadlines and a
 * byte budget per request. */
class conn_stream final : public httplib::Stream {
public:
    conn_stream(int fd, const http_options &o) : fd_(fd), o_(o) {}

    enum class arrival { ready, closed, timeout, given_up };

    /* Waits up to `seconds` for a request's first byte, or until the
     * peer closes or give_up() says the worker is wanted elsewhere. */
    template <class F>
    arrival wait_request(double seconds, F give_up)
    {
        if (pos_ < len_) return arrival::ready;
        steady::time_point deadline = after(seconds);
        for (;;) {
            steady::time_point slice = std::min(deadline, steady::now() + std::chrono::milliseconds(IDLE_SLICE_MS));
            if (wait_fd(fd_, POLLIN, slice)) {
                char b;
                return recv(fd_, &b, 1, MSG_PEEK) > 0 ? arrival::ready : arrival::closed;
            }
            if (steady::now() >= deadline) return arrival::timeout;
            if (give_up()) return arrival::given_up;
        }
    }

    void begin_request()
    {
        read_deadline_ = after(o_.head_timeout_s);
        budget_ = o_.head_bytes;
        timed_out_ = too_large_ = wrote_ = false;
        write_deadline_set_ = false;
    }

    bool timed_out() const { return timed_out_; }
    bool too_large() const { return too_large_; }
    bool wrote() const { return wrote_; }

    bool is_readable() const override { return pos_ < len_ || wait_fd(fd_, POLLIN, read_deadline_); }
    bool is_writable() const override { return wait_fd(fd_, POLLOUT, write_deadline_set_ ? write_deadline_ : after(o_.write_timeout_s)); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (pos_ == len_) {
            if (budget_ == 0) {
                too_large_ = true;
                return -1;
            }
            if (!wait_fd(fd_, POLLIN, read_deadline_)) {
                timed_out_ = true;
                return -1;
            }
            ssize_t n = recv(fd_, buf_, std::min(sizeof buf_, budget_), 0);
            if (n <= 0) return n;
            budget_ -= static_cast<size_t>(n);
            pos_ = 0;
            len_ = static_cast<size_t>(n);
        }
        size_t n = std::min(size, len_ - pos_);
        memcpy(ptr, buf_ + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!write_deadline_set_) {
            write_deadline_ = after(o_.write_timeout_s);
            write_deadline_set_ = true;
        }
        if (!wait_fd(fd_, POLLOUT, write_deadline_)) return -1;
        ssize_t n = send(fd_, ptr, size, MSG_NOSIGNAL);
        if (n > 0) wrote_ = true;
        return n;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { address(true, &ip, &port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address(false, &ip, &port); }
    socket_t socket() const override { return fd_; }

private:
    void address(bool peer, std::string *ip, int *port) const
    {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        int r = peer ? getpeername(fd_, reinterpret_cast<sockaddr *>(&a), &n)
                     : getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n);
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

    int fd_;
    const http_options &o_;
    char buf_[READ_CHUNK];
    size_t pos_ = 0, len_ = 0;
    size_t budget_ = 0;
    steady::time_point read_deadline_{}, write_deadline_{};
    bool write_deadline_set_ = false;
    bool timed_out_ = false, too_large_ = false, wrote_ = false;
};

/* The connection a worker serves, for the error handler on its thread. */
thread_local conn_stream *current_stream = nullptr;
/* Set on the accepting thread while it refuses a connection. */
thread_local bool refusing = false;

/* Workers and their queue of connections. */
class bounded_queue final : public httplib::TaskQueue {
public:
    bounded_queue(int workers, size_t limit) : limit_(limit)
    {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }

    void enqueue(std::function<void()> fn) override
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (jobs_.size() < limit_) {
                jobs_.push_back(std::move(fn));
                waiting_.store(jobs_.size());
                cond_.notify_one();
                return;
            }
        }
        /* Full: the connection is answered 503 here and now (see
         * process_and_close_socket), never kept waiting. */
        refusing = true;
        fn();
        refusing = false;
    }

    void shutdown() override
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        cond_.notify_all();
        for (std::thread &t : threads_) t.join();
    }

    size_t waiting() const { return waiting_.load(); }

private:
    void work()
    {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cond_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                fn = std::move(jobs_.front());
                jobs_.pop_front();
                waiting_.store(jobs_.size());
            }
            fn();
        }
    }

    size_t limit_;
    std::vector<std::thread> threads_;
    std::deque<std::function<void()>> jobs_;
    std::mutex mutex_;
    std::condition_variable cond_;
    bool stopping_ = false;
    std::atomic<size_t> waiting_{0};
};

/* A bare response written straight to a socket (the library has none to
 * write at that point). */
void write_raw(int fd, int status, const char *reason, const answer &a, int flags)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + a.content_type +
                       "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n";
    if (status == 503) head += "Retry-After: 1\r\n";
    std::string all = head + "\r\n" + a.body;
    size_t sent = 0;
    while (sent < all.size()) {
        ssize_t n = send(fd, all.data() + sent, all.size() - sent, MSG_NOSIGNAL | flags);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
}

/* The library's server with this file's connection handling. */
class guarded_server final : public httplib::Server {
public:
    explicit guarded_server(const http_options &o) : o_(o)
    {
        new_task_queue = [this] {
            queue_ = new bounded_queue(o_.workers, o_.queue);
            return queue_;
        };
    }

private:
    bool process_and_close_socket(socket_t sock) override
    {
        if (refusing) {
            write_raw(sock, 503, "Service Unavailable",
                      error_answer(503, "the server is busy: every worker is taken and " + std::to_string(o_.queue) +
                                            " connections wait; try again"),
                      MSG_DONTWAIT);
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
            return false;
        }
        int one = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        conn_stream strm(sock, o_);
        current_stream = &strm;
        auto others_wait = [this] { return queue_ != nullptr && queue_->waiting() > 0; };
        for (int n = 0; n < o_.keep_alive_requests; ++n) {
            double wait = n == 0 ? o_.head_timeout_s : o_.idle_timeout_s;
            conn_stream::arrival a = strm.wait_request(wait, [&] { return n > 0 && others_wait(); });
            if (a != conn_stream::arrival::ready) {
                /* A connection that never sends its request is told why it is closed. */
                if (n == 0 && a == conn_stream::arrival::timeout)
                    write_raw(sock, 408, "Request Timeout", timeout_answer(), 0);
                break;
            }
            strm.begin_request();
            force_close_ = false;
            bool close_after = n + 1 == o_.keep_alive_requests || others_wait();
            bool closed = false;
            bool ok = process_request(strm, close_after, closed, nullptr);
            if (!ok && !strm.wrote()) {
                if (strm.too_large()) write_raw(sock, 431, "Request Header Fields Too Large", too_large_answer(), 0);
                else if (strm.timed_out()) write_raw(sock, 408, "Request Timeout", timeout_answer(), 0);
            }
            if (!ok || closed || close_after || force_close_) break;
        }
        current_stream = nullptr;
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }

public:
    answer timeout_answer() const
    {
        char s[32];
        snprintf(s, sizeof s, "%g", o_.head_timeout_s);
        return error_answer(408, std::string("the request's line and headers did not arrive within ") + s + " s");
    }
    answer too_large_answer() const
    {
        return error_answer(431, "the request's line and headers must fit in " + std::to_string(o_.head_bytes) +
                                     " bytes");
    }

    /* Set by a handler: close the connection after this answer (a body
     * that was not read must not be taken for the next request). */
    static thread_local bool force_close_;

private:
    const http_options &o_;
    bounded_queue *queue_ = nullptr;
};

thread_local bool guarded_server::force_close_ = false;

std::string host_name(const std::string &host_header)
{
    if (!host_header.empty() && host_header[0] == '[') {
        size_t end = host_header.find(']');
        return end == std::string::npos ? host_header : host_header.substr(1, end - 1);
    }
    size_t colon = host_header.rfind(':');
    return colon == std::string::npos ? host_header : host_header.substr(0, colon);
}

} // namespace

bool is_loopback(const std::string &host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

bool parse_listen(const std::string &text, std::string *host, int *port, std::string *message)
{
    std::string h = "127.0.0.1", p = text;
    if (!text.empty() && text[0] == '[') {
        size_t end = text.find("]:");
        if (end == std::string::npos) {
            *message = "--listen " + text + ": an IPv6 address is written [ADDR]:PORT";
            return false;
        }
        h = text.substr(1, end - 1);
        p = text.substr(end + 2);
    } else if (size_t colon = text.rfind(':'); colon != std::string::npos) {
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
    }
    bool digits = !p.empty() && p.size() <= 5 && std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (h.empty() || !digits || std::stoi(p) > 65535) {
        *message = "--listen " + text + ": give ADDR:PORT (127.0.0.1:8734, 0.0.0.0:8734, [::1]:8734) with a port of 0 to 65535";
        return false;
    }
    *host = h;
    *port = std::stoi(p);
    return true;
}

struct http_server::impl {
    const catalogue &c;
    const web_files &files;
    http_options o;
    guarded_server srv;
    int port = -1;

    impl(const catalogue &cat, const web_files &f, const http_options &opt) : c(cat), files(f), o(opt), srv(o) {}

    answer route(const httplib::Request &req) const
    {
        /* A body is never read: the connection closes after the answer, so
         * that its bytes are not taken for the next request. */
        bool body = (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0") ||
                    req.has_header("Transfer-Encoding");
        if (body) guarded_server::force_close_ = true;
        if (req.method != "GET" && req.method != "HEAD") {
            answer a = error_answer(405, "only GET and HEAD are taken (not " + req.method + ")", "method");
            a.status = 405;
            return a;
        }
        if (body) return error_answer(413, "a GET takes no body", "body", 0.0);
        if (is_loopback(o.host) && req.has_header("Host")) {
            std::string name = host_name(req.get_header_value("Host"));
            if (!is_loopback(name))
                return error_answer(403, "this server answers requests for localhost only (the Host was \"" +
                                             name.substr(0, 60) + "\")",
                                    "Host");
        }
        if (req.path != "/" && !safe_path(req.path)) return file_answer(files, req.path);
        if (req.path.rfind("/api/", 0) == 0) {
            query q;
            for (const auto &[k, v] : req.params) q.emplace_back(k, v);
            if (q.size() > MAX_PARAMETERS) {
                answer a = error_answer(413, "a query of at most " + std::to_string(MAX_PARAMETERS) + " parameters",
                                        "", MAX_PARAMETERS);
                return a;
            }
            return api_answer(c, req.path, q);
        }
        return file_answer(files, req.path);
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
                a = error_answer(500, "internal failure");
            }
            res.status = a.status;
            res.set_content(a.body, a.content_type);
            res.set_header("Cache-Control", req.path.rfind("/api/", 0) == 0 ? "no-store" : "no-cache");
            if (a.status == 405) res.set_header("Allow", "GET, HEAD");
            return httplib::Server::HandlerResponse::Handled;
        });
        srv.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request &, httplib::Response &res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            answer a;
            conn_stream *s = current_stream;
            if (s != nullptr && s->too_large()) a = srv.too_large_answer();
            else if (s != nullptr && s->timed_out()) a = srv.timeout_answer();
            else if (res.status == 413) a = error_answer(413, "a GET takes no body", "body", 0.0);
            else if (res.status == 414)
                a = error_answer(414, "the path and query must fit in " + std::to_string(URI_MAX_BYTES) + " bytes");
            else if (res.status == 400) a = error_answer(400, "a malformed request");
            else a = error_answer(res.status, "the request cannot be answered");
            res.status = a.status;
            res.set_content(a.body, a.content_type);
            return httplib::Server::HandlerResponse::Handled;
        }));
        srv.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
            answer a = error_answer(500, "internal failure");
            res.status = 500;
            res.set_content(a.body, a.content_type);
        });
        httplib::Headers headers;
        for (const auto &h : SECURITY_HEADERS) headers.emplace(h[0], h[1]);
        srv.set_default_headers(headers);
    }
};

http_server::http_server(const catalogue &c, const web_files &files, const http_options &options)
    : impl_(std::make_unique<impl>(c, files, options))
{
    impl_->configure();
}

http_server::~http_server() = default;

bool http_server::bind(std::string *message)
{
    impl &m = *impl_;
    if (m.o.workers < 1 || m.o.queue < 1) {
        *message = "the server needs at least one worker and room for one waiting connection";
        return false;
    }
    if (m.o.port == 0) {
        m.port = m.srv.bind_to_any_port(m.o.host);
    } else if (m.srv.bind_to_port(m.o.host, m.o.port)) {
        m.port = m.o.port;
    }
    if (m.port <= 0) {
        *message = "cannot listen on " + m.o.host + ":" + std::to_string(m.o.port) + ": " + strerror(errno);
        m.port = -1;
        return false;
    }
    return true;
}

int http_server::port() const { return impl_->port; }

bool http_server::run() { return impl_->srv.listen_after_bind(); }

void http_server::stop() { impl_->srv.stop(); }

} // namespace serve
