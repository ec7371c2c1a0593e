/*
 * http - what the station's server decides about a request before any
 * answer is made (method, body, Host, path), the listening address, and
 * the HTTP module loaded when a server is bound.
 */
#include "httpmodule.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

namespace serve {

namespace {

/* The host of a Host header: "[::1]:8734" -> "::1", "a:80" -> "a". */
std::string host_name(const std::string &host_header)
{
    // An IPv6 literal has colons of its own, so the brackets are dealt with before the search for
    // a port. With no ']' the header comes back whole; as it still begins with '[', is_loopback()
    // does not match it.
    if (!host_header.empty() && host_header[0] == '[') {
        size_t end = host_header.find(']');
        return end == std::string::npos ? host_header : host_header.substr(1, end - 1);
    }
    size_t colon = host_header.rfind(':');
    return colon == std::string::npos ? host_header : host_header.substr(0, colon);
}

constexpr size_t HOST_SHOWN_BYTES = 60;  /* of a refused Host, in its message */

/* The module of `file`, loaded once for the process (never unloaded:
 * its threads end before the process does); null with *message. */
const http_module *load_module(const std::string &file, std::string *message)
{
    // The lock is held through dlopen(), so two servers binding at once cannot both load the
    // module. Just the latest file is remembered: another name loads that library and takes the
    // slot, while the earlier one stays mapped for servers still using it.
    static std::mutex mutex;
    static std::string loaded_file;
    static const http_module *loaded = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded != nullptr && file == loaded_file) return loaded;
    // RTLD_NOW makes an unresolved symbol fail here, where there is a message to fill, instead of
    // at some later call; RTLD_LOCAL keeps the module's symbols out of the lookup of libraries
    // loaded afterwards.
    void *lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char *e = dlerror();
        *message = "cannot load the HTTP module: " + std::string(e != nullptr ? e : file.c_str());
        return nullptr;
    }
    // A missing symbol leaves entry null and so m null, which lets the one test below cover no
    // entry, no table and a table of another ABI.
    auto entry = reinterpret_cast<const http_module *(*)()>(dlsym(lib, HTTP_MODULE_ENTRY));
    const http_module *m = entry != nullptr ? entry() : nullptr;
    if (m == nullptr || m->abi != HTTP_MODULE_ABI) {
        *message = file + ": not the HTTP module of this build";
        dlclose(lib);
        return nullptr;
    }
    // Set only after the ABI test, so a failed load leaves an earlier module in place.
    loaded_file = file;
    loaded = m;
    return m;
}

} // namespace

// The first check that fails gives the answer, in the order method, body, Host, path; the
// catalogue and the files are reached only by a GET or HEAD without a body.
answer route_request(const catalogue &c, const web_files &files, bool loopback_only, const http_head &h)
{
    if (h.method != "GET" && h.method != "HEAD")
        return error_answer(405, "only GET and HEAD are taken (not " + h.method + ")", "method");
    if (h.has_body) return error_answer(413, "a GET takes no body", "body", 0.0);
    // A browser can reach a loopback address under any name that resolves to it, and then sends
    // that name as Host; such a request gets 403. One without a Host header passes.
    if (loopback_only && h.has_host) {
        std::string name = host_name(h.host);
        if (!is_loopback(name))
            return error_answer(403,
                                "this server answers requests for localhost only (the Host was \"" +
                                    name.substr(0, HOST_SHOWN_BYTES) + "\")",
                                "Host");
    }
    // A path that safe_path() refuses goes to file_answer() for its 400, even under "/api/", so
    // api_answer() sees checked paths only. "/" is let by because its one segment is empty and
    // would be refused.
    if (h.path != "/" && !safe_path(h.path)) return file_answer(files, h.path);
    if (h.path.rfind("/api/", 0) == 0) return api_answer(c, h.path, h.params);
    return file_answer(files, h.path);
}

// Compared as text, with no name lookup. It judges both the listening address and the Host, so
// "::1" is expected without brackets, as parse_listen() and host_name() give it.
bool is_loopback(const std::string &host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

bool parse_listen(const std::string &text, std::string *host, int *port, std::string *message)
{
    std::string h = "127.0.0.1", p = text;
    if (!text.empty() && text[0] == '[') {
        // For "[::1]:8734" end is 4, so the host is the 3 characters from 1, "::1", and the port
        // text starts at 6. "[::1]" alone has no "]:" and is refused.
        size_t end = text.find("]:");
        if (end == std::string::npos) {
            *message = "--listen " + text + ": an IPv6 address is written [ADDR]:PORT";
            return false;
        }
        h = text.substr(1, end - 1);
        p = text.substr(end + 2);
    } else if (size_t colon = text.rfind(':'); colon != std::string::npos) {
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
    }
    // Must come before std::stoi(), which throws on text without a number or out of range. Five
    // digits fit an int, so "99999" converts and is then refused as above 65535.
    bool digits =
        !p.empty() && p.size() <= 5 && std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (h.empty() || !digits || std::stoi(p) > 65535) {
        *message = "--listen " + text +
                   ": give ADDR:PORT (127.0.0.1:8734, 0.0.0.0:8734, [::1]:8734) with a port of 0 to 65535";
        return false;
    }
    *host = h;
    *port = std::stoi(p);
    return true;
}

http_server::http_server(const catalogue &c, const web_files &files, const http_options &options)
    : c_(c), files_(files), o_(options)
{
}

http_server::~http_server()
{
    if (server_ != nullptr) module_->destroy(server_);
}

bool http_server::bind(std::string *message)
{
    if (server_ != nullptr) {
        *message = "the server is bound already";
        return false;
    }
    module_ = load_module(o_.module_file, message);
    if (module_ == nullptr) return false;
    http_hooks hooks;
    const bool loopback_only = is_loopback(o_.host);
    // The hook holds this, so the object must stay at its address while the module's server lives;
    // the destructor ends that server before the members go. loopback_only is copied, fixed at
    // bind time.
    hooks.route = [this, loopback_only](const http_head &h) { return route_request(c_, files_, loopback_only, h); };
    hooks.error = [](int status, const std::string &text, const std::string &parameter, double limit) {
        return error_answer(status, text, parameter, limit);
    };
    server_ = module_->create(o_, hooks);
    if (server_ == nullptr) {
        *message = "cannot make the HTTP server";
        return false;
    }
    return module_->bind(server_, message);
}

// Before bind() has made a server, port() is -1, run() is false and stop() does nothing.
int http_server::port() const { return server_ != nullptr ? module_->port(server_) : -1; }

bool http_server::run() { return server_ != nullptr && module_->run(server_); }

void http_server::stop()
{
    if (server_ != nullptr) module_->stop(server_);
}

} // namespace serve
