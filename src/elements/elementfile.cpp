/*
 * elementfile - element files of any format: reading the bytes safely
 * (regular files and pipes only, bounded), recognising the format by
 * content and handing the text to its reader.
 */
#include "elements.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t READ_CHUNK = 65536;                 /* bytes per read call */
constexpr const char UTF8_BOM[] = "\xEF\xBB\xBF";   /* byte-order mark some editors write */

} // namespace

bool read_text_input(const std::string &path, size_t limit, std::string *bytes, std::string *message)
{
    bool is_stdin = path == "-";
    /* O_NONBLOCK so that opening a FIFO without a writer cannot hang; it
     * is cleared again before reading. */
    int fd = is_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *message = path + ": cannot open: " + strerror(errno);
        return false;
    }
    auto fail = [&](const std::string &what) {
        *message = path + ": " + what;
        if (!is_stdin) close(fd);
        return false;
    };
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(std::string("cannot read: ") + strerror(errno));
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file or a pipe");
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > limit)
        return fail("larger than " + std::to_string(limit) + " bytes");
    if (!is_stdin) {
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    bytes->clear();
    char chunk[READ_CHUNK];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(std::string("cannot read: ") + strerror(errno));
        if (got == 0) break;
        if (bytes->size() + static_cast<size_t>(got) > limit) return fail("larger than " + std::to_string(limit) + " bytes");
        bytes->append(chunk, static_cast<size_t>(got));
    }
    if (!is_stdin) close(fd);
    return true;
}

bool read_element_text(const std::string &bytes, const std::string &file, std::vector<element_set> *sets,
                       std::vector<std::string> *warnings, std::string *message, const element_read_options &options)
{
    (void)warnings;
    std::string text = bytes.compare(0, 3, UTF8_BOM) == 0 ? bytes.substr(3) : bytes;
    tle_read_options tle{options.verify_checksums};
    return read_tle_text(text, file, sets, message, tle);
}

bool read_element_file(const std::string &path, std::vector<element_set> *sets, std::vector<std::string> *warnings,
                       std::string *message, const element_read_options &options)
{
    std::string bytes;
    if (!read_text_input(path, ELEMENT_FILE_MAX, &bytes, message)) return false;
    return read_element_text(bytes, path, sets, warnings, message, options);
}
