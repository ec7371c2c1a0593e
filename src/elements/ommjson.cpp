/*
 * ommjson - OMM as JSON: an array of flat objects, one element set each,
 * read through nlohmann-json's SAX interface, which hands over the text
 * of every number (so it is read as the two-line reader reads its
 * fields) and builds no tree, from the bytes of the stream as they come.
 */
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "elementread.h"
#include "elements.h"
#include "textparse.h"

namespace {

using json = nlohmann::json;

constexpr size_t JSON_MESSAGE_MAX = 256;  /* characters of the parser's description repeated, its echo cut to 60 */
constexpr const char *LAST_READ = "; last read: '";

/* json_error_text: the parser's description of a syntax error without
 * its "[json.exception...] parse error at line L, column C: " prefix, and
 * with the text it last read cut short. */
std::string json_error_text(const std::string &what, const std::string &last_token)
{
    std::string text = what;
    size_t bracket = text.find("] ");
    if (text.compare(0, 1, "[") == 0 && bracket != std::string::npos) text.erase(0, bracket + 2);
    size_t column = text.find(", column ");
    size_t colon = column == std::string::npos ? std::string::npos : text.find(": ", column);
    if (text.compare(0, 15, "parse error at ") == 0 && colon != std::string::npos) text.erase(0, colon + 2);
    size_t last = text.find(LAST_READ);
    if (last != std::string::npos) {
        size_t token_end = last + strlen(LAST_READ) + last_token.size();
        std::string rest = token_end < text.size() && text[token_end] == '\'' ? text.substr(token_end + 1) : "";
        text = text.substr(0, last) + LAST_READ + vx::excerpt(last_token, vx::MESSAGE_ECHO_MAX) + "'" + rest;
    }
    return vx::excerpt(text, JSON_MESSAGE_MAX);
}

/* The bytes that end a number or a literal outside strings: white space
 * and the structural characters. */
constexpr bool is_separator(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '{' || c == '}' || c == '[' || c == ']' ||
           c == ',' || c == ':';
}

/*
 * json_feed: the bytes of the stream one at a time, as the parser asks
 * for them; and the guard of the parser's memory: a string or number (or
 * a run of other bytes between the structural characters) longer than
 * ELEMENT_RECORD_MAX ends the input there, so no token is held whole,
 * whatever its length. Lines are counted only when a message needs one.
 */
class json_feed {
  public:
    json_feed(text_stream &in, int first_line) : in_(in), first_line_(first_line) { take_window(); }

    /* The input iterator nlohmann-json reads through; a default one is
     * the end. */
    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char *;
        using reference = const char &;

        iterator() = default;
        explicit iterator(json_feed *feed) : feed_(feed) {}
        const char &operator*() const { return *feed_->p_; }
        iterator &operator++()
        {
            feed_->advance();
            return *this;
        }
        bool operator==(const iterator &other) const { return at_end() == other.at_end(); }
        bool operator!=(const iterator &other) const { return !(*this == other); }

      private:
        bool at_end() const { return feed_ == nullptr || (feed_->p_ == feed_->end_ && !feed_->refill()); }
        json_feed *feed_ = nullptr;
    };

    iterator begin() { return iterator(this); }
    static iterator end() { return {}; }

    /* too_long: the input was cut at a token over the limit. */
    bool too_long() const { return cut_; }

    /* line_before: the line of the byte before the first `count` bytes
     * read end (the last byte read, for count = all of them); the first
     * line for count 0 or 1. */
    long line_before(size_t count) const
    {
        size_t read = before_ + static_cast<size_t>(p_ - start_);
        size_t upto = std::min(count, read);
        if (upto > 0) --upto;
        long newlines = newlines_before_;
        if (upto >= before_) {
            newlines += static_cast<long>(vx::newlines_in({start_, upto - before_}));
        } else {
            /* Within the last two bytes of the windows before. */
            for (size_t k = std::max(upto, before_ - std::min<size_t>(before_, 2)); k < before_; ++k)
                if (tail_[2 - (before_ - k)] == '\n') --newlines;
        }
        return first_line_ + newlines;
    }

  private:
    void take_window()
    {
        std::string_view w = in_.window();
        start_ = p_ = w.data();
        end_ = w.data() + w.size();
    }

    /* refill: the next window, when the input has more and was not cut. */
    bool refill()
    {
        while (!cut_ && p_ == end_) {
            size_t n = static_cast<size_t>(end_ - start_);
            newlines_before_ += static_cast<long>(vx::newlines_in({start_, n}));
            for (size_t k = 0; k < n && k < 2; ++k) tail_[2 - 1 - k] = end_[-1 - static_cast<ptrdiff_t>(k)];
            before_ += n;
            in_.consume(n);
            if (!in_.more()) {
                start_ = p_ = end_ = nullptr;
                return false;
            }
            take_window();
        }
        return p_ != end_;
    }

    void advance()
    {
        auto c = static_cast<unsigned char>(*p_++);
        if (in_string_) {
            if (escaped_) escaped_ = false;
            else if (c == '\\') escaped_ = true;
            else if (c == '"') in_string_ = false;
            ++run_;
        } else if (is_separator(c)) {
            run_ = 0;
        } else if (c == '"') {
            in_string_ = true;
            run_ = 1;
        } else {
            ++run_;
        }
        if (run_ > ELEMENT_RECORD_MAX) {
            cut_ = true;
            end_ = p_;
        }
    }

