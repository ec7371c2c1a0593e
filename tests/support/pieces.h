/* Test helper: an element text read as a file or a pipe may hand it
 * over, a few bytes at a time. */
#ifndef TEST_SUPPORT_PIECES_H
#define TEST_SUPPORT_PIECES_H

#include <cstddef>
#include <string>
#include <vector>

#include "elements.h"

/* The outcome of one read: whether it succeeded, its message and
 * warnings, the sets read. */
struct element_reading_result {
    bool ok = false;
    std::string message;
    std::vector<std::string> warnings;
    std::vector<element_set> sets;
    size_t largest_window = 0;  /* the stream's largest_window() */
};

/* read_in_pieces: read_element_stream over `text`, shown `chunk` more
 * bytes at a time (0: all at once). */
element_reading_result read_in_pieces(const std::string &text, size_t chunk, const std::string &file,
                                      const element_read_options &options = {});

/* same_reading: whether two results are equal: success, message,
 * warnings, and every field of every set (numbers bit for bit); `what`
 * names the difference when they are not. */
bool same_reading(const element_reading_result &a, const element_reading_result &b, std::string *what);

/* expect_read_alike_in_pieces: that `text` reads in pieces of each of
 * `chunks` bytes (by default 1 and 7 for a short text, 4096 for a long
 * one) as it reads whole: with `options`, and also with skip_bad. */
void expect_read_alike_in_pieces(const std::string &text, const std::string &file,
                                 const element_read_options &options = {}, std::vector<size_t> chunks = {});

#endif
