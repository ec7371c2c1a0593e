/*
 * plan.h - the pass planner of the family: the passes of many satellites
 * over many stations in a window of time, with azimuths, the culmination,
 * the sunlit fraction and the visible part, on all cores.
 *
 * A job is one satellite over one station. Jobs share nothing they write:
 * each works on copies of its records in tables of its own thread, from
 * fresh model memories, so a result never depends on which thread ran the
 * job or what it ran before. Times are MJD (UTC); angles degrees.
 */
#ifndef PLAN_H
#define PLAN_H

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "frames.h"
#include "horizonmask.h"
#include "keplr.h"
#include "moon.h"
#include "refraction.h"
#include "sgp4.h"
#include "sky.h"
#include "stationdesc.h"
#include "stations.h"
#include "visible.h"
#include "zorvex.h"

/* The orbit models the planner runs. */
enum class orbit_model {
    zorvex,  /* the family's own: mean elements, secular J2, Kepler (keplr.h) */
    sgp4,    /* SGP4/SDP4, for which the element sets are made (sgp4.h) */
};

/* A satellite as the planner propagates it. */
struct plan_satellite {
    std::string name;
    uint64_t catalog_number = 0;  /* 0: the input has none (VX.ORB) */
    orbit_model model = orbit_model::zorvex;
    sat_record zorvex{};          /* its stored part, for the family's model */
    sgp4_model sgp4{};            /* for SGP4 (init_error set when it cannot start) */
    double epoch_mjd = 0.0;
    double mean_motion = 0.0;     /* rev/day */
    /* Standard magnitude (brightness.h), NaN for none: the element set's
     * (OMM), or what the caller puts here (a magnitudes file). */
    double std_mag = std::numeric_limits<double>::quiet_NaN();
};

/* plan_satellite_of: the satellite of an element set for `model`: its
 * name, catalogue number, epoch, mean motion and standard magnitude, the family's record of
 * it (as vxdb stores it, without group letters) and, for SGP4, the
 * initialised model (init_error set when it cannot start). */
plan_satellite plan_satellite_of(const element_set &e, orbit_model model);

/* The catalogue number as text; empty when the input has none (VX.ORB). */
std::string catalog_text(const plan_satellite &s);

/* A station: where it is on WGS-84 (the Sun, SGP4) and its geometry in
 * the family's model (as VX.QTH stores it, or made by process_1_station
 * from the same place), and what limits the passes it sees: its horizon
 * mask and its lowest culmination. */
struct plan_station {
    std::string name;
    site geo{};
    station_record zorvex{};
    horizon_mask mask;          /* empty: none; a pass is where the satellite is above it (plan_job) */
    double min_el_deg = -90.0;  /* only passes whose culmination reaches this (with plan_options' min_el_deg) */
};

/* plan_station_of: the planner's station at a place: its name, the
 * family model's record (station_from_site) and the WGS-84 site
 * (make_site); no mask. False, with *why, for a place make_site
 * refuses. plan_station_of_desc takes a station description's place, its
 * mask and its min_el (antennas, set-up time and sats= are the
 * scheduler's, schedplan.h). */
bool plan_station_of(const station_site &site, plan_station *out, std::string *why);
bool plan_station_of_desc(const station_desc &desc, plan_station *out, std::string *why);

/* plan_station_of_record: the planner's station of a record of the
 * family's model as VX.QTH stores it (latitude and longitude in radians,
 * height in km): its name, the record itself and the WGS-84 site of the
 * same place (make_site, degrees and metres). False, with *why, for a
 * place make_site refuses. */
bool plan_station_of_record(const station_record &record, plan_station *out, std::string *why);

/* What to plan. */
struct plan_options {
    double t0 = 0.0, t1 = 0.0;     /* the window */
    double horizon_deg = 0.0;      /* where a pass starts and ends, -1..89 */
    double min_el_deg = -90.0;     /* culmination at least this; with visible_only, a visible part's highest point */
    bool visible_only = false;     /* only passes with a visible part */
    double twilight_deg = -6.0;    /* the Sun below this: the station's sky is dark */
    /* Only passes with a visible part that gets as bright as this
     * magnitude or brighter (so only satellites with a standard
     * magnitude); NaN: any. */
    double max_mag = std::numeric_limits<double>::quiet_NaN();
    /* Elevations apparent, lifted by the atmosphere's refraction
     * (refraction.h): the horizon and min_el_deg are apparent, every
     * elevation of a pass too; false: geometric. */
    bool refraction = false;
    refraction_atmosphere atmosphere{};
    /* The figures of plan_pass beyond its times (the visible parts, the
     * Sun and the Moon at the culmination). Without them those fields
     * stay empty, except the visible parts the rules above need. */
    bool sky_figures = true;
};

