/*
 * cmd_passes - the pass list, what vxpass does without a subcommand:
 * every pass of the satellites over the stations in the window, as a
 * table, CSV or JSON, with sky plots and a timeline if asked.
 */
#include "vxpass.h"

#include <CLI/CLI.hpp>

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
}

/* The files the run reads, which no picture may be written over. */
std::vector<std::string> input_files(const request &r)
{
    std::vector<std::string> files = r.element_files;
    files.insert(files.end(), r.select_files.begin(), r.select_files.end());
    if (!r.stations_file.empty()) files.push_back(r.stations_file);
    if (!r.db.empty()) files.push_back(r.db);
    return files;
}

int run(request &r)
{
    std::string message;
    if (!check_shared(r, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    if (r.local && r.format != report_format::table && r.svg.empty() && r.timeline.empty()) {
        say("--local gives the times of the table and of the pictures in the local zone; CSV and JSON times are UTC");
        return EXIT_FAILED;
    }
    inputs in;
    if (!prepare(r, false, &in, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    r.plan.t0 = in.t0;
    r.plan.t1 = in.t1;

    /* All or nothing: the pictures' files are made (empty) before the
     * work, so that a file that cannot be written fails the run before
     * anything is; they are put in place once the report is written, and
     * a run that fails leaves none (and the files they would replace as
     * they were). */
    file_batch pictures;
    std::vector<std::string> files;
    if (!r.svg.empty()) files = sky_plot_files(r.svg, in.stations);
    if (!r.timeline.empty()) files.push_back(r.timeline);
    for (const std::string &f : files)
        if (!pictures.reserve(f, &message)) {
            say(message);
            return EXIT_FAILED;
        }
    for (const staged_file &f : pictures.files())
        for (const std::string &input : input_files(r))
            if (same_existing_file(f.target, input)) {
                say(f.name + ": is an input of this run (" + input + "); a picture is never written over it");
                return EXIT_FAILED;
            }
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
    if (!planned || !report.finish()) return EXIT_FAILED;

    if (!files.empty()) {
        const plan_context ctx(r.plan, in.stations);
        std::string note;
        for (size_t k = 0; k < files.size(); ++k) {
            const bool sky = k < files.size() - (r.timeline.empty() ? 0 : 1);
            const std::string svg = sky ? keeper.sky_plot(ctx, k, &note) : keeper.timeline(ctx, &note);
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
