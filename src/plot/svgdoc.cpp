/*
 * svgdoc - numbers, texts, widths, colours and label cells shared by the
 * pictures of passes.
 */
#include "svgdoc.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "utf8.h"

namespace plot::svgdoc {

namespace {

// Builds SVG text fragments and tracks which parts of a drawing are already taken. Outside text
// goes through clean_utf8 first; counting, measuring and shortening then decode it without checks,
// so they rely on that order. esc cleans again by itself before escaping, and the document and
// text builders route their title and text through it. The occupancy class keeps two grids of
// equal size, hard and soft, which boxes and segments mark and count reads back for a candidate
// box.
constexpr uint32_t REPLACEMENT = 0xFFFD;        /* U+FFFD, for what cannot be kept */
constexpr uint32_t ELLIPSIS = 0x2026;           /* U+2026 */
// The same character as ELLIPSIS, already encoded; the two must change together, since char_em
// recognises the appended mark by its code point.
constexpr const char *ELLIPSIS_UTF8 = "\xE2\x80\xA6";

/* The advance width of one character in em: averages of common
 * sans-serif faces per class of character (wide capitals, narrow
 * punctuation); the estimate only has to keep labels apart. */
double char_em(uint32_t c)
{
    if (c == ' ') return 0.32;
    if (c >= '0' && c <= '9') return 0.64;
    // The narrow and wide letters must be tested before the general A-Z and a-z ranges, which
    // would otherwise catch them.
    if (c == 'I' || c == 'i' || c == 'l' || c == 'j' || c == '|' || c == '!' || c == '\'')
        return 0.3;
    if (c == 'M' || c == 'W' || c == 'm' || c == 'w') return 0.92;
    if (c >= 'A' && c <= 'Z') return 0.72;
    if (c == 'f' || c == 't' || c == 'r') return 0.4;
    if (c >= 'a' && c <= 'z') return 0.6;
    if (c == '.' || c == ',' || c == ':' || c == ';') return 0.32;
    if (c == '(' || c == ')' || c == '[' || c == ']' || c == '-' || c == '/') return 0.4;
    if (c == 0xB0) return 0.5;          /* degree sign */
    if (c == ELLIPSIS) return 1.0;
    if (c < 0x80) return 0.7;
    if (c >= 0x2E80) return 1.0;         /* CJK and other full-width scripts */
    return 0.7;
}

/* Decodes one character of a clean string at s[*i] and advances *i. */
uint32_t next_char(std::string_view s, std::size_t *i)
{
    uint32_t c = REPLACEMENT;
    std::size_t n = vx::utf8_decode(s, *i, &c);
    *i += n == 0 ? 1 : n;
    return c;
}

} // namespace

std::string num(double v, int decimals)
{
    // NaN and infinity would print as words, which are not valid SVG numbers.
    if (!std::isfinite(v)) v = 0.0;
    decimals = std::clamp(decimals, 0, 3);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    // Fixed notation of a huge value such as 1e300 does not fit the buffer, and the result is then
    // "0".
    if (res.ec != std::errc()) return "0";
    std::string out(buf, res.ptr);
    // A small negative number rounds to "-0.0"; write it as 0.
    if (out[0] == '-' && out.find_first_not_of("0.", 1) == std::string::npos) out.erase(0, 1);
    return out;
}

std::string degrees(double v, int decimals)
{
    std::string t = num(v, decimals);
    // Swaps the ASCII hyphen for the true minus sign U+2212. num has already dropped the sign of a
    // rounded zero, so -0.04 at one decimal shows no minus.
    if (t[0] == '-') t = "\xE2\x88\x92" + t.substr(1);
    return t + "\xC2\xB0";
}

std::string clean_utf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        uint32_t c = 0;
        std::size_t n = vx::utf8_decode(s, i, &c);
        if (n == 0 || !vx::xml_char(c)) {
            // One replacement for the lead byte; what follows is read anew.
            vx::utf8_append(&out, REPLACEMENT);
            i += 1;
            continue;
        }
        out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

std::size_t char_count(std::string_view clean) { return vx::utf8_length(clean); }

std::string truncate_chars(std::string_view clean, std::size_t max_chars)
{
    if (char_count(clean) <= max_chars) return std::string(clean);
    if (max_chars == 0) return {};
    std::size_t i = 0;
    // Keeps max_chars - 1 characters to leave room for the ellipsis: "abcdef" with 4 gives "abc…".
    // Stepping by next_char keeps the cut off the middle of a sequence.
    for (std::size_t k = 0; k + 1 < max_chars && i < clean.size(); k++) next_char(clean, &i);
    return std::string(clean.substr(0, i)) + ELLIPSIS_UTF8;
}

std::string esc(std::string_view s)
{
    std::string clean = clean_utf8(s);
    std::string out;
    out.reserve(clean.size() + 16);
    // Going byte by byte is enough, because bytes of multi-byte characters are all 0x80 or above
    // and match no case. Escaping text twice would turn "&amp;" into "&amp;amp;".
    for (char ch : clean) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // Line ends and tabs would be folded into spaces by an attribute
        // parser; as references they survive.
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default: out.push_back(ch);
        }
    }
    return out;
}

