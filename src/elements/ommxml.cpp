/*
 * ommxml - OMM as XML: an ndm document of omm elements, or one omm.
 *
 * pugixml parses a whole document at once, and its tree costs many times
 * the text. So the document is cut here, by a small scanner of the
 * stream, into the elements of the ndm (or the one omm): each is parsed
 * by itself with pugixml and read, and only then is the next one read
 * from the stream. The scanner also checks what pugixml lets through:
 * the characters of the document in its declared encoding, the character
 * and entity references, and the markup outside the elements it hands
 * over.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "elementread.h"
#include "magnitudes.h"
#include "elements.h"
#include "textparse.h"
#include "utf8.h"

namespace {

constexpr size_t NEED_MORE = std::string_view::npos;  /* a scan that goes on past the window */
constexpr size_t REFERENCE_MAX = 64;  /* bytes of a reference between '&' and ';' */
constexpr size_t SHOWN_MAX = 20;      /* bytes of a reference or name a message repeats */
constexpr size_t ATTRIBUTES_HELD = 8; /* attribute names of a tag held without an allocation */
constexpr const char *ENDS_EARLY = "malformed XML: the document ends before its elements are closed";

enum class xml_encoding { utf8, ascii, latin1 };

/* The names of the encodings read (IANA's, and common aliases). */
struct encoding_name {
    const char *name;
    xml_encoding encoding;
};
constexpr encoding_name ENCODINGS[] = {
    {"UTF-8", xml_encoding::utf8},       {"US-ASCII", xml_encoding::ascii},   {"ASCII", xml_encoding::ascii},
    {"ISO-8859-1", xml_encoding::latin1}, {"ISO_8859-1", xml_encoding::latin1}, {"ISO8859-1", xml_encoding::latin1},
    {"LATIN1", xml_encoding::latin1},     {"L1", xml_encoding::latin1},
};

/* XML's predefined entities. */
constexpr const char *ENTITIES[] = {"lt", "gt", "amp", "apos", "quot"};

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool name_char(char c)
{
    auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.' || u >= 0x80;
}

std::string hex_byte(unsigned char b)
{
    char text[8];
    snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

std::string code_point(uint32_t c)
{
    char text[16];
    snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

/* A fault found by the scanner: where (an offset into what was scanned)
 * and what. */
struct scan_fault {
    size_t at = NEED_MORE;
    std::string what;
    bool found() const { return at != NEED_MORE; }
    void set(size_t offset, const std::string &text)
    {
        if (found() && at <= offset) return;
        at = offset;
        what = text;
    }
};

/* cut_sequence: whether `tail` is the start of a UTF-8 sequence that
 * goes on past its end: a lead byte and fewer continuation bytes than
 * it calls for. */
bool cut_sequence(std::string_view tail)
{
    auto lead = static_cast<unsigned char>(tail[0]);
    size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || tail.size() >= length) return false;
    return std::all_of(tail.begin() + 1, tail.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; });
}

/* printable_ascii: whether the eight bytes at `p` are all 0x20 to 0x7E. */
bool printable_ascii(const char *p)
{
    constexpr uint64_t ONES = 0x0101010101010101ULL, HIGHS = 0x8080808080808080ULL;
    uint64_t x = 0;
    memcpy(&x, p, sizeof x);
    /* A high bit of (x - 0x20..) & ~x marks a byte below 0x20 (borrows
     * only run from such a byte); of (x + 0x01..) one above 0x7E. */
    uint64_t below = (x - 0x20 * ONES) & ~x;
    uint64_t above = x + ONES;
    return ((below | above | x) & HIGHS) == 0;
}

/*
 * check_characters: the first byte of `s` that does not start a
 * character XML allows, in the encoding: into *fault, at its offset.
 * With `partial`, a UTF-8 sequence cut by the end of `s` is
 * no fault (the rest is still to come).
 */
