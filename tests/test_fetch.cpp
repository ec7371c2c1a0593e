/* Fetched element sets: the sources users write, the settings and the
 * configuration file, the cache and when it is asked again, every way a
 * server can fail, and the tools that use them (vxdb fetch, vxdb orb
 * --source, vxpass --source). Every server is the stand-in of
 * tests/support/element_server.h on 127.0.0.1. */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "element_server.h"
#include "elements.h"
#include "fetch.h"
#include "hamlib_daemon.h"
#include "run.h"

#if defined(VXDB_EXE) && defined(VXPASS_EXE)

namespace {

const std::string VXDB = VXDB_EXE;
const std::string VXPASS = VXPASS_EXE;
const std::string DATA = std::string(ZORVEX_SOURCE_DIR) + "/tests/data/";
const std::string ELEMENTS = DATA + "elements-2018-01.";
// The expected messages spell this number out ("979 sets", and "978 sets not in the database"
// after one match), so new shared files need those strings changed as well.
constexpr size_t SHARED_SETS = 979;  /* sets in each shared file */

/* The version the tools print ("vxdb 0.88" -> "0.88"). */
std::string tool_version()
{
    run_result r = run_program({VXDB, "--version"});
    // Without a space in the output, find gives npos, npos + 1 wraps to 0 and the whole text is
    // kept.
    std::string v = r.out.substr(r.out.find(' ') + 1);
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
}

/* A run of a tool as a user would start it, with a home of its own: no
 * XDG variables, proxies or Space-Track login from the test's own
 * environment, the named sources at the stand-in server; `more` goes
 * last and wins. */
std::vector<std::string> tool_env(const element_server &server, const std::string &home,
                                  const std::vector<std::string> &more = {})
{
    // An entry without '=' takes the variable out of the child's environment; one with '=' sets
    // it. A variable the developer happens to have set would otherwise redirect the cache, the
    // configuration or the requests.
    std::vector<std::string> env = {"HOME=" + home,
                                    "XDG_CACHE_HOME",
                                    "XDG_CONFIG_HOME",
                                    "http_proxy",
                                    "https_proxy",
                                    "HTTP_PROXY",
                                    "HTTPS_PROXY",
                                    "all_proxy",
                                    "ALL_PROXY",
                                    "SPACETRACK_USER",
                                    "SPACETRACK_PASSWORD",
                                    std::string(vx::CELESTRAK_URL_VARIABLE) + "=" + server.url("/celestrak/gp.php"),
                                    std::string(vx::SPACETRACK_URL_VARIABLE) + "=" + server.url("/spacetrack")};
    // Being last is what lets a test undo a default: DirectoriesOfXdgAndHome passes a bare HOME
    // here to remove the one set above, and the failure cases replace a good password with a wrong
    // one.
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

/* Every file of a directory and its bytes (none when it does not exist). */
std::map<std::string, std::string> files_in(const std::string &dir)
{
    std::map<std::string, std::string> files;
    // Keys are names without the directory. Comparing two such maps therefore finds a file that
    // was added, removed or changed, which is how the failure tests show that the cache was not
    // touched.
    for (const std::string &name : directory_entries(dir)) files[name] = read_file(dir + "/" + name);
    return files;
}

/* The one file of the cache directory; "" (and a failure) otherwise. */
std::string only_file(const std::string &dir)
{
    std::set<std::string> names = directory_entries(dir);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so work only
    // in void functions. The test runs on after a failure here, with an empty path.
    EXPECT_EQ(names.size(), 1u) << dir;
    return names.size() == 1 ? dir + "/" + *names.begin() : "";
}

/* The "fetched" time a cache file records. */
std::string fetched_at(const std::string &path)
{
    std::string text = read_file(path);
    // The leading newline ties the key to the start of a line, so the same word inside a value
    // does not match. The 10 added below is the length of this search string: newline, "fetched:"
    // and a space.
    size_t at = text.find("\nfetched: ");
    if (at == std::string::npos) return "";
    at += 10;
    return text.substr(at, text.find('\n', at) - at);
}

/* The body of a cache file (after its header), as the core reads it. */
std::string cached_body(const std::string &path)
{
    vx::cached_copy copy;
    std::string why;
    // A file that does not parse is recorded as a failure with the parser's reason, and the caller
    // still gets a body to compare, so one damaged file can show up as two failures.
    EXPECT_TRUE(vx::parse_cached_copy(read_file(path), &copy, &why)) << path << ": " << why;
    return copy.body;
}

// gtest builds a new fixture object for each test, so a test starts with its own server, an empty
// request list and an empty cache. Within one test the state carries over from run to run, and
// many tests rely on that: an early run leaves the copy that later runs use, renew or refuse.
class Fetch : public ::testing::Test {
  protected:
    element_server server;
    std::string home = make_temp_dir();
    // The directory the tools choose by themselves for this home while XDG_CACHE_HOME is unset. It
    // has to be declared after home, since members are initialised in the order of their
    // declaration.
    std::string cache = home + "/.cache/zorvex/elements";

    run_result vxdb(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        std::vector<std::string> argv = {VXDB};
        argv.insert(argv.end(), args.begin(), args.end());
        // Takes the fixture's server and home, so a test's arguments hold only what it is about;
        // entries of env override the defaults set by tool_env.
        return run_program(argv, tool_env(server, home, env));
    }
    run_result vxpass(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        std::vector<std::string> argv = {VXPASS};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, tool_env(server, home, env));
    }
    /* A fetch through the core, as the tools make it. */
    bool fetch(const std::string &text, vx::fetch_result *result, std::string *message,
               const std::vector<std::pair<std::string, std::string>> &settings = {})
    {
        vx::fetch_config config;
        vx::fetch_settings s;
        // The core is given the cache directory and the CelesTrak address as settings here, where
        // the tools take them from the environment. Both ways lead to the same directory and the
        // same server.
        std::vector<std::pair<std::string, std::string>> all = {{"cache", cache},
                                                                {"celestrak-url", server.url("/celestrak/gp.php")}};
        all.insert(all.end(), settings.begin(), settings.end());
        std::vector<vx::element_source> sources;
        // The order matters: prepare_fetch fills the configuration and settings that
        // resolve_source then reads. A fault in either leaves its text in message and no request
        // is made.
        if (!vx::prepare_fetch("", all, "test/1", &config, &s, message) ||
            !vx::resolve_source(text, config, s, &sources, message))
            return false;
        // A configured name can stand for several sources, but this helper fetches one, so a text
        // that resolves to more is reported as a failure. With none, at(0) throws.
        EXPECT_EQ(sources.size(), 1u);
        // The third argument is a constant and not a clock reading, so it is the same in every
        // run.
        return vx::fetch_elements(sources.at(0), s, 58139.0 + 3650.0, result, message);
    }
};

/* ---- sources ---- */

/* What users write becomes the query the source's documentation gives:
 * CelesTrak's gp.php parameters (FORMAT=csv added), Space-Track's gp
 * class path (format/csv added), a URL as it is, but in messages
 * without its password. */
TEST(FetchSources, WrittenFormsBecomeTheirQueries)
{
    vx::fetch_settings s;
    s.celestrak_url = "https://celestrak.example/gp.php";
    // The trailing slash is deliberate input: the expected URLs have a single slash before
    // "basicspacedata". The tool runs give this address without one, so both spellings are
    // covered.
    s.spacetrack_url = "https://spacetrack.example/";
    vx::fetch_config config;
    // Each entry is a name, the source it stands for and the place it was written. "ham" appears
    // twice and so resolves to two sources in this order. "stations" shows that a configured name
    // wins: it becomes CATNR=1, whereas "weather", which is not configured, becomes GROUP=weather.
    config.names = {{"ham", "CATNR=25544", "f:2"}, {"ham", "GROUP=amateur", "f:3"}, {"stations", "CATNR=1", "f:4"}};
    // The label is for messages and the URL for the request, and they differ on purpose.
    // "catnr=25544&format=tle" keeps its spelling in the label, while the URL has upper-case keys
    // and no second FORMAT. A configured name shows its query in brackets, as in "ham
    // (GROUP=amateur)". Spaces, brackets and '>' are percent-encoded, but the commas and slashes
    // of a Space-Track path stay as they are.
    const struct {
        const char *text;
        std::vector<std::pair<std::string, std::string>> want; /* (label, url) */
        vx::source_kind kind;
    } cases[] = {
        {"stations", {{"stations (CATNR=1)", "https://celestrak.example/gp.php?CATNR=1&FORMAT=csv"}},
         vx::source_kind::celestrak},
        {"weather", {{"weather", "https://celestrak.example/gp.php?GROUP=weather&FORMAT=csv"}},
         vx::source_kind::celestrak},
        {"CATNR=25544", {{"CATNR=25544", "https://celestrak.example/gp.php?CATNR=25544&FORMAT=csv"}},
         vx::source_kind::celestrak},
        {"catnr=25544&format=tle", {{"catnr=25544&format=tle", "https://celestrak.example/gp.php?CATNR=25544&FORMAT=tle"}},
         vx::source_kind::celestrak},
        {"NAME=ISS (ZARYA)", {{"NAME=ISS (ZARYA)", "https://celestrak.example/gp.php?NAME=ISS%20%28ZARYA%29&FORMAT=csv"}},
         vx::source_kind::celestrak},
        {"INTDES=1998-067", {{"INTDES=1998-067", "https://celestrak.example/gp.php?INTDES=1998-067&FORMAT=csv"}},
         vx::source_kind::celestrak},
        {"ham",
         {{"ham (CATNR=25544)", "https://celestrak.example/gp.php?CATNR=25544&FORMAT=csv"},
          {"ham (GROUP=amateur)", "https://celestrak.example/gp.php?GROUP=amateur&FORMAT=csv"}},
         vx::source_kind::celestrak},
        {"spacetrack:NORAD_CAT_ID/25544,25338",
         {{"spacetrack:NORAD_CAT_ID/25544,25338",
           "https://spacetrack.example/basicspacedata/query/class/gp/NORAD_CAT_ID/25544,25338/format/csv"}},
         vx::source_kind::spacetrack},
        {"spacetrack:EPOCH/>now-30/format/json",
         {{"spacetrack:EPOCH/>now-30/format/json",
           "https://spacetrack.example/basicspacedata/query/class/gp/EPOCH/%3Enow-30/format/json"}},
         vx::source_kind::spacetrack},
        {"https://me:pw@example.org/mine.tle",
         {{"https://example.org/mine.tle", "https://me:pw@example.org/mine.tle"}}, vx::source_kind::url},
    };
    for (const auto &c : cases) {
        std::vector<vx::element_source> got;
        std::string message;
        ASSERT_TRUE(vx::resolve_source(c.text, config, s, &got, &message)) << c.text << ": " << message;
        // Must stop the test on a mismatch, because the loop below indexes both lists by the size
        // of got.
        ASSERT_EQ(got.size(), c.want.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].label, c.want[i].first) << c.text;
            EXPECT_EQ(got[i].url, c.want[i].second) << c.text;
            EXPECT_EQ(got[i].kind, c.kind) << c.text;
        }
    }
    // Each message starts with the text as the user wrote it, then a colon; "spacetrack::" is
    // therefore the source "spacetrack:" followed by that colon. "NORAD=25544" is judged as a
    // query because of its '=', and so gets the list of valid keys and not the general "not a
    // source" text.
    const struct {
        const char *text, *message;
    } faults[] = {
        {"ftp://example.org/x.tle", "ftp://example.org/x.tle: only http and https URLs are fetched"},
        {"CATNR=", "CATNR=: CATNR needs a value"},
        {"NORAD=25544", "NORAD=25544: \"NORAD\" is not a key of CelesTrak's query (GROUP, CATNR, NAME, INTDES, "
                        "SPECIAL, FORMAT)"},
        {"data/amateur.tle", "data/amateur.tle: not a source: give a URL, a CelesTrak query (GROUP=, CATNR=, NAME=, "
                             "INTDES=), spacetrack:PREDICATES or a name of the configuration file"},
        {"spacetrack:", "spacetrack:: give the predicates of the gp class, e.g. spacetrack:NORAD_CAT_ID/25544"},
        {"http:///x.tle", "http:///x.tle: the URL names no host"},
    };
    for (const auto &f : faults) {
        std::vector<vx::element_source> got;
        std::string message;
        EXPECT_FALSE(vx::resolve_source(f.text, config, s, &got, &message)) << f.text;
        EXPECT_EQ(message, f.message);
    }
}

