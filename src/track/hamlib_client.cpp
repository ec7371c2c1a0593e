/*
 * hamlib_client.cpp - addresses and one connection to rotctld or rigctld
 * in their default protocol (see track.h).
 */
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "track.h"

namespace {

// The limit leaves out the line end. read_line applies it both to a finished line and to one still
// growing, so a peer that sends no newline cannot make pending_ grow without bound.
constexpr size_t MAX_LINE = 255;          /* longest answer line taken, bytes */
// std::llround is defined only for results that fit long long (about 9.2e18), so frequency_value
// checks against this limit before rounding.
constexpr double MAX_FREQUENCY_HZ = 1e15; /* beyond any radio; guards the conversion */

// The code argument holds an errno value for socket faults and the RPRT number for a rejected
// command. It stays 0 where neither exists; a failed host lookup, for instance, carries its reason
// only in the message.
track_status fault_status(track_fault kind, std::string message, int code = 0)
{
    return track_failure(kind, std::move(message), code);
}

/* Seconds for messages ("2 s", "0.25 s"). */
std::string seconds_text(double s)
{
    return short_decimal(s) + " s";
}

/* An answer line quoted for a message, cut short and with control bytes
 * shown as '?', so a daemon cannot put escape sequences on a terminal. */
std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size() && i < 40; ++i) {
        // Going through unsigned char keeps bytes from 0x80 up positive, so they meet the second
        // test on platforms where char is signed. Every byte outside printable ASCII thus becomes
        // '?'.
        unsigned char c = static_cast<unsigned char>(text[i]);
        out += (c < 0x20 || c >= 0x7f) ? '?' : static_cast<char>(c);
    }
    if (text.size() > 40) out += "...";
    return out + "\"";
}

/* Milliseconds left until a deadline, rounded up so a poll never ends
 * just before it; 0 when the deadline has passed. */
int milliseconds_left(double deadline)
{
    double left = deadline - monotonic_seconds();
    // Written as a negation so that a NaN also counts as expired. A result of 0 makes poll return
    // at once, yet it still reports a descriptor that is already ready, so data that has arrived
    // is read even at the deadline.
    if (!(left > 0.0)) return 0;
    // With 0.0004 s left this gives 1 ms; truncation would give 0 and a timeout before the
    // deadline.
    double ms = std::ceil(left * 1000.0);
    // The cap lies below the largest 32-bit int (2147483647), so a very long timeout cannot
    // overflow the conversion.
    return ms > 2.0e9 ? 2000000000 : static_cast<int>(ms);
}

/* A whole line that is exactly one decimal number. */
bool parse_number_line(const std::string &line, double *value)
{
    if (line.empty()) return false;
    double v = 0.0;
    // The fixed format refuses exponents, and from_chars takes no leading blank or plus sign. It
    // does accept "inf" and "nan", hence the isfinite test. Comparing r.ptr with the end rejects
    // trailing text such as "45.0 deg".
    auto r = std::from_chars(line.data(), line.data() + line.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != line.data() + line.size() || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

/* "RPRT x" with x an optionally negative decimal integer. */
bool parse_report(const std::string &line, int *code)
{
    // "RPRT " is five characters, so six is the shortest line that can hold a digit. "RPRT -1"
    // yields -1, while "RPRT 0 " fails because a character is left after the number.
    if (line.size() < 6 || line.compare(0, 5, "RPRT ") != 0) return false;
    const char *first = line.data() + 5;
    const char *last = line.data() + line.size();
    int v = 0;
    auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last) return false;
    *code = v;
    return true;
}

/* A frequency answer: a non-negative number of hertz, taken to the nearest
 * hertz (the daemon documents an integer; a decimal one is accepted). */
track_status frequency_value(const std::string &where, const char *command, const std::string &line,
                             long long *hz)
{
    // *hz is written only on success. An answer of "145800000.6" gives 145800001.
    double v = 0.0;
    if (!parse_number_line(line, &v) || v < 0.0 || v > MAX_FREQUENCY_HZ)
        return fault_status(track_fault::bad_answer,
                            where + ": answer to '" + command + "' is not a frequency: " + quoted(line));
    *hz = std::llround(v);
    return {};
}

std::string decimal_text(long long hz)
{
    // The longest long long takes 20 characters with its sign, so the buffer always suffices.
    // to_chars writes no terminating zero, which is why the string is built from the returned end
    // pointer.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, hz);
    return std::string(buf, r.ptr);
}

} // namespace

