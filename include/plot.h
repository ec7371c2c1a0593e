/*
 * plot.h - pictures of passes: the sky plot of one station's passes and
 * the timeline of many satellites' passes over one or more stations, each
 * returned as a standalone SVG 1.1 document.
 *
 * The renderers are pure functions of plain structs: the same input gives
 * the same bytes, on any thread. They know nothing of time zones or of how
 * a time is written. Where a position depends on a time the caller gives
 * the time as an MJD (UTC); where a time is shown as text the caller gives
 * the text, already formatted in the zone it wants. The only times the
 * renderers write themselves are the timeline's axis ticks, from the
 * offset and label of the zone the caller names.
 *
 * Every input gives a well-formed document: names and texts are escaped
 * for XML, bytes that are not valid UTF-8 (or characters XML forbids,
 * such as control characters) become U+FFFD, non-finite numbers are
 * left out, and every loop is bounded by the size of the input. Numbers
 * are written with a fixed number of decimals (no exponents, no "-0"),
 * so the output is byte-for-byte reproducible. The documents use only
 * the generic font families sans-serif and monospace and refer to
 * nothing outside themselves (no images, links or fonts).
 *
 * Drawn for a reader at 600 px width and more: no text is smaller than
 * 9 px when the picture is scaled to 600 px wide.
 */
#ifndef PLOT_H
#define PLOT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plot {

/* ---------------------------------------------------------------------
 * Sky plot
 * ------------------------------------------------------------------ */

/* How a satellite is lit at one point of its track. */
enum class light {
    shadow,   /* in the Earth's shadow */
    sunlit,   /* in sunlight, but the station's sky is too bright to see it */
    visible,  /* in sunlight while the station's sky is dark: can be seen */
};

/* One sample of a track, as seen from the station. */
struct sky_sample {
    double az_deg;  /* azimuth, degrees from north through east, any range */
    double el_deg;  /* elevation above the geometric horizon, degrees */
    light lit;
};

/* A direction in the sky. */
struct sky_direction {
    double az_deg;  /* azimuth, degrees from north through east */
    double el_deg;  /* elevation above the geometric horizon, degrees */
};

/* One pass over the station. */
struct sky_pass {
    std::string name;                /* satellite name */
    /* The track in time order, from AOS (or the window's start) to LOS
     * (or the window's end). For a smooth curve sample at least once per
     * degree of motion across the sky (for a low orbit near the zenith
     * about one sample a second); samples further apart are joined by
     * great-circle arcs, which a real track follows closely only over a
     * few degrees. A sample with a non-finite angle breaks the track. */
    std::vector<sky_sample> track;
    std::string aos_text;            /* time text shown at the first sample */
    std::string culmination_text;    /* time text shown at the culmination */
    std::string los_text;            /* time text shown at the last sample */
    bool has_culmination = true;     /* false: no culmination in the window */
    double culmination_az_deg = 0.0; /* where the culmination is marked */
    double culmination_el_deg = 0.0;
    /* The brightest point of the visible part, marked with its magnitude
     * (brightest_text) when has_brightest. */
    bool has_brightest = false;
    double brightest_az_deg = 0.0;
    double brightest_el_deg = 0.0;
    std::string brightest_text;
    bool cut_start = false;  /* already up at the window's start: no AOS drawn */
    bool cut_end = false;    /* still up at the window's end: no LOS drawn */
    bool always_up = false;  /* never sets: the track covers the whole window */
};

/* The station the sky is seen from. */
struct sky_station {
    std::string name;
    double lat_deg = 0.0;   /* geodetic latitude, north positive */
    double lon_deg = 0.0;   /* longitude, east positive */
    double alt_m = 0.0;     /* height above the ellipsoid, metres */
};

