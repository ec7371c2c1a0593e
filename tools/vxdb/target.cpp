/*
 * target - replacing a database file: its final path behind symbolic
 * links, the lock held from reading it to the rename, the write itself.
 */
#include "vxdb.h"

#include <cstdlib>

#include "database.h"
#include "textparse.h"

namespace vxdb {

namespace {

constexpr const char *LOCK_TIMEOUT_VARIABLE = "VXDB_LOCK_TIMEOUT";  /* seconds to wait for a lock */
constexpr double LOCK_TIMEOUT_MAX = 86400.0;                          /* seconds; beyond it a typo */

/* lock_timeout: VXDB_LOCK_TIMEOUT when set (0 to a day), otherwise the
 * default; false after a message for a value that is not such a number. */
bool lock_timeout(double *seconds)
{
    const char *v = getenv(LOCK_TIMEOUT_VARIABLE);
    *seconds = LOCK_TIMEOUT_DEFAULT;
    if (v == nullptr || *v == '\0') return true;
    double t = 0.0;
    if (vx::parse_decimal(v, &t) && t >= 0.0 && t <= LOCK_TIMEOUT_MAX) {
        *seconds = t;
        return true;
    }
    error(std::string(LOCK_TIMEOUT_VARIABLE) + " must be a number of seconds from 0 to 86400, not \"" + v + "\"");
    return false;
}

} // namespace

bool open_target(const std::string &name, db_target *target)
{
    std::string message;
    double timeout = 0.0;
    target->name = name;
    if (!lock_timeout(&timeout)) return false;
    if (!resolve_final_target(name, &target->final, &message) ||
        !target->lock.acquire(name, target->final, timeout, &message)) {
        error(message);
        return false;
    }
    return true;
}

bool load_current_orb(const char *path, const char *refusal, std::vector<sat_record> *table)
{
    std::string bytes, message;
    if (!read_database_file(path, &bytes, &message)) {
        error(message);
        return false;
    }
    if (kind_of_database(bytes) != database_kind::orb) {
        error_in(path, "not a VX.ORB file of layout %s", ORB_VERSION);
        return false;
    }
    /* First as a whole file, then slot by slot, so that a damaged slot
     * can be told from a wrong size. */
    if (!decode_orb_image(bytes, path, table, &message, false)) {
        error(message);
        return false;
    }
    if (!decode_orb_image(bytes, path, table, &message)) {
        error(message + "; " + refusal);
        return false;
    }
    return true;
}

bool commit_target(db_target *target, const std::string &bytes)
{
    std::string message;
    bool ok = replace_file(target->name, target->final, bytes, &message);
    target->lock.release();
    if (!ok) error(message);
    return ok;
}

} // namespace vxdb
