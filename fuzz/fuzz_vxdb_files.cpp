/* fuzz_vxdb_files - the readers of vxdb for existing files and station
 * lists: the input is shown ("show"), used as the database of an update
 * ("orb --update") and read as a station list ("qth"). A database that
 * an update or qth writes must then be shown without a complaint. */
#include "harness.h"
#include "vxdb_run.h"
#include "vxfiles.h"

namespace {

/* Two sound sets; their names are in the sample database, so an update
 * of it refreshes two slots. */
const char *const UPDATE_SETS =
    "ISS (ZARYA)\n"
    "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n"
    "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n"
    "NOAA 19\n"
    "1 33591U 09005A   18020.91958580  .00000107  00000-0  83477-4 0  9992\n"
    "2 33591  99.1238 356.1693 0014450  24.0615 336.1228 14.12247534461122\n";

/* show_written: a database a run wrote must be shown with status 0. */
void show_written(const char *name)
{
    vxdb_keep_as_input(name);
    if (vxdb_run_checked({"show", name}, {"", 0}) != 0) fuzz_finding("show refused a database vxdb wrote");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vxdb_place_inputs({"in.db", "sets.tle"}, {std::string(reinterpret_cast<const char *>(data), size), UPDATE_SETS});
    vxdb_run_checked({"show", "in.db"}, {"", 0});
    if (vxdb_run_checked({"orb", "--update", "in.db", "-o", "out.orb", "sets.tle"}, {"out.orb", ORB_FILE_SIZE}) == 0)
        show_written("out.orb");
    if (vxdb_run_checked({"qth", "-o", "out.qth", "in.db"}, {"out.qth", QTH_FILE_SIZE}) == 0) show_written("out.qth");
    return 0;
}
