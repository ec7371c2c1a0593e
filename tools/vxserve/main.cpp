/*
 * vxserve - the station's web page: the coming passes, the sky now and
 * the world map, served on this machine from element files and a
 * station list.
 *
 *   vxserve [options] ELEMENT_FILE...
 *
 * A thin entry: it loads the inputs through the core, builds the
 * catalogue and runs serve::http_server until SIGINT or SIGTERM.
 */
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <new>
#include <thread>

#include <CLI/CLI.hpp>

#include "date.h"
#include "elements.h"
#include "httpserve.h"
#include "landfile.h"
#include "plan.h"
#include "serve.h"
#include "stations.h"
#include "timetext.h"

#ifndef VXSERVE_VERSION
// Fallback for a build that defines no version of its own; --version then prints "vxserve 0".
#define VXSERVE_VERSION "0"
#endif

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
// Caps only the default: with --jobs a user may ask for up to 256.
constexpr int DEFAULT_PLAN_THREADS = 4;  /* planner threads of one request, at most */

void say(const std::string &message) { fprintf(stderr, "vxserve: %s\n", message.c_str()); }

// The command line as parsed. The initial values are the defaults, and an empty stations_file,
// web, land or now means the option was not given.
struct request {
    std::vector<std::string> element_files;
    std::string stations_file;
    std::vector<std::string> at;
    std::string model = "sgp4";
    std::string listen = "127.0.0.1:" + std::to_string(serve::DEFAULT_PORT);
    std::string web, land, now;
    // These two defaults come from http_options, but the help texts in run() spell out 16 and 512,
    // so a change there has to be made here as well.
    int workers = serve::http_options{}.workers;
    int connections = static_cast<int>(serve::http_options{}.connections);
    // 0 means not given; the option's range starts at 1, so a user cannot enter it.
    int jobs = 0;
};

/* The share directory beside the program: BIN/../share/zorvex, where the
 * installation and the build tree keep the page and the coastlines. */
std::string share_dir()
{
    // The error_code form does not throw when the link cannot be read; the path then falls back to
    // one relative to the working directory.
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "share/zorvex";
    // The first parent_path drops the program's name, the second its directory: /opt/bin/vxserve
    // gives /opt/share/zorvex.
    return (exe.parent_path().parent_path() / "share" / "zorvex").string();
}

// Fills the catalogue's satellites, then its stations, stopping at the first input that fails. On
// false the catalogue may be half filled, so the caller must not serve it.
bool load(const request &r, serve::catalogue *c, std::string *message)
{
    orbit_model model = r.model == "zorvex" ? orbit_model::zorvex : orbit_model::sgp4;
    for (const std::string &file : r.element_files) {
        std::vector<element_set> sets;
        if (!read_element_file(file, &sets, nullptr, message)) return false;
        // Sets are added in command-line order with no check for duplicates: one found in two
        // files is listed twice.
        for (const element_set &e : sets) c->sats.push_back(plan_satellite_of(e, model));
    }
    if (c->sats.empty()) {
        *message = "no element set in the input files";
        return false;
    }
    // Both station sources feed this one vector, so the emptiness test below covers --at and
    // --stations together.
    std::vector<station_desc> descs;
    for (const std::string &a : r.at) {
        station_desc d;
        if (!parse_station_argument(a, &d.site, message)) return false;
        descs.push_back(std::move(d));
    }
    if (!r.stations_file.empty() && !read_station_desc_file(r.stations_file, &descs, message)) return false;
    if (descs.empty()) {
        *message = "no station: give one with --at LAT,LON[,HEIGHT_M[,NAME]] or a list with --stations FILE";
        return false;
    }
    for (const station_desc &d : descs) {
        // One station that cannot be converted fails the whole load; its name goes into the
        // message because the list may be long.
        plan_station st;
        std::string why;
        if (!plan_station_of(d, &st, &why)) {
            *message = "station " + d.site.name + ": " + why;
            return false;
        }
        c->stations.push_back(st);
    }
    return true;
}

