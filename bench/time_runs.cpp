/*
 * time_runs - runs a command several times and prints the median, lowest
 * and highest wall time (ms) and the peak resident memory (KiB) of the
 * runs, measured around the spawn and wait of each run.
 *
 * Usage: time_runs RUNS OUTPUT_FILE COMMAND [ARG...]
 *
 * The command's standard output goes to OUTPUT_FILE (truncated before
 * every run), its standard error is left alone. A run that does not exit
 * with status 0 stops the timing with status 1.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int MAX_RUNS = 10000;

double now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

/* One run with stdout on `out_path`: its wall time (ms), or -1. Adds
 * the run's peak resident memory to *max_rss_kib. */
double one_run(char *argv[], const char *out_path, long *max_rss_kib)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    double t0 = now_ms();
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status;
    rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    double t1 = now_ms();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    *max_rss_kib = std::max(*max_rss_kib, usage.ru_maxrss);
    return t1 - t0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4) {
        fputs("usage: time_runs RUNS OUTPUT_FILE COMMAND [ARG...]\n", stderr);
        return 2;
    }
    int runs = atoi(argv[1]);
    if (runs < 1 || runs > MAX_RUNS) return 2;
    std::vector<double> times;
    long max_rss = 0;
    for (int i = 0; i < runs; ++i) {
        double t = one_run(argv + 3, argv[2], &max_rss);
        if (t < 0) {
            fprintf(stderr, "time_runs: %s failed\n", argv[3]);
            return 1;
        }
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    printf("median %.3f ms  min %.3f ms  max %.3f ms  peak RSS %ld KiB  (%d runs)\n",
           times[times.size() / 2], times.front(), times.back(), max_rss, runs);
    return 0;
}
