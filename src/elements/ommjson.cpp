/*
 * ommjson - OMM as JSON: an array of flat objects, one element set each,
 * read through nlohmann-json's SAX interface, which hands over the text
 * of every number (so it is read as the two-line reader reads its
 * fields) and builds no tree.
 */
#include <algorithm>
#include <cstring>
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

const char *type_name_of_container(bool object) { return object ? "an object" : "an array"; }

/* The SAX handler: follows the nesting, fills one record per element of
 * the top array (or the one top object), and ignores what lies deeper
 * under keys it does not read. */
class omm_sax final : public nlohmann::json_sax<json> {
  public:
    omm_sax(const std::string &text, const std::string &file, std::vector<element_set> *sets,
            std::vector<std::string> *warnings, std::string *message, const element_read_options &options)
        : text_(text), file_(file), sets_(sets), warnings_(warnings), message_(message), options_(options)
    {
    }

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
        size_t end = std::min(position, text_.size());
        if (end > 0) --end;
        long line = 1 + std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(end), '\n');
        *message_ = file_ + ":" + std::to_string(line) + ": malformed JSON: " + json_error_text(ex.what(), last_token);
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
            *message_ = file_ + ":1: malformed JSON: an array of objects expected, found " + kind;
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
        record_.start(file_, 0, ++element_);
        key_ = -1;
    }

    /* not_an_object: an element of the top array that is not an object. */
    bool not_an_object(const char *kind)
    {
        record_.start(file_, 0, ++element_);
        record_.fail(std::string("an object expected, found ") + kind);
        return finish();
    }

    bool finish()
    {
        key_ = -1;
        element_set set;
        std::string fault;
        if (record_.finish(&set, &fault)) {
            sets_->push_back(std::move(set));
            return true;
        }
        if (vx::set_left_out(fault, options_, warnings_, message_)) return true;
        stopped_ = true;
        return false;
    }

    const std::string &text_;
    const std::string &file_;
    std::vector<element_set> *sets_;
    std::vector<std::string> *warnings_;
    std::string *message_;
    const element_read_options &options_;
    int depth_ = 0;
    int record_depth_ = 0;  /* 1: the top object is the set; 2: the top array's objects are */
    int element_ = 0;
    int key_ = -1;          /* the keyword whose value comes next, -1 for one not read */
    vx::omm_record record_;
    bool stopped_ = false;
};

} // namespace

bool read_omm_json(const std::string &text, const std::string &file, std::vector<element_set> *sets,
                   std::vector<std::string> *warnings, std::string *message, const element_read_options &options)
{
    omm_sax sax(text, file, sets, warnings, message, options);
    try {
        if (json::sax_parse(text.begin(), text.end(), &sax)) return true;
    } catch (const json::exception &ex) {
        *message = file + ": malformed JSON: " + vx::excerpt(ex.what(), JSON_MESSAGE_MAX);
    }
    return false;
}
