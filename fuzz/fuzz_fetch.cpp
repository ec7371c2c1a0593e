/*
 * fuzz_fetch - the readers of fetching in process: the input is read as
 * a cache file, a configuration file and a .netrc, and each of its lines
 * as a source and as the value of every setting. Nothing is fetched.
 *
 * After any input: a cache file read writes back (cached_copy_text) to
 * text that reads to the same copy, bit for bit; a configuration that
 * fails names "c.conf:LINE: "; one read gives names of letters, digits,
 * '-', '_' and '.' with a source each, and each of them resolves to
 * http or https URLs or fails with a message that names a line;
 * a .netrc login has a user and a password, and a message never repeats
 * the file's text (it may hold passwords); a source resolves to URLs of
 * http or https with labels that hold no "user:password@" and no control
 * character; a duration
 * read is finite and not negative.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fetch.h"
#include "inprocess.h"

namespace {

constexpr const char *TARGET = "fetch";

void require(bool ok, const char *what, const std::string &detail = "")
{
    if (!ok) fuzz_violation(TARGET, what, detail);
}

bool http_url(const std::string &u) { return u.rfind("http://", 0) == 0 || u.rfind("https://", 0) == 0; }

void check_sources(const std::vector<vx::element_source> &sources)
{
    for (const vx::element_source &s : sources) {
        require(http_url(s.url), "a source that is not http or https", s.url);
        require(!s.label.empty(), "a source without a label", s.url);
        for (unsigned char c : s.label) require(c >= 0x20 && c != 0x7F, "a label with a control character", s.label);
        require(s.label.find("://") == std::string::npos || vx::url_without_login(s.label) == s.label,
                "a label that shows a login", s.label);
    }
}

void check_cache_file(const std::string &text)
{
    vx::cached_copy copy, again;
    std::string message;
    if (!vx::parse_cached_copy(text, &copy, &message)) {
        require(!message.empty(), "a refused cache file without a message");
        return;
    }
    std::string written = vx::cached_copy_text(copy);
    require(vx::parse_cached_copy(written, &again, &message), "a cache file written back does not read", message);
    require(again.body == copy.body && again.source == copy.source && again.url == copy.url &&
                again.etag == copy.etag && again.last_modified == copy.last_modified &&
                again.content_type == copy.content_type,
            "a cache file written back reads differently");
    require(memcmp(&again.fetched_mjd, &copy.fetched_mjd, sizeof copy.fetched_mjd) == 0,
            "the fetch time moves when written back");
}

void check_config(const std::string &text)
{
    vx::fetch_config config;
    vx::fetch_settings settings;
    std::string message;
    if (!vx::read_fetch_config(text, "c.conf", &config, &settings, &message)) {
        require(message.rfind("c.conf:", 0) == 0, "a configuration fault without its line", message);
        return;
    }
    for (const vx::named_source &n : config.names) {
        require(!n.name.empty() && !n.source.empty(), "an empty name or source", n.where);
        for (char c : n.name)
            require((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.',
                    "a name of another character", n.name);
        std::vector<vx::element_source> sources;
        if (vx::resolve_source(n.name, config, settings, &sources, &message)) check_sources(sources);
        else require(message.rfind("c.conf:", 0) == 0, "a named source's fault without its line", message);
    }
    require(settings.max_age >= 0.0 && settings.timeout > 0.0 && settings.connect_timeout > 0.0 &&
                settings.max_bytes >= 1,
            "a setting out of its range");
}

void check_netrc(const std::string &text)
{
    vx::login who;
    std::string message;
    if (vx::netrc_login(text, "n", "example.org", &who, &message)) {
        require(!who.user.empty() && !who.password.empty(), "a login without a user or password");
        return;
    }
    require(message == "n: no machine example.org (nor default)" ||
                message == "n: machine example.org needs a login and a password",
            "a .netrc message that repeats the file", message);
}

void check_line(const std::string &line)
{
    vx::fetch_config config;
    vx::fetch_settings settings;
    std::vector<vx::element_source> sources;
    std::string message;
    if (vx::resolve_source(line, config, settings, &sources, &message)) check_sources(sources);
    else require(!message.empty(), "a refused source without a message");
    for (const char *key : {"cache", "max-age", "offline", "connect-timeout", "timeout", "max-bytes",
                            "celestrak-url", "spacetrack-url", "netrc"}) {
        vx::fetch_settings s;
        if (!vx::fetch_setting(key, line, &s, &message)) require(!message.empty(), "a refused value without a message");
    }
    double seconds = 0.0;
    if (vx::parse_duration(line, &seconds))
        require(std::isfinite(seconds) && seconds >= 0.0, "a duration that is negative or not finite", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    fuzz_input_begin();
    check_cache_file(text);
    check_config(text);
    check_netrc(text);
    size_t at = 0;
    for (int lines = 0; at < text.size() && lines < 16; ++lines) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        check_line(text.substr(at, end - at));
        at = end + 1;
    }
    fuzz_input_end();
    return 0;
}
