/* Horizon masks: the elevation by azimuth against values worked by hand,
 * the two text forms and their faults, and the crossing search against
 * a fine sampling of elevation less mask on real passes (SGP4, the
 * planner's viewer) and on made-up views that hide a span between
 * samples. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "constants.h"
#include "horizonmask.h"
#include "orbit_classes.h"
#include "plan.h"
#include "run.h"
#include "textlines.h"

namespace {

constexpr double SECOND = 1.0 / DAY_SECONDS;
const double NaN = std::numeric_limits<double>::quiet_NaN();

horizon_mask mask_of(const std::string &text)
{
    horizon_mask m;
    std::string what;
    EXPECT_TRUE(parse_horizon_mask(text, &m, &what)) << text << ": " << what;
    return m;
}

TEST(HorizonMask, ElevationIsLinearBetweenPointsAndWrapsAcrossNorth)
{
    const horizon_mask four = mask_of("0:5,90:12,180:3,270:8");
    const horizon_mask late = mask_of(" 30 : 10 , 200 : 20 ");  /* no point at north */
    struct {
        const horizon_mask *mask;
        double az, el;
    } cases[] = {
        {&four, 0.0, 5.0},      {&four, 45.0, 8.5},     {&four, 90.0, 12.0},   {&four, 135.0, 7.5},
        {&four, 270.0, 8.0},    {&four, 315.0, 6.5},    /* from 270:8 to 360:5 */
        {&four, -45.0, 6.5},    {&four, 405.0, 8.5},    {&four, 720.0, 5.0},   {&four, 359.5, 5.0 + 3.0 / 180.0},
        {&late, 30.0, 10.0},    {&late, 115.0, 15.0},   {&late, 200.0, 20.0},
        {&late, 0.0, 20.0 - 10.0 * 160.0 / 190.0},      /* from 200:20 across north to 390:10 */
        {&late, 10.0, 20.0 - 10.0 * 170.0 / 190.0},
    };
    for (const auto &c : cases) EXPECT_NEAR(mask_elevation(*c.mask, c.az), c.el, 1e-12) << "az " << c.az;
    const horizon_mask flat = mask_of("123:7");
    EXPECT_EQ(mask_elevation(flat, 0.0), 7.0);
    EXPECT_EQ(mask_elevation(flat, 300.0), 7.0);
    EXPECT_EQ(mask_elevation(horizon_mask{}, 42.0), 0.0);
    EXPECT_TRUE(std::isnan(mask_elevation(four, NaN)));
    EXPECT_TRUE(std::isnan(mask_elevation(four, std::numeric_limits<double>::infinity())));
    EXPECT_EQ(mask_lowest(four), 3.0);
    EXPECT_EQ(mask_highest(four), 12.0);
}

TEST(HorizonMask, TextFaultsSayWhat)
{
    struct {
        const char *text, *what;
    } cases[] = {
        {"", "mask point \"\" is not AZ:EL"},
        {"0:5,90", "mask point \"90\" is not AZ:EL"},
        {"0:5:6", "mask point \"0:5:6\" is not AZ:EL"},
        {"x:5", "azimuth \"x\" is not a number"},
        {"10:high", "elevation \"high\" is not a number"},
        {"0:5,360:1", "azimuth 360 outside 0 to 360 (360 itself is 0)"},
        {"-1:5", "azimuth -1 outside 0 to 360 (360 itself is 0)"},
        {"0:89.5", "elevation 89.5 outside -1 to 89"},
        {"0:-2", "elevation -2 outside -1 to 89"},
        {"90:1,45:2", "azimuths must increase: 45 after 90"},
        {"90:1,90:2", "azimuths must increase: 90 after 90"},
    };
    for (const auto &c : cases) {
        horizon_mask m;
        std::string what;
        EXPECT_FALSE(parse_horizon_mask(c.text, &m, &what)) << c.text;
        EXPECT_EQ(what, c.what) << c.text;
    }
    std::string many;
    for (size_t i = 0; i <= HORIZON_MASK_POINTS_MAX; i++) many += (i ? "," : "") + std::to_string(i * 0.1) + ":1";
    horizon_mask m;
    std::string what;
    EXPECT_FALSE(parse_horizon_mask(many, &m, &what));
    EXPECT_EQ(what, "more than 3600 points");
}

