/*
 * horizonmask - horizon masks: their text forms, their elevation by
 * azimuth and the search for where a satellite crosses one (contracts
 * in horizonmask.h).
 */
#include "horizonmask.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "brent.h"
#include "constants.h"
#include "elements.h"
#include "textlines.h"
#include "textparse.h"

namespace {

constexpr double FULL_TURN_DEG = 360.0;
constexpr double HALF_TURN_DEG = 180.0;
constexpr double DBL_EPS = std::numeric_limits<double>::epsilon();
constexpr double GOLDEN = 0.3819660112501051;        /* (3 - sqrt 5) / 2, the golden-section fraction */
constexpr double SQRT_EPS = 1.4901161193847656e-08;  /* sqrt(DBL_EPS) */
/* Value of h at a time without a view inside a refinement: far below
 * any mask, so that the searches stay bounded. */
constexpr double NO_VIEW_HEIGHT = -1000.0;
constexpr char COMMENT_CHAR = '#';

const double NaN = std::numeric_limits<double>::quiet_NaN();

/* The angle a, degrees, in [0, 360). */
double wrap_360(double a)
{
    double r = std::fmod(a, FULL_TURN_DEG);
    if (r < 0.0) r += FULL_TURN_DEG;
    return r >= FULL_TURN_DEG ? 0.0 : r;  /* fmod of -1e-17 plus 360 rounds to 360 */
}

/* The angle a, degrees, in [-180, 180). */
double wrap_180(double a) { return wrap_360(a + HALF_TURN_DEG) - HALF_TURN_DEG; }

/* check_point: one point against the rules, after the one before it
 * (null for the first). */
bool check_point(const horizon_point &p, const horizon_point *before, std::string *what)
{
    char text[160];
    if (!(p.az_deg >= 0.0 && p.az_deg < FULL_TURN_DEG)) {
        snprintf(text, sizeof text, "azimuth %g outside 0 to 360 (360 itself is 0)", p.az_deg);
        *what = text;
        return false;
    }
    if (!(p.el_deg >= PASS_HORIZON_MIN_DEG && p.el_deg <= PASS_HORIZON_MAX_DEG)) {
        snprintf(text, sizeof text, "elevation %g outside %g to %g", p.el_deg, PASS_HORIZON_MIN_DEG,
                 PASS_HORIZON_MAX_DEG);
        *what = text;
        return false;
    }
    if (before != nullptr && !(p.az_deg > before->az_deg)) {
        snprintf(text, sizeof text, "azimuths must increase: %g after %g", p.az_deg, before->az_deg);
        *what = text;
        return false;
    }
    return true;
}

/* add_point: the point of two number texts appended to the mask. */
bool add_point(const std::string &az, const std::string &el, horizon_mask *mask, std::string *what)
{
    horizon_point p{};
    if (!vx::parse_decimal(az, &p.az_deg)) {
        *what = "azimuth \"" + excerpt(az) + "\" is not a number";
        return false;
    }
    if (!vx::parse_decimal(el, &p.el_deg)) {
        *what = "elevation \"" + excerpt(el) + "\" is not a number";
        return false;
    }
    if (mask->points.size() == HORIZON_MASK_POINTS_MAX) {
        *what = "more than " + std::to_string(HORIZON_MASK_POINTS_MAX) + " points";
        return false;
    }
    if (!check_point(p, mask->points.empty() ? nullptr : &mask->points.back(), what)) return false;
    mask->points.push_back(p);
    return true;
}

/* One sample of the scan: a time and h there. */
struct sample {
    double t;
    double h;
    double az;
};

/* The view function with the search's bookkeeping. */
class evaluator {
public:
    evaluator(const pass_view_fn &view, const horizon_mask &mask) : view_(view), mask_(mask) {}

