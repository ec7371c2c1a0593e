/* fuzz_cli - the option scanner and the command line: the input is the
 * argument list, words separated by NUL bytes. The search window and the
 * pass count are held small (a value above the bound is replaced), since
 * a long search is a legitimate run, not a hang. */
#include <cstring>

#include "harness.h"
#include "zorvex.h"

namespace {
constexpr size_t MAX_WORDS = 16;  /* words taken from one input */
constexpr long MAX_DAYS = 3;      /* -o at most */
constexpr long MAX_PASSES = 5;    /* -n at most */

bool is_flag(const std::string &w, char letter)
{
    return w.size() == 2 && w[0] == '-' && (w[1] == letter || w[1] == letter - 32);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i <= size && args.size() < MAX_WORDS; ++i) {
        if (i == size || data[i] == 0) {
            args.emplace_back(reinterpret_cast<const char *>(data + start), i - start);
            start = i + 1;
        }
    }
    if (size == 0) args.clear();
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        long v = atoi_saturated(args[i + 1].c_str());
        if (is_flag(args[i], 'o') && v > MAX_DAYS) args[i + 1] = "3";
        if (is_flag(args[i], 'n') && v > MAX_PASSES) args[i + 1] = "5";
    }
    fuzz_files files;
    files.orb = fuzz_sample_orb();
    files.qth = fuzz_sample_qth();
    fuzz_run_program(args, files);
    return 0;
}
