/*
 * fetch - a source's element sets: from the cache, or from the server
 * when the copy is old, and never a copy replaced by an answer that is
 * not element sets.
 */
#include "fetch.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "safewrite.h"
#include "textlines.h"
#include "textparse.h"
#include "timetext.h"

namespace vx {

namespace {

constexpr double SECONDS_PER_DAY = 86400.0;
constexpr long HTTP_OK = 200;
constexpr long HTTP_NOT_MODIFIED = 304;
constexpr size_t CACHE_HEADER_MAX = 65536;      /* bytes of a cache file's header, at most */
constexpr mode_t CACHE_DIR_MODE = 0700;         /* as XDG asks for the directories it makes */
constexpr const char *SPACETRACK_LOGIN_PATH = "/ajaxauth/login";

/* Makes `dir` and its missing parents. */
bool make_dirs(const std::string &dir, std::string *message)
{
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), CACHE_DIR_MODE) != 0 && errno != EEXIST) {
            *message = part + ": cannot make the directory: " + strerror(errno);
            return false;
        }
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *message = dir + ": not a directory";
        return false;
    }
    return true;
}

bool write_copy(const std::string &path, const std::string &dir, const cached_copy &copy, std::string *message)
{
    std::string target;
    return make_dirs(dir, message) && resolve_final_target(path, &target, message) &&
           replace_file(path, target, cached_copy_text(copy), message);
}

/* The first non-blank line of `text`, for a message. */
std::string first_line(const std::string &text)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string l = trim(text.substr(at, std::min<size_t>(end - at, MESSAGE_ECHO_MAX * 2)));
        if (!l.empty()) return l;
        at = end + 1;
    }
    return "";
}

std::string lowered(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

/* Whether an answer is a web page (an error or login page served with
 * status 200), which the XML reader would otherwise take for a broken
 * document. */
bool html_page(const std::string &text, const std::string &content_type)
{
    std::string type = lowered(content_type);
    if (type.rfind("text/html", 0) == 0 || type.rfind("application/xhtml", 0) == 0) return true;
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    std::string start = lowered(text.substr(first, 14));
    return start.rfind("<!doctype html", 0) == 0 || start.rfind("<html", 0) == 0;
}

/* The text of a page's <title>, trimmed; "" when it has none. */
std::string html_title(const std::string &text)
{
    std::string low = lowered(text.substr(0, CACHE_HEADER_MAX));
    size_t open = low.find("<title");
    if (open == std::string::npos) return "";
    open = low.find('>', open);
    size_t close = open == std::string::npos ? open : low.find("</title", open);
    if (close == std::string::npos) return "";
    return trim(text.substr(open + 1, close - open - 1));
}

/* A JSON object that reports an error instead of giving sets: its
 * message, or "" for any other text. */
std::string json_error(const std::string &body, source_kind kind)
{
    size_t first = body.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || body[first] != '{') return "";
    nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object()) return "";
    const char *who = kind == source_kind::spacetrack ? "Space-Track: " : "the server: ";
    auto login = j.find("Login");
    if (login != j.end() && login->is_string() && login->get<std::string>() == "Failed")
        return std::string(who) + "the login failed";
    auto error = j.find("error");
    if (error != j.end()) return who + excerpt(error->is_string() ? error->get<std::string>() : error->dump());
    return "";
}

/* Whether the answer holds element sets; their sets, or `*fault` = the
 * whole message. */
bool read_answer(const http_answer &answer, const element_source &source, const element_read_options &options,
                 fetch_result *result, std::string *fault)
{
    const std::string &label = source.label;
    std::string error = json_error(answer.body, source.kind);
    if (!error.empty()) {
        *fault = label + ": " + error;
        return false;
    }
    if (answer.status != HTTP_OK) {
        *fault = label + ": the server answered " + answer.status_line;
        return false;
    }
    if (is_blank(answer.body)) {
        *fault = label + ": the answer is empty";
        return false;
    }
    std::string text(without_utf8_bom(answer.body));
    bool html = html_page(text, answer.content_type);
    if (html || detect_element_format(text) == element_format::unknown) {
        std::string title = html ? html_title(text) : "";
        *fault = label + ": the answer is not element sets but " + (html ? "an HTML page" : "text") + " (" +
                 (answer.content_type.empty() ? std::string("no type") : excerpt(answer.content_type)) + ", " +
                 std::to_string(answer.body.size()) + " bytes): \"" +
                 excerpt(title.empty() ? first_line(text) : title) + "\"";
        return false;
    }
    result->sets.clear();
    result->left_out.clear();
    if (!read_element_text(answer.body, label, &result->sets, &result->left_out, fault, options)) return false;
    if (result->sets.empty()) {
        *fault = label + ": the answer holds no element set";
        return false;
    }
    return true;
}

