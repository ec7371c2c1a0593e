/*
 * satpass.h - the passes of one SGP4 satellite over many stations from
 * one propagation: the satellite's state is computed once a time for
 * every station, each station's rise, culmination and set are refined
 * from it, with the sunlit parts of each pass.
 *
 * A job is one satellite over a list of stations in a window. It works
 * on a grid of times fixed by the satellite and the window's start
 * alone; each station walks it on its own path (jumping over spans in
 * which the orbit's geometry rules a pass out) and refines an event
 * from the two grid times around it. So a station's passes do not
 * depend on the other stations of the job, nor on how the window is cut
 * into spans: a job runs over the window in one go or span by span
 * (run_until), and gives the same passes.
 *
 * Times are MJD (UTC, used as UT1); angles degrees at the interfaces.
 */
#ifndef SATPASS_H
#define SATPASS_H

#include <cstddef>
#include <map>
#include <vector>

#include "frames.h"
#include "passtime.h"
#include "sgp4.h"
#include "sky.h"

/* One pass of the satellite over a station. */
struct satpass_pass {
    double aos, tca, los;                    /* rise, highest point, set; MJD */
    look_angles aos_view, tca_view, los_view;
    bool up_at_start, up_at_end;             /* as time_pass (passtime.h) */
    std::vector<time_interval> sunlit;       /* the sunlit parts of [aos, los], in order */
};

/* What a job found for one station. */
struct satpass_result {
    std::vector<satpass_pass> passes;  /* in time order, never overlapping */
    int status = PASS_SEARCH_OK;       /* pass_search_status */
    double failed_at = 0.0;            /* PASS_SEARCH_MODEL_FAILED: first time without a state, MJD */
    double end = 0.0;                  /* end of the span searched */
    int error = 0;                     /* the SGP4 error at failed_at */
};

/* Tolerances and limits. */
constexpr double SATPASS_ROOT_TOL_S = 1e-4;   /* last Newton step of a rise or set (its error is far below) */
constexpr double SATPASS_PEAK_TOL_S = 1e-3;   /* last step of a culmination */
constexpr int SATPASS_STEPS_PER_TURN = 32;    /* grid steps per turn of the orbit at its fastest */

/*
 * satpass_job: the passes of one SGP4 satellite over `count` stations.
 *
 * Given (constructor):
 *   model        an initialised SGP4 model (init_error 0)
 *   stations     the stations (make_site), `count` of them; referred to
 *   t0, t1       the window, MJD, t0 <= t1, at most 366 days
 *   horizon_deg  PASS_HORIZON_MIN_DEG to PASS_HORIZON_MAX_DEG
 *   sun          the Sun over the window (for the sunlit parts); referred to
 * run_until(t): searches every station up to t (at least; t1 at most);
 *   passes whose set lies before the time reached are final in
 *   result(k). finish() is run_until(t1).
 * open_since(): the earliest rise of a pass still open, or the time
 *   every station has reached: passes rising before it are all known.
 * Notes:
 *   1. The grid: steps in which the satellite turns by at most
 *      1/SATPASS_STEPS_PER_TURN of a turn (156 s for the ISS), doubled where
 *      the satellite is slow (apogee), in blocks aligned to their
 *      length. At each grid time the state from SGP4 (TEME) is turned
 *      into Earth-fixed axes by the sidereal clock of the window's start
 *      (frames.h), and each station sees the sine of the elevation and
 *      its rate.
 *   2. A block between two grid times is read through the cubic that
 *      matches those values and rates: a sign change of the sine less
 *      that of the horizon is a rise or set, refined by Newton's method
 *      on the model itself (the rate is the derivative) from the cubic's
 *      root, to SATPASS_ROOT_TOL_S; a top of the cubic near the horizon
 *      (within 0.01 of the sine) is searched on the model for a pass
 *      (or a dip) hidden between grid times. The culmination is the
 *      highest top of the pass's blocks, refined on the model the same
 *      way; the sunlit parts likewise from the shadow function.
 *   3. A station below the horizon jumps ahead by the time its angle
 *      from the orbit's plane and the satellite's angle along the orbit
 *      need, at their greatest rates, to bring the satellite within the
 *      widest angle from which it can be seen (the orbit's apogee, the
 *      horizon less the tilt of the station's vertical from the
 *      geocentric one, margins for the perturbations).
 *   4. A failure of the model (a decay) ends every station's search at
 *      the last time with a state, found to 1 ms, as
 *      find_passes_in_window does.
 */