    /* The sample at t; false when the model has no view (or no azimuth). */
    bool at(double t, sample *s)
    {
        pass_view v{NaN, NaN, NaN};
        evaluations_++;
        s->t = t;
        if (!view_(t, &v) || !std::isfinite(v.el_deg) || !std::isfinite(v.az_deg)) return false;
        s->az = v.az_deg;
        s->h = v.el_deg - mask_elevation(mask_, v.az_deg);
        return true;
    }

    /* h at t, a time without a view counting as far below. */
    double height(double t)
    {
        sample s{};
        return at(t, &s) ? s.h : NO_VIEW_HEIGHT;
    }

    long evaluations() const { return evaluations_; }

private:
    const pass_view_fn &view_;
    const horizon_mask &mask_;
    long evaluations_ = 0;
};

/* Brent's zero of h between two samples on either side of the mask,
 * worked in seconds from the first so that the tolerance is in seconds. */
double crossing(evaluator &ev, const sample &a, const sample &b)
{
    auto f = [&](double s) { return ev.height(a.t + s / DAY_SECONDS); };
    bool converged = false;
    const brent_zero_rules rules{2.0 * DBL_EPS, PASS_EVENT_TOLERANCE_S};
    double s = brent_zero_core(f, 0.0, a.h, (b.t - a.t) * DAY_SECONDS, b.h, rules, PASS_SEARCH_ITERATIONS,
                               &converged);
    return a.t + s / DAY_SECONDS;
}

/* Brent's maximum of h over [a.t, c.t] from the inner sample b: the
 * highest sample found. */
sample peak(evaluator &ev, const sample &a, const sample &b, const sample &c)
{
    auto f = [&](double s) { return -ev.height(a.t + s / DAY_SECONDS); };
    const brent_minimum_rules rules{SQRT_EPS, PASS_CULMINATION_TOLERANCE_S / 3.0, GOLDEN, true};
    bool converged = false;
    double lowest = 0.0;
    double at = brent_minimum_core(f, 0.0, (c.t - a.t) * DAY_SECONDS, (b.t - a.t) * DAY_SECONDS, -b.h, rules,
                                   PASS_SEARCH_ITERATIONS, &converged, &lowest);
    return sample{a.t + at / DAY_SECONDS, -lowest, NaN};
}

/* The samples of one step [a, b]: a, then the times (linear in azimuth)
 * where the azimuth passes a point of the mask. Appends to *out all but
 * b; false when a view fails (*fail_t its time). */
bool step_samples(evaluator &ev, const horizon_mask &mask, const sample &a, const sample &b,
                  std::vector<sample> *out, double *fail_t)
{
    out->push_back(a);
    double turn = wrap_180(b.az - a.az);  /* the shorter way round: a step turns less than half a turn */
    if (turn == 0.0) return true;
    std::vector<double> at;
    for (const horizon_point &p : mask.points) {
        double part = wrap_180(p.az_deg - a.az) / turn;  /* where along the turn the point lies */
        if (part > 0.0 && part < 1.0) at.push_back(a.t + part * (b.t - a.t));
    }
    std::sort(at.begin(), at.end());
    for (double t : at) {
        sample s{};
        if (!ev.at(t, &s)) {
            *fail_t = t;
            return false;
        }
        out->push_back(s);
    }
    return true;
}

} // namespace

double mask_elevation(const horizon_mask &mask, double az_deg)
{
    const std::vector<horizon_point> &p = mask.points;
    if (!std::isfinite(az_deg)) return NaN;
    if (p.empty()) return 0.0;
    if (p.size() == 1) return p[0].el_deg;
    double a = wrap_360(az_deg);
    auto next = std::upper_bound(p.begin(), p.end(), a,
                                 [](double v, const horizon_point &q) { return v < q.az_deg; });
    horizon_point lo{}, hi{};
    if (next == p.begin() || next == p.end()) {  /* across north: from the last point to the first */
        lo = p.back();
        hi = p.front();
        hi.az_deg += FULL_TURN_DEG;
        if (a < lo.az_deg) a += FULL_TURN_DEG;
    } else {
        hi = *next;
        lo = *(next - 1);
    }
    return lo.el_deg + (hi.el_deg - lo.el_deg) * (a - lo.az_deg) / (hi.az_deg - lo.az_deg);
}

