/*
 * source - what a run fetches: settings, the configuration file, the
 * sources users write and the Space-Track login.
 */
#include "fetch.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "textparse.h"

namespace vx {

std::string url_without_login(const std::string &url)
{
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    size_t host = scheme + 3;
    size_t end = url.find_first_of("/?#", host);
    size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
    if (at == std::string::npos || at < host) return url;
    return url.substr(0, host) + url.substr(at + 1);
}

namespace {

constexpr double SECONDS_PER_MINUTE = 60.0;
constexpr double SECONDS_PER_HOUR = 3600.0;
constexpr double SECONDS_PER_DAY = 86400.0;
constexpr const char *CONFIG_FILE = "zorvex/sources.conf";  /* under the XDG configuration directory */
constexpr const char *CACHE_SUBDIR = "zorvex/elements";     /* under the XDG cache directory */
constexpr size_t CONFIG_FILE_MAX = 1 << 20;                 /* bytes: a few names and settings */
constexpr const char *SPACETRACK_PREFIX = "spacetrack:";
constexpr const char *SPACETRACK_QUERY_PATH = "/basicspacedata/query/class/gp/";
constexpr size_t LABEL_MAX = 240;   /* bytes of a source's text that messages repeat */

/* The query keys CelesTrak's gp.php takes. */
constexpr const char *CELESTRAK_KEYS[] = {"GROUP", "CATNR", "NAME", "INTDES", "SPECIAL", "FORMAT"};

std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

bool is_name(const std::string &s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (!name_char(c)) return false;
    return true;
}

bool http_url(const std::string &s) { return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0; }


/* The host of an http(s) URL, without user, port or path. */
std::string host_of(const std::string &url)
{
    std::string u = url_without_login(url);
    size_t host = u.find("://");
    if (host == std::string::npos) return "";
    host += 3;
    size_t end = u.find_first_of("/?#", host);
    std::string h = u.substr(host, end == std::string::npos ? std::string::npos : end - host);
    if (!h.empty() && h[0] == '[') return h.substr(0, h.find(']') + 1);
    return h.substr(0, h.find(':'));
}

/* A path of Space-Track predicates percent-encoded, its '/' and ','
 * kept. */
std::string encoded_path(const std::string &path)
{
    std::string out, piece;
    for (char c : path) {
        if (c == '/' || c == ',') {
            out += url_encode(piece);
            out += c;
            piece.clear();
        } else {
            piece += c;
        }
    }
    return out + url_encode(piece);
}

/* The directory an XDG variable names, or `fallback` under $HOME. */
std::string xdg_dir(const char *variable, const char *fallback)
{
    const char *v = getenv(variable);
    if (v != nullptr && v[0] == '/') return v;
    const char *home = getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/" + fallback;
    return "";
}

bool one_duration(const std::string &value, double low, double high, bool zero_ok, double *out, std::string *message)
{
    double s = 0.0;
    if (!parse_duration(value, &s) || !(s <= high) || (!zero_ok && !(s > low))) {
        *message = "\"" + excerpt(value) + "\" is not a duration " +
                   (zero_ok ? std::string("of 0 to 366 days") : std::string("above 0 and at most a day")) +
                   ": seconds, or a number with s, m, h or d (\"90m\", \"2h\")";
        return false;
    }
    *out = s;
    return true;
}

bool byte_count(const std::string &value, uint64_t *out, std::string *message)
{
    std::string t = trim(value);
    uint64_t scale = 1;
    if (!t.empty()) {
        char last = t.back();
        scale = last == 'k' || last == 'K' ? 1000 : last == 'M' ? 1000000 : last == 'G' ? 1000000000 : 1;
        if (scale != 1) t.pop_back();
    }
    uint64_t n = 0;
    bool ok = all_digits(t) && t.size() <= 10;
    if (ok) n = std::stoull(t) * scale;
    if (!ok || n < 1 || n > ELEMENT_FILE_MAX) {
        *message = "\"" + excerpt(value) + "\" is not a byte count of 1 to " + std::to_string(ELEMENT_FILE_MAX) +
                   " (a whole number, or with k, M or G: \"100M\")";
        return false;
    }
    *out = n;
    return true;
}

/* The CelesTrak query `text` (KEY=VALUE pairs joined by '&') as the URL's
 * query part; false with `*message` for a key CelesTrak does not take. */
bool celestrak_query(const std::string &text, std::string *query, std::string *message)
{
    bool format = false;
    query->clear();
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('&', at);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(at, end - at);
        size_t eq = pair.find('=');
        std::string key = upper(trim(pair.substr(0, eq)));
        std::string value = eq == std::string::npos ? "" : trim(pair.substr(eq + 1));
        bool known = false;
        for (const char *k : CELESTRAK_KEYS) known = known || key == k;
        if (!known) {
            *message = "\"" + excerpt(key) + "\" is not a key of CelesTrak's query (GROUP, CATNR, NAME, INTDES, "
                       "SPECIAL, FORMAT)";
            return false;
        }
        if (value.empty()) {
            *message = key + " needs a value";
            return false;
        }
        format = format || key == "FORMAT";
        if (!query->empty()) *query += '&';
        *query += key + "=" + url_encode(value);
        at = end + 1;
    }
    if (!format) *query += "&FORMAT=csv";
    return true;
}

/* One source that is not a name of the configuration. */
bool resolve_one(const std::string &text, const std::string &label, const fetch_settings &settings,
                 std::vector<element_source> *out, std::string *message)
{
    std::string t = trim(text);
    auto fail = [&](const std::string &what) {
        *message = label + ": " + what;
        return false;
    };
    if (t.find("://") != std::string::npos) {
        if (!http_url(t)) return fail("only http and https URLs are fetched");
        if (host_of(t).empty()) return fail("the URL names no host");
        out->push_back(element_source{label, source_kind::url, t});
        return true;
    }
    if (t.rfind(SPACETRACK_PREFIX, 0) == 0) {
        std::string path = t.substr(strlen(SPACETRACK_PREFIX));
        while (!path.empty() && path.front() == '/') path.erase(0, 1);
        while (!path.empty() && path.back() == '/') path.pop_back();
        if (path.empty()) return fail("give the predicates of the gp class, e.g. spacetrack:NORAD_CAT_ID/25544");
        std::string base = settings.spacetrack_url;
        while (!base.empty() && base.back() == '/') base.pop_back();
        std::string url = base + SPACETRACK_QUERY_PATH + encoded_path(path);
        if (("/" + path + "/").find("/format/") == std::string::npos) url += "/format/csv";
        out->push_back(element_source{label, source_kind::spacetrack, url});
        return true;
    }
    std::string query;
    if (t.find('=') != std::string::npos) {
        if (!celestrak_query(t, &query, message)) return fail(*message);
    } else if (is_name(t)) {
        query = "GROUP=" + url_encode(t) + "&FORMAT=csv";
    } else {
        return fail("not a source: give a URL, a CelesTrak query (GROUP=, CATNR=, NAME=, INTDES=), "
                    "spacetrack:PREDICATES or a name of the configuration file");
    }
    out->push_back(element_source{label, source_kind::celestrak, settings.celestrak_url + "?" + query});
    return true;
}

/* A file's bytes; false with `*exists` false when there is none. */
bool read_small_file(const std::string &path, std::string *bytes, bool *exists, std::string *message)
{
    struct stat st;
    *exists = stat(path.c_str(), &st) == 0;
    if (!*exists) {
        if (errno == ENOENT || errno == ENOTDIR) return true;
        *message = path + ": " + strerror(errno);
        return false;
    }
    return read_text_input(path, CONFIG_FILE_MAX, bytes, message);
}

} // namespace

