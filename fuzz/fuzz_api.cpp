/*
 * fuzz_api - the station page's API and files in process: the input is
 * a request target, PATH?QUERY, its query split at '&' and '=' as the
 * HTTP side hands it over (already decoded), routed as a GET (as the
 * server routes every request) to a catalogue of two satellites and two
 * stations.
 *
 * After any input: the answer's status is one the API gives (200, 400,
 * 404 or 413; never 500, an internal failure); a JSON answer parses, an
 * error names what is wrong (and a 413 its limit), an SVG answer is a
 * well-formed document; the page's files are answered only for their
 * exact paths; and the same request gives the same bytes again.
 */
#include <pugixml.hpp>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "elements.h"
#include "inprocess.h"
#include "plan.h"
#include "httpserve.h"
#include "serve.h"
#include "stations.h"

namespace {

constexpr const char *TARGET = "api";
constexpr double NOW_MJD = 58139.7;  /* 2018-01-21 16:48 UTC, by the sets' epochs */

void require(bool ok, const char *what, const std::string &detail = "")
{
    if (!ok) fuzz_violation(TARGET, what, detail);
}

const char *const SETS =
    "ISS (ZARYA)\n"
    "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n"
    "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n"
    "METEOSAT-10 (MSG-3)\n"
    "1 38552U 12035B   18020.66448600  .00000004  00000-0  00000-0 0  9993\n"
    "2 38552   0.8615  19.7927 0001834 253.4930  86.6796  1.00273123 20117\n";

const serve::catalogue &catalogue()
{
    static const serve::catalogue c = [] {
        serve::catalogue k;
        std::vector<element_set> sets;
        std::string message;
        require(read_element_text(SETS, "sets", &sets, nullptr, &message) && sets.size() == 2, "the sets", message);
        for (const element_set &e : sets) k.sats.push_back(plan_satellite_of(e, orbit_model::sgp4));
        for (const station_site &s : {station_site{"Greenwich", 51.477928, -0.001545, 46.0, "", 0},
                                      station_site{"Parkes", -32.9983, 148.2636, 324.0, "", 0}}) {
            plan_station st;
            require(plan_station_of(s, &st, &message), "a station", message);
            k.stations.push_back(st);
        }
        k.now = [] { return NOW_MJD; };
        return k;
    }();
    return c;
}

const serve::web_files &files()
{
    static const serve::web_files f = {{"/index.html", {"text/html; charset=utf-8", "<!doctype html>"}},
                                       {"/js/app.js", {"text/javascript; charset=utf-8", "export {};"}}};
    return f;
}

serve::query split_query(const std::string &text)
{
    serve::query q;
    size_t from = 0;
    while (from <= text.size() && !text.empty()) {
        size_t amp = text.find('&', from);
        if (amp == std::string::npos) amp = text.size();
        std::string item = text.substr(from, amp - from);
        size_t eq = item.find('=');
        if (!item.empty()) q.emplace_back(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1));
        from = amp + 1;
    }
    return q;
}

void check(const serve::answer &a, const std::string &target)
{
    require(a.status == 200 || a.status == 400 || a.status == 404 || a.status == 413, "a status the API does not give",
            std::to_string(a.status) + " " + target + " " + a.body.substr(0, 200));
    if (a.content_type.rfind("image/svg+xml", 0) == 0) {
        require(a.status == 200, "an SVG error", target);
        pugi::xml_document d;
        require(static_cast<bool>(d.load_buffer(a.body.data(), a.body.size())) && d.child("svg"),
                "a picture that is not a well-formed SVG document", target);
        return;
    }
    require(a.content_type.rfind("application/json", 0) == 0 || a.status == 200, "an answer of no known type",
            a.content_type);
    if (a.content_type.rfind("application/json", 0) != 0) return;
    nlohmann::json j = nlohmann::json::parse(a.body, nullptr, false);
    require(!j.is_discarded() && j.is_object(), "an answer that is not a JSON object", a.body.substr(0, 200));
    if (a.status != 200) {
        require(j.contains("error") && j["error"].is_string() && !j["error"].get<std::string>().empty(),
                "an error without its message", a.body);
        if (a.status == 413) require(j.contains("limit") && j["limit"].is_number(), "a 413 without its limit", a.body);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string target(reinterpret_cast<const char *>(data), size);
    size_t mark = target.find('?');
    std::string path = target.substr(0, mark);
    serve::query q = split_query(mark == std::string::npos ? "" : target.substr(mark + 1));
    const serve::catalogue &c = catalogue();

    serve::http_head head;
    head.method = "GET";
    head.path = path;
    head.params = q;
    fuzz_input_begin();
    serve::answer a = serve::route_request(c, files(), true, head);
    serve::answer again = serve::route_request(c, files(), true, head);
    bool safe = serve::safe_path(path);
    fuzz_input_end();

    check(a, target);
    require(again.status == a.status && again.body == a.body, "the same request answered otherwise", target);
    if (!safe && path != "/") require(a.status == 400, "an unsafe path not refused", path);
    if (path.rfind("/api/", 0) != 0) {
        bool listed = files().count(path == "/" ? "/index.html" : path) != 0;
        require((a.status == 200) == listed, "a file answered that is not the page's, or one refused", path);
    }
    return 0;
}
