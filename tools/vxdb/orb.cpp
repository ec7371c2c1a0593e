/*
 * orb - the "orb" command: builds a VX.ORB (layout 1.01a) from files of
 * two-line element sets, or refreshes the elements of an existing one.
 *
 * A new database keeps slots 0 and 1 cleared and fills slots 2 upward in
 * the order of the sets on the command line. An update matches sets to
 * slots by satellite name without regard to case, rewrites only the
 * element fields of a matched slot and puts unmatched satellites into
 * free slots (first name byte NUL) from slot 2 upward.
 */
#include "vxdb.h"

#include <cstring>

#include "vxfiles.h"

namespace vxdb {

namespace {

constexpr const char *DEFAULT_ORB_NAME = "VX.ORB";  /* output in the current directory */

/* One element-set file of the command line and the group letters given
 * to its satellites. */
struct input_file {
    const char *path;
    std::string group;
};

/* What the command line of "orb" asks for. */
struct orb_request {
    const char *output = nullptr;   /* -o, or null */
    const char *update = nullptr;   /* --update, or null */
    std::vector<input_file> inputs;
};

/* valid_group: group letters are at most 9 ASCII letters or digits (an
 * empty text means no group). */
bool valid_group(const std::string &letters)
{
    if (letters.size() > GROUP_LETTERS_MAX) return false;
    for (char c : letters)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

/* usage_error: reports a command-line error with the usage text; always
 * false. */
bool usage_error(const char *message, const char *detail)
{
    fprintf(stderr, "vxdb: %s%s\n", message, detail);
    print_usage(stderr);
    return false;
}

/* option_value: the value of option `flag` at argv[*i]: the rest of the
 * same word ("-gab") or the next word ("-g ab", which advances *i). */
const char *option_value(int argc, char **argv, int *i, size_t flag_len)
{
    if (argv[*i][flag_len] != '\0') return argv[*i] + flag_len;
    if (*i + 1 >= argc) return nullptr;
    ++*i;
    return argv[*i];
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
        } else if (strncmp(a, "-o", 2) == 0) {
            if (req->output != nullptr) return usage_error("-o given twice", "");
            req->output = option_value(argc, argv, &i, 2);
            if (req->output == nullptr) return usage_error("-o needs a file name", "");
        } else if (strncmp(a, "-g", 2) == 0) {
            const char *letters = option_value(argc, argv, &i, 2);
            if (letters == nullptr) return usage_error("-g needs group letters", "");
            if (!valid_group(letters))
                return usage_error("group letters must be at most 9 letters or digits: ", letters);
            group = letters;
            group_unused = true;
        } else if (strcmp(a, "--update") == 0) {
            if (req->update != nullptr) return usage_error("--update given twice", "");
            if (i + 1 >= argc) return usage_error("--update needs a file name", "");
            req->update = argv[++i];
        } else {
            return usage_error("unknown option ", a);
        }
    }
    if (req->inputs.empty()) return usage_error("no element-set file given", "");
    if (group_unused) return usage_error("-g must come before the files it applies to", "");
    return true;
}

/* output_collides: true, after a message, when the output path names one
 * of the element-set files (the tool never writes over its input). */
bool output_collides(const char *output, const std::vector<input_file> &inputs)
{
    for (const input_file &in : inputs)
        if (same_existing_file(output, in.path)) {
            error_in(output, "output file is also the input file %s", in.path);
            return true;
        }
    return false;
}

/* set_elements: copies the element fields of `set` into `s`; nothing
 * else of the record changes. */
void set_elements(const tle_set &set, sat_record *s)
{
    s->epoch = set.epoch;
    s->mean_anomaly = set.mean_anomaly;
    s->mean_motion = set.mean_motion;
    s->inclination = set.inclination;
    s->eccentricity = set.eccentricity;
    s->arg_perigee = set.arg_perigee;
    s->raan = set.raan;
    s->decay = set.decay;
    s->epoch_orbit = set.epoch_orbit;
}

/* new_satellite: fills `s` as a cleared slot holding the satellite of
 * `set` with the given group letters. */
void new_satellite(const tle_set &set, const std::string &group, sat_record *s)
{
    clear_sat(s);
    memcpy(s->name, set.name.data(), set.name.size());
    memcpy(s->group, group.data(), group.size());
    set_elements(set, s);
}

/* find_by_name: the first slot from 2 up whose satellite has the name of
 * `set` (without regard to case), or -1. */
int find_by_name(const std::vector<sat_record> &table, const tle_set &set)
{
    for (int i = FIRSTSAT; i < MAXSAT; ++i) {
        const sat_record &s = table[static_cast<size_t>(i)];
        if (s.name[0] != '\0' && same_name_nocase(s.name, sat_name_len(&s), set.name.data(), set.name.size()))
            return i;
    }
    return -1;
}

/* find_free: the first slot from 2 up whose name begins with NUL, or -1. */
int find_free(const std::vector<sat_record> &table)
{
    for (int i = FIRSTSAT; i < MAXSAT; ++i)
        if (table[static_cast<size_t>(i)].name[0] == '\0') return i;
    return -1;
}

/* encode_orb: the bytes of a whole VX.ORB: the version text and the 200
 * records of `table`. */
std::string encode_orb(const std::vector<sat_record> &table)
{
    std::string bytes(static_cast<size_t>(ORB_FILE_SIZE), '\0');
    memcpy(bytes.data(), ORB_VERSION, ORB_VERSION_SIZE);
    for (int i = 0; i < MAXSAT; ++i) {
        unsigned char *rec = reinterpret_cast<unsigned char *>(bytes.data()) + ORB_VERSION_SIZE + i * ORB_RECORD_SIZE;
        encode_sat_stored(&table[static_cast<size_t>(i)], rec);
    }
    return bytes;
}

/* load_orb: reads an existing VX.ORB of layout 1.01a into `table`. The
 * file must be complete and pass the program's slot checks. */
bool load_orb(const char *path, std::vector<sat_record> *table)
{
    std::string bytes;
    if (!read_whole_file(path, &bytes)) return false;
    bool versioned = bytes.size() >= static_cast<size_t>(ORB_VERSION_SIZE) &&
                     memcmp(bytes.data(), ORB_VERSION, ORB_VERSION_SIZE) == 0;
    if (!versioned) {
        error_in(path, "not a VX.ORB file of layout %s", ORB_VERSION);
        return false;
    }
    if (bytes.size() != static_cast<size_t>(ORB_FILE_SIZE)) {
        error_in(path, "a VX.ORB file holds %ld bytes, this one %zu", ORB_FILE_SIZE, bytes.size());
        return false;
    }
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes.data()) + ORB_VERSION_SIZE;
    for (int i = 0; i < MAXSAT; ++i) {
        sat_record *s = &(*table)[static_cast<size_t>(i)];
        clear_sat(s);
        decode_sat_stored(b + i * ORB_RECORD_SIZE, s);
        if (!sat_slot_sound(s)) {
            error_in(path, "slot %d is damaged (kind, epoch or group field); not updated", i);
            return false;
        }
    }
    return true;
}