bool parse_duration(const std::string &text, double *seconds)
{
    std::string t = trim(text);
    double scale = 1.0;
    if (!t.empty()) {
        char last = t.back();
        scale = last == 's'   ? 1.0
                : last == 'm' ? SECONDS_PER_MINUTE
                : last == 'h' ? SECONDS_PER_HOUR
                : last == 'd' ? SECONDS_PER_DAY
                              : 0.0;
        if (scale != 0.0) t.pop_back();
        else scale = 1.0;
    }
    double v = 0.0;
    if (t.empty() || t[0] == '-' || t[0] == '+' || !parse_decimal(t, &v) || !(v >= 0.0)) return false;
    *seconds = v * scale;
    return std::isfinite(*seconds);
}

bool fetch_setting(const std::string &key, const std::string &value, fetch_settings *settings, std::string *message)
{
    std::string v = trim(value);
    if (key == "cache" || key == "netrc") {
        if (v.empty()) {
            *message = "needs a path";
            return false;
        }
        (key == "cache" ? settings->cache_dir : settings->netrc) = v;
        return true;
    }
    if (key == "celestrak-url" || key == "spacetrack-url") {
        if (!http_url(v) || host_of(v).empty()) {
            *message = "\"" + excerpt(v) + "\" is not an http or https URL";
            return false;
        }
        (key == "celestrak-url" ? settings->celestrak_url : settings->spacetrack_url) = v;
        return true;
    }
    if (key == "max-age") return one_duration(v, 0.0, FETCH_MAX_AGE_MAX, true, &settings->max_age, message);
    if (key == "timeout") return one_duration(v, 0.0, FETCH_TIMEOUT_MAX, false, &settings->timeout, message);
    if (key == "connect-timeout")
        return one_duration(v, 0.0, FETCH_TIMEOUT_MAX, false, &settings->connect_timeout, message);
    if (key == "max-bytes") return byte_count(v, &settings->max_bytes, message);
    if (key == "offline") {
        bool yes = v == "yes" || v == "true" || v == "1", no = v == "no" || v == "false" || v == "0";
        if (!yes && !no) {
            *message = "\"" + excerpt(v) + "\" is not yes or no";
            return false;
        }
        settings->offline = yes;
        return true;
    }
    *message = "unknown setting";
    return false;
}

