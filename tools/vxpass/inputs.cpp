/*
 * inputs - the satellites, stations and window a request names.
 */
#include "vxpass.h"

#include "passes_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "constants.h"
#include "elementage.h"
#include "elements.h"
#include "selection.h"
#include "stationdesc.h"
#include "stations.h"
#include "textparse.h"
#include "timetext.h"
#include "vxfiles.h"
#include "vxsearch.h"

namespace vxpass {

namespace {

/* The satellites -s and --select ask for (none: all). */
bool selection_of(const request &r, sat_selection *selection, std::string *message)
{
    // The -s entries go in before those of the selection files, and the first entry refused stops
    // the run with its message.
    for (const std::string &s : r.sats) {
        std::string t = vx::trim(s);
        // After trimming, an entry of digits alone is a catalogue number and anything else is a
        // name: "25544" selects by number, "NOAA 19" by name. The empty second argument stands
        // where a selection file would give an entry's place.
        if (vx::all_digits(t)) {
            if (!selection->add_catalog_number(t, "", message)) return false;
        } else {
            selection->add_name(t);
        }
    }
    for (const std::string &path : r.select_files)
        if (!read_selection_file(path, selection, message)) return false;
    return true;
}

// Runs as a pipeline: the selection is built first, so a bad one fails before any element file is
// opened; sets from files and then from sources pass through one filter; the epochs are thinned;
// what is left becomes planner satellites.
bool from_element_files(const request &r, orbit_model model, inputs *in, std::string *message)
{
    sat_selection selection;
    if (!selection_of(r, &selection, message)) return false;
    /* Each set is taken or dropped as it is read: a large file costs the
     * satellites picked, not all of its sets. */
    std::vector<element_set> taken;
    auto take = [&](element_set &&e) {
        // An empty selection means no restriction, so it has to be tested first: takes() is asked
        // only when there is something to match.
        if (selection.empty() || selection.takes(e)) taken.push_back(std::move(e));
    };
    for (const std::string &file : r.element_files)
        if (!read_element_file(file, take, nullptr, message)) return false;
    std::vector<element_set> fetched;
    if (!load_source_sets(r, &fetched, &in->warnings, message)) return false;
    for (element_set &e : fetched) take(std::move(e));
    // Asked only after both files and sources have gone through the filter, since a selected
    // satellite may come from either. Only the first missing entry is reported.
    std::vector<std::string> missing = selection.missing();
    if (!missing.empty()) {
        *message = missing.front();
        return false;
    }
    // Works on the sets of all inputs together, so two sets of one satellite in different files
    // are weighed against each other. It has to come before the loop below, which turns every
    // remaining set into a satellite of the plan.
    std::string note = left_out_sets_note(keep_newest_epochs(&taken, r.all_epochs), r.all_epochs, "--all-epochs");
    if (!note.empty()) in->warnings.push_back(note);
    for (const element_set &e : taken) in->sats.push_back(plan_satellite_of(e, model));
    return true;
}

/* A --db file that the family's loader would read in part: a directory,
 * or more bytes than a VX.ORB of its layout holds. */
bool db_misfit(const std::string &path, FILE *f, std::string *message)
{
    // True means the file is refused and the message is set. False also covers the cases this
    // check cannot judge, which are left to the loader: a failed fstat, something other than a
    // regular file such as a pipe, or a file too short to hold a version.
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        *message = path + ": a directory, not a VX.ORB";
        return true;
    }
    char version[ORB_VERSION_SIZE] = {};
    // pread leaves the file position alone, so the loader still starts at the first byte of the
    // same stream.
    if (!S_ISREG(st.st_mode) || pread(fileno(f), version, sizeof version, 0) != static_cast<ssize_t>(sizeof version))
        return false;
    // The leading version bytes choose the limit: the old version gets the old layout's size, and
    // any other gets the current one. A file of exactly that size passes; one byte more is
    // refused.
    long most = memcmp(version, OLD_ORB_VERSION, sizeof version) == 0 ? OLD_ORB_FILE_SIZE : ORB_FILE_SIZE;
    if (st.st_size > most) {
        *message = path + ": larger than " + std::to_string(most) + " bytes, the size of a VX.ORB of its layout";
        return true;
    }
    return false;
}

/* Lower-case copy of at most `n` characters of a text. */
std::string lowered(const char *text, size_t n)
{
    // strnlen stops at n, so a fixed-width record field filled to its last byte, with no
    // terminating null, is not read past its end.
    std::string s(text, strnlen(text, n));
    for (char &c : s) c = ascii_lower(c);
    return s;
}

bool from_database(const request &r, inputs *in, std::string *message)
{
    // Records are addressed by slot number, and the loop below tells an unused slot by its empty
    // name, so the whole table is cleared before loading.
    std::vector<sat_record> table(MAXSAT);
    for (sat_record &s : table) clear_sat(&s);
    db_result loaded;
    if (!r.db.empty()) {
        bool unopenable = false;
        FILE *f = open_data_file(r.db.c_str(), &unopenable);
        if (f == nullptr) {
            *message = r.db + ": cannot open it";
            return false;
        }
        if (db_misfit(r.db, f, message)) {
            fclose(f);
            return false;
        }
        loaded = load_elements_stream(f, table.data());
    } else {
        loaded = load_elements_file(table.data());
    }
    if (loaded.status != db_status::ok) {
        // Trailing newlines of the loader's text are dropped, because the text is placed after the
        // file's name in a one-line message.
        std::string what = loaded.message;
        while (!what.empty() && what.back() == '\n') what.pop_back();
        *message = (r.db.empty() ? std::string("VX.ORB") : r.db) + ": " + what;
        if (loaded.status == db_status::missing)
            *message = "no element file given and no VX.ORB found at " + vx_search_text("VX.ORB") +
                       "; --db FILE names one";
        return false;
    }
    /* VX.ORB keeps names alone: every entry of the selection, a
     * catalogue number too, is matched against them. */
    sat_selection selection;
    if (!selection_of(r, &selection, message)) return false;
    const std::vector<selection_item> &items = selection.items();
    std::vector<std::string> wanted;
    wanted.reserve(items.size());
    // An item without a name was given as a number, so its decimal text is what gets compared with
    // the names: 25544 matches only a satellite named "25544".
    for (const selection_item &item : items)
        wanted.push_back(item.name.empty() ? std::to_string(item.catalog_number) : item.name);
    std::string group = lowered(r.group.c_str(), r.group.size());
    // Runs parallel to items and wanted: asked[k] records that some satellite matched entry k.
    std::vector<bool> asked(items.size(), false);
    for (int i = FIRSTSAT; i < MAXSAT; ++i) {
        const sat_record &s = table[static_cast<size_t>(i)];
        if (s.name[0] == '\0') continue;
        // With neither names nor a group, everything is taken. With both, the result is the union:
        // a satellite is taken if its name matches or its group does.
        bool take = items.empty() && group.empty();
        // The loop does not stop at the first match, because two entries may name the same
        // satellite and each has to be marked in asked, or the check at the end would refuse the
        // second. The satellite is still added once.
        for (size_t k = 0; k < items.size(); ++k)
            if (vx::same_name_nocase(s.name, sat_name_len(&s), wanted[k].data(), wanted[k].size())) {
                take = true;
                asked[k] = true;
            }
        if (!group.empty() && sat_in_group(lowered(s.group, sizeof s.group).c_str(), group.c_str())) take = true;
        if (take) in->sats.push_back(plan_satellite_of_record(s));
    }
    // An entry that matched nothing is an error even when others matched. A group that matched
    // nothing is not caught here; if no satellite was taken at all, load_satellites reports it.
    for (size_t k = 0; k < items.size(); ++k)
        if (!asked[k]) {
            *message = (items[k].where.empty() ? "" : items[k].where + ": ") + "the database holds no satellite \"" +
                       vx::excerpt(wanted[k]) + "\"" +
                       (items[k].name.empty() ? " (VX.ORB keeps names, not catalogue numbers)" : "");
            return false;
        }
    return true;
}

/* A station for the planner from its description. */
bool station_of(const station_desc &d, plan_station *out, std::string *message)
{
    std::string why;
    if (!plan_station_of_desc(d, out, &why)) {
        *message = "station " + d.site.name + ": " + why;
        return false;
    }
    return true;
}

} // namespace