void check_characters(std::string_view s, xml_encoding encoding, bool partial, scan_fault *fault)
{
    size_t i = 0;
    while (i < s.size()) {
        /* Eight bytes at a time while they are all printable ASCII. */
        while (s.size() - i >= sizeof(uint64_t) && printable_ascii(s.data() + i)) i += sizeof(uint64_t);
        if (i == s.size()) break;
        auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x20 && b < 0x7F) {
            ++i;
            continue;
        }
        uint32_t c = b;
        size_t n = 1;
        if (b >= 0x80 && encoding == xml_encoding::ascii) {
            return fault->set(i, "malformed XML: byte " + hex_byte(b) + " is not US-ASCII, the declared encoding");
        }
        if (b >= 0x80 && encoding == xml_encoding::utf8) {
            n = vx::utf8_decode(s, i, &c);
            if (n == 0) {
                if (partial && cut_sequence(s.substr(i))) return;
                return fault->set(i, "malformed XML: byte " + hex_byte(b) +
                                                " is not UTF-8; a document in another encoding must declare it");
            }
        }
        if (!vx::xml_char(c))
            return fault->set(i, "malformed XML: character " + code_point(c) + " is not allowed in XML");
        i += n;
    }
}

/* reference_char: whether `c` may stand between '&' and ';'. */
bool reference_char(char c) { return name_char(c) || c == '#'; }

/*
 * check_reference: the reference that starts at s[at] == '&': at most
 * REFERENCE_MAX bytes of names or '#', then ';' (so what is decided
 * depends on those bytes and the one after them alone): *end after it,
 * or a fault. A character reference must name an XML character; an
 * entity must be one of XML's five.
 */
void check_reference(std::string_view s, size_t at, size_t *end, scan_fault *fault)
{
    size_t semicolon = at + 1;
    while (semicolon < s.size() && semicolon <= at + REFERENCE_MAX && reference_char(s[semicolon])) ++semicolon;
    *end = at + 1;
    if (semicolon >= s.size() || s[semicolon] != ';' || semicolon == at + 1)
        return fault->set(at, "malformed XML: \"&\" that starts no entity or character reference");
    std::string_view body = s.substr(at + 1, semicolon - at - 1);
    std::string shown = vx::excerpt(std::string(s.substr(at, semicolon - at + 1)), SHOWN_MAX);
    *end = semicolon + 1;
    if (!body.empty() && body[0] == '#') {
        bool hex = body.size() > 1 && body[1] == 'x';
        std::string_view digits = body.substr(hex ? 2 : 1);
        uint32_t value = 0;
        bool ok = !digits.empty();
        for (char c : digits) {
            int d = c >= '0' && c <= '9' ? c - '0'
                    : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : -1;
            if (d < 0) ok = false;
            /* Past the last code point the value stays there: never an
             * XML character. */
            else if (value <= vx::UNICODE_MAX) value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        }
        if (!ok) return fault->set(at, "malformed XML: malformed character reference \"" + shown + "\"");
        if (!vx::xml_char(value))
            return fault->set(at, "malformed XML: character reference \"" + shown + "\" is not an XML character");
        return;
    }
    bool name = !body.empty() && std::all_of(body.begin(), body.end(), name_char);
    if (!name) return fault->set(at, "malformed XML: \"&\" that starts no entity or character reference");
    for (const char *e : ENTITIES)
        if (body == e) return;
    fault->set(at, "XML entity \"" + shown + "\" is not read: only &lt; &gt; &amp; &apos; and &quot; are");
}

/* check_text: the references of character data s[from, to) and "]]>",
 * which text may not hold. */
void check_text(std::string_view s, size_t from, size_t to, scan_fault *fault)
{
    for (size_t i = from; i < to; ++i) {
        if (s[i] == '&') {
            size_t end = 0;
            check_reference(s.substr(0, to), i, &end, fault);
            if (fault->found()) return;
            i = end - 1;
        } else if (s[i] == '>' && i >= from + 2 && s[i - 1] == ']' && s[i - 2] == ']') {
            return fault->set(i - 2, "malformed XML: \"]]>\" in text");
        }
    }
}

/* The kinds of markup that start with '<'. */
enum class markup { need_more, comment, cdata, pi, declaration, doctype, end_tag, start_tag, other };

markup markup_at(std::string_view s, size_t i, bool ended)
{
    std::string_view rest = s.substr(i);
    auto starts = [&](std::string_view prefix, markup kind) {
        if (rest.substr(0, prefix.size()) == prefix) return kind;
        if (!ended && rest.size() < prefix.size() && prefix.substr(0, rest.size()) == rest) return markup::need_more;
        return markup::other;
    };
    if (rest.size() < 2) return ended ? markup::other : markup::need_more;
    switch (rest[1]) {
    case '?': return markup::pi;
    case '/': return markup::end_tag;
    case '!': {
        for (auto [prefix, kind] : {std::pair{std::string_view("<!--"), markup::comment},
                                    std::pair{std::string_view("<![CDATA["), markup::cdata},
                                    std::pair{std::string_view("<!DOCTYPE"), markup::doctype}}) {
            markup m = starts(prefix, kind);
            if (m != markup::other) return m;
        }
        return markup::other;
    }
    default: return name_char(rest[1]) && !(rest[1] >= '0' && rest[1] <= '9') && rest[1] != '-' && rest[1] != '.'
                        ? markup::start_tag
                        : markup::other;
    }
}