track_status track_failure(track_fault kind, std::string message, int code)
{
    track_status st;
    st.kind = kind;
    st.code = code;
    st.message = std::move(message);
    return st;
}

// Six significant digits without trailing zeros: 2.0 gives "2", 0.25 gives "0.25", and 1234567
// gives "1.23457e+06". Unlike printf, to_chars ignores the locale, so the decimal mark is always a
// point.
std::string short_decimal(double v)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

// Accepts the code with either sign, since the daemon reports errors as negative numbers: -9 and 9
// both give "Command rejected by the rig". Returns null for 0 and for codes outside the table, so
// callers must test the result. A longer table needs the range check widened with it.
const char *hamlib_error_text(int code)
{
    static const char *const texts[] = {
        nullptr,
        "Invalid parameter",                    /* 1 RIG_EINVAL */
        "Invalid configuration",                /* 2 RIG_ECONF */
        "Memory shortage",                      /* 3 RIG_ENOMEM */
        "Feature not implemented",              /* 4 RIG_ENIMPL */
        "Communication timed out",              /* 5 RIG_ETIMEOUT */
        "IO error",                             /* 6 RIG_EIO */
        "Internal Hamlib error",                /* 7 RIG_EINTERNAL */
        "Protocol error",                       /* 8 RIG_EPROTO */
        "Command rejected by the rig",          /* 9 RIG_ERJCTED */
        "Command performed, but arg truncated", /* 10 RIG_ETRUNC */
        "Function not available",               /* 11 RIG_ENAVAIL */
        "VFO not targetable",                   /* 12 RIG_ENTARGET */
        "Error talking on the bus",             /* 13 RIG_BUSERROR */
        "Collision on the bus",                 /* 14 RIG_BUSBUSY */
        "Invalid pointer parameter",            /* 15 RIG_EARG */
        "Invalid VFO",                          /* 16 RIG_EVFO */
        "Argument out of domain of function",   /* 17 RIG_EDOM */
        "Function deprecated",                  /* 18 RIG_EDEPRECATED */
        "Security error",                       /* 19 RIG_ESECURITY */
        "Device not powered on",                /* 20 RIG_EPOWER */
    };
    // Negating INT_MIN would overflow; it is no hamlib code anyway.
    if (code < -20 || code > 20) return nullptr;
    return texts[code < 0 ? -code : code];
}

// Splits "HOST", "HOST:PORT", "[ADDRESS]" or "[ADDRESS]:PORT". For "[::1]:4533" the host is "::1"
// and the port 4533; a bare "::1" keeps default_port, because its colons cannot be told from a
// port separator. *out is written only after every check has passed. default_port is used as
// given, without the range check applied to a port in the text.
track_status parse_endpoint(std::string_view text, int default_port, endpoint *out)
{
    auto bad = [&](const char *why) {
        return fault_status(track_fault::bad_address,
                            "bad address \"" + std::string(text) + "\": " + why);
    };
    std::string_view host = text;
    std::string_view port_text;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return bad("'[' without ']'");
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return bad("only \":PORT\" may follow \"[ADDRESS]\"");
            port_text = rest.substr(1);
            // An empty port_text later means that no port was given, so a trailing colon must be
            // refused here or it would silently select the default port.
            if (port_text.empty()) return bad("no port after ':'");
        }
    } else {
        size_t colon = text.find(':');
        // Exactly one colon separates host and port.
        if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
            host = text.substr(0, colon);
            port_text = text.substr(colon + 1);
            if (port_text.empty()) return bad("no port after ':'");
        }
        // More than one colon: a bare IPv6 address, taken whole.
    }
    // Catches an empty text as well as ":4533" and "[]:4533".
    if (host.empty()) return bad("no host");
    // Brackets have been stripped from the bracketed form by now, so one found here is misplaced,
    // as in "host]" or "[[::1]".
    if (host.find_first_of(" \t[]") != std::string_view::npos) return bad("blank or bracket in the host");
    int port = default_port;
    if (!port_text.empty()) {
        int v = 0;
        auto r = std::from_chars(port_text.data(), port_text.data() + port_text.size(), v);
        // The pointer test rejects text after the digits ("4533x"), and the range test catches 0
        // and negative numbers, which from_chars parses without complaint.
        if (r.ec != std::errc() || r.ptr != port_text.data() + port_text.size() || port_text.front() == '+' ||
            v < 1 || v > 65535)
            return bad("the port must be a number from 1 to 65535");
        port = v;
    }
    out->host = std::string(host);
    out->port = port;
    return {};
}