/* plan_shown_elevation_deg: a geometric elevation as o shows it:
 * apparent (apparent_elevation_deg) with refraction, else itself. */
double plan_shown_elevation_deg(const plan_options &o, double el_deg);

/* plan_search_horizon_deg: the geometric elevation at which a pass of
 * `o` rises and sets: the horizon, or with refraction the true elevation
 * at which a body appears on it (true_elevation_deg). */
double plan_search_horizon_deg(const plan_options &o);

/* Flags of a pass. */
enum plan_flag : unsigned {
    PLAN_IN_PROGRESS = 1u,  /* up at the window's start: the AOS is the start */
    PLAN_WINDOW_END = 2u,   /* still up at the window's end: the LOS is the end */
    PLAN_ALWAYS_UP = 4u,    /* never sets in the window: one pass for the window */
};

/* A time with what the station sees then. */
struct plan_event {
    double t;
    double az_deg;  /* 0 <= az < 360, from north through east */
    double el_deg;
};

/* One pass of a satellite over a station. */
struct plan_pass {
    size_t sat = 0, station = 0;      /* indices into the planner's lists */
    plan_event aos{}, tca{}, los{};   /* rise, culmination (highest point), set */
    double duration_s = 0.0;
    double sunlit_fraction = 0.0;     /* of the pass, 0..1 */
    bool visible = false;             /* a part sunlit while the station's sky is dark */
    double visible_start = 0.0, visible_end = 0.0;  /* its first start and last end */
    unsigned flags = 0;               /* plan_flag */
    /* With sky_figures (or for the rules of visible_only with min_el_deg
     * and max_mag): the visible parts in time order, each with its start,
     * highest point, end and brightest point (visible.h; magnitudes NaN
     * without a standard magnitude, the brightest point then not
     * searched). Elevations as the pass's (apparent with refraction). */
    std::vector<visible_part> parts;
    /* With sky_figures, at the culmination: the Sun's elevation
     * (geometric, as the twilight rule reads it), the Moon's elevation
     * (apparent with refraction) and its illuminated fraction; else NaN. */
    double sun_el_deg = std::numeric_limits<double>::quiet_NaN();
    double moon_el_deg = std::numeric_limits<double>::quiet_NaN();
    double moon_fraction = std::numeric_limits<double>::quiet_NaN();
};

/* Why a job ended early. */
enum class plan_failure {
    none,
    decayed,     /* the orbit decayed in the window (passes before are kept) */
    no_compute,  /* the model cannot compute this satellite in the window */
};

/* What one job found. */
struct plan_job_result {
    std::vector<plan_pass> passes;  /* in time order */
    plan_failure failure = plan_failure::none;
    double failed_at = 0.0;         /* MJD where the model stopped */
    std::string why;                /* the model's reason, for the message */
    long evaluations = 0;           /* views the job computed */
};

/* What every job reads and none writes: the options, the Sun over the
 * window, each station's dark spans and the horizon it sees. */
struct plan_context {
    plan_options options;
    sun_table sun;
    moon_table moon;
    std::vector<std::vector<time_interval>> dark;  /* per station */
    /* Per station: the horizon its passes are cut at, max(horizon_deg,
     * its mask) (mask_above); empty for a station that sees down to
     * horizon_deg all round (no mask, or one nowhere above it). */
    std::vector<horizon_mask> masks;

    plan_context(const plan_options &o, const std::vector<plan_station> &stations);

    /* Whether station `station`'s sky is dark at t: t lies in one of its
     * dark spans, ends included. */
    bool dark_at(size_t station, double t) const;
};

