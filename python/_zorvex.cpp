/*
 * _zorvex - the Python module's extension: the planner's core reached
 * from Python. It converts between Python's values and the core's and
 * calls the core; the package zorvex (python/zorvex) gives it the shape
 * Python users expect. Errors of the core arrive as ValueError (input)
 * or OSError (files) with the core's messages; the GIL is released
 * while the core computes.
 */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "constants.h"
#include "elementread.h"
#include "elements.h"
#include "magnitudes.h"
#include "passes_api.h"
#include "passrows.h"
#include "selection.h"
#include "stations.h"
#include "textlines.h"
#include "timetext.h"
#include "vxfiles.h"

namespace py = pybind11;

namespace {

// Fills the double cells that have no value, and is the default of max_mag, report_from and
// report_to when Python passes none of them.
const double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t NAT = std::numeric_limits<int64_t>::min();  /* numpy's "not a time" */

// Raises ValueError in Python. Because it never returns, model_of can end with a call to it and
// needs no return statement after it.
[[noreturn]] void bad_input(const std::string &message) { throw py::value_error(message); }

/* Files that cannot be read become OSError. */
struct file_error : std::exception {
    // The exception owns its text, so the pointer that what() gives stays good as long as the
    // exception lives.
    std::string message;
    explicit file_error(std::string m) : message(std::move(m)) {}
    const char *what() const noexcept override { return message.c_str(); }
};

/* The shortest text that reads back as `v`, as the command line would
 * be given it. */
std::string number_text(double v)
{
    // to_chars without a format gives the shortest digits that round-trip, whatever the locale:
    // 52.5 gives "52.5" and 10.0 gives "10". The longest double needs far fewer than 64
    // characters, so the error code is not looked at. No NUL is written, hence the length taken
    // from r.ptr.
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}

/* ---- Element sets ------------------------------------------------------ */

struct py_elements {
    // Holds either a VX.ORB record or an element set; e.family_record tells which. Code that reads
    // `set` or `record` tests that flag first, since the other half carries nothing for this
    // satellite.
    plan_elements e;
};

// Moves the sets out of the caller's vector in their order, so place i of the result is place i of
// the input. Only `set` is filled; family_record stays as plan_elements initialises it.
std::vector<py_elements> wrap(std::vector<element_set> &&sets)
{
    std::vector<py_elements> out;
    out.reserve(sets.size());
    for (element_set &s : sets) {
        py_elements p;
        p.e.set = std::move(s);
        out.push_back(std::move(p));
    }
    return out;
}

// True when the bytes begin with either of the two version marks. Fewer bytes than a mark has are
// never taken for VX.ORB, and that covers the empty head read_elements passes when it could not
// open the file.
bool is_vx_orb(const std::string &bytes)
{
    return bytes.size() >= static_cast<size_t>(ORB_VERSION_SIZE) &&
           (bytes.compare(0, ORB_VERSION_SIZE, ORB_VERSION) == 0 ||
            bytes.compare(0, ORB_VERSION_SIZE, OLD_ORB_VERSION) == 0);
}

/* The sets of `bytes` named `name`, in `format` ("" to recognise it). */
std::vector<py_elements> elements_of_text(const std::string &bytes, const std::string &name, const std::string &format,
                                          bool checksums)
{
    std::vector<element_set> sets;
    std::string message;
    bool ok = false;
    element_read_options options;
    options.verify_checksums = checksums;
    {
        // The readers work on C++ strings and vectors alone, so other Python threads may run
        // meanwhile. The failure is only noted in `ok` and `message`, and it is raised after this
        // block has taken the GIL back.
        py::gil_scoped_release free;
        if (format.empty()) {
            ok = read_element_text(bytes, name, &sets, nullptr, &message, options);
        } else {
            // A format name not listed here, "vx.orb" included, becomes element_format::unknown,
            // and read_element_text_as decides what to answer.
            element_format as = format == "tle"        ? element_format::tle
                                : format == "omm-csv"  ? element_format::omm_csv
                                : format == "omm-json" ? element_format::omm_json
                                : format == "omm-xml"  ? element_format::omm_xml
                                                       : element_format::unknown;
            ok = read_element_text_as(as, bytes, name, &sets, nullptr, &message, options);
        }
    }
    if (!ok) bad_input(message);
    // A reading that succeeds but finds no set is an error too, so Python never receives an empty
    // list from here. The VX.ORB and column readers keep the same rule.
    if (sets.empty()) bad_input(name + ": no element set in the file");
    return wrap(std::move(sets));
}

// The format picks the route. "vx.orb" goes to the VX.ORB reader without a look at the file, ""
// looks at the first bytes to decide, and any other name goes straight to the text readers. With
// "" the file is therefore opened twice, once for the look and once to be read.
std::vector<py_elements> read_elements(const std::string &path, const std::string &format, bool checksums)
{
    if (format == "vx.orb" || format.empty()) {
        std::string head;
        // A file that does not open here raises nothing yet. The head stays empty, the VX.ORB
        // branch is passed over, and read_text_input below meets the same file and reports its own
        // message as an OSError.
        FILE *f = format.empty() ? fopen(path.c_str(), "rb") : nullptr;
        if (f != nullptr) {
            char b[ORB_VERSION_SIZE];
            // fread's count becomes the length of the head, so a file shorter than the mark gives
            // a short head and no unset bytes of b are compared.
            head.assign(b, fread(b, 1, sizeof b, f));
            fclose(f);
        }
        if (format == "vx.orb" || is_vx_orb(head)) {
            std::vector<plan_elements> records;
            std::string message;
            if (!read_vx_orb(path, &records, &message)) {
                // The kind of error is told by the message alone. This text must stay equal to the
                // one read_vx_orb writes when it cannot open the file; if either wording changes,
                // a missing file arrives as ValueError instead of OSError.
                if (message == path + ": cannot open it") throw file_error(message);
                bad_input(message);
            }
            if (records.empty()) bad_input(path + ": no satellite in VX.ORB");
            std::vector<py_elements> out(records.size());
            for (size_t i = 0; i < records.size(); ++i) out[i].e = records[i];
            return out;
        }
    }
    std::string bytes, message;
    bool ok;
    {
        // Any failure of this step counts as a file error, whereas a fault in the contents is
        // found later by elements_of_text and becomes a ValueError. ELEMENT_FILE_MAX is passed as
        // the limit of the reading.
        py::gil_scoped_release free;
        ok = read_text_input(path, ELEMENT_FILE_MAX, &bytes, &message);
    }
    if (!ok) throw file_error(message);
    return elements_of_text(bytes, path, format, checksums);
}

/* Sets from columns: rows of OMM keyword values as text, read and
 * checked as the OMM readers read theirs. */
std::vector<py_elements> elements_of_columns(const std::vector<std::string> &keywords,
                                             const std::vector<std::vector<std::string>> &rows,
                                             const std::string &source)
{
    std::vector<int> ids;
    ids.reserve(keywords.size());
    // A keyword that is not recognised gets a negative number, and its column is skipped below, so
    // a table may carry extra columns without failing.
    for (const std::string &k : keywords) ids.push_back(vx::omm_keyword_of(k.data(), k.size()));
    std::vector<element_set> sets;
    for (size_t i = 0; i < rows.size(); ++i) {
        // A new record for each row, so a value missing in one row cannot be filled by the row
        // before it.
        vx::omm_record rec;
        int line = static_cast<int>(i) + 1;
        rec.start(source, line, 0);
        // Stops at the shorter of the two. With three keywords, a row of five cells gives its
        // first three, and a row of two leaves the third keyword unset for finish() to judge.
        for (size_t c = 0; c < ids.size() && c < rows[i].size(); ++c)
            if (ids[c] >= 0) rec.put(ids[c], rows[i][c], line);
        element_set e{};
        std::string fault;
        // The first row that fails ends the whole call; the sets already built from earlier rows
        // are dropped with it.
        if (!rec.finish(&e, &fault)) bad_input(fault);
        sets.push_back(std::move(e));
    }
    if (sets.empty()) bad_input(source + ": no element set in the columns");
    return wrap(std::move(sets));
}

/* ---- Stations ---------------------------------------------------------- */

struct py_station {
    // The place as it was given, in degrees and metres. The Python properties and the repr read
    // it, while the pass and look computations use `station`, which is prepared from it.
    station_site site{};
    plan_station station;  /* with the description's mask and min_el */
};

// Every station of this module is made here, whether typed in, read from a file or unpickled, so
// none skips the checks of plan_station_of_desc. The error names the station, as a file may hold
// many.
py_station station_of_desc(const station_desc &d)
{
    py_station s;
    s.site = d.site;
    std::string why;
    if (!plan_station_of_desc(d, &s.station, &why)) bad_input("station " + d.site.name + ": " + why);
    return s;
}

// For a station given by its place alone: mask and minimum elevation keep the defaults of
// station_desc.
py_station station_of_site(const station_site &site)
{
    station_desc d;
    d.site = site;
    return station_of_desc(d);
}

/* A station's mask as (azimuth, elevation) pairs, degrees. */
py::list mask_of(const py_station &s)
{
    // A new list at each call, so a caller who changes it does not change the station. Pickling
    // stores this same list.
    py::list out;
    for (const horizon_point &p : s.station.mask.points) out.append(py::make_tuple(p.az_deg, p.el_deg));
    return out;
}

py_station make_station(double lat, double lon, double height_m, const py::object &name)
{
    /* The same checks and messages as --at LAT,LON,HEIGHT_M,NAME, the
     * numbers written as Python writes them. */
    auto text_of = [](double v) { return py::cast<std::string>(py::repr(py::float_(v))); };
    // Python's repr reads back as the same double, so nothing is lost by going through text. For
    // example 52.5, 13.4 and 0.0 give "52.5,13.4,0.0", and the name "Roof" adds ",Roof".
    std::string text = text_of(lat) + "," + text_of(lon) + "," + text_of(height_m);
    // With None the fourth part is left off altogether, comma included, so the parser sees a
    // station without a name rather than one with an empty name.
    if (!name.is_none()) text += "," + py::cast<std::string>(name);
    station_site site;
    std::string message;
    if (!parse_station_argument(text, &site, &message)) bad_input(message);
    return station_of_site(site);
}

std::vector<py_station> read_stations(const std::string &path)
{
    std::vector<station_desc> descs;
    std::string message, bytes;
    // A file that cannot be read is an OSError, while text that cannot be understood is a
    // ValueError. One bad station fails the whole file, so a short list is never returned in
    // silence.
    if (!read_text_input(path, TEXT_LIST_MAX, &bytes, &message)) throw file_error(message);
    if (!read_station_descs(bytes, path, &descs, &message)) bad_input(message);
    std::vector<py_station> out;
    out.reserve(descs.size());
    for (const station_desc &d : descs) out.push_back(station_of_desc(d));
    return out;
}

/* ---- Times ------------------------------------------------------------- */

double mjd_of_text(const std::string &text, const std::string &option)
{
    double mjd = 0.0;
    std::string message;
    // `option` is the caller's name for the argument, put first so that the user sees which of
    // several times was refused.
    if (!parse_utc_time(text, &mjd, &message)) bad_input(option + ": " + message);
    return mjd;
}

// c_style and forcecast make pybind11 hand over a contiguous int64 array, copied if need be. That
// is why one flat index can walk an input of any shape. With per_second 1000, a count of 86400000
// is one day after the start of 1970, MJD 40588.
py::array_t<double> mjd_of_counts(const py::array_t<int64_t, py::array::c_style | py::array::forcecast> &counts,
                                  int64_t per_second)
{
    py::array_t<double> out(counts.request().shape);
    const int64_t *in = counts.data();
    double *o = out.mutable_data();
    py::ssize_t n = counts.size();
    bool nat = false;
    {
        py::gil_scoped_release free;
        for (py::ssize_t i = 0; i < n; ++i) {
            if (in[i] == NAT) {
                // Only noted here, because the GIL is released inside the loop. The error is
                // raised once, after the block, and the array is then discarded.
                nat = true;
                o[i] = NaN;
            } else {
                o[i] = mjd_of_unix_time(in[i], per_second);
            }
        }
    }
    if (nat) bad_input("a time is NaT (not a time)");
    return out;
}

/* ---- Passes ------------------------------------------------------------ */

orbit_model model_of(const std::string &model)
{
    // The names are matched exactly, capitals included; anything else is an error, with no default
    // model to fall back on.
    if (model == "sgp4") return orbit_model::sgp4;
    if (model == "zorvex") return orbit_model::zorvex;
    bad_input("model must be \"sgp4\" or \"zorvex\", not \"" + model + "\"");
}

// Satellite i is made from elements[i]. passes relies on this, since the satellite index of a pass
// is given to Python as an index into its own list. The first set that cannot be prepared for the
// model ends the call.
std::vector<plan_satellite> satellites_of(const std::vector<const py_elements *> &elements, orbit_model model)
{
    std::vector<plan_satellite> sats(elements.size());
    std::string message;
    for (size_t i = 0; i < elements.size(); ++i)
        if (!plan_satellite_for(elements[i]->e, model, &sats[i], &message)) bad_input(message);
    return sats;
}

int threads_of(const py::object &threads)
{
    // hardware_concurrency may answer 0 when the number is not known, so at least 1 is used. A
    // number the caller gives is passed on as it is; both callers then run check_pass_request on
    // the request that holds it.
    if (threads.is_none()) return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return py::cast<int>(threads);
}

/* The passes as columns: indices into the inputs, times as milliseconds
 * since 1970 (NaT where a pass has none), angles and the rest as the
 * core gives them; with the notes (old elements, failed satellites). */
/* What a pass list asks beyond the window and the pass rules: the
 * standard magnitudes by catalogue number (over the sets' own), the
 * brightness rule and the refraction. */
struct seeing_request {
    std::string magnitudes_file;         /* a magnitudes file, read first ("": none) */
    // Keyed by catalogue number. An entry also replaces a magnitude that the element set brought
    // along, not just one from the file.
    std::map<uint64_t, double> magnitudes;  /* over the file's */
    double max_mag = NaN;
    // Pressure and temperature are read only when this is true.
    bool refraction = false;
    double pressure_mbar = REFRACTION_STD_PRESSURE_MBAR;
    double temperature_c = REFRACTION_STD_TEMPERATURE_C;
};

/* The visible part's columns of the pass list (PASS_SKY_COLUMNS). */
struct part_columns {
    // The order is that of the points array in set(): index k stands for the same point in time,
    // az, el and mag and in the column names. A change in one place needs the same change in the
    // other.
    static constexpr const char *POINTS[] = {"start", "highest", "end", "brightest"};
    py::array_t<int64_t> count, time[4];
    py::array_t<double> az[4], el[4], mag[4];
    std::vector<std::string> start_edge, end_edge;

