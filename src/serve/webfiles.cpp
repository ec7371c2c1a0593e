/*
 * webfiles - the page's own files, read once at start: a request names
 * one of them or nothing, so no request ever reaches the file system.
 */
#include "serve.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace serve {

namespace {

constexpr size_t PATH_MAX_BYTES = 256;

// The match is case-sensitive and needs something before the extension. Null means the file is not
// served at all: load_web_files() passes over it.
const char *content_type_of(const std::string &name)
{
    static const std::pair<const char *, const char *> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".svg", "image/svg+xml; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".png", "image/png"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto &[ext, type] : types) {
        size_t n = std::char_traits<char>::length(ext);
        if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) return type;
    }
    return nullptr;
}

// '%' is not in the set, so a path with percent escapes left in it is refused, not decoded.
bool path_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == '/';
}

} // namespace

bool safe_path(const std::string &path)
{
    if (path.empty() || path.size() > PATH_MAX_BYTES || path[0] != '/') return false;
    for (char c : path)
        if (!path_char(c)) return false;
    /* Each segment: not empty and not starting with a dot ("..", ".",
     * hidden names). */
    size_t from = 1;
    // "<=" lets a trailing slash be seen: for "/a/" the second round has from 3, equal to the
    // size, finds an empty segment and refuses. For "/a/b" from goes 1, 3, 5 and the loop ends.
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        if (slash == from || path[from] == '.') return false;
        from = slash + 1;
    }
    return true;
}

bool load_web_files(const std::string &dir, web_files *out, std::string *message)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path root(dir);
    // The second test follows links, so the root itself may be a link to a directory, unlike
    // entries inside the tree.
    if (!fs::is_directory(fs::symlink_status(root, ec)) && !fs::is_directory(root, ec)) {
        *message = dir + ": not a directory of the page's files";
        return false;
    }
    // Filled locally and moved to *out at the very end, so a failed load leaves the caller's files
    // as they were.
    web_files files;
    size_t bytes = 0;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) {
        *message = dir + ": " + ec.message();
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            *message = dir + ": " + ec.message();
            return false;
        }
        const fs::directory_entry &e = *it;
        fs::file_status st = e.symlink_status(ec);
        if (fs::is_directory(st)) {
            // Entries directly in the root have depth 0; a directory at WEB_DEPTH_MAX is not
            // entered, so files are taken down to that depth and deeper ones are silently left
            // out.
            if (it.depth() >= WEB_DEPTH_MAX) it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(st)) continue;  /* links, devices, sockets: not the page's */
        // The key has the form of a request path, such as "/css/a.css", so file_answer() can look
        // it up directly.
        std::string rel = "/" + fs::relative(e.path(), root, ec).generic_string();
        const char *type = content_type_of(rel);
        // Skipping is no error: a hidden name, a space in a name or an unlisted extension just
        // leaves the file out.
        if (ec || type == nullptr || !safe_path(rel)) continue;
        if (files.size() >= WEB_FILES_MAX) {
            *message = dir + ": more than " + std::to_string(WEB_FILES_MAX) + " files";
            return false;
        }
        uintmax_t size = e.file_size(ec);
        // Written as a subtraction so that a huge size cannot overflow a sum; bytes never exceeds
        // WEB_BYTES_MAX here, so the difference cannot wrap.
        if (ec || size > WEB_BYTES_MAX - bytes) {
            *message = dir + ": more than " + std::to_string(WEB_BYTES_MAX >> 20) + " MiB of files";
            return false;
        }
        std::ifstream in(e.path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            *message = e.path().string() + ": cannot be read";
            return false;
        }
        // Counted from what was really read, as a file may have grown since its size was asked.
        bytes += content.size();
        if (bytes > WEB_BYTES_MAX) {
            *message = dir + ": more than " + std::to_string(WEB_BYTES_MAX >> 20) + " MiB of files";
            return false;
        }
        files[rel] = {type, std::move(content)};
    }
    // file_answer() turns "/" into this name, so a directory without it is refused at load.
    if (files.find("/index.html") == files.end()) {
        *message = dir + ": no index.html";
        return false;
    }
    *out = std::move(files);
    return true;
}

// "/" is replaced before the check, which would refuse it. Lookup is exact and no other directory
// has an index: with a "docs" directory, "/docs" gives 404 and "/docs/" gives 400 for its empty
// segment.
answer file_answer(const web_files &files, const std::string &path)
{
    std::string p = path == "/" ? std::string("/index.html") : path;
    if (!safe_path(p))
        return error_answer(400,
                            "the path may hold letters, digits, '.', '-', '_' and '/' only, and no \"..\", empty or "
                            "hidden segment",
                            "path");
    auto it = files.find(p);
    if (it == files.end()) return error_answer(404, "no such file: " + p, "path");
    return {200, it->second.content_type, it->second.bytes};
}

} // namespace serve
