/*
 * cache - the cache's files: their names and their text.
 */
#include "fetch.h"

#include <cmath>

#include "textparse.h"
#include "timetext.h"

namespace vx {

namespace {

// Turns a cached download into one self-describing text and back again. The text is a magic line,
// "key: value" lines, an empty line and then the body byte for byte. cached_copy_text writes that
// form, and parse_cached_copy takes it back only when the fetch time and the body length both
// hold. cache_file_name derives the name from the URL alone, so a later run with the same URL
// finds the same copy. These functions work on strings in memory and leave the disk to their
// caller.
constexpr const char *CACHE_MAGIC = "# zorvex element cache 1";
constexpr size_t READABLE_PART_MAX = 48;              /* characters of a file name taken from the URL */
constexpr uint64_t FNV_OFFSET = 14695981039346656037ULL; /* FNV-1a, 64 bits */
constexpr uint64_t FNV_PRIME = 1099511628211ULL;
constexpr double SECONDS_PER_DAY = 86400.0;

uint64_t fnv1a(const std::string &text)
{
    // The product wraps modulo 2^64, as FNV-1a intends. The result becomes part of file names, so
    // a change here would orphan the copies already kept.
    uint64_t h = FNV_OFFSET;
    for (unsigned char c : text) {
        h ^= c;
        h *= FNV_PRIME;
    }
    return h;
}

/* A header value without line breaks or other control characters. */
std::string header_value(const std::string &v)
{
    // Offending bytes are dropped, not escaped, so a value can't start a header line of its own.
    // Bytes from 0x80 up pass, which keeps UTF-8 whole. parse_cached_copy uses the same function
    // as a test: a valid value comes back unchanged.
    std::string out;
    for (unsigned char c : v)
        if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
    return out;
}

} // namespace

std::string cache_file_name(const element_source &source)
{
    std::string from = source.url;
    size_t scheme = from.find("://");
    if (scheme != std::string::npos) from.erase(0, scheme + 3);
    std::string readable;
    bool dash = false;
    for (char c : from) {
        char l = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) {
            if (dash && !readable.empty()) readable += '-';
            readable += l;
            dash = false;
        } else {
            dash = true;
        }
        if (readable.size() >= READABLE_PART_MAX) break;
    }
    // One step can add a dash and a letter, taking 47 characters to 49. The cut to 48 then leaves
    // that dash at the end, and the loop below removes it.
    if (readable.size() > READABLE_PART_MAX) readable.resize(READABLE_PART_MAX);
    while (!readable.empty() && readable.back() == '-') readable.pop_back();
    char hash[17];
    // The hash covers the whole URL, scheme and letter case included, and so tells apart URLs
    // whose readable parts agree. It takes 16 digits and the terminating NUL.
    snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(source.url)));
    return readable + "-" + hash + ".cache";
}

std::string cached_copy_text(const cached_copy &copy)
{
    std::string t = std::string(CACHE_MAGIC) + "\n";
    t += "source: " + header_value(copy.source) + "\n";
    t += "url: " + header_value(copy.url) + "\n";
    t += "fetched: " + iso_time_text(copy.fetched_mjd, 0) + "\n";
    t += "etag: " + header_value(copy.etag) + "\n";
    t += "last-modified: " + header_value(copy.last_modified) + "\n";
    t += "content-type: " + header_value(copy.content_type) + "\n";
    t += "bytes: " + std::to_string(copy.body.size()) + "\n\n";
    return t + copy.body;
}

bool parse_cached_copy(const std::string &bytes, cached_copy *copy, std::string *message)
{
    *copy = cached_copy{};
    // `at` is the start of the next unread line; after the empty line it is the first byte of the
    // body.
    size_t at = 0;
    bool fetched = false, sized = false;
    size_t size = 0;
    for (int line = 1;; ++line) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) {
            *message = "the header does not end";
            return false;
        }
        std::string l = bytes.substr(at, end - at);
        at = end + 1;
        if (line == 1) {
            if (l != CACHE_MAGIC) {
                *message = "not a file of the cache";
                return false;
            }
            continue;
        }
        if (l.empty()) break;
        // The first ": " splits the line, so a value may hold another one. An empty value, as in
        // "etag: ", still has its separator and passes.
        size_t colon = l.find(": ");
        std::string key = l.substr(0, colon), value = colon == std::string::npos ? "" : l.substr(colon + 2);
        if (colon == std::string::npos || header_value(value) != value) {
            /* The writer never writes a control character into a value. */
            *message = "line " + std::to_string(line) + " of the header is not \"key: value\" of printable text";
            return false;
        }
        // An unknown key is passed over without an error, and a repeated key keeps its last value.
        if (key == "source") copy->source = value;
        else if (key == "url") copy->url = value;
        else if (key == "etag") copy->etag = value;
        else if (key == "last-modified") copy->last_modified = value;
        else if (key == "content-type") copy->content_type = value;
        else if (key == "fetched") {
            std::string why;
            fetched = parse_utc_time(value, &copy->fetched_mjd, &why);
            if (!fetched) {
                *message = "fetched: " + why;
                return false;
            }
            /* The writer writes whole-second ISO times; anything else (an
             * MJD, a time outside the calendar's years, a fraction) was
             * not written here. */
            copy->fetched_mjd = std::round(copy->fetched_mjd * SECONDS_PER_DAY) / SECONDS_PER_DAY;
            if (iso_time_text(copy->fetched_mjd, 0) != value) {
                *message = "fetched: \"" + value + "\" is not a time in the form this cache writes";
                return false;
            }
        } else if (key == "bytes") {
            // Twelve digits at most keep std::stoull far from overflow.
            sized = all_digits(value) && value.size() <= 12;
            if (sized) size = static_cast<size_t>(std::stoull(value));
        }
    }
    if (!fetched || !sized) {
        *message = "the header lacks the time fetched or the length";
        return false;
    }
    // `at` is one past a newline that was found, so the subtraction can't wrap. A body too long is
    // refused just like one cut short.
    if (bytes.size() - at != size) {
        *message = "the body has " + std::to_string(bytes.size() - at) + " bytes, not " + std::to_string(size);
        return false;
    }
    copy->body = bytes.substr(at);
    return true;
}

} // namespace vx
