/*
 * rm - the "rm" command: removes satellites from a VX.ORB by name
 * (without regard to case); their slots become free. The file is
 * replaced as by every other command: whole, under its lock.
 */
#include "vxdb.h"

#include <cstring>

#include "database.h"
#include "textlines.h"
#include "textparse.h"

namespace vxdb {

namespace {

/* The satellite names of the command line, each with whether it matched. */
struct wanted_name {
    const char *name;
    bool found;
};

/* remove_named: clears every slot whose name is one of `names`; false,
 * after a message for each, when a name matches no satellite. */
bool remove_named(const char *path, std::vector<wanted_name> *names, std::vector<sat_record> *table, int *removed)
{
    for (int i = FIRSTSAT; i < MAXSAT; ++i) {
        sat_record &s = (*table)[static_cast<size_t>(i)];
        if (s.name[0] == '\0') continue;
        bool match = false;
        for (wanted_name &w : *names)
            if (vx::same_name_nocase(s.name, sat_name_len(&s), w.name, strlen(w.name))) match = w.found = true;
        if (!match) continue;
        clear_sat(&s);
        ++*removed;
    }
    bool all = true;
    for (const wanted_name &w : *names)
        if (!w.found) {
            error_in(path, "no satellite named \"%s\"; nothing removed", excerpt(w.name).c_str());
            all = false;
        }
    return all;
}

} // namespace

/* command_rm: "vxdb rm FILE NAME..."; returns the exit status. */
int command_rm(int argc, char **argv)
{
    if (argc < 3) {
        usage_error("rm needs a database file and at least one satellite name");
        return EXIT_FAILED;
    }
    const char *path = argv[1];
    std::vector<wanted_name> names;
    for (int i = 2; i < argc; ++i) names.push_back(wanted_name{argv[i], false});

    db_target target;
    if (!open_target(path, &target)) return EXIT_FAILED;
    std::vector<sat_record> table;
    if (!load_current_orb(path, "nothing removed", &table)) return EXIT_FAILED;
    int removed = 0;
    if (!remove_named(path, &names, &table, &removed)) return EXIT_FAILED;
    if (!commit_target(&target, encode_orb_image(table))) return EXIT_FAILED;
    int left = 0;
    for (int i = FIRSTSAT; i < MAXSAT; ++i) left += table[static_cast<size_t>(i)].name[0] != '\0' ? 1 : 0;
    note(std::string(path) + ": " + counted(removed, "satellite") + " removed, " + std::to_string(left) + " left");
    return EXIT_OK;
}

} // namespace vxdb