/* build_table: puts the satellites of all input files into slots 2
 * upward of a cleared table; more than 198 is an error at the first set
 * that does not fit. */
bool build_table(const std::vector<input_file> &inputs, std::vector<sat_record> *table)
{
    for (sat_record &s : *table) clear_sat(&s);
    int next = FIRSTSAT;
    for (const input_file &in : inputs) {
        std::vector<tle_set> sets;
        if (!read_tle_file(in.path, &sets)) return false;
        for (const tle_set &set : sets) {
            if (next == MAXSAT) {
                error_at(in.path, set.line, "more than %d satellites; VX.ORB holds at most %d", MAX_SATELLITES,
                         MAX_SATELLITES);
                return false;
            }
            new_satellite(set, in.group, &(*table)[static_cast<size_t>(next++)]);
        }
    }
    return true;
}

/* update_table: refreshes matched satellites of `table` and adds the
 * others to free slots; a satellite with no free slot left is an error. */
bool update_table(const std::vector<input_file> &inputs, std::vector<sat_record> *table)
{
    for (const input_file &in : inputs) {
        std::vector<tle_set> sets;
        if (!read_tle_file(in.path, &sets)) return false;
        for (const tle_set &set : sets) {
            int slot = find_by_name(*table, set);
            if (slot >= 0) {
                set_elements(set, &(*table)[static_cast<size_t>(slot)]);
                continue;
            }
            slot = find_free(*table);
            if (slot < 0) {
                error_at(in.path, set.line, "no free slot for \"%s\"; VX.ORB holds at most %d satellites",
                         set.name.c_str(), MAX_SATELLITES);
                return false;
            }
            new_satellite(set, in.group, &(*table)[static_cast<size_t>(slot)]);
        }
    }
    return true;
}

} // namespace

/* command_orb: "vxdb orb [-o FILE] [-g LETTERS] TLEFILE..." and
 * "vxdb orb --update FILE [-o FILE] TLEFILE...". Writes the database
 * (to FILE itself for an update without -o) and returns the exit
 * status. */
int command_orb(int argc, char **argv)
{
    orb_request req;
    if (!parse_orb_arguments(argc, argv, &req)) return EXIT_FAILED;
    const char *output = req.output != nullptr ? req.output : (req.update != nullptr ? req.update : DEFAULT_ORB_NAME);
    if (output_collides(output, req.inputs)) return EXIT_FAILED;

    std::vector<sat_record> table(MAXSAT);
    bool ok = req.update != nullptr ? load_orb(req.update, &table) && update_table(req.inputs, &table)
                                    : build_table(req.inputs, &table);
    if (!ok || !write_file_atomic(output, encode_orb(table))) return EXIT_FAILED;
    return EXIT_OK;
}

} // namespace vxdb