/*
 * plan_job: the passes of one satellite over one station in the window.
 *
 * Passes: with the family's model, a horizon of 0 and no refraction, the
 * family's finder (find_pass, as zorvex chains it, with its maximum
 * search after each pass so that its model state runs as zorvex's does):
 * AOS and LOS are zorvex's own. With SGP4, the search of satpass.h (rise
 * and set to 0.1 ms, the sunlit parts with them). Otherwise the search in
 * time (find_passes_in_window), rise and set to 1 ms. Both searches run
 * on the model's geometric elevation against plan_search_horizon_deg.
 * Then, at a station with a mask (ctx.masks[station] not empty), each
 * pass is cut to where the satellite is above the mask (the mask step
 * below). Then, on copies of the records, so that the finder's state is
 * not touched: the culmination to 0.1 s (the family finder's maximum where
 * its search ran that fine, else from it by a few views where it lies
 * near, else by a search of its own; the SGP4 search's own), the
 * azimuths, the sunlit fraction (Earth's umbra, sunlit_intervals) and the
 * visible part (sunlit while the Sun is below the twilight elevation at
 * the station); with refraction every elevation made apparent
 * (apparent_elevation_deg). Then for each pass with a visible part,
 * where the options ask for them: the visible parts' figures
 * (visible_parts, with the satellite's standard magnitude and the
 * culmination for the highest point of a pass shorter than 3 hours), and
 * the Sun and the Moon at the culmination (sky_at).
 * Left out: passes whose culmination is below min_el_deg or the
 * station's own min_el_deg; without a visible
 * part when visible_only, and then also those whose visible parts all
 * stay below min_el_deg; with max_mag, those without a visible part as
 * bright as max_mag (a satellite without a standard magnitude has none).
 * sat and station are the indices stored in each pass; ctx.dark and
 * ctx.masks are read at `station`.
 *
 * The mask step. The passes are found against the flat horizon
 * (options.horizon_deg, at or below every point of ctx.masks[station]);
 * find_mask_spans then finds, within each, where the view's elevation
 * is above the mask's at the view's azimuth, sampling at the satellite's
 * pass_step_days, each crossing to 1 ms. Each such span is a pass of its
 * own: a pass that the mask splits in two is two passes. Its AOS and LOS
 * are the crossings (an end within 2 ms of the pass's own rise or set is
 * that rise or set, and keeps its flag: in progress, window end); its
 * culmination is the pass's when the span holds it, else the highest
 * point of the span, found as for any pass; its sunlit fraction and
 * visible part are those of the span. The elevation compared with the
 * mask is the one the view gives (mask_view in plan.cpp): a mask is in
 * the elevations the planner's views report, so where a view gives the
 * apparent elevation (refraction), the mask is apparent too, and the
 * flat horizon handed to the finders must be the one that keeps it at
 * or below the mask's lowest point in the finder's elevations.
 */
plan_job_result plan_job(const plan_satellite &s, size_t sat, const plan_station &st, size_t station,
                         const plan_context &ctx);

/* Threads the planner runs at most, whatever a caller asks. */
constexpr int PLAN_THREADS_LIMIT = 1024;

/*
 * plan_all: every job of sats x stations on `threads` threads (at least
 * 1); results[i * stations.size() + j] is satellite i over station j.
 * The results are the same for any number of threads.
 */
std::vector<plan_job_result> plan_all(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                                      const plan_context &ctx, int threads);

/* plan_order: sorts passes by AOS, then satellite name, then station name
 * (then indices, so the order is total). */
void plan_order(std::vector<plan_pass> *passes, const std::vector<plan_satellite> &sats,
                const std::vector<plan_station> &stations);

/* The order of plan_order with the names ranked once: before(a, b) is
 * whether a comes before b; sort() sorts as plan_order does. */
class plan_order_keys {
public:
    plan_order_keys(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations);
    bool before(const plan_pass &a, const plan_pass &b) const;
    void sort(std::vector<plan_pass> *passes) const;

private:
    std::vector<uint32_t> sat_rank_, station_rank_;  /* equal names, equal ranks */
};

/* Where a satellite's jobs ended early, the earliest over its stations. */
struct plan_satellite_failure {
    size_t sat = 0;
    plan_failure failure = plan_failure::none;
    double at = 0.0;
    std::string why;
};

/* plan_worker_signals: blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT in the
 * calling thread: the planner's threads leave them to the program's
 * own, whose handlers (the removal of half-written files) then run
 * there alone. */
