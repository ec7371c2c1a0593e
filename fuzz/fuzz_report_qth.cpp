/* fuzz_qth - the station database reader, and a report from its
 * stations: the input is a whole VX.QTH. The report uses slot 0, or the
 * station named in slot 1 when it has a name. */
#include <cstring>

#include "harness.h"
#include "vxfiles.h"

namespace {
constexpr size_t STATION_NAME_MAX = 19;  /* characters of a station name */
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_files files;
    files.qth.assign(reinterpret_cast<const char *>(data), size);
    if (files.qth.empty()) return 0;
    files.orb = fuzz_sample_orb();
    std::vector<std::string> args = {"-t", "60000.5", "-o", "1", "-n", "2"};
    size_t slot1 = QTH_VERSION_SIZE + QTH_RECORD_SIZE;
    if (size > slot1 && data[slot1] != 0) {
        const char *name = reinterpret_cast<const char *>(data + slot1);
        args.push_back("-s");
        args.push_back(std::string(name, strnlen(name, std::min(STATION_NAME_MAX, size - slot1))));
    }
    args.push_back("FUZZSAT");
    args.push_back("GEOSAT");
    fuzz_run_program(args, files);
    return 0;
}
