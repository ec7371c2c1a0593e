/*
 * elementfile - element files of any format: reading the bytes safely
 * (regular files and pipes only, bounded), recognising the format by
 * content and handing the text to its reader.
 */
#include "elements.h"

#include "textlines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "elementread.h"
#include "textparse.h"

namespace {

constexpr size_t READ_CHUNK = 65536;                 /* bytes per read call */

constexpr size_t LINES_LOOKED_AT = 3;  /* a whole set: name, line 1 and line 2 */

/* The first non-blank lines of a text, and where the first is. */
struct first_lines {
    std::vector<std::string> lines;
    int first_number = 0;
};

first_lines leading_lines(const std::string &text)
{
    first_lines found;
    size_t p = 0;
    int number = 1;
    while (p < text.size() && found.lines.size() < LINES_LOOKED_AT) {
        size_t end = text.find('\n', p);
        if (end == std::string::npos) end = text.size();
        size_t a = p, b = end;
        while (a < b && vx::is_space(text[a])) ++a;
        if (a < b) {
            /* Only the start of a line decides; a long line is not copied whole. */
            if (found.lines.empty()) found.first_number = number;
            found.lines.push_back(text.substr(a, std::min<size_t>(b - a, CSV_LINE_MAX)));
        }
        p = end + 1;
        ++number;
    }
    return found;
}

/* csv_header_line: whether `line` is a row of comma-separated words of
 * capital letters, digits and '_', each perhaps quoted, one at least an
 * OMM keyword read. */
bool csv_header_line(const std::string &line)
{
    if (line.find(',') == std::string::npos) return false;
    bool known = false;
    size_t p = 0;
    for (;;) {
        size_t comma = line.find(',', p);
        std::string word = vx::trim(line.substr(p, comma == std::string::npos ? std::string::npos : comma - p));
        if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
        if (word.empty()) return false;
        for (char c : word)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
        if (vx::omm_keyword_of(word.data(), word.size()) >= 0) known = true;
        if (comma == std::string::npos) break;
        p = comma + 1;
    }
    return known;
}

/* Whether a line starts like line 1 or line 2 of a set. */
bool starts_set_line(const std::string &line)
{
    return line.size() >= 2 && (line[0] == '1' || line[0] == '2') && line[1] == ' ';
}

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

element_format detect_element_format(const std::string &text)
{
    size_t p = 0;
    while (p < text.size() && vx::is_space(text[p])) ++p;
    if (p == text.size()) return element_format::empty;
    if (text[p] == '[' || text[p] == '{') return element_format::omm_json;
    if (text[p] == '<') return element_format::omm_xml;
    first_lines found = leading_lines(text);
    if (csv_header_line(found.lines[0])) return element_format::omm_csv;
    for (const std::string &line : found.lines)
        if (starts_set_line(line)) return element_format::tle;
    return element_format::unknown;
}

const char *element_format_name(element_format format)
{
    switch (format) {
    case element_format::empty: return "empty";
    case element_format::tle: return "two-line element sets";
    case element_format::omm_csv: return "OMM CSV";
    case element_format::omm_json: return "OMM JSON";
    case element_format::omm_xml: return "OMM XML";
    case element_format::unknown: break;
    }
    return "unknown";
}

bool read_element_text(const std::string &bytes, const std::string &file, std::vector<element_set> *sets,
                       std::vector<std::string> *warnings, std::string *message, const element_read_options &options)
{
    /* The mark is dropped by copying only when there is one. */
    std::string_view rest = without_utf8_bom(bytes);
    std::string without_bom;
    bool has_bom = rest.size() != bytes.size();
    if (has_bom) without_bom = std::string(rest);
    const std::string &text = has_bom ? without_bom : bytes;
    switch (detect_element_format(text)) {
    case element_format::empty: return true;
    case element_format::tle: return read_tle_elements(text, file, sets, warnings, message, options);
    case element_format::omm_csv: return read_omm_csv(text, file, sets, warnings, message, options);
    case element_format::omm_json: return read_omm_json(text, file, sets, warnings, message, options);
    case element_format::omm_xml: return read_omm_xml(text, file, sets, warnings, message, options);
    case element_format::unknown: break;
    }
    *message = file + ":" + std::to_string(leading_lines(text).first_number) +
               ": not an element file: expected two- or three-line element sets, or OMM as CSV with a header row of "
               "keywords, JSON or XML";
    return false;
}

bool read_element_file(const std::string &path, std::vector<element_set> *sets, std::vector<std::string> *warnings,
                       std::string *message, const element_read_options &options)
{
    std::string bytes;
    if (!read_text_input(path, ELEMENT_FILE_MAX, &bytes, message)) return false;
    return read_element_text(bytes, path, sets, warnings, message, options);
}
