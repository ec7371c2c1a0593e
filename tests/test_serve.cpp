/* The page's files as the server keeps them: which paths may name one,
 * which files of the directory are taken, and the answers to a path;
 * the rotator's position as the server reads it from its daemon. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "hamlib_daemon.h"
#include "rotwatch.h"
#include "run.h"
#include "serve.h"

namespace {

// Each row is judged on the path's text alone, with no directory behind it. The two checks after
// the loop stay out of the table because a const char * row would end at an embedded NUL and the
// long path is built at run time.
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
    // The count of 15 takes in the 11 characters of /index.html, the NUL and the 3 of .js. Without
    // it the string would stop at the NUL and become /index.html, which the table expects to be
    // accepted.
    EXPECT_FALSE(serve::safe_path(std::string("/index.html\0.js", 15)));
    // A slash and 300 letters make 301 characters, all of kinds accepted above, so only the length
    // is left as a ground for refusal.
    EXPECT_FALSE(serve::safe_path("/" + std::string(300, 'a')));
}

/* A page directory with what a page has and what must not be served. */
std::string page_dir()
{
    std::string d = make_temp_dir();
    mkdir((d + "/js").c_str(), 0755);
    // mkdir makes one level at a time, so /js has to exist before /js/deep.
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
    // The target lies in a second temporary directory, so the link made below leads out of the
    // page's tree.
    std::string outside = make_temp_dir() + "/secret.txt";
    write_file(outside, "secret");
    // The links must really exist, or their absence from the loaded files would prove nothing.
    // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value.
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
    // Comparing the whole list catches a file too many as well as one missing, and it also fixes
    // the order in which the paths come out.
    EXPECT_EQ(paths, (std::vector<std::string>{"/index.html", "/js/app.js", "/js/deep/x.svg", "/style.css"}));
    EXPECT_EQ(files["/js/app.js"].content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(files["/js/app.js"].bytes, "export {};");

    // safe_path refuses a bare slash, yet here it gets the index page, so file_answer has to treat
    // the root apart from that check.
    serve::answer a = serve::file_answer(files, "/");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(a.body, "<!doctype html><title>t</title>");
    const struct {
        const char *path;
        // 404 is for a well-formed path that was not loaded, even where a link on disk leads to a
        // real file; 400 is for a path whose form is refused, such as a part starting with a dot
        // or an empty part between two slashes.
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
    // With index.html already there, WEB_FILES_MAX more files go exactly one past the limit.
    for (size_t i = 0; i < serve::WEB_FILES_MAX; i++) write_file(many + "/f" + std::to_string(i) + ".txt", "x");
    EXPECT_FALSE(serve::load_web_files(many, &files, &message));
    EXPECT_EQ(message, many + ": more than 256 files");
    // A failed load hands back no files, although the directory held an index.html.
    EXPECT_TRUE(files.empty());
}

TEST(Serve, ErrorsNameTheParameterAndTheLimit)
{
    serve::answer a = serve::error_answer(413, "days: a window of at most 14 days", "days", 14.0);
    EXPECT_EQ(a.status, 413);
    // The body is compared byte for byte: parameter comes before limit, where a plain
    // nlohmann::json object would sort limit first, 14.0 is written as 14, and a newline ends it.
    EXPECT_EQ(a.body, "{\"error\":\"days: a window of at most 14 days\",\"parameter\":\"days\",\"limit\":14}\n");
    EXPECT_EQ(serve::error_answer(400, "x").body, "{\"error\":\"x\"}\n");
    EXPECT_EQ(serve::error_answer(413, "x", "step", 0.5).body, "{\"error\":\"x\",\"parameter\":\"step\",\"limit\":0.5}\n");
    serve::catalogue none;
    serve::answer unknown = serve::api_answer(none, "/api/nothing", {});
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(nlohmann::json::parse(unknown.body)["parameter"], "path");
}

/* The watch's reading once `ready` holds of it (10 s at most). */
serve::rotator_reading reading_when(const serve::rotator_watch &w,
                                    const std::function<bool(const serve::rotator_reading &)> &ready)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    serve::rotator_reading r = w.reading();
    while (!ready(r) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        r = w.reading();
    }
    // On a timeout this is the last reading, ready or not, so callers check the state again
    // themselves.
    return r;
}

/* The watch reads the position and nothing else ("p" only: a rotator a
 * follow session drives is never moved), keeps one connection, and says
 * why it has no position: a refusal, a daemon that stopped answering,
 * one that is not there. */
TEST(RotatorWatch, ReadsThePositionOnlyAndSaysWhyNot)
{
    // Both flags are declared before the daemon whose handler refers to them, so they outlive it;
    // they are atomic so that the test can flip them while requests are being answered.
    std::atomic<bool> refuse{false}, silent{false};
    fake_daemon daemon([&](const std::string &line, bool *) -> std::string {
        if (silent) return "";
        if (refuse) return "RPRT -11\n";
        return line == "p" ? "123.40\n-5.00\n" : "RPRT -1\n";
    });
    endpoint where{"127.0.0.1", daemon.port()};
    serve::rotator_watch watch(where, 0.02, 0.2, 1.0);
    EXPECT_FALSE(watch.reading().known);
    EXPECT_EQ(watch.reading().problem, "not read yet");
    watch.start();
    serve::rotator_reading r = reading_when(watch, [](const serve::rotator_reading &x) { return x.known; });
    ASSERT_TRUE(r.known) << r.problem;
    EXPECT_EQ(r.daemon, "127.0.0.1:" + std::to_string(daemon.port()));
    EXPECT_EQ(r.az_deg, 123.4);
    EXPECT_EQ(r.el_deg, -5.0);
    refuse = true;
    r = reading_when(watch, [](const serve::rotator_reading &x) { return !x.known; });
    EXPECT_FALSE(r.known);
    EXPECT_NE(r.problem.find("RPRT -11"), std::string::npos) << r.problem;
    // The watch has to recover before the next failure is tried: a reading still unknown from the
    // refusal would satisfy the wait for silence at once.
    refuse = false;
    r = reading_when(watch, [](const serve::rotator_reading &x) { return x.known; });
    EXPECT_TRUE(r.known) << r.problem;
    silent = true;
    r = reading_when(watch, [](const serve::rotator_reading &x) { return !x.known; });
    EXPECT_FALSE(r.known);
    EXPECT_FALSE(r.problem.empty());
    watch.stop();
    const std::vector<std::string> lines = daemon.lines();
    // The four states waited for, known, refused, known and silent, need at least one request
    // each, hence more than 3.
    EXPECT_GT(lines.size(), 3u);
    for (const std::string &l : lines) EXPECT_EQ(l, "p");

    serve::rotator_watch nobody(endpoint{"127.0.0.1", free_local_port()}, 0.02, 0.2, 1.0);
    nobody.start();
    // Waiting for an unknown position would end at once, since a watch starts out that way; the
    // change of the initial problem text shows that an attempt was made.
    r = reading_when(nobody, [](const serve::rotator_reading &x) { return x.problem != "not read yet"; });
    EXPECT_FALSE(r.known);
    EXPECT_NE(r.problem.find("refused"), std::string::npos) << r.problem;
}

} // namespace
