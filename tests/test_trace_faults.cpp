/* Trapped floating-point faults inside the model's and the searches'
 * marked functions: the call trace must list exactly the functions
 * whose bodies were running at the faulting instruction. The trace
 * markers are plain stores that the compiler sees nothing read, so these
 * cases catch a guard whose push or pop the compiler has moved or merged
 * away around arithmetic that traps. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "asserty.h"
#include "child.h"
#include "fixture.h"
#include "keplr.h"
#include "search.h"

namespace {

const std::string OVERFLOW_REPORT = "\nFloating point exception has occurred\nsignal=8  subcode=132  Fl Overflow  \n";
const std::string INVALID_REPORT = "\nFloating point exception has occurred\nsignal=8  subcode=129  Fl Invalid  \n";

std::string trace(std::initializer_list<const char *> markers)
{
    std::string s = "Stackdump follows...   \n";
    for (const char *m : markers) s += std::string("    ") + m + "   \n";
    return s + "abnormal program termination\n";
}

/* Runs the fault under a marked "main" with the program's handler, in a
 * child; returns what the child wrote to standard error. */
run_result fault_in_child(const std::function<void()> &fault)
{
    return run_in_child([&] {
        TRACE_MARK("zorvex : main");
        install_fpe_handler();
        fault();
    });
}

/* A satellite whose position overflows: a semi-major axis near the
 * largest double, both plane vectors (1, 1, 1), a circular orbit. */
sat_record *huge_orbit()
{
    sat_record *s = place(2, {60000.0, 15.0, 51.6, 0.0, 10, 20, 30, 0.0f});
    s->sm_axis = 1.5e308;
    s->cur_ecc = 0.0;
    for (int k = 0; k < 3; ++k) s->P[k] = s->Q[k] = 1.0;
    return s;
}

double sign_change(double x) { return x < 1.0 ? -1e308 : 1e308; }

TEST(TraceOfFaults, InnermostMarkedFunctionAtTheFault)
{
    fresh_tables();
    const struct {
        const char *what;
        std::function<void()> fault;
        std::string err;
    } cases[] = {
        /* x = y = 1.06e308: P x + Q y overflows in the position's sum. */
        {"position from EA", [] { _1_sat_EA_to_IJK(60000.0, huge_orbit(), 0.785398); },
         OVERFLOW_REPORT + trace({"keplr : _1_sat_EA_to_IJK", "zorvex : main"})},
        {"position from sin and cos",
         [] { _1_sat_EA_sincos_to_IJK(60000.0, huge_orbit(), std::sin(0.785398), std::cos(0.785398)); },
         OVERFLOW_REPORT + trace({"keplr : _1_sat_EA_to_IJK", "zorvex : main"})},
        /* The second view at the same time reuses the station's vertical:
         * no call between the guard and the overflowing dot product. */
        {"height above the plane, vertical reused",
         [] {
             sat_record *s = place(2, {60000.0, 15.0, 51.6, 0.0, 10, 20, 30, 0.0f});
             station_record *st = place_station(0, 45.0, 10.0, 0.0);
             double Z;
             _1_sat_IJK_to_topoZ(60000.0, s, st, &Z);
             /* Each term of ijk . U positive: the sum passes 1.7e308 sqrt 2. */
             double theta = time_to_GST(60000.0) + st->lon;
             s->ijk[0] = std::copysign(1.7e308, std::cos(theta));
             s->ijk[1] = std::copysign(1.7e308, std::sin(theta));
             s->ijk[2] = 1.7e308;
             _1_sat_IJK_to_topoZ(60000.0, s, st, &Z);
         },
         OVERFLOW_REPORT + trace({"keplr : _1_sat_IJK_to_topoZ", "zorvex : main"})},
        /* e = 1 at M = 0: sin 0 / (1 - cos 0) is 0/0. */
        {"Kepler's start", [] { kepler_E(1.0, 0.0); },
         INVALID_REPORT + trace({"keplr : kepler_E", "zorvex : main"})},
        /* The ends' values multiply to more than the largest double. */
        {"root search's bracket test", [] { brent_zero(sign_change, 0.0, 2.0, 1e-6); },
         OVERFLOW_REPORT + trace({"search : brent_zero", "zorvex : main"})},
    };
    for (const auto &c : cases) {
        run_result r = fault_in_child(c.fault);
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.status, 3) << c.what;
    }
}

} // namespace