    text_stream &in_;
    int first_line_;
    const char *start_ = nullptr, *p_ = nullptr, *end_ = nullptr;  /* the window, and the next byte */
    size_t before_ = 0;          /* bytes of the windows before */
    long newlines_before_ = 0;   /* among them */
    char tail_[2] = {};          /* their last two */
    size_t run_ = 0;
    bool in_string_ = false, escaped_ = false, cut_ = false;
};

const char *type_name_of_container(bool object) { return object ? "an object" : "an array"; }

/* The SAX handler: follows the nesting, fills one record per element of
 * the top array (or the one top object), and ignores what lies deeper
 * under keys it does not read. */
class omm_sax final : public nlohmann::json_sax<json> {
  public:
    omm_sax(const json_feed &feed, const vx::element_reading &r) : feed_(feed), r_(r) {}

    bool null() override { return scalar(nullptr, "null"); }
    bool boolean(bool val) override { return scalar(nullptr, val ? "true" : "false"); }
    bool number_integer(number_integer_t val) override
    {
        std::string t = std::to_string(val);
        return scalar(&t, "a number");
    }
    bool number_unsigned(number_unsigned_t val) override
    {
        std::string t = std::to_string(val);
        return scalar(&t, "a number");
    }
    bool number_float(number_float_t /*val*/, const string_t &s) override { return scalar(&s, "a number"); }
    bool string(string_t &val) override { return scalar(&val, "a string"); }
    bool binary(binary_t & /*val*/) override { return scalar(nullptr, "binary data"); }

    bool start_object(std::size_t /*elements*/) override { return open(true); }
    bool start_array(std::size_t /*elements*/) override { return open(false); }
    bool end_array() override
    {
        --depth_;
        return true;
    }
    bool end_object() override
    {
        bool closes_record = depth_ == record_depth_;
        --depth_;
        return closes_record ? finish() : true;
    }

    bool key(string_t &val) override
    {
        if (depth_ == record_depth_) key_ = vx::omm_keyword_of(val.data(), val.size());
        return true;
    }

    bool parse_error(std::size_t position, const std::string &last_token,
                     const nlohmann::detail::exception &ex) override
    {
        /* The line of the last byte read: at the end of the text, the
         * line that holds the final newline. */
        long line = feed_.line_before(position);
        if (feed_.too_long())
            *r_.message = r_.file + ":" + std::to_string(line) + ": JSON string or number longer than " +
                          std::to_string(ELEMENT_RECORD_MAX) + " bytes";
        else
            *r_.message = r_.file + ":" + std::to_string(line) + ": malformed JSON: " +
                          json_error_text(ex.what(), last_token);
        return false;
    }

  private:
    /* open: an object or array begins. */
    bool open(bool object)
    {
        ++depth_;
        if (depth_ == 1) {
            if (object) {
                record_depth_ = 1;
                begin();
            } else {
                record_depth_ = 2;
            }
        } else if (depth_ == 2 && record_depth_ == 2) {
            if (object) begin();
            else return not_an_object("an array");
        } else if (depth_ == record_depth_ + 1 && key_ >= 0) {
            record_.fail_keyword(key_, expected(key_) + ", found " + type_name_of_container(object), 0);
        }
        return true;
    }

    /* scalar: a value that is not a container; `text` is its text for
     * a number or string, null otherwise; `kind` names its type. */
    bool scalar(const std::string *text, const char *kind)
    {
        if (depth_ == 0) {
            *r_.message = r_.file + ":" + std::to_string(r_.first_line) +
                          ": malformed JSON: an array of objects expected, found " + kind;
            stopped_ = true;
            return false;
        }
        if (depth_ == 1 && record_depth_ == 2) return not_an_object(kind);
        if (depth_ != record_depth_ || key_ < 0) return true;
        int k = key_;
        if (text == nullptr) {
            if (strcmp(kind, "null") != 0) record_.fail_keyword(k, expected(k) + ", found " + kind, 0);
        } else if (!vx::omm_keyword_is_number(k) && strcmp(kind, "a string") != 0) {
            record_.fail_keyword(k, expected(k) + ", found " + kind, 0);
        } else {
            record_.put(k, *text, 0);
        }
        return true;
    }

    static std::string expected(int keyword)
    {
        return vx::omm_keyword_is_number(keyword) ? "a number or a string of a number expected" : "a string expected";
    }

    void begin()
    {
        record_.start(r_.file, 0, ++element_);
        key_ = -1;
    }

    /* not_an_object: an element of the top array that is not an object. */
    bool not_an_object(const char *kind)
    {
        record_.start(r_.file, 0, ++element_);
        record_.fail(std::string("an object expected, found ") + kind);
        return finish();
    }

    bool finish()
    {
        key_ = -1;
        element_set set;
        std::string fault;
        if (record_.finish(&set, &fault)) {
            r_.sink(std::move(set));
            return true;
        }
        if (vx::set_left_out(fault, r_.options, r_.warnings, r_.message)) return true;
        stopped_ = true;
        return false;
    }

    const json_feed &feed_;
    const vx::element_reading &r_;
    int depth_ = 0;
    int record_depth_ = 0;  /* 1: the top object is the set; 2: the top array's objects are */
    int element_ = 0;
    int key_ = -1;          /* the keyword whose value comes next, -1 for one not read */
    vx::omm_record record_;
    bool stopped_ = false;
};

} // namespace

namespace vx {

bool read_omm_json(const element_reading &r)
{
    json_feed feed(r.in, r.first_line);
    omm_sax sax(feed, r);
    try {
        if (json::sax_parse(feed.begin(), json_feed::end(), &sax)) return true;
    } catch (const json::exception &ex) {
        *r.message = r.file + ": malformed JSON: " + excerpt(ex.what(), JSON_MESSAGE_MAX);
    }
    return false;
}

} // namespace vx
