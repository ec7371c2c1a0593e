/*
 * installed - the directory of the programs' installed parts beside the
 * running program (contract in installed.h).
 */
#include "installed.h"

#include <filesystem>
#include <system_error>

std::string installed_dir(const char *relative)
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return relative;
    return (exe.parent_path().parent_path() / relative).string();
}