struct sky_chart {
    sky_station station;
    std::string window_start_text;   /* the window, as the title shows it */
    std::string window_end_text;
    /* Horizon mask, degrees: 0 for none. Above 0 it is a dashed ring
     * inside the horizon; below 0 the chart grows past the horizon
     * (down to -30 degrees at most) so that the ring and the tracks
     * below the geometric horizon stay on it. */
    double horizon_deg = 0.0;
    /* A horizon mask that varies with azimuth: its outline, points of
     * (azimuth, elevation) in increasing azimuth over the whole turn,
     * joined in order and the last to the first (close enough, a degree
     * apart or less, that straight lines between them follow it). Not
     * empty: drawn as a dashed line with the sky below it shaded, in
     * place of horizon_deg's ring; the chart grows past the horizon as
     * for horizon_deg when it dips below 0. */
    std::vector<sky_direction> mask_outline;
    std::vector<sky_pass> passes;    /* numbered in this order */
    /* The passes drawn, by number (1 for the first of `passes`); empty:
     * all. A chosen pass keeps its number and colour, so it looks as it
     * does among all; numbers beyond the passes are ignored. At most
     * SKY_PLOT_PASSES_MAX are drawn: the first. */
    std::vector<std::size_t> shown;
    /* Passes of the window after those in `passes` that the caller left
     * out (a chart draws SKY_PLOT_PASSES_MAX at most): counted in the
     * title and a note. */
    std::size_t left_out = 0;
};

/* Passes a sky plot draws at most: a crowded sky is thinned from 12
 * passes on, and each pass drawn has a row in the table below it. */
constexpr std::size_t SKY_PLOT_PASSES_MAX = 200;

/*
 * sky_plot_svg: the sky over one station as a polar chart, with one track
 * per pass.
 *
 * Given:
 *   chart   the station, the window's texts, the horizon mask, the passes
 * Returned:
 *   the SVG document (UTF-8)
 * Notes:
 *   1. Projection: azimuthal equidistant about the zenith. The zenith is
 *      the centre, the radius is proportional to the zenith distance (the
 *      horizon, elevation 0, is the circle of radius R, elevation e lies
 *      at R (90 - e) / 90), north is up and east is to the right as on a
 *      map (the chart says so). Elevation rings at 0, 30 and 60 degrees.
 *   2. Each pass has its own colour from a palette of ten (repeating after
 *      ten passes) and a number, "#n", which its label on the chart and
 *      its row in the table below the chart share. Visible parts are drawn
 *      thick, sunlit parts thin and shadowed parts dashed; a legend says
 *      so. AOS is an open circle, the culmination a dot, LOS an arrowhead
 *      in the direction of motion, and an end cut by the window a bar
 *      across the track.
 *   3. Labels are placed where they cover the fewest other labels,
 *      markers and tracks. A time text that would cover another label is
 *      left off the chart (the table has it) and a name shrinks to its
 *      number. A crowded sky (more than 12 passes drawn) is thinned as
 *      the timeline is: every time is left to the table, the highest
 *      passes are labelled first, and a name or number goes only where
 *      it covers no other label or mark; a note counts the tracks left
 *      unlabelled (each track's tooltip names its pass).
 *   4. An always-up satellite has bars at both ends of its track and no
 *      time texts on the chart (its ends are the window's); the table
 *      says "always up". A cut pass's table row says "up at" its text.
 *   5. Elevations above 90 degrees are drawn at the zenith; below the
 *      chart's edge, on the edge. Lines keep within 0.15 px of the
 *      projected samples (and of the great-circle arcs between them).
 *   6. No passes: the chart says "No passes in this window".
 *   7. With `shown`, only those passes are drawn and listed, and the
 *      title's count says "N of M passes".
 *   8. At most SKY_PLOT_PASSES_MAX passes are drawn (the first, in the
 *      order of `passes`, or of those shown): the title's count says
 *      "N of M passes" (M with left_out) and a note how many passes are
 *      not drawn and why.
 */
std::string sky_plot_svg(const sky_chart &chart);

/* ---------------------------------------------------------------------
 * Timeline
 * ------------------------------------------------------------------ */

/* An interval of time, MJD (UTC), start before end. */
struct mjd_span {
    double start_mjd;
    double end_mjd;
};

