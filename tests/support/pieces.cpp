/* Element texts read in pieces, and results compared. */
#include "pieces.h"

#include <gtest/gtest.h>

element_reading_result read_in_pieces(const std::string &text, size_t chunk, const std::string &file,
                                      const element_read_options &options)
{
    // Each set is moved into the result as the reader delivers it, so sets delivered before a
    // failure stay in r.sets beside ok = false.
    element_reading_result r;
    text_stream in(text, chunk);
    r.ok = read_element_stream(&in, file, [&r](element_set &&set) { r.sets.push_back(std::move(set)); }, &r.warnings,
                               &r.message, options);
    r.largest_window = in.largest_window();
    return r;
}

bool same_reading(const element_reading_result &a, const element_reading_result &b, std::string *what)
{
    // Writes the reason and returns false in one expression; *what is left untouched when the
    // results agree.
    auto differ = [what](const std::string &text) {
        *what = text;
        return false;
    };
    if (a.ok != b.ok) return differ("one read failed: " + a.message + b.message);
    // Both results have the same ok here, so messages are compared only when both reads failed.
    if (!a.ok && a.message != b.message) return differ("messages \"" + a.message + "\" and \"" + b.message + "\"");
    if (a.warnings != b.warnings) return differ("warnings");
    if (a.sets.size() != b.sets.size())
        return differ(std::to_string(a.sets.size()) + " and " + std::to_string(b.sets.size()) + " sets");
    // The sizes are known to be equal, so one index serves both vectors. The reported position
    // counts from 1.
    for (size_t i = 0; i < a.sets.size(); ++i)
        if (!same_element_set(a.sets[i], b.sets[i]))
            return differ("set " + std::to_string(i + 1) + " (" + a.sets[i].name + ")");
    return true;
}

void expect_read_alike_in_pieces(const std::string &text, const std::string &file, const element_read_options &options,
                                 std::vector<size_t> chunks)
{
    constexpr size_t SHORT_TEXT = 8192;  /* bytes: read a byte at a time */
    // An empty list selects the default: a text of 8192 bytes is read in pieces of 1 and 7, one of
    // 8193 bytes in pieces of 4096.
    if (chunks.empty()) chunks = text.size() <= SHORT_TEXT ? std::vector<size_t>{1, 7} : std::vector<size_t>{4096};
    element_read_options skip = options;
    skip.skip_bad = true;
    for (const element_read_options &o : {options, skip}) {
        // The whole read is made once per option set and serves as the reference for every chunk
        // size; its message is added to a failure report.
        element_reading_result whole = read_in_pieces(text, 0, file, o);
        for (size_t chunk : chunks) {
            std::string what;
            EXPECT_TRUE(same_reading(whole, read_in_pieces(text, chunk, file, o), &what))
                << file << " in pieces of " << chunk << (o.skip_bad ? ", skip_bad" : "") << ": " << what << "; "
                << whole.message;
        }
    }
}
