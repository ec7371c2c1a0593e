/*
 * cmd_passes - the pass list, what vxpass does without a subcommand:
 * every pass of the satellites over the stations in the window, as a
 * table, CSV or JSON, with sky plots and a timeline if asked.
 */
#include "vxpass.h"

#include <algorithm>
#include <cmath>

#include <CLI/CLI.hpp>

#include "pictures.h"
#include "plot.h"

namespace vxpass {

namespace {

void declare(CLI::App *app, request *r)
{
    declare_pass_inputs(app, r);
    text_option(app, "--svg", r->svg, "also a sky plot of the passes (a file per station when there are several)")
        ->type_name("FILE")
        ->group("Pictures");
    text_option(app, "--timeline", r->timeline, "also a timeline of the passes of the window")
        ->type_name("FILE")
        ->group("Pictures");
    text_option(app, "--map", r->map,
                "also a world map of the passes: ground tracks over the window, footprints at the culminations, "
                "the stations, the night at the start")
        ->type_name("FILE")
        ->group("Pictures");
    declare_land(app, r, "Pictures");
    app->add_option_function<std::vector<std::string>>(
           "--pass",
           [r](const std::vector<std::string> &lists) {
               for (const std::string &list : lists)
                   if (!pass_numbers_of(list, &r->shown_passes))
                       throw CLI::ValidationError("--pass", "give the numbers of the sky plot's passes: N or N,M,... "
                                                            "(\"" + list + "\")");
           },
           "the sky plot draws these of its passes (the numbers of its table), each in its colour; repeatable")
        ->type_name("N[,N...]")
        ->allow_extra_args(false)
        ->group("Pictures");
}

int run(request &r)
{
    std::string message;
    if (!check_shared(r, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    if (r.local && r.format != report_format::table && r.svg.empty() && r.timeline.empty() && r.map.empty()) {
        say("--local gives the times of the table and of the pictures in the local zone; CSV and JSON times are UTC");
        return EXIT_FAILED;
    }
    if (r.has("--pass") && r.svg.empty()) {
        say("--pass chooses the passes the sky plot draws: give --svg FILE too");
        return EXIT_FAILED;
    }
    if (r.has("--land") && r.map.empty()) {
        say("--land gives the world map its coastlines: give --map FILE too");
        return EXIT_FAILED;
    }
    plot::map_land land;
    std::string warning;
    if (!r.map.empty() && !load_land(r, &land, &warning, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    if (!warning.empty()) say("warning: " + warning);
    inputs in;
    if (!prepare(r, false, &in, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    /* The visible parts' figures and the sky where the report shows
     * them: CSV and JSON always, the table in its visible form, the sky
     * plot for the brightest points. */
    const bool magnitudes = std::any_of(in.sats.begin(), in.sats.end(),
                                        [](const plan_satellite &s) { return !std::isnan(s.std_mag); });
    r.plan.sky_figures = r.format != report_format::table || seeing_table(r) || (!r.svg.empty() && magnitudes);
    plan_context ctx = context_of(r, in);
    std::vector<plan_pass> passes = planned_passes(r, in, ctx);

    /* All or nothing: the pictures are put in place once the report is
     * written; a run that fails leaves none (and the files they would
     * replace as they were). */
    file_batch pictures;
    if ((!r.svg.empty() && !write_sky_plots(r, in, ctx, passes, &pictures, &message)) ||
        (!r.timeline.empty() && !write_timeline(r, in, ctx, passes, &pictures, &message)) ||
        (!r.map.empty() &&
         !write_world_map(r, in, ctx, passes, warning.empty() ? &land : nullptr, &pictures, &message))) {
        say(message);
        return EXIT_FAILED;
    }
    if (writes_over_input(r, pictures, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    if (!write_report(r, in, passes, write_out)) return EXIT_FAILED;
    if (!pictures.commit(&message)) {
        say(message);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace

const command PASS_LIST = {"", "", declare, run};

} // namespace vxpass