double mask_lowest(const horizon_mask &mask)
{
    if (mask.points.empty()) return 0.0;
    return std::min_element(mask.points.begin(), mask.points.end(), [](const horizon_point &a, const horizon_point &b) {
               return a.el_deg < b.el_deg;
           })->el_deg;
}

double mask_highest(const horizon_mask &mask)
{
    if (mask.points.empty()) return 0.0;
    return std::max_element(mask.points.begin(), mask.points.end(), [](const horizon_point &a, const horizon_point &b) {
               return a.el_deg < b.el_deg;
           })->el_deg;
}

horizon_mask mask_above(const horizon_mask &mask, double horizon_deg)
{
    const std::vector<horizon_point> &p = mask.points;
    horizon_mask out;
    if (p.empty() || !std::isgreater(mask_highest(mask), horizon_deg)) return out;
    if (p.size() == 1) {
        out.points.push_back(p[0]);
        return out;
    }
    for (size_t i = 0; i < p.size(); i++) {
        const horizon_point &a = p[i];
        horizon_point b = p[(i + 1) % p.size()];
        if (i + 1 == p.size()) b.az_deg += FULL_TURN_DEG;  /* the segment across north */
        out.points.push_back({a.az_deg, std::max(a.el_deg, horizon_deg)});
        /* Where the segment crosses the horizon, strictly between its ends. */
        if ((a.el_deg < horizon_deg) != (b.el_deg < horizon_deg) && a.el_deg != horizon_deg && b.el_deg != horizon_deg) {
            double az = a.az_deg + (b.az_deg - a.az_deg) * (horizon_deg - a.el_deg) / (b.el_deg - a.el_deg);
            if (az > a.az_deg && az < b.az_deg) out.points.push_back({wrap_360(az), horizon_deg});
        }
    }
    std::sort(out.points.begin(), out.points.end(),
              [](const horizon_point &x, const horizon_point &y) { return x.az_deg < y.az_deg; });
    /* A crossing across north may land on a point's azimuth once wrapped. */
    out.points.erase(std::unique(out.points.begin(), out.points.end(),
                                 [](const horizon_point &x, const horizon_point &y) { return x.az_deg == y.az_deg; }),
                     out.points.end());
    return out;
}

bool parse_horizon_mask(const std::string &text, horizon_mask *mask, std::string *what)
{
    horizon_mask m;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string pair = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t colon = pair.find(':');
        if (colon == std::string::npos || pair.find(':', colon + 1) != std::string::npos) {
            *what = "mask point \"" + excerpt(vx::trim(pair)) + "\" is not AZ:EL";
            return false;
        }
        if (!add_point(pair.substr(0, colon), pair.substr(colon + 1), &m, what)) return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    *mask = std::move(m);
    return true;
}

bool read_horizon_mask_text(const std::string &bytes, const std::string &file, horizon_mask *mask,
                            std::string *message)
{
    line_reader lines(without_utf8_bom(bytes));
    std::string_view line;
    horizon_mask m;
    while (lines.next(&line)) {
        auto fail = [&](const std::string &what) {
            *message = file + ":" + std::to_string(lines.number()) + ": ";
            *message += what;
            return false;
        };
        if (line.size() > TEXT_LINE_MAX)
            return fail("line longer than " + std::to_string(TEXT_LINE_MAX) + " characters");
        std::string text = vx::trim(std::string(line.substr(0, line.find(COMMENT_CHAR))));
        if (text.empty()) continue;
        size_t cut = text.find(',');
        if (cut == std::string::npos) cut = text.find_first_of(" \t");
        std::string az = cut == std::string::npos ? text : text.substr(0, cut);
        std::string el = cut == std::string::npos ? std::string() : vx::trim(text.substr(cut + 1));
        if (el.empty() || el.find_first_of(" \t,") != std::string::npos)
            return fail("expected \"azimuth elevation\", found \"" + excerpt(text) + "\"");
        std::string what;
        if (!add_point(az, el, &m, &what)) return fail(what);
    }
    if (m.points.empty()) {
        *message = file + ": no point in the mask";
        return false;
    }
    *mask = std::move(m);
    return true;
}