// The database is the source only when the request has neither element files nor sources; options
// that make no sense for the chosen source are refused before anything is read. On failure, in may
// already hold some satellites or warnings, so a caller must not plan from it.
bool load_satellites(const request &r, double window_start, inputs *in, std::string *message)
{
    bool database = r.element_files.empty() && r.sources.empty();
    if (database && r.model == "sgp4") {
        *message = PLAN_SGP4_NEEDS_SETS;
        return false;
    }
    if (database && r.all_epochs) {
        *message = "--all-epochs keeps older element sets of element files; VX.ORB holds one set a satellite";
        return false;
    }
    if (!database && !r.group.empty()) {
        *message = "--group picks satellites of VX.ORB; element sets have no group letters";
        return false;
    }
    // The database is always planned with zorvex, an explicit sgp4 having been refused above. For
    // element sets, any model text other than "zorvex" gives sgp4.
    orbit_model model = r.model == "zorvex" || database ? orbit_model::zorvex : orbit_model::sgp4;
    if (!(database ? from_database(r, in, message) : from_element_files(r, model, in, message))) return false;
    if (in->sats.empty()) {
        *message = database                        ? "no satellite in VX.ORB matches the selection"
                   : r.element_files.size() == 1 && r.sources.empty() ? r.element_files[0] + ": no element set in the file"
                                                                      : "no element set in the input files";
        return false;
    }
    // The age is judged against the start of the window, not the present, so the window has to be
    // settled before this function is called. Old elements give a warning, not a failure.
    std::string old = element_age_warning(in->sats, window_start);
    if (!old.empty()) in->warnings.push_back(old);
    return true;
}

