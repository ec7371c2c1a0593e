/*
 * cmd_schedule - "vxpass schedule": which antenna of which station takes
 * which pass, so that the total weight of the contacts is as large as
 * possible: the planner's passes (cut by the stations' masks) with the
 * stations' descriptions and the satellites' requests, solved exactly
 * (schedule_exact) and greedily (schedule_greedy) for comparison.
 */
#include "vxpass.h"


#include <CLI/CLI.hpp>

#include "passes_api.h"
#include "requests.h"
#include "schedplan.h"
#include "schedreport.h"
#include "schedule.h"

namespace vxpass {

namespace {

constexpr double TIME_LIMIT_MIN_S = 0.1;
constexpr double TIME_LIMIT_MAX_S = 86400.0;

void declare(CLI::App *app, request *r)
{
    declare_satellites(app, r);
    declare_stations(app, r);
    declare_window(app, r);
    declare_horizon(app, r);
    declare_min_el(app, r);
    declare_format(app, r, false);
    declare_threads(app, r);
    text_option(app, "--requests", r->requests_file,
                "what each satellite asks: CSV or JSON of satellite, weight, wanted, per, min_length, avoid, at_once "
                "(default: every satellite weighs 1)")
        ->type_name("FILE")
        ->group("Schedule");
    app->add_option("--time-limit", r->time_limit_s,
                    "seconds for the exact solver (0.1 to 86400, default 45): its best schedule and bound then")
        ->group("Schedule");
    app->add_option("--beyond-wanted", r->beyond_wanted,
                    "what a contact past a satellite's wanted count earns, a share of its weight (0 to 1, default "
                    "0.1; 0 makes the count a cap)")
        ->group("Schedule");
    text_option(app, "--satellite-summary", r->sat_summary,
                "also the satellites' summary (wanted, given, minutes, weight) as CSV")
        ->type_name("FILE")
        ->group("Schedule");
    text_option(app, "--station-summary", r->station_summary,
                "also the stations' summary (antennas, contacts, minutes, use %) as CSV")
        ->type_name("FILE")
        ->group("Schedule");
    text_option(app, "--timeline", r->timeline, "also a timeline of the schedule, a row per antenna")
        ->type_name("FILE")
        ->group("Pictures");
}

/* The planner's passes of the window, through the planner's one entry;
 * the satellites it could not compute are said on stderr. */
std::vector<plan_pass> passes_of(const request &r, const inputs &in)
{
    pass_request pr;
    pr.plan = r.plan;
    pr.plan.t0 = in.t0;
    pr.plan.t1 = in.t1;
    pr.threads = thread_count(r);
    std::vector<plan_pass> passes;
    std::vector<plan_satellite_failure> failures;
    plan_passes(
        in.sats, in.stations, pr,
        [&passes](const plan_pass *p, size_t n) {
            passes.insert(passes.end(), p, p + n);
            return true;
        },
        &failures);
    for (const plan_satellite_failure &f : failures) say(plan_failure_note(in.sats[f.sat], f));
    return passes;
}

/* The run's totals on one line each, for stderr beside a CSV report. */
std::string totals(const schedule_problem &p, const schedule_result &exact, const schedule_result &greedy)
{
    std::string lines = schedule_table(p, exact, &greedy);
    return lines.substr(0, lines.find("\n\n"));
}

int run(request &r)
{
    std::string message;
    schedule_options so;
    if (r.has("--time-limit")) so.time_limit_s = r.time_limit_s;
    if (r.has("--beyond-wanted")) so.beyond_wanted = r.beyond_wanted;
    bool ok = check_shared(r, &message) &&
              check_range(r, {"--time-limit", r.time_limit_s, TIME_LIMIT_MIN_S, TIME_LIMIT_MAX_S, "seconds"},
                          &message) &&
              check_range(r, {"--beyond-wanted", r.beyond_wanted, 0.0, 1.0, ""}, &message) &&
              /* Without its solver the command has nothing to give: said
               * before the planning, not after it. */
              schedule_solver_ready(&message);
    inputs in;
    if (!ok || !prepare(r, false, &in, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    std::vector<sat_request> requests;
    if (!r.requests_file.empty() && !read_request_file(r.requests_file, &requests, &message)) {
        say(message);
        return EXIT_FAILED;
    }

    const std::vector<plan_pass> passes = passes_of(r, in);
    schedule_problem problem;
    std::vector<std::string> warnings;
    if (!schedule_problem_of(in.sats, in.descs, passes, requests, in.t0, in.t1, &problem, &warnings, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    for (const std::string &w : warnings) say("warning: " + w);
    const schedule_result greedy = schedule_greedy(problem, so);
    schedule_result exact;
    if (!schedule_exact(problem, so, &exact, &message)) {
        say(message);
        return EXIT_FAILED;
    }

    /* All or nothing: the files are put in place once the report is
     * written. */
    file_batch files;
    ok = (r.sat_summary.empty() || files.add(r.sat_summary, schedule_sat_csv(problem, exact), &message)) &&
         (r.station_summary.empty() || files.add(r.station_summary, schedule_station_csv(problem, exact), &message)) &&
         (r.timeline.empty() ||
          files.add(r.timeline, schedule_timeline_svg(problem, exact, "Schedule"), &message));
    if (!ok || writes_over_input(r, files, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    std::string report = r.format == report_format::csv    ? schedule_csv(problem, exact)
                         : r.format == report_format::json ? schedule_json(problem, exact, &greedy)
                                                           : schedule_table(problem, exact, &greedy);
    /* CSV holds the contacts alone: the totals, exact and greedy, go to
     * stderr. */
    if (r.format == report_format::csv) {
        const std::string t = totals(problem, exact, greedy);
        for (size_t at = 0; at < t.size();) {
            size_t nl = t.find('\n', at);
            if (nl == std::string::npos) nl = t.size();
            say(t.substr(at, nl - at));
            at = nl + 1;
        }
    }
    if (!write_out(report)) return EXIT_FAILED;
    if (!files.commit(&message)) {
        say(message);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace

const command SCHEDULE = {"schedule",
                          "which station's antenna takes which pass: the exact schedule of most weight, and the "
                          "greedy one beside it",
                          declare, run};

} // namespace vxpass
