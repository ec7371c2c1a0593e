/*
 * httpmodule.h - the boundary between the core and its HTTP module
 * (src/http/, built as zorvex-http.so).
 *
 * The HTTP library is a shared object that brings OpenSSL, zlib and
 * brotli with it; linked into a program, their loading would double the
 * start-up time of every run of it (4.4 ms against 2.1 ms for
 * "vxpass --version"), serving or not. So the connections are handled in
 * a module that http_server (httpserve.h) loads when a server is bound,
 * and the module knows nothing of the core: what a request is answered
 * with, and how an error is written, it is given as functions.
 *
 * The module and the program come from one build (the ABI number guards
 * against a module of another one).
 */
#ifndef HTTPMODULE_H
#define HTTPMODULE_H

#include <functional>
#include <string>

#include "httpserve.h"

namespace serve {

constexpr int HTTP_MODULE_ABI = 1;  /* raised with every change of this file's types */
constexpr const char *HTTP_MODULE_ENTRY = "zorvex_http_module";  /* the module's one exported function */

/* Functions of the core the module calls: the answer to a request's
 * head (route_request), and an error answer (error_answer) for the
 * refusals the module makes itself (408, 431, 503, 414, ...). */
struct http_hooks {
    std::function<answer(const http_head &)> route;
    answer (*error)(int status, const std::string &message, const std::string &parameter, double limit) = nullptr;
};

/* The module's server, behind an opaque pointer; the functions mean what
 * http_server's of the same names do. */
struct http_module {
    int abi;  /* HTTP_MODULE_ABI of the module's build */
    void *(*create)(const http_options &options, const http_hooks &hooks);
    bool (*bind)(void *server, std::string *message);
    int (*port)(const void *server);
    bool (*run)(void *server);
    void (*stop)(void *server);
    void (*destroy)(void *server);
};

} // namespace serve

/* The module's entry, HTTP_MODULE_ENTRY: its table of functions. */
extern "C" const serve::http_module *zorvex_http_module();

#endif