/* The bytes a start tag is scanned for. */
constexpr auto TAG_STOPS = [] {
    std::array<bool, 256> stops{};
    for (unsigned char c : {'"', '\'', '=', '>', '<'}) stops[c] = true;
    return stops;
}();

/* start_tag_end: markup_end of a start tag: past its quoted values, each
 * checked, to its '>'; an attribute given twice is a fault. */
size_t start_tag_end(std::string_view s, size_t i, bool *empty, scan_fault *fault)
{
    /* A tag has few attributes: their names are held here, and only
     * past ATTRIBUTES_HELD in a vector. */
    std::array<std::string_view, ATTRIBUTES_HELD> held;
    size_t count = 0;
    std::vector<std::string_view> more;
    for (size_t p = i + 1; p < s.size(); ++p) {
        char c = s[p];
        if (!TAG_STOPS[static_cast<unsigned char>(c)]) continue;
        if (c == '=') {
            size_t to = p;
            while (to > i && xml_space(s[to - 1])) --to;
            size_t from = to;
            while (from > i + 1 && name_char(s[from - 1])) --from;
            std::string_view name = s.substr(from, to - from);
            bool again = std::find(held.begin(), held.begin() + static_cast<ptrdiff_t>(std::min(count, ATTRIBUTES_HELD)),
                                   name) != held.begin() + static_cast<ptrdiff_t>(std::min(count, ATTRIBUTES_HELD)) ||
                         std::find(more.begin(), more.end(), name) != more.end();
            if (again) {
                fault->set(from, "malformed XML: attribute \"" + vx::excerpt(std::string(name), SHOWN_MAX) +
                                     "\" given twice");
                return from;
            }
            if (count < ATTRIBUTES_HELD) held[count] = name;
            else more.push_back(name);
            ++count;
        } else if (c == '"' || c == '\'') {
            size_t close = s.find(c, p + 1);
            if (close == std::string_view::npos) return NEED_MORE;
            for (size_t q = p + 1; q < close; ++q) {
                if (s[q] == '<') {
                    fault->set(q, "malformed XML: \"<\" in an attribute value");
                    return q;
                }
                if (s[q] == '&') {
                    size_t end = 0;
                    check_reference(s.substr(0, close), q, &end, fault);
                    if (fault->found()) return q;
                    q = end - 1;
                }
            }
            p = close;
        } else if (c == '>') {
            *empty = s[p - 1] == '/';
            return p + 1;
        } else {
            /* A '<': left to pugixml, which names the fault. */
            *empty = true;
            return p;
        }
    }
    return NEED_MORE;
}

/* The end (after its last byte) of the markup of `kind` at s[i], NEED_MORE
 * when it goes on past `s`, or a fault: what comments and processing
 * instructions may not hold, and (for tags) the references and '<' of
 * attribute values; *empty tells a start tag that closes itself. */
