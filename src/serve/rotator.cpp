/*
 * rotator - the rotator's position for the station's page, read from its
 * daemon by a thread of its own.
 */
#include "rotwatch.h"

#include <cmath>

namespace serve {

rotator_watch::rotator_watch(const endpoint &where, double period_s, double timeout_s, double stale_s)
    : where_(where), period_s_(period_s), timeout_s_(timeout_s), stale_s_(stale_s)
{
}

rotator_watch::~rotator_watch() { stop(); }

void rotator_watch::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second start() without a stop() between them does nothing; after stop() the thread is no
    // longer joinable, so a new one can begin.
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this] { watch(); });
}

void rotator_watch::stop()
{
    {
        // Set under the lock so that watch() cannot miss it between its test and its wait. The
        // lock is dropped before join(), since watch() needs it to finish.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

rotator_reading rotator_watch::reading() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    rotator_reading r;
    r.daemon = endpoint_text(where_);
    double age = std::chrono::duration<double>(steady::now() - read_at_).count();
    // A reading also expires by age, as when the watcher is held up in a call: with stale_s_ 5 and
    // an age of 7.8, the problem reads "no answer for 7 s".
    r.known = known_ && age <= stale_s_;
    r.az_deg = az_deg_;
    r.el_deg = el_deg_;
    if (!r.known) r.problem = known_ ? "no answer for " + short_decimal(std::floor(age)) + " s" : problem_;
    return r;
}

void rotator_watch::watch()
{
    hamlib_client client;
    const track_timeouts timeouts{timeout_s_, timeout_s_};
    const auto period = std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(period_s_));
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // The daemon is asked without the lock, so reading() never waits on the network.
        lock.unlock();
        track_status st;
        if (!client.is_open()) st = client.open(where_, timeouts);
        double az = 0.0, el = 0.0;
        if (st.ok()) st = client.get_position(&az, &el);
        lock.lock();
        if (st.ok()) {
            known_ = true;
            az_deg_ = az;
            el_deg_ = el;
            read_at_ = steady::now();
        } else {
            known_ = false;
            problem_ = st.message;
        }
        // The predicate ends the wait at once on stop() and keeps a spurious wakeup from
        // shortening the period.
        wake_.wait_for(lock, period, [this] { return stopping_; });
    }
}

} // namespace serve
