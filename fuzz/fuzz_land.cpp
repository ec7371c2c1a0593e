/*
 * fuzz_land - the TopoJSON land reader in process, and the world map
 * drawn on what it reads.
 *
 * After any input: a failure has a message "f: ..." and leaves the land
 * as it was; a land read has rings of three places or more, each finite
 * and on the Earth, at most LAND_POINTS_MAX in all; the world map of
 * that land (with a satellite, a station and the night) is a
 * well-formed SVG document with the land's path; and a second read
 * gives the same rings.
 */
#include <pugixml.hpp>

#include <cmath>
#include <cstdint>
#include <string>

#include "inprocess.h"
#include "landfile.h"
#include "plot.h"
#include "zorvex.h"

namespace {

constexpr const char *TARGET = "land";

void require(bool ok, const char *what, const std::string &detail = "")
{
    if (!ok) fuzz_violation(TARGET, what, detail);
}

bool same(const plot::map_land &a, const plot::map_land &b)
{
    if (a.rings.size() != b.rings.size()) return false;
    for (size_t i = 0; i < a.rings.size(); ++i) {
        if (a.rings[i].size() != b.rings[i].size()) return false;
        for (size_t k = 0; k < a.rings[i].size(); ++k)
            if (double_bits(a.rings[i][k].lat_deg) != double_bits(b.rings[i][k].lat_deg) ||
                double_bits(a.rings[i][k].lon_deg) != double_bits(b.rings[i][k].lon_deg))
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    plot::map_land land;
    land.rings.push_back({{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}});
    const plot::map_land before = land;
    std::string message;
    fuzz_input_begin();
    bool ok = read_land_topojson(text, "f", "land", &land, &message);
    fuzz_input_end();
    if (!ok) {
        require(message.rfind("f: ", 0) == 0 && message.size() > 3, "a failure without its message", message);
        require(same(land, before), "a failed read changed the land");
        return 0;
    }
    size_t points = 0;
    for (const plot::map_ring &r : land.rings) {
        require(r.size() >= 3, "a ring of fewer than three places");
        points += r.size();
        for (const plot::lat_lon &p : r)
            require(std::isfinite(p.lat_deg) && std::isfinite(p.lon_deg) && std::fabs(p.lat_deg) <= 90.0 + 1e-9,
                    "a place not on the Earth");
    }
    require(points <= LAND_POINTS_MAX, "more points than the limit");

    plot::map_chart chart;
    chart.land = &land;
    chart.stations = {{"Station", 51.5, -0.1}};
    plot::map_satellite s;
    s.name = "SAT";
    s.has_position = true;
    s.position = {10.0, 179.0};
    s.tracks = {{{10.0, 170.0}, {12.0, -170.0}}};
    chart.satellites = {s};
    fuzz_input_begin();
    std::string svg = plot::world_map_svg(chart);
    fuzz_input_end();
    pugi::xml_document d;
    require(static_cast<bool>(d.load_buffer(svg.data(), svg.size())), "the map is not a well-formed document");
    require(land.rings.empty() || svg.find("class=\"land\"") != std::string::npos, "the map lost its land");

    plot::map_land again;
    std::string again_message;
    require(read_land_topojson(text, "f", "land", &again, &again_message) && same(again, land),
            "a second read gave other rings");
    return 0;
}
