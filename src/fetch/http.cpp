/*
 * http - one HTTP transfer through libcurl, with the limits every fetch
 * keeps, and its failures put in words a user can act on.
 */
#include "fetch.h"

#include <curl/curl.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "textparse.h"

namespace vx {

namespace {

constexpr double MS_PER_S = 1000.0;

/* libcurl's global state, set up once for the process. */
bool curl_ready()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

struct transfer {
    std::string *body = nullptr;
    uint64_t max_bytes = 0;
    bool over_limit = false;
    std::string status_line;
};

size_t on_body(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<transfer *>(user);
    size_t n = size * count;
    if (t->body->size() + n > t->max_bytes) {
        t->over_limit = true;
        return 0;  /* a short count ends the transfer */
    }
    t->body->append(data, n);
    return n;
}

/* Keeps the status line of the last answer (after any redirects). */
size_t on_header(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<transfer *>(user);
    size_t n = size * count;
    std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        size_t sp = line.find(' ');
        t->status_line = sp == std::string::npos ? "" : trim(line.substr(sp + 1));
    }
    return n;
}

/* The last answer's header `name`, or "". */
std::string header_of(CURL *h, const char *name)
{
    struct curl_header *hdr = nullptr;
    if (curl_easy_header(h, name, 0, CURLH_HEADER, -1, &hdr) != CURLHE_OK || hdr == nullptr) return "";
    return trim(hdr->value);
}

std::string seconds_text(double s)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

/* "HOST port PORT" of the URL, for messages. */
std::string place_of(const std::string &url)
{
    std::string place = "the server";
    CURLU *u = curl_url();
    char *host = nullptr, *port = nullptr;
    if (u != nullptr && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        place = std::string(host) + " port " + port;
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
    return place;
}

std::string failure_text(CURLcode code, CURL *h, const transfer &t, const http_request &r, const char *detail)
{
    std::string why = detail != nullptr && *detail != '\0' ? detail : curl_easy_strerror(code);
    switch (code) {
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
        if (code == CURLE_FILESIZE_EXCEEDED || t.over_limit)
            return "the answer is larger than " + std::to_string(r.max_bytes) + " bytes (--max-bytes)";
        return why;
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected == 0) return "no connection within " + seconds_text(r.connect_timeout) + " s (--connect-timeout)";
        return "no complete answer within " + seconds_text(r.timeout) + " s (--timeout)";
    }
    case CURLE_TOO_MANY_REDIRECTS:
        return "more than " + std::to_string(FETCH_REDIRECTS_MAX) + " redirects";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR: {
        curl_off_t got = 0;
        curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &got);
        return "the answer was cut off after " + std::to_string(static_cast<long long>(got)) + " bytes";
    }
    case CURLE_COULDNT_CONNECT: {
        long os_errno = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
        std::string reason = os_errno != 0 ? strerror(static_cast<int>(os_errno)) : why;
        if (!reason.empty()) reason[0] = static_cast<char>(tolower(static_cast<unsigned char>(reason[0])));
        return "cannot connect to " + place_of(r.url) + ": " + reason;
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

struct easy_deleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct list_deleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

} // namespace

std::string url_encode(const std::string &text)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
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
    if (!curl_ready()) {
        *message = "cannot start libcurl";
        return false;
    }
    std::unique_ptr<CURL, easy_deleter> handle(curl_easy_init());
    if (!handle) {
        *message = "cannot start libcurl";
        return false;
    }
    CURL *h = handle.get();
    answer->body.clear();
    transfer t;
    t.body = &answer->body;
    t.max_bytes = request.max_bytes;
    char detail[CURL_ERROR_SIZE] = "";
    std::unique_ptr<curl_slist, list_deleter> headers;
    for (const std::string &line : request.headers) {
        curl_slist *more = curl_slist_append(headers.get(), line.c_str());
        if (more == nullptr) {
            *message = "out of memory";
            return false;
        }
        (void)headers.release();
        headers.reset(more);
    }
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, FETCH_REDIRECTS_MAX);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(request.connect_timeout * MS_PER_S)));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(request.timeout * MS_PER_S)));
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  /* every encoding libcurl decodes, gzip among them */
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    if (!request.form.empty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.form.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.form.size()));
    }
    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        *message = failure_text(code, h, t, request, detail);
        answer->body.clear();
        return false;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer->status);
    answer->status_line = t.status_line.empty() ? std::to_string(answer->status) : t.status_line;
    answer->etag = header_of(h, "ETag");
    answer->last_modified = header_of(h, "Last-Modified");
    answer->content_type = header_of(h, "Content-Type");
    return true;
}

} // namespace vx
