/*
 * stream - the planner's jobs a span of the window at a time, on a pool
 * of threads that lives as long as the stream (contracts in plan.h).
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "jobs.h"
#include "plan.h"

/* The threads, waiting between spans. A span is handed out a job at a
 * time; the caller waits for the last thread to finish it. */
struct plan_stream::pool {
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable work, finished;
    // A thread compares this count with the last span it served, so one that finishes early does
    // not run the same span twice.
    long span = 0;        /* spans started */
    size_t busy = 0;      /* threads still in the current span */
    bool quit = false;
    std::atomic<size_t> next{0};
    std::atomic<bool> cancel{false};

    pool(int n, plan_stream *owner)
    {
        // Threads start in the constructor body, once the mutex, the condition variables and the
        // counters declared after the vector exist.
        threads.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) threads.emplace_back([this, owner]() { serve(owner); });
    }

    ~pool()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            quit = true;
        }
        work.notify_all();
        for (std::thread &t : threads) t.join();
    }

    pool(const pool &) = delete;
    pool &operator=(const pool &) = delete;

    void serve(plan_stream *owner)
    {
        plan_worker_signals();
        long seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> g(lock);
                work.wait(g, [&] { return quit || span != seen; });
                if (quit) return;
                seen = span;
            }
            // Each index goes to one thread, so found_[j] is written without the lock. With 3 jobs
            // and 2 threads, indexes 0 to 2 are run, each thread then draws one past the end, and
            // next stops at 5. Cancel is looked at between jobs; an advance already running
            // completes.
            const size_t jobs = owner->jobs_.size();
            for (size_t j = next++; j < jobs && !cancel; j = next++)
                owner->jobs_[j]->advance(owner->to_, owner->keep_, &owner->found_[j]);
            // Counting down under the lock also makes this thread's results visible to the caller
            // that wakes in wait().
            std::lock_guard<std::mutex> g(lock);
            if (--busy == 0) finished.notify_all();
        }
    }

    // The previous span must have been waited for, since next and busy are reset here. Taking the
    // lock also publishes to_ and keep_, which start() sets first.
    void begin()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            next = 0;
            busy = threads.size();
            ++span;
        }
        work.notify_all();
    }

    void wait()
    {
        std::unique_lock<std::mutex> g(lock);
        finished.wait(g, [&] { return busy == 0; });
    }
};

plan_stream::plan_stream(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                         const plan_context &ctx, int threads)
    : sats_(sats), jobs_(plan_job_runners(sats, stations, ctx)), found_(jobs_.size())
{
    // No more threads than jobs: 8 threads for 3 jobs gives 3. No jobs, or a thread count below 1,
    // gives 1, and then start() does the work itself without a pool.
    int n = std::max(1, std::min(threads, static_cast<int>(std::min<size_t>(jobs_.size(), PLAN_THREADS_LIMIT))));
    if (n > 1) pool_ = std::make_unique<pool>(n, this);
}

plan_stream::~plan_stream()
{
    if (pool_ != nullptr && started_) {
        pool_->cancel = true;
        pool_->wait();
    }
    pool_.reset();
}

void plan_stream::start(double to, bool keep)
{
    to_ = to;
    keep_ = keep;
    started_ = true;
    if (pool_ != nullptr) {
        pool_->begin();
        return;
    }
    for (size_t j = 0; j < jobs_.size(); ++j) jobs_[j]->advance(to_, keep_, &found_[j]);
}

// Appends to out in job order, whichever thread finished first, and empties each list for the next
// span.
void plan_stream::take(std::vector<plan_pass> *out)
{
    if (pool_ != nullptr && started_) pool_->wait();
    started_ = false;
    size_t n = 0;
    for (const std::vector<plan_pass> &f : found_) n += f.size();
    out->reserve(out->size() + n);
    for (std::vector<plan_pass> &f : found_) {
        out->insert(out->end(), f.begin(), f.end());
        f.clear();
    }
}

void plan_stream::stop()
{
    if (pool_ != nullptr && started_) {
        pool_->cancel = true;
        pool_->wait();
    }
    started_ = false;
}

// Gives at most one entry per satellite, its earliest failure: failures at 50.0 and 20.0 report
// 20.0, and a tie keeps the first found. It does not wait for the pool, so call it between spans.
std::vector<plan_satellite_failure> plan_stream::failures() const
{
    std::vector<plan_satellite_failure> out;
    size_t j = 0;
    for (size_t i = 0; i < sats_.size(); ++i) {
        plan_satellite_failure first{i, plan_failure::none, 0.0, ""};
        // j moves through the jobs only once, which relies on them being grouped by satellite in
        // ascending order.
        for (; j < jobs_.size() && jobs_[j]->satellite() == i; ++j)
            for (size_t k = 0; k < jobs_[j]->station_count(); ++k) {
                plan_job_result r = jobs_[j]->outcome(k);
                if (r.failure != plan_failure::none && (first.failure == plan_failure::none || r.failed_at < first.at))
                    first = {i, r.failure, r.failed_at, r.why};
            }
        if (first.failure != plan_failure::none) out.push_back(first);
    }
    return out;
}
