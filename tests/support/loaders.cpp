/*
 * Runs the program's own file loaders in a child process and carries the filled table back as raw
 * record bytes on the child's standard output. The child points VANTORIX at a fresh data
 * directory, moves to an empty working directory, prepares the table, reads the file and dumps the
 * whole array. The parent fills its vector only from a complete dump.
 */
#include "loaders.h"

#include "driver.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <utility>

#include "asserty.h"
#include "child.h"
#include "vxfiles.h"

namespace {

/* A data directory holding `name` = `bytes` (no file when `bytes` is
 * null), and an empty working directory. */
std::pair<std::string, std::string> dirs_with(const char *name, const std::string *bytes)
{
    std::string data = make_temp_dir();
    if (bytes != nullptr) write_file(data + "/" + name, *bytes);
    return {data, make_temp_dir()};
}

} // namespace

orb_load load_orb(const std::string *bytes)
{
    auto [data, cwd] = dirs_with("VX.ORB", bytes);
    orb_load l;
    // The bindings are copied by name because a C++17 lambda cannot capture structured bindings
    // through [&].
    l.run = run_in_child([&, data = data, cwd = cwd] {
        setenv("VANTORIX", data.c_str(), 1);
        if (chdir(cwd.c_str()) != 0) _exit(99);
        install_fpe_handler();
        sat = static_cast<sat_record *>(calloc(MAXSAT, sizeof(sat_record)));
        init_sat_table();
        read_elements_file_0();
        fwrite(sat, sizeof(sat_record), MAXSAT, stdout);
    });
    // A non-zero status, such as 99 after a failed chdir, or a dump of another length leaves the
    // table empty.
    if (l.run.status == 0 && l.run.out.size() == MAXSAT * sizeof(sat_record)) {
        l.table.resize(MAXSAT);
        memcpy(l.table.data(), l.run.out.data(), l.run.out.size());
    }
    return l;
}
orb_load load_orb(const std::string &bytes) { return load_orb(&bytes); }

qth_load load_qth(const std::string *bytes, const char *file_name)
{
    auto [data, cwd] = dirs_with(file_name, bytes);
    qth_load l;
    l.run = run_in_child([&, data = data, cwd = cwd] {
        setenv("VANTORIX", data.c_str(), 1);
        if (chdir(cwd.c_str()) != 0) _exit(99);
        install_fpe_handler();
        init_station_table();
        read_qth_file_0();
        fwrite(sta, sizeof(station_record), MAXSTABOTH, stdout);
    });
    if (l.run.status == 0 && l.run.out.size() == MAXSTABOTH * sizeof(station_record)) {
        l.table.resize(MAXSTABOTH);
        memcpy(l.table.data(), l.run.out.data(), l.run.out.size());
    }
    return l;
}
qth_load load_qth(const std::string &bytes) { return load_qth(&bytes); }