/* The cache's file of a source: readable from its URL, told apart from
 * every other URL by the hash. */
TEST(FetchSources, CacheFileNames)
{
    vx::element_source a{"a", vx::source_kind::url, "http://127.0.0.1:8080/elements.tle"};
    // Differs from the first URL only in letter case, which must still lead to a second cache
    // file.
    vx::element_source b{"b", vx::source_kind::url, "http://127.0.0.1:8080/elements.TLE"};
    std::string na = vx::cache_file_name(a), nb = vx::cache_file_name(b);
    EXPECT_TRUE(std::regex_match(na, std::regex("127-0-0-1-8080-elements-tle-[0-9a-f]{16}\\.cache"))) << na;
    EXPECT_NE(na, nb);
    vx::element_source long_one{"c", vx::source_kind::url, "https://example.org/" + std::string(300, 'x')};
    // 48 characters of readable text, a dash, 16 hex digits and the 6 of ".cache" make 71. The
    // host and 300 letters are far over 48, so this URL reaches the limit and the readable part is
    // cut.
    EXPECT_EQ(vx::cache_file_name(long_one).size(), 48u + 1 + 16 + 6);
    /* Cut just after a separator: no dash doubled before the hash. */
    vx::element_source cut{"d", vx::source_kind::url, "https://" + std::string(47, 'a') + "/b"};
    // The 47 letters of the host are followed by a slash, which would be the 48th character as a
    // dash. It is dropped before the separating dash is added, so this name is 47 + 1 + 16 + 6 =
    // 70 long.
    EXPECT_TRUE(std::regex_match(vx::cache_file_name(cut), std::regex("a{47}-[0-9a-f]{16}\\.cache")))
        << vx::cache_file_name(cut);
}

