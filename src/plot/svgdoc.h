/*
 * svgdoc.h - what the sky plot and the timeline share: numbers and texts
 * written for SVG, text widths, the palette and label placement.
 * Private to src/plot/.
 */
#ifndef PLOT_SVGDOC_H
#define PLOT_SVGDOC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plot::svgdoc {

/* v with `decimals` digits after the point (0..3), locale-free, never
 * "-0"; a non-finite v is written as 0. */
std::string num(double v, int decimals = 1);

/* v degrees as text: num(v, decimals), a minus sign (U+2212) for a
 * negative value, and the degree sign. */
std::string degrees(double v, int decimals);

/* s as valid UTF-8 that XML 1.0 accepts: malformed bytes and forbidden
 * characters (controls other than tab and line ends, U+FFFE, U+FFFF)
 * become U+FFFD. */
std::string clean_utf8(std::string_view s);
/* Characters (code points) of a clean string. */
std::size_t char_count(std::string_view clean);
/* The first `max_chars` characters of a clean string, the last of them
 * an ellipsis when it had more. */
std::string truncate_chars(std::string_view clean, std::size_t max_chars);

/* s cleaned and escaped for text content and attribute values. */
std::string esc(std::string_view s);

/* Estimated advance width (px) of a clean text in a generic sans-serif
 * face (per-class averages of common faces) or a monospace one. */
double text_width(std::string_view clean, double font_px, bool mono = false);
/* The longest prefix (with an ellipsis) of a clean text not wider than
 * max_px. */
std::string fit_text(std::string_view clean, double font_px, double max_px, bool mono = false);

/* The start of the document: XML declaration, <svg> with size and
 * viewBox, the document title and a white background. */
std::string open_document(double width, double height, std::string_view title);
inline const char *close_document() { return "</svg>\n"; }

/* A <text> element; anchor is "start", "middle" or "end"; extra holds
 * further attributes (with a leading space) or is empty. */
std::string text_element(double x, double y, std::string_view clean_text, double font_px,
                         const char *anchor, std::string_view extra = {});

/* Pass colours: dark enough on white for lines and text, neighbours far
 * apart in hue. */
constexpr std::size_t PALETTE_SIZE = 10;
const char *palette(std::size_t i);

/* An axis-aligned box in document coordinates. */
struct box {
    double x0, y0, x1, y1;
};

/*
 * Where labels and markers already lie, on a grid of square cells: a
 * candidate label's cost counts the cells it would share with earlier
 * labels and markers (hard) and with tracks (soft).
 */
class occupancy {
public:
    occupancy(double width, double height, double cell);
    void mark_box(const box &b, bool hard);
    void mark_segment(double xa, double ya, double xb, double yb);
    /* Cells of b already taken by labels and markers (hard) and by
     * tracks (soft); cells off the grid count as free. */
    void count(const box &b, long *hard, long *soft) const;
    /* Whether b lies wholly on the grid. */
    bool inside(const box &b) const;

private:
    int cols_, rows_;
    double cell_;
    std::vector<uint8_t> hard_, soft_;
    bool cell_range(const box &b, int *c0, int *r0, int *c1, int *r1) const;
};

} // namespace plot::svgdoc

#endif