// Works on the satellites already in in->sats, so it has to follow load_satellites. The final
// check runs with or without a magnitudes file.
bool apply_magnitudes(const request &r, inputs *in, std::string *message)
{
    if (!r.magnitudes_file.empty()) {
        if (r.element_files.empty() && r.sources.empty()) {
            *message = "--magnitudes gives standard magnitudes by catalogue number, which VX.ORB does not keep: plan "
                       "from element sets";
            return false;
        }
        if (!plan_read_magnitudes(r.magnitudes_file, &in->sats, &in->warnings, message)) return false;
    }
    return check_pass_magnitudes(in->sats, r.plan, message);
}

// Stations come from --at and the station list together; VX.QTH is consulted only when those give
// none. The --station names then narrow the result, and the horizon mask is applied last.
bool load_stations(const request &r, bool optional, inputs *in, std::string *message)
{
    std::vector<station_desc> descs;
    for (const std::string &a : r.at) {
        station_desc d;
        if (!parse_station_argument(a, &d.site, message)) return false;
        descs.push_back(std::move(d));
    }
    {
        // The check takes bare sites, so they are copied out of the descriptions. At this point
        // descs holds the --at stations alone.
        std::vector<station_site> sites;
        sites.reserve(descs.size());
        for (const station_desc &d : descs) sites.push_back(d.site);
        if (!check_station_names(sites, message)) return false;
    }
    if (!r.stations_file.empty() && !read_station_desc_file(r.stations_file, &descs, message)) return false;
    for (const station_desc &d : descs) {
        plan_station st;
        if (!station_of(d, &st, message)) return false;
        // stations and descs grow in step: the same index means the same station in both. The
        // picking and the mask below rely on this.
        in->stations.push_back(st);
        in->descs.push_back(d);
    }
    if (descs.empty()) {
        /* The stations of VX.QTH, stored as the family's programs use them. */
        bool unopenable = false;
        FILE *f = vx_fopen_found("VX.qth", "rb", &unopenable);
        // A run that can do without stations succeeds with none, but only if the file was not
        // found. A file that is there and cannot be read is still an error, and so is a horizon
        // mask with no station to belong to.
        if (f == nullptr && !unopenable && optional && r.horizon_mask_file.empty()) return true;
        if (f == nullptr) {
            *message = unopenable ? "VX.QTH cannot be read (looked for " + vx_search_text("VX.QTH") + ")"
                                  : "no station: give one with --at LAT,LON[,HEIGHT_M[,NAME]] or a list with "
                                    "--stations FILE, or keep a VX.QTH where VANTORIX points (none at " +
                                        vx_search_text("VX.QTH") + ")";
            return false;
        }
        // The table has room for MAXSTABOTH records, while the loop below uses only the first
        // MAXSTA. Zeroing gives each slot an empty name, which marks it as unused.
        std::vector<station_record> table(MAXSTABOTH);
        for (station_record &s : table) fill_bytes(static_cast<long>(sizeof s), 0, &s);
        db_result loaded = load_qth_stream(f, table.data());
        if (loaded.status != db_status::ok) {
            std::string what = loaded.message;
            while (!what.empty() && what.back() == '\n') what.pop_back();
            *message = what;
            return false;
        }
        for (int i = 0; i < MAXSTA; ++i) {
            const station_record &rec = table[static_cast<size_t>(i)];
            if (rec.name[0] == '\0') continue;
            plan_station st;
            std::string why;
            if (!plan_station_of_record(rec, &st, &why)) {
                *message = "VX.QTH station " + st.name + ": " + why;
                return false;
            }
            /* VX.QTH holds the place alone: one antenna, no mask. */
            station_desc d;
            d.site = site_of_record(rec);
            in->stations.push_back(st);
            in->descs.push_back(d);
        }
    }
    if (!r.station_names.empty()) {
        std::vector<plan_station> picked;
        std::vector<station_desc> picked_descs;
        // The result follows the order of the names asked for, not that of the list: asking for B
        // and then A gives B, A. The inner loop has no early exit, so all stations sharing a name
        // are taken.
        for (const std::string &want : r.station_names) {
            bool found = false;
            for (size_t k = 0; k < in->stations.size(); ++k) {
                const plan_station &st = in->stations[k];
                if (vx::same_name_nocase(st.name.data(), st.name.size(), want.data(), want.size())) {
                    picked.push_back(st);
                    picked_descs.push_back(in->descs[k]);
                    found = true;
                }
            }
            if (!found) {
                *message = "no station \"" + vx::excerpt(want) + "\"";
                return false;
            }
        }
        in->stations = picked;
        in->descs = picked_descs;
    }
    // Reached with an empty list when VX.QTH was loaded but none of its slots has a name.
    if (in->stations.empty()) {
        *message = "no station: give one with --at LAT,LON[,HEIGHT_M[,NAME]] or a list with --stations FILE";
        return false;
    }
    // Comes after the picking, so that --station can bring a longer list down to the one station
    // the mask needs.
    if (!r.horizon_mask_file.empty()) {
        /* The mask of one station: it replaces the list's mask= of it. */
        if (in->stations.size() != 1) {
            *message = "--horizon-mask is the mask of one station, and the run has " +
                       std::to_string(in->stations.size()) +
                       ": pick one with --station NAME, or give each its mask= in the station list";
            return false;
        }
        horizon_mask mask;
        if (!read_horizon_mask_file(r.horizon_mask_file, &mask, message)) return false;
        // The planner's station and its description each carry a mask, so both are set to keep
        // them in agreement.
        in->stations[0].mask = mask;
        in->descs[0].mask = mask;
    }
    return true;
}