/* ---- settings and the configuration file ---- */

TEST(FetchSettings, ValuesAndTheirFaults)
{
    // The limits differ by key: max-age accepts 0, which means always ask, but the timeout must be
    // above 0. "1.5d" is 1.5 * 86400 = 129600 seconds. Byte suffixes are decimal, so "1k" is 1000,
    // and "2G" exceeds the upper limit of 1073741824. A byte count has to be a whole number even
    // with a suffix, hence no "1.5M".
    const struct {
        const char *key, *value;
        double seconds;  /* max-age, timeout, connect-timeout; or bytes for max-bytes; -1: refused */
    } cases[] = {
        {"max-age", "2h", 7200},  {"max-age", "90m", 5400}, {"max-age", "1.5d", 129600},
        {"max-age", "30", 30},    {"max-age", "45s", 45},   {"max-age", "0", 0},
        {"max-age", "-1", -1},    {"max-age", "2x", -1},    {"max-age", "", -1},
        {"max-age", "400d", -1},  {"max-age", "inf", -1},   {"timeout", "0.5", 0.5},
        {"timeout", "0", -1},     {"timeout", "2d", -1},    {"connect-timeout", "1m", 60},
        {"max-bytes", "100M", 1e8}, {"max-bytes", "1k", 1000}, {"max-bytes", "12345", 12345},
        {"max-bytes", "0", -1},   {"max-bytes", "2G", -1},  {"max-bytes", "1.5M", -1},
    };
    for (const auto &c : cases) {
        vx::fetch_settings s;
        std::string message;
        bool ok = vx::fetch_setting(c.key, c.value, &s, &message);
        EXPECT_EQ(ok, c.seconds >= 0) << c.key << " " << c.value << ": " << message;
        // There is no value to compare when the setting was refused. If acceptance itself was
        // wrong, the check above has already recorded it.
        if (!ok || c.seconds < 0) continue;
        double got = std::string(c.key) == "max-age"   ? s.max_age
                     : std::string(c.key) == "timeout" ? s.timeout
                     : std::string(c.key) == "max-bytes" ? static_cast<double>(s.max_bytes)
                                                         : s.connect_timeout;
        // Exact comparison of doubles is right here: the expected values are whole numbers or 0.5,
        // which a double holds without rounding.
        EXPECT_EQ(got, c.seconds) << c.key << " " << c.value;
    }
    vx::fetch_settings s;
    std::string message;
    EXPECT_FALSE(vx::fetch_setting("max-age", "soon", &s, &message));
    // The text does not name the setting. The caller puts the origin in front, which gives
    // "c.conf:2: max-bytes: ..." for the file and "--max-age: ..." for the command line.
    EXPECT_EQ(message, "\"soon\" is not a duration of 0 to 366 days: seconds, or a number with s, m, h or d "
                       "(\"90m\", \"2h\")");
    EXPECT_FALSE(vx::fetch_setting("celestrak-url", "celestrak.org", &s, &message));
    EXPECT_EQ(message, "\"celestrak.org\" is not an http or https URL");
    EXPECT_FALSE(vx::fetch_setting("offline", "maybe", &s, &message));
    EXPECT_FALSE(vx::fetch_setting("maxage", "2h", &s, &message));
    EXPECT_EQ(message, "unknown setting");
}

/* The configuration file's faults name its line. */
TEST(FetchSettings, ConfigurationFaultsNameTheirLine)
{
    // Blank lines and comments count as lines: "max-agee" stands after "[fetch]" and an empty line
    // and is reported at 3. The comment in the second case is no fault in itself; the assignment
    // after it is, because no section has been opened yet.
    const struct {
        const char *text, *message;
    } cases[] = {
        {"[source]\n", "c.conf:1: unknown section [source] (there are [sources] and [fetch])"},
        {"# mine\nham = CATNR=25544\n", "c.conf:2: a line before [sources] or [fetch]"},
        {"[sources]\nham\n", "c.conf:2: expected KEY = VALUE"},
        {"[sources]\nmy ham = CATNR=1\n", "c.conf:2: \"my ham\" cannot name a source: letters, digits, '-', '_', '.'"},
        {"[sources]\nham =\n", "c.conf:2: ham names no source"},
        {"[fetch]\n\nmax-agee = 2h\n", "c.conf:3: max-agee: unknown setting"},
        {"[fetch]\nmax-bytes = lots\n",
         "c.conf:2: max-bytes: \"lots\" is not a byte count of 1 to 1073741824 (a whole number, or with k, M or G: "
         "\"100M\")"},
    };
    for (const auto &c : cases) {
        // New for each case, so that nothing read before one fault carries over into the next.
        vx::fetch_config config;
        vx::fetch_settings s;
        std::string message;
        EXPECT_FALSE(vx::read_fetch_config(c.text, "c.conf", &config, &s, &message)) << c.text;
        EXPECT_EQ(message, c.message);
    }
}

/* Names and groups of the configuration file, its settings under those
 * of the command line, and "vxdb fetch" alone fetching every name. */
