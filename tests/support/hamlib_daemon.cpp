/*
 * Gives tests local servers to talk to: real rotctld or rigctld processes, a scripted daemon on a
 * thread of its own, and a port where connects hang. Starting a real daemon forks and execs it,
 * then asks a one-line question until it answers; that connection is kept open until the daemon is
 * stopped or killed. The scripted daemon runs one poll loop that splits input into lines, records
 * them and sends back what its callback returns. The test's thread and that loop share the
 * recorded lines and the unasked bytes under a mutex.
 */
#include "hamlib_daemon.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

// Port 0 makes bind choose a free port, which callers then read back with getsockname.
sockaddr_in local_address(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

/* Connects to the daemon and asks it something it answers with one line;
 * the connection when the answer came within a second, else -1. */
int answering_connection(int port, const std::string &question)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a = local_address(port);
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
              send(fd, question.data(), question.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(question.size());
    // Reads byte by byte up to the newline; a close, a reset or the receive timeout makes recv
    // return something other than 1 and ends the wait.
    char c = 0;
    while (ok && c != '\n') ok = recv(fd, &c, 1, 0) == 1;
    if (ok) return fd;
    close(fd);
    return -1;
}

// True means the child has been reaped, so its pid must not be signalled or waited for again.
bool wait_gone(pid_t pid, double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        usleep(10000);
    }
    return false;
}

} // namespace

// Returns 0 on failure. The port is released before returning, so another process can take it
// first; start() therefore tries again with a new one.
int free_local_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = local_address(0);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

unanswering_port::unanswering_port()
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = local_address(0);
    socklen_t len = sizeof a;
    // The filler's connect succeeds without an accept because the kernel completes it into the
    // listener's queue. port_ is set last, so it stays 0 if any step fails.
    if (listener_ >= 0 && filler_ >= 0 && bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        listen(listener_, 0) == 0 && getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) == 0 &&
        connect(filler_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
        port_ = ntohs(a.sin_port);
}

unanswering_port::~unanswering_port()
{
    if (filler_ >= 0) close(filler_);
    if (listener_ >= 0) close(listener_);
}

hamlib_daemon::hamlib_daemon(std::string program, std::vector<std::string> extra)
    : program_(std::move(program)), extra_(std::move(extra))
{
}

hamlib_daemon::~hamlib_daemon()
{
    stop();
}

bool hamlib_daemon::start(int port, std::string *why)
{
    stop();
    // One-line answers: "_" (get_info) of rotctld, "f" of rigctld.
    const std::string question = program_ == "rotctld" ? "_\n" : "f\n";
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = port != 0 ? port : free_local_port();
        std::vector<std::string> args = {program_, "-m", "1", "-T", "127.0.0.1", "-t", std::to_string(port_)};
        args.insert(args.end(), extra_.begin(), extra_.end());
        // Taken before the fork so that the child can compare it with its own parent.
        pid_t parent = getpid();
        pid_t pid = fork();
        if (pid == 0) {
            // Dies with the test (the forking thread, which is the test's
            // main thread), so no daemon is left behind by a crash.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent died before prctl took effect, no death signal would come; a changed
            // parent pid reveals that.
            if (getppid() != parent) _exit(127);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char *> argv;
            for (std::string &s : args) argv.push_back(s.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            // Reached when execvp fails; the parent reads status 127 as a missing program. _exit
            // skips the exit handlers and stdio buffers copied from the test.
            _exit(127);
        }
        if (pid < 0) {
            *why = "cannot fork";
            return false;
        }
        pid_ = pid;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child is already reaped here, so forgetting its pid keeps stop() from
                // signalling an unrelated process that reuses the number.
                pid_ = -1;
                if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
                    *why = program_ + " not found (Debian package libhamlib-utils)";
                    return false;
                }
                break;  // most likely the port was taken meanwhile
            }
            keeper_fd_ = answering_connection(port_, question);
            if (keeper_fd_ >= 0) return true;
            usleep(20000);
        }
        // Still running but never answered: it must go before the next attempt overwrites pid_.
        if (pid_ > 0) kill_now();
        // A port the caller chose gets one attempt, since trying again would not pick another.
        if (port != 0) break;
    }
    *why = program_ + " did not start answering on 127.0.0.1:" + std::to_string(port_);
    return false;
}

