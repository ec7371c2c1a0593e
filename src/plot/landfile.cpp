/*
 * landfile - TopoJSON polygons into the rings of a map.
 */
#include "landfile.h"

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "elements.h"

namespace {

using nlohmann::json;

// The outermost geometry has depth 0, so collections at depths 0 to 7 are opened and one at depth
// 8 is refused, which bounds the recursion in geometry().
constexpr int COLLECTION_DEPTH_MAX = 8;

/* The member `key` of `o`, or null when o is no object or lacks it (a
 * const json's operator[] must not be asked for a missing key). */
const json &member(const json &o, const char *key)
{
    // Static, so the reference handed back for a missing key outlives the call and lookups can be
    // nested in one another.
    static const json none;
    if (!o.is_object()) return none;
    auto it = o.find(key);
    return it == o.end() ? none : *it;
}

// The state of one decode. read_arcs() has to run before geometry(), because rings are stitched
// from the arcs it stores.
struct decoder {
    // Held by reference, so the caller's string must outlive the decoder.
    const std::string &file;
    std::vector<std::vector<plot::lat_lon>> arcs;
    // Counted once when an arc is read and again each time a ring uses it.
    size_t points = 0;
    std::string *message;

    // Returns false so that a caller can set the message and give up in one statement.
    bool fail(const std::string &what)
    {
        *message = file + ": " + what;
        return false;
    }

    bool read_arcs(const json &top)
    {
        // Without a transform, or with a null one, positions are plain coordinates; with one, each
        // is a step from the position before.
        const json *tf = member(top, "transform").is_null() ? nullptr : &member(top, "transform");
        double sx = 1.0, sy = 1.0, tx = 0.0, ty = 0.0;
        if (tf != nullptr) {
            const json &s = member(*tf, "scale"), &t = member(*tf, "translate");
            if (!s.is_array() || s.size() != 2 || !t.is_array() || t.size() != 2 || !s[0].is_number() ||
                !s[1].is_number() || !t[0].is_number() || !t[1].is_number())
                return fail("the transform needs a scale and a translate of two numbers each");
            sx = s[0].get<double>();
            sy = s[1].get<double>();
            tx = t[0].get<double>();
            ty = t[1].get<double>();
        }
        const json &a = member(top, "arcs");
        if (!a.is_array()) return fail("no \"arcs\" list");
        arcs.reserve(a.size());
        for (const json &arc : a) {
            if (!arc.is_array()) return fail("an arc is not a list of positions");
            std::vector<plot::lat_lon> pts;
            pts.reserve(arc.size());
            // The running sum starts again at zero for each arc. With scale 0.5 and translate 10,
            // x steps of 2 and 3 sum to 2 and 5 and give longitudes 11 and 12.5.
            double x = 0.0, y = 0.0;
            for (const json &p : arc) {
                if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number())
                    return fail("an arc's position is not two numbers");
                if (tf != nullptr) {
                    x += p[0].get<double>();
                    y += p[1].get<double>();
                } else {
                    x = p[0].get<double>();
                    y = p[1].get<double>();
                }
                double lon = tf != nullptr ? x * sx + tx : x, lat = tf != nullptr ? y * sy + ty : y;
                // The small allowance admits a pole that scaling has rounded to just past 90.
                // Longitude need only be finite.
                if (!std::isfinite(lon) || !std::isfinite(lat) || std::fabs(lat) > 90.0 + 1e-9)
                    return fail("an arc's position is not a place on the Earth");
                pts.push_back({lat, lon});
            }
            points += pts.size();
            if (points > LAND_POINTS_MAX)
                return fail("more than " + std::to_string(LAND_POINTS_MAX) + " points");
            arcs.push_back(std::move(pts));
        }
        return true;
    }