TEST_F(Fetch, ConfigurationNamesGroupsAndSettings)
{
    const std::string json = server.url("/elements.json");
    std::filesystem::create_directories(home + "/.config/zorvex");
    // "all" is written twice, which makes it a group of two sources and not a redefinition.
    write_file(home + "/.config/zorvex/sources.conf", "# the sources of this station\n"
                                                      "[sources]\n"
                                                      "iss = CATNR=25544\n"
                                                      "all = " + json + "\n"
                                                      "all = CATNR=33591\n"
                                                      "[fetch]\n"
                                                      "max-age = 1d\n");
    run_result r = vxdb({"fetch"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<received_request> got = server.requests();
    // Three requests for two names, in the order of the file: iss, then both sources of the group.
    // The indexes below depend on that order and on this check stopping the test if the count is
    // wrong.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].path + "?" + got[0].query, "/celestrak/gp.php?CATNR=25544&FORMAT=csv");
    EXPECT_EQ(got[1].path, "/elements.json");
    EXPECT_EQ(got[2].query, "CATNR=33591&FORMAT=csv");
    // The brackets around the queries are escaped because they are literal text, while the part of
    // the cache file's name with the hash is left open. The count decides between "1 set" and "979
    // sets".
    std::regex lines("vxdb: iss \\(CATNR=25544\\): 1 set downloaded into " + cache + "/[^\n]+\\.cache\n"
                     "vxdb: all \\(" + json + "\\): 979 sets downloaded into " + cache + "/[^\n]+\\.cache\n"
                     "vxdb: all \\(CATNR=33591\\): 1 set downloaded into " + cache + "/[^\n]+\\.cache\n");
    EXPECT_TRUE(std::regex_match(r.err, lines)) << r.err;

    // Clears what the first run recorded, so that an empty list below means that this run asked
    // nothing.
    server.forget_requests();
    r = vxdb({"fetch", "iss"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("younger than --max-age"), std::string::npos) << r.err;
    EXPECT_TRUE(server.requests().empty()) << "max-age = 1d of the file";
    // With a maximum age of 0 no copy is young enough, so the server must be asked although the
    // file says one day.
    r = vxdb({"fetch", "--max-age", "0", "iss"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(server.requests().size(), 1u) << "--max-age 0 of the command line";

    // A fault in the file stops the run before any source is looked up: the name iss is gone from
    // it too, yet the message is about max-age.
    write_file(home + "/.config/zorvex/sources.conf", "[fetch]\nmax-age = soon\n");
    r = vxdb({"fetch", "iss"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: " + home + "/.config/zorvex/sources.conf:2: max-age: \"soon\" is not a duration of 0 to "
                     "366 days: seconds, or a number with s, m, h or d (\"90m\", \"2h\")\n");
    // The broken file is still in the home directory. Pointing XDG_CONFIG_HOME at a directory that
    // does not exist keeps it out, so the fault reported is the command line's.
    r = vxdb({"fetch", "--max-age", "2x", server.url("/elements.tle")}, {"XDG_CONFIG_HOME=" + home + "/none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "vxdb: --max-age: \"2x\" is not a duration of 0 to 366 days: "
                                                 "seconds, or a number with s, m, h or d (\"90m\", \"2h\")");
}

/* The cache and the configuration where XDG puts them, under HOME
 * otherwise, and --cache above both. */
TEST_F(Fetch, DirectoriesOfXdgAndHome)
{
    const std::string url = server.url("/elements.tle");
    // The third case sets both the option and the XDG variable, and only the option's directory
    // may get the file.
    const struct {
        std::vector<std::string> args, env;
        std::string dir;
    } cases[] = {
        {{}, {}, home + "/.cache/zorvex/elements"},
        {{}, {"XDG_CACHE_HOME=" + home + "/xdg"}, home + "/xdg/zorvex/elements"},
        {{"--cache", home + "/mine"}, {"XDG_CACHE_HOME=" + home + "/xdg"}, home + "/mine"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"fetch"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(url);
        run_result r = vxdb(args, c.env);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string file = only_file(c.dir);
        EXPECT_EQ(r.err, "vxdb: " + url + ": 979 sets downloaded into " + file + "\n");
        std::filesystem::remove_all(c.dir);
    }
    // A bare HOME removes the variable, and XDG_CACHE_HOME is already unset, which leaves the tool
    // no place for a cache. It has to say so and fail, not fall back to some other directory.
    run_result r = vxdb({"fetch", url}, {"HOME"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: no cache directory: HOME and XDG_CACHE_HOME are not set; give --cache DIR\n");

    std::filesystem::create_directories(home + "/cfg/zorvex");
    write_file(home + "/cfg/zorvex/sources.conf", "[sources]\nmine = " + url + "\n");
    r = vxdb({"fetch", "mine"}, {"XDG_CONFIG_HOME=" + home + "/cfg"});
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the very start, so this reads "the text begins
    // with". The same form is used further down wherever the end of a message is left open.
    EXPECT_EQ(r.err.rfind("vxdb: mine (" + url + "): 979 sets downloaded", 0), 0u) << r.err;
    r = vxdb({"fetch"}, {"XDG_CONFIG_HOME=" + home + "/none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "vxdb: no source given, and there is no configuration file");
}

/* ---- the cache ---- */

/* Every format the readers take, compressed or redirected, arrives
 * whole: the sets of the file, and the cache holds its very bytes. */
TEST_F(Fetch, EveryFormatArrivesWhole)
{
    // The extension picks the shared file that holds the expected sets. The compressed and the
    // redirected address both stand for the plain tle file, so unpacking and following the
    // redirect must leave no trace in the result.
    const struct {
        const char *path, *ext;
    } cases[] = {
        {"/elements.tle", "tle"}, {"/elements.csv", "csv"},       {"/elements.json", "json"},
        {"/elements.xml", "xml"}, {"/gzip/elements.tle", "tle"}, {"/moved.tle", "tle"},
    };
    for (const auto &c : cases) {
        vx::fetch_result got;
        std::string message;
        ASSERT_TRUE(fetch(server.url(c.path), &got, &message)) << c.path << ": " << message;
        EXPECT_EQ(got.outcome, vx::fetch_outcome::downloaded) << c.path;
        std::vector<element_set> want;
        ASSERT_TRUE(read_element_file(ELEMENTS + c.ext, &want, nullptr, &message)) << message;
        // Ties the constant to the files themselves; if they change, the test stops here and not
        // at a puzzling count in some message.
        ASSERT_EQ(want.size(), SHARED_SETS);
        ASSERT_EQ(got.sets.size(), want.size()) << c.path;
        for (size_t i = 0; i < want.size(); ++i) {
            const element_set &a = got.sets[i], &b = want[i];
            // Numbers are compared exactly, since both sides come from the same text. The line
            // number is compared as well, so that a fault in a fetched set can be reported by its
            // line as in a file.
            EXPECT_TRUE(a.name == b.name && a.catalog_number == b.catalog_number && a.epoch_mjd == b.epoch_mjd &&
                        a.mean_motion == b.mean_motion && a.eccentricity == b.eccentricity && a.bstar == b.bstar &&
                        a.line == b.line)
                << c.path << ": set " << i << " " << a.name;
            // The sets carry the address that was asked for. For /moved.tle that is the address
            // before the redirect, the one the user knows.
            EXPECT_EQ(a.file, server.url(c.path));
        }
        // For the gzip address this compares with the unpacked file: the cache keeps the content
        // and not the compressed transfer.
        EXPECT_EQ(cached_body(got.cache_path), shared_elements(c.ext)) << c.path;
    }
    for (const received_request &r : server.requests()) {
        // Looks at each recorded request and not just one per source. at() throws when a header is
        // absent, so a request without it cannot pass.
        EXPECT_NE(r.headers.at("accept-encoding").find("gzip"), std::string::npos);
        EXPECT_EQ(r.headers.at("user-agent"), "test/1");
    }
}

/* The tools name themselves and their version to the server. */
TEST_F(Fetch, UserAgentNamesTheTool)
{
    // Read from vxdb but expected of vxpass too: the two tools have to carry the same version.
    const std::string v = tool_version();
    run_result r = vxdb({"fetch", server.url("/elements.tle")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = vxpass({"--source", server.url("/elements.csv"), "-s", "25544", "--at", "51.5,0", "--from", "2018-01-21",
                "--days", "0.1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A copy that is not const, because operator[] on the header map needs that. A header that was
    // not sent then reads as an empty string and fails the comparison.
    std::vector<received_request> got = server.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].headers["user-agent"], "vxdb/" + v);
    EXPECT_EQ(got[1].headers["user-agent"], "vxpass/" + v);
}

/* A young copy is used without asking; an older one is asked for with
 * its ETag and Last-Modified, a 304 keeps it and renews its time, a new
 * answer replaces it; --offline never asks. */
TEST_F(Fetch, YoungCopyUsedOldCopyAskedForConditionally)
{
    const std::string tle = shared_elements("tle");
    // Cuts the first n sets from the shared file. A set has three lines, a name and two of
    // elements, so n = 3 moves past nine newlines. n must not exceed the sets in the file: find
    // would give npos, and npos + 1 starts again from 0.
    auto first_sets = [&tle](int n) {
        size_t at = 0;
        for (int i = 0; i < 3 * n; ++i) at = tle.find('\n', at) + 1;
        return tle.substr(0, at);
    };
    const std::string url = server.url("/changing.tle");
    server.set_changing(first_sets(3), "\"v1\"");
    run_result r = vxdb({"fetch", url});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string file = only_file(cache);
    EXPECT_EQ(r.err, "vxdb: " + url + ": 3 sets downloaded into " + file + "\n");
    ASSERT_EQ(server.requests().size(), 1u);
    // With no copy there is nothing to compare with, so the first request must not be conditional;
    // a 304 to it would leave the tool without any data.
    EXPECT_EQ(server.requests()[0].headers.count("if-none-match"), 0u);
    const std::string first = read_file(file);
    const std::string t1 = fetched_at(file);

    r = vxdb({"fetch", url});
    EXPECT_EQ(r.err, "vxdb: " + url + ": 3 sets in " + file + ", fetched at " + t1 + ", younger than --max-age\n");
    EXPECT_EQ(server.requests().size(), 1u) << "no request for a young copy";

    // The content and ETag on the server are still the first ones. The copy counts as old because
    // of the 0, so this run asks and is told that nothing changed.
    r = vxdb({"fetch", "--max-age", "0", url});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vxdb: " + url + ": 3 sets in " + file + ", unchanged on the server\n");
    std::vector<received_request> got = server.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].headers["if-none-match"], "\"v1\"");
    EXPECT_EQ(got[1].headers["if-modified-since"], TEST_LAST_MODIFIED);
    EXPECT_EQ(cached_body(file), first_sets(3));
    // The times have one fixed format running from year to second, so comparing them as text
    // compares them as times. Equality is allowed because both runs can fall within the same
    // second.
    EXPECT_GE(fetched_at(file), t1);

    server.set_changing(first_sets(5), "\"v2\"");
    r = vxdb({"fetch", "--max-age", "0", url});
    // The same file as before: its name comes from the URL and not from the content, so a new
    // answer replaces the old copy and does not add a second one.
    EXPECT_EQ(r.err, "vxdb: " + url + ": 5 sets downloaded into " + file + "\n");
    EXPECT_EQ(cached_body(file), first_sets(5));
    // The newlines on both sides pin the whole header line, quotes included. The ETag has to be
    // kept exactly as sent, since the next request returns it to the server.
    EXPECT_NE(read_file(file).find("\netag: \"v2\"\n"), std::string::npos);

    server.forget_requests();
    // The two options pull in opposite directions: 0 asks for a fresh answer, --offline forbids
    // the request. --offline wins, and the message gives the copy's time and the reason.
    r = vxdb({"fetch", "--offline", "--max-age", "0", url});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vxdb: " + url + ": 5 sets in " + file + ", fetched at " + fetched_at(file) + " (--offline)\n");
    // An address this test has not fetched, so there is no copy to fall back on.
    const std::string never = server.url("/elements.xml");
    r = vxdb({"fetch", "--offline", never});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: " + never + ": not in the cache (" + cache + "), and --offline forbids fetching it\n");
    EXPECT_TRUE(server.requests().empty());
}

/* A copy that does not read as the cache writes it counts as none: it
 * is fetched again (and --offline has nothing to use). */
TEST_F(Fetch, DamagedCopyCountsAsNone)
{
    const std::string url = server.url("/elements.csv");
    run_result r = vxdb({"fetch", url});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = only_file(cache);
    const std::string good = read_file(file);
    // An empty line ends the header, so the body begins just after the two newlines.
    const size_t body = good.find("\n\n") + 2;
    // Each entry spoils one thing in a copy that was good. The bodies that are cut or lengthened
    // sit under an untouched header, so the reader must check the body's length and not only the
    // header's form. "no end of the header" also loses its two closing newlines, as body - 2 is
    // where they start.
    const struct {
        const char *what;
        std::string bytes;
    } damaged[] = {
        {"another first line", "# zorvex element cache 2" + good.substr(good.find('\n'))},
        {"a body cut short", good.substr(0, good.size() - 10)},
        {"a body too long", good + "x"},
        {"no end of the header", good.substr(0, body - 2)},
        {"a control character in a value", std::regex_replace(good, std::regex("etag: \""), "etag: \"\x15")},
        {"a fetch time that is no time", std::regex_replace(good, std::regex("fetched: [^\n]*"), "fetched: soon")},
        /* Times the reader takes elsewhere but this file never holds: they
         * would not be written back the same. */
        {"a fetch time as an MJD", std::regex_replace(good, std::regex("fetched: [^\n]*"), "fetched: 58139")},
        {"a fetch time before the calendar's years",
         std::regex_replace(good, std::regex("fetched: [^\n]*"), "fetched: MJD 2017")},
        {"a fetch time with a fraction",
         std::regex_replace(good, std::regex("fetched: [^\n]*"), "fetched: 2027-01-02T02:01:46.5Z")},
    };
    for (const auto &d : damaged) {
        vx::cached_copy copy;
        std::string why;
        // Checked on two levels: first the parser alone, then the program with the same bytes in
        // its cache.
        EXPECT_FALSE(vx::parse_cached_copy(d.bytes, &copy, &why)) << d.what;
        write_file(file, d.bytes);
        r = vxdb({"fetch", "--offline", url});
        EXPECT_EQ(r.status, 1) << d.what;
        // No --max-age here. The file is only moments old and a good one would be used without
        // asking, so the download message proves that it was dismissed.
        r = vxdb({"fetch", url});
        EXPECT_EQ(r.err, "vxdb: " + url + ": 979 sets downloaded into " + file + "\n") << d.what;
        // The fresh download must take the place of the damaged file under the same name.
        EXPECT_EQ(cached_body(file), shared_elements("csv")) << d.what;
    }
}

/* ---- failures ---- */

/* Every way a fetch can fail: with a copy in the cache, the copy stays
 * byte for byte and the run goes on with a warning (status 0); without
 * one, the run fails (status 1) and the cache gains nothing. */
TEST_F(Fetch, FailuresNeverReplaceTheCache)
{
    const std::string tle = shared_elements("tle");
    // The expected message contains this page's size and title, so the text has to stay the same
    // as what the server sends for /case/page.
    const std::string page = "<!DOCTYPE html>\n<html><head><title>Scheduled maintenance</title></head>"
                             "<body><p>Back soon.</p></body></html>\n";
    const std::string password = "Wr0ngPassw0rd";
    const std::string st = "spacetrack:NORAD_CAT_ID/25544";
    // misbehave says whether the server is switched to its faulty answers for the failing runs.
    // Where it is false the server behaves, and the failure comes from the run itself: a byte
    // limit below the size of the answer, or a wrong password. A source that starts with '/' is a
    // path on the server, any other is used as written. The limit is tried with a chunked answer
    // too, as that has no length to announce and must be counted while it arrives.
    const struct {
        std::string source;
        std::vector<std::string> args, env;  /* of the failing runs */
        bool misbehave;
        std::string message;
    } cases[] = {
        {"/case/404", {}, {}, true, "the server answered 404 Not Found"},
        {"/case/500", {}, {}, true, "the server answered 500 Internal Server Error"},
        {"/case/304", {}, {}, true, "the server answered 304 Not Modified to a request that was not conditional"},
        {"/case/loop", {}, {}, true, "more than 5 redirects"},
        {"/case/page", {}, {}, true,
         "the answer is not element sets but an HTML page (text/html, " + std::to_string(page.size()) +
             " bytes): \"Scheduled maintenance\""},
        {"/case/empty", {}, {}, true, "the answer is empty"},
        {"/case/cut", {}, {}, true, "the answer was cut off after " + std::to_string(tle.size() / 2) + " bytes"},
        {"/case/stall", {"--timeout", "1"}, {}, true, "no complete answer within 1 s (--timeout)"},
        {"/case/big", {"--max-bytes", "100k"}, {}, false, "the answer is larger than 100000 bytes (--max-bytes)"},
        {"/case/chunked", {"--max-bytes", "100k"}, {}, true, "the answer is larger than 100000 bytes (--max-bytes)"},
        {st, {}, {"SPACETRACK_PASSWORD=" + password}, false, "Space-Track: the login failed"},
        {st, {}, {}, true, "Space-Track: You've violated your query rate limit."},
    };
    const std::vector<std::string> login = {std::string("SPACETRACK_USER=") + TEST_SPACETRACK_USER,
                                            std::string("SPACETRACK_PASSWORD=") + TEST_SPACETRACK_PASSWORD};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        const std::string source = c.source[0] == '/' ? server.url(c.source) : c.source;
        const std::string with_copy = home + "/with-copy", without = home + "/without";
        // The case's own entries come after the good login and override it, which is how the wrong
        // password takes effect.
        std::vector<std::string> env = login;
        env.insert(env.end(), c.env.begin(), c.env.end());
        auto failing = [&](const std::string &dir, const std::vector<std::string> &more) {
            std::vector<std::string> args = {"fetch", "--cache", dir};
            args.insert(args.end(), more.begin(), more.end());
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back(source);
            return vxdb(args, env);
        };

        // Fills the cache while the server behaves, with the good login and without the case's
        // options. With --max-bytes 100k, for instance, this run would fail as well.
        run_result r = vxdb({"fetch", "--cache", with_copy, source}, login);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string file = only_file(with_copy);
        const std::map<std::string, std::string> before = files_in(with_copy);
        // The Space-Track query names one satellite, while the server's own paths give a whole
        // shared file; the expected message needs the matching count and plural.
        const size_t sets = c.source[0] == '/' ? SHARED_SETS : 1;
        // Only now, after the copy exists; earlier it would spoil the run that makes it.
        server.misbehave(c.misbehave);

        // The copy is just seconds old, so without the 0 it would be used unasked and the failure
        // would never happen.
        r = failing(with_copy, {"--max-age", "0"});
        EXPECT_EQ(r.status, 0);
        // Read after the failed run on purpose: the message must name the time the file still
        // holds, and the comparison below shows that it did not change.
        const std::string t = fetched_at(file);
        EXPECT_EQ(r.err, "vxdb: warning: " + source + ": " + c.message + "; going on with the copy fetched at " + t +
                             "\nvxdb: " + source + ": " + std::to_string(sets) + " set" + (sets == 1 ? "" : "s") +
                             " in " + file + ", fetched at " + t + ", kept\n");
        // Names and bytes both count, so a temporary file left beside the copy would fail here
        // too.
        EXPECT_EQ(files_in(with_copy), before) << "the copy is as it was";

        // The same failure with nothing to fall back on. The message is the same text, but it is
        // an error and not a warning, and the exit status changes with it.
        r = failing(without, {});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vxdb: " + source + ": " + c.message + "\n");
        EXPECT_TRUE(files_in(without).empty()) << "nothing cached from a failure";
        EXPECT_EQ(r.err.find(password), std::string::npos);
        EXPECT_EQ(r.err.find(TEST_SPACETRACK_PASSWORD), std::string::npos);

        // The server is shared by the cases, and the next one begins with a fetch that must
        // succeed. The directories have to go as well: only_file expects a single file, and the
        // two Space-Track cases use the same source, so the second would find the first one's
        // copy.
        server.misbehave(false);
        std::filesystem::remove_all(with_copy);
        std::filesystem::remove_all(without);
    }
}

/* An answer that ends early but looks complete (no length, the
 * connection closed) is caught by reading it: the reader's fault. */
TEST_F(Fetch, AnswerCutWithoutALengthIsRefusedByItsReader)
{
    const std::string url = server.url("/case/short");
    server.misbehave(true);
    run_result r = vxdb({"fetch", url});
    EXPECT_EQ(r.status, 1);
    // The fault has the form of a file's, with the address in place of the path and then a line
    // number. The transfer looked complete, so nothing but reading the sets before storing them
    // keeps this answer out of the cache.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("vxdb: " + url + ":[0-9]+: malformed JSON: [^\n]+\n"))) << r.err;
    EXPECT_TRUE(files_in(cache).empty());
}

/* A server that went away: connection refused, the copy kept. */
TEST_F(Fetch, ServerGoneKeepsTheCopy)
{
    // Held by pointer so that the server can be shut down in the middle of the test while the
    // fixture's own keeps running.
    auto gone = std::make_unique<element_server>();
    const std::string url = gone->url("/elements.tle");
    // Put together while the server is alive, because its port cannot be asked for after the
    // reset.
    const std::string refused = url + ": cannot connect to 127.0.0.1 port " + std::to_string(gone->port()) +
                                ": connection refused";
    run_result r = vxdb({"fetch", url});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = only_file(cache);
    const std::string before = read_file(file);
    // From here on nothing listens on the port and the system refuses the connection at once; no
    // timeout is involved.
    gone.reset();
    r = vxdb({"fetch", "--max-age", "0", url});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "vxdb: warning: " + refused + "; going on with the copy fetched at " + fetched_at(file));
    EXPECT_EQ(read_file(file), before);
    // A cache directory without a copy turns the same refusal from a warning into an error.
    r = vxdb({"fetch", "--cache", home + "/empty", url});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: " + refused + "\n");
}

/* Certificates are verified: a self-signed one is refused. */
TEST_F(Fetch, UntrustedCertificateIsRefused)
{
    tls_element_server tls(home);
    const std::string url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/elements.tle";
    run_result r = vxdb({"fetch", url});
    EXPECT_EQ(r.status, 1);
    // Only the beginning is fixed. What follows is the reason for the refusal, of which just the
    // word "self-signed" is looked for below.
    EXPECT_EQ(r.err.rfind("vxdb: " + url + ": cannot verify the server's certificate: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("self-signed"), std::string::npos) << r.err;
    EXPECT_TRUE(files_in(cache).empty());
}

/* A server that takes no connection: the connect timeout fires. */
TEST_F(Fetch, ConnectTimeoutFires)
{
    unanswering_port silent;
    // Port 0 means that there is no port to test against, and the run below would then fail for
    // another reason than the timeout.
    ASSERT_NE(silent.port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/elements.tle";
    // The message repeats the limit as it was given, 0.5 s, and names the option that changes it.
    run_result r = vxdb({"fetch", "--connect-timeout", "0.5", url});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: " + url + ": no connection within 0.5 s (--connect-timeout)\n");
}

/* A URL's login reaches the server but no message and no cache file. */
TEST_F(Fetch, UrlLoginStaysOutOfMessagesAndTheCache)
{
    const std::string plain = server.url("/case/404");
    const std::string with_login = "http://me:Pa55word@" + plain.substr(7);
    run_result r = vxdb({"fetch", with_login});
    EXPECT_EQ(r.status, 0) << r.err;
    // The message must show the address without the login, although the login was in the argument.
    EXPECT_EQ(r.err.rfind("vxdb: " + plain + ": 979 sets downloaded into ", 0), 0u) << r.err;
    EXPECT_EQ(server.requests().at(0).headers["authorization"], "Basic bWU6UGE1NXdvcmQ=");  /* base64 of me:Pa55word */
    // Searches the whole file, header included, so the password may not be kept there as part of
    // the address either.
    EXPECT_EQ(read_file(only_file(cache)).find("Pa55word"), std::string::npos);
    server.misbehave(true);
    r = vxdb({"fetch", "--max-age", "0", with_login});
    // The warning of a failed fetch takes another path through the tool than the success above, so
    // it is checked for the login separately.
    EXPECT_EQ(r.err.rfind("vxdb: warning: " + plain + ": the server answered 404 Not Found;", 0), 0u) << r.err;
}

/* ---- Space-Track ---- */

/* The login comes from the environment or a .netrc only readable by its
 * owner; it goes in the POST body, never into a message or the cache. */
TEST_F(Fetch, SpaceTrackLogin)
{
    const std::string source = "spacetrack:NORAD_CAT_ID/25544";
    const std::string netrc = home + "/.netrc";
    const std::vector<std::string> env_login = {std::string("SPACETRACK_USER=") + TEST_SPACETRACK_USER,
                                                std::string("SPACETRACK_PASSWORD=") + TEST_SPACETRACK_PASSWORD};
    run_result r = vxdb({"fetch", source}, env_login);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string file = only_file(cache);
    EXPECT_EQ(r.err, "vxdb: " + source + ": 1 set downloaded into " + file + "\n");
    std::vector<received_request> got = server.requests();
    // Login and query travel in one POST, so a single request is all the server may see.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/spacetrack/ajaxauth/login");
    // The query is a complete URL inside a form field. Its colons and slashes have to be encoded,
    // and the whole address is expected, with /format/csv added.
    EXPECT_EQ(got[0].body, "identity=user&password=secret&query=" +
                               vx::url_encode(server.url("/spacetrack/basicspacedata/query/class/gp/NORAD_CAT_ID/"
                                                         "25544/format/csv")));
    EXPECT_EQ(read_file(file).find(TEST_SPACETRACK_PASSWORD), std::string::npos);

    write_file(netrc, "machine example.org login other password other\n"
                      "machine 127.0.0.1\n  login user\n  password secret\n");
    // Needed before the run: a new file gets its mode from the process's umask, which often lets
    // others read it.
    chmod(netrc.c_str(), 0600);
    // The login variables are not passed this time, which leaves the .netrc as the only source of
    // the login.
    r = vxdb({"fetch", "--max-age", "0", source});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vxdb: " + source + ": 1 set downloaded into " + file + "\n");

    chmod(netrc.c_str(), 0644);
    // An empty cache directory, so that the refusal shows as status 1. With the first one the tool
    // would go on with its copy and only warn.
    r = vxdb({"fetch", "--max-age", "0", "--cache", home + "/other", source});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: " + source + ": " + netrc + ": other users may read it; chmod 600 " + netrc + "\n");

    write_file(netrc, "machine example.org login other password other\n");
    // The mode was opened up for the step before and has to be narrowed again, or that refusal
    // would hide the missing entry.
    chmod(netrc.c_str(), 0600);
    // Both messages below end in this advice. It names the machine the tool looked for, so the
    // user can copy the line as it stands.
    const std::string how = "set SPACETRACK_USER and SPACETRACK_PASSWORD, or give \"machine 127.0.0.1 login USER "
                            "password PASSWORD\" in " + netrc;
    r = vxdb({"fetch", "--cache", home + "/other", source});
    EXPECT_EQ(r.err, "vxdb: " + source + ": " + netrc + ": no machine 127.0.0.1 (nor default); " + how + "\n");
    unlink(netrc.c_str());
    r = vxdb({"fetch", "--cache", home + "/other", source});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxdb: " + source + ": no Space-Track login: " + how + "\n");
    EXPECT_TRUE(files_in(home + "/other").empty());
}

/* ---- the tools ---- */

/* vxpass --source gives the report the element file gives, from a URL or
 * a CelesTrak query; a failed fetch goes on with the copy and warns. */
TEST_F(Fetch, VxpassSourceReportsAsTheElementFile)
{
    const std::vector<std::string> window = {"--at", "51.4779,-0.0015,46,Greenwich", "--from", "2018-01-21",
                                             "--days", "1", "--format", "csv"};
    // The reference is a run on the local file with no source at all. The reports below are
    // compared with it byte for byte, so both sides must use the same window.
    std::vector<std::string> args = {VXPASS, "-s", "25544", ELEMENTS + "csv"};
    args.insert(args.end(), window.begin(), window.end());
    run_result want = run_program(args);
    ASSERT_EQ(want.status, 0) << want.err;
    // Guards the comparisons: two empty reports would be equal too, so the reference must contain
    // at least one pass of the ISS.
    ASSERT_NE(want.out.find("\nISS (ZARYA),25544,Greenwich,"), std::string::npos);

    auto with = [&](std::vector<std::string> a) {
        a.insert(a.end(), window.begin(), window.end());
        return vxpass(a);
    };
    run_result r = with({"--source", server.url("/elements.csv"), "-s", "25544"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, want.out);
    // No -s is needed, as the answer holds just this one satellite.
    r = with({"--source", "CATNR=25544"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want.out);
    /* Sources and element files are one input: a satellite that several
     * give is one, from its newest set, with the one line that counts
     * the sets left out. */
    const std::string left_out = "vxpass: left out 1 element set of satellites given more than once: the newest "
                                 "epoch of each is used (--all-epochs keeps every epoch)\n";
    // The runs before have left young copies of both sources. The satellite now comes in twice
    // with the same epoch, and one of the two sets is left out and counted.
    r = with({"--source", server.url("/elements.csv"), "--source", "CATNR=25544", "-s", "25544"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want.out) << "the ISS of both sources, planned once";
    EXPECT_EQ(r.err, left_out);
    EXPECT_EQ(server.requests().back().query, "CATNR=25544&FORMAT=csv");
    /* An old ISS set (the element-set format's published example) in a
     * file, before the source's newer one. */
    write_file(home + "/old-iss.tle", "ISS (ZARYA)\n"
                                      "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
                                      "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n");
    // The file's set is from 2008 (epoch 08264) and the source's from January 2018. The file comes
    // first on the command line, so the result shows that the epoch decides and not the order.
    r = with({home + "/old-iss.tle", "--source", "CATNR=25544"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want.out) << "the source's newer set, not the file's";
    EXPECT_EQ(r.err, left_out);

    // Three steps with one address: a failure without a copy gives no report, a good run then
    // stores a copy, and a second failure uses it. The report of the last step must equal the
    // reference, with the warning kept to the error output.
    server.misbehave(true);
    const std::string flaky = server.url("/case/500");
    r = with({"--source", flaky, "-s", "25544"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vxpass: " + flaky + ": the server answered 500 Internal Server Error\n");
    server.misbehave(false);
    r = with({"--source", flaky, "-s", "25544"});
    EXPECT_EQ(r.status, 0) << r.err;
    server.misbehave(true);
    r = with({"--source", flaky, "-s", "25544", "--max-age", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want.out);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("vxpass: warning: " + flaky + ": the server answered 500 Internal "
                                                   "Server Error; going on with the copy fetched at [-0-9T:]+Z\n")))
        << r.err;

    // The server is still misbehaving, which does not matter: --offline has to stop before any
    // request.
    r = with({"--offline", "--source", server.url("/elements.xml")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vxpass: " + server.url("/elements.xml") + ": not in the cache (" + cache +
                         "), and --offline forbids fetching it\n");
    r = with({"--source", "data/amateur.tle"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("vxpass: data/amateur.tle: not a source:", 0), 0u) << r.err;
}

/* vxdb orb --update --only-existing --source refreshes a database as the
 * downloaded file would; -g before a source gives its group. */
TEST_F(Fetch, VxdbOrbFromASourceAsFromTheFile)
{
    /* An old ISS set (the element-set format's published example). */
    const std::string old_iss = "ISS (ZARYA)\n"
                                "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
                                "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n";
    write_file(home + "/old.tle", old_iss);
    const std::string by_file = home + "/by-file.orb", by_source = home + "/by-source.orb";
    // Both databases start from the same old set, so whatever differs after the updates comes from
    // the way the new sets were read.
    for (const std::string &db : {by_file, by_source}) {
        run_result r = vxdb({"orb", "-o", db, home + "/old.tle"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    run_result f = vxdb({"orb", "--update", by_file, "--only-existing", ELEMENTS + "csv"});
    run_result s = vxdb({"orb", "--update", by_source, "--only-existing", "--source", server.url("/elements.csv")});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(s.status, 0) << s.err;
    // 979 sets arrive, one of them matches the satellite in the database, and the other 978 are
    // counted as ignored because of --only-existing.
    EXPECT_EQ(s.err, "vxdb: " + by_source + ": 1 satellite written: 1 refreshed, 0 added, 0 unchanged; 978 sets not "
                     "in the database ignored\n");
    // Equal bytes mean that neither the file's path nor the source's address may end up in the
    // database.
    EXPECT_EQ(read_file(by_source), read_file(by_file));

    const std::string grouped_file = home + "/g-file.orb", grouped_source = home + "/g-source.orb";
    // The two numbers keep the database small. -g stands directly before the input it applies to,
    // in one run a file and in the other a source.
    f = vxdb({"orb", "-o", grouped_file, "--catnr", "25544", "--catnr", "33591", "-g", "wx", ELEMENTS + "tle"});
    s = vxdb({"orb", "-o", grouped_source, "--catnr", "25544", "--catnr", "33591", "-g", "wx", "--source",
              server.url("/elements.tle")});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(read_file(grouped_source), read_file(grouped_file));

    server.misbehave(true);
    // This address has not been fetched before, so there is no copy to go on with and the update
    // must stop.
    s = vxdb({"orb", "--update", by_source, "--only-existing", "--source", server.url("/case/page")});
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.err.rfind("vxdb: " + server.url("/case/page") + ": the answer is not element sets", 0), 0u) << s.err;
    // The two were equal before the failed run, so by_file serves as the record of what by_source
    // held.
    EXPECT_EQ(read_file(by_source), read_file(by_file)) << "a failed source writes no database";
}

/* vxpass warns once about old sets however many there are, with the age
 * limits of vxdb show. Ages from the sets' epochs (day of 2018): ISS
 * 20.89808844, NOAA 19 20.91958580, MOLNIYA 1-91 20.59692113 (2
 * revolutions a day: 60 days allowed). */
TEST(VxpassOldElements, OneWarningHoweverManySets)
{
    const std::string classes = DATA + "passtime/classes.tle";
    // 3 February is day 34 of the year and 34 - 20.898 = 13.1 days, within the limit of 14. 10
    // February is day 41: ISS is 20.1 days old and NOAA 19 slightly less, both over 14. MOLNIYA
    // 1-91 is 20.4 days old, the oldest of the three, but has 60 days, so it is neither counted
    // nor named. One old satellite is named alone, and from two on the warning gives the count and
    // the oldest.
    const struct {
        std::vector<std::string> sats;
        const char *from;
        std::string warning;
    } cases[] = {
        {{"25544", "33591", "25485"}, "2018-02-03T00:00Z", ""},  /* 13.1 days */
        {{"25544", "25485"},
         "2018-02-10T00:00Z",
         "vxpass: warning: the elements of ISS (ZARYA) are 20.1 days old at the window's start; fresher ones predict "
         "better\n"},
        {{"25544", "33591", "25485"},
         "2018-02-10T00:00Z",
         "vxpass: warning: the elements of 2 satellites are old at the window's start (more than 14 days for orbits "
         "of more than 5 revolutions a day, 60 days for the others), the oldest ISS (ZARYA) at 20.1 days; fresher "
         "ones predict better\n"},
    };
    for (const auto &c : cases) {
        // Only a local file is read, so neither a server nor a home of its own is needed. The
        // window is short because just the age at its start matters here.
        std::vector<std::string> args = {VXPASS, "--at", "51.5,0", "--from", c.from, "--days", "0.01", classes};
        for (const std::string &s : c.sats) args.insert(args.end(), {"-s", s});
        run_result r = run_program(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // The whole error output is compared, so the first case also proves that nothing is
        // printed while the sets are young enough.
        EXPECT_EQ(r.err, c.warning) << c.from;
    }
}

} // namespace

#else
// Stands in for the tests above when a tool is missing, so that the test run shows a skip with its
// reason and not a silent gap.
TEST(FetchMissing, ToolsNotBuilt) { GTEST_SKIP() << "vxdb or vxpass is not part of this build"; }
#endif
