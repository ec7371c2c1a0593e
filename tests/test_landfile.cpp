/* The world's land from TopoJSON: a small topology whose every place is
 * known, the faults a file can have, and the Natural Earth file of
 * data/ (its counts from a decoding of its own in Python's json). */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "landfile.h"
#include "run.h"

namespace {

/* Two arcs of a square, quantised (scale 0.5 and 0.25, translate -180,
 * -90) and delta-encoded: arc 0 runs (0,0) (10,0) (10,10) as longitude,
 * latitude; arc 1 (10,10) (0,10) (0,0). A Polygon of both, a
 * MultiPolygon of both reversed, in a collection inside a collection,
 * and a point that is no area. */
const char *SQUARE = R"({"type": "Topology",
  "transform": {"scale": [0.5, 0.25], "translate": [-180, -90]},
  "arcs": [[[360, 360], [20, 0], [0, 40]], [[380, 400], [-20, 0], [0, -40]]],
  "objects": {"land": {"type": "GeometryCollection", "geometries": [
    {"type": "Polygon", "arcs": [[0, 1]]},
    {"type": "GeometryCollection", "geometries": [{"type": "MultiPolygon", "arcs": [[[-2, -1]]]}]},
    {"type": "Point", "coordinates": [0, 0]}]}}})";

// Longitude goes first, the order of TopoJSON positions. The doubles are compared exactly, which
// works because steps of 0.5 and 0.25 have exact binary forms.
std::vector<std::pair<double, double>> places(const plot::map_ring &r)
{
    std::vector<std::pair<double, double>> out;
    for (const plot::lat_lon &p : r) out.emplace_back(p.lon_deg, p.lat_deg);
    return out;
}