    bool ring(const json &indices, plot::map_land *out)
    {
        if (!indices.is_array()) return fail("a ring is not a list of arc indices");
        plot::map_ring r;
        for (const json &i : indices) {
            if (!i.is_number_integer()) return fail("an arc index is not an integer");
            long long k = i.get<long long>();
            long long n = static_cast<long long>(arcs.size());
            // A negative index means the arc run backwards: -1 is arc 0 reversed and -3 is arc 2
            // reversed.
            long long which = k >= 0 ? k : -1 - k;
            if (which >= n) return fail("arc index " + std::to_string(k) + " beyond the " + std::to_string(n) + " arcs");
            const auto &arc = arcs[static_cast<size_t>(which)];
            // Counted per use, since many rings can name the same arc and a small file could
            // otherwise grow into a huge map.
            if ((points += arc.size()) > LAND_POINTS_MAX)
                return fail("more than " + std::to_string(LAND_POINTS_MAX) + " points");
            size_t m = arc.size();
            // Consecutive arcs share their joint, so once the ring has points the first point of a
            // further arc is skipped: A B C and C D give A B C D.
            for (size_t j = r.empty() ? 0 : 1; j < m; ++j) r.push_back(k >= 0 ? arc[j] : arc[m - 1 - j]);
        }
        if (r.size() >= 2 && r.front().lat_deg == r.back().lat_deg && r.front().lon_deg == r.back().lon_deg)
            r.pop_back();  /* closed rings repeat their first point */
        // Fewer than three points enclose no area; such a ring is dropped without an error.
        if (r.size() >= 3) out->rings.push_back(std::move(r));
        return true;
    }

    bool geometry(const json &g, int depth, plot::map_land *out)
    {
        if (!member(g, "type").is_string()) return fail("a geometry without a type");
        const std::string type = member(g, "type").get<std::string>();
        if (type == "GeometryCollection") {
            if (depth >= COLLECTION_DEPTH_MAX) return fail("geometry collections nested too deep");
            const json &list = member(g, "geometries");
            if (!list.is_array()) return fail("a collection without \"geometries\"");
            for (const json &m : list)
                if (!geometry(m, depth + 1, out)) return false;
            return true;
        }
        // Other geometry types are skipped and count as success.
        if (type != "Polygon" && type != "MultiPolygon") return true;
        const json &a = member(g, "arcs");
        if (!a.is_array()) return fail("a " + type + " without \"arcs\"");
        for (const json &p : a) {
            // A Polygon lists rings, a MultiPolygon lists polygons that list rings. Both end in
            // the same flat list of rings.
            if (type == "Polygon") {
                if (!ring(p, out)) return false;
                continue;
            }
            if (!p.is_array()) return fail("a polygon of a MultiPolygon is not a list of rings");
            for (const json &r : p)
                if (!ring(r, out)) return false;
        }
        return true;
    }
};

} // namespace

bool read_land_topojson(const std::string &bytes, const std::string &file, const std::string &object,
                        plot::map_land *out, std::string *message)
{
    // With exceptions turned off, malformed input yields a discarded value, which is tested below.
    const json top = json::parse(bytes, nullptr, false);
    decoder d{file, {}, 0, message};
    if (top.is_discarded()) return d.fail("not JSON");
    if (member(top, "type") != "Topology") return d.fail("not a TopoJSON topology (no \"type\": \"Topology\")");
    const json &geometry = member(member(top, "objects"), object.c_str());
    if (geometry.is_null()) return d.fail("no object \"" + object + "\"");
    if (!d.read_arcs(top)) return false;
    // Decoded into a local, so a failure halfway leaves *out as it was.
    plot::map_land land;
    if (!d.geometry(geometry, 0, &land)) return false;
    *out = std::move(land);
    return true;
}

bool read_land_file(const std::string &path, plot::map_land *out, std::string *message)
{
    std::string bytes;
    if (!read_text_input(path, LAND_FILE_MAX, &bytes, message)) return false;
    // The path doubles as the name that starts the decoder's error messages.
    return read_land_topojson(bytes, path, "land", out, message);
}