/* One pass: a bar from AOS to LOS. */
struct timeline_pass {
    double aos_mjd;              /* or the window's start when cut_start */
    double los_mjd;              /* or the window's end when cut_end */
    double max_el_deg;           /* culmination elevation, written on the bar */
    std::vector<mjd_span> visible;  /* the parts when it can be seen */
    bool cut_start = false;      /* up before the window's start */
    bool cut_end = false;        /* still up after the window's end */
};

/* A station: its name and its nights. */
struct timeline_station {
    std::string name;
    std::vector<mjd_span> dark;  /* Sun below the twilight elevation */
};

/* One row: one satellite over one station. */
struct timeline_row {
    std::string satellite;
    std::size_t station = 0;     /* index into timeline_chart::stations */
    std::vector<timeline_pass> passes;
    /* Texts written on the bars (and first in their tooltips) in place
     * of the culmination elevation: pass_labels[k] for passes[k], where
     * it exists and is not empty (a schedule's antenna row names the
     * satellite of each pass). */
    std::vector<std::string> pass_labels;
};

/* Rows the timeline shows when the caller sets no other limit. */
constexpr std::size_t TIMELINE_MAX_ROWS = 50;
/* Passes (bars) it draws at most when the caller sets no other limit:
 * a week of 50 busy rows. */
constexpr std::size_t TIMELINE_MAX_PASSES = 5000;

struct timeline_chart {
    std::string title;               /* empty: "Passes" */
    std::string window_start_text;   /* the window, as the subtitle shows it */
    std::string window_end_text;
    double start_mjd = 0.0;          /* the window, MJD (UTC) */
    double end_mjd = 0.0;
    /* The zone of the time axis: local time = UTC + utc_offset_seconds,
     * one offset for the whole window (a change of offset inside the
     * window is the caller's to avoid), and its label ("UTC", "CEST"). */
    int32_t utc_offset_seconds = 0;
    std::string zone_label = "UTC";
    double twilight_deg = -6.0;      /* for the legend: Sun below this at night */
    std::vector<timeline_station> stations;
    std::vector<timeline_row> rows;
    std::size_t max_rows = TIMELINE_MAX_ROWS;  /* rows shown at most */
    std::size_t max_passes = TIMELINE_MAX_PASSES;  /* bars drawn at most */
    /* What a caller that keeps only what the chart draws left out,
     * counted in the subtitle and the notes as if it were given: rows
     * after `rows` (beyond max_rows) and their passes, and passes of the
     * rows given after the first max_passes. */
    std::size_t more_rows = 0;
    std::size_t more_row_passes = 0;
    std::size_t more_passes = 0;
};

/*
 * timeline_svg: the window as a chart with one row per satellite and
 * station, each pass a bar from AOS to LOS.
 *
 * Given:
 *   chart   the window, the axis zone, the stations, the rows
 * Returned:
 *   the SVG document (UTF-8)
 * Notes:
 *   1. Rows keep the caller's order within each station; stations come in
 *      the order of their first row and each forms a group, labelled
 *      "SATELLITE @ STATION" when there is more than one station. The
 *      first max_rows rows (in the caller's order) are shown and a note
 *      below the chart counts those left out.
 *   2. x is linear in time: the window's start is the plot area's left
 *      edge, its end the right edge. Ticks fall on round local times
 *      (10 minutes to 12 hours, or whole days, whichever leaves room for
 *      their labels); local midnights carry the date, computed with
 *      ERFA's eraJd2cal.
 *   3. A pass is clipped to the window; a pass or visible part outside
 *      it, or with non-finite times, is left out. A bar is at least 1 px
 *      wide, a visible part at least 2 px (about its middle).
 *   4. The culmination elevation ("45°"), or the pass's label when it
 *      has one (pass_labels), is written on the bar when it fits; otherwise, highest passes first, beside the bar where
 *      nothing else is near, else centred over it on a pale ground where
 *      no other label is near, else left out (a note counts those; each
 *      bar's tooltip has its own). Where passes crowd, as on a week's
 *      chart, the highest pass of each series is labelled.
 *   5. A window that is empty or not finite gives a chart that says so.
 *   6. Of the rows shown, the first max_passes passes in time are drawn
 *      and a note counts the later ones left out (with more_passes).
 */
