/*
 * textstream.h - the bytes of an input file, or of a text held in
 * memory, handed to a reader a piece at a time, so that the reader holds
 * the record it is reading and not the whole file.
 */
#ifndef TEXTSTREAM_H
#define TEXTSTREAM_H

#include <cstddef>
#include <string>
#include <string_view>

/* Bytes asked of the system at one read of a file. */
constexpr size_t TEXT_STREAM_CHUNK = 65536;

/*
 * text_stream: a window on the bytes of its input: the bytes read and not
 * yet consumed. A reader looks at the window, consumes what it has dealt
 * with and asks for more when what it reads goes on past the window's
 * end; what the window holds is never more than the bytes not consumed
 * plus one read.
 */
class text_stream {
  public:
    /* The bytes of `text`, which must outlive the stream, shown `chunk`
     * more at each more() (0: all of them at once); nothing is copied.
     * A small chunk lets a test read any text as a file would come. */
    explicit text_stream(std::string_view text, size_t chunk = 0);
    /* The bytes of the open descriptor `fd` (the caller closes it), at
     * most `limit` of them: one more ends the stream with the fault
     * "larger than LIMIT bytes". */
    text_stream(int fd, size_t limit);
    text_stream(const text_stream &) = delete;
    text_stream &operator=(const text_stream &) = delete;

    /* window: the bytes read and not consumed; valid until the next
     * more() or consume(). */
    std::string_view window() const { return {data_ + pos_, end_ - pos_}; }
    /* more: adds the next bytes of the input to the end of the window;
     * false when there are none: at the end of the input (the window
     * unchanged) or at a fault (fault(); the window is then emptied, as
     * what it holds is the start of something whose rest is lost). A
     * reader asks for more only when what it reads goes on past the
     * window, so nothing read whole is lost. */
    bool more();
    /* consume: drops the first `n` bytes of the window (n at most its
     * size). */
    void consume(size_t n) { pos_ += n; }
    /* ended: more() found no more bytes; the window holds the rest. */
    bool ended() const { return ended_; }
    /* fault: why reading stopped before the end of the input, "cannot
     * read: REASON" or "larger than LIMIT bytes"; empty otherwise. */
    const std::string &fault() const { return fault_; }
    /* largest_window: the most bytes the window has held: what a reader
     * held of the input at once. */
    size_t largest_window() const { return largest_; }

  private:
    int fd_ = -1;            /* -1: a text in memory */
    size_t limit_ = 0;
    size_t total_ = 0;       /* bytes read from fd_ */
    std::string buffer_;     /* for fd_: the window's bytes */
    std::string_view text_;  /* for a text in memory */
    size_t chunk_ = 0;
    const char *data_ = nullptr;
    size_t pos_ = 0, end_ = 0;  /* the window: data_[pos_, end_) */
    size_t largest_ = 0;
    bool ended_ = false;
    std::string fault_;
};

/*
 * open_text_input: opens `path` ("-" is standard input) for reading into
 * *fd: it must be a regular file of at most `limit` bytes or a pipe.
 * False with `*message` = "PATH: what" when it cannot be opened, is a
 * directory or another kind of file, or is larger than the limit. The
 * caller closes *fd unless it is standard input. Opening cannot hang on
 * a FIFO without a writer.
 */
bool open_text_input(const std::string &path, size_t limit, int *fd, std::string *message);

/* read_text_input: the bytes of the file at `path` (open_text_input), at
 * most `limit` bytes. False with `*message` = "PATH: what" when it
 * cannot be opened or read, is another kind of file, or is larger than
 * the limit. */
bool read_text_input(const std::string &path, size_t limit, std::string *bytes, std::string *message);

#endif
