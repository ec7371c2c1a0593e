/*
 * harness - one forked run of the whole program per fuzz input; see
 * harness.h for why, and for what counts as a finding.
 */
#include "harness.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bytes.h"
#include "database.h"
#include "driver.h"
#include "keplr.h"
#include "vxfiles.h"

/* The inline coverage counters of the instrumented code (libFuzzer's
 * -fsanitize=fuzzer places them in this section). */
extern "C" {
extern uint8_t __start___sancov_cntrs[] __attribute__((weak));
extern uint8_t __stop___sancov_cntrs[] __attribute__((weak));
void __real_exit(int status) __attribute__((noreturn));
void __real__exit(int status) __attribute__((noreturn));
}

namespace {

constexpr int DEFAULT_TIMEOUT_MS = 5000;  /* a run longer than this is a hang */
constexpr size_t STDERR_SHOWN = 4000;     /* bytes of the child's messages shown on a finding */
constexpr int INTERNAL_FAILURE = 3;       /* a failed check or a trapped floating-point fault */

/* Internal failures (status 3) known to occur, each told by a text of
 * its report on standard error (an assertion's expression and where it
 * failed, say), with the reason it is accepted: the finder's peak search
 * ends the run through its iteration check on the records of
 * finder_known.h, as that search does by design when it cannot
 * converge (for eccentricities below 1 the model's results are kept as
 * they are). Any other status 3 is a finding. */
struct expected_internal_failure {
    const char *report_text;
    const char *reason;
};
const std::vector<expected_internal_failure> EXPECTED_INTERNAL_FAILURES = {
    {"(\"exceeded max iteration\",0)\n  in file search at line 138  \nStackdump follows...   \n"
     "    search : brent_minimum   \n    findaos : find_next_aos   \n    zorvex : main",
     "the peak search cannot converge: kepler_E diverges from e = 0.9981, or the accumulated EA lies beyond "
     "the resolution of doubles"},
};

bool in_child = false;
uint8_t *shared_counters = nullptr;
size_t counter_bytes = 0;
std::string scratch_dir;

/* The counters of this process, copied where the parent can read them. */
void publish_counters()
{
    if (in_child && shared_counters != nullptr)
        memcpy(shared_counters, __start___sancov_cntrs, counter_bytes);
}

/* Adds the child's counters to the parent's, saturating at 255. */
void merge_counters()
{
    if (shared_counters == nullptr) return;
    for (size_t i = 0; i < counter_bytes; ++i) {
        unsigned sum = __start___sancov_cntrs[i] + shared_counters[i];
        __start___sancov_cntrs[i] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
    }
}

void set_up_once()
{
    if (!scratch_dir.empty()) return;
    char tmpl[] = "/tmp/zorvex-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) abort();
    scratch_dir = tmpl;
    std::string cwd = scratch_dir + "/cwd";
    if (mkdir(cwd.c_str(), 0700) != 0) abort();
    const uint8_t *first = __start___sancov_cntrs, *last = __stop___sancov_cntrs;
    if (first != nullptr && last > first) {
        counter_bytes = static_cast<size_t>(last - first);
        void *m = mmap(nullptr, counter_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) shared_counters = static_cast<uint8_t *>(m);
    }
}

/* Writes (or, for an empty text, removes) one data file. */
void place_file(const char *name, const std::string &bytes)
{
    std::string path = scratch_dir + "/" + name;
    unlink(path.c_str());
    if (bytes.empty()) return;
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

int timeout_ms()
{
    const char *v = getenv("ZORVEX_FUZZ_TIMEOUT_MS");
    return v != nullptr && atoi(v) > 0 ? atoi(v) : DEFAULT_TIMEOUT_MS;
}

[[noreturn]] void child(fuzz_entry entry, const std::vector<std::string> &words, int alive_fd)
{
    in_child = true;
    (void)alive_fd;  /* held open until the child ends */
    int devnull = open("/dev/null", O_RDWR);
    std::string err_path = scratch_dir + "/stderr";
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(err, 2);
    setenv("VANTORIX", scratch_dir.c_str(), 1);
    unsetenv("TZ");
    if (chdir((scratch_dir + "/cwd").c_str()) != 0) __real__exit(126);
    std::vector<std::string> copy = words;
    std::vector<char *> argv;
    for (std::string &w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    int status = entry(static_cast<int>(copy.size()), argv.data());
    exit(status);
}

void show_child_messages()
{
    std::string path = scratch_dir + "/stderr";
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return;
    char buf[STDERR_SHOWN];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    fprintf(stderr, "---- program's standard error ----\n%.*s\n----\n", static_cast<int>(n), buf);
}

} // namespace

/* The program's ways out, seen from the child: flush what it wrote,
 * hand the coverage to the parent and end without the fuzzer's own exit
 * handlers (which would take any exit inside a run for a crash). */
extern "C" void __wrap_exit(int status)
{
    if (!in_child) __real_exit(status);
    fflush(nullptr);
    publish_counters();
    __real__exit(status);
}

extern "C" void __wrap__exit(int status)
{
    publish_counters();
    __real__exit(status);
}

/* Sanitizer reports end the child with SIGABRT, which the parent tells
 * apart from every exit status of the program. The program's own
 * floating-point handler must keep SIGFPE. A small quarantine keeps the
 * parent small, which keeps each fork cheap. */
extern "C" const char *__asan_default_options() { return "abort_on_error=1:handle_sigfpe=0:detect_leaks=0:quarantine_size_mb=8"; }
extern "C" const char *__ubsan_default_options() { return "halt_on_error=1:abort_on_error=1:print_stacktrace=1"; }

/* Whether the last child's report is one of the listed internal
 * failures. */
bool expected_internal_failure_reported()
{
    std::string messages = fuzz_child_messages();
    for (const expected_internal_failure &e : EXPECTED_INTERNAL_FAILURES)
        if (messages.find(e.report_text) != std::string::npos) return true;
    return false;
}

void fuzz_run_program(const std::vector<std::string> &args, const fuzz_files &files)
{
    set_up_once();
    place_file("VX.ORB", files.orb);
    place_file("VX.QTH", files.qth);
    place_file("vx.ini", files.ini);
    std::vector<std::string> words = {"zorvex"};
    words.insert(words.end(), args.begin(), args.end());
    int status = fuzz_run_entry(zorvex_main, words);
    if (status == INTERNAL_FAILURE && expected_internal_failure_reported()) return;
    if (status != 0 && status != 1 && status != 32) {
        show_child_messages();
        fprintf(stderr, "FINDING: the program ended with status %d%s\n", status,
                status == INTERNAL_FAILURE ? " (an internal failure that is not expected)" : "");
        abort();
    }
}

/* fuzz_work_dir: see harness.h. */
std::string fuzz_work_dir()
{
    set_up_once();
    return scratch_dir + "/cwd";
}

/* fuzz_child_messages: the child's standard error file, whole. */
std::string fuzz_child_messages() { return fuzz_read_file(scratch_dir + "/stderr"); }

/* fuzz_finding: shows the child's messages and `what`, then aborts so
 * that libFuzzer keeps the input. */
void fuzz_finding(const char *what)
{
    show_child_messages();
    fprintf(stderr, "FINDING: %s\n", what);
    abort();
}

/* fuzz_run_entry: one forked run of `entry`; see harness.h. */
int fuzz_run_entry(fuzz_entry entry, const std::vector<std::string> &words)
{
    set_up_once();
    if (shared_counters != nullptr) memset(shared_counters, 0, counter_bytes);

    int alive[2];
    if (pipe(alive) != 0) abort();
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) abort();
    if (pid == 0) {
        close(alive[0]);
        child(entry, words, alive[1]);
    }
    close(alive[1]);
    pollfd p = {alive[0], POLLIN, 0};
    int n;
    do n = poll(&p, 1, timeout_ms());
    while (n < 0 && errno == EINTR);
    close(alive[0]);
    bool hung = n == 0;
    if (hung) kill(pid, SIGKILL);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    merge_counters();

    if (hung) {
        show_child_messages();
        fprintf(stderr, "FINDING: the program ran longer than %d ms\n", timeout_ms());
        abort();
    }
    if (WIFSIGNALED(wstatus)) {
        show_child_messages();
        fprintf(stderr, "FINDING: the program died of signal %d\n", WTERMSIG(wstatus));
        abort();
    }
    return WEXITSTATUS(wstatus);
}

std::string fuzz_sample_orb()
{
    std::vector<sat_record> table = cleared_sat_table();
    for (int i : {2, 3}) {
        sat_record &s = table[static_cast<size_t>(i)];
        bool geo = i == 3;
        strcpy(s.name, geo ? "GEOSAT" : "FUZZSAT");
        strcpy(s.group, geo ? "g" : "a");
        s.epoch = 60000.0;
        s.mean_motion = geo ? 1.0027 : 15.5;
        s.inclination = geo ? 0.001 : 0.9;
        s.eccentricity = geo ? 0.0002 : 0.001;
        s.arg_perigee = 1.0;
        s.raan = 2.0;
        s.mean_anomaly = 3.0;
        s.decay = 1e-5f;
        memset(s.pair_key, 0xFF, sizeof s.pair_key);
    }
    return encode_orb_image(table);
}

std::string fuzz_sample_qth()
{
    station_record st;
    memset(&st, 0, sizeof st);
    strcpy(st.name, "HOME");
    st.lat = 0.7;
    st.lon = -1.3;
    st.alt = 0.2;
    process_1_station(&st);
    return encode_qth_image({st});
}
