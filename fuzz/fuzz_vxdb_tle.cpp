/* fuzz_vxdb_tle - the element-set reader of vxdb: the input is a whole
 * TLE file, built into a VX.ORB; a database it builds must then be shown
 * and updated from the same file without a complaint. */
#include "harness.h"
#include "vxdb_run.h"
#include "vxfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vxdb_place_inputs({"in.tle"}, {std::string(reinterpret_cast<const char *>(data), size)});
    const vxdb_output orb{"out.orb", ORB_FILE_SIZE};
    if (vxdb_run_checked({"orb", "-o", "out.orb", "-g", "ab", "in.tle"}, orb) != 0) return 0;
    vxdb_keep_as_input("out.orb");
    if (vxdb_run_checked({"show", "out.orb"}, {"", 0}) != 0) fuzz_finding("show refused a database vxdb built");
    const vxdb_output updated{"up.orb", ORB_FILE_SIZE};
    if (vxdb_run_checked({"orb", "--update", "out.orb", "-o", "up.orb", "in.tle"}, updated) != 0)
        fuzz_finding("an update from the sets a database was built from failed");
    return 0;
}