TEST(HorizonMask, FileHasAPointALineWithCommentsAndNamesItsFaultyLine)
{
    horizon_mask m;
    std::string message;
    ASSERT_TRUE(read_horizon_mask_text("\xEF\xBB\xBF# surveyed 2024\n0 5\n\n90,12   # the hill\r\n180\t3\n 270 , 8 \n",
                                       "site.mask", &m, &message))
        << message;
    ASSERT_EQ(m.points.size(), 4u);
    EXPECT_EQ(mask_elevation(m, 45.0), 8.5);
    EXPECT_EQ(m.points[3].az_deg, 270.0);
    EXPECT_EQ(m.points[3].el_deg, 8.0);

    struct {
        const char *text, *message;
    } cases[] = {
        {"0 5\n90\n", "site.mask:2: expected \"azimuth elevation\", found \"90\""},
        {"0 5\n90 1 2\n", "site.mask:2: expected \"azimuth elevation\", found \"90 1 2\""},
        {"0 5\n\n45 100\n", "site.mask:3: elevation 100 outside -1 to 89"},
        {"90 5\n10 5\n", "site.mask:2: azimuths must increase: 10 after 90"},
        {"# nothing\n\n", "site.mask: no point in the mask"},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(read_horizon_mask_text(c.text, "site.mask", &m, &message)) << c.text;
        EXPECT_EQ(message, c.message);
    }
    EXPECT_FALSE(read_horizon_mask_text(std::string(TEXT_LINE_MAX + 1, '1'), "site.mask", &m, &message));
    EXPECT_EQ(message, "site.mask:1: line longer than 4096 characters");

    const std::string dir = make_temp_dir();
    write_file(dir + "/m.txt", "10 2\n200 4\n");
    ASSERT_TRUE(read_horizon_mask_file(dir + "/m.txt", &m, &message)) << message;
    EXPECT_EQ(m.points.size(), 2u);
    EXPECT_FALSE(read_horizon_mask_file(dir + "/none.txt", &m, &message));
}

/* A made-up view: azimuth and elevation as functions of the time in
 * seconds from T0. */
constexpr double T0 = 60000.0;
pass_view_fn made_up(double (*az)(double), double (*el)(double))
{
    return [az, el](double t, pass_view *v) {
        double s = (t - T0) * DAY_SECONDS;
        v->az_deg = az(s);
        v->el_deg = el(s);
        return true;
    };
}

TEST(MaskSpans, NarrowNotchBetweenSamplesIsFoundAtTheMaskPoint)
{
    /* Azimuth sweeps 0 to 180 in 600 s while the elevation climbs 0 to
     * 20; the mask is 25 but for a notch down to 5 at 90 (reached at
     * 300 s, elevation 10). Away from the notch h = el - 25 only rises,
     * so no sampled maximum points at it: only the sample where the
     * azimuth passes the mask's point does. There h = 10 - (5 + 20
     * |0.3 s - 90|) + (s - 300) / 30 > 0 for about 1.6 s. */
    const horizon_mask notch = mask_of("0:25,89:25,90:5,91:25");
    auto view = made_up([](double s) { return 0.3 * s; }, [](double s) { return s / 30.0; });
    mask_search r = find_mask_spans(view, notch, T0, T0 + 600.0 * SECOND, 55.0 * SECOND);  /* samples at 275 s and 330 s */
    ASSERT_EQ(r.status, PASS_SEARCH_OK);
    ASSERT_EQ(r.spans.size(), 1u);
    /* Zeros of h: s/30 - 5 - 20 (90 - 0.3 s) = 0 before 300 s, s/30 - 5 -
     * 20 (0.3 s - 90) = 0 after. */
    EXPECT_NEAR((r.spans[0].start - T0) * DAY_SECONDS, (1800.0 + 5.0) / (6.0 + 1.0 / 30.0), 1e-3);
    EXPECT_NEAR((r.spans[0].end - T0) * DAY_SECONDS, (1800.0 - 5.0) / (6.0 - 1.0 / 30.0), 1e-3);
    EXPECT_FALSE(r.spans[0].up_at_start);
    EXPECT_FALSE(r.spans[0].up_at_end);

    /* The same across north, the sweep from 300 to 60 degrees, the notch
     * at 0 reached at 300 s. */
    const horizon_mask north = mask_of("0:5,1:25,359:25");
    auto across = made_up([](double s) { return std::fmod(240.0 + 0.4 * s, 360.0); }, [](double s) { return s / 30.0; });
    r = find_mask_spans(across, north, T0, T0 + 600.0 * SECOND, 55.0 * SECOND);
    ASSERT_EQ(r.spans.size(), 1u);
    /* h = s/30 - 5 - 20 |0.4 s - 120| */
    EXPECT_NEAR((r.spans[0].start - T0) * DAY_SECONDS, (2400.0 + 5.0) / (8.0 + 1.0 / 30.0), 1e-3);
    EXPECT_NEAR((r.spans[0].end - T0) * DAY_SECONDS, (2400.0 - 5.0) / (8.0 - 1.0 / 30.0), 1e-3);
}

