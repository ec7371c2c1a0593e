/*
 * bench_elements - the cost of reading element files, per format.
 *
 *   BM_read_file/FORMAT/SETS   read_element_file on a file of SETS sets:
 *                              the 979 sets of tests/data, and a
 *                              catalogue of 30,000 made by repeating
 *                              them (written to a scratch directory
 *                              first, and removed at the end);
 *   BM_read_text/FORMAT/SETS   read_element_text on the same bytes held
 *                              in memory (the parse without the read).
 * FORMAT: 0 two-line sets, 1 OMM CSV, 2 OMM JSON, 3 OMM XML. The
 * counters give sets per second.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "elements.h"

namespace {

constexpr int SHARED_SETS = 979;
constexpr int CATALOGUE_SETS = 30000;
constexpr int TLE_LINES_PER_SET = 3;

const char *const FILES[] = {"elements-2018-01.tle", "elements-2018-01.csv", "elements-2018-01.json",
                             "elements-2018-01.xml"};
const char *const SUFFIXES[] = {".tle", ".csv", ".json", ".xml"};
constexpr int FORMATS = 4;

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lines.push_back(l);
    return lines;
}

/* A file of `count` sets, the sets of the shared file of `format`
 * repeated in their order. The shared OMM files hold one set per line
 * (CSV after its header, JSON between "[" and "]", XML between the
 * declaration with <ndm> and </ndm>). */
std::string repeated(int format, const std::string &text, int count)
{
    std::vector<std::string> lines = lines_of(text);
    std::string head, tail, separator = "\n";
    std::vector<std::string> units;
    if (format == 0) {
        for (size_t i = 0; i + TLE_LINES_PER_SET <= lines.size(); i += TLE_LINES_PER_SET)
            units.push_back(lines[i] + "\n" + lines[i + 1] + "\n" + lines[i + 2]);
    } else if (format == 1) {
        head = lines[0] + "\n";
        units.assign(lines.begin() + 1, lines.end());
    } else if (format == 2) {
        head = "[";
        tail = "]";
        separator = ",\n";
        for (std::string l : lines) {
            if (l.front() == '[') l.erase(0, 1);
            while (!l.empty() && (l.back() == ',' || l.back() == ']')) l.pop_back();
            units.push_back(l);
        }
    } else {
        head = lines[0] + "\n" + lines[1] + "\n";
        tail = lines.back();
        units.assign(lines.begin() + 2, lines.end() - 1);
    }
    std::string out = head;
    for (int i = 0; i < count; ++i)
        out += units[static_cast<size_t>(i) % units.size()] + (i + 1 < count ? separator : "");
    return out + (format == 2 ? "" : "\n") + tail + "\n";
}

/* The benchmark inputs: the bytes and a file of each format and size. */
struct inputs {
    std::string dir;
    std::string bytes[FORMATS][2];
    std::string paths[FORMATS][2];

    inputs()
    {
        char tmpl[] = "/tmp/bench_elements.XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        for (int f = 0; f < FORMATS; ++f) {
            std::string shared = slurp(std::string(ZORVEX_SOURCE_DIR) + "/tests/data/" + FILES[f]);
            bytes[f][0] = shared;
            bytes[f][1] = repeated(f, shared, CATALOGUE_SETS);
            for (int s = 0; s < 2; ++s) {
                paths[f][s] = dir + "/sets" + std::to_string(s) + SUFFIXES[f];
                std::ofstream(paths[f][s], std::ios::binary) << bytes[f][s];
            }
        }
    }
    ~inputs()
    {
        for (auto &per_format : paths)
            for (const std::string &p : per_format) std::remove(p.c_str());
        rmdir(dir.c_str());
    }
};

const inputs &the_inputs()
{
    static const inputs in;
    return in;
}

int size_index(int sets) { return sets == SHARED_SETS ? 0 : 1; }

/* run_reads: times `read` (true on success, with the sets read), which
 * must give every set of the input each time. */
template <typename Read> void run_reads(benchmark::State &state, int sets_wanted, Read read)
{
    for (auto _ : state) {
        std::vector<element_set> sets;
        std::vector<std::string> warnings;
        std::string message;
        if (!read(&sets, &warnings, &message) || sets.size() != static_cast<size_t>(sets_wanted))
            state.SkipWithError(("read failed: " + message).c_str());
        benchmark::DoNotOptimize(sets.data());
    }
    state.counters["sets/s"] =
        benchmark::Counter(static_cast<double>(sets_wanted), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_read_file(benchmark::State &state)
{
    int format = static_cast<int>(state.range(0)), sets_wanted = static_cast<int>(state.range(1));
    const std::string &path = the_inputs().paths[format][size_index(sets_wanted)];
    run_reads(state, sets_wanted, [&](std::vector<element_set> *sets, std::vector<std::string> *warnings,
                                      std::string *message) { return read_element_file(path, sets, warnings, message); });
}

void BM_read_text(benchmark::State &state)
{
    int format = static_cast<int>(state.range(0)), sets_wanted = static_cast<int>(state.range(1));
    const std::string &bytes = the_inputs().bytes[format][size_index(sets_wanted)];
    run_reads(state, sets_wanted,
              [&](std::vector<element_set> *sets, std::vector<std::string> *warnings, std::string *message) {
                  return read_element_text(bytes, "bench", sets, warnings, message);
              });
}

void formats_and_sizes(benchmark::internal::Benchmark *b)
{
    for (int f = 0; f < FORMATS; ++f)
        for (int sets : {SHARED_SETS, CATALOGUE_SETS}) b->Args({f, sets});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_read_file)->Apply(formats_and_sizes);
BENCHMARK(BM_read_text)->Apply(formats_and_sizes);

} // namespace

BENCHMARK_MAIN();
