/*
 * rename - the "rename" command: gives a satellite of a VX.ORB another
 * name and keeps its slot, its group letters and its elements.
 *
 * VX.ORB keeps no catalogue numbers, so an update matches element sets
 * to its satellites by name alone: a satellite that its element source
 * now calls otherwise is refreshed again once it has the new name. The
 * file is replaced as by every other command: whole, under its lock.
 */
#include "vxdb.h"

#include <algorithm>
#include <cstring>

#include "database.h"
#include "textlines.h"
#include "textparse.h"

namespace vxdb {

namespace {

std::string name_of(const sat_record &s) { return std::string(s.name, sat_name_len(&s)); }

/* rename_in: the one satellite named `old_name` (case ignored) gets
 * `new_name`; false after a message when there is none or more than one,
 * or when another satellite already has the new name. */
bool rename_in(const char *path, const std::string &old_name, const std::string &new_name,
               std::vector<sat_record> *table, std::string *was)
{
    int slot = -1;
    for (int i = FIRSTSAT; i < MAXSAT; ++i) {
        const sat_record &s = (*table)[static_cast<size_t>(i)];
        if (s.name[0] == '\0' || !vx::same_name_nocase(s.name, sat_name_len(&s), old_name.data(), old_name.size()))
            continue;
        if (slot >= 0) {
            error_in(path, "slots %d and %d both hold \"%s\" (case ignored); nothing renamed", slot, i,
                     name_of(s).c_str());
            return false;
        }
        slot = i;
    }
    if (slot < 0) {
        error_in(path, "no satellite named \"%s\"; nothing renamed", excerpt(old_name).c_str());
        return false;
    }
    for (int i = FIRSTSAT; i < MAXSAT; ++i) {
        const sat_record &s = (*table)[static_cast<size_t>(i)];
        if (i != slot && s.name[0] != '\0' &&
            vx::same_name_nocase(s.name, sat_name_len(&s), new_name.data(), new_name.size())) {
            error_in(path, "slot %d already holds \"%s\" (case ignored); nothing renamed", i, name_of(s).c_str());
            return false;
        }
    }
    sat_record &s = (*table)[static_cast<size_t>(slot)];
    *was = name_of(s);
    /* The bytes of the old name and its NUL give way to the new name; the
     * rest of the 60-byte block is carried unchanged. */
    const size_t used = std::min(sizeof s.name, std::max(was->size(), new_name.size()) + 1);
    memset(s.name, 0, used);
    memcpy(s.name, new_name.data(), new_name.size());
    return true;
}

} // namespace

/* command_rename: "vxdb rename FILE NAME NEWNAME"; returns the exit
 * status. */
int command_rename(int argc, char **argv)
{
    if (argc != 4) {
        usage_error("rename needs a database file, a satellite's name and its new name");
        return EXIT_FAILED;
    }
    const char *path = argv[1];
    const std::string old_name = vx::trim(argv[2]);
    const std::string new_name = stored_name_text(argv[3]);
    if (new_name.empty()) {
        error_in(path, "the new name of \"%s\" is empty; nothing renamed", excerpt(old_name).c_str());
        return EXIT_FAILED;
    }

    db_target target;
    if (!open_target(path, &target)) return EXIT_FAILED;
    std::vector<sat_record> table;
    if (!load_current_orb(path, "nothing renamed", &table)) return EXIT_FAILED;
    std::string was;
    if (!rename_in(path, old_name, new_name, &table, &was)) return EXIT_FAILED;
    if (!commit_target(&target, encode_orb_image(table))) return EXIT_FAILED;
    note(std::string(path) + ": \"" + was + "\" renamed \"" + new_name + "\"");
    return EXIT_OK;
}

} // namespace vxdb