TEST(MaskSpans, PeakHiddenBetweenSamplesAndSpansAtTheEnds)
{
    /* A grazing pass: the elevation peaks at 3.2 for a few seconds around
     * 250 s, between samples 60 s apart that are all below a flat mask of
     * 3 (peak within a smooth piece, found by the maximum search). */
    const horizon_mask flat = mask_of("0:3");
    auto graze = made_up([](double s) { return 100.0 + 0.01 * s; },
                         [](double s) { return 3.2 - 0.01 * (s - 250.0) * (s - 250.0); });
    mask_search r = find_mask_spans(graze, flat, T0, T0 + 600.0 * SECOND, 60.0 * SECOND);
    ASSERT_EQ(r.status, PASS_SEARCH_OK);
    ASSERT_EQ(r.spans.size(), 1u);
    const double half = std::sqrt(0.2 / 0.01);  /* 3.2 - 0.01 d^2 = 3 */
    EXPECT_NEAR((r.spans[0].start - T0) * DAY_SECONDS, 250.0 - half, 1e-3);
    EXPECT_NEAR((r.spans[0].end - T0) * DAY_SECONDS, 250.0 + half, 1e-3);

    /* Up at both ends of the span searched: one span, flagged, the ends
     * the search's. */
    auto high = made_up([](double s) { return s * 0.1; }, [](double) { return 30.0; });
    r = find_mask_spans(high, flat, T0, T0 + 100.0 * SECOND, 30.0 * SECOND);
    ASSERT_EQ(r.spans.size(), 1u);
    EXPECT_EQ(r.spans[0].start, T0);
    EXPECT_EQ(r.spans[0].end, T0 + 100.0 * SECOND);
    EXPECT_TRUE(r.spans[0].up_at_start);
    EXPECT_TRUE(r.spans[0].up_at_end);
    /* Never up: none. */
    auto low = made_up([](double s) { return s * 0.1; }, [](double) { return 1.0; });
    EXPECT_TRUE(find_mask_spans(low, flat, T0, T0 + 100.0 * SECOND, 30.0 * SECOND).spans.empty());
}

TEST(MaskSpans, ModelFailureAndBadInput)
{
    const horizon_mask flat = mask_of("0:3");
    /* Up from the start, no view after 70 s: the span ends at the last
     * sample with one (60 s), flagged. */
    pass_view_fn dies = [](double t, pass_view *v) {
        double s = (t - T0) * DAY_SECONDS;
        if (s > 70.0) return false;
        v->az_deg = s;
        v->el_deg = 10.0;
        return true;
    };
    mask_search r = find_mask_spans(dies, flat, T0, T0 + 300.0 * SECOND, 30.0 * SECOND);
    EXPECT_EQ(r.status, PASS_SEARCH_MODEL_FAILED);
    EXPECT_NEAR((r.failed_at - T0) * DAY_SECONDS, 90.0, 1e-6);
    ASSERT_EQ(r.spans.size(), 1u);
    EXPECT_NEAR((r.spans[0].end - T0) * DAY_SECONDS, 60.0, 1e-6);
    EXPECT_TRUE(r.spans[0].up_at_end);

    pass_view_fn no_azimuth = [](double, pass_view *v) {
        v->el_deg = 10.0;
        return true;
    };
    r = find_mask_spans(no_azimuth, flat, T0, T0 + 300.0 * SECOND, 30.0 * SECOND);
    EXPECT_EQ(r.status, PASS_SEARCH_MODEL_FAILED);
    EXPECT_TRUE(r.spans.empty());

    auto any = made_up([](double s) { return s; }, [](double) { return 10.0; });
    EXPECT_EQ(find_mask_spans(any, horizon_mask{}, T0, T0 + 1.0, 0.01).status, PASS_SEARCH_BAD_INPUT);
    EXPECT_EQ(find_mask_spans(any, flat, T0 + 1.0, T0, 0.01).status, PASS_SEARCH_BAD_INPUT);
    EXPECT_EQ(find_mask_spans(any, flat, T0, T0 + 1.0, 0.0).status, PASS_SEARCH_BAD_INPUT);
    EXPECT_EQ(find_mask_spans(any, flat, T0, NaN, 0.01).status, PASS_SEARCH_BAD_INPUT);
    EXPECT_EQ(find_mask_spans(any, flat, T0, T0 + 1000.0, 1e-6).status, PASS_SEARCH_BAD_INPUT);
}