double text_width(std::string_view clean, double font_px, bool mono)
{
    double em = 0.0;
    std::size_t i = 0;
    while (i < clean.size()) {
        uint32_t c = next_char(clean, &i);
        em += mono ? (c >= 0x2E80 ? 1.2 : 0.602) : char_em(c);
    }
    return em * font_px;
}

std::string fit_text(std::string_view clean, double font_px, double max_px, bool mono)
{
    if (text_width(clean, font_px, mono) <= max_px) return std::string(clean);
    std::size_t n = char_count(clean);
    // Shorten one character at a time: names are short, so this stays
    // within a few dozen steps.
    while (n > 1) {
        // The ellipsis counts as one of the n characters. "ABCD" at 10 px is 28.8 wide; for a
        // limit of 25, n = 3 gives "AB…" at 24.4, which fits.
        n--;
        std::string t = truncate_chars(clean, n);
        if (text_width(t, font_px, mono) <= max_px) return t;
    }
    // Returned even when the ellipsis alone is wider than max_px, so callers can still get text
    // that exceeds the limit.
    return ELLIPSIS_UTF8;
}

// Leaves the svg element open; the caller appends its content and the closing tag.
std::string open_document(double width, double height, std::string_view title)
{
    // The same rounded strings serve the size, the viewBox and the background, so one user unit
    // equals one pixel.
    std::string w = num(width, 0);
    std::string h = num(height, 0);
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + w +
           "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
           "\" font-family=\"sans-serif\" text-rendering=\"geometricPrecision\">\n";
    out += "<title>" + esc(title) + "</title>\n";
    out += "<rect class=\"background\" x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h +
           "\" fill=\"#ffffff\"/>\n";
    return out;
}

std::string text_element(double x, double y, std::string_view clean_text, double font_px,
                         const char *anchor, std::string_view extra)
{
    std::string out = "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" font-size=\"" +
                      num(font_px, 0) + "\"";
    // "start" is the SVG default and is left out. anchor must not be null.
    if (std::string_view(anchor) != "start") out += std::string(" text-anchor=\"") + anchor + "\"";
    // Inserted unescaped, so extra must be ready-made attributes with a leading space.
    out += extra;
    out += ">" + esc(clean_text) + "</text>\n";
    return out;
}

const char *palette(std::size_t i)
{
    // Ten hues in an order that puts neighbours far apart, each dark
    // enough for a thin line and small text on white.
    static const char *const colours[PALETTE_SIZE] = {
        "#1f5fa8",  // blue
        "#c8431e",  // vermilion
        "#2a8a3e",  // green
        "#8b3fa8",  // purple
        "#b87800",  // ochre
        "#00879a",  // teal
        "#c2185b",  // magenta
        "#5d4037",  // brown
        "#4a55c0",  // indigo
        "#6b7d00",  // olive
    };
    // Indexes past the end wrap round. The list and PALETTE_SIZE must change together, as a larger
    // size would leave null entries.
    return colours[i % PALETTE_SIZE];
}

