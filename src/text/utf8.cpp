/*
 * utf8 - strict UTF-8 decoding and encoding.
 */
#include "utf8.h"

namespace vx {

namespace {

constexpr uint32_t SURROGATE_FIRST = 0xD800;
constexpr uint32_t SURROGATE_LAST = 0xDFFF;

bool continuation(unsigned char b) { return (b & 0xC0U) == 0x80U; }

} // namespace

// Returns the number of bytes read, 1 to 4, or 0 for a malformed or truncated sequence, in which
// case *c is left unwritten. The caller must keep `at` below text.size(), since the first byte is
// read unchecked.
size_t utf8_decode(std::string_view text, size_t at, uint32_t *c)
{
    auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
        *c = b;
        return 1;
    }
    /* C0 and C1 could only start overlong forms; F5-FF values above U+10FFFF. */
    size_t n = 0;
    uint32_t value = 0, least = 0;
    if (b >= 0xC2 && b <= 0xDF) n = 2, value = b & 0x1FU, least = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, value = b & 0x0FU, least = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, value = b & 0x07U, least = 0x10000;
    else return 0;
    if (text.size() - at < n) return 0;
    for (size_t k = 1; k < n; ++k) {
        auto t = static_cast<unsigned char>(text[at + k]);
        if (!continuation(t)) return 0;
        value = (value << 6) | (t & 0x3FU);
    }
    // The lead byte alone cannot rule out every bad form: E0 80 80 gives 0, below its least of
    // 0x800, and F4 90 80 80 gives 0x110000.
    if (value < least || value > UNICODE_MAX || (value >= SURROGATE_FIRST && value <= SURROGATE_LAST)) return 0;
    *c = value;
    return n;
}

bool utf8_valid(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        uint32_t c = 0;
        size_t n = utf8_decode(text, i, &c);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Counts the bytes that start a character, so the result is the number of code points only when
// the text is valid; check with utf8_valid first.
size_t utf8_length(std::string_view text)
{
    size_t n = 0;
    for (char ch : text)
        if (!continuation(static_cast<unsigned char>(ch))) ++n;
    return n;
}

// text[n] is the first byte dropped; while it is a continuation byte the cut would split a
// character, so it moves back. For C3 A9 with limit 1 the result is 0.
size_t utf8_cut(std::string_view text, size_t limit)
{
    if (limit >= text.size()) return text.size();
    size_t n = limit;
    while (n > 0 && continuation(static_cast<unsigned char>(text[n]))) --n;
    return n;
}

// The range of c picks the length, and c is not checked for surrogates or an upper bound. 0x20AC
// becomes E2 82 AC.
void utf8_append(std::string *out, uint32_t c)
{
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0 admits.
bool xml_char(uint32_t c)
{
    if (c == 0x9 || c == 0xA || c == 0xD) return true;
    if (c < 0x20) return false;
    if (c >= SURROGATE_FIRST && c <= SURROGATE_LAST) return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    return c <= UNICODE_MAX;
}

} // namespace vx