/* Real passes: every pass of a low, a sun-synchronous and a Molniya
 * satellite over a station with a rugged mask, two days, cut by the
 * mask and held against h = el - mask(az) sampled every 0.1 s. */
TEST(MaskSpans, RealPassesAgreeWithAFineSampling)
{
    const horizon_mask rugged = mask_of("0:4,40:14,41:2,95:9,150:1,200:18,201:6,300:11");
    const uint64_t numbers[] = {25544, 33591, 25485};
    const station_site where{"Rugged", 47.0, 8.0, 900.0, "", 0};
    std::vector<plan_station> stations(1);
    ASSERT_TRUE(plan_station_of(where, &stations[0], nullptr));
    plan_options o;
    o.t0 = 58139.25;
    o.t1 = o.t0 + 2.0;
    const plan_context ctx(o, stations);
    constexpr double FINE = 0.1 * SECOND;
    constexpr double EVENT_TOLERANCE = 2e-3 * SECOND;  /* the search's 1 ms, with room for its last step */
    int spans = 0;
    for (uint64_t number : numbers) {
        const plan_satellite sat = plan_satellite_of(orbit_class_set(number), orbit_model::sgp4);
        const plan_job_result job = plan_job(sat, 0, stations[0], 0, ctx);
        plan_viewer viewer(sat, stations[0]);
        auto h = [&](double t) {
            plan_view v{};
            EXPECT_TRUE(viewer.at(t, &v));
            return v.el_deg - mask_elevation(rugged, v.az_deg);
        };
        pass_view_fn view = [&](double t, pass_view *v) {
            plan_view pv{};
            if (!viewer.at(t, &pv)) return false;
            v->el_deg = pv.el_deg;
            v->az_deg = pv.az_deg;
            return true;
        };
        for (const plan_pass &p : job.passes) {
            mask_search r = find_mask_spans(view, rugged, p.aos.t, p.los.t, pass_step_days(sat.mean_motion));
            ASSERT_EQ(r.status, PASS_SEARCH_OK);
            /* Each crossing found is one: h changes sign within 2 ms of it. */
            for (const mask_span &s : r.spans) {
                spans++;
                if (!s.up_at_start) {
                    EXPECT_LE(h(s.start - EVENT_TOLERANCE), 0.0) << sat.name;
                    EXPECT_GT(h(s.start + EVENT_TOLERANCE), 0.0) << sat.name;
                }
                if (!s.up_at_end) {
                    EXPECT_GT(h(s.end - EVENT_TOLERANCE), 0.0) << sat.name;
                    EXPECT_LE(h(s.end + EVENT_TOLERANCE), 0.0) << sat.name;
                }
            }
            /* Every fine sample lies in a span exactly when it is above the mask. */
            size_t k = 0;
            for (double t = p.aos.t; t <= p.los.t; t += FINE) {
                while (k < r.spans.size() && r.spans[k].end < t) k++;
                bool inside = k < r.spans.size() && r.spans[k].start <= t;
                bool near_end = k < r.spans.size() && (std::fabs(t - r.spans[k].start) < EVENT_TOLERANCE ||
                                                       std::fabs(t - r.spans[k].end) < EVENT_TOLERANCE);
                if (!near_end && k > 0) near_end = std::fabs(t - r.spans[k - 1].end) < EVENT_TOLERANCE;
                if (near_end) continue;
                EXPECT_EQ(inside, h(t) > 0.0) << sat.name << " at MJD " << t;
            }
        }
    }
    EXPECT_GT(spans, 10);
}

} // namespace
