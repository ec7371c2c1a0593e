/* Horizon masks through the built vxpass: a day of the weather
 * satellites over Svalbard with a mask whose wall (40 degrees high in
 * the south-east) hides the middle of some passes. The pass list's AOS
 * and LOS lie on the mask, every second of a pass is above it and every
 * second the satellite is above it lies in a pass, by a fine sampling of
 * the model's elevation by azimuth; a pass hidden in the middle is two;
 * the mask given as --horizon-mask FILE and as mask= in the station list
 * gives the same bytes; track starts and ends on the mask; the sky plot
 * draws it. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "constants.h"
#include "elements.h"
#include "horizonmask.h"
#include "plan.h"
#include "run.h"
#include "timetext.h"

namespace {

const std::string SRC = ZORVEX_SOURCE_DIR;
const std::string WEATHER = SRC + "/data/weather.tle";
const char *const MASK_FILE = "# Svalbard's hills, and a wall to the south-east\n0 5\n100 3\n140 40\n160 40\n200 3\n270 12\n";
const char *const MASK_TEXT = "0:5,100:3,140:40,160:40,200:3,270:12";
const double LAT = 78.2298, LON = 15.4078, HEIGHT = 500.0;
const double T0 = 58139.0;  /* 21 January 2018 0h UTC */

run_result vxpass(std::vector<std::string> args)
{
    args.insert(args.begin(), VXPASS_EXE);
    return run_program(args, {"VANTORIX"});
}

double mjd_of(const std::string &iso)
{
    double t = 0.0;
    std::string message;
    EXPECT_TRUE(parse_utc_time(iso, &t, &message)) << iso;
    return t;
}

struct pass_row {
    std::string sat;
    double aos, los;
    bool flagged;
};

std::vector<pass_row> pass_rows(const std::string &csv)
{
    std::vector<pass_row> out;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);  /* the header */
    for (; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> f;
        std::stringstream cells(line);
        for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
        if (line.back() == ',') f.push_back("");
        /* The first 15 fields: the pass; the visible parts' figures and
         * the sky follow them. */
        EXPECT_GE(f.size(), 15u) << line;
        if (f.size() < 15u) continue;
        out.push_back({f[0], mjd_of(f[3]), mjd_of(f[8]), !f[14].empty()});
    }
    return out;
}

struct scene {
    std::string dir;
    horizon_mask mask;
    std::vector<plan_satellite> sats;
    plan_station station;

    scene()
    {
        dir = make_temp_dir();
        write_file(dir + "/mask.txt", MASK_FILE);
        std::string what;
        EXPECT_TRUE(parse_horizon_mask(MASK_TEXT, &mask, &what)) << what;
        std::vector<element_set> sets;
        EXPECT_TRUE(read_element_file(WEATHER, &sets, nullptr, &what)) << what;
        for (const element_set &e : sets) sats.push_back(plan_satellite_of(e, orbit_model::sgp4));
        const station_site site{"Svalbard", LAT, LON, HEIGHT, "", 0};
        EXPECT_TRUE(plan_station_of(site, &station, &what)) << what;
    }
    const plan_satellite &sat(const std::string &name) const
    {
        for (const plan_satellite &s : sats)
            if (s.name == name) return s;
        ADD_FAILURE() << name;
        return sats.front();
    }
    /* Elevation above the horizon the station sees (the mask, or 0 where
     * the mask lies below it), by the model's view. */
    double above(plan_viewer &v, double t) const
    {
        plan_view pv{};
        EXPECT_TRUE(v.at(t, &pv));
        return pv.el_deg - std::max(0.0, mask_elevation(mask, pv.az_deg));
    }
    std::vector<std::string> where() const
    {
        return {"--at", "78.2298,15.4078,500,Svalbard", "--from", "2018-01-21", "--days", "1", WEATHER};
    }
};

