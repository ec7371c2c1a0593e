/*
 * cmd_serve - "vxpass serve": the station's web page and its JSON API,
 * served on this machine from the planner's inputs: the coming passes,
 * the sky now, the world map and each pass's detail.
 */
#include "vxpass.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include <CLI/CLI.hpp>

#include "date.h"
#include "httpserve.h"
#include "plot.h"
#include "rotwatch.h"
#include "timetext.h"
#include "track.h"

namespace vxpass {

namespace {

// This cap holds only when r.jobs is not set: run() then takes the smaller of it and the core
// count, so 2 cores give 2 threads and 16 cores give 4.
constexpr int DEFAULT_PLAN_THREADS = 4;  /* planner threads of one request, at most, by default */
constexpr int WORKERS_MAX = 256;
constexpr int CONNECTIONS_MAX = 4096;

void declare(CLI::App *app, request *r)
{
    declare_satellites(app, r);
    declare_stations(app, r);
    declare_magnitudes(app, r);
    declare_threads(app, r, "planner threads of one request (default: 4, or the cores when fewer)");
    text_option(app, "--listen", r->listen,
                "ADDR:PORT to listen on (default 127.0.0.1:8734; port 0: any free one); another address than "
                "the loopback opens the page to other machines")
        ->type_name("ADDR:PORT")
        ->group("Server");
    text_option(app, "--web", r->web, "the page's directory (default: the installed share/zorvex/web)")
        ->type_name("DIR")
        ->group("Server");
    declare_land(app, r, "Server");
    text_option(app, "--now", r->now,
                "start the server's clock at this time (ISO 8601 or an MJD): rehearsals, old element sets")
        ->type_name("TIME")
        ->group("Server");
    app->add_option("--workers", r->workers, "requests answered at once (default 16)")->group("Server");
    app->add_option("--connections", r->connections, "connections open at once (default 512)")->group("Server");
    text_option(app, "--rotctld", r->rotctld,
                "the rotator's daemon, HOST[:PORT] (port 4533): the sky view shows where it points (read only)")
        ->type_name("HOST[:PORT]")
        ->group("Server");
}

// The tests are chained with &&, so the first one to fail stops the rest and message describes
// that one. run() calls this before it converts the connection count to size_t, where a negative
// number would become a huge one.
bool check(const request &r, std::string *message)
{
    return check_shared(r, message) &&
           check_range(r, {"--workers", static_cast<double>(r.workers), 1, WORKERS_MAX, ""}, message) &&
           check_range(r, {"--connections", static_cast<double>(r.connections), 1, CONNECTIONS_MAX, ""}, message);
}

/* SIGINT, SIGTERM and SIGHUP end the server; every thread but the
 * watcher keeps them blocked. */
sigset_t stop_signals()
{
    // One set serves both the mask in run() and the watcher's sigwait. A signal added here is
    // therefore blocked and awaited together; blocked alone, it would stay pending and stop
    // nothing.
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&s, sig);
    return s;
}

// Options, files and inputs are settled first, and the port is bound only once they have loaded,
// so a bad argument ends the command before it listens. The catalogue refers to locals of this
// function (land by pointer, rotator by reference), so these have to stay declared ahead of the
// server and live until it has stopped.
int run(request &r)
{
    std::string message;
    serve::http_options o;
    if (!check(r, &message) ||
        !serve::parse_listen(r.listen.empty() ? "127.0.0.1:" + std::to_string(serve::DEFAULT_PORT) : r.listen,
                             &o.host, &o.port, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    if (r.workers > 0) o.workers = r.workers;
    if (r.connections > 0) o.connections = static_cast<size_t>(r.connections);
    o.module_file = installed_dir("lib/zorvex") + "/zorvex-http.so";

    /* The server's clock: the system's, or moved to start at --now. */
    double offset = 0.0;
    if (!r.now.empty()) {
        double start = 0.0;
        if (!parse_utc_time(r.now, &start, &message)) {
            say("--now: " + message);
            return EXIT_FAILED;
        }
        // The offset is in days and is added to the system clock at each reading, so the moved
        // clock still runs at normal speed. Started at MJD 60000.5 with --now 59000.5, the offset
        // is -1000.
        offset = start - mjd_now();
    }
    std::unique_ptr<serve::rotator_watch> rotator;
    if (!r.rotctld.empty()) {
        endpoint where;
        track_status st = parse_endpoint(r.rotctld, ROTCTLD_PORT, &where);
        if (!st.ok()) {
            say("--rotctld: " + st.message);
            return EXIT_FAILED;
        }
        rotator = std::make_unique<serve::rotator_watch>(where);
    }

    plot::map_land land;
    std::string warning;
    // A failure ends the command, while a warning lets it go on without land: c.land is set
    // further down only when the warning is empty.
    if (!load_land(r, &land, &warning, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    if (!warning.empty()) say("warning: " + warning);
    serve::web_files files;
    if (!serve::load_web_files(r.web.empty() ? installed_dir("share/zorvex") + "/web" : r.web, &files, &message)) {
        say(message + (r.web.empty() ? " (give the page's directory with --web DIR)" : ""));
        return EXIT_FAILED;
    }

    inputs in;
    // The satellites are loaded for the server's clock, not the system's, so that with --now they
    // suit the moved time.
    if (!load_satellites(r, mjd_now() + offset, &in, &message) || !apply_magnitudes(r, &in, &message) ||
        !load_stations(r, false, &in, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    for (const std::string &w : in.warnings) say(w);
    serve::catalogue c;
    // The vectors are moved out of the inputs here, so later code, such as the banner's counts,
    // has to read them from the catalogue.
    c.sats = std::move(in.sats);
    c.stations = std::move(in.stations);
    if (!r.now.empty()) c.now = [offset] { return mjd_now() + offset; };
    // hardware_concurrency() may return 0 when the count is unknown; the max keeps at least one
    // thread.
    int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    c.threads = r.jobs > 0 ? r.jobs : std::min(DEFAULT_PLAN_THREADS, cores);
    if (rotator) c.rotator = [&rotator] { return rotator->reading(); };
    if (warning.empty()) c.land = &land;

    const sigset_t signals = stop_signals();
    // A new thread inherits the mask of its creator, so the signals are blocked before the
    // rotator's start, the watcher and server.run(). A thread left with them unblocked could take
    // a SIGTERM by its default action and end the process without the orderly stop.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    serve::http_server server(c, files, o);
    if (!server.bind(&message)) {
        say(message);
        return EXIT_FAILED;
    }
    std::string host = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
    std::string banner = "vxpass: serving http://" + host + ":" + std::to_string(server.port()) + "/ with " +
                         std::to_string(c.sats.size()) + " satellites and " + std::to_string(c.stations.size()) +
                         " stations\n";
    if (!serve::is_loopback(o.host))
        banner += "vxpass: listening on " + o.host + ": the page and its API are open to other machines\n";
    if (rotator) banner += "vxpass: the sky view shows the rotator of " + r.rotctld + " (read only)\n";
    if (!write_out(banner)) return EXIT_FAILED;
    if (rotator) rotator->start();

    std::atomic<bool> signalled{false};
    // The flag is set before stop(), so when run() returns because of the signal, the main thread
    // already sees it and sends no second one.
    std::thread watcher([&server, &signalled, signals] {
        int sig = 0;
        sigwait(&signals, &sig);
        signalled = true;
        server.stop();
    });
    bool served = server.run();
    /* run() also returns when accepting fails: wake the watcher then (the
     * signal stays pending for its sigwait, every thread blocking it). */
    if (!signalled) kill(getpid(), SIGTERM);
    // A std::thread destroyed while still joinable terminates the program, and this one uses the
    // server, so it is joined before any return. The rotator's watch stops after serving has
    // ended, since the catalogue reads from it.
    watcher.join();
    if (rotator) rotator->stop();
    if (!served) {
        say("the server stopped: cannot accept connections");
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace

const command SERVE = {"serve", "the station's web page and its JSON API, served on this machine", declare, run};

} // namespace vxpass
