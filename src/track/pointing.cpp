/*
 * pointing.cpp - which of the equivalent azimuths a rotator is sent to,
 * the per-pass flip decision, and the Doppler-corrected frequencies.
 */
#include <algorithm>
#include <cmath>

#include "track.h"

namespace {

constexpr double FULL_TURN = 360.0;  /* degrees */
constexpr double HALF_TURN = 180.0;  /* degrees */
constexpr double EDGE_DEG = 1e-9;    /* slack at the ends of a range, for rounding in a + 360 k */
constexpr double COST_TIE = 0.01;    /* relative: branch costs this close are equal (a sample more or less) */
constexpr int MAX_BRANCHES = 64;  /* branches tried for a pass that fits none (a range can overlap only a few) */

/* An angle in [0, 360). */
double wrap_turn(double a)
{
    double r = std::fmod(a, FULL_TURN);
    if (r < 0.0) r += FULL_TURN;
    if (r >= FULL_TURN) r -= FULL_TURN;  // -1e-18 + 360 rounds to 360
    return r;
}

/* An angle in [-180, 180). */
double wrap_half(double a)
{
    return wrap_turn(a + HALF_TURN) - HALF_TURN;
}

/* The integer k in [kmin, kmax] (not empty) for which base + 360 k lies
 * nearest to `near`; ties go to the lower k. */
double nearest_turn(double base, double near, double kmin, double kmax)
{
    if (!std::isfinite(near)) near = base;
    double k = std::floor((near - base) / FULL_TURN);
    double lo = std::clamp(k, kmin, kmax);
    double hi = std::clamp(k + 1.0, kmin, kmax);
    double dlo = std::fabs(base + (lo * FULL_TURN) - near);
    double dhi = std::fabs(base + (hi * FULL_TURN) - near);
    return dhi < dlo ? hi : lo;
}

/* The turns k that put the interval [lo, hi] + 360 k inside the range;
 * false when none does. */
bool turns_inside(double lo, double hi, const az_range &range, double *kmin, double *kmax)
{
    *kmin = std::ceil((range.min_deg - EDGE_DEG - lo) / FULL_TURN);
    *kmax = std::floor((range.max_deg + EDGE_DEG - hi) / FULL_TURN);
    return *kmin <= *kmax;
}

double onto_range(double az, const az_range &range)
{
    return std::clamp(az, range.min_deg, range.max_deg);
}

/* How far an azimuth lies beyond the range's nearer end (0 inside). */
double beyond(double az, const az_range &range)
{
    return std::max({range.min_deg - az, az - range.max_deg, 0.0});
}

/* The track's azimuths made continuous: each step taken as the shorter way
 * round, so a pass through north reads 350, 355, 360, 365, ... */
std::vector<double> unwrapped(const std::vector<track_sample> &track)
{
    std::vector<double> a(track.size());
    for (size_t i = 0; i < track.size(); ++i)
        a[i] = i == 0 ? wrap_turn(track[0].az_deg) : a[i - 1] + wrap_half(track[i].az_deg - track[i - 1].az_deg);
    return a;
}

} // namespace

track_status check_az_range(const az_range &range)
{
    if (std::isfinite(range.min_deg) && std::isfinite(range.max_deg) && range.min_deg < range.max_deg &&
        std::fabs(range.min_deg) <= 1e6 && std::fabs(range.max_deg) <= 1e6)
        return {};
    track_status st;
    st.kind = track_fault::bad_option;
    st.message = "azimuth range: MIN,MAX must be finite degrees with MIN < MAX";
    return st;
}

az_choice choose_azimuth(double target_deg, double current_deg, const az_range &range)
{
    double t = wrap_turn(target_deg);
    double kmin = 0.0, kmax = 0.0;
    if (turns_inside(t, t, range, &kmin, &kmax)) {
        double k = nearest_turn(t, current_deg, kmin, kmax);
        return {onto_range(t + (k * FULL_TURN), range), true};
    }
    // The direction lies in the dead sector of a limited rotator.
    double to_min = std::fabs(wrap_half(t - range.min_deg));
    double to_max = std::fabs(wrap_half(t - range.max_deg));
    return {to_min <= to_max ? range.min_deg : range.max_deg, false};
}

