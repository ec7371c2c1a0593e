/*
 * inprocess - what the in-process fuzz targets share; see inprocess.h.
 */
#include "inprocess.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
void __real_exit(int status) __attribute__((noreturn));
void __real__exit(int status) __attribute__((noreturn));
}

namespace {

bool inside_input = false;

} // namespace

void fuzz_violation(const char *target, const char *what, const std::string &detail)
{
    fprintf(stderr, "FINDING in fuzz_%s: %s%s%s\n", target, what, detail.empty() ? "" : ": ", detail.c_str());
    abort();
}

void fuzz_input_begin() { inside_input = true; }
void fuzz_input_end() { inside_input = false; }

/* The ways out of the program: during an input, the code under test
 * ended the run (a failed check ends with status 3), which no reader or
 * finder may do; outside it they are libFuzzer's own. */
extern "C" void __wrap_exit(int status)
{
    if (inside_input) {
        fprintf(stderr, "FINDING: the code under test called exit(%d)\n", status);
        abort();
    }
    __real_exit(status);
}

extern "C" void __wrap__exit(int status)
{
    if (inside_input) {
        fprintf(stderr, "FINDING: the code under test called _exit(%d)\n", status);
        abort();
    }
    __real__exit(status);
}

memory_file::memory_file() : fd_(memfd_create("fuzz-input", MFD_CLOEXEC))
{
    if (fd_ < 0) fuzz_violation("harness", "memfd_create failed");
}

memory_file::~memory_file() { close(fd_); }

FILE *memory_file::open(const uint8_t *bytes, size_t size)
{
    if (ftruncate(fd_, 0) != 0) fuzz_violation("harness", "ftruncate failed");
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd_, bytes + done, size - done, static_cast<off_t>(done));
        if (n <= 0) fuzz_violation("harness", "pwrite failed");
        done += static_cast<size_t>(n);
    }
    /* A duplicate shares the file offset: rewind it, then hand the
     * duplicate to the stream, whose fclose leaves fd_ open. */
    if (lseek(fd_, 0, SEEK_SET) != 0) fuzz_violation("harness", "lseek failed");
    int dup_fd = dup(fd_);
    FILE *f = dup_fd < 0 ? nullptr : fdopen(dup_fd, "rb");
    if (f == nullptr) fuzz_violation("harness", "fdopen failed");
    return f;
}

std::string memory_file::contents() const
{
    std::string bytes;
    char buf[8192];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd_, buf, sizeof buf, at);
        if (n <= 0) return bytes;
        bytes.append(buf, static_cast<size_t>(n));
        at += n;
    }
}

std::string fuzz_scratch_dir()
{
    static std::string dir;
    if (!dir.empty()) return dir;
    struct stat st;
    std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/zvf-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) fuzz_violation("harness", "mkdtemp failed");
    dir = tmpl;
    return dir;
}

void fuzz_write_file(const std::string &path, const uint8_t *bytes, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && fwrite(bytes, 1, size, f) != size) || fclose(f) != 0)
        fuzz_violation("harness", "cannot write", path);
}