size_t markup_end(std::string_view s, size_t i, markup kind, bool *empty, scan_fault *fault)
{
    auto found = [&](size_t at, size_t length) { return at == std::string_view::npos ? NEED_MORE : at + length; };
    switch (kind) {
    case markup::comment: {
        size_t end = s.find("--", i + 4);
        if (end == std::string_view::npos || end + 2 >= s.size()) return NEED_MORE;
        if (s[end + 2] != '>') {
            fault->set(end, "malformed XML: \"--\" inside a comment");
            return end;
        }
        return end + 3;
    }
    case markup::cdata: return found(s.find("]]>", i + 9), 3);
    case markup::declaration: return found(s.find("?>", i + 2), 2);
    case markup::pi: {
        size_t end = found(s.find("?>", i + 2), 2);
        if (end == NEED_MORE) return NEED_MORE;
        std::string_view target = s.substr(i + 2, 3);
        if (target.size() == 3 && vx::same_name_nocase(target.data(), 3, "xml", 3) &&
            (i + 5 < s.size() && (xml_space(s[i + 5]) || s[i + 5] == '?')))
            fault->set(i, "malformed XML: an XML declaration that is not at the start of the document");
        return end;
    }
    case markup::doctype: {
        /* To its '>', past quoted text and the internal subset in [...],
         * with the comments and quoted text in it. */
        bool subset = false;
        for (size_t p = i + 9; p < s.size(); ++p) {
            char c = s[p];
            if (c == '"' || c == '\'') {
                size_t close = s.find(c, p + 1);
                if (close == std::string_view::npos) return NEED_MORE;
                p = close;
            } else if (subset && s.compare(p, 4, "<!--") == 0) {
                size_t close = s.find("-->", p + 4);
                if (close == std::string_view::npos) return NEED_MORE;
                p = close + 2;
            } else if (c == '[') {
                subset = true;
            } else if (c == ']') {
                subset = false;
            } else if (c == '>' && !subset) {
                return p + 1;
            }
        }
        return NEED_MORE;
    }
    case markup::end_tag: return found(s.find('>', i + 2), 1);
    case markup::start_tag: return start_tag_end(s, i, empty, fault);
    case markup::need_more:
    case markup::other: break;
    }
    return NEED_MORE;
}

/* The name of the tag at s[i] ('<' or "</" before it). */
std::string_view tag_name(std::string_view s, size_t i)
{
    size_t from = i + (s.compare(i, 2, "</") == 0 ? 2 : 1);
    size_t to = from;
    while (to < s.size() && name_char(s[to])) ++to;
    return s.substr(from, to - from);
}

/* misplaced_markup: the fault of `kind` (other or doctype) met in an
 * element. */
std::string misplaced_markup(markup kind)
{
    return kind == markup::doctype ? "malformed XML: a document type after the start of the root element"
                                   : "malformed XML: \"<\" that starts no tag";
}

/*
 * element_end: the end of the element whose start tag is at s[0],
 * NEED_MORE when it goes on past `s`, or a fault (also the end of the
 * text within it: ENDS_EARLY). Its markup is counted, not matched: the
 * names are left to pugixml, which parses the element afterwards.
 */
size_t element_end(std::string_view s, bool ended, scan_fault *fault)
{
    int depth = 0;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '<') {
            size_t next = s.find('<', i);
            if (next == std::string_view::npos) break;
            check_text(s, i, next, fault);
            if (fault->found()) return fault->at;
            i = next;
            continue;
        }
        markup kind = markup_at(s, i, ended);
        if (kind == markup::need_more) return NEED_MORE;
        if (kind == markup::other || kind == markup::doctype) {
            fault->set(i, misplaced_markup(kind));
            return i;
        }
        bool empty = false;
        size_t end = markup_end(s, i, kind, &empty, fault);
        if (fault->found()) return fault->at;
        if (end == NEED_MORE) return NEED_MORE;
        if (kind == markup::start_tag && !empty) ++depth;
        if (kind == markup::end_tag) --depth;
        i = end;
        if (depth <= 0 && (kind == markup::start_tag || kind == markup::end_tag)) return i;
    }
    if (!ended) return NEED_MORE;
    fault->set(s.size(), ENDS_EARLY);
    return s.size();
}

/* The line of a byte offset, from the offsets of the text's newlines. */
class line_index {
  public:
    explicit line_index(std::string_view text)
    {
        for (size_t p = text.find('\n'); p != std::string_view::npos; p = text.find('\n', p + 1))
            newlines_.push_back(p);
    }
    /* 1 for the first line. */
    int line_of(ptrdiff_t offset) const
    {
        if (offset < 0) return 1;
        auto after = std::lower_bound(newlines_.begin(), newlines_.end(), static_cast<size_t>(offset));
        return static_cast<int>(after - newlines_.begin()) + 1;
    }

  private:
    std::vector<size_t> newlines_;
};

/* local_name: an element's name without a namespace prefix. */
const char *local_name(const pugi::xml_node &node)
{
    const char *name = node.name();
    const char *colon = strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool local_name_is(std::string_view name, const char *local)
{
    size_t colon = name.rfind(':');
    return name.substr(colon == std::string_view::npos ? 0 : colon + 1) == local;
}

bool named(const pugi::xml_node &node, const char *name) { return strcmp(local_name(node), name) == 0; }

/* child: the first child element of that (local) name, or none. */
pugi::xml_node child(const pugi::xml_node &node, const char *name)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && named(c, name)) return c;
    return {};
}