void hamlib_daemon::kill_now()
{
    if (keeper_fd_ >= 0) close(keeper_fd_);
    keeper_fd_ = -1;
    // Also guards kill(), for which a pid of -1 would mean every process it may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void hamlib_daemon::stop()
{
    if (keeper_fd_ >= 0) close(keeper_fd_);
    keeper_fd_ = -1;
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!wait_gone(pid_, 2.0)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

fake_daemon::fake_daemon(answer_fn answer) : answer_(std::move(answer))
{
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = local_address(0);
    socklen_t len = sizeof a;
    if (listen_fd_ >= 0 && bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        listen(listen_fd_, 8) == 0 && getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
    // Started last, when the listener and port_ are ready, because serve() uses the members at
    // once.
    thread_ = std::thread([this] { serve(); });
}

fake_daemon::~fake_daemon()
{
    // The loop sees the flag after its poll, which waits at most 20 ms. The join comes before the
    // close because the loop still polls the listener.
    done_ = true;
    thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
}

std::vector<std::string> fake_daemon::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

void fake_daemon::say(const std::string &bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Goes to the clients connected when the loop next collects it; with none connected it is
    // dropped.
    unasked_ += bytes;
}

void fake_daemon::serve()
{
    struct peer {
        int fd;
        std::string buffer;
    };
    std::vector<peer> peers;
    while (!done_) {
        std::string unasked;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Swapped out under the lock so that the sends run without holding it.
            unasked.swap(unasked_);
        }
        for (const peer &p : peers)
            if (!unasked.empty()) send(p.fd, unasked.data(), unasked.size(), MSG_NOSIGNAL);
        std::vector<pollfd> fds;
        fds.push_back({listen_fd_, POLLIN, 0});
        for (const peer &p : peers) fds.push_back({p.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 20) <= 0) continue;
        if ((fds[0].revents & POLLIN) != 0) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Appended after fds was built, so fds[i] still matches peers[i - 1]; the newcomer
                // is first polled in the next round.
                peers.push_back({fd, ""});
                ++connections_;
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            peer &p = peers[i - 1];
            char buf[512];
            ssize_t n = recv(p.fd, buf, sizeof buf, 0);
            bool hang_up = n <= 0;
            if (n > 0) p.buffer.append(buf, static_cast<size_t>(n));
            size_t nl = 0;
            // An incomplete line stays in the buffer for later input: "P 10 20\np" yields the line
            // "P 10 20" and keeps "p". Once the callback sets hang_up, its reply is still sent but
            // further buffered lines are not handled.
            while (!hang_up && (nl = p.buffer.find('\n')) != std::string::npos) {
                std::string line = p.buffer.substr(0, nl);
                p.buffer.erase(0, nl + 1);
                {
                    // Released before the callback runs, so the callback may itself call say() or
                    // lines() without deadlock.
                    std::lock_guard<std::mutex> lock(mutex_);
                    lines_.push_back(line);
                }
                std::string reply = answer_(line, &hang_up);
                if (!reply.empty()) send(p.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            if (hang_up) {
                close(p.fd);
                // Marked now and erased after the loop, because erasing here would shift the
                // indexes shared with fds.
                p.fd = -1;
            }
        }
        std::erase_if(peers, [](const peer &p) { return p.fd < 0; });
    }
    for (const peer &p : peers) close(p.fd);
}

fake_daemon::answer_fn instant_rotator::answer()
{
    return [this](const std::string &line, bool *) {
        std::lock_guard<std::mutex> lock(mutex_);
        char out[64];
        if (line == "p") {
            snprintf(out, sizeof out, "%.2f\n%.2f\n", az_, el_);
            return std::string(out);
        }
        double az = 0.0, el = 0.0;
        // Parsed into locals so that a refused command such as "P 10" leaves the position
        // unchanged. After "P 123.456 45", "p" answers 123.46 and 45.00 on two lines.
        if (sscanf(line.c_str(), "P %lf %lf", &az, &el) != 2) return std::string("RPRT -4\n");
        az_ = az;
        el_ = el;
        return std::string("RPRT 0\n");
    };
}
