/*
 * textstream - input bytes a window at a time, and the safe opening of
 * input files (regular files and pipes only, bounded).
 */
#include "textstream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

text_stream::text_stream(std::string_view text, size_t chunk)
    : text_(text), chunk_(chunk == 0 ? text.size() : chunk), data_(text.data())
{
    end_ = std::min(chunk_, text_.size());
    largest_ = end_;
}

text_stream::text_stream(int fd, size_t limit) : fd_(fd), limit_(limit) {}

bool text_stream::more()
{
    if (ended_) return false;
    if (fd_ < 0) {
        if (end_ == text_.size()) {
            ended_ = true;
            return false;
        }
        end_ = std::min(text_.size(), end_ + chunk_);
        largest_ = std::max(largest_, end_ - pos_);
        return true;
    }
    /* What was consumed goes; the window moves to the front. */
    buffer_.erase(0, pos_);
    end_ -= pos_;
    pos_ = 0;
    buffer_.resize(end_ + TEXT_STREAM_CHUNK);
    ssize_t got = 0;
    do got = read(fd_, buffer_.data() + end_, TEXT_STREAM_CHUNK);
    while (got < 0 && errno == EINTR);
    if (got > 0) {
        total_ += static_cast<size_t>(got);
        if (total_ > limit_) {
            fault_ = "larger than " + std::to_string(limit_) + " bytes";
            got = 0;
        }
    } else if (got < 0) {
        fault_ = std::string("cannot read: ") + strerror(errno);
        got = 0;
    }
    buffer_.resize(end_ + static_cast<size_t>(got));
    data_ = buffer_.data();
    if (got == 0) {
        ended_ = true;
        /* After a fault the window holds the start of a record whose rest
         * is lost: it is not to be read as if the input ended there. */
        if (!fault_.empty()) end_ = pos_;
        return false;
    }
    end_ += static_cast<size_t>(got);
    largest_ = std::max(largest_, end_);
    return true;
}

bool open_text_input(const std::string &path, size_t limit, int *fd, std::string *message)
{
    bool is_stdin = path == "-";
    /* O_NONBLOCK so that opening a FIFO without a writer cannot hang; it
     * is cleared again before reading. */
    int f = is_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) {
        *message = path + ": cannot open: " + strerror(errno);
        return false;
    }
    auto fail = [&](const std::string &what) {
        *message = path + ": " + what;
        if (!is_stdin) close(f);
        return false;
    };
    struct stat st;
    if (fstat(f, &st) != 0) return fail(std::string("cannot read: ") + strerror(errno));
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file or a pipe");
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > limit)
        return fail("larger than " + std::to_string(limit) + " bytes");
    if (!is_stdin) {
        int flags = fcntl(f, F_GETFL);
        if (flags >= 0) fcntl(f, F_SETFL, flags & ~O_NONBLOCK);
    }
    *fd = f;
    return true;
}

bool read_text_input(const std::string &path, size_t limit, std::string *bytes, std::string *message)
{
    int fd = -1;
    if (!open_text_input(path, limit, &fd, message)) return false;
    auto fail = [&](const std::string &what) {
        *message = path + ": " + what;
        if (fd != STDIN_FILENO) close(fd);
        return false;
    };
    bytes->clear();
    char chunk[TEXT_STREAM_CHUNK];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(std::string("cannot read: ") + strerror(errno));
        if (got == 0) break;
        if (bytes->size() + static_cast<size_t>(got) > limit) return fail("larger than " + std::to_string(limit) + " bytes");
        bytes->append(chunk, static_cast<size_t>(got));
    }
    if (fd != STDIN_FILENO) close(fd);
    return true;
}