std::string endpoint_text(const endpoint &where)
{
    std::string port = decimal_text(where.port);
    // A host with a colon gets its brackets back, so the port stays distinguishable and
    // parse_endpoint can read the text again.
    if (where.host.find(':') != std::string::npos) return "[" + where.host + "]:" + port;
    return where.host + ":" + port;
}

// Builds the command text without its line end, which transact adds. Azimuth 180 and elevation
// 45.5 give "P 180.00 45.50".
std::string position_command(double az_deg, double el_deg)
{
    char buf[64] = "P ";
    char *p = buf + 2;
    char *end = buf + sizeof buf;
    // Adding 0.0 turns a negative zero into a plain one ("0.00", not "-0.00").
    p = std::to_chars(p, end, az_deg + 0.0, std::chars_format::fixed, 2).ptr;
    *p++ = ' ';
    p = std::to_chars(p, end, el_deg + 0.0, std::chars_format::fixed, 2).ptr;
    return std::string(buf, p);
}

hamlib_client::~hamlib_client()
{
    close();
}

// The descriptor has one owner: the source gives it up, so its destructor will not close the
// connection now held here. Received but unread bytes move along because they belong to that
// connection.
hamlib_client::hamlib_client(hamlib_client &&other) noexcept
    : fd_(other.fd_), where_(std::move(other.where_)), answer_s_(other.answer_s_),
      pending_(std::move(other.pending_))
{
    other.fd_ = -1;
}

hamlib_client &hamlib_client::operator=(hamlib_client &&other) noexcept
{
    // On self-assignment, close() would drop the very connection that is to be kept.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        where_ = std::move(other.where_);
        answer_s_ = other.answer_s_;
        pending_ = std::move(other.pending_);
        other.fd_ = -1;
    }
    return *this;
}

void hamlib_client::close()
{
    // The leading :: selects the system call; a plain close would call this method again.
    // Resetting fd_ afterwards makes repeated calls harmless.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Bytes left from an old connection would otherwise be taken as an answer on the next one.
    pending_.clear();
}

// Decides whether a failure ends the connection. A rejected command got its complete answer, so
// the dialogue is still in step and the connection stays usable. After any other fault a late
// answer could be mistaken for the reply to the next command, so the caller has to open again.
track_status hamlib_client::fail(track_status st)
{
    if (st.kind != track_fault::rejected) close();
    return st;
}

