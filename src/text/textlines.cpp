/*
 * textlines - line-by-line reading of outside text and message excerpts.
 */
#include "textlines.h"

#include "textparse.h"

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

} // namespace

bool line_reader::next(std::string_view *line)
{
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    size_t stop = end;
    // Drops one carriage return, so CRLF text reads like LF text. The test against pos_ keeps an
    // empty line from looking back into the line before.
    if (stop > pos_ && text_[stop - 1] == '\r') --stop;
    *line = text_.substr(pos_, stop - pos_);
    // Without a final newline this passes size(), hence the >= test at the top.
    pos_ = end + 1;
    ++number_;
    return true;
}

std::string_view without_utf8_bom(std::string_view text)
{
    return text.substr(0, UTF8_BOM.size()) == UTF8_BOM ? text.substr(UTF8_BOM.size()) : text;
}

std::string excerpt(std::string_view text) { return vx::excerpt(std::string(text), EXCERPT_MAX); }
