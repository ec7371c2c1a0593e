/*
 * utf8.h - UTF-8 as the readers of outside text check it and the writers
 * of pictures clean it: one character decoded strictly, a code point
 * encoded, characters counted, and the characters XML 1.0 allows.
 *
 * References: RFC 3629, UTF-8, a transformation format of ISO 10646
 * (2003), section 4 (the syntax of UTF-8 byte sequences); Extensible
 * Markup Language (XML) 1.0, fifth edition (W3C, 2008), production [2]
 * Char.
 */
#ifndef UTF8_H
#define UTF8_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

constexpr uint32_t UNICODE_MAX = 0x10FFFF;  /* the last code point */

/*
 * utf8_decode: the character whose UTF-8 starts at text[at] (at <
 * text.size()): its code point into *c and its length in bytes, 1 to 4.
 * 0 (and *c untouched) when the bytes there are no character of RFC
 * 3629: a continuation byte, C0, C1 or F5-FF, an overlong form, a
 * surrogate (U+D800-U+DFFF), a value above U+10FFFF, or a sequence cut
 * short by the end of `text`.
 */
size_t utf8_decode(std::string_view text, size_t at, uint32_t *c);

/* utf8_valid: whether all of `text` is characters of RFC 3629. */
bool utf8_valid(std::string_view text);

/* utf8_length: the characters of `text`, which should be valid UTF-8
 * (each byte that is not a continuation byte counts one). */
size_t utf8_length(std::string_view text);

/* utf8_cut: the largest length of at most `limit` bytes at which
 * `text` can be cut without splitting a character (a cut never falls
 * before a continuation byte). */
size_t utf8_cut(std::string_view text, size_t limit);

/* utf8_append: the UTF-8 of code point `c` (at most UNICODE_MAX, not a
 * surrogate) added to *out. */
void utf8_append(std::string *out, uint32_t c);

/* xml_char: whether XML 1.0 allows code point `c` in a document: tab, line
 * feed, carriage return, U+0020-U+D7FF, U+E000-U+FFFD and
 * U+10000-U+10FFFF. */
bool xml_char(uint32_t c);

} // namespace vx

#endif