class satpass_job {
public:
    satpass_job(const sgp4_model &model, const site *stations, size_t count, double t0, double t1,
                double horizon_deg, const sun_table *sun);
    satpass_job(const satpass_job &) = delete;
    satpass_job &operator=(const satpass_job &) = delete;

    void run_until(double t);
    void finish() { run_until(t1_); }
    double open_since() const;

    size_t stations() const { return stations_.size(); }
    satpass_result &result(size_t k) { return stations_[k].result; }
    long evaluations() const { return evaluations_; }  /* SGP4 propagations */

    /* The state of the model at a time, in both frames. */
    struct state {
        double t;
        vec3 r, v;    /* TEME, km, km/s */
        vec3 p, pv;   /* Earth-fixed, km, km/s relative to the Earth */
    };
    /* A value of a searched function at a time, with its rate. */
    struct point {
        double t;
        double f, df;  /* value, rate per second */
        state s;
    };

private:
    /* A grid time with its state and the orbit's geometry there. */
    struct node {
        bool ok = false;
        int error = 0;
        state s{};
        double c = 1.0, sn = 0.0;  /* cosine and sine of the sidereal angle */
        bool bound = false;        /* an ellipse: the geometry below is set */
        vec3 hhat{};               /* orbit normal, TEME */
        double h = 0, r = 0, rdot = 0, rp = 0, ra = 0, plane_rate = 0;
    };
    struct candidate {
        double t, f;      /* the cubic's top */
        point a, b;       /* the block around it */
    };
    struct open_pass {
        satpass_pass p{};
        point aos{};
        std::vector<candidate> tops;
        point best{};      /* the highest point of the model met so far */
        bool lit = false;
        double lit_since = 0.0;
        point shadow{};    /* the shadow function at the last point */
    };
    struct station_state {
        const site *geo;
        vec3 up{}, ecef_unit{};
        double radius = 0, cos_lat = 0, reach = 0, h1 = 0;
        long k = 0;          /* the grid time it has reached */
        point cur{};         /* its value there */
        bool started = false, up_now = false, done = false;
        open_pass pass{};
        satpass_result result;
    };

    double grid_time(long k) const;
    const node &node_at(long k);
    bool evaluate(double t, node *n);
    state at(double t, bool *ok);
    point view(const station_state &st, const state &s) const;
    point shadow(const state &s) const;
    double skip_seconds(const station_state &st, const node &n) const;
    long block_end(long k, const node &n) const;
    void step(station_state &st);
    void block(station_state &st, const point &a, const point &b);
    bool up_segment(station_state &st, const point &u, const point &w, const point &ba, const point &bb);
    void open(station_state &st, const point &at, bool at_start);
    void close(station_state &st, const point &at, bool at_end);
    void fail(double good, double bad, int error);
    look_angles look(const station_state &st, const state &s) const;

    const sgp4_model &model_;
    std::vector<station_state> stations_;
    double t0_, t1_, horizon_, sin_h0_;
    const sun_table *sun_;
    sidereal_clock clock_{};
    double step_days_ = 0, step_s_ = 0;
    long last_ = 0;         /* index of the grid time at the window's (or model's) end */
    double end_ = 0;        /* that time */
    bool failed_ = false;
    double failed_at_ = 0;
    int error_ = 0;
    double bad_at_ = 0;     /* the last time a refinement found without a state */
    int bad_error_ = 0;
    long evaluations_ = 0;
    std::map<long, node> nodes_;
    sgp4_memo memo_{};      /* the resonance integration's progress */
};

#endif
