/*
 * http - one HTTP transfer through libcurl, with the limits every fetch
 * keeps, and its failures put in words a user can act on.
 *
 * libcurl is loaded when the first transfer starts, not linked: with
 * its TLS, compression and name libraries it is some thirty shared
 * objects, whose loading would quadruple the start-up time of every run
 * of the tools (6.3 ms against 1.6 ms for "vxpass --version"), fetching
 * or not.
 */
#include "fetch.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "textparse.h"

namespace vx {

namespace {

// Carries out one HTTP or HTTPS transfer for each call of http_fetch. The first call loads libcurl
// and fills a table of function pointers, through which all later use of the library goes.
// http_fetch sets up a fresh handle, and while the transfer runs libcurl hands the data to
// on_header and on_body, which collect it in a transfer record and in the answer's body. A failed
// transfer becomes a message through failure_text. An answer with an error status such as 404 is
// still a completed transfer, so judging the status is left to the caller.
constexpr double MS_PER_S = 1000.0;
constexpr const char *LIBCURL = "libcurl.so.4";  /* the soname of libcurl 7 and 8 */

/* The functions of libcurl used here, with the types of their
 * declarations. */
struct curl_api {
    // The parentheses keep curl.h's function-like macros, such as the one for curl_easy_setopt,
    // from expanding. decltype only takes the type, so no reference to libcurl is left for the
    // linker.
    decltype(&(curl_global_init)) global_init;
    decltype(&(curl_easy_init)) easy_init;
    decltype(&(curl_easy_setopt)) easy_setopt;
    decltype(&(curl_easy_perform)) easy_perform;
    decltype(&(curl_easy_getinfo)) easy_getinfo;
    decltype(&(curl_easy_cleanup)) easy_cleanup;
    decltype(&(curl_easy_strerror)) easy_strerror;
    decltype(&(curl_slist_append)) slist_append;
    decltype(&(curl_slist_free_all)) slist_free_all;
    decltype(&(curl_url)) url;
    decltype(&(curl_url_set)) url_set;
    decltype(&(curl_url_get)) url_get;
    decltype(&(curl_url_cleanup)) url_cleanup;
    decltype(&(curl_free)) free;
};

/* `*to` = the symbol `name` of `lib`; false when it has none. */
template <typename F>
bool bind(void *lib, const char *name, F *to)
{
    void *f = dlsym(lib, name);
    *to = reinterpret_cast<F>(f);
    return f != nullptr;
}

/* libcurl, loaded and set up once for the process (never unloaded);
 * null with `*why` when it cannot be. */
const curl_api *libcurl(std::string *why)
{
    // Threads that arrive during the first call wait for it to finish. Its outcome is final: after
    // a failure later calls report the same text and do not try again.
    static std::once_flag once;
    static curl_api api;
    static bool ok = false;
    static std::string failure;
    std::call_once(once, [] {
        // RTLD_NOW resolves the symbols at once, so a library that can't be used fails here and
        // not in the middle of a transfer. RTLD_LOCAL keeps its symbols out of the lookups of
        // other libraries.
        void *lib = dlopen(LIBCURL, RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            const char *e = dlerror();
            failure = std::string("cannot load libcurl: ") + (e != nullptr ? e : LIBCURL);
            return;
        }
        // The chain stops at the first symbol missing. The table may then be half filled, but with
        // `ok` false it is never handed out.
        ok = bind(lib, "curl_global_init", &api.global_init) && bind(lib, "curl_easy_init", &api.easy_init) &&
             bind(lib, "curl_easy_setopt", &api.easy_setopt) && bind(lib, "curl_easy_perform", &api.easy_perform) &&
             bind(lib, "curl_easy_getinfo", &api.easy_getinfo) && bind(lib, "curl_easy_cleanup", &api.easy_cleanup) &&
             bind(lib, "curl_easy_strerror", &api.easy_strerror) &&
             bind(lib, "curl_slist_append", &api.slist_append) &&
             bind(lib, "curl_slist_free_all", &api.slist_free_all) && bind(lib, "curl_url", &api.url) &&
             bind(lib, "curl_url_set", &api.url_set) && bind(lib, "curl_url_get", &api.url_get) &&
             bind(lib, "curl_url_cleanup", &api.url_cleanup) && bind(lib, "curl_free", &api.free);
        if (!ok) {
            failure = std::string(LIBCURL) + " lacks a function of libcurl 7.68 or later";
        } else if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            ok = false;
            failure = "cannot start libcurl";
        }
    });
    if (!ok) *why = failure;
    return ok ? &api : nullptr;
}

// What the two callbacks and http_fetch share during one transfer. `body` points at the caller's
// string and is not owned.
struct transfer {
    std::string *body = nullptr;
    uint64_t max_bytes = 0;
    bool over_limit = false;
    std::string status_line;                       /* of the last answer */
    std::string etag, last_modified, content_type; /* its headers */
};

size_t on_body(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<transfer *>(user);
    size_t n = size * count;
    // The test comes before the append, so the body never grows past the limit: with a limit of
    // 100 and 90 bytes held, a piece of 20 is refused whole. The bytes counted are those after
    // decompression, so a small compressed answer can't unpack without bound.
    if (t->body->size() + n > t->max_bytes) {
        t->over_limit = true;
        return 0;  /* a short count ends the transfer */
    }
    t->body->append(data, n);
    return n;
}

/* Keeps the status line and the headers wanted of the last answer (a
 * redirect's are forgotten at the next status line). */
size_t on_header(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<transfer *>(user);
    size_t n = size * count;
    // libcurl does not end the data with a NUL, so the length has to be given.
    std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        size_t sp = line.find(' ');
        // "HTTP/1.1 404 Not Found" leaves "404 Not Found".
        t->status_line = sp == std::string::npos ? "" : trim(line.substr(sp + 1));
        t->etag.clear();
        t->last_modified.clear();
        t->content_type.clear();
        return n;
    }
    size_t colon = line.find(':');
    // The empty line that ends the headers comes here too. It must still be reported as taken in
    // full, since any other count would abort the transfer.
    if (colon == std::string::npos) return n;
    std::string name = line.substr(0, colon);
    // Header names don't depend on case, and HTTP/2 sends them in lower case.
    for (char &c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    std::string value = trim(line.substr(colon + 1));
    if (name == "etag") t->etag = value;
    else if (name == "last-modified") t->last_modified = value;
    else if (name == "content-type") t->content_type = value;
    return n;
}

std::string seconds_text(double s)
{
    char buf[32];
    // %g drops needless zeros: 30.0 gives "30" and 2.5 gives "2.5".
    snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

/* "HOST port PORT" of the URL, for messages. */
std::string place_of(const curl_api &c, const std::string &url)
{
    std::string place = "the server";
    CURLU *u = c.url();
    char *host = nullptr, *port = nullptr;
    if (u != nullptr && c.url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        c.url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        c.url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        place = std::string(host) + " port " + port;
    // Both strings are allocated by libcurl and must go back through its own free. One that was
    // never fetched is still null, which curl_free accepts.
    c.free(host);
    c.free(port);
    c.url_cleanup(u);
    return place;
}

std::string failure_text(const curl_api &c, CURLcode code, CURL *h, const transfer &t, const http_request &r, const char *detail)
{
    // The error buffer is usually more precise than the general text for the code, so it comes
    // first. The handle must still be open here, because several cases below query it.
    std::string why = detail != nullptr && *detail != '\0' ? detail : c.easy_strerror(code);
    switch (code) {
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
        // on_body stops a transfer by a short count, which libcurl reports as a write error;
        // `over_limit` tells that case from other write errors.
        if (code == CURLE_FILESIZE_EXCEEDED || t.over_limit)
            return "the answer is larger than " + std::to_string(r.max_bytes) + " bytes (--max-bytes)";
        return why;
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        c.easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
        // The connect time stays 0 until a connection is made, which shows which of the two limits
        // to name.
        if (connected == 0) return "no connection within " + seconds_text(r.connect_timeout) + " s (--connect-timeout)";
        return "no complete answer within " + seconds_text(r.timeout) + " s (--timeout)";
    }
    case CURLE_TOO_MANY_REDIRECTS:
        return "more than " + std::to_string(FETCH_REDIRECTS_MAX) + " redirects";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR: {
        curl_off_t got = 0;
        c.easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &got);
        return "the answer was cut off after " + std::to_string(static_cast<long long>(got)) + " bytes";
    }
    case CURLE_COULDNT_CONNECT: {
        long os_errno = 0;
        c.easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
        // The system's reason, such as "Connection refused", says more than libcurl's text. Its
        // first letter is lowered because it continues a sentence.
        std::string reason = os_errno != 0 ? strerror(static_cast<int>(os_errno)) : why;
        if (!reason.empty()) reason[0] = static_cast<char>(tolower(static_cast<unsigned char>(reason[0])));
        return "cannot connect to " + place_of(c, r.url) + ": " + reason;
    }
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "cannot find the host: " + why;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return "cannot verify the server's certificate: " + why;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "only http and https URLs are fetched";
    default:
        return why;
    }
}

// The deleters carry the table because the functions of libcurl are known only as loaded pointers.
struct easy_deleter {
    const curl_api *c;
    void operator()(CURL *h) const { c->easy_cleanup(h); }
};
struct list_deleter {
    const curl_api *c;
    void operator()(curl_slist *l) const { c->slist_free_all(l); }
};

} // namespace

