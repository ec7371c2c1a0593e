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
    settle_plan(r, in);
    /* The visible parts' figures and the sky where the report shows
     * them: CSV and JSON always, the table in its visible form, the sky
     * plot for the brightest points. */
    const bool magnitudes = std::any_of(in.sats.begin(), in.sats.end(),
                                        [](const plan_satellite &s) { return !std::isnan(s.std_mag); });
    r.plan.sky_figures = r.format != report_format::table || seeing_table(r) || (!r.svg.empty() && magnitudes);
    /* What the pictures can draw is known before the work, so that a
     * request for more is refused before the report is written. */
    for (size_t n : r.shown_passes)
        if (n > plot::SKY_PLOT_PASSES_MAX) {
            say("--pass: a sky plot draws its first " + std::to_string(plot::SKY_PLOT_PASSES_MAX) +
                " passes at most, and #" + std::to_string(n) + " is beyond them");
            return EXIT_FAILED;
        }
    if (!r.map.empty() && in.sats.size() > MAP_SATELLITES_MAX) {
        say("--map: the request holds " + std::to_string(in.sats.size()) + " satellites, and a map draws at most " +
            std::to_string(MAP_SATELLITES_MAX) + " (beyond, it is unreadable): choose some with -s, --select or -g");
        return EXIT_FAILED;
    }

    /* All or nothing: the pictures' files are made (empty) before the
     * work, so that a file that cannot be written fails the run before
     * anything is; they are put in place once the report is written, and
     * a run that fails leaves none (and the files they would replace as
     * they were). */
    file_batch pictures;
    std::vector<std::string> files;
    if (!r.svg.empty()) files = sky_plot_files(r.svg, in.stations);
    if (!r.timeline.empty()) files.push_back(r.timeline);
    if (!r.map.empty()) files.push_back(r.map);
    for (const std::string &f : files)
        if (!pictures.reserve(f, &message)) {
            say(message);
            return EXIT_FAILED;
        }
    if (writes_over_input(r, pictures, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    const plot::map_land *map_land = warning.empty() ? &land : nullptr;
    memory_budget budget;
    if (!check_memory(r, in, r.format == report_format::table, &budget, &message)) {
        say(message);
        return EXIT_FAILED;
    }

    /* The report is written as the planner streams the passes (the table
     * at the end); the pictures keep what they draw. */
    report_writer report(r, in, write_out, budget.hold_bytes);
    picture_keeper keeper(r, in);
    bool planned = plan_report(r, in, [&](const plan_pass *p, size_t n) {
        keeper.add(p, n);
        return report.add(p, n);
    });
    if (report.over()) {
        say(budget.held_over(report.held()));
        return EXIT_FAILED;
    }
    if (!planned) return EXIT_FAILED;
    /* Before a table is written (CSV and JSON were written as they came). */
    if (!keeper.check_shown(&message)) {
        say(message);
        return EXIT_FAILED;
    }
    if (!report.finish()) return EXIT_FAILED;

    if (!files.empty()) {
        const plan_context ctx(r.plan, in.stations);
        std::string note;
        const size_t skies = r.svg.empty() ? 0 : in.stations.size();
        for (size_t k = 0; k < files.size(); ++k) {
            const std::string svg = k < skies                          ? keeper.sky_plot(ctx, k, &note)
                                    : !r.timeline.empty() && k == skies ? keeper.timeline(ctx, &note)
                                                                        : keeper.world_map(ctx, map_land, &note);
            if (!note.empty()) say(files[k] + ": " + note);
            if (!pictures.fill(k, svg, &message)) {
                say(message);
                return EXIT_FAILED;
            }
        }
    }
    if (!pictures.commit(&message)) {
        say(message);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace

const command PASS_LIST = {"", "", declare, run};

} // namespace vxpass