std::string timeline_svg(const timeline_chart &chart);

/* ---------------------------------------------------------------------
 * World map
 * ------------------------------------------------------------------ */

/* A place, degrees: latitude north positive, longitude east positive. */
struct lat_lon {
    double lat_deg;
    double lon_deg;
};

/* A closed ring of places: the area it bounds lies to the right of its
 * travel (clockwise seen from above), as in the TopoJSON of the world's
 * land; the last point joins the first. Consecutive points are joined
 * the short way round in longitude, so a ring may cross the 180th
 * meridian, and one that goes once round the Earth in longitude bounds
 * a polar cap: eastward, the south pole's; westward, the north pole's. */
using map_ring = std::vector<lat_lon>;

/* Land: outer rings and the rings of lakes inside them. */
struct map_land {
    std::vector<map_ring> rings;
};

struct map_station {
    std::string name;
    double lat_deg = 0.0;
    double lon_deg = 0.0;
};

struct map_satellite {
    std::string name;
    /* Ground tracks, each a line in time order (a line may cross the 180th
     * meridian, joined the short way round). For a smooth curve sample a
     * low orbit every minute or so (4 degrees of longitude). */
    std::vector<std::vector<lat_lon>> tracks;
    std::vector<std::vector<lat_lon>> past_tracks;  /* where it was: drawn fainter, dashed */
    std::vector<map_ring> footprints;  /* ground that sees it above the horizon */
    bool has_position = false;         /* a dot and the name where it is */
    lat_lon position{};
    bool sunlit = true;                /* the dot: filled when sunlit, hollow in shadow */
};

struct map_chart {
    std::string title;               /* empty: "World map" */
    std::string subtitle;            /* the time or window shown */
    const map_land *land = nullptr;  /* null: no coastlines */
    /* The night's edges: rings about the antisolar point, the terminator
     * first and then the ends of the twilights (night_ring), each
     * shaded darker inside than the one before. */
    std::vector<map_ring> night;
    bool has_sun = false;            /* the subsolar point, marked */
    lat_lon sun{};
    std::vector<map_station> stations;
    std::vector<map_satellite> satellites;  /* coloured from the palette in this order */
};

/*
 * world_map_svg: the Earth on a map with satellites, their ground tracks
 * and footprints, stations, the night and the Sun.
 *
 * Given:
 *   chart   the picture's content
 * Returned:
 *   the SVG document (UTF-8)
 * Notes:
 *   1. Projection: equirectangular (plate carree). The map is a nested
 *      <svg class="map-area"> whose x, y, width and height place it in
 *      the document and whose user units are degrees: x = longitude
 *      (-180 at the left edge, 180 at the right), y = -latitude (90 at
 *      the top, -90 at the bottom); it clips what lies outside. Markers
 *      and labels are drawn over it in document pixels at the projected
 *      places, so they keep their shape.
 *   2. Lines and rings that cross the 180th meridian are drawn across it
 *      (and again a turn of the Earth to the left or right, where that
 *      copy shows); a ring round a pole is closed along the map's top or
 *      bottom edge.
 *   3. Layers, bottom up: sea, land, night shading, graticule (every 30
 *      degrees), footprints, ground tracks, the Sun, stations,
 *      satellites, labels; then the legend and notes below the map.
 *   4. Labels: each station's name and each satellite's name beside its
 *      mark, satellites first, where they cover no other label or mark;
 *      a name that finds no free place is left out and a note counts
 *      those (each mark's tooltip names it). Satellites without a mark
 *      (a window's tracks) are named in a key below the legend, each
 *      with its colour.
 *   5. Non-finite places are left out (a line breaks there).
 */
std::string world_map_svg(const map_chart &chart);

} // namespace plot

#endif
