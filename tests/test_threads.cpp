/* The model and the finder on several threads at once: each thread works
 * on tables of its own and gets, bit for bit, what one thread gets. */
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "elements.h"
#include "findaos.h"
#include "fixture.h"
#include "keplr.h"
#include "run.h"

namespace {

constexpr int PASSES = 12;         /* passes per satellite and station */
constexpr int THREADS = 8;
constexpr double START = 58139.5;  /* near the sets' epochs */

/* What one job found, as bit patterns. */
struct job_result {
    std::vector<uint64_t> bits;
    long evaluations = 0;
};

struct job {
    sat_record sat;
    station_record station;
};

/* The passes of one satellite over one station from START, each pass's
 * outcome, times and maximum elevation, on the calling thread's own
 * tables and from fresh memories. */
job_result run_job(const job &j)
{
    /* The records of a job live in the thread's own one-slot tables. */
    sat_record s[1] = {j.sat};
    station_record st[1] = {j.station};
    const model_tables tables{s, s + 1, s, st, st + 1};
    set_model_tables(&tables);
    keplr_reset_memories();
    job_result r;
    long before = model_evaluations();
    double t = START;
    for (int k = 0; k < PASSES; ++k) {
        pass_found p = find_pass(&s[0], &st[0], t, 2, k == 0);
        r.bits.push_back(static_cast<uint64_t>(p.outcome));
        r.bits.push_back(double_bits(p.aos));
        r.bits.push_back(double_bits(p.los));
        if (p.outcome == pass_outcome::unconfirmed) {
            t = p.aos + SECOND_DAYS;
            continue;
        }
        if (p.outcome != pass_outcome::pass) break;
        r.bits.push_back(double_bits(pass_max_elevation(&s[0], &st[0], p)));
        t = p.los;
    }
    r.evaluations = model_evaluations() - before;
    set_model_tables(nullptr);
    return r;
}

std::vector<job> jobs()
{
    std::vector<element_set> sets;
    std::string message;
    EXPECT_TRUE(read_tle_text(read_file(std::string(ZORVEX_SOURCE_DIR) + "/tests/data/elements-2018-01.tle"),
                              "elements", &sets, &message))
        << message;
    std::vector<station_record> stations = {make_station("North", 69.6, 19.0, 0.1), make_station("Mid", 40.0, -75.0, 0.05),
                                            make_station("South", -33.9, 151.2, 0.0)};
    std::vector<job> all;
    /* Every 4th set: all orbit classes, some 250 satellites. */
    for (size_t i = 0; i < sets.size(); i += 4) {
        const element_set &e = sets[i];
        elements el{e.epoch_mjd, e.mean_motion, e.inclination, e.eccentricity, e.arg_perigee,
                    e.raan, e.mean_anomaly, static_cast<float>(e.mean_motion_dot)};
        for (const station_record &st : stations) all.push_back({make_sat(e.name.substr(0, 59), el), st});
    }
    return all;
}

TEST(Threads, EveryJobGetsWhatOneThreadGets)
{
    const std::vector<job> all = jobs();
    ASSERT_GT(all.size(), 200u);
    std::vector<job_result> alone(all.size());
    for (size_t i = 0; i < all.size(); ++i) alone[i] = run_job(all[i]);

    /* Eight threads take the jobs in an order of their own (thread k takes
     * every eighth job, from the end), so each thread's memories have seen
     * other jobs first. */
    std::vector<job_result> shared(all.size());
    std::vector<std::thread> workers;
    std::latch start_together(THREADS);
    for (int k = 0; k < THREADS; ++k)
        workers.emplace_back([&, k] {
            start_together.arrive_and_wait();
            for (size_t i = all.size(); i-- > 0;)
                if (static_cast<int>(i % THREADS) == k) shared[i] = run_job(all[i]);
        });
    for (std::thread &w : workers) w.join();

    size_t passes = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(shared[i].bits, alone[i].bits) << all[i].sat.name << " over " << all[i].station.name;
        EXPECT_EQ(shared[i].evaluations, alone[i].evaluations) << all[i].sat.name;
        passes += alone[i].bits.size() / 4;
    }
    EXPECT_GT(passes, 5000u);
}

} // namespace