bool read_horizon_mask_file(const std::string &path, horizon_mask *mask, std::string *message)
{
    std::string bytes;
    if (!read_text_input(path, TEXT_LIST_MAX, &bytes, message)) return false;
    return read_horizon_mask_text(bytes, path, mask, message);
}

mask_search find_mask_spans(const pass_view_fn &view, const horizon_mask &mask, double t0, double t1,
                            double step_days)
{
    mask_search out;
    if (mask.points.empty() || !std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(step_days) ||
        !(step_days > 0.0) || t0 > t1 || (t1 - t0) / step_days > static_cast<double>(PASS_MAX_SAMPLES)) {
        out.status = PASS_SEARCH_BAD_INPUT;
        return out;
    }
    evaluator ev(view, mask);
    auto failed_at = [&](double t) {
        out.status = PASS_SEARCH_MODEL_FAILED;
        out.failed_at = t;
    };

    /* The samples: the steps, and between them the points of the mask. */
    std::vector<sample> s;
    sample prev{};
    if (!ev.at(t0, &prev)) {
        failed_at(t0);
        out.evaluations = ev.evaluations();
        return out;
    }
    const long steps = static_cast<long>(std::ceil((t1 - t0) / step_days));
    bool whole = true;  /* s ends with prev */
    for (long k = 1; k <= steps; k++) {
        sample next{};
        double t = k == steps ? t1 : t0 + static_cast<double>(k) * step_days;
        if (!ev.at(t, &next)) {
            failed_at(t);
            break;
        }
        double fail_t = NaN;
        if (!step_samples(ev, mask, prev, next, &s, &fail_t)) {
            failed_at(fail_t);
            whole = false;  /* s ends with the last sample that had a view */
            break;
        }
        prev = next;
    }
    if (whole) s.push_back(prev);

    /* The runs above the mask, and the spans hidden between samples. */
    const size_t n = s.size();
    bool up = s[0].h > 0.0;
    const bool up_first = up;
    double open_at = t0;
    for (size_t k = 0; k < n; k++) {
        if (k > 0 && (s[k].h > 0.0) != up) {
            double t = crossing(ev, s[k - 1], s[k]);
            if (!up) open_at = t;
            else out.spans.push_back({open_at, t, up_first && out.spans.empty(), false});
            up = !up;
        }
        if (up || n < 2) continue;
        /* A sampled local maximum at or below the mask. */
        const sample *left = k > 0 ? &s[k - 1] : nullptr;
        const sample *right = k + 1 < n ? &s[k + 1] : nullptr;
        if ((left != nullptr && s[k].h < left->h) || (right != nullptr && s[k].h < right->h)) continue;
        const sample &lo = left != nullptr ? *left : s[k];
        const sample &hi = right != nullptr ? *right : s[k];
        sample p = peak(ev, lo, s[k], hi);
        if (!(p.h > 0.0 && p.t > lo.t && p.t < hi.t)) continue;
        const sample &below_l = p.t > s[k].t ? s[k] : lo;
        const sample &below_r = p.t > s[k].t ? hi : s[k];
        double rise = crossing(ev, below_l, p);
        double set = crossing(ev, p, below_r);
        if (rise < set) out.spans.push_back({rise, set, false, false});
    }
    if (up) out.spans.push_back({open_at, s[n - 1].t, up_first && out.spans.empty(), true});
    std::sort(out.spans.begin(), out.spans.end(), [](const mask_span &a, const mask_span &b) { return a.start < b.start; });
    out.evaluations = ev.evaluations();
    return out;
}