/* The lines of an element's text, which starts on `first_line`. */
struct parsed_element {
    line_index lines;
    int first_line;
    explicit parsed_element(std::string_view text, int line) : lines(text), first_line(line) {}
    int line_of(ptrdiff_t offset) const { return first_line - 1 + lines.line_of(offset); }
};

/* read_keywords: every keyword element among the children of `block`. */
void read_keywords(const pugi::xml_node &block, const parsed_element &e, vx::omm_record *record)
{
    for (pugi::xml_node c = block.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const char *name = local_name(c);
        int k = vx::omm_keyword_of(name, strlen(name));
        if (k < 0) continue;
        int line = e.line_of(c.offset_debug());
        pugi::xml_node inner = c.find_child([](const pugi::xml_node &n) { return n.type() == pugi::node_element; });
        if (inner) record->fail_keyword(k, "text expected, found the element <" + vx::excerpt(inner.name()) + ">", line);
        else record->put(k, c.text().get(), line);
    }
}

/* read_user_defined: the user-defined parameters that hold a standard
 * magnitude, <USER_DEFINED parameter="STD_MAG">-1.8</USER_DEFINED> (the
 * name with or without its USER_DEFINED_ prefix, any case); the others
 * are not read. */
void read_user_defined(const pugi::xml_node &block, const parsed_element &e, vx::omm_record *record)
{
    for (pugi::xml_node c = block.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || !named(c, "USER_DEFINED")) continue;
        if (!omm_magnitude_parameter(c.attribute("parameter").value())) continue;
        int line = e.line_of(c.offset_debug());
        pugi::xml_node inner = c.find_child([](const pugi::xml_node &n) { return n.type() == pugi::node_element; });
        if (inner)
            record->fail_keyword(vx::OMM_STD_MAG, "text expected, found the element <" + vx::excerpt(inner.name()) + ">",
                                 line);
        else record->put(vx::OMM_STD_MAG, c.text().get(), line);
    }
}

/* read_omm: the keywords of one omm element into `record`. */
void read_omm(const pugi::xml_node &omm, const parsed_element &e, vx::omm_record *record)
{
    pugi::xml_node segment = child(child(omm, "body"), "segment");
    if (!segment) return record->fail("omm without body/segment");
    pugi::xml_node data = child(segment, "data");
    read_keywords(child(segment, "metadata"), e, record);
    read_keywords(child(data, "meanElements"), e, record);
    read_keywords(child(data, "tleParameters"), e, record);
    read_user_defined(child(data, "userDefinedParameters"), e, record);
}

/*
 * The reader of one document: the scanner over the stream, the window's
 * first line, and where the sets go.
 */
class xml_reader {
  public:
    explicit xml_reader(const vx::element_reading &r) : r_(r), in_(r.in), line_(r.first_line) {}

    bool read()
    {
        if (!declaration() || !before_root()) return false;
        size_t end = 0;
        if (!markup_unit(markup::start_tag, &end)) return false;
        root_ = std::string(tag_name(in_.window(), 0));
        if (local_name_is(root_, "omm")) {
            if (!element()) return false;
        } else if (local_name_is(root_, "ndm")) {
            if (!ndm()) return false;
        } else {
            return fail(0, "XML root element <" + vx::excerpt(root_) + ">, expected <ndm> or <omm>");
        }
        return after_root();
    }

