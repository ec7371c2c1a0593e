/*
 * landfile.h - the world's land for maps, read from TopoJSON.
 *
 * TopoJSON (the topology format of the d3 project, version 1) keeps
 * shared borders once, as arcs, and geometries as lists of arc indices;
 * a "transform" quantises the arcs' points and delta-encodes them. The
 * land polygons of Natural Earth in the project's data/ are such a file
 * (data/README.md).
 */
#ifndef LANDFILE_H
#define LANDFILE_H

#include <cstddef>
#include <string>

#include "plot.h"

constexpr size_t LAND_FILE_MAX = size_t{64} << 20;  /* bytes: 1:10m land is about 3 MB */
constexpr size_t LAND_POINTS_MAX = 20000000;        /* points of all rings at most */

/*
 * read_land_topojson: the rings of one object of a TopoJSON topology.
 *
 * Given:
 *   bytes    the file's text
 *   file     its name, for messages
 *   object   the name of the object under "objects" ("land")
 * Returned:
 *   out      the object's polygons as rings (outer rings and holes, in
 *            the file's order and orientation: the area to the right)
 *   message  on failure, "FILE: what is wrong"
 * Returned (function value):
 *   bool     true when the object was read
 * Notes:
 *   1. With a "transform" {scale: [sx, sy], translate: [tx, ty]}, each
 *      arc's positions are summed from its deltas and mapped to
 *      longitude x sx + tx, latitude y sy + ty; without one the
 *      positions are the places.
 *   2. An arc index i >= 0 takes arc i in its order, a negative one arc
 *      ~i (-1 - i) reversed; a ring joins its arcs, each arc's first
 *      point (the previous one's last) left out.
 *   3. The object may be a Polygon, a MultiPolygon or a
 *      GeometryCollection of them (collections nested at most 8 deep);
 *      other geometry types are skipped. Every index is checked, and at
 *      most LAND_POINTS_MAX points are made.
 */
bool read_land_topojson(const std::string &bytes, const std::string &file, const std::string &object,
                        plot::map_land *out, std::string *message);

/* read_land_file: read_text_input (at most LAND_FILE_MAX bytes), then
 * read_land_topojson of the object "land". */
bool read_land_file(const std::string &path, plot::map_land *out, std::string *message);

#endif