    // Sized for all passes at once. New numpy arrays hold arbitrary memory, so set() must be
    // called for every row from 0 to n - 1, as passes does; only the edge texts begin as empty
    // strings.
    explicit part_columns(py::ssize_t n) : count(n), start_edge(static_cast<size_t>(n)), end_edge(static_cast<size_t>(n))
    {
        for (int k = 0; k < 4; ++k) {
            time[k] = py::array_t<int64_t>(n);
            az[k] = py::array_t<double>(n);
            el[k] = py::array_t<double>(n);
            mag[k] = py::array_t<double>(n);
        }
    }
    void set(py::ssize_t i, const plan_pass &p)
    {
        count.mutable_at(i) = static_cast<int64_t>(p.parts.size());
        visible_part_cells c{};
        // The columns describe the longest visible part alone; the others show only in the count.
        // longest_visible_part is not called on an empty list, and c then stays zeroed.
        if (!p.parts.empty()) c = visible_part_cells_of(p.parts[longest_visible_part(p.parts)], p.flags);
        const visible_part_cells::point *points[] = {&c.start, &c.highest, &c.end, &c.brightest};
        for (int k = 0; k < 4; ++k) {
            // A point can be missing even where a part exists. Its time is then NaT and its angles
            // and magnitude NaN, so that no zero can be mistaken for a measured value.
            bool shown = !p.parts.empty() && points[k]->shown;
            time[k].mutable_at(i) = shown ? unix_ms_of_mjd(points[k]->t) : NAT;
            az[k].mutable_at(i) = shown ? points[k]->az : NaN;
            el[k].mutable_at(i) = shown ? points[k]->el : NaN;
            mag[k].mutable_at(i) = shown ? points[k]->mag : NaN;
        }
        // Without a visible part both edge texts stay empty, which keeps the two lists as long as
        // the other columns.
        if (!p.parts.empty()) {
            start_edge[static_cast<size_t>(i)] = c.start_edge;
            end_edge[static_cast<size_t>(i)] = c.end_edge;
        }
    }
    void put(py::dict *d) const
    {
        (*d)["visible_parts"] = count;
        for (int k = 0; k < 4; ++k) {
            // Each point gives four keys, for example "part_highest", "part_highest_az",
            // "part_highest_el" and "part_highest_mag". With the count and the two edges that
            // makes 19 columns.
            std::string name = std::string("part_") + POINTS[k];
            (*d)[name.c_str()] = time[k];
            (*d)[(name + "_az").c_str()] = az[k];
            (*d)[(name + "_el").c_str()] = el[k];
            (*d)[(name + "_mag").c_str()] = mag[k];
        }
        (*d)["part_start_edge"] = start_edge;
        (*d)["part_end_edge"] = end_edge;
    }
};

// Runs in a fixed order: the request is built and checked, the satellites are prepared, magnitudes
// are laid over them and checked, the search runs without the GIL, and the passes found are turned
// into columns. Bad input is therefore reported before the long computation starts.
py::dict passes(const std::vector<const py_elements *> &elements, const std::vector<const py_station *> &stations,
                double t0, double t1, const std::string &model, double horizon, double min_el, bool visible,
                double twilight, const py::object &threads, double report_from, double report_to,
                const seeing_request &seeing)
{
    pass_request r;
    r.plan.t0 = t0;
    r.plan.t1 = t1;
    r.plan.horizon_deg = horizon;
    r.plan.min_el_deg = min_el;
    r.plan.visible_only = visible;
    r.plan.twilight_deg = twilight;
    r.plan.max_mag = seeing.max_mag;
    r.threads = threads_of(threads);
    r.report_from = report_from;
    r.report_to = report_to;
    std::string message;
    // plan_refraction writes its result into r.plan, so it must come before check_pass_request and
    // before the search, which both take r.
    if (seeing.refraction && !plan_refraction(seeing.pressure_mbar, seeing.temperature_c, &r.plan, &message))
        bad_input(message);
    if (!check_pass_request(r, &message)) bad_input(message);
    if (elements.empty()) bad_input("no element set in the input files");
    if (stations.empty()) bad_input("no station given");
    std::vector<plan_satellite> sats = satellites_of(elements, model_of(model));
    std::vector<std::string> magnitude_notes;
    if (!seeing.magnitudes_file.empty()) {
        std::string bytes;
        std::vector<std::string> left_out;
        magnitude_table table;
        if (!read_text_input(seeing.magnitudes_file, MAGNITUDE_FILE_MAX, &bytes, &message)) throw file_error(message);
        if (!read_magnitude_text(bytes, seeing.magnitudes_file, &table, &left_out, &message)) bad_input(message);
        // Changes `sats` in place and gathers its remarks in magnitude_notes, which are put among
        // the warnings later.
        plan_put_magnitudes(table, left_out, seeing.magnitudes_file, &sats, &magnitude_notes);
    }
    // Comes after the file so that the caller's own values win: if the file gives 4.0 for number
    // 12345 and the map gives 3.5, the satellite is left with 3.5.
    for (plan_satellite &s : sats) {
        auto it = seeing.magnitudes.find(s.catalog_number);
        // Number 0 is passed over, so that an entry under key 0 cannot give its magnitude to
        // satellites that have no number.
        if (s.catalog_number != 0 && it != seeing.magnitudes.end()) s.std_mag = it->second;
    }
    // Must follow both sources of magnitudes, because it judges the values the satellites end up
    // with against the rules in the plan.
    if (!check_pass_magnitudes(sats, r.plan, &message)) bad_input(message);
    std::vector<plan_station> sts;
    sts.reserve(stations.size());
    // Copied in the caller's order, since the station index of a pass must also fit the list given
    // from Python.
    for (const py_station *s : stations) sts.push_back(s->station);

    std::vector<plan_pass> found;
    std::vector<plan_satellite_failure> failures;
    std::vector<std::string> notes;
    {
        // From here to the end of the block no Python object may be touched, and that includes the
        // callback given to plan_passes. The arrays and notes for Python are made after it.
        py::gil_scoped_release free;
        // The age of the elements is judged at t0, the start of the window, and not at
        // report_from. Its warning stands before the notes on magnitudes.
        std::string old = element_age_warning(sats, t0);
        if (!old.empty()) notes.push_back(old);
        notes.insert(notes.end(), magnitude_notes.begin(), magnitude_notes.end());
        plan_passes(sats, sts, r,
                    [&found](const plan_pass *p, size_t n) {
                        // Adds each batch to the end of `found` without a lock, so it relies on
                        // plan_passes not running the callback in two threads at once.
                        found.insert(found.end(), p, p + n);
                        return true;
                    },
                    &failures);
    }
    std::vector<std::string> failed;
    failed.reserve(failures.size());
    // A satellite that fails does not raise an error. It becomes a line under "failures", beside
    // the passes of the others, so a caller must look there to know that the list is complete.
    for (const plan_satellite_failure &f : failures) failed.push_back(plan_failure_note(sats[f.sat], f));

    auto n = static_cast<py::ssize_t>(found.size());
    py::array_t<int64_t> sat(n), station(n), aos(n), tca(n), los(n), vis_start(n), vis_end(n);
    py::array_t<double> aos_az(n), tca_el(n), tca_az(n), los_az(n), duration(n), sunlit(n);
    py::array_t<uint32_t> flags(n);
    py::array_t<double> aos_mjd(n), std_mag(n), sun_el(n), moon_el(n), moon_fraction(n);
    part_columns parts(n);
    std::vector<std::string> flag_text(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        const plan_pass &p = found[i];
        auto k = static_cast<py::ssize_t>(i);
        sat.mutable_at(k) = static_cast<int64_t>(p.sat);
        station.mutable_at(k) = static_cast<int64_t>(p.station);
        aos.mutable_at(k) = unix_ms_of_mjd(p.aos.t);
        tca.mutable_at(k) = unix_ms_of_mjd(p.tca.t);
        los.mutable_at(k) = unix_ms_of_mjd(p.los.t);
        // visible_start and visible_end are read only when p.visible is set; otherwise both
        // columns hold NaT.
        vis_start.mutable_at(k) = p.visible ? unix_ms_of_mjd(p.visible_start) : NAT;
        vis_end.mutable_at(k) = p.visible ? unix_ms_of_mjd(p.visible_end) : NAT;
        aos_az.mutable_at(k) = p.aos.az_deg;
        tca_el.mutable_at(k) = p.tca.el_deg;
        tca_az.mutable_at(k) = p.tca.az_deg;
        los_az.mutable_at(k) = p.los.az_deg;
        duration.mutable_at(k) = p.duration_s;
        sunlit.mutable_at(k) = p.sunlit_fraction;
        flags.mutable_at(k) = p.flags;
        // Repeats the rise time as the core's own double. The aos column holds whole milliseconds,
        // while a double near MJD 60000 steps by about 0.6 microseconds, so this one is finer for
        // sorting or comparing.
        aos_mjd.mutable_at(k) = p.aos.t;
        flag_text[i] = plan_flags_text(p.flags);
        parts.set(k, p);
        // Taken from `sats` after the file and the map have been applied, so it is the magnitude
        // the search used.
        std_mag.mutable_at(k) = sats[p.sat].std_mag;
        sun_el.mutable_at(k) = p.sun_el_deg;
        moon_el.mutable_at(k) = p.moon_el_deg;
        moon_fraction.mutable_at(k) = p.moon_fraction;
    }
    std::vector<std::string> sat_names, station_names;
    std::vector<uint64_t> catalog;
    // One entry for each satellite asked for, even without a pass, so that the values in the "sat"
    // column work as indices into these lists.
    for (const plan_satellite &s : sats) {
        sat_names.push_back(s.name);
        catalog.push_back(s.catalog_number);
    }
    for (const plan_station &s : sts) station_names.push_back(s.name);

    py::dict d;
    d["sat"] = sat;
    d["station"] = station;
    d["aos"] = aos;
    d["aos_az"] = aos_az;
    d["tca"] = tca;
    d["tca_el"] = tca_el;
    d["tca_az"] = tca_az;
    d["los"] = los;
    d["los_az"] = los_az;
    d["duration_s"] = duration;
    d["sunlit_fraction"] = sunlit;
    d["visible_start"] = vis_start;
    d["visible_end"] = vis_end;
    d["flag_bits"] = flags;
    d["flags"] = flag_text;
    parts.put(&d);
    d["std_mag"] = std_mag;
    d["sun_el"] = sun_el;
    d["moon_el"] = moon_el;
    d["moon_fraction"] = moon_fraction;
    d["aos_mjd"] = aos_mjd;
    d["satellite_names"] = sat_names;
    d["catalog_numbers"] = catalog;
    d["station_names"] = station_names;
    d["warnings"] = notes;
    d["failures"] = failed;
    return d;
}

/* A standard magnitude the caller gives: a number within the magnitudes
 * file's range, else ValueError "WHAT: magnitude ... out of range". */
double check_magnitude(const py::handle &value, const std::string &what)
{
    std::string why;
    double m = 0.0;
    // The value is turned into text first, so the number 4.5 and the string "4.5" pass through the
    // same parser and get the same messages.
    if (!parse_standard_magnitude(py::str(value), &m, &why)) bad_input(what + ": " + why);
    return m;
}

/* The checks of a request, before it is cut into tasks. */
void check_request(double t0, double t1, double horizon, double min_el, double twilight, const py::object &threads)
{
    // Only the values given here are checked; visibility, magnitude limit, refraction and report
    // limits stay at their defaults. passes makes the full check again on its own request. Nothing
    // is returned on success.
    pass_request r;
    r.plan.t0 = t0;
    r.plan.t1 = t1;
    r.plan.horizon_deg = horizon;
    r.plan.min_el_deg = min_el;
    r.plan.twilight_deg = twilight;
    r.threads = threads_of(threads);
    std::string message;
    if (!check_pass_request(r, &message)) bad_input(message);
}

/* ---- States and views -------------------------------------------------- */

using time_array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Works with SGP4 whatever model is used elsewhere. Positions and velocities have the shape
// (satellites, times, 3) and the error codes (satellites, times); times of any shape are read as
// one flat row.
py::tuple ephemeris(const std::vector<const py_elements *> &elements, const time_array &times)
{
    std::vector<plan_satellite> sats = satellites_of(elements, orbit_model::sgp4);
    auto ns = static_cast<py::ssize_t>(sats.size()), nt = times.size();
    py::array_t<double> r({ns, nt, py::ssize_t{3}}), v({ns, nt, py::ssize_t{3}});
    py::array_t<int32_t> e({ns, nt});
    const double *t = times.data();
    double *rp = r.mutable_data(), *vp = v.mutable_data();
    int32_t *ep = e.mutable_data();
    {
        py::gil_scoped_release free;
        for (py::ssize_t i = 0; i < ns; ++i)
            for (py::ssize_t j = 0; j < nt; ++j) {
                sgp4_state st = sgp4_propagate_mjd(sats[static_cast<size_t>(i)].sgp4, t[j]);
                // With 10 times, satellite 2 at time 3 has its error code at 2 * 10 + 3 = 23 and
                // its three components at 69, 70 and 71.
                py::ssize_t k = (i * nt + j) * 3;
                ep[i * nt + j] = st.error;
                for (int c = 0; c < 3; ++c) {
                    // A failure spoils its own sample only: the code is kept in e, the vectors
                    // become NaN, and the loop goes on to the next time.
                    rp[k + c] = st.error == SGP4_OK ? st.r[c] : NaN;
                    vp[k + c] = st.error == SGP4_OK ? st.v[c] : NaN;
                }
            }
    }
    return py::make_tuple(r, v, e);
}

py::tuple look(const std::vector<const py_elements *> &elements, const py_station &station, const time_array &times,
               const std::string &model)
{
    std::vector<plan_satellite> sats = satellites_of(elements, model_of(model));
    auto ns = static_cast<py::ssize_t>(sats.size()), nt = times.size();
    py::array_t<double> az({ns, nt}), el({ns, nt}), range({ns, nt}), rate({ns, nt});
    const double *t = times.data();
    double *a = az.mutable_data(), *e = el.mutable_data(), *rg = range.mutable_data(), *rr = rate.mutable_data();
    {
        py::gil_scoped_release free;
        for (py::ssize_t i = 0; i < ns; ++i) {
            // Built once for each satellite, outside the loop over times, and then asked for every
            // time in the order given.
            plan_viewer viewer(sats[static_cast<size_t>(i)], station.station);
            for (py::ssize_t j = 0; j < nt; ++j) {
                plan_view view{};
                py::ssize_t k = i * nt + j;
                if (viewer.at(t[j], &view, nullptr, nullptr, true)) {
                    a[k] = view.az_deg;
                    e[k] = view.el_deg;
                    rg[k] = view.range_km;
                    rr[k] = view.range_rate_km_s;
                } else {
                    // NaN in all four arrays is the only sign of failure here; unlike ephemeris,
                    // no error code is returned.
                    a[k] = e[k] = rg[k] = rr[k] = NaN;
                }
            }
        }
    }
    return py::make_tuple(az, el, range, rate);
}

/* ---- Pickling ---------------------------------------------------------- */

py::tuple elements_state(const py_elements &p)
{
    // The first entry tells the two forms apart. A VX.ORB record is stored as its raw memory, so
    // the pickle fits only a program in which the record has the same layout and byte order.
    if (p.e.family_record)
        return py::make_tuple(true, py::bytes(reinterpret_cast<const char *>(&p.e.record), sizeof p.e.record));
    const element_set &s = p.e.set;
    // These 20 entries are read back by position in elements_from_state. A field added, removed or
    // moved here needs the same change there, and in the size it expects.
    return py::make_tuple(false, s.name, s.object_id, s.catalog_number, std::string(1, s.classification),
                          s.ephemeris_type, s.element_set_no, s.rev_at_epoch, s.epoch_mjd, s.mean_motion,
                          s.eccentricity, s.inclination, s.raan, s.arg_perigee, s.mean_anomaly, s.mean_motion_dot,
                          s.mean_motion_ddot, s.bstar, s.file, s.line);
}

py_elements elements_from_state(const py::tuple &t)
{
    py_elements p;
    if (t.empty()) throw std::runtime_error("bad element set state");
    if (py::cast<bool>(t[0])) {
        std::string b = py::cast<std::string>(t[1]);
        // The length must match exactly before memcpy, or a shorter string would be read past its
        // end.
        if (b.size() != sizeof p.e.record) throw std::runtime_error("bad element set state");
        p.e.family_record = true;
        memcpy(&p.e.record, b.data(), sizeof p.e.record);
        return p;
    }
    if (t.size() != 20) throw std::runtime_error("bad element set state");
    element_set &s = p.e.set;
    s.name = py::cast<std::string>(t[1]);
    s.object_id = py::cast<std::string>(t[2]);
    s.catalog_number = py::cast<uint64_t>(t[3]);
    // at() throws on an empty string, where plain indexing would quietly give a NUL as the
    // classification.
    s.classification = py::cast<std::string>(t[4]).at(0);
    s.ephemeris_type = py::cast<int>(t[5]);
    s.element_set_no = py::cast<int>(t[6]);
    s.rev_at_epoch = py::cast<int64_t>(t[7]);
    s.epoch_mjd = py::cast<double>(t[8]);
    s.mean_motion = py::cast<double>(t[9]);
    s.eccentricity = py::cast<double>(t[10]);
    s.inclination = py::cast<double>(t[11]);
    s.raan = py::cast<double>(t[12]);
    s.arg_perigee = py::cast<double>(t[13]);
    s.mean_anomaly = py::cast<double>(t[14]);
    s.mean_motion_dot = py::cast<double>(t[15]);
    s.mean_motion_ddot = py::cast<double>(t[16]);
    s.bstar = py::cast<double>(t[17]);
    s.file = py::cast<std::string>(t[18]);
    s.line = py::cast<int>(t[19]);
    return p;
}

/* A field of a set, or of the record's (angles in degrees). */
double field(const py_elements &p, double element_set::*f, double sat_record::*r, bool angle)
{
    // A set already holds its angles in degrees, so `angle` matters only for a record, which holds
    // radians: an inclination of 0.9 rad is returned as about 51.57 degrees.
    if (!p.e.family_record) return p.e.set.*f;
    return angle ? p.e.record.*r * RADIANS_TO_DEGREES : p.e.record.*r;
}

/* One satellite per catalogue number, as vxpass takes its inputs: the
 * places of the sets kept (the newest epoch of each number where its
 * first set stood, or every distinct epoch) and the warning line. VX.ORB
 * records carry no number and are all kept. */
py::tuple newest_epochs(const std::vector<const py_elements *> &elements, bool all_epochs)
{
    std::vector<element_set> sets;
    sets.reserve(elements.size());
    for (const py_elements *p : elements) {
        // Only the number and the epoch are copied, as the choice is made from those. A VX.ORB
        // record leaves the number at 0.
        element_set s{};
        if (!p->e.family_record) {
            s.catalog_number = p->e.set.catalog_number;
            s.epoch_mjd = p->e.set.epoch_mjd;
        }
        sets.push_back(std::move(s));
    }
    std::vector<size_t> picks = newest_epoch_picks(sets, all_epochs);
    // The picks are places in `elements`, because `sets` was built in the same order. The
    // difference in size is the number left out: with 5 sets and 3 picks the note speaks of 2.
    return py::make_tuple(picks, left_out_sets_note(sets.size() - picks.size(), all_epochs, "all_epochs=True"));
}

} // namespace