// Rounds up so a partial last cell is covered: 100 by 45 with cell 10 gives 10 columns and 5 rows.
// cell must be positive. The grids are sized from cols_ and rows_, so the class must declare those
// first.
occupancy::occupancy(double width, double height, double cell)
    : cols_(std::max(1, static_cast<int>(std::ceil(width / cell)))),
      rows_(std::max(1, static_cast<int>(std::ceil(height / cell)))), cell_(cell),
      hard_(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_), 0),
      soft_(hard_.size(), 0)
{
}

bool occupancy::cell_range(const box &b, int *c0, int *r0, int *c1, int *r1) const
{
    // The negated comparisons also turn away NaN, before any cast to int. A box that only touches
    // the border from outside has no cells, and the outputs stay unset.
    if (!(b.x1 > 0.0) || !(b.y1 > 0.0)) return false;
    double max_x = cols_ * cell_;
    double max_y = rows_ * cell_;
    if (!(b.x0 < max_x) || !(b.y0 < max_y)) return false;
    *c0 = static_cast<int>(std::max(0.0, b.x0) / cell_);
    *r0 = static_cast<int>(std::max(0.0, b.y0) / cell_);
    *c1 = std::min(cols_ - 1, static_cast<int>(std::min(max_x, b.x1) / cell_));
    *r1 = std::min(rows_ - 1, static_cast<int>(std::min(max_y, b.y1) / cell_));
    return true;
}

// Parts beyond the grid are dropped, and marking a cell again changes nothing. The last row and
// column are inclusive: with cell 10, x from 10 to 20 marks columns 1 and 2.
void occupancy::mark_box(const box &b, bool hard)
{
    int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    if (!cell_range(b, &c0, &r0, &c1, &r1)) return;
    std::vector<uint8_t> &grid = hard ? hard_ : soft_;
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++)
            grid[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) +
                 static_cast<std::size_t>(c)] = 1;
}

void occupancy::mark_segment(double xa, double ya, double xb, double yb)
{
    double len = std::hypot(xb - xa, yb - ya);
    if (!std::isfinite(len)) return;
    // Steps of half a cell touch every cell the segment crosses; segments
    // are clipped to the drawing, so the count stays bounded.
    int steps = std::min(100000, static_cast<int>(std::ceil(len / (0.5 * cell_))));
    // Both ends are sampled: a length of 25 with cell 10 gives 5 steps and 6 points. A zero-length
    // segment has 0 steps and marks its single point without dividing by zero.
    for (int k = 0; k <= steps; k++) {
        double t = steps == 0 ? 0.0 : static_cast<double>(k) / steps;
        double x = xa + t * (xb - xa);
        double y = ya + t * (yb - ya);
        mark_box({x, y, x, y}, false);
    }
}

// Counts marked cells, not marks, and a cell set in both grids adds to both totals. Area outside
// the grid adds nothing, so only inside() reveals that a box sticks out.
void occupancy::count(const box &b, long *hard, long *soft) const
{
    *hard = 0;
    *soft = 0;
    int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    if (!cell_range(b, &c0, &r0, &c1, &r1)) return;
    for (int r = r0; r <= r1; r++) {
        for (int c = c0; c <= c1; c++) {
            std::size_t k = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) +
                            static_cast<std::size_t>(c);
            *hard += hard_[k];
            *soft += soft_[k];
        }
    }
}

bool occupancy::inside(const box &b) const
{
    // Boxes flush with the edges pass, while a NaN coordinate fails.
    return b.x0 >= 0.0 && b.y0 >= 0.0 && b.x1 <= cols_ * cell_ && b.y1 <= rows_ * cell_;
}

} // namespace plot::svgdoc
