/* Test helpers: running a program and handling scratch files. */
#ifndef TEST_SUPPORT_RUN_H
#define TEST_SUPPORT_RUN_H

#include <set>
#include <string>
#include <vector>

struct run_result {
    int status;       /* exit status, or 128 + signal number */
    std::string out;  /* standard output */
    std::string err;  /* standard error */
};

/* Runs argv[0] (a path) with the given arguments, standard input from
 * /dev/null, in the C locale (LANG, LC_ALL and LC_CTYPE of the test's
 * environment are not passed on). env_overrides: "NAME=value" sets, "NAME" alone removes a
 * variable of the test's own environment. cwd: the working directory
 * (empty: the test's own). A child running longer than 20 s is killed. */
run_result run_program(const std::vector<std::string> &argv,
                       const std::vector<std::string> &env_overrides = {},
                       const std::string &cwd = "");

/* As run_program, with the child's standard output on the descriptor
 * `stdout_fd` instead of a pipe read by the test (-1: the pipe); the
 * result's `out` then stays empty. */
run_result run_program_to(const std::vector<std::string> &argv, int stdout_fd,
                          const std::vector<std::string> &env_overrides = {}, const std::string &cwd = "");

/* As run_program_to, and sends the child signal `sig` (0: none) once its
 * standard output (through the pipe) holds the text `after`. */
run_result run_program_signalled(const std::vector<std::string> &argv, const std::string &after, int sig,
                                 const std::vector<std::string> &env_overrides = {}, const std::string &cwd = "",
                                 int stdout_fd = -1);

/* A new empty directory under the system's temporary directory; it is
 * removed, with all it holds, when the test process ends. */
std::string make_temp_dir();
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);
/* The names in directory `dir`, without "." and ".." (none when it
 * cannot be read). */
std::set<std::string> directory_entries(const std::string &dir);

/* ZORVEX_UNDER_ASAN: defined in a build with AddressSanitizer, which
 * cannot run under a limit of the address space. */
#if defined(__SANITIZE_ADDRESS__)
#define ZORVEX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVEX_UNDER_ASAN 1
#endif
#endif

#endif
