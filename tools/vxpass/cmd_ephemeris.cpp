/*
 * cmd_ephemeris - "vxpass ephemeris": the position and velocity of each
 * satellite every step over the window, and what each station sees.
 */
#include "vxpass.h"

#include <CLI/CLI.hpp>

namespace vxpass {

namespace {

constexpr double STEP_MIN_S = 0.001;
constexpr double STEP_MAX_S = 86400.0;

void declare(CLI::App *app, request *r)
{
    declare_satellites(app, r);
    declare_all_epochs(app, r);
    declare_stations(app, r);
    declare_window(app, r);
    declare_format(app, r, false);
    declare_threads(app, r);
    app->add_option("--step", r->ephemeris_s, "seconds between rows (0.001 to 86400, default 60)")->group("Ephemeris");
}

int run(request &r)
{
    std::string message;
    inputs in;
    /* Without a station named anywhere, the positions alone. */
    bool stations_optional = !r.has("--at") && !r.has("--stations") && !r.has("--station");
    if (!check_shared(r, &message) ||
        !check_range(r, {"--step", r.ephemeris_s, STEP_MIN_S, STEP_MAX_S, "seconds"}, &message) ||
        !prepare(r, stations_optional, &in, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    plan_context ctx = context_of(r, in);
    std::vector<std::string> notes;
    message.clear();
    bool written = write_ephemeris(r, in, ctx, write_out, &message, &notes);
    for (const std::string &n : notes) say(n);
    if (!written) {
        if (!message.empty()) say(message);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace

const command EPHEMERIS = {"ephemeris", "positions and velocities every step, and what each station sees", declare,
                           run};

} // namespace vxpass
