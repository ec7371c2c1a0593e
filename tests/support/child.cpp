#include "child.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int CHILD_TIMEOUT_MS = 20000;  /* as run_program's */
constexpr long POLL_NS = 200000;         /* between looks at the child */

/* A new scratch file for one of the child's streams; returns its
 * descriptor (or -1) and its path in `path`. */
int scratch_file(std::string &path)
{
    path = make_temp_dir() + "/stream";
    return open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
}

/* Reads a scratch file back and removes it with its directory. */
std::string take_scratch(const std::string &path)
{
    std::string bytes = read_file(path);
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
    return bytes;
}

} // namespace

run_result run_in_child(const std::function<void()> &body)
{
    std::string out_path, err_path;
    int out_fd = scratch_file(out_path);
    int err_fd = scratch_file(err_path);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(0);
    }
    close(out_fd);
    close(err_fd);
    int wstatus = 0;
    bool killed = false;
    const timespec pause = {0, POLL_NS};
    for (long waited_ns = 0; waitpid(pid, &wstatus, WNOHANG) == 0; waited_ns += POLL_NS) {
        if (waited_ns >= CHILD_TIMEOUT_MS * 1000000L) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            killed = true;
            break;
        }
        nanosleep(&pause, nullptr);
    }
    run_result r{-1, take_scratch(out_path), take_scratch(err_path)};
    if (killed) r.err += "[killed after timeout]";
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) r.status = 128 + WTERMSIG(wstatus);
    return r;
}