void plan_worker_signals();

class plan_job_runner;

/*
 * plan_stream: every job of sats x stations over ctx's window, planned a
 * span of the window at a time on `threads` threads (at least 1), with
 * the passes of each span handed over once every job has finished it.
 *
 * start(to, keep) plans on (on the threads, while the caller goes on)
 * until every pass rising before `to` is final; `to` at or after the
 * window's end plans the rest of the window. take(out) waits for that
 * and appends to *out the passes rising since the last span up to `to`
 * (every one left at the window's end), unordered (plan_order_keys
 * orders them); with keep false the span was passed over and gives
 * none. Spans follow each other: start, take, start, take...
 * stop() ends the work of a span early (a caller that gives up).
 * failures(): each satellite whose jobs ended early so far, the
 * earliest over its stations, in the satellites' order; complete once
 * the window's end was planned.
 *
 * A job's searches run over the whole window from its start, paused
 * between spans: each pass is the one plan_all finds (the same values
 * to the bit), whatever the spans and the threads. What the stream
 * holds: the jobs' states (a satellite's, or a satellite-station's) and
 * the passes of one span (with passes already found past it, while a
 * pass of the span was up).
 */
class plan_stream {
public:
    plan_stream(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                const plan_context &ctx, int threads);
    ~plan_stream();
    plan_stream(const plan_stream &) = delete;
    plan_stream &operator=(const plan_stream &) = delete;

    void start(double to, bool keep);
    void take(std::vector<plan_pass> *out);
    void stop();
    std::vector<plan_satellite_failure> failures() const;

private:
    struct pool;
    const std::vector<plan_satellite> &sats_;
    std::vector<std::unique_ptr<plan_job_runner>> jobs_;
    std::vector<std::vector<plan_pass>> found_;  /* per job, the span's */
    std::unique_ptr<pool> pool_;
    double to_ = 0.0;
    bool keep_ = true;
    bool started_ = false;
};

/* A view of one satellite from one station at a time, on records of the
 * calling thread: the planner's jobs, tracks and live mode use it. */
struct plan_view {
    double az_deg, el_deg, range_km, range_rate_km_s;
    vec3 position;   /* the satellite, km, in the model's frame (sun_frame of the model) */
    bool sunlit;     /* outside the Earth's umbra */
};

/* A satellite prepared for views from one station on the calling thread:
 * copies of the records in tables of its own. Not to be shared between
 * threads. */
class plan_viewer {
public:
    plan_viewer(const plan_satellite &s, const plan_station &st);
    ~plan_viewer();
    plan_viewer(const plan_viewer &) = delete;
    plan_viewer &operator=(const plan_viewer &) = delete;
    /* The view at t (sunlit from `sun`, when given; the range rate when
     * with_rate, else 0); false when the model has no position then, with
     * *why saying why (may be null). */
    bool at(double t, plan_view *view, const sun_table *sun = nullptr, std::string *why = nullptr,
            bool with_rate = false);
    /* The elevation alone (cheapest), NaN when the model has no position. */
    double elevation(double t);
    /* The position alone, in the model's frame; false without one. */
    bool position(double t, vec3 *r);
    sun_frame frame() const;
    /* Most views will fall within [t_lo, t_hi] (MJD): where the model's
     * domain is known sound over the whole span, views there skip its
     * check (a cost, not a result: the views are the same). */
    void expect_views(double t_lo, double t_hi);

private:
    enum class view_fault { none, decayed, no_compute };
    /* The family's record readied for a view at t: the drift refreshed at
     * t, or why there is no view then. */
    view_fault family_fault(double t);

    const plan_satellite &sat_;
    const plan_station &station_;
    sgp4_memo memo_{};  /* a deep-space orbit's integration, resumed from view to view (the same states) */
    sat_record records_[1];
    station_record stations_[1];
    model_tables tables_{};
    double cos_i_ = 1.0, sin_i_ = 0.0;  /* of the record's inclination */
    const char *elements_fault_ = nullptr;  /* why the family's model cannot follow the elements, or null */
    double ordinary_from_ = std::numeric_limits<double>::quiet_NaN();  /* views known sound, MJD */
    double ordinary_to_ = std::numeric_limits<double>::quiet_NaN();
};

#endif