bool window_of(const request &r, double now, double *t0, double *t1, std::string *message)
{
    // The window is worked out in locals, and *t0 and *t1 are written only once every check has
    // passed; on failure the caller's values stay as they were.
    double from = now;
    if (!r.from.empty() && !parse_utc_time(r.from, &from, message)) {
        *message = "--from: " + *message;
        return false;
    }
    double to = 0.0;
    if (!r.to.empty()) {
        if (r.days_given) {
            *message = "--to and --days both give the window's end: give one";
            return false;
        }
        if (!parse_utc_time(r.to, &to, message)) {
            *message = "--to: " + *message;
            return false;
        }
    } else {
        // Written as a negated comparison so that NaN is refused too: NaN > 0.0 is false. Infinity
        // passes that test and is caught by isfinite.
        if (!(r.days > 0.0) || !std::isfinite(r.days)) {
            *message = "--days must be a positive number";
            return false;
        }
        // Times are counted in days, so the length is added directly: a start of 60000.25 with 2
        // days ends at 60002.25. It counts from --from when that is given, otherwise from now.
        to = from + r.days;
    }
    /* The option that set the end, for the messages about it. */
    if (!check_pass_window(from, to, r.to.empty() ? "--days" : "--to", message)) return false;
    *t0 = from;
    *t1 = to;
    return true;
}

} // namespace vxpass