/* The sets of a copy of the cache. */
bool read_copy(const cached_copy &copy, const element_source &source, const std::string &path,
               const element_read_options &options, fetch_result *result, std::string *message)
{
    result->sets.clear();
    result->left_out.clear();
    result->fetched_mjd = copy.fetched_mjd;
    if (!read_element_text(copy.body, source.label, &result->sets, &result->left_out, message, options)) {
        *message += " (the copy in " + path + ")";
        return false;
    }
    if (result->sets.empty()) {
        *message = source.label + ": the copy in " + path + " holds no element set";
        return false;
    }
    return true;
}

/* The request for the source, conditional on the copy when there is one. */
bool request_of(const element_source &source, const fetch_settings &settings, const cached_copy *copy,
                http_request *request, std::string *fault)
{
    request->url = source.url;
    request->connect_timeout = settings.connect_timeout;
    request->timeout = settings.timeout;
    request->max_bytes = settings.max_bytes;
    request->user_agent = settings.user_agent;
    if (copy != nullptr && !copy->etag.empty()) request->headers.push_back("If-None-Match: " + copy->etag);
    if (copy != nullptr && !copy->last_modified.empty())
        request->headers.push_back("If-Modified-Since: " + copy->last_modified);
    if (source.kind != source_kind::spacetrack) return true;
    /* Space-Track answers a query sent with the login itself, so no
     * session cookie is kept anywhere. */
    login who;
    std::string why;
    if (!spacetrack_login(settings, &who, &why)) {
        *fault = source.label + ": " + why;
        return false;
    }
    std::string base = settings.spacetrack_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    request->url = base + SPACETRACK_LOGIN_PATH;
    request->form = "identity=" + url_encode(who.user) + "&password=" + url_encode(who.password) +
                    "&query=" + url_encode(source.url);
    return true;
}

} // namespace

bool fetch_elements(const element_source &source, const fetch_settings &settings, double now_mjd,
                    fetch_result *result, std::string *message)
{
    *result = fetch_result{};
    const std::string &label = source.label;
    const std::string path = settings.cache_dir + "/" + cache_file_name(source);
    /* The copy's time is kept in whole seconds, rounded down, so that it is
     * never later than the clock of the next run. */
    const double stamp = std::floor(now_mjd * SECONDS_PER_DAY) / SECONDS_PER_DAY;
    result->cache_path = path;

    cached_copy copy;
    bool have = false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        std::string bytes, why;
        /* A damaged copy counts as none: the next answer replaces it. */
        have = read_text_input(path, ELEMENT_FILE_MAX + CACHE_HEADER_MAX, &bytes, &why) &&
               parse_cached_copy(bytes, &copy, &why);
    }
    double age = (now_mjd - copy.fetched_mjd) * SECONDS_PER_DAY;
    if (have && (settings.offline || (age >= 0.0 && age < settings.max_age))) {
        result->outcome = settings.offline ? fetch_outcome::offline : fetch_outcome::fresh;
        return read_copy(copy, source, path, settings.read, result, message);
    }
    if (settings.offline) {
        *message = label + ": not in the cache (" + settings.cache_dir + "), and --offline forbids fetching it";
        return false;
    }

    http_request request;
    http_answer answer;
    std::string fault, why;
    bool ok = request_of(source, settings, have ? &copy : nullptr, &request, &fault);
    if (ok && !http_fetch(request, &answer, &why)) {
        fault = label + ": " + why;
        ok = false;
    }
    const bool conditional = have && (!copy.etag.empty() || !copy.last_modified.empty());
    if (ok && answer.status == HTTP_NOT_MODIFIED && conditional) {
        copy.fetched_mjd = stamp;
        if (!answer.etag.empty()) copy.etag = answer.etag;
        if (!answer.last_modified.empty()) copy.last_modified = answer.last_modified;
        if (!write_copy(path, settings.cache_dir, copy, &why)) {
            *message = label + ": cannot keep the copy in the cache: " + why;
            return false;
        }
        result->outcome = fetch_outcome::not_modified;
        return read_copy(copy, source, path, settings.read, result, message);
    }
    if (ok && answer.status == HTTP_NOT_MODIFIED) {
        fault = label + ": the server answered " + answer.status_line + " to a request that was not conditional";
        ok = false;
    }
    if (ok && read_answer(answer, source, settings.read, result, &fault)) {
        cached_copy fresh{label, url_without_login(source.url), stamp, answer.etag, answer.last_modified, answer.content_type,
                          std::move(answer.body)};
        if (!write_copy(path, settings.cache_dir, fresh, &why)) {
            *message = label + ": cannot keep the answer in the cache: " + why;
            return false;
        }
        result->outcome = fetch_outcome::downloaded;
        result->fetched_mjd = stamp;
        return true;
    }
    if (!have) {
        result->sets.clear();
        *message = fault;
        return false;
    }
    result->outcome = fetch_outcome::kept;
    if (!read_copy(copy, source, path, settings.read, result, message)) return false;
    result->warnings.push_back("warning: " + fault + "; going on with the copy fetched at " +
                               iso_time_text(copy.fetched_mjd, 0));
    return true;
}

} // namespace vx