PYBIND11_MODULE(_zorvex, m)
{
    m.doc() = "The planner's core for the zorvex package (use zorvex, not this module).";
    // As a subclass of OSError, it is caught by an ordinary "except OSError" in Python.
    py::register_exception<file_error>(m, "FileError", PyExc_OSError);

    py::class_<py_elements>(m, "ElementSet", "One element set: from element files (two-line sets, OMM) or VX.ORB.")
        .def_property_readonly("name", [](const py_elements &p) {
            // A record's name is worked out by the planner's own conversion at each access, so it
            // agrees with the name a pass list shows for the same record.
            return p.e.family_record ? plan_satellite_of_record(p.e.record).name : p.e.set.name;
        })
        .def_property_readonly("catalog_number", [](const py_elements &p) -> py::object {
            // None rather than 0, so that Python code cannot mistake the lack of a number for a
            // number.
            if (p.e.family_record) return py::none();
            return py::int_(p.e.set.catalog_number);
        })
        .def_property_readonly("object_id", [](const py_elements &p) -> py::object {
            if (p.e.family_record) return py::none();
            return py::str(p.e.set.object_id);
        })
        .def_property_readonly("epoch_mjd", [](const py_elements &p) {
            return p.e.family_record ? p.e.record.epoch : p.e.set.epoch_mjd;
        })
        .def_property_readonly("epoch_ms", [](const py_elements &p) {
            return unix_ms_of_mjd(p.e.family_record ? p.e.record.epoch : p.e.set.epoch_mjd);
        })
        .def_property_readonly("mean_motion", [](const py_elements &p) {
            return field(p, &element_set::mean_motion, &sat_record::mean_motion, false);
        })
        .def_property_readonly("eccentricity", [](const py_elements &p) {
            return field(p, &element_set::eccentricity, &sat_record::eccentricity, false);
        })
        .def_property_readonly("inclination", [](const py_elements &p) {
            return field(p, &element_set::inclination, &sat_record::inclination, true);
        })
        .def_property_readonly("raan", [](const py_elements &p) {
            return field(p, &element_set::raan, &sat_record::raan, true);
        })
        .def_property_readonly("arg_perigee", [](const py_elements &p) {
            return field(p, &element_set::arg_perigee, &sat_record::arg_perigee, true);
        })
        .def_property_readonly("mean_anomaly", [](const py_elements &p) {
            return field(p, &element_set::mean_anomaly, &sat_record::mean_anomaly, true);
        })
        .def_property_readonly("bstar", [](const py_elements &p) -> py::object {
            if (p.e.family_record) return py::none();
            return py::float_(p.e.set.bstar);
        })
        .def_property_readonly("mean_motion_dot", [](const py_elements &p) -> py::object {
            // The record stores a float, and widening shows its true value: a stored 0.1 appears
            // as 0.10000000149011612.
            if (p.e.family_record) return py::float_(static_cast<double>(p.e.record.decay));
            return py::float_(p.e.set.mean_motion_dot);
        })
        .def_property_readonly("source", [](const py_elements &p) -> py::object {
            if (p.e.family_record) return py::str("VX.ORB");
            return py::str(p.e.set.file + ":" + std::to_string(p.e.set.line));
        })
        .def_property_readonly("family_record", [](const py_elements &p) { return p.e.family_record; })
        .def("__repr__", [](const py_elements &p) {
            std::string name = p.e.family_record ? plan_satellite_of_record(p.e.record).name : p.e.set.name;
            std::string number = p.e.family_record ? "VX.ORB" : std::to_string(p.e.set.catalog_number);
            double epoch = p.e.family_record ? p.e.record.epoch : p.e.set.epoch_mjd;
            return "ElementSet('" + name + "', " + number + ", epoch " + iso_time_text(epoch, 3) + ")";
        })
        .def(py::pickle([](const py_elements &p) { return elements_state(p); },
                        [](const py::tuple &t) { return elements_from_state(t); }));

    py::class_<py_station>(m, "Station", "A ground station on the WGS-84 ellipsoid.")
        .def(py::init(&make_station), py::arg("lat"), py::arg("lon"), py::arg("height_m") = 0.0,
             py::arg("name") = py::none())
        .def_property_readonly("name", [](const py_station &s) { return s.site.name; })
        .def_property_readonly("lat", [](const py_station &s) { return s.site.lat_deg; })
        .def_property_readonly("lon", [](const py_station &s) { return s.site.lon_deg; })
        .def_property_readonly("height_m", [](const py_station &s) { return s.site.height_m; })
        .def_property_readonly("mask", &mask_of)
        .def_property_readonly("min_el", [](const py_station &s) { return s.station.min_el_deg; })
        .def("__repr__", [](const py_station &s) {
            return "Station(" + number_text(s.site.lat_deg) + ", " + number_text(s.site.lon_deg) + ", " +
                   number_text(s.site.height_m) + ", '" + s.site.name + "')";
        })
        .def("__eq__", [](const py_station &a, const py_station &b) {
            auto same_mask = [](const horizon_mask &x, const horizon_mask &y) {
                // The sizes are compared first because std::equal, in this form, reads as many
                // points from y as x has.
                return x.points.size() == y.points.size() &&
                       std::equal(x.points.begin(), x.points.end(), y.points.begin(),
                                  [](const horizon_point &p, const horizon_point &q) {
                                      return p.az_deg == q.az_deg && p.el_deg == q.el_deg;
                                  });
            };
            // Numbers are compared exactly, with no tolerance. The file and line a station came
            // from are left out, so the same station read from two files is equal.
            return a.site.name == b.site.name && a.site.lat_deg == b.site.lat_deg && a.site.lon_deg == b.site.lon_deg &&
                   a.site.height_m == b.site.height_m && same_mask(a.station.mask, b.station.mask) &&
                   a.station.min_el_deg == b.station.min_el_deg;
        })
        .def(py::pickle(
            [](const py_station &s) {
                // The file and line are kept so that they survive a copy to another process. The
                // order must match the reading below.
                return py::make_tuple(s.site.lat_deg, s.site.lon_deg, s.site.height_m, s.site.name, s.site.file,
                                      s.site.line, mask_of(s), s.station.min_el_deg);
            },
            [](const py::tuple &t) {
                station_desc d;
                d.site.lat_deg = py::cast<double>(t[0]);
                d.site.lon_deg = py::cast<double>(t[1]);
                d.site.height_m = py::cast<double>(t[2]);
                d.site.name = py::cast<std::string>(t[3]);
                d.site.file = py::cast<std::string>(t[4]);
                d.site.line = py::cast<long>(t[5]);
                // A tuple without the last two entries is accepted as well; the station then has
                // the default mask and minimum elevation.
                if (t.size() > 7) {
                    for (const py::handle &p : py::cast<py::list>(t[6])) {
                        py::tuple pair = py::cast<py::tuple>(p);
                        d.mask.points.push_back({py::cast<double>(pair[0]), py::cast<double>(pair[1])});
                    }
                    d.min_el_deg = py::cast<double>(t[7]);
                    // A minimum of -90 degrees or less means that none was set, as no direction
                    // lies lower. So 5.0 is restored as a minimum, while -90.0 leaves has_min_el
                    // false.
                    d.has_min_el = d.min_el_deg > -90.0;
                }
                // Goes through the usual preparation, so derived values are computed afresh and a
                // damaged pickle meets the same checks as typed input.
                return station_of_desc(d);
            }));

    m.def("read_elements", &read_elements, py::arg("path"), py::arg("format"), py::arg("checksums") = true);
    // `text` is a std::string in C++, so Python may pass bytes as they are, or a str, which
    // arrives as UTF-8.
    m.def("elements_of_text", &elements_of_text, py::arg("text"), py::arg("name"), py::arg("format"),
          py::arg("checksums") = true);
    m.def("elements_of_columns", &elements_of_columns, py::arg("keywords"), py::arg("rows"), py::arg("source"));
    m.def("read_stations", &read_stations, py::arg("path"));
    m.def("mjd_of_text", &mjd_of_text, py::arg("text"), py::arg("option"));
    m.def("mjd_of_counts", &mjd_of_counts, py::arg("counts"), py::arg("per_second"));
    m.def(
        "passes",
        [](const std::vector<const py_elements *> &elements, const std::vector<const py_station *> &stations,
           double t0, double t1, const std::string &model, double horizon, double min_el, bool visible,
           double twilight, const py::object &threads, double report_from, double report_to,
           const std::string &magnitudes_file, const std::map<uint64_t, double> &magnitudes, double max_mag,
           bool refraction, double pressure, double temperature) {
            // Filled by position, so the order must follow the members of seeing_request. Pressure
            // and temperature are both doubles, and swapping them would compile without an error.
            seeing_request seeing{magnitudes_file, magnitudes, max_mag, refraction, pressure, temperature};
            return passes(elements, stations, t0, t1, model, horizon, min_el, visible, twilight, threads, report_from,
                          report_to, seeing);
        },
        py::arg("elements"), py::arg("stations"), py::arg("t0"), py::arg("t1"), py::arg("model"), py::arg("horizon"),
        py::arg("min_el"), py::arg("visible"), py::arg("twilight"), py::arg("threads"), py::arg("report_from") = NaN,
        py::arg("report_to") = NaN, py::arg("magnitudes_file") = std::string(),
        py::arg("magnitudes") = std::map<uint64_t, double>{}, py::arg("max_mag") = NaN,
        py::arg("refraction") = false, py::arg("pressure") = REFRACTION_STD_PRESSURE_MBAR,
        py::arg("temperature") = REFRACTION_STD_TEMPERATURE_C);
    m.def("newest_epochs", &newest_epochs, py::arg("elements"), py::arg("all_epochs"));
    m.def("check_magnitude", &check_magnitude, py::arg("value"), py::arg("what"));
    m.def("check_request", &check_request, py::arg("t0"), py::arg("t1"), py::arg("horizon"), py::arg("min_el"),
          py::arg("twilight"), py::arg("threads"));
    m.def("ephemeris", &ephemeris, py::arg("elements"), py::arg("times"));
    m.def("look", &look, py::arg("elements"), py::arg("station"), py::arg("times"), py::arg("model"));
    // The function is called on the spot, once at import, and the result is a plain list. Entry i
    // is the name of keyword number i.
    m.attr("OMM_KEYWORDS") = [] {
        std::vector<std::string> k;
        k.reserve(vx::OMM_KEYWORD_COUNT);
        for (int i = 0; i < vx::OMM_KEYWORD_COUNT; ++i) k.emplace_back(vx::omm_keyword_name(i));
        return k;
    }();
}