// Tries the addresses of the host in resolver order until one connects. An existing connection is
// dropped first, even if the new attempt then fails. On failure fd_ stays -1 and the status
// describes the last address tried, not the earlier ones.
track_status hamlib_client::open(const endpoint &where, const track_timeouts &timeouts)
{
    close();
    where_ = endpoint_text(where);
    answer_s_ = timeouts.answer_s;
    // Taken before the lookup, so time spent resolving the name is deducted from what the
    // connection attempts may use. All addresses share this one deadline.
    double deadline = monotonic_seconds() + timeouts.connect_s;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is already a number, so no service name has to be looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    std::string port = decimal_text(where.port);
    int gai = getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found);
    if (gai != 0)
        return fault_status(track_fault::resolve, where_ + ": cannot look up the host: " + gai_strerror(gai));

    // Stands only if the loop body never runs; each failed attempt replaces it.
    track_status last = fault_status(track_fault::io, where_ + ": the host has no address");
    for (addrinfo *a = found; a != nullptr; a = a->ai_next) {
        // Non-blocking, so that connect returns at once and poll can enforce the deadline. Later
        // sends and receives rely on this too. Close-on-exec keeps the socket out of programs this
        // process starts.
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last = fault_status(track_fault::io, where_ + ": cannot make a socket: " + strerror(errno), errno);
            continue;
        }
        int err = 0;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            // An interrupted connect goes on in the background just like one in progress, so both
            // are awaited in the same way; calling connect again would be wrong.
            if (err == EINPROGRESS || err == EINTR) {
                pollfd p{fd, POLLOUT, 0};
                int n = 0;
                do {
                    n = poll(&p, 1, milliseconds_left(deadline));
                } while (n < 0 && errno == EINTR);
                if (n == 0) {
                    ::close(fd);
                    last = fault_status(track_fault::connect_timeout,
                                        where_ + ": no connection within " + seconds_text(timeouts.connect_s));
                    break;  // the time for all addresses is used up
                }
                socklen_t len = sizeof err;
                // Writability only says that the attempt has ended. SO_ERROR tells how: it sets
                // err to 0 for a connection, or to the reason for the failure.
                if (n < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
        }
        if (err == 0) {
            int one = 1;
            // Commands are single short writes each awaiting an answer.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // From here the member owns the descriptor, and a non-negative fd_ is what marks
            // success after the loop.
            fd_ = fd;
            break;
        }
        ::close(fd);
        if (err == ECONNREFUSED)
            last = fault_status(track_fault::refused, where_ + ": connection refused (no daemon listens there)", err);
        else
            last = fault_status(track_fault::io, where_ + ": cannot connect: " + strerror(err), err);
    }
    freeaddrinfo(found);
    if (fd_ < 0) return last;
    return {};
}

// Takes one line from pending_ and receives more only when no complete line is there. One recv may
// bring "180.00\n45.00\n"; the second line then stays in pending_ for the next call. It reports
// faults without closing the connection, which transact does through fail().
track_status hamlib_client::read_line(double deadline, std::string *line)
{
    for (;;) {
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            // The extra byte leaves room for a '\r' before the newline: 255 bytes and '\r' put the
            // newline at index 256, which passes, and 257 fails.
            if (nl > MAX_LINE + 1)
                return fault_status(track_fault::bad_answer, where_ + ": answer line longer than 255 bytes");
            *line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            if (!line->empty() && line->back() == '\r') line->pop_back();
            return {};
        }
        if (pending_.size() > MAX_LINE + 1)
            return fault_status(track_fault::bad_answer, where_ + ": answer line longer than 255 bytes");
        pollfd p{fd_, POLLIN, 0};
        int n = poll(&p, 1, milliseconds_left(deadline));
        // The remaining time is computed anew on each pass, so interruptions do not extend the
        // wait.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fault_status(track_fault::io, where_ + ": " + strerror(errno), errno);
        if (n == 0) return fault_status(track_fault::timeout, where_ + ": no answer");
        char buf[512];
        ssize_t got = recv(fd_, buf, sizeof buf, 0);
        if (got > 0) {
            pending_.append(buf, static_cast<size_t>(got));
            continue;
        }
        if (got == 0) return fault_status(track_fault::closed, where_ + ": connection closed by the daemon");
        int err = errno;
        // Readiness can prove false by the time of the recv; the loop then waits again under the
        // same deadline.
        if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK) continue;
        if (err == ECONNRESET) return fault_status(track_fault::closed, where_ + ": connection reset by the daemon");
        return fault_status(track_fault::io, where_ + ": " + strerror(err), err);
    }
}

