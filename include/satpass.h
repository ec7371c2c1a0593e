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
constexpr int SATPASS_KNOT_STEPS = 4;         /* grid steps from one run of the model to the next */
/* Perigee radius (km) below which every time is the model's: 250 km up,
 * where drag brings SGP4 to its end within days and the end may fall
 * between two knots. */
constexpr double SATPASS_DIRECT_PERIGEE_KM = 6378.135 + 250.0;
constexpr double SATPASS_POLISH_ERROR_S = 1e-5;  /* error of a polishing step taken as final */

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
 *      length. The model itself is run at every SATPASS_KNOT_STEPS-th grid
 *      time (a knot); between two knots the state is the quintic that
 *      matches the model's positions, velocities and the accelerations
 *      of gravity to J2 there (within about 20 m of the model for a low
 *      orbit, 150 m for SDP4's, whose velocity is not quite the rate of
 *      its position). Where that cannot hold (a perigee below
 *      SATPASS_DIRECT_PERIGEE_KM, where the model may end between two
 *      knots; a quintic far from the cubic of the same ends; the span
 *      before the model's end; an orbit within a degree of retrograde
 *      equatorial, where SGP4's long-period terms grow without bound)
 *      every time is the model's. The states are
 *      turned into Earth-fixed axes by the sidereal clock of the
 *      window's start (frames.h), and each station sees the sine of the
 *      elevation and its rate.
 *   2. A block between two grid times is read through the cubic that
 *      matches those values and rates: a sign change of the sine less
 *      that of the horizon is a rise or set, found by Newton's method on
 *      the interpolated states from the cubic's root and then polished
 *      by the model: Newton's step from the model's value and rate there,
 *      taken when its own error (from the curvature) is below
 *      SATPASS_POLISH_ERROR_S, else Newton's method on the model to
 *      SATPASS_ROOT_TOL_S. A top of the cubic near the horizon (within
 *      0.01 of the sine) is searched for a pass (or a dip) hidden between
 *      grid times; one whose height is within the interpolation's error
 *      of the horizon is decided on the model. The culmination is the
 *      highest top of the pass's blocks, found the same way and polished
 *      by the model (deep space: on its values alone, see satpass.cpp).
 *   3. The sunlit parts come from the shadow function of the satellite
 *      alone, its crossings found the same way once a grid step for every
 *      station, and kept while a station may need them.
 *   4. A station below the horizon jumps ahead by the time its angle
 *      from the orbit's plane and the satellite's angle along the orbit
 *      need, at their greatest rates, to bring the satellite within the
 *      widest angle from which it can be seen (the orbit's apogee, the
 *      horizon less the tilt of the station's vertical from the
 *      geocentric one, margins for the perturbations).
 *   5. The states, knots and shadow crossings are functions of the
 *      satellite, the window's start and a grid index alone, kept in
 *      small tables a job reuses; so the order in which stations ask
 *      for them changes nothing.
 *   6. A failure of the model (a decay) ends every station's search at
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
    /* pause: frees the tables of states, knots and shadow crossings
     * (up to about 140 kB) while the search waits between two run_until
     * (the first makes them): they are made again as it goes on, with
     * the same values (note 5), so only the time they take changes. */
    void pause();

    size_t stations() const { return stations_.size(); }
    satpass_result &result(size_t k) { return stations_[k].result; }
    long evaluations() const { return evaluations_; }  /* SGP4 propagations */

    /* The satellite's state at a time, in both frames. */
    struct state {
        double t;
        vec3 r, v;    /* TEME, km, km/s */
        vec3 p, pv;   /* Earth-fixed, km, km/s relative to the Earth */
        double err_km;  /* bound on its error: 0 for the model's own, else the interpolation's */
    };
    /* A value of a searched function at a time, with its rate. */
    struct point {
        double t;
        double f, df;  /* value, rate per second */
        state s;
    };

private:
    /* The osculating orbit at a state, for the skip, the block lengths
     * and the choice of the model's own states. */
    struct orbit_shape {
        double perigee = 0;        /* the conic's perigee radius, km */
        bool bound = false;        /* an ellipse: the rest is set */
        vec3 hhat{};               /* orbit normal, TEME */
        double h = 0, rp = 0, ra = 0, plane_rate = 0;
    };
    /* A knot: the model's state at a grid time, with what the quintic
     * and the choice of the model's own states need. */
    struct knot {
        long j = -1;               /* its index; -1: empty slot */
        bool ok = false;
        int error = 0;
        state s{};
        vec3 a{};                  /* gravity's acceleration to J2, km/s^2 */
        orbit_shape shape{};
        double theta = 0, c = 1.0, sn = 0.0;  /* sidereal angle, its cosine and sine */
    };
    /* The states between knots j and j + 1. */
    struct segment {
        long j = -1;
        bool smooth = false;       /* interpolated; else the model's at each time */
        double ta = 0, h_s = 0;    /* start (MJD), length (s) */
        double err_km = 0;         /* bound on the quintic's error */
        double theta = 0, c = 1.0, sn = 0.0;  /* at the start */
        double coef[3][6] = {};    /* position per axis: powers of (t - ta) / h_s */
        double rate[3][5] = {};    /* velocity per axis, km/s: the same powers */
        bool sun_known = false, sun_ok = false;
        vec3 sun0{}, sun1{};       /* the Sun at its ends, TEME, km (once asked for) */
    };
    /* A grid time with its state, the orbit there (its knot's) and the
     * shadow function once asked for. */
    struct node {
        long k = -1;
        bool ok = false;
        int error = 0;
        state s{};
        double c = 1.0, sn = 0.0;  /* cosine and sine of the sidereal angle */
        double r = 0, rdot = 0;    /* radius, km, and its rate, km/s */
        orbit_shape shape{};
        bool shaded = false;
        double shade_f = 0, shade_df = 0;
    };
    /* The shadow function's crossings from grid time shade_steps_ m to
     * shade_steps_ (m + 1). */
    struct shade {
        long k = -1;
        bool lit = false;          /* sunlit at k */
        int n = 0;
        double at[4] = {};         /* the crossings, in order */
    };
    struct candidate {
        double t, f;      /* a top of the cubic, or one found between grid times */
        double curve;     /* the second derivative there, per s^2 */
    };
    struct open_pass {
        satpass_pass p{};
        point aos{};
        std::vector<candidate> tops;  /* kept from pass to pass (its capacity) */
        point best{};      /* the highest point met so far */
    };
    /* A top refined on the interpolated states, with its curvature. */
    struct refined {
        point x;
        double curve;
    };
    struct station_state {
        const site *geo;
        vec3 up{}, ecef_unit{};
        double radius = 0, cos_lat = 0, reach = 0, h1 = 0;
        /* the skip's widest angle of sight, as a tangent in the apogee's
         * radius at r_ref (an upper bound: the angle is concave in it),
         * its sine likewise, the band about the plane and its rate */
        bool sight_set = false;
        double r_ref = 0, sight0 = 0, sight_slope = 0, sin0 = 0, cos0 = 0, band = 0, band_rate = 0;
        long k = 0;          /* the grid time it has reached */
        point cur{};         /* its value there */
        bool started = false, up_now = false, done = false;
        open_pass pass{};
        satpass_result result;
    };

    double grid_time(long k) const;
    double knot_time(long j) const;
    long segment_of(double t) const;
    /* The table entries of an index, made when their slot holds another. */
    const knot &knot_at(long j)
    {
        knot &n = knots_[static_cast<size_t>(j) & (knots_.size() - 1)];
        return n.j == j ? n : make_knot(j, n);
    }
    const segment &segment_at(long j)
    {
        segment &g = segments_[static_cast<size_t>(j) & (segments_.size() - 1)];
        return g.j == j ? g : make_segment(j, g);
    }
    const node &node_at(long k)
    {
        node &n = nodes_[static_cast<size_t>(k) & (nodes_.size() - 1)];
        return n.k == k ? n : make_node(k, n);
    }
    const knot &make_knot(long j, knot &n);
    const segment &make_segment(long j, segment &g);
    const node &make_node(long k, node &n);
    const shade &shade_at(long k);
    long clear_shade_run(long k, long k_end);
    bool evaluate(double t, state *x, int *error, double *c, double *sn);
    state model_at(double t, bool *ok);
    state state_at(double t, bool *ok);
    double tolerance_at(double t, double model_tol_s);
    state interpolate(const segment &g, double t, double *c, double *sn) const;
    bool interpolated_view(const station_state &st, double t, point *x);
    bool model_view(const station_state &st, double t, point *x);
    point view(const station_state &st, const state &s) const;
    point grid_view(const station_state &st, const state &s);
    bool close_call(const station_state &st, const point &x);
    point shadow(const state &s) const;
    point shadow_at(const state &s, const vec3 &sun) const;
    bool sun_between(long j, double t, vec3 *sun);
    point node_shadow(long k);
    static orbit_shape shape_of(const state &s);
    double sine_margin(const station_state &st, const state &s) const;
    bool within_margin(const station_state &st, const point &x) const;
    void set_sight(station_state &st, double r_max) const;
    double skip_seconds(station_state &st, const node &n) const;
    bool quiet_block(const point &a, const point &b) const;
    long block_end(long k, const node &n) const;
    void step(station_state &st);
    void block(station_state &st, const point &a, const point &b, int depth = 0);
    bool sharp_block(const station_state &st, const point &a, const point &b) const;
    void open(station_state &st, const point &at, bool at_start);
    void close(station_state &st, const point &at, bool at_end);
    void sunlit_parts(const open_pass &o, satpass_pass *p);
    void advance(station_state &st, double t);
    void fail(double good, double bad, int error);
    void forget_from(long k);
    look_angles look(const station_state &st, const state &s) const;

    const sgp4_model &model_;
    std::vector<station_state> stations_;
    double t0_, t1_, horizon_, sin_h0_;
    const sun_table *sun_;
    sidereal_clock clock_{};
    double step_days_ = 0, step_s_ = 0;
    double per_segment_ = 0;  /* segments a day */
    double block_max_s_ = 0;  /* the longest block the horizon allows (sight_step_s) */
    long shade_steps_ = 1;  /* grid steps a reading of the shadow function spans */
    bool interpolable_ = true;  /* the model's states may be interpolated at all */
    long last_ = 0;         /* index of the grid time at the window's (or model's) end */
    double end_ = 0;        /* that time */
    bool failed_ = false;
    double failed_at_ = 0;
    int error_ = 0;
    double bad_at_ = 0;     /* the last time a refinement found without a state */
    int bad_error_ = 0;
    long evaluations_ = 0;
    /* Tables indexed by the grid index modulo their size (a power of
     * two); a slot holds the entry of its own index or is made again. */
    std::vector<knot> knots_;
    std::vector<segment> segments_;
    std::vector<node> nodes_;
    std::vector<shade> shades_;
    std::vector<refined> refined_;  /* a pass's tops, reused */
    size_t node_slots_ = 0, knot_slots_ = 0;  /* the tables' sizes, to make them again after pause() */
    sgp4_memo memo_{};      /* the resonance integration's progress */
};

#endif