int run(int argc, char **argv)
{
    request r;
    CLI::App app{"vxserve - the station's web page: coming passes, the sky now and the world map"};
    app.add_option("ELEMENT_FILE", r.element_files, "two- and three-line element sets or OMM (CSV, JSON, XML)")
        ->required();
    app.add_option("--stations", r.stations_file,
                   "a station list: \"name, latitude, longitude, height\" lines, with masks (mask=AZ:EL,...) if you like");
    // Each --at takes exactly one value. Otherwise "--at 48,11 sats.txt" would swallow the element
    // file as a second station.
    app.add_option("--at", r.at, "a station LAT,LON[,HEIGHT_M[,NAME]] (degrees N and E, metres); repeatable")
        ->allow_extra_args(false);
    app.add_option("--model", r.model, "sgp4 (default) or zorvex (the family's model)")
        ->check(CLI::IsMember({"sgp4", "zorvex"}));
    app.add_option("--listen", r.listen, "ADDR:PORT to listen on (default 127.0.0.1:8734; port 0: any free one)");
    app.add_option("--web", r.web, "the page's directory (default: share/zorvex/web beside the program)");
    app.add_option("--land", r.land, "the coastlines, TopoJSON (default: share/zorvex/land-110m.json)");
    app.add_option("--now", r.now, "start the server's clock at this time (ISO 8601 or MJD): rehearsals, old elements");
    app.add_option("--workers", r.workers, "requests answered at once (default 16)")->check(CLI::Range(1, 256));
    app.add_option("--connections", r.connections, "connections open at once (default 512)")
        ->check(CLI::Range(1, 4096));
    app.add_option("-j,--jobs", r.jobs, "planner threads of one request (default: 4 or the cores)")
        ->check(CLI::Range(1, 256));
    app.set_version_flag("--version", std::string("vxserve ") + VXSERVE_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help and --version also arrive here as exceptions, with status 0. exit() prints the
        // fitting text, and every other status becomes EXIT_FAILED.
        int status = app.exit(e);
        if (status != 0) say("see vxserve --help");
        return status == 0 ? EXIT_OK : EXIT_FAILED;
    }

    std::string message;
    serve::catalogue c;
    serve::web_files files;
    plot::map_land land;
    serve::http_options o;
    o.workers = r.workers;
    o.connections = static_cast<size_t>(r.connections);
    if (!serve::parse_listen(r.listen, &o.host, &o.port, &message) || !load(r, &c, &message)) {
        say(message);
        return EXIT_FAILED;
    }
    std::string share = share_dir();
    if (!serve::load_web_files(r.web.empty() ? share + "/web" : r.web, &files, &message)) {
        say(message + (r.web.empty() ? " (give the page's directory with --web DIR)" : ""));
        return EXIT_FAILED;
    }
    std::string land_file = r.land.empty() ? share + "/land-110m.json" : r.land;
    // The catalogue holds a pointer to the local land, which therefore has to outlive the server.
    // Failing to read the default file costs only the coastlines, while a file named with --land
    // must load.
    if (read_land_file(land_file, &land, &message)) c.land = &land;
    else if (!r.land.empty()) {
        say(message);
        return EXIT_FAILED;
    } else {
        say("warning: " + message + "; the map has no coastlines (--land FILE names them)");
    }
    if (!r.now.empty()) {
        double start = 0.0;
        if (!parse_utc_time(r.now, &start, &message)) {
            say("--now: " + message);
            return EXIT_FAILED;
        }
        // The offset in days is fixed once, so the shifted clock keeps running at normal speed:
        // start 59000.0 at a real 60000.5 gives -1000.5, and a minute later the server reads a
        // minute past 59000.
        double offset = start - mjd_now();
        c.now = [offset] { return mjd_now() + offset; };
    }
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1. Without
    // --jobs, 2 cores give 2 threads and 16 give 4.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    c.threads = r.jobs > 0 ? r.jobs : static_cast<int>(std::min<unsigned>(DEFAULT_PLAN_THREADS, cores));

    /* SIGINT and SIGTERM end the run; every thread but the watcher
     * leaves them blocked. */
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // This has to come before any thread starts, since new threads inherit the mask. An unblocked
    // thread could take the signal and end the process before sigwait sees it.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    serve::http_server server(c, files, o);
    if (!server.bind(&message)) {
        say(message);
        return EXIT_FAILED;
    }
    // An IPv6 address needs brackets in a URL to set it apart from the port: ::1 becomes [::1].
    std::string shown = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
    printf("vxserve: serving http://%s:%d/ with %zu satellites and %zu stations\n", shown.c_str(), server.port(),
           c.sats.size(), c.stations.size());
    if (!serve::is_loopback(o.host))
        printf("vxserve: listening on %s: the page and its API are open to other machines\n", o.host.c_str());
    // Output to a pipe or file is buffered, and run() blocks from here on; without the flush the
    // address would not show up in time.
    fflush(stdout);
    std::atomic<bool> signalled{false};
    // The watcher uses server and signalled by reference, so it must be joined before either goes
    // out of scope.
    std::thread watcher([&server, &signalled, stop_signals] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        // Set before stop(), so that when run() returns because of it, the check below sees the
        // flag and sends no second SIGTERM.
        signalled = true;
        server.stop();
    });
    bool served = server.run();
    /* run() also returns when accepting fails: wake the watcher then (the
     * signal stays pending for its sigwait, every thread blocking it). */
    if (!signalled) kill(getpid(), SIGTERM);
    watcher.join();
    if (!served) {
        say("the server stopped: cannot accept connections");
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace

int main(int argc, char **argv)
{
    // Writing to a connection the client has closed would otherwise kill the process; ignored, the
    // write fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        fputs("vxserve: out of memory\n", stderr);
        return EXIT_FAILED;
    } catch (const std::exception &e) {
        fprintf(stderr, "vxserve: %s\n", e.what());
        return EXIT_FAILED;
    }
}