// Sends one command and reads its whole answer; the set and get methods all go through it. With
// values 0 the answer must be "RPRT 0"; otherwise it must be exactly that many lines, none of them
// a report. On success *answer holds exactly values lines, so callers may index it; on failure it
// may hold only some. One deadline covers the sending and all answer lines.
track_status hamlib_client::transact(const std::string &command, int values, std::vector<std::string> *answer)
{
    // A line break inside would make two commands with two answers, and the second would be left
    // over. Nothing has been sent yet, so the connection is kept.
    if (command.find_first_of("\r\n") != std::string::npos)
        return fault_status(track_fault::bad_option, "a command may not hold a line break: " + quoted(command));
    if (fd_ < 0) return fault_status(track_fault::closed, where_ + ": not connected");
    if (answer != nullptr) answer->clear();
    const std::string what = "'" + command + "'";
    double deadline = monotonic_seconds() + answer_s_;

    // Bytes waiting before the command belong to no question of ours: the
    // dialogue is out of step. A waiting end of file is a closed daemon.
    char probe[256];
    // The flag makes this a look without waiting. Leftover bytes in pending_ count as early data
    // without touching the socket.
    ssize_t early = pending_.empty() ? recv(fd_, probe, sizeof probe, MSG_DONTWAIT) : 1;
    if (early > 0) {
        if (pending_.empty()) pending_.assign(probe, static_cast<size_t>(early));
        // Copied before fail() runs, because closing clears pending_. Without a newline, find
        // returns npos and substr takes everything.
        std::string shown = pending_.substr(0, pending_.find('\n'));
        return fail(fault_status(track_fault::bad_answer,
                                 where_ + ": unexpected data before " + what + ": " + quoted(shown)));
    }
    if (early == 0) return fail(fault_status(track_fault::closed, where_ + ": connection closed by the daemon"));
    // These three errors mean that nothing was waiting, the normal case before a command.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        int err = errno;
        if (err == ECONNRESET)
            return fail(fault_status(track_fault::closed, where_ + ": connection reset by the daemon"));
        return fail(fault_status(track_fault::io, where_ + ": " + strerror(err), err));
    }

    std::string line = command + "\n";
    size_t sent = 0;
    while (sent < line.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the daemon has closed would raise SIGPIPE,
        // which by default ends the process. This way it comes back as EPIPE.
        ssize_t n = send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            // send may take only part of the line; the next pass goes on from there.
            sent += static_cast<size_t>(n);
            continue;
        }
        int err = errno;
        if (err == EINTR) continue;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            pollfd p{fd_, POLLOUT, 0};
            int r = poll(&p, 1, milliseconds_left(deadline));
            if (r == 0)
                return fail(fault_status(track_fault::timeout, where_ + ": cannot send " + what + " within " +
                                                                   seconds_text(answer_s_)));
            continue;
        }
        if (err == EPIPE || err == ECONNRESET)
            return fail(fault_status(track_fault::closed, where_ + ": connection closed by the daemon"));
        return fail(fault_status(track_fault::io, where_ + ": cannot send " + what + ": " + strerror(err), err));
    }

    std::string first;
    track_status st = read_line(deadline, &first);
    // read_line does not know the command, so its short timeout text is replaced by one that names
    // it.
    if (st.kind == track_fault::timeout)
        st.message = where_ + ": no answer to " + what + " within " + seconds_text(answer_s_);
    if (!st.ok()) return fail(st);
    int code = 0;
    // Checked before the values are counted, because a query can be refused with a report line in
    // place of its values.
    if (parse_report(first, &code)) {
        if (code == 0 && values == 0) {
            if (!pending_.empty())
                return fail(fault_status(track_fault::bad_answer, where_ + ": more answer than expected to " + what));
            return {};
        }
        if (code < 0) {
            const char *meaning = hamlib_error_text(code);
            std::string text = where_ + ": " + what + " refused: " + first;
            if (meaning != nullptr) text += std::string(" (") + meaning + ")";
            // Bytes that follow a refusal are not examined here; the next command finds them in
            // its check for early data.
            return fail(fault_status(track_fault::rejected, text, code));
        }
        // Reached for a positive code, and for "RPRT 0" where values were expected.
        return fail(fault_status(track_fault::bad_answer, where_ + ": answer to " + what + " is " + quoted(first) +
                                                              (values > 0 ? ", not its values" : "")));
    }
    if (values == 0)
        return fail(fault_status(track_fault::bad_answer,
                                 where_ + ": answer to " + what + " is " + quoted(first) + ", not RPRT 0"));
    if (answer != nullptr) answer->push_back(first);
    for (int i = 1; i < values; ++i) {
        std::string next;
        st = read_line(deadline, &next);
        if (st.kind == track_fault::timeout)
            st.message = where_ + ": answer to " + what + " incomplete after " + seconds_text(answer_s_);
        if (!st.ok()) return fail(st);
        // A report among the values means the daemon stopped partway, for example "0" followed by
        // "RPRT -1" when two lines were due.
        if (parse_report(next, &code))
            return fail(fault_status(track_fault::bad_answer,
                                     where_ + ": answer to " + what + " ends early: " + quoted(next)));
        if (answer != nullptr) answer->push_back(next);
    }
    // Sees only bytes that have already been received. Surplus arriving later is found by the
    // early-data check of the next command.
    if (!pending_.empty())
        return fail(fault_status(track_fault::bad_answer, where_ + ": more answer than expected to " + what));
    return {};
}

