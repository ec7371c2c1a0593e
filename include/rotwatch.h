/*
 * rotwatch.h - the rotator's position for the station's page, read from
 * its daemon (rotctld) by a thread of its own: read-only, "p" and
 * nothing else, so that a follow session driving the rotator through
 * its own connection is never disturbed.
 */
#ifndef ROTWATCH_H
#define ROTWATCH_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "serve.h"
#include "track.h"

namespace serve {

constexpr double ROTATOR_PERIOD_S = 1.0;     /* a reading a second, as the page's dots move */
constexpr double ROTATOR_TIMEOUT_S = 1.0;    /* to connect, and for an answer */
/* A position older than this is not shown: a daemon that stopped
 * answering without closing shows as lost within a few seconds (a
 * period, a connection and an answer, and one period's slack). */
constexpr double ROTATOR_STALE_S = ROTATOR_PERIOD_S + 2.0 * ROTATOR_TIMEOUT_S + ROTATOR_PERIOD_S;

/*
 * rotator_watch: reads the rotator's position every period_s on one
 * connection, which it opens again (each period, not faster) after a
 * failure.
 *
 * reading() may be called from any thread: the last position while it
 * is at most stale_s old and the last read succeeded; otherwise known is
 * false with the problem ("connection refused", "not answered yet", ...).
 * The thread runs from start() to stop() (or the destructor).
 */
class rotator_watch {
public:
    explicit rotator_watch(const endpoint &where, double period_s = ROTATOR_PERIOD_S,
                           double timeout_s = ROTATOR_TIMEOUT_S, double stale_s = ROTATOR_STALE_S);
    ~rotator_watch();
    rotator_watch(const rotator_watch &) = delete;
    rotator_watch &operator=(const rotator_watch &) = delete;

    void start();
    void stop();
    rotator_reading reading() const;

private:
    using steady = std::chrono::steady_clock;
    void watch();

    endpoint where_;
    double period_s_, timeout_s_, stale_s_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool known_ = false;
    double az_deg_ = 0.0, el_deg_ = 0.0;
    steady::time_point read_at_{};
    std::string problem_ = "not read yet";
    std::thread thread_;
};

} // namespace serve

#endif