// Arc 0 starts at 360 * 0.5 - 180 = 0 and 360 * 0.25 - 90 = 0; its next step adds 20 * 0.5 = 10
// degrees of longitude. Steps not summed would put that second point at -170, -90.
TEST(LandFile, ArcsMakeRingsBothWays)
{
    plot::map_land land;
    std::string message;
    ASSERT_TRUE(read_land_topojson(SQUARE, "square.json", "land", &land, &message)) << message;
    ASSERT_EQ(land.rings.size(), 2u);
    using v = std::vector<std::pair<double, double>>;
    // Two arcs of three points make four, not six: the point that ends arc 0 and starts arc 1
    // counts once, and the return to the first point is dropped.
    EXPECT_EQ(places(land.rings[0]), (v{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    // A negative index is the one's complement of an arc to be walked backwards: -2 is arc 1 and
    // -1 is arc 0.
    EXPECT_EQ(places(land.rings[1]), (v{{0, 0}, {0, 10}, {10, 10}, {10, 0}}));

    // Without a transform the positions are the places.
    const char *plain = R"({"type": "Topology", "arcs": [[[1, 2], [3, 4], [5, -6], [1, 2]]],
        "objects": {"land": {"type": "Polygon", "arcs": [[0]]}}})";
    // land still holds the two rings of the first read, so the single ring expected next also
    // shows that a successful read replaces the contents.
    ASSERT_TRUE(read_land_topojson(plain, "plain.json", "land", &land, &message)) << message;
    ASSERT_EQ(land.rings.size(), 1u);
    EXPECT_EQ(places(land.rings[0]), (v{{1, 2}, {3, 4}, {5, -6}}));
}

TEST(LandFile, FaultsAreNamed)
{
    const struct {
        const char *text, *object, *message;
    } cases[] = {
        {"{nope", "land", "f.json: not JSON"},
        {R"({"type": "FeatureCollection"})", "land", "f.json: not a TopoJSON topology (no \"type\": \"Topology\")"},
        {R"({"type": "Topology", "arcs": [], "objects": {}})", "land", "f.json: no object \"land\""},
        {R"({"type": "Topology", "objects": {"land": {}}})", "land", "f.json: no \"arcs\" list"},
        {R"({"type": "Topology", "arcs": [[[0, 0]]], "objects": {"land": {"type": "Polygon", "arcs": [[1]]}}})", "land",
         "f.json: arc index 1 beyond the 1 arcs"},
        {R"({"type": "Topology", "arcs": [[[0, 0]]], "objects": {"land": {"type": "Polygon", "arcs": [[-2]]}}})", "land",
         "f.json: arc index -2 beyond the 1 arcs"},
        {R"({"type": "Topology", "arcs": [[[0, 0]]], "objects": {"land": {"type": "Polygon", "arcs": [[0.5]]}}})", "land",
         "f.json: an arc index is not an integer"},
        {R"({"type": "Topology", "transform": {"scale": [1]}, "arcs": [], "objects": {"land": {}}})", "land",
         "f.json: the transform needs a scale and a translate of two numbers each"},
        {R"({"type": "Topology", "arcs": [[[0, 95]]], "objects": {"land": {}}})", "land",
         "f.json: an arc's position is not a place on the Earth"},
        {R"({"type": "Topology", "arcs": [[["a", 0]]], "objects": {"land": {}}})", "land",
         "f.json: an arc's position is not two numbers"},
        {R"({"type": "Topology", "arcs": [], "objects": {"land": {"type": "Polygon"}}})", "land",
         "f.json: a Polygon without \"arcs\""},
        {R"({"type": "Topology", "arcs": [], "objects": {"land": {"arcs": []}}})", "land", "f.json: a geometry without a type"},
    };
    for (const auto &c : cases) {
        plot::map_land land;
        // One ring put in beforehand makes a change visible: a failed read that cleared the land
        // or appended to it would alter the count checked below.
        land.rings.push_back({{1, 2}});
        std::string message;
        EXPECT_FALSE(read_land_topojson(c.text, "f.json", c.object, &land, &message)) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
        EXPECT_EQ(land.rings.size(), 1u) << "untouched";
    }
    // Collections nested beyond 8 deep.
    std::string deep = R"({"type": "Topology", "arcs": [], "objects": {"land": )";
    // Ten levels pass the limit of eight, and the innermost geometry is a plain Point, so the
    // depth is the one fault there is to report.
    for (int i = 0; i < 10; i++) deep += R"({"type": "GeometryCollection", "geometries": [)";
    deep += R"({"type": "Point"})";
    for (int i = 0; i < 10; i++) deep += "]}";
    deep += "}}";
    plot::map_land land;
    std::string message;
    EXPECT_FALSE(read_land_topojson(deep, "f.json", "land", &land, &message));
    EXPECT_EQ(message, "f.json: geometry collections nested too deep");
}

TEST(LandFile, NaturalEarthsLand)
{
    plot::map_land land;
    std::string message;
    ASSERT_TRUE(read_land_file(std::string(ZORVEX_SOURCE_DIR) + "/data/land-110m.json", &land, &message)) << message;
    ASSERT_EQ(land.rings.size(), 126u);
    size_t points = 0;
    double south = 90, north = -90;
    // Points into land.rings, so it holds only while land is left alone; the last read into land
    // comes after its final use.
    const plot::map_ring *antarctica = nullptr;
    for (const plot::map_ring &r : land.rings) {
        points += r.size();
        for (const plot::lat_lon &p : r) {
            south = std::min(south, p.lat_deg);
            north = std::max(north, p.lat_deg);
            if (p.lat_deg < -85.0) antarctica = &r;
        }
    }
    EXPECT_EQ(points, 4997u);
    // The file's own bounding box.
    EXPECT_DOUBLE_EQ(south, -85.60903777459777);
    EXPECT_NEAR(north, 83.64513000000002, 1e-12);
    // Antarctica goes once round the Earth eastward: the south pole's cap.
    ASSERT_NE(antarctica, nullptr);
    double turn = 0.0;
    for (size_t i = 0; i < antarctica->size(); i++) {
        // The index wraps round, so the step from the last point back to the first is counted
        // although the ring does not repeat its first point.
        double a = (*antarctica)[i].lon_deg, b = (*antarctica)[(i + 1) % antarctica->size()].lon_deg;
        // The remainder takes the short way round: from 179 to -179 is +2 degrees, not -358, so
        // crossing the date line does not spoil the sum.
        turn += std::remainder(b - a, 360.0);
    }
    // A ring that does not go round a pole sums to 0; one that does gives 360 with the sign of its
    // direction, positive being eastward.
    EXPECT_NEAR(turn, 360.0, 1e-9);

    EXPECT_FALSE(read_land_file("/nonexistent/land.json", &land, &message));
    // rfind from position 0 can match only at the start, so this checks the path prefix and leaves
    // the wording of the reason open.
    EXPECT_EQ(message.rfind("/nonexistent/land.json: ", 0), 0u) << message;
}

} // namespace