track_status hamlib_client::set_position(double az_deg, double el_deg)
{
    return transact(position_command(az_deg, el_deg), 0, nullptr);
}

// Parses into locals first, so neither output changes unless both lines are valid. Any finite
// numbers pass; no range is checked for the angles.
track_status hamlib_client::get_position(double *az_deg, double *el_deg)
{
    std::vector<std::string> v;
    track_status st = transact("p", 2, &v);
    if (!st.ok()) return st;
    double az = 0.0, el = 0.0;
    if (!parse_number_line(v[0], &az) || !parse_number_line(v[1], &el))
        return fail(fault_status(track_fault::bad_answer, where_ + ": answer to 'p' is not a position: " +
                                                              quoted(v[0]) + " " + quoted(v[1])));
    *az_deg = az;
    *el_deg = el;
    return {};
}

// Sends hz as given, without a range check; success means the daemon answered "RPRT 0".
track_status hamlib_client::set_frequency(long long hz)
{
    return transact("F " + decimal_text(hz), 0, nullptr);
}

// Shared by both frequency queries, which differ only in the command letter.
track_status hamlib_client::get_hz(const char *command, long long *hz)
{
    std::vector<std::string> v;
    track_status st = transact(command, 1, &v);
    if (!st.ok()) return st;
    st = frequency_value(where_, command, v[0], hz);
    // A failure inside transact has already been through fail(), so only a fault in the conversion
    // needs it here.
    return st.ok() ? st : fail(st);
}

track_status hamlib_client::get_frequency(long long *hz)
{
    return get_hz("f", hz);
}

track_status hamlib_client::set_split_frequency(long long hz)
{
    return transact("I " + decimal_text(hz), 0, nullptr);
}

track_status hamlib_client::get_split_frequency(long long *hz)
{
    return get_hz("i", hz);
}

// Expects two lines, such as "1" and "VFOB". The first must be exactly "0" or "1"; "01" is
// refused. Both outputs stay untouched on failure.
track_status hamlib_client::get_split(bool *on, std::string *tx_vfo)
{
    std::vector<std::string> v;
    track_status st = transact("s", 2, &v);
    if (!st.ok()) return st;
    // The name must have 1 to 16 ASCII letters or digits. The explicit ranges keep the test
    // independent of the locale, and an empty second line is refused rather than returned as a
    // name.
    bool vfo_ok = !v[1].empty() && v[1].size() <= 16;
    for (char c : v[1]) vfo_ok = vfo_ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    if ((v[0] != "0" && v[0] != "1") || !vfo_ok)
        return fail(fault_status(track_fault::bad_answer, where_ + ": answer to 's' is not a split state: " +
                                                              quoted(v[0]) + " " + quoted(v[1])));
    *on = v[0] == "1";
    *tx_vfo = v[1];
    return {};
}