  private:
    /* fail: the message for a fault at window offset `at`; false. */
    bool fail(size_t at, const std::string &what)
    {
        std::string_view w = in_.window();
        size_t upto = std::min(at, w.size());
        int line = line_ + static_cast<int>(vx::newlines_in(w.substr(0, upto)));
        *r_.message = r_.file + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    bool fail(const scan_fault &f) { return fail(f.at, f.what); }

    /* fail_at_end: the message for a fault at the end of the text, on
     * the line of its last byte; false. */
    bool fail_at_end(const std::string &what)
    {
        std::string_view w = in_.window();
        if (!w.empty()) return fail(w.size() - 1, what);
        return fail_line(std::max(r_.first_line, line_ - (last_newline_ ? 1 : 0)), what);
    }

    /* consume: the first `n` bytes of the window are done with. */
    void consume(size_t n)
    {
        std::string_view w = in_.window();
        line_ += static_cast<int>(vx::newlines_in(w.substr(0, n)));
        if (n > 0) last_newline_ = w[n - 1] == '\n';
        in_.consume(n);
    }

    /*
     * scan: runs `unit` (view, ended -> end or NEED_MORE, faults into
     * the scan_fault) over the window, with more of the stream until it
     * ends within ELEMENT_RECORD_MAX bytes; then the characters of what
     * it covered are checked. The view is cut after ELEMENT_RECORD_MAX + 1
     * bytes however the stream comes in pieces, so the outcome does not
     * depend on them. False with the message of the first fault;
     * otherwise *end is the unit's end.
     */
    template <typename Unit>
    bool scan(bool element, Unit unit, size_t *end)
    {
        for (;;) {
            std::string_view w = in_.window();
            std::string_view v = w.substr(0, ELEMENT_RECORD_MAX + 1);
            bool ended = in_.ended() && v.size() == w.size();
            scan_fault fault;
            size_t e = unit(v, ended, &fault);
            if (e == NEED_MORE && !fault.found() && ended) fault.set(v.size(), ENDS_EARLY);
            if (fault.found() && fault.what == ENDS_EARLY) {
                check_characters(v, encoding_, false, &fault);
                return fault.what == ENDS_EARLY ? fail_at_end(ENDS_EARLY) : fail(fault);
            }
            if (e == NEED_MORE && !fault.found() && v.size() <= ELEMENT_RECORD_MAX) {
                in_.more();
                continue;
            }
            size_t covered = fault.found() ? fault.at : e == NEED_MORE ? v.size() : e;
            check_characters(v.substr(0, covered), encoding_, e == NEED_MORE, &fault);
            if (fault.found()) return fail(fault);
            if (e == NEED_MORE) {
                std::string what = element ? "element <" + vx::excerpt(std::string(tag_name(v, 0)), SHOWN_MAX) + ">"
                                           : std::string("markup");
                return fail(0, "XML " + what + " longer than " + std::to_string(ELEMENT_RECORD_MAX) + " bytes");
            }
            *end = e;
            return true;
        }
    }

    /* markup_unit: scan() of the markup at the window's start. */
    bool markup_unit(markup kind, size_t *end)
    {
        return scan(false, [kind](std::string_view v, bool /*ended*/, scan_fault *f) {
            bool empty = false;
            return markup_end(v, 0, kind, &empty, f);
        }, end);
    }

    /* kind_here: the markup at the window's start, with more of the
     * stream as it takes to tell. */
    markup kind_here()
    {
        for (;;) {
            markup kind = markup_at(in_.window(), 0, in_.ended());
            if (kind != markup::need_more || !in_.more()) return kind == markup::need_more ? markup::other : kind;
        }
    }

    /*
     * space: the text at the window's start up to the next '<', consumed
     * as it comes (however long it is); with `text` it may be character
     * data (checked), else only white space. False at a fault; *at_end
     * tells that the stream ended before a '<'.
     */
    bool space(bool text, const char *misplaced, bool *at_end)
    {
        for (;;) {
            std::string_view w = in_.window();
            size_t lt = w.find('<');
            size_t stop = lt == std::string_view::npos ? w.size() : lt;
            bool whole = lt != std::string_view::npos || in_.ended();
            /* A cut piece of text leaves at the end what may be part of a
             * character, a reference or "]]>", to be read with the rest. */
            if (!whole) {
                /* Only the last '&' can have the bytes that decide it still
                 * to come: they are names and '#' to the window's end. */
                size_t amp = w.rfind('&');
                if (amp != std::string_view::npos && w.size() <= amp + REFERENCE_MAX + 1 &&
                    std::all_of(w.begin() + static_cast<ptrdiff_t>(amp) + 1, w.end(), reference_char))
                    stop = amp;
                /* A character the window's end cuts waits for its other
                 * bytes: back to its lead byte, and no further (backing
                 * over complete characters before it would cut one). */
                if (stop == w.size()) {
                    size_t lead = stop;
                    while (lead > 0 && stop - lead < 3 && (static_cast<unsigned char>(w[lead - 1]) & 0xC0U) == 0x80U)
                        --lead;
                    if (lead > 0 && cut_sequence(w.substr(lead - 1, stop - lead + 1))) stop = lead - 1;
                }
                while (stop > 0 && stop + 2 >= w.size() && w[stop - 1] == ']') --stop;
            }
            scan_fault fault;
            if (text) {
                check_text(w, 0, stop, &fault);
            } else {
                for (size_t i = 0; i < stop; ++i)
                    if (!xml_space(w[i])) {
                        fault.set(i, misplaced);
                        break;
                    }
            }
            check_characters(w.substr(0, fault.found() ? fault.at : stop), encoding_, false, &fault);
            if (fault.found()) return fail(fault);
            consume(stop);
            if (whole) {
                *at_end = lt == std::string_view::npos;
                return true;
            }
            in_.more();
        }
    }

    /* declaration: the XML declaration, when the document starts with
     * one (after white space), and the encoding it names. */
    bool declaration()
    {
        std::string_view w = in_.window();
        size_t start = 0;
        while (start < w.size() && xml_space(w[start])) ++start;
        consume(start);
        while (in_.window().size() < 6 && in_.more()) {}
        w = in_.window();
        if (w.substr(0, 5) != "<?xml" || w.size() < 6 || !(xml_space(w[5]) || w[5] == '?')) return true;
        size_t end = 0;
        if (!markup_unit(markup::declaration, &end)) return false;
        w = in_.window();
        std::string what;
        if (!read_declaration(w.substr(5, end - 7), &what)) return fail(0, what);
        if (r_.utf8_bom && encoding_ != xml_encoding::utf8)
            return fail(0, "XML declaration names encoding \"" + vx::excerpt(encoding_text_) +
                               "\", but the file starts with the byte-order mark of UTF-8");
        consume(end);
        return true;
    }

    /* read_declaration: version, encoding and standalone, in that order. */
    bool read_declaration(std::string_view d, std::string *what)
    {
        const char *order[] = {"version", "encoding", "standalone"};
        size_t next = 0;
        size_t p = 0;
        *what = "malformed XML: malformed XML declaration";
        bool first = true;
        for (;;) {
            size_t spaces = p;
            while (p < d.size() && xml_space(d[p])) ++p;
            if (p == d.size()) break;
            if (p == spaces) return false;
            size_t name_end = p;
            while (name_end < d.size() && d[name_end] >= 'a' && d[name_end] <= 'z') ++name_end;
            std::string_view name = d.substr(p, name_end - p);
            p = name_end;
            while (p < d.size() && xml_space(d[p])) ++p;
            if (p == d.size() || d[p] != '=') return false;
            ++p;
            while (p < d.size() && xml_space(d[p])) ++p;
            if (p == d.size() || (d[p] != '"' && d[p] != '\'')) return false;
            size_t close = d.find(d[p], p + 1);
            if (close == std::string_view::npos) return false;
            std::string_view value = d.substr(p + 1, close - p - 1);
            p = close + 1;
            while (next < std::size(order) && name != order[next]) ++next;
            if (next == std::size(order) || (first && next != 0)) return false;
            first = false;
            if (next == 0 && (value.substr(0, 2) != "1." || !vx::all_digits(std::string(value.substr(2)))))
                return false;
            if (next == 2 && value != "yes" && value != "no") return false;
            if (next == 1 && !encoding_named(value, what)) return false;
            ++next;
        }
        return !first;
    }

    bool encoding_named(std::string_view value, std::string *what)
    {
        encoding_text_ = std::string(value);
        for (const encoding_name &e : ENCODINGS)
            if (vx::same_name_nocase(value.data(), value.size(), e.name, strlen(e.name))) {
                encoding_ = e.encoding;
                return true;
            }
        *what = "XML encoding \"" + vx::excerpt(encoding_text_) +
                "\" is not read: only UTF-8, US-ASCII and ISO-8859-1 are";
        return false;
    }

    /* before_root: comments, processing instructions and a document type
     * up to the root element's start tag. */
    bool before_root()
    {
        const char *misplaced = "malformed XML: content before the root element";
        bool doctype = false;
        for (;;) {
            bool at_end = false;
            if (!space(false, misplaced, &at_end)) return false;
            if (at_end) return fail_at_end("malformed XML: no root element");
            markup kind = kind_here();
            if (kind == markup::start_tag) return true;
            if (kind == markup::doctype && doctype) return fail(0, "malformed XML: a second document type");
            if (kind != markup::comment && kind != markup::pi && kind != markup::doctype) return fail(0, misplaced);
            doctype = doctype || kind == markup::doctype;
            size_t end = 0;
            if (!markup_unit(kind, &end)) return false;
            consume(end);
        }
    }

    /* after_root: nothing but comments, processing instructions and white
     * space up to the end. */
    bool after_root()
    {
        for (;;) {
            bool at_end = false;
            if (!space(false, "malformed XML: content after the root element", &at_end)) return false;
            if (at_end) return true;
            markup kind = kind_here();
            if (kind == markup::start_tag) return fail(0, "malformed XML: a second root element");
            if (kind != markup::comment && kind != markup::pi)
                return fail(0, "malformed XML: content after the root element");
            size_t end = 0;
            if (!markup_unit(kind, &end)) return false;
            consume(end);
        }
    }

    /* ndm: the ndm's start tag, each element in it read by itself, its
     * end tag. */
    bool ndm()
    {
        size_t end = 0;
        if (!markup_unit(markup::start_tag, &end)) return false;
        utf8_into(in_.window().substr(0, end));
        bool empty = text_.size() >= 2 && text_[text_.size() - 2] == '/';
        /* The start tag alone, closed, for pugixml to check. */
        if (!empty) text_.insert(text_.size() - 1, "/");
        parsed_element e(text_, line_);
        if (!parse(e)) return false;
        consume(end);
        if (empty) return true;
        for (;;) {
            bool at_end = false;
            if (!space(true, "", &at_end)) return false;
            if (at_end) return fail_at_end(ENDS_EARLY);
            markup kind = kind_here();
            if (kind == markup::start_tag) {
                if (!element()) return false;
                continue;
            }
            if (kind == markup::other || kind == markup::doctype) return fail(0, misplaced_markup(kind));
            if (!markup_unit(kind, &end)) return false;
            if (kind == markup::end_tag) {
                std::string_view t = in_.window().substr(0, end);
                std::string_view name = tag_name(t, 0);
                bool closes = name == root_ && std::all_of(t.begin() + 2 + static_cast<ptrdiff_t>(name.size()),
                                                           t.end() - 1, xml_space);
                if (!closes) return fail(0, "malformed XML: Start-end tags mismatch");
                consume(end);
                return true;
            }
            consume(end);
        }
    }

    /* element: the element at the window's start (an element of the ndm,
     * or the one omm), parsed and its set read. */
    bool element()
    {
        size_t end = 0;
        if (!scan(true, element_end, &end)) return false;
        utf8_into(in_.window().substr(0, end));
        parsed_element e(text_, line_);
        if (!parse(e)) return false;
        pugi::xml_node node = doc_.document_element();
        bool ok = named(node, "COMMENT") || take(node, e);
        consume(end);
        return ok;
    }

    /* parse: text_ with pugixml into doc_, in place (the tree points into
     * text_ until the next parse). */
    bool parse(const parsed_element &e)
    {
        pugi::xml_parse_result parsed =
            doc_.load_buffer_inplace(text_.data(), text_.size(), pugi::parse_default, pugi::encoding_utf8);
        if (!parsed) return fail_line(e.line_of(parsed.offset), std::string("malformed XML: ") + parsed.description());
        return true;
    }

    bool fail_line(int line, const std::string &what)
    {
        *r_.message = r_.file + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    /* take: the set of one element of the ndm (or of the one omm); false
     * when reading stops. */
    bool take(const pugi::xml_node &node, const parsed_element &e)
    {
        record_.start(r_.file, line_, 0);
        if (named(node, "omm")) read_omm(node, e, &record_);
        else record_.fail("<" + vx::excerpt(node.name()) + "> in the ndm: only omm is read");
        element_set set;
        std::string fault;
        if (!record_.finish(&set, &fault)) return vx::set_left_out(fault, r_.options, r_.warnings, r_.message);
        r_.sink(std::move(set));
        return true;
    }

    /* utf8_into: text_ = `text` as UTF-8 (its characters have been
     * checked). */
    void utf8_into(std::string_view text)
    {
        if (encoding_ != xml_encoding::latin1) {
            text_.assign(text);
            return;
        }
        text_.clear();
        for (char c : text) vx::utf8_append(&text_, static_cast<unsigned char>(c));
    }

    const vx::element_reading &r_;
    text_stream &in_;
    int line_;  /* the line of the window's first byte */
    bool last_newline_ = false;  /* the last byte consumed is a newline */
    xml_encoding encoding_ = xml_encoding::utf8;
    std::string encoding_text_;
    std::string root_;
    vx::omm_record record_;
    std::string text_;         /* the element being read, as UTF-8 */
    pugi::xml_document doc_;   /* its tree */
};

} // namespace

namespace vx {

bool read_omm_xml(const element_reading &r) { return xml_reader(r).read(); }

} // namespace vx
