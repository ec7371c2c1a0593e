/*
 * vxsearch - where vx_fopen looks for a data file, in words. The paths
 * come from vx_data_path, the very join vx_fopen opens, so the message
 * names what was tried.
 */
#include "vxsearch.h"

#include <climits>
#include <cstring>

#include "vxfiles.h"

std::string vx_search_text(const char *name)
{
    const std::string here = std::string("./") + name + ", names in any case";
    char path[PATH_MAX];
    if (vx_data_path(name, path)) return std::string(path) + " (VANTORIX) and " + here;
    const char *dir = vx_data_dir();
    if (dir == nullptr) return here + " (VANTORIX is not set)";
    return here + " (VANTORIX is too long for a path: " + std::to_string(strlen(dir)) + " characters)";
}
