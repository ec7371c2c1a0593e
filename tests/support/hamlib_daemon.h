/* Test helpers: hamlib's daemons run with their dummy devices on a free
 * local port, and a scripted stand-in daemon for answers the real ones
 * never give. Everything listens on 127.0.0.1 only. */
#ifndef TEST_SUPPORT_HAMLIB_DAEMON_H
#define TEST_SUPPORT_HAMLIB_DAEMON_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

/* A port on 127.0.0.1 that nothing listened on a moment ago. */
int free_local_port();

/* A port on 127.0.0.1 that takes no connection: its listener's queue is
 * filled by one connection never accepted, so the kernel leaves the
 * next one unanswered and a connect waits until its timeout. Closed
 * when the object goes. */
class unanswering_port {
  public:
    unanswering_port();
    ~unanswering_port();
    unanswering_port(const unanswering_port &) = delete;
    unanswering_port &operator=(const unanswering_port &) = delete;
    /* 0 when the port could not be set up. */
    int port() const { return port_; }

  private:
    int listener_ = -1, filler_ = -1, port_ = 0;
};

/* rotctld or rigctld with the dummy device (-m 1), bound to 127.0.0.1. The
 * daemon is killed when this object goes, and by the kernel if the test
 * process dies first, so none outlives the test.
 *
 * hamlib 4.5's rigctld at times resets a connection it accepts just
 * after another one closed (seen under load: the new client's first
 * command meets a reset). Tests therefore close no connection to a daemon
 * they go on using: the one that saw this daemon answer stays open, idle,
 * while it runs, and tests keep their own connections for the whole
 * test. */
class hamlib_daemon {
  public:
    /* program: "rotctld" or "rigctld"; extra: more arguments (e.g.
     * {"-C", "max_el=180"}). Nothing runs until start(). */
    hamlib_daemon(std::string program, std::vector<std::string> extra = {});
    ~hamlib_daemon();
    hamlib_daemon(const hamlib_daemon &) = delete;
    hamlib_daemon &operator=(const hamlib_daemon &) = delete;

    /* Starts the daemon on `port` (0: a free one, retried on a clash) and
     * waits up to 5 s until it accepts connections and answers. false,
     * with the reason in *why, when it does not. */
    bool start(int port, std::string *why);
    /* SIGKILL, as a crash would end it; waits for it to go. */
    void kill_now();
    /* SIGTERM, then SIGKILL after 2 s; waits for it to go. */
    void stop();
    int port() const { return port_; }
    bool running() const { return pid_ > 0; }

  private:
    std::string program_;
    std::vector<std::string> extra_;
    int port_ = 0;
    pid_t pid_ = -1;
    int keeper_fd_ = -1;
};

/* A stand-in daemon on a free local port: for every line it receives it
 * writes what `answer` returns (nothing: no answer). `answer` may close
 * the connection by setting *hang_up. Lines and connections are counted
 * for the test to inspect. */
class fake_daemon {
  public:
    using answer_fn = std::function<std::string(const std::string &line, bool *hang_up)>;
    explicit fake_daemon(answer_fn answer);
    ~fake_daemon();
    fake_daemon(const fake_daemon &) = delete;
    fake_daemon &operator=(const fake_daemon &) = delete;

    int port() const { return port_; }
    /* Sends bytes unasked to every connected client (soon, from the
     * daemon's thread). */
    void say(const std::string &bytes);
    std::vector<std::string> lines() const;
    int connections() const { return connections_.load(); }

  private:
    void serve();

    answer_fn answer_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> done_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::string unasked_;
    std::thread thread_;
};

/* The answers of a rotator that is at once where it was sent (a stand-in
 * for one far faster than the clock of a test): "p" gives the last
 * position "P" gave it (0, 0 at first), every "P" is taken, anything else
 * refused. For a fake_daemon; the object must outlive it. */
class instant_rotator {
  public:
    fake_daemon::answer_fn answer();

  private:
    std::mutex mutex_;
    double az_ = 0.0, el_ = 0.0;
};

#endif
