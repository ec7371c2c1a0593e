/* fuzz_ini - the settings file reader and the time zone it sets up: the
 * input is a whole vx.ini; the report shows local times. */
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_files files;
    files.ini.assign(reinterpret_cast<const char *>(data), size);
    if (files.ini.empty()) return 0;
    files.orb = fuzz_sample_orb();
    files.qth = fuzz_sample_qth();
    fuzz_run_program({"-z", "-t", "60000.5", "-o", "1", "-n", "2", "FUZZSAT", "GEOSAT"}, files);
    return 0;
}
