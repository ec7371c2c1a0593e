/* fuzz_orb - the satellite database reader, and the report on whatever
 * it accepts: the input is a whole VX.ORB (either layout). */
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_files files;
    files.orb.assign(reinterpret_cast<const char *>(data), size);
    if (files.orb.empty()) return 0;  /* an empty file is a missing one */
    files.qth = fuzz_sample_qth();
    fuzz_run_program({"-t", "60000.5", "-o", "1", "-n", "2", "-g", "*"}, files);
    return 0;
}