TEST(VxpassMasks, PassesStartAndEndOnTheMaskAsAFineSamplingSays)
{
    const scene sc;
    std::vector<std::string> args = {"--horizon-mask", sc.dir + "/mask.txt", "--format", "csv"};
    const std::vector<std::string> where = sc.where();
    args.insert(args.end(), where.begin(), where.end());
    const run_result r = vxpass(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<pass_row> rows = pass_rows(r.out);
    ASSERT_GT(rows.size(), 100u);

    /* The same mask written in the station list: the same report. */
    write_file(sc.dir + "/st.txt", std::string("Svalbard, 78.2298, 15.4078, 500, mask=") + MASK_TEXT + "\n");
    const run_result listed = vxpass({"--stations", sc.dir + "/st.txt", "--from", "2018-01-21", "--days", "1",
                                      "--format", "csv", WEATHER});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, r.out);

    std::map<std::string, std::vector<pass_row>> of;
    for (const pass_row &p : rows) of[p.sat].push_back(p);
    constexpr double ON_MASK_DEG = 0.01;      /* the ends are printed to the millisecond */
    constexpr double INSIDE_DEG = 1e-3;       /* the crossings are found to a millisecond */
    long samples = 0;
    for (const auto &[name, passes] : of) {
        plan_viewer v(sc.sat(name), sc.station);
        for (const pass_row &p : passes) {
            if (!p.flagged) {
                EXPECT_LT(std::fabs(sc.above(v, p.aos)), ON_MASK_DEG) << name << " AOS " << iso_time_text(p.aos, 3);
                EXPECT_LT(std::fabs(sc.above(v, p.los)), ON_MASK_DEG) << name << " LOS " << iso_time_text(p.los, 3);
            }
            for (double t = p.aos + 1.0 / DAY_SECONDS; t < p.los - 1.0 / DAY_SECONDS; t += 1.0 / DAY_SECONDS)
                EXPECT_GT(sc.above(v, t), -INSIDE_DEG) << name << " at " << iso_time_text(t, 3);
        }
        /* Every second above the mask lies in a pass. */
        size_t k = 0;
        for (long s = 0; s <= 86400; s++) {
            const double t = T0 + static_cast<double>(s) / DAY_SECONDS;
            while (k < passes.size() && passes[k].los < t) k++;
            const bool inside = k < passes.size() && passes[k].aos <= t;
            if (!inside) {
                EXPECT_LT(sc.above(v, t), INSIDE_DEG) << name << " up at " << iso_time_text(t, 3);
            }
            samples++;
        }
    }
    EXPECT_GT(samples, 500000);

    /* Without the mask: some pass holds two of the masked ones. */
    std::vector<std::string> bare = {"--format", "csv"};
    bare.insert(bare.end(), where.begin(), where.end());
    const run_result whole = vxpass(bare);
    ASSERT_EQ(whole.status, 0) << whole.err;
    int split = 0;
    for (const pass_row &w : pass_rows(whole.out)) {
        int parts = 0;
        for (const pass_row &p : of[w.sat]) parts += p.aos >= w.aos && p.los <= w.los;
        split += parts > 1;
    }
    EXPECT_GT(split, 0);
}

TEST(VxpassMasks, TrackAndSkyPlotSeeTheMask)
{
    const scene sc;
    /* The track starts and ends on the mask; with --refraction the mask
     * is apparent, as the elevations reported are: the ends are on it
     * still (refraction lifts a satellite 0.06 to 0.3 degree at these
     * heights), and each is reached earlier than the geometric one. */
    std::map<std::string, double> geometric_ends;
    for (bool refraction : {false, true}) {
        SCOPED_TRACE(refraction ? "refraction" : "geometric");
        std::vector<std::string> args = {"track", "--horizon-mask", sc.dir + "/mask.txt", "-s", "NOAA 19", "--format",
                                         "csv", "--step", "60"};
        if (refraction) args.push_back("--refraction");
        const std::vector<std::string> where = sc.where();
        args.insert(args.end(), where.begin(), where.end());
        const run_result r = vxpass(args);
        ASSERT_EQ(r.status, 0) << r.err;
        int ends = 0, earlier = 0;
        std::istringstream in(r.out);
        std::string line;
        std::getline(in, line);
        const std::string header = line;
        ASSERT_EQ(header.substr(0, 46), "satellite,catalog_number,station,event,time,az") << header;
        std::string aos_minute;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::stringstream cells(line);
            for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
            if (f[3] != "aos" && f[3] != "los") continue;
            const double az = std::stod(f[5]), el = std::stod(f[6]);
            EXPECT_NEAR(el, std::max(0.0, mask_elevation(sc.mask, az)), 0.02) << line;
            ends++;
            /* The same end of the two runs: event and minute of its pass. */
            const std::string key = f[3] + f[4].substr(0, 16);
            if (!refraction) {
                geometric_ends[key] = mjd_of(f[4]);
            } else if (geometric_ends.count(key) != 0) {
                const double shift = (mjd_of(f[4]) - geometric_ends[key]) * 86400.0;
                EXPECT_LT(f[3] == "aos" ? shift : -shift, 0.0) << line;
                earlier++;
            }
        }
        EXPECT_GT(ends, 10);
        if (refraction) {
            EXPECT_GT(earlier, 5);
        }
    }

    std::vector<std::string> sky = {"--horizon-mask", sc.dir + "/mask.txt", "--svg", sc.dir + "/sky.svg"};
    const std::vector<std::string> where = sc.where();
    sky.insert(sky.end(), where.begin(), where.end());
    const run_result drawn = vxpass(sky);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const std::string svg = read_file(sc.dir + "/sky.svg");
    EXPECT_NE(svg.find("<path class=\"ring mask\" id=\"ring-mask\""), std::string::npos);
    EXPECT_NE(svg.find("Horizon mask 3.0\xC2\xB0 to 40.0\xC2\xB0"), std::string::npos);
}

} // namespace