bool read_fetch_config(const std::string &text, const std::string &file, fetch_config *config,
                       fetch_settings *settings, std::string *message)
{
    enum class section { none, sources, fetch } in = section::none;
    int number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(at, end - at));
        at = end + 1;
        ++number;
        const std::string where = file + ":" + std::to_string(number);
        auto fail = [&](const std::string &what) {
            *message = where;
            *message += ": ";
            *message += what;
            return false;
        };
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            if (line == "[sources]") in = section::sources;
            else if (line == "[fetch]") in = section::fetch;
            else return fail("unknown section " + excerpt(line) + " (there are [sources] and [fetch])");
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("expected KEY = VALUE");
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (in == section::none) return fail("a line before [sources] or [fetch]");
        if (in == section::sources) {
            if (!is_name(key)) return fail("\"" + excerpt(key) + "\" cannot name a source: letters, digits, '-', '_', '.'");
            if (value.empty()) return fail(key + " names no source");
            config->names.push_back(named_source{key, value, where});
            continue;
        }
        std::string what;
        if (!fetch_setting(key, value, settings, &what)) return fail(excerpt(key) + ": " + what);
    }
    return true;
}

std::string fetch_config_path()
{
    std::string dir = xdg_dir("XDG_CONFIG_HOME", ".config");
    return dir.empty() ? "" : dir + "/" + CONFIG_FILE;
}

std::string default_cache_dir()
{
    std::string dir = xdg_dir("XDG_CACHE_HOME", ".cache");
    return dir.empty() ? "" : dir + "/" + CACHE_SUBDIR;
}

bool prepare_fetch(const std::string &config_path, const std::vector<std::pair<std::string, std::string>> &overrides,
                   const std::string &user_agent, fetch_config *config, fetch_settings *settings,
                   std::string *message)
{
    *settings = fetch_settings{};
    *config = fetch_config{};
    settings->user_agent = user_agent;
    if (!config_path.empty()) {
        std::string bytes;
        bool exists = false;
        if (!read_small_file(config_path, &bytes, &exists, message)) return false;
        if (exists) {
            config->path = config_path;
            if (!read_fetch_config(bytes, config_path, config, settings, message)) return false;
        }
    }
    const struct {
        const char *variable, *key;
    } environment[] = {{CELESTRAK_URL_VARIABLE, "celestrak-url"}, {SPACETRACK_URL_VARIABLE, "spacetrack-url"}};
    for (const auto &e : environment) {
        const char *v = getenv(e.variable);
        std::string what;
        if (v != nullptr && *v != '\0' && !fetch_setting(e.key, v, settings, &what)) {
            *message = std::string(e.variable) + ": " + what;
            return false;
        }
    }
    for (const auto &[key, value] : overrides) {
        std::string what;
        if (!fetch_setting(key, value, settings, &what)) {
            *message = "--";
            *message += key;
            *message += ": ";
            *message += what;
            return false;
        }
    }
    if (settings->cache_dir.empty()) settings->cache_dir = default_cache_dir();
    if (settings->cache_dir.empty()) {
        *message = "no cache directory: HOME and XDG_CACHE_HOME are not set; give --cache DIR";
        return false;
    }
    return true;
}