std::string url_encode(const std::string &text)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Works on bytes, so a UTF-8 character becomes several escapes. The unsigned type keeps both
    // digit indexes within 0 to 15: byte 0xE9 gives 14 and 9, hence "%E9". A space becomes "%20",
    // not "+".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

bool http_fetch(const http_request &request, http_answer *answer, std::string *message)
{
    const curl_api *api = libcurl(message);
    if (api == nullptr) return false;
    const curl_api &c = *api;
    std::unique_ptr<CURL, easy_deleter> handle(c.easy_init(), easy_deleter{api});
    if (!handle) {
        *message = "cannot start libcurl";
        return false;
    }
    CURL *h = handle.get();
    answer->body.clear();
    transfer t;
    t.body = &answer->body;
    t.max_bytes = request.max_bytes;
    // Starts empty so that failure_text can tell when libcurl wrote no detail.
    char detail[CURL_ERROR_SIZE] = "";
    std::unique_ptr<curl_slist, list_deleter> headers(nullptr, list_deleter{api});
    for (const std::string &line : request.headers) {
        // On failure the old list is untouched and `headers` still frees it. On success the
        // returned head is the old one, except for the first line, so `headers` must let go before
        // it takes the pointer; a plain reset would free the list just extended.
        curl_slist *more = c.slist_append(headers.get(), line.c_str());
        if (more == nullptr) {
            *message = "out of memory";
            return false;
        }
        (void)headers.release();
        headers.reset(more);
    }
    c.easy_setopt(h, CURLOPT_URL, request.url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    /* 7.85 names the protocols in text and retires the bit masks. */
    const bool protocols = c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                           c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
#else
    const bool protocols = c.easy_setopt(h, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS) == CURLE_OK &&
                           c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS) == CURLE_OK;
#endif
    // The library found at run time may be older than the headers compiled against, and it answers
    // an option it does not know with an error.
    if (!protocols) {
        /* Without the limit a redirect could lead anywhere libcurl goes. */
        *message = "the libcurl loaded cannot limit transfers to http and https";
        return false;
    }
    c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    c.easy_setopt(h, CURLOPT_MAXREDIRS, FETCH_REDIRECTS_MAX);
    c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate name the host asked for.
    c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Rounding up keeps a tiny limit from turning into 0, which libcurl takes as its default here
    // and as no limit for the whole transfer: 0.0004 s becomes 1 ms.
    c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(request.connect_timeout * MS_PER_S)));
    c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(request.timeout * MS_PER_S)));
    // Refuses an answer by its announced length before the body arrives. An answer that announces
    // none is left to the count in on_body.
    c.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
    c.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  /* every encoding libcurl decodes, gzip among them */
    c.easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    c.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    c.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    c.easy_setopt(h, CURLOPT_WRITEDATA, &t);
    c.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    c.easy_setopt(h, CURLOPT_HEADERDATA, &t);
    c.easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    if (!request.form.empty()) {
        // Setting the fields makes the request a POST. libcurl keeps only the pointer, so
        // `request.form` must stay unchanged until the transfer ends.
        c.easy_setopt(h, CURLOPT_POSTFIELDS, request.form.c_str());
        c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.form.size()));
    }
    CURLcode code = c.easy_perform(h);
    if (code != CURLE_OK) {
        *message = failure_text(c, code, h, t, request, detail);
        // Part of a body may have arrived before the failure, and the caller must not take it for
        // an answer.
        answer->body.clear();
        return false;
    }
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer->status);
    // Falls back to the bare number when the status line held no text after its first space.
    answer->status_line = t.status_line.empty() ? std::to_string(answer->status) : t.status_line;
    answer->etag = t.etag;
    answer->last_modified = t.last_modified;
    answer->content_type = t.content_type;
    return true;
}

} // namespace vx
