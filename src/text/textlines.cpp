/*
 * textlines - line-by-line reading of outside text and message excerpts.
 */
#include "textlines.h"

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

/* A continuation byte of a UTF-8 sequence (10xxxxxx). */
bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

} // namespace

bool line_reader::next(std::string_view *line)
{
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    size_t stop = end;
    if (stop > pos_ && text_[stop - 1] == '\r') --stop;
    *line = text_.substr(pos_, stop - pos_);
    pos_ = end + 1;
    ++number_;
    return true;
}

std::string_view without_utf8_bom(std::string_view text)
{
    return text.substr(0, UTF8_BOM.size()) == UTF8_BOM ? text.substr(UTF8_BOM.size()) : text;
}

std::string excerpt(std::string_view text)
{
    bool cut = text.size() > EXCERPT_MAX;
    size_t n = cut ? EXCERPT_MAX : text.size();
    /* Back up to the first byte of a character cut in the middle. */
    if (cut)
        while (n > 0 && utf8_continuation(text[n])) --n;
    std::string out(text.substr(0, n));
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (cut) out += "...";
    return out;
}