pass_plan plan_rotator_pass(const std::vector<track_sample> &track, const az_range &range, bool flip_allowed,
                            double current_deg)
{
    pass_plan plan;
    if (track.empty()) return plan;
    const std::vector<double> a = unwrapped(track);
    auto [lo_it, hi_it] = std::minmax_element(a.begin(), a.end());
    const double lo = *lo_it, hi = *hi_it;

    // The path shifted by `shift` (0 plain, 180 flipped) and by whole
    // turns; among branches that hold it, the one whose start is nearest
    // the rotator.
    auto place = [&](double shift, double turns) {
        plan.path.resize(a.size());
        for (size_t i = 0; i < a.size(); ++i) plan.path[i] = {track[i].mjd, a[i] + shift + (turns * FULL_TURN)};
    };
    double kmin = 0.0, kmax = 0.0;
    if (turns_inside(lo, hi, range, &kmin, &kmax)) {
        plan.fits = true;
        place(0.0, nearest_turn(a[0], current_deg, kmin, kmax));
        return plan;
    }
    const bool flipped_fits = turns_inside(lo + HALF_TURN, hi + HALF_TURN, range, &kmin, &kmax);
    if (flip_allowed && flipped_fits) {
        plan.fits = true;
        plan.flip = true;
        place(HALF_TURN, nearest_turn(a[0] + HALF_TURN, current_deg, kmin, kmax));
        return plan;
    }
    plan.flip_would_fit = flipped_fits;

    // No branch holds the pass: of the branches it overlaps (plain, and
    // flipped when allowed), the one leaving the least of it outside the
    // range, where the rotator holds at the end.
    struct branch {
        double shift, turns, cost;
    };
    bool have = false;
    branch best{0.0, 0.0, 0.0};
    for (double shift : {0.0, HALF_TURN}) {
        if (shift != 0.0 && !flip_allowed) break;
        double first = std::floor((range.min_deg - (hi + shift)) / FULL_TURN);
        double last = std::ceil((range.max_deg - (lo + shift)) / FULL_TURN);
        for (int n = 0; first + n <= last && n < MAX_BRANCHES; ++n) {
            const double k = first + n;
            double cost = 0.0;
            for (double v : a) cost += beyond(v + shift + (k * FULL_TURN), range);
            double start = a[0] + shift + (k * FULL_TURN);
            double here = std::isfinite(current_deg) ? std::fabs(start - current_deg) : 0.0;
            double there = std::isfinite(current_deg)
                               ? std::fabs(a[0] + best.shift + (best.turns * FULL_TURN) - current_deg)
                               : 0.0;
            /* Costs equal but for rounding are a tie. */
            bool tie = have && std::fabs(cost - best.cost) <= COST_TIE * std::max(1.0, best.cost);
            if (!have || (!tie && cost < best.cost) || (tie && shift == best.shift && here < there)) {
                best = {shift, k, cost};
                have = true;
            }
        }
    }
    plan.flip = best.shift != 0.0;
    place(best.shift, best.turns);
    for (const track_sample &s : plan.path) {
        double off = beyond(s.az_deg, range);
        if (!(off > 0.0)) continue;
        if (plan.off_deg == 0.0) plan.off_from_mjd = s.mjd;
        plan.off_to_mjd = s.mjd;
        plan.off_deg = std::max(plan.off_deg, off);
    }
    return plan;
}

double plan_reference(const pass_plan &plan, double mjd)
{
    const std::vector<track_sample> &p = plan.path;
    auto it = std::lower_bound(p.begin(), p.end(), mjd,
                               [](const track_sample &s, double t) { return s.mjd < t; });
    if (it == p.end()) return p.back().az_deg;
    if (it == p.begin()) return it->az_deg;
    auto before = it - 1;
    return (mjd - before->mjd) <= (it->mjd - mjd) ? before->az_deg : it->az_deg;
}

double plan_command_azimuth(const pass_plan &plan, const az_range &range, double mjd, double az_deg)
{
    double ref = plan_reference(plan, mjd);
    double a = wrap_turn(az_deg + (plan.flip ? HALF_TURN : 0.0));
    a += std::round((ref - a) / FULL_TURN) * FULL_TURN;
    return onto_range(a, range);
}

double downlink_hz(double f0_hz, double range_rate_km_s)
{
    return f0_hz * (1.0 - (range_rate_km_s / SPEED_OF_LIGHT));
}

double uplink_hz(double f0_hz, double range_rate_km_s)
{
    return f0_hz * (1.0 + (range_rate_km_s / SPEED_OF_LIGHT));
}

long long whole_hz(double hz)
{
    return std::llround(hz);
}
