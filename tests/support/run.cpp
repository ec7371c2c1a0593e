/*
 * Starts a program in a child process with a chosen environment and directory, collects its two
 * output streams through pipes, and turns its end into one status number. The simpler run
 * functions pass through to the signalling one, which forks, reads until both pipes close or a
 * deadline passes, and then reaps the child. The rest makes scratch directories, noted in a
 * per-process registry that removes them at exit, and reads, writes and lists files.
 */
#include "run.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

/* A child still running after this long is taken to hang and killed. It
 * bounds a hung run, not a slow one: sanitizer builds on a loaded machine
 * run the larger cases for tens of seconds. */
constexpr int RUN_TIMEOUT_MS = 120000;

// Overrides are applied after the locale variables are dropped, so a test can put one back.
// "TZ=UTC" replaces any TZ, while a bare "TZ" only removes it; for a repeated name the last entry
// wins.
std::vector<std::string> child_environment(const std::vector<std::string> &overrides)
{
    /* The locale of the test's own environment does not reach the
     * child: it runs in the C locale unless a test sets one. */
    const char *locale_vars[] = {"LANG=", "LC_ALL=", "LC_CTYPE="};
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        bool locale = false;
        for (const char *v : locale_vars) locale = locale || strncmp(*e, v, strlen(v)) == 0;
        if (!locale) env.emplace_back(*e);
    }
    for (const std::string &o : overrides) {
        std::string name = o.substr(0, o.find('='));
        for (auto it = env.begin(); it != env.end();) {
            if (it->compare(0, name.size() + 1, name + "=") == 0) it = env.erase(it);
            else ++it;
        }
        if (o.find('=') != std::string::npos) env.push_back(o);
    }
    return env;
}

/* Scratch directories made by this test process; removed when it ends.
 * Forked children inherit the list but never remove anything: only the
 * process that made a directory may remove it. */
struct temp_dir_registry {
    std::vector<std::string> dirs;
    pid_t owner = getpid();
    temp_dir_registry() = default;
    temp_dir_registry(const temp_dir_registry &) = delete;
    temp_dir_registry &operator=(const temp_dir_registry &) = delete;
    ~temp_dir_registry()
    {
        // A forked child that exits normally also runs this destructor on its inherited copy.
        if (getpid() != owner) return;
        for (const std::string &d : dirs) {
            std::error_code ignored;
            std::filesystem::remove_all(d, ignored);
        }
    }
};

temp_dir_registry &temp_dirs()
{
    static temp_dir_registry registry;
    return registry;
}

// The monotonic clock keeps the deadline unaffected by changes to the wall clock.
long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

} // namespace

run_result run_program(const std::vector<std::string> &argv, const std::vector<std::string> &env_overrides,
                       const std::string &cwd)
{
    return run_program_to(argv, -1, env_overrides, cwd);
}

run_result run_program_to(const std::vector<std::string> &argv, int stdout_fd,
                          const std::vector<std::string> &env_overrides, const std::string &cwd)
{
    // Signal 0 means that none is sent, so the empty marker text is never searched for.
    return run_program_signalled(argv, "", 0, env_overrides, cwd, stdout_fd);
}

run_result run_program_signalled(const std::vector<std::string> &argv, const std::string &after, int sig,
                                 const std::vector<std::string> &env_overrides, const std::string &cwd, int stdout_fd)
{
    // The pointer arrays below point into env and argv, so both must stay unchanged until execve
    // has run in the child.
    std::vector<std::string> env = child_environment(env_overrides);
    std::vector<char *> cargv, cenv;
    for (const std::string &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    for (const std::string &e : env) cenv.push_back(const_cast<char *>(e.c_str()));
    cenv.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {-1, "", "pipe failed"};
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        // With a caller's descriptor the program's standard output goes there, and r.out does not
        // receive it.
        dup2(stdout_fd >= 0 ? stdout_fd : out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        // No PATH search is made, and a relative program path is resolved after the chdir above.
        execve(cargv[0], cargv.data(), cenv.data());
        // _exit skips the static destructors and the stdio buffers copied from the parent. Status
        // 127 means execve failed, 126 that the directory could not be entered.
        _exit(127);
    }
    // The parent must drop its write ends, or read would never report end of file and the loop
    // would last until the deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);
    run_result r{0, "", ""};
    bool signalled = sig == 0;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    long long deadline = now_ms() + RUN_TIMEOUT_MS;
    bool killed = false;
    while (open_fds > 0) {
        long long left = deadline - now_ms();
        if (left <= 0) {
            // Output gathered before the kill is kept; the status below then comes from the
            // signal.
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        int n = poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up is handled by reading too: remaining bytes come first, then the zero that
            // closes the stream.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buf[65536];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
                // The search covers all output so far, so a marker split between two reads is
                // still found. The signal goes out once; an empty marker matches at the first
                // output on either stream.
                if (!signalled && r.out.find(after) != std::string::npos) {
                    kill(pid, sig);
                    signalled = true;
                }
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream no longer wakes the loop.
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (pollfd &p : fds)
        if (p.fd >= 0) close(p.fd);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // An exit code is kept as it is, and a signal is added to 128: SIGKILL, number 9, gives 137.
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) r.status = 128 + WTERMSIG(wstatus);
    if (killed) r.err += "\n[killed after timeout]\n";
    return r;
}

std::string make_temp_dir()
{
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorvex-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
    // buffer. On failure the caller gets an empty string and nothing is registered.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) return "";
    temp_dirs().dirs.emplace_back(buf.data());
    return std::string(buf.data());
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string &path)
{
    struct stat st;
    // stat follows symbolic links, so a dangling link counts as absent.
    return stat(path.c_str(), &st) == 0;
}

std::set<std::string> directory_entries(const std::string &dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    // A directory that cannot be opened looks the same as an empty one.
    if (d == nullptr) return names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
    return names;
}
