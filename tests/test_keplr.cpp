/* The orbit model: element refresh, Kepler's equation, positions, Earth
 * and station geometry, topocentric views and their memories. */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <unistd.h>
#include <utility>

#include "child.h"
#include "fixture.h"
#include "keplr.h"
#include "vxfiles.h"

namespace {

constexpr double PI_D = 3.141592653589793;
constexpr double SECOND = 1.0 / 86400.0;  /* days */

/* The program-wide tables as main sets them up, and the model's static
 * memories forgotten, so every test starts as a fresh run. */
class Keplr : public ::testing::Test {
protected:
    void SetUp() override { fresh_tables(); }
};

double norm3(const double *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

/* ------------------------------------------------------------------ */
/* Kepler's equation */

struct kepler_case {
    double e, M, expected, tol;
};

TEST_F(Keplr, KeplerEKnownValues)
{
    const kepler_case cases[] = {
        {0.1, 1.0, 1.0886013343, 1e-9},  /* start value, no Newton step */
        {0.2, 1.0, 1.1853242039, 1e-9},  /* one Newton step */
        {0.7, 1.0, 1.6946390659, 1e-9},  /* series start, two Newton steps */
        /* From e = 0.5 itself the series starts: the closed-form start
         * would end one Newton step earlier, 8e-7 and 9e-7 rad away. */
        {0.5, 5.86, 5.5112318279, 1e-9},
        {0.55, 0.41, 0.8073526380, 1e-9},
    };
    for (const kepler_case &c : cases) {
        keplr_reset_memories();
        EXPECT_NEAR(kepler_E(c.e, c.M), c.expected, c.tol) << "e=" << c.e;
    }
    /* e = 0.1 is returned without iteration: it is not the exact root. */
    EXPECT_GT(std::fabs(kepler_E(0.1, 1.0) - 1.0885977524), 3e-6);
}

TEST_F(Keplr, KeplerEExactCases)
{
    const double Ms[] = {0.0, 1e-300, 0.3, 1.0, 3.0, 5.5, 6.28, -1.0};
    for (double M : Ms) EXPECT_EQ(kepler_E(0.0, M), M) << M;
    const double es[] = {0.0, 0.05, 0.1, 0.2, 0.49, 0.5, 0.7, 0.9, 0.99};
    for (double e : es) {
        EXPECT_EQ(kepler_E(e, 0.0), 0.0) << e;
        EXPECT_NEAR(kepler_E(e, PI_D), PI_D, 1e-14) << e;
    }
}

TEST_F(Keplr, KeplerESolvesTheEquation)
{
    /* After a correction of at most 0.1 degree Newton's error is of the
     * order of its square, well below 1e-4 rad for these eccentricities. */
    const double es[] = {0.15, 0.3, 0.5, 0.6, 0.74, 0.9};
    for (double e : es)
        for (double M = 0.0; M < 6.283; M += 0.05) {
            double E = kepler_E(e, M);
            EXPECT_NEAR(E - e * std::sin(E), M, 1e-4) << "e=" << e << " M=" << M;
        }
}

TEST_F(Keplr, KeplerESeriesMemoryNeverServesAnotherEccentricity)
{
    const double Ms[] = {0.4, 1.0, 2.5, 4.0};
    for (double M : Ms) {
        keplr_reset_memories();
        double fresh2 = kepler_E(0.2, M);
        /* Newton's last correction was below 0.1 degree: the error is of
         * the order of its square. */
        EXPECT_NEAR(fresh2 - 0.2 * std::sin(fresh2), M, 1e-6) << M;
        keplr_reset_memories();
        double fresh5 = kepler_E(0.5, M);
        EXPECT_EQ(kepler_E(0.5, M), fresh5);  /* remembered coefficients */
        keplr_reset_memories();
        double fresh7 = kepler_E(0.7, M);
        /* Alternating eccentricities recompute the coefficients each time. */
        EXPECT_EQ(kepler_E(0.5, M), fresh5);
        EXPECT_EQ(kepler_E(0.7, M), fresh7);
        EXPECT_EQ(kepler_E(0.5, M), fresh5);
        /* A low eccentricity between them neither reads the remembered
         * coefficients nor spoils them. */
        EXPECT_EQ(kepler_E(0.2, M), fresh2);
        EXPECT_EQ(kepler_E(0.5, M), fresh5);
    }
}

TEST_F(Keplr, KeplerEEndsForEccentricitiesOfOneAndMore)
{
    /* No bound on the elements reaches the model: it must still return,
     * with a finite E or a NaN. Newton does not converge for e = 10 at
     * all, so only the bound on the corrections ends it. The calls run
     * in a child that an alarm ends if they do not return. */
    run_result r = run_in_child([] {
        alarm(10);
        for (double e : {1.0, 1.5, 10.0, 1e6})
            for (double M : {0.01, 1.0, 3.0}) {
                double E = kepler_E(e, M);
                if (std::isinf(E)) printf("e=%g M=%g: E=%g\n", e, M, E);
            }
        for (auto [e, M] : {std::pair{NAN, 1.0}, {0.3, NAN}, {0.7, NAN}, {NAN, NAN}})
            if (!std::isnan(kepler_E(e, M))) printf("e=%g M=%g: not NaN\n", e, M);
    });
    EXPECT_EQ(r.status, 0) << "128 + 14: the alarm ended a call that did not return";
    EXPECT_EQ(r.out, "");
}

TEST_F(Keplr, RefreshComputesOnlyWhatItUses)
{
    /* The refresh squares the eccentricity; the inclination beside it in
     * the record is only used through its sine and cosine. A compiler
     * that squares both in one vector multiply overflows on an
     * inclination of -1.3e279 rad, a finite value that is no fault:
     * under the program's traps that ends the run. */
    run_result r = run_in_child([] {
        sat_record *s = place(2, {60000.0, 14.19, 51.6, 0.0, 10, 20, 30, 0.0f});
        uint64_t bits = 0xF200000000000000ULL;
        memcpy(&s->inclination, &bits, sizeof bits);
        feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
        _1_sat_perturb(60000.0, s);
        fedisableexcept(FE_ALL_EXCEPT);
        if (!std::isfinite(s->cur_raan)) printf("RAAN %g\n", s->cur_raan);
    });
    EXPECT_EQ(r.status, 0) << "a trapped fault ends the child by its signal";
    EXPECT_EQ(r.out, "");
}

TEST_F(Keplr, EAToMIsKeplersEquation)
{
    EXPECT_EQ(EA_to_M(0.3, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(EA_to_M(0.3, 2.0), 2.0 - 0.3 * std::sin(2.0));
    /* Not reduced: whole revolutions stay in. */
    EXPECT_NEAR(EA_to_M(0.3, 20 * PI_D + 1.0), 20 * PI_D + 1.0 - 0.3 * std::sin(1.0), 1e-12);
}

/* ------------------------------------------------------------------ */
/* Element refresh */

TEST_F(Keplr, SemiMajorAxis)
{
    sat_record *s = place(2, {60000.0, 15.0, 51.6, 0.001, 0, 0, 0, 0.0f});
    _1_sat_perturb(60000.5, s);
    EXPECT_NEAR(s->sm_axis, 6945.03, 0.01);
    /* Kepler's third law with GM = 398600.45 km^3/s^2. */
    double n = 15.0 * 2 * PI_D / 86400.0;
    EXPECT_NEAR(s->sm_axis, std::cbrt(398600.45 / (n * n)), 0.01);
}

TEST_F(Keplr, SemiMajorAxisConstantToItsLastDigit)
{
    /* a = 42241.09584 km n^(-2/3), n in rev/day: the family's constant to
     * its last digit, since other programs compare the results bit for
     * bit. At 1 rev/day a is the constant itself, at 8 rev/day exactly a
     * quarter of it (8^(-2/3) rounds to 0.25). */
    const struct {
        double n, a;
    } exact[] = {{1.0, 42241.09584}, {8.0, 10560.27396}};
    for (const auto &c : exact) {
        sat_record *s = place(2, {60000.0, c.n, 51.6, 0.001, 0, 0, 0, 0.0f});
        _1_sat_perturb(60000.5, s);
        EXPECT_EQ(s->sm_axis, c.a) << c.n;
    }
    for (double n : {15.5, 14.2, 2.006, 1.00273791, 0.5, 0.01}) {
        sat_record *s = place(2, {60000.0, n, 51.6, 0.001, 0, 0, 0, 0.0f});
        _1_sat_perturb(60000.5, s);
        EXPECT_EQ(s->sm_axis, 42241.09584 * std::pow(n, -2.0 / 3.0)) << n;
    }
}

TEST_F(Keplr, DecayedMeanMotionIsHeldAtOneHundredthRevPerDay)
{
    /* n = 1 - 1 * 10 = -9 rev/day ten days after the epoch. */
    sat_record *s = place(2, {60000.0, 1.0, 10.0, 0.0, 0, 0, 0, -1.0f});
    _1_sat_perturb(60010.0, s);
    EXPECT_NEAR(s->sm_axis, 910056.82, 0.01);
    /* Above the floor the decay applies linearly: n = 1 - 0.05 * 10 = 0.5. */
    sat_record *t = place(3, {60000.0, 1.0, 10.0, 0.0, 0, 0, 0, -0.05f});
    _1_sat_perturb(60010.0, t);
    EXPECT_NEAR(t->sm_axis, 42241.09584 * std::cbrt(4.0), 0.01);
}

TEST_F(Keplr, CircularEquatorialBasis)
{
    sat_record *s = place(2, {60000.0, 15.0, 0.0, 0.0, 0, 0, 0, 0.0f});
    _1_sat_perturb(60000.0, s);
    /* At the epoch the drift is zero, so w = O = i = 0 exactly. */
    EXPECT_EQ(s->P[0], 1.0);
    EXPECT_EQ(s->P[1], 0.0);
    EXPECT_EQ(s->P[2], 0.0);
    EXPECT_EQ(s->Q[0], 0.0);
    EXPECT_EQ(s->Q[1], 1.0);
    EXPECT_EQ(s->Q[2], 0.0);
}

TEST_F(Keplr, BasisIsOrthonormalAndRightHanded)
{
    /* P x Q is the orbit normal (sin i sin O, -sin i cos O, cos i). */
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> ang(0.0, 2 * PI_D), inc(0.0, PI_D);
    for (int k = 0; k < 50; ++k) {
        sat_record *s = &sat[2];
        s->cur_arg_perigee = ang(rng);
        s->cur_raan = ang(rng);
        s->cur_incl = inc(rng);
        orbit_basis(s);
        const double *P = s->P, *Q = s->Q;
        EXPECT_NEAR(norm3(P), 1.0, 1e-14);
        EXPECT_NEAR(norm3(Q), 1.0, 1e-14);
        EXPECT_NEAR(P[0] * Q[0] + P[1] * Q[1] + P[2] * Q[2], 0.0, 1e-14);
        double i = s->cur_incl, O = s->cur_raan, w = s->cur_arg_perigee;
        EXPECT_NEAR(P[1] * Q[2] - P[2] * Q[1], std::sin(i) * std::sin(O), 1e-14);
        EXPECT_NEAR(P[2] * Q[0] - P[0] * Q[2], -std::sin(i) * std::cos(O), 1e-14);
        EXPECT_NEAR(P[0] * Q[1] - P[1] * Q[0], std::cos(i), 1e-14);
        /* Perigee lies w past the ascending node (cos O, sin O, 0). */
        EXPECT_NEAR(P[0] * std::cos(O) + P[1] * std::sin(O), std::cos(w), 1e-14);
    }
}

TEST_F(Keplr, SecularDriftOfNodeAndPerigee)
{
    /* Textbook J2 rates: dO/dt = -1.5 n J2 (R/p)^2 cos i,
     * dw/dt = 0.75 n J2 (R/p)^2 (4 - 5 sin^2 i), n in rad/day. */
    const double J2 = 0.00108263, R = 6378.14;
    const elements cases[] = {
        {59000.0, 15.5, 51.6, 0.0005, 30.0, 100.0, 10.0, 0.0f},
        {59000.0, 14.2, 98.0, 0.001, 90.0, 200.0, 10.0, 0.0f},
        {59000.0, 2.006, 63.4, 0.74, 270.0, 40.0, 10.0, 0.0f},
    };
    for (const elements &el : cases) {
        sat_record *s = place(2, el);
        double days = 1000.0;
        _1_sat_perturb(el.epoch_mjd + days, s);
        double p = s->sm_axis * (1 - el.ecc * el.ecc);
        double n = el.mean_motion * 2 * PI_D;
        double k = n * J2 * (R / p) * (R / p);
        double i = el.incl_deg * DEG;
        double si2 = std::sin(i) * std::sin(i);
        EXPECT_NEAR(s->cur_raan, el.raan_deg * DEG - 1.5 * k * std::cos(i) * days, 1e-9);
        EXPECT_NEAR(s->cur_arg_perigee, el.argp_deg * DEG + 0.75 * k * (4 - 5 * si2) * days, 1e-9);
        EXPECT_EQ(s->cur_incl, s->inclination);
        EXPECT_EQ(s->cur_ecc, s->eccentricity);
    }
    /* Not wrapped: the ISS-like node has moved by thousands of degrees. */
    EXPECT_LT(place(2, cases[0])->raan, 2 * PI_D);
    _1_sat_perturb(cases[0].epoch_mjd + 1000.0, &sat[2]);
    EXPECT_LT(sat[2].cur_raan, -2 * PI_D * 10);
}

struct refresh_case {
    double mean_motion;
    double revs;      /* distance of the second call, in revolutions */
    bool refreshed;
};

TEST_F(Keplr, RefreshEveryThreeTenthsOfARevolution)
{
    /* 0.3 / 9.6 = 2^-5 days exactly, and 2^-5 * 9.6 rounds to 0.3: the
     * boundary itself is exercised. */
    const refresh_case cases[] = {
        {9.6, 0.29, false}, {9.6, 0.3, true},  {9.6, -0.29, false}, {9.6, -0.3, true},
        {15.0, 0.29, false}, {15.0, 0.3001, true}, {15.0, -0.2999, false}, {15.0, -0.3001, true},
        {1.0027, 0.1, false}, {1.0027, 0.31, true},
    };
    for (const refresh_case &c : cases) {
        sat_record *s = place(2, {60000.0, c.mean_motion, 51.6, 0.01, 10, 20, 30, 1e-4f});
        const double t1 = 60001.0;
        double dt = c.revs == 0.3 || c.revs == -0.3 ? std::copysign(0.03125, c.revs) : c.revs / c.mean_motion;
        _1_sat_perturb(t1, s);
        ASSERT_EQ(s->Tperturb, t1);
        sat_record before = *s;
        _1_sat_perturb(t1 + dt, s);
        if (c.refreshed) {
            EXPECT_EQ(s->Tperturb, t1 + dt) << c.mean_motion << " " << c.revs;
            /* A refresh is computed from the stored elements alone. */
            sat_record *fresh = place(3, {60000.0, c.mean_motion, 51.6, 0.01, 10, 20, 30, 1e-4f});
            _1_sat_perturb(t1 + dt, fresh);
            EXPECT_EQ(memcmp(&s->sm_axis, &fresh->sm_axis,
                             offsetof(sat_record, cur_mean_anomaly) - offsetof(sat_record, sm_axis)),
                      0);
        } else {
            EXPECT_EQ(memcmp(s, &before, sizeof before), 0) << c.mean_motion << " " << c.revs;
        }
    }
}

TEST_F(Keplr, ReservedSlotsAndNonPositiveMeanMotionAreNeverRefreshed)
{
    for (int slot : {0, 1}) {
        place(slot, {60000.0, 15.0, 51.6, 0.01, 10, 20, 30, 0.0f});
        sat_record before = sat[slot];
        _1_sat_perturb(60100.0, &sat[slot]);
        EXPECT_EQ(memcmp(&sat[slot], &before, sizeof before), 0) << slot;
    }
    for (double n : {0.0, -3.0}) {
        sat_record *s = place(2, {60000.0, n, 51.6, 0.01, 10, 20, 30, 0.0f});
        sat_record before = *s;
        for (double t : {1.0, 60000.0, 60000.3, 1e6}) _1_sat_perturb(t, s);
        EXPECT_EQ(memcmp(s, &before, sizeof before), 0) << n;
        EXPECT_EQ(s->sm_axis, 0.0);
    }
}

/* ------------------------------------------------------------------ */
/* Positions */

TEST_F(Keplr, MeanAnomalyAtEpoch)
{
    const struct {
        double ma, reduced;
    } cases[] = {
        {1.0, 1.0},
        {7.0, std::fmod(7.0, 2 * PI_D)},
        {-1.0, 2 * PI_D - 1.0},
        {-2 * PI_D, 2 * PI_D},  /* a negative exact multiple gives 2 pi */
        {0.0, 0.0},
    };
    for (const auto &c : cases) {
        sat_record *s = place(2, {60000.0, 15.0, 51.6, 0.3, 10, 20, 0, 1e-3f});
        s->mean_anomaly = c.ma;
        _1_sat_perturb(60000.0, s);
        double EA;
        _1_sat_time_to_EA(60000.0, s, &EA);
        EXPECT_NEAR(s->cur_mean_anomaly, c.reduced, 1e-15) << c.ma;
        EXPECT_EQ(EA, kepler_E(0.3, s->cur_mean_anomaly));
    }
}

TEST_F(Keplr, MeanAnomalyAdvancesWithMeanMotionAndTwiceTheDecay)
{
    /* M(t) = M0 + 2 pi (n dt + decay dt^2): the rate is n + 2 decay dt. */
    sat_record *s = place(2, {60000.0, 2.0, 51.6, 0.0, 0, 0, 0, 0.125f});
    _1_sat_perturb(60000.0, s);
    double EA;
    _1_sat_time_to_EA(60000.1, s, &EA);
    double dt = 60000.1 - 60000.0;
    double M = std::fmod(2 * PI_D * (2.0 * dt + 0.125 * dt * dt), 2 * PI_D);
    EXPECT_NEAR(s->cur_mean_anomaly, M, 1e-12);
}

TEST_F(Keplr, RadiusFollowsTheEccentricAnomaly)
{
    /* |ijk| = a (1 - e cos E); for e = 0 it is the semi-major axis. */
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> days(0.0, 30.0);
    for (double e : {0.0, 0.01, 0.74}) {
        sat_record *s = place(2, {60000.0, e == 0.74 ? 2.006 : 15.2, 51.6, e, 25, 70, 5, 0.0f});
        for (int k = 0; k < 200; ++k) {
            double t = 60000.0 + days(rng);
            _1_sat_time_to_IJK(t, s);
            double E;
            _1_sat_time_to_EA(t, s, &E);
            EXPECT_NEAR(norm3(s->ijk), s->sm_axis * (1 - e * std::cos(E)), 1e-9 * s->sm_axis);
            if (e == 0.0) {
                EXPECT_NEAR(norm3(s->ijk), s->sm_axis, 1e-9 * s->sm_axis);
            }
        }
    }
}

TEST_F(Keplr, PositionDoesNotDependOnTheTimeArgument)
{
    sat_record *s = place(2, {60000.0, 15.2, 51.6, 0.2, 25, 70, 5, 0.0f});
    _1_sat_perturb(60000.0, s);
    _1_sat_EA_to_IJK(60000.0, s, 1.25);
    double a[3] = {s->ijk[0], s->ijk[1], s->ijk[2]};
    _1_sat_EA_to_IJK(61234.5, s, 1.25);
    EXPECT_EQ(memcmp(a, s->ijk, sizeof a), 0);
    /* At perigee (E = 0) the position is a (1 - e) along P. */
    _1_sat_EA_to_IJK(60000.0, s, 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s->ijk[k], s->sm_axis * 0.8 * s->P[k], 1e-9);
}

/* ------------------------------------------------------------------ */
/* Earth and station geometry */

TEST_F(Keplr, StationGeometry)
{
    const struct {
        double lat_deg, alt, xy, z, plane, tol;
    } cases[] = {
        {0.0, 0.0, 6378.14, 0.0, 6378.14, 1e-9},
        {90.0, 0.0, 0.0, 6356.7553, 6356.7553, 1e-4},
        {45.0, 0.5, 4517.9466, 4487.7041, 6367.9566, 1e-4},
    };
    for (const auto &c : cases) {
        station_record *st = place_station(3, c.lat_deg, 0.0, c.alt);
        EXPECT_NEAR(st->xy_radius, c.xy, c.tol) << c.lat_deg;
        EXPECT_NEAR(st->z_coord, c.z, c.tol) << c.lat_deg;
        EXPECT_NEAR(st->plane_dist, c.plane, c.tol) << c.lat_deg;
        EXPECT_DOUBLE_EQ(st->cos_lat, std::cos(c.lat_deg * DEG));
        EXPECT_DOUBLE_EQ(st->sin_lat, std::sin(c.lat_deg * DEG));
        /* The horizon plane's distance is the station's position along
         * its vertical. */
        EXPECT_NEAR(st->plane_dist, st->xy_radius * st->cos_lat + st->z_coord * st->sin_lat, 1e-9);
    }
    station_record *eq = place_station(3, 0.0, 0.0, 0.0);
    EXPECT_EQ(eq->cos_lat, 1.0);
    EXPECT_EQ(eq->sin_lat, 0.0);
    EXPECT_EQ(eq->z_coord, 0.0);
}

TEST_F(Keplr, SiderealAngle)
{
    EXPECT_NEAR(time_to_GST(51544.5), 4.8949569, 1e-7);
    EXPECT_NEAR(time_to_GST(51544.5) * 57.29577951308232, 280.46037, 1e-5);
    EXPECT_NEAR(time_to_GST(60000.0), 2.6983056, 1e-7);
    for (double t : {15019.73, 15020.0, 40000.25, 51544.5, 60000.0, 80000.9}) {
        EXPECT_GE(time_to_GST(t), 0.0) << t;
        EXPECT_LT(time_to_GST(t), 2 * PI_D) << t;
    }
    for (double t : {15019.7, 15000.0, 1.0}) EXPECT_LT(time_to_GST(t), 0.0) << t;
    /* One solar day turns the Earth 1.0027379093 times. */
    double turn = time_to_GST(60001.0) - time_to_GST(60000.0);
    EXPECT_NEAR(std::remainder(turn - 0.0027379093 * 2 * PI_D, 2 * PI_D), 0.0, 1e-8);
    /* The family's formula to the bit: other programs compare the views. */
    for (double t : {15019.73, 40000.25, 51544.5, 58139.02843517, 60000.0, 88069.0, 1e5})
        EXPECT_EQ(time_to_GST(t), std::fmod(6.300388098665736 * t - 94630.0807046648, 2 * PI_D)) << t;
}

/* ------------------------------------------------------------------ */
/* Topocentric views */

/* Station's local unit vectors (up, north, east) in I, J, K at time t. */
void local_frame(const station_record *st, double t, double up[3], double north[3], double east[3])
{
    double th = time_to_GST(t) + st->lon;
    double cl = std::cos(st->lat), sl = std::sin(st->lat);
    up[0] = cl * std::cos(th), up[1] = cl * std::sin(th), up[2] = sl;
    north[0] = -sl * std::cos(th), north[1] = -sl * std::sin(th), north[2] = cl;
    east[0] = -std::sin(th), east[1] = std::cos(th), east[2] = 0.0;
}

TEST_F(Keplr, AzimuthElevationRangeOfConstructedPositions)
{
    station_record *st = place_station(4, 47.3, 8.5, 0.4);
    const double t = 60123.4567;
    double up[3], n[3], e[3];
    local_frame(st, t, up, n, e);
    double th = time_to_GST(t) + st->lon;
    double origin[3] = {st->xy_radius * std::cos(th), st->xy_radius * std::sin(th), st->z_coord};
    const double el = 30.0 * DEG, dist = 1500.0;
    for (double az_deg : {0.0, 90.0, 180.0, 270.0, 123.0, 301.0}) {
        double az = az_deg * DEG;
        sat_record *s = &sat[2];
        for (int k = 0; k < 3; ++k) {
            double horiz = std::cos(az) * n[k] + std::sin(az) * e[k];
            s->ijk[k] = origin[k] + dist * (std::sin(el) * up[k] + std::cos(el) * horiz);
        }
        double a, h, r;
        _1_sat_IJK_to_topo(t, s, st, &a, &h, &r);
        EXPECT_GE(a, 0.0);
        EXPECT_LE(a, 2 * PI_D);
        /* North may come out as 0 or 2 pi, by the sign of a rounding. */
        EXPECT_NEAR(std::remainder(a - az, 2 * PI_D), 0.0, 1e-9) << az_deg;
        EXPECT_NEAR(h, el, 1e-9) << az_deg;
        EXPECT_NEAR(r, dist, 1e-8) << az_deg;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(st->ijk[k], origin[k], 1e-9);
        double Z;
        _1_sat_IJK_to_topoZ(t, s, st, &Z);
        EXPECT_NEAR(Z, dist * std::sin(el), 1e-8);
    }
}

TEST_F(Keplr, ZenithDoesNotLeaveTheArcsineDomain)
{
    station_record *st = place_station(4, -33.9, 18.4, 0.0);
    const double t = 60050.25;
    double up[3], n[3], e[3];
    local_frame(st, t, up, n, e);
    double th = time_to_GST(t) + st->lon;
    double origin[3] = {st->xy_radius * std::cos(th), st->xy_radius * std::sin(th), st->z_coord};
    for (double dist : {400.0, 1000.0, 35786.0}) {
        for (int k = 0; k < 3; ++k) sat[2].ijk[k] = origin[k] + dist * up[k];
        double a, h, r;
        _1_sat_IJK_to_topo(t, &sat[2], st, &a, &h, &r);
        EXPECT_TRUE(std::isfinite(h));
        EXPECT_NEAR(h, PI_D / 2, 1e-6);
    }
}

TEST_F(Keplr, SatelliteOnTheVerticalIsAtElevationExactlyPlusOrMinusPiOverTwo)
{
    /* On the station's vertical, overhead or beyond the Earth's centre
     * (over the antipode), the arcsine's ratio is +-1 up to rounding,
     * which puts it past 1 in size in some of the cases: held to +-1 it
     * gives +-pi/2 exactly, where asin would give a NaN and raise the
     * invalid flag (a trap in zorvex). A few units of the last place
     * inside it the elevation is within 1e-7 of +-pi/2 (asin(1 - d) =
     * pi/2 - sqrt(2 d)). */
    const struct {
        const char *what;
        double side;       /* +1 overhead, -1 below */
        double lo, hi;     /* distances, km */
        uint64_t seed;
    } directions[] = {{"overhead", 1.0, 150.0, 40000.0, 20240607}, {"below", -1.0, 13500.0, 50000.0, 20240608}};
    for (const auto &dir : directions) {
        std::mt19937_64 rng(dir.seed);
        std::uniform_real_distribution<double> lat(-89.0, 89.0), lon(-180.0, 180.0), alt(0.0, 4.0),
            when(45000.0, 80000.0), dist(dir.lo, dir.hi);
        const double vertical = dir.side * PI_D / 2;
        int exact = 0;
        const int cases = 500;
        for (int k = 0; k < cases; ++k) {
            station_record *st = place_station(4, lat(rng), lon(rng), alt(rng));
            const double t = when(rng), d = dist(rng);
            double up[3], n[3], e[3];
            local_frame(st, t, up, n, e);
            double th = time_to_GST(t) + st->lon;
            double origin[3] = {st->xy_radius * std::cos(th), st->xy_radius * std::sin(th), st->z_coord};
            for (int i = 0; i < 3; ++i) sat[2].ijk[i] = origin[i] + dir.side * d * up[i];
            keplr_reset_memories();
            double a, h, r;
            feclearexcept(FE_ALL_EXCEPT);
            _1_sat_IJK_to_topo(t, &sat[2], st, &a, &h, &r);
            EXPECT_EQ(fetestexcept(FE_INVALID), 0) << dir.what << " case " << k;
            EXPECT_LE(std::fabs(h), PI_D / 2) << dir.what << " case " << k;
            EXPECT_NEAR(h, vertical, 1e-7) << dir.what << " case " << k;
            if (h == vertical) ++exact;
        }
        EXPECT_GT(exact, 0) << "none of " << cases << " cases came out exactly " << dir.what;
    }
}

TEST_F(Keplr, ViewMemoriesServeUpToTheirBoundIncluded)
{
    /* 0.01 s after the remembered time exactly (the double of 0.01 s,
     * exact from time 0) still counts as within it; a step more is not. */
    const double bound = 0.01 / 86400.0;
    station_record *a = place_station(4, 47.3, 8.5, 0.4);
    sat[2].ijk[0] = 4000.0, sat[2].ijk[1] = 3000.0, sat[2].ijk[2] = 5000.0;
    double z0, z, az, el, r;
    keplr_reset_memories();
    _1_sat_IJK_to_topoZ(0.0, &sat[2], a, &z0);
    _1_sat_IJK_to_topoZ(bound, &sat[2], a, &z);
    EXPECT_EQ(z, z0);
    _1_sat_IJK_to_topoZ(std::nextafter(bound, 1.0), &sat[2], a, &z);
    EXPECT_NE(z, z0);

    keplr_reset_memories();
    _1_sat_IJK_to_topo(0.0, &sat[2], a, &az, &el, &r);
    a->ijk[0] = 1.0;  /* only a refresh writes it again */
    _1_sat_IJK_to_topo(bound, &sat[2], a, &az, &el, &r);
    EXPECT_EQ(a->ijk[0], 1.0);
    _1_sat_IJK_to_topo(std::nextafter(bound, 1.0), &sat[2], a, &az, &el, &r);
    EXPECT_NE(a->ijk[0], 1.0);
}

TEST_F(Keplr, ZViewMemory)
{
    station_record *a = place_station(4, 47.3, 8.5, 0.4);
    station_record *b = place_station(5, -20.0, 130.0, 0.1);
    const double t = 60123.4567;
    sat[2].ijk[0] = 4000.0, sat[2].ijk[1] = 3000.0, sat[2].ijk[2] = 5000.0;
    double z_a_t, z_a_much_later, z_b_t, z;

    keplr_reset_memories();
    _1_sat_IJK_to_topoZ(t, &sat[2], a, &z_a_t);
    keplr_reset_memories();
    _1_sat_IJK_to_topoZ(t + 0.02 * SECOND, &sat[2], a, &z_a_much_later);
    keplr_reset_memories();
    _1_sat_IJK_to_topoZ(t, &sat[2], b, &z_b_t);
    ASSERT_NE(z_a_t, z_a_much_later);  /* 0.02 s of Earth rotation shows */

    /* 0.005 s later, same station: the remembered vertical serves. */
    keplr_reset_memories();
    _1_sat_IJK_to_topoZ(t, &sat[2], a, &z);
    _1_sat_IJK_to_topoZ(t + 0.005 * SECOND, &sat[2], a, &z);
    EXPECT_EQ(z, z_a_t);
    _1_sat_IJK_to_topoZ(t - 0.005 * SECOND, &sat[2], a, &z);
    EXPECT_EQ(z, z_a_t);
    /* 0.02 s away: refreshed. */
    _1_sat_IJK_to_topoZ(t + 0.02 * SECOND, &sat[2], a, &z);
    EXPECT_EQ(z, z_a_much_later);
    /* Another station at the same time: refreshed. */
    keplr_reset_memories();
    _1_sat_IJK_to_topoZ(t, &sat[2], a, &z);
    _1_sat_IJK_to_topoZ(t, &sat[2], b, &z);
    EXPECT_EQ(z, z_b_t);
    _1_sat_IJK_to_topoZ(t, &sat[2], a, &z);
    EXPECT_EQ(z, z_a_t);
}

TEST_F(Keplr, FullViewMemory)
{
    station_record *a = place_station(4, 47.3, 8.5, 0.4);
    station_record *b = place_station(5, -20.0, 130.0, 0.1);
    const double t = 60123.4567;
    sat[2].ijk[0] = 4000.0, sat[2].ijk[1] = 3000.0, sat[2].ijk[2] = 5000.0;
    double az, el, r, az0, el0, r0;

    _1_sat_IJK_to_topo(t, &sat[2], a, &az0, &el0, &r0);
    double ijk0[3] = {a->ijk[0], a->ijk[1], a->ijk[2]};
    /* 0.005 s later: nothing recomputed, the station's ijk is reused. */
    _1_sat_IJK_to_topo(t + 0.005 * SECOND, &sat[2], a, &az, &el, &r);
    EXPECT_EQ(memcmp(ijk0, a->ijk, sizeof ijk0), 0);
    EXPECT_EQ(az, az0);
    EXPECT_EQ(el, el0);
    EXPECT_EQ(r, r0);
    /* Another station at the same time is computed for itself. */
    _1_sat_IJK_to_topo(t, &sat[2], b, &az, &el, &r);
    double th = time_to_GST(t) + b->lon;
    EXPECT_NEAR(b->ijk[0], b->xy_radius * std::cos(th), 1e-9);
    EXPECT_NEAR(b->ijk[1], b->xy_radius * std::sin(th), 1e-9);
    EXPECT_EQ(b->ijk[2], b->z_coord);
    /* 0.02 s later for station a: refreshed, the station has moved. */
    _1_sat_IJK_to_topo(t, &sat[2], a, &az, &el, &r);
    _1_sat_IJK_to_topo(t + 0.02 * SECOND, &sat[2], a, &az, &el, &r);
    EXPECT_NE(memcmp(ijk0, a->ijk, sizeof ijk0), 0);
}

TEST_F(Keplr, TheTwoViewMemoriesAreIndependent)
{
    station_record *a = place_station(4, 47.3, 8.5, 0.4);
    station_record *b = place_station(5, -20.0, 130.0, 0.1);
    const double t = 60123.4567, later = t + 0.005 * SECOND;
    sat[2].ijk[0] = 4000.0, sat[2].ijk[1] = 3000.0, sat[2].ijk[2] = 5000.0;
    double z_ref, z, az, el, r;

    _1_sat_IJK_to_topoZ(t, &sat[2], a, &z_ref);
    /* A full view elsewhere neither refreshes nor clears the Z memory. */
    _1_sat_IJK_to_topo(t + 1.0, &sat[2], b, &az, &el, &r);
    _1_sat_IJK_to_topoZ(later, &sat[2], a, &z);
    EXPECT_EQ(z, z_ref);

    /* A Z view elsewhere leaves the full view's memory (and ijk) alone. */
    keplr_reset_memories();
    _1_sat_IJK_to_topo(t, &sat[2], a, &az, &el, &r);
    double ijk0[3] = {a->ijk[0], a->ijk[1], a->ijk[2]};
    _1_sat_IJK_to_topoZ(t + 1.0, &sat[2], b, &z);
    a->ijk[0] = 1.0;  /* only a refresh would write it again */
    _1_sat_IJK_to_topo(later, &sat[2], a, &az, &el, &r);
    EXPECT_EQ(a->ijk[0], 1.0);
    a->ijk[0] = ijk0[0];

    /* A Z view at a new time does not refresh the full view's memory. */
    keplr_reset_memories();
    _1_sat_IJK_to_topo(t, &sat[2], a, &az, &el, &r);
    _1_sat_IJK_to_topoZ(t + 0.5, &sat[2], a, &z);
    _1_sat_IJK_to_topo(later, &sat[2], a, &az, &el, &r);
    EXPECT_EQ(memcmp(ijk0, a->ijk, sizeof ijk0), 0);
}

TEST_F(Keplr, HeightAboveHorizonPlaneIsRangeTimesSineElevation)
{
    const elements orbits[] = {
        {60000.0, 15.5, 51.6, 0.0005, 30, 100, 10, 1e-4f},
        {60000.0, 14.2, 98.0, 0.001, 90, 200, 10, 0.0f},
        {60000.0, 2.006, 63.4, 0.74, 270, 40, 10, 0.0f},
        {60000.0, 1.0027, 0.05, 0.0002, 0, 0, 10, 0.0f},
    };
    station_record *st = place_station(6, 40.0, -105.0, 1.6);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> days(0.0, 20.0);
    for (const elements &el : orbits) {
        sat_record *s = place(2, el);
        int up = 0, down = 0;
        for (int k = 0; k < 400; ++k) {
            double t = 60000.0 + days(rng);
            double az, h, r, Z;
            _1_sat_time_to_topo(t, s, st, &az, &h, &r);
            _1_sat_time_to_topoZ(t, s, st, &Z);
            EXPECT_NEAR(Z, r * std::sin(h), 1e-9 * r) << el.mean_motion << " t=" << t;
            if (std::fabs(Z) > 1e-6 * r) {
                EXPECT_EQ(Z > 0, h > 0) << el.mean_motion << " t=" << t;
                (Z > 0 ? up : down)++;
            }
        }
        if (el.mean_motion > 1.5) {  /* the geostationary one hangs still */
            EXPECT_GT(up, 0);
            EXPECT_GT(down, 0);
        }
    }
}

/* ------------------------------------------------------------------ */
/* The guard before searching */

TEST_F(Keplr, ElementsUsableForAnEllipticalOrbit)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
    const struct {
        const char *what;
        double sat_record::*field;
        double value;
        bool usable;
    } cases[] = {
        {"circular", &sat_record::eccentricity, 0.0, true},
        {"e just below 1", &sat_record::eccentricity, std::nextafter(1.0, 0.0), true},
        {"e = 1, a parabola", &sat_record::eccentricity, 1.0, false},
        {"e above 1", &sat_record::eccentricity, 1.5, false},
        {"e below 0", &sat_record::eccentricity, -1e-300, false},
        {"e NaN", &sat_record::eccentricity, nan, false},
        {"no mean motion", &sat_record::mean_motion, 0.0, true},
        {"negative mean motion", &sat_record::mean_motion, -1e-300, false},
        {"infinite mean motion", &sat_record::mean_motion, inf, false},
        {"epoch NaN", &sat_record::epoch, nan, false},
        {"anomaly infinite", &sat_record::mean_anomaly, -inf, false},
        {"inclination NaN", &sat_record::inclination, nan, false},
        {"perigee infinite", &sat_record::arg_perigee, inf, false},
        {"node NaN", &sat_record::raan, nan, false},
    };
    for (const auto &c : cases) {
        sat_record s = make_sat("S", {60000.0, 15.0, 51.6, 0.01, 10, 20, 30, 1e-4f});
        s.*c.field = c.value;
        EXPECT_EQ(sat_elements_usable(&s), c.usable) << c.what;
    }
    sat_record s = make_sat("S", {60000.0, 15.0, 51.6, 0.01, 10, 20, 30, 1e-4f});
    s.decay = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(sat_elements_usable(&s)) << "decay infinite";
}

/* ------------------------------------------------------------------ */
/* Checks that end the run */

using KeplrDeath = Keplr;

TEST_F(KeplrDeath, PositionRequestChecks)
{
    place(2, {60000.0, 15.0, 51.6, 0.01, 10, 20, 30, 0.0f});
    EXPECT_EXIT(_1_sat_time_to_IJK(0.0, &sat[2]), ::testing::ExitedWithCode(3),
                "\nAssertion failed: timenow > 00000\\.\n  in file keplr at line 595  \n"
                "Stackdump follows\\.\\.\\.   \n    keplr : _1_sat_time_to_IJK   \n");
    EXPECT_EXIT(_1_sat_time_to_IJK(-5.0, &sat[2]), ::testing::ExitedWithCode(3), "line 595");
    EXPECT_EXIT(_1_sat_time_to_IJK(60000.0, &sat[MAXSAT]), ::testing::ExitedWithCode(3),
                "Assertion failed: satp>=&sat\\[0\\] && satp<&sat\\[MAXSAT\\]\n  in file keplr at line 596");
    static sat_record outside;
    outside = sat[2];
    EXPECT_EXIT(_1_sat_time_to_IJK(60000.0, &outside), ::testing::ExitedWithCode(3), "line 596");
}

TEST_F(KeplrDeath, ReservedSlotHasNoPositionRoutine)
{
    for (int slot : {0, 1}) {
        place(slot, {60000.0, 15.0, 51.6, 0.01, 10, 20, 30, 0.0f});
        EXPECT_EXIT(_1_sat_time_to_IJK(60000.0, &sat[slot]), ::testing::ExitedWithCode(1),
                    "^Called nonexistant routine\\.\n");
        double Z;
        EXPECT_EXIT(_1_sat_time_to_topoZ(60000.0, &sat[slot], &sta[0], &Z), ::testing::ExitedWithCode(1),
                    "Called nonexistant routine\\.");
    }
}

TEST_F(KeplrDeath, StationPointerChecks)
{
    place(2, {60000.0, 15.0, 51.6, 0.01, 10, 20, 30, 0.0f});
    double az, el, r, Z;
    EXPECT_EXIT(_1_sat_time_to_topo(60000.0, &sat[2], &sta[MAXSTABOTH], &az, &el, &r),
                ::testing::ExitedWithCode(3),
                "Assertion failed: stap>=&sta\\[0\\] && stap<&sta\\[MAXSTABOTH\\]\n  in file keplr at line 620  \n"
                "Stackdump follows\\.\\.\\.   \n    keplr : _1_sat_time_to_topo   \n");
    EXPECT_EXIT(_1_sat_time_to_topoZ(60000.0, &sat[2], &sta[MAXSTABOTH], &Z), ::testing::ExitedWithCode(3),
                "Assertion failed: stap>=&sta\\[0\\] && stap<&sta\\[MAXSTABOTH\\]\n  in file keplr at line 638  \n"
                "Stackdump follows\\.\\.\\.   \n    keplr : _1_sat_time_to_topoZ   \n");
    /* The last slot itself is accepted. */
    sta[MAXSTABOTH - 1] = make_station("LAST", 10, 10, 0);
    _1_sat_time_to_topoZ(60000.0, &sat[2], &sta[MAXSTABOTH - 1], &Z);
    EXPECT_TRUE(std::isfinite(Z));
}

TEST_F(KeplrDeath, InfiniteMeanMotionGivesAZeroAxis)
{
    /* The only way to a zero semi-major axis: pow(inf, -2/3) = 0. */
    sat_record *s = place(2, {60000.0, 15.0, 51.6, 0.01, 10, 20, 30, 0.0f});
    s->mean_motion = INFINITY;
    EXPECT_EXIT(_1_sat_perturb(60000.0, s), ::testing::ExitedWithCode(3),
                "Assertion failed: sm_axis != 0\\.\n  in file keplr at line 444  \n"
                "Stackdump follows\\.\\.\\.   \n    keplr : _1_sat_perturb   \n");
}

} // namespace
