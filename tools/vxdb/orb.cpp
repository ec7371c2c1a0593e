/*
 * orb - the "orb" command: builds a VX.ORB (layout 1.01a) from element
 * files, or refreshes the elements of an existing one.
 *
 * A new database keeps slots 0 and 1 cleared and fills slots 2 upward in
 * the order of the sets on the command line. An update matches sets to
 * slots by stored satellite name without regard to case, rewrites only
 * the element fields of a matched slot and puts unmatched satellites
 * into free slots (first name byte NUL) from slot 2 upward, unless
 * --only-existing says to ignore them. The sets may be chosen by name or
 * catalogue number first (--sat, --catnr, --select).
 */
#include "vxdb.h"

#include <cstring>
#include <unordered_map>

#include "database.h"
#include "elementage.h"
#include "elements.h"
#include "selection.h"
#include "textlines.h"
#include "timetext.h"

namespace vxdb {

namespace {

constexpr const char *DEFAULT_ORB_NAME = "VX.ORB";  /* output in the current directory */

/* One element file or source (--source) of the command line and the
 * group letters given to its satellites. */
struct input_file {
    std::string path;
    std::string group;
    bool source = false;
};

/* What the command line of "orb" asks for. */
struct orb_request {
    const char *output = nullptr;   /* -o, or null */
    const char *update = nullptr;   /* --update, or null */
    bool only_existing = false;
    bool skip_bad = false;
    const char *at = nullptr;       /* --at, or null: the clock */
    std::vector<input_file> inputs;
    std::vector<std::string> select_files;
    sat_selection selection;
    fetch_overrides fetch;          /* settings of the sources' fetches */
};

/* One set that may go into the database. */
struct candidate {
    element_set set;
    std::string group;
    std::string stored;   /* its stored name */
    std::string key;      /* the stored name in lower case: names match without regard to case */
};

/* valid_group: group letters are at most 9 ASCII letters or digits (an
 * empty text means no group). */
bool valid_group(const std::string &letters)
{
    if (letters.size() > STORED_GROUP_MAX) return false;
    for (char c : letters)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::string lower(const std::string &text)
{
    std::string out = text;
    for (char &c : out) c = ascii_lower(c);
    return out;
}

std::string place_of(const element_set &set) { return set.file + ":" + std::to_string(set.line); }

/* option_value: the value of option `flag` at argv[*i]: the rest of the
 * same word ("-gab") or the next word ("-g ab", which advances *i). */
const char *option_value(int argc, char **argv, int *i, size_t flag_len)
{
    if (argv[*i][flag_len] != '\0') return argv[*i] + flag_len;
    if (*i + 1 >= argc) return nullptr;
    ++*i;
    return argv[*i];
}

/* long_value: the word after a long option, advancing *i; null at the end. */
const char *long_value(int argc, char **argv, int *i)
{
    if (*i + 1 >= argc) return nullptr;
    ++*i;
    return argv[*i];
}

/* parse_long_option: the options of two dashes; false after a message. */
bool parse_long_option(int argc, char **argv, int *i, orb_request *req)
{
    const char *a = argv[*i];
    int fetch_setting = take_fetch_setting(argc, argv, i, &req->fetch);
    if (fetch_setting != 0) return fetch_setting > 0;
    if (strcmp(a, "--only-existing") == 0) {
        req->only_existing = true;
        return true;
    }
    if (strcmp(a, "--skip-bad") == 0) {
        req->skip_bad = true;
        return true;
    }
    const bool update = strcmp(a, "--update") == 0, sat = strcmp(a, "--sat") == 0,
               catnr = strcmp(a, "--catnr") == 0, select = strcmp(a, "--select") == 0, at = strcmp(a, "--at") == 0;
    if (!(update || sat || catnr || select || at)) return usage_error("unknown option " + excerpt(a));
    const char *v = long_value(argc, argv, i);
    if (v == nullptr) return usage_error(std::string(a) + " needs a value");
    std::string message;
    if (update) {
        if (req->update != nullptr) return usage_error("--update given twice");
        if (strcmp(v, "-") == 0) return usage_error("--update needs a file, not the standard input");
        req->update = v;
    } else if (sat) {
        req->selection.add_name(v);
    } else if (catnr) {
        if (!req->selection.add_catalog_number(v, "", &message)) return usage_error("--catnr: " + message);
    } else if (select) {
        req->select_files.emplace_back(v);
    } else {
        req->at = v;
    }
    return true;
}

/* parse_orb_arguments: reads the words after "orb" into `req`. A -g
 * applies to the files after it, up to the next -g; a -g that no file
 * follows is an error. */
bool parse_orb_arguments(int argc, char **argv, orb_request *req)
{
    std::string group;
    bool options_done = false, group_unused = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (options_done || a[0] != '-' || a[1] == '\0') {
            req->inputs.push_back(input_file{a, group});
            group_unused = false;
        } else if (strcmp(a, "--") == 0) {
            options_done = true;
        } else if (strcmp(a, "--source") == 0) {
            if (i + 1 >= argc) return usage_error("--source needs a value");
            req->inputs.push_back(input_file{argv[++i], group, true});
            group_unused = false;
        } else if (strncmp(a, "--", 2) == 0) {
            if (!parse_long_option(argc, argv, &i, req)) return false;
        } else if (strncmp(a, "-o", 2) == 0) {
            if (req->output != nullptr) return usage_error("-o given twice");
            req->output = option_value(argc, argv, &i, 2);
            if (req->output == nullptr) return usage_error("-o needs a file name");
        } else if (strncmp(a, "-g", 2) == 0) {
            const char *letters = option_value(argc, argv, &i, 2);
            if (letters == nullptr) return usage_error("-g needs group letters");
            if (!valid_group(letters))
                return usage_error("group letters must be at most 9 letters or digits: " + excerpt(letters));
            group = letters;
            group_unused = true;
        } else {
            return usage_error("unknown option " + excerpt(a));
        }
    }
    if (req->inputs.empty()) return usage_error("no element-set file or source given");
    if (group_unused) return usage_error("-g must come before the files it applies to");
    if (req->only_existing && req->update == nullptr) return usage_error("--only-existing needs --update");
    return true;
}

/* output_collides: true, after a message, when the output path names one
 * of the files read (the tool never writes over its input). */
bool output_collides(const std::string &output, const orb_request &req)
{
    std::vector<std::string> read = req.select_files;
    for (const input_file &in : req.inputs)
        if (!in.source) read.push_back(in.path);
    for (const std::string &path : read)
        if (same_existing_file(output, path)) {
            error_in(output, "output file is also the input file %s", path.c_str());
            return true;
        }
    return false;
}

/* read_candidates: the sets of all input files, in command-line order,
 * those asked for only when there is a selection. `*left_out` counts the
 * sets --skip-bad left out. */
bool read_candidates(orb_request *req, std::vector<candidate> *out, size_t *left_out)
{
    std::string message;
    for (const std::string &path : req->select_files)
        if (!read_selection_file(path, &req->selection, &message)) {
            error(message);
            return false;
        }
    element_read_options options;
    options.skip_bad = req->skip_bad;
    size_t seen = 0;
    fetcher fetch;
    bool fetch_ready = false;   /* the configuration is read only when a source needs it */
    for (const input_file &in : req->inputs) {
        std::vector<std::string> warnings;
        /* Each set is taken or dropped as it is read: a large file costs
         * the sets picked, not all of them. */
        auto take = [&](element_set &&set) {
            ++seen;
            if (!req->selection.empty() && !req->selection.takes(set)) return;
            std::string stored = stored_sat_name(set);
            std::string key = lower(stored);
            out->push_back(candidate{std::move(set), in.group, std::move(stored), std::move(key)});
        };
        if (in.source) {
            if (!fetch_ready && !prepare_fetcher(req->fetch, options, &fetch)) return false;
            fetch_ready = true;
            std::vector<element_set> sets;
            if (!fetch_source_sets(fetch, in.path, &sets, &warnings)) return false;
            for (element_set &set : sets) take(std::move(set));
        } else if (!read_element_file(in.path, take, &warnings, &message, options)) {
            error(message);
            return false;
        }
        for (const std::string &w : warnings) note("warning: " + w + "; set left out");
        *left_out += warnings.size();
    }
    if (seen == 0) {
        error("no element set in the input files; nothing written");
        return false;
    }
    std::vector<std::string> missing = req->selection.missing();
    for (const std::string &m : missing) error(m);
    return missing.empty();
}

/* duplicate: the message for a second set of a name already taken. */
void duplicate(const candidate &again, const candidate &first)
{
    error(place_of(again.set) + ": satellite \"" + again.stored + "\" again: the set at " + place_of(first.set) +
          " has the same name (case ignored)");
}

/* encoded_elements: the stored bytes of a record, for telling whether
 * an update changed it. */
std::string encoded(const sat_record &s)
{
    unsigned char b[ORB_RECORD_SIZE];
    encode_sat_stored(&s, b);
    return std::string(reinterpret_cast<const char *>(b), sizeof b);
}

/* build_table: the candidates into slots 2 upward of a cleared table;
 * more than 198, or two of one name, is an error at the set concerned. */
bool build_table(const std::vector<candidate> &sets, std::vector<sat_record> *table)
{
    *table = cleared_sat_table();
    std::unordered_map<std::string, size_t> taken;
    for (size_t i = 0; i < sets.size(); ++i) {
        auto [it, fresh] = taken.emplace(sets[i].key, i);
        if (!fresh) {
            duplicate(sets[i], sets[it->second]);
            return false;
        }
        if (i == static_cast<size_t>(MAX_SATELLITES)) {
            error(place_of(sets[i].set) + ": more than " + std::to_string(MAX_SATELLITES) +
                  " satellites; VX.ORB holds at most " + std::to_string(MAX_SATELLITES));
            return false;
        }
        (*table)[FIRSTSAT + i] = sat_from_element_set(sets[i].set, sets[i].group);
    }
    return true;
}

/* What an update did, for the summary. */
struct update_counts {
    int refreshed = 0, added = 0, unchanged = 0, ignored = 0;
    std::vector<int> kept;             /* slots of satellites no set refreshed */
    std::vector<size_t> ignored_sets;  /* candidates --only-existing left out */
};

/* load_database: the sound table of an existing VX.ORB of layout 1.01a,
 * in which no two satellites share a name. */
bool load_database(const char *path, std::vector<sat_record> *table, std::unordered_map<std::string, int> *slots)
{
    if (!load_current_orb(path, "not updated", table)) return false;
    for (int i = FIRSTSAT; i < MAXSAT; ++i) {
        const sat_record &s = (*table)[static_cast<size_t>(i)];
        if (s.name[0] == '\0') continue;
        auto [it, fresh] = slots->emplace(lower(std::string(s.name, sat_name_len(&s))), i);
        if (!fresh) {
            error_in(path, "slots %d and %d both hold \"%s\" (case ignored); not updated", it->second, i,
                     std::string(s.name, sat_name_len(&s)).c_str());
            return false;
        }
    }
    return true;
}

/* update_table: refreshes matched satellites of `table` and adds the
 * others to free slots (or ignores them with --only-existing). */
bool update_table(const std::vector<candidate> &sets, bool only_existing, std::vector<sat_record> *table,
                  std::unordered_map<std::string, int> *slots, update_counts *counts)
{
    std::vector<int> refreshed_by(MAXSAT, -1);   /* candidate that refreshed each slot */
    std::vector<bool> occupied(MAXSAT, false);
    for (int i = FIRSTSAT; i < MAXSAT; ++i) occupied[static_cast<size_t>(i)] = (*table)[static_cast<size_t>(i)].name[0] != '\0';
    int next_free = FIRSTSAT;
    for (size_t c = 0; c < sets.size(); ++c) {
        const candidate &set = sets[c];
        auto it = slots->find(set.key);
        if (it != slots->end()) {
            size_t slot = static_cast<size_t>(it->second);
            if (refreshed_by[slot] >= 0) {
                duplicate(set, sets[static_cast<size_t>(refreshed_by[slot])]);
                return false;
            }
            refreshed_by[slot] = static_cast<int>(c);
            std::string before = encoded((*table)[slot]);
            store_elements(set.set, &(*table)[slot]);
            if (encoded((*table)[slot]) != before) ++counts->refreshed;
            else ++counts->unchanged;
            continue;
        }
        if (only_existing) {
            ++counts->ignored;
            counts->ignored_sets.push_back(c);
            continue;
        }
        while (next_free < MAXSAT && (*table)[static_cast<size_t>(next_free)].name[0] != '\0') ++next_free;
        if (next_free == MAXSAT) {
            error(place_of(set.set) + ": no free slot for \"" + set.stored + "\"; VX.ORB holds at most " +
                  std::to_string(MAX_SATELLITES) + " satellites");
            return false;
        }
        (*table)[static_cast<size_t>(next_free)] = sat_from_element_set(set.set, set.group);
        slots->emplace(set.key, next_free);
        refreshed_by[static_cast<size_t>(next_free)] = static_cast<int>(c);
        ++counts->added;
    }
    for (int i = FIRSTSAT; i < MAXSAT; ++i)
        if (occupied[static_cast<size_t>(i)] && refreshed_by[static_cast<size_t>(i)] < 0) {
            counts->kept.push_back(i);
            ++counts->unchanged;
        }
    return true;
}

/* occupied_slots: how many satellites the table holds. */
int occupied_slots(const std::vector<sat_record> &table)
{
    int n = 0;
    for (int i = FIRSTSAT; i < MAXSAT; ++i) n += table[static_cast<size_t>(i)].name[0] != '\0' ? 1 : 0;
    return n;
}

/* age_note: "elements of DATE, N days old[, older than the limit]". */
std::string age_note(const sat_record &s, double at)
{
    char buf[160];
    snprintf(buf, sizeof buf, "elements of %s, %.1f days old%s", utc_time_text(s.epoch, 0).c_str(),
             element_age(s.epoch, at), elements_old(s.epoch, s.mean_motion, at) ? ", older than the age limit" : "");
    return buf;
}

/* asked_for: whether the selection names the set's satellite itself,
 * by its name or its catalogue number (not merely every set). */
bool asked_for(const sat_selection &selection, const candidate &c)
{
    for (const selection_item &item : selection.items())
        if (item.catalog_number != 0 ? item.catalog_number == c.set.catalog_number
                                     : lower(stored_name_text(item.name)) == c.key)
            return true;
    return false;
}

/* print_ignored: for an update with --only-existing, why each set that
 * the selection asked for was ignored; failing such a line, when
 * satellites of the database were not in the input while sets were
 * ignored, that a satellite the input has renamed is among them. */
void print_ignored(const std::string &db, const orb_request &req, const std::vector<candidate> &sets,
                   const update_counts &counts)
{
    bool said = false;
    for (size_t c : counts.ignored_sets) {
        const candidate &set = sets[c];
        if (!asked_for(req.selection, set)) continue;
        std::string line = place_of(set.set) + ": \"" + set.stored + "\" (catalogue number ";
        line += std::to_string(set.set.catalog_number) + ") ignored: ";
        line += db + " holds no satellite of that name, and VX.ORB keeps no catalogue numbers to match it by; ";
        line += "if it holds this satellite under another name, rename it first: vxdb rename ";
        line += db + " \"OLD NAME\" \"" + set.stored + "\"";
        note(line);
        said = true;
    }
    if (!said && !counts.kept.empty() && counts.ignored > 0)
        note(db + ": sets are matched to its satellites by name alone (VX.ORB keeps no catalogue numbers): a "
                  "satellite the input calls by another name keeps its old elements until it is renamed: vxdb "
                  "rename " + db + " \"OLD NAME\" \"NEW NAME\"");
}

/* print_summary: what was written, on stderr. */
void print_summary(const std::string &output, const orb_request &req, const std::vector<sat_record> &table,
                   const update_counts *counts, size_t left_out, double at)
{
    std::string line = output + ": " + counted(occupied_slots(table), "satellite") + " written";
    if (counts != nullptr) {
        line += ": " + std::to_string(counts->refreshed) + " refreshed, " + std::to_string(counts->added) +
                " added, " + std::to_string(counts->unchanged) + " unchanged";
        if (req.only_existing) line += "; " + counted(counts->ignored, "set") + " not in the database ignored";
    }
    if (left_out > 0) line += "; " + counted(static_cast<long>(left_out), "bad set") + " left out";
    note(line);
    if (counts == nullptr) return;
    for (int slot : counts->kept) {
        const sat_record &s = table[static_cast<size_t>(slot)];
        note(output + ": \"" + std::string(s.name, sat_name_len(&s)) + "\" is not in the input; kept its " +
             age_note(s, at));
    }
}

} // namespace

/* command_orb: "vxdb orb ..." (see the usage text). Writes the database
 * (to FILE itself for an update without -o) and returns the exit
 * status. */
int command_orb(int argc, char **argv)
{
    orb_request req;
    if (!parse_orb_arguments(argc, argv, &req)) return EXIT_FAILED;
    double at = clock_mjd();
    if (req.at != nullptr && !read_at_time(req.at, &at)) return EXIT_FAILED;
    const std::string output =
        req.output != nullptr ? req.output : (req.update != nullptr ? req.update : DEFAULT_ORB_NAME);
    if (output_collides(output, req)) return EXIT_FAILED;

    std::vector<candidate> sets;
    size_t left_out = 0;
    if (!read_candidates(&req, &sets, &left_out)) return EXIT_FAILED;

    std::vector<sat_record> table;
    update_counts counts;
    if (req.update == nullptr) {
        if (!build_table(sets, &table)) return EXIT_FAILED;
    }
    /* The lock is taken after the inputs are read and held from reading
     * the database to the rename. */
    db_target target;
    if (!open_target(output, &target)) return EXIT_FAILED;
    if (req.update != nullptr) {
        std::unordered_map<std::string, int> slots;
        if (!load_database(req.update, &table, &slots) ||
            !update_table(sets, req.only_existing, &table, &slots, &counts))
            return EXIT_FAILED;
    }
    if (!commit_target(&target, encode_orb_image(table))) return EXIT_FAILED;
    print_summary(output, req, table, req.update != nullptr ? &counts : nullptr, left_out, at);
    if (req.only_existing && req.update != nullptr) print_ignored(req.update, req, sets, counts);
    return EXIT_OK;
}

} // namespace vxdb
