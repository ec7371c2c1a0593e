/* Element files read as a stream: a reader holds the record it reads,
 * never the file; files and pipes read as texts do; the bounds of the
 * input hold. */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "elements.h"
#include "pieces.h"
#include "run.h"

namespace {

const std::string TEST_DATA = std::string(ZORVEX_SOURCE_DIR) + "/tests/data/";
constexpr int SHARED_SETS = 979;

/* The shared file of a format with its sets repeated `times` times: its
 * first `head` lines, the set lines, then its last `tail` lines (the
 * JSON file's sets are separated by commas, its last one closes the
 * array). */
std::string repeated(const std::string &file, int head, int tail, int times)
{
    std::string text = read_file(TEST_DATA + file);
    std::vector<std::string> lines;
    for (size_t p = 0; p < text.size();) {
        size_t nl = text.find('\n', p);
        lines.push_back(text.substr(p, nl - p + 1));
        p = nl + 1;
    }
    std::string out;
    for (int i = 0; i < head; ++i) out += lines[static_cast<size_t>(i)];
    for (int k = 0; k < times; ++k)
        for (size_t i = static_cast<size_t>(head); i + static_cast<size_t>(tail) < lines.size(); ++i) out += lines[i];
    for (size_t i = lines.size() - static_cast<size_t>(tail); i < lines.size(); ++i) out += lines[i];
    return out;
}

/* However large the file, a reader's window on it stays within a few
 * reads: it holds one set (or record), not the file. */
TEST(ElementStream, HoldsOneRecordNotTheFile)
{
    constexpr int TIMES = 40;          /* 39,160 sets: 6 to 39 MB */
    constexpr size_t CHUNK = 4096;     /* bytes of each read */
    constexpr size_t HELD_MAX = 4 * CHUNK;
    std::string json = read_file(TEST_DATA + "elements-2018-01.json");
    /* "[" + the sets, each with a comma after it, + the first set once
     * more to close the array. */
    std::string json_sets = json.substr(1, json.size() - 3) + ",\n";
    std::string big_json = "[";
    for (int k = 0; k < TIMES; ++k) big_json += json_sets;
    big_json += json.substr(1, json.find('\n') - 2) + "]\n";
    const struct {
        const char *what;
        std::string text;
        size_t sets;
    } files[] = {
        {"two-line sets", repeated("elements-2018-01.tle", 0, 0, TIMES), size_t{SHARED_SETS} * TIMES},
        {"CSV", repeated("elements-2018-01.csv", 1, 0, TIMES), size_t{SHARED_SETS} * TIMES},
        {"XML", repeated("elements-2018-01.xml", 2, 1, TIMES), size_t{SHARED_SETS} * TIMES},
        {"JSON", big_json, size_t{SHARED_SETS} * TIMES + 1},
    };
    for (const auto &f : files) {
        element_reading_result r = read_in_pieces(f.text, CHUNK, "big");
        ASSERT_TRUE(r.ok) << f.what << ": " << r.message;
        EXPECT_EQ(r.sets.size(), f.sets) << f.what;
        EXPECT_LE(r.largest_window, HELD_MAX) << f.what << ": of " << f.text.size() << " bytes";
    }
}

/* A file and a pipe read as the same text does; a pipe over the limit
 * fails with the sets before it read, a file over it before reading. */
TEST(ElementStream, FilesPipesAndLimits)
{
    /* The writer of a pipe its reader has left must not end the test. */
    signal(SIGPIPE, SIG_IGN);
    const std::string dir = make_temp_dir();
    const std::string text = read_file(TEST_DATA + "elements-2018-01.csv");
    const std::string path = dir + "/e.csv";
    write_file(path, text);

    std::vector<element_set> sets;
    std::string message;
    ASSERT_TRUE(read_element_file(path, &sets, nullptr, &message)) << message;
    element_reading_result from_file;
    from_file.ok = true;
    from_file.sets = sets;
    std::string what;
    EXPECT_TRUE(same_reading(read_in_pieces(text, 0, path), from_file, &what)) << what;

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        for (size_t p = 0; p < text.size();) {
            ssize_t n = write(fds[1], text.data() + p, std::min<size_t>(text.size() - p, 1000));
            if (n <= 0) break;
            p += static_cast<size_t>(n);
        }
        close(fds[1]);
    });
    const std::string pipe_path = "/proc/self/fd/" + std::to_string(fds[0]);
    sets.clear();
    bool piped = read_element_file(pipe_path, &sets, nullptr, &message);
    writer.join();
    close(fds[0]);
    ASSERT_TRUE(piped) << message;
    element_reading_result from_pipe;
    from_pipe.ok = true;
    from_pipe.sets = sets;
    EXPECT_TRUE(same_reading(read_in_pieces(text, 0, pipe_path), from_pipe, &what)) << what;

    /* 100,000 bytes allowed: the sets of the first 100,000 bytes, then
     * the fault. */
    constexpr size_t LIMIT = 100000;
    ASSERT_EQ(pipe(fds), 0);
    std::thread limited_writer([&] {
        for (size_t p = 0; p < text.size();) {
            ssize_t n = write(fds[1], text.data() + p, text.size() - p);
            if (n <= 0) break;
            p += static_cast<size_t>(n);
        }
        close(fds[1]);
    });
    text_stream limited(fds[0], LIMIT);
    sets.clear();
    bool read = read_element_stream(&limited, "p", [&](element_set &&s) { sets.push_back(std::move(s)); }, nullptr,
                                    &message);
    close(fds[0]);
    limited_writer.join();
    EXPECT_FALSE(read);
    EXPECT_EQ(message, "p: larger than 100000 bytes");
    /* Some of the rows within the limit (as many as the reads before the
     * one that passed it brought whole), each as read from the file: no
     * row cut short by the fault is read. */
    size_t rows_within = static_cast<size_t>(std::count(text.begin(), text.begin() + LIMIT, '\n')) - 1;
    EXPECT_GT(sets.size(), 0u);
    EXPECT_LE(sets.size(), rows_within);
    for (size_t i = 0; i < sets.size() && i < from_file.sets.size(); ++i) {
        element_set s = sets[i];
        s.file = path;
        EXPECT_TRUE(same_element_set(s, from_file.sets[i])) << "set " << i + 1;
    }

    int fd = -1;
    EXPECT_FALSE(open_text_input(path, text.size() - 1, &fd, &message));
    EXPECT_EQ(message, path + ": larger than " + std::to_string(text.size() - 1) + " bytes");
    EXPECT_FALSE(open_text_input(dir, ELEMENT_FILE_MAX, &fd, &message));
    EXPECT_EQ(message, dir + ": is a directory");
}

} // namespace