bool resolve_source(const std::string &text, const fetch_config &config, const fetch_settings &settings,
                    std::vector<element_source> *out, std::string *message)
{
    std::string t = trim(text);
    if (t.empty()) {
        *message = "an empty source";
        return false;
    }
    bool named = false;
    for (const named_source &n : config.names)
        if (n.name == t) {
            named = true;
            if (!resolve_one(n.source, n.name + " (" + excerpt(url_without_login(n.source), LABEL_MAX) + ")", settings,
                             out, message)) {
                *message = n.where + ": " + *message;
                return false;
            }
        }
    return named || resolve_one(t, excerpt(url_without_login(t), LABEL_MAX), settings, out, message);
}

bool netrc_login(const std::string &text, const std::string &file, const std::string &host, login *out,
                 std::string *message)
{
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_space(text[at])) ++at;
        if (at >= text.size()) break;
        size_t end = at;
        while (end < text.size() && !is_space(text[end])) ++end;
        std::string token = text.substr(at, end - at);
        at = end;
        if (token == "macdef") {
            /* Its body runs to the next empty line. */
            size_t blank = text.find("\n\n", at);
            at = blank == std::string::npos ? text.size() : blank + 2;
            continue;
        }
        tokens.push_back(token);
    }
    login found, fallback;
    bool matched = false, have_default = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        bool machine = tokens[i] == "machine" && i + 1 < tokens.size(), is_default = tokens[i] == "default";
        if (!machine && !is_default) continue;
        bool mine = machine && tokens[i + 1] == host;
        if (machine) ++i;
        login entry;
        size_t k = i + 1;
        for (; k + 1 < tokens.size() && tokens[k] != "machine" && tokens[k] != "default"; k += 2) {
            if (tokens[k] == "login") entry.user = tokens[k + 1];
            else if (tokens[k] == "password") entry.password = tokens[k + 1];
        }
        i = k - 1;
        if (mine && !matched) {
            found = entry;
            matched = true;
        } else if (is_default && !have_default) {
            fallback = entry;
            have_default = true;
        }
    }
    if (!matched && !have_default) {
        *message = file + ": no machine " + host + " (nor default)";
        return false;
    }
    *out = matched ? found : fallback;
    if (out->user.empty() || out->password.empty()) {
        *message = file + ": machine " + host + " needs a login and a password";
        return false;
    }
    return true;
}

bool spacetrack_login(const fetch_settings &settings, login *out, std::string *message)
{
    const char *user = getenv(SPACETRACK_USER_VARIABLE), *password = getenv(SPACETRACK_PASSWORD_VARIABLE);
    if (user != nullptr && *user != '\0' && password != nullptr && *password != '\0') {
        *out = login{user, password};
        return true;
    }
    std::string path = settings.netrc;
    if (path.empty()) {
        const char *home = getenv("HOME");
        if (home != nullptr && *home != '\0') path = std::string(home) + "/.netrc";
    }
    const std::string host = host_of(settings.spacetrack_url);
    const std::string how = std::string("set ") + SPACETRACK_USER_VARIABLE + " and " + SPACETRACK_PASSWORD_VARIABLE +
                            ", or give \"machine " + host + " login USER password PASSWORD\" in " +
                            (path.empty() ? std::string("~/.netrc") : path);
    std::string bytes;
    bool exists = false;
    if (!path.empty() && !read_small_file(path, &bytes, &exists, message)) return false;
    if (!exists) {
        *message = "no Space-Track login: " + how;
        return false;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        *message = path + ": other users may read it; chmod 600 " + path;
        return false;
    }
    if (!netrc_login(bytes, path, host, out, message)) {
        *message += "; " + how;
        return false;
    }
    return true;
}

} // namespace vx
