/* The page's files as the server keeps them: which paths may name one,
 * which files of the directory are taken, and the answers to a path. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "run.h"
#include "serve.h"

namespace {

TEST(Serve, SafePaths)
{
    const struct {
        const char *path;
        bool safe;
    } cases[] = {
        {"/index.html", true},     {"/js/app.js", true},       {"/a-b_c.1.css", true},
        {"/", false},              {"", false},                {"index.html", false},
        {"/../etc/passwd", false}, {"/js/../app.js", false},   {"/./index.html", false},
        {"/js/", false},           {"//etc/passwd", false},    {"/.git/config", false},
        {"/js/.hidden", false},    {"/a\\b", false},           {"/a%2e", false},
        {"/a b", false},           {"/caf\xC3\xA9.html", false}, {"/a\x01", false},
    };
    for (const auto &c : cases) EXPECT_EQ(serve::safe_path(c.path), c.safe) << c.path;
    EXPECT_FALSE(serve::safe_path(std::string("/index.html\0.js", 15)));
    EXPECT_FALSE(serve::safe_path("/" + std::string(300, 'a')));
}

/* A page directory with what a page has and what must not be served. */
std::string page_dir()
{
    std::string d = make_temp_dir();
    mkdir((d + "/js").c_str(), 0755);
    mkdir((d + "/js/deep").c_str(), 0755);
    mkdir((d + "/.git").c_str(), 0755);
    write_file(d + "/index.html", "<!doctype html><title>t</title>");
    write_file(d + "/style.css", "body {}");
    write_file(d + "/js/app.js", "export {};");
    write_file(d + "/js/deep/x.svg", "<svg/>");
    write_file(d + "/.git/config", "secret");
    write_file(d + "/.env", "secret");
    write_file(d + "/notes.md", "not a page file");
    write_file(d + "/has space.js", "no");
    std::string outside = make_temp_dir() + "/secret.txt";
    write_file(outside, "secret");
    EXPECT_EQ(symlink(outside.c_str(), (d + "/link.txt").c_str()), 0);
    EXPECT_EQ(symlink("/etc", (d + "/etc").c_str()), 0);
    return d;
}

TEST(Serve, ThePagesFilesAndNothingElse)
{
    serve::web_files files;
    std::string message;
    ASSERT_TRUE(serve::load_web_files(page_dir(), &files, &message)) << message;
    std::vector<std::string> paths;
    for (const auto &[p, f] : files) paths.push_back(p);
    EXPECT_EQ(paths, (std::vector<std::string>{"/index.html", "/js/app.js", "/js/deep/x.svg", "/style.css"}));
    EXPECT_EQ(files["/js/app.js"].content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(files["/js/app.js"].bytes, "export {};");

    serve::answer a = serve::file_answer(files, "/");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(a.body, "<!doctype html><title>t</title>");
    const struct {
        const char *path;
        int status;
    } refused[] = {{"/link.txt", 404}, {"/etc/passwd", 404}, {"/notes.md", 404}, {"/.env", 400},
                   {"/../index.html", 400}, {"/js//app.js", 400}};
    for (const auto &r : refused) {
        serve::answer e = serve::file_answer(files, r.path);
        EXPECT_EQ(e.status, r.status) << r.path;
        nlohmann::json j = nlohmann::json::parse(e.body);
        EXPECT_EQ(j["parameter"], "path") << r.path;
        EXPECT_EQ(e.content_type, "application/json; charset=utf-8");
    }
    EXPECT_EQ(nlohmann::json::parse(serve::file_answer(files, "/notes.md").body)["error"], "no such file: /notes.md");
}

TEST(Serve, APageDirectoryThatCannotServe)
{
    serve::web_files files;
    std::string message;
    EXPECT_FALSE(serve::load_web_files("/nonexistent/web", &files, &message));
    EXPECT_EQ(message, "/nonexistent/web: not a directory of the page's files");
    std::string bare = make_temp_dir();
    write_file(bare + "/app.js", "x");
    EXPECT_FALSE(serve::load_web_files(bare, &files, &message));
    EXPECT_EQ(message, bare + ": no index.html");
    std::string many = make_temp_dir();
    write_file(many + "/index.html", "x");
    for (size_t i = 0; i < serve::WEB_FILES_MAX; i++) write_file(many + "/f" + std::to_string(i) + ".txt", "x");
    EXPECT_FALSE(serve::load_web_files(many, &files, &message));
    EXPECT_EQ(message, many + ": more than 256 files");
    EXPECT_TRUE(files.empty());
}

TEST(Serve, ErrorsNameTheParameterAndTheLimit)
{
    serve::answer a = serve::error_answer(413, "days: a window of at most 14 days", "days", 14.0);
    EXPECT_EQ(a.status, 413);
    EXPECT_EQ(a.body, "{\"error\":\"days: a window of at most 14 days\",\"parameter\":\"days\",\"limit\":14}\n");
    EXPECT_EQ(serve::error_answer(400, "x").body, "{\"error\":\"x\"}\n");
    EXPECT_EQ(serve::error_answer(413, "x", "step", 0.5).body, "{\"error\":\"x\",\"parameter\":\"step\",\"limit\":0.5}\n");
    serve::catalogue none;
    serve::answer unknown = serve::api_answer(none, "/api/nothing", {});
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(nlohmann::json::parse(unknown.body)["parameter"], "path");
}

} // namespace
