/* The settings file vx.ini: one line at a time, and whole files. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "child.h"
#include "date.h"
#include "fixture.h"
#include "run.h"
#include "vxfiles.h"

namespace {

/* The 16-bit settings by key, for tables of cases. */
const std::map<std::string, int16_t *> &int_settings()
{
    static const std::map<std::string, int16_t *> m = {
        {"force_bios_chargen_g", &force_bios_chargen_g},
        {"kct_int_number", &kct_int_number},
        {"radiodrv_int_number", &radiodrv_int_number},
        {"printer_lines_per_page", &printer_lines_per_page},
        {"printer_formfeed_at_end", &printer_formfeed_at_end},
        {"printer_columns", &printer_columns},
        {"force_greyscale", &force_greyscale},
        {"vga_resolution", &vga_resolution},
        {"cga_mapcolors", &cga_mapcolors},
        {"hgc_mapcolors", &hgc_mapcolors},
        {"nasa_checksum_type", &nasa_checksum_type},
        {"check_zelth_checksum", &check_zelth_checksum},
        {"fast_forward_delay", &fast_forward_delay},
        {"orthographic_latlon", &orthographic_latlon},
        {"win98_idledetect_workaround", &win98_idledetect_workaround},
    };
    return m;
}

/* Every setting as text, "key=value" per line, then TZ. */
std::string settings_text()
{
    std::string s;
    for (const auto &[key, p] : int_settings()) s += key + "=" + std::to_string(*p) + "\n";
    s += "greyscale=";
    for (int16_t g : greyscale) s += std::to_string(g) + ",";
    s += "\ntimezone=" + std::string(timezone_setting) + "\n";
    s += "timezone_offset_seconds=" + std::to_string(timezone_offset_seconds) + "\n";
    s += "auto_read_kepsfile=" + std::string(auto_read_kepsfile) + "\n";
    const char *tz = getenv("TZ");
    s += "TZ=" + std::string(tz != nullptr ? tz : "(unset)") + "\n";
    return s;
}

/* The settings as they stand before any line is read. */
const std::string &default_settings()
{
    static const std::string d = settings_text();
    return d;
}

void apply(const std::string &line)
{
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back('\0');
    ini_apply_line(buf.data());
}

/* Saves every setting and TZ and restores them after each case. */
class Ini : public testing::Test {
protected:
    void SetUp() override
    {
        for (const auto &[key, p] : int_settings()) saved_ints[key] = *p;
        memcpy(saved_grey, greyscale, sizeof greyscale);
        memcpy(saved_tz_setting, timezone_setting, sizeof timezone_setting);
        memcpy(saved_keps, auto_read_kepsfile, sizeof auto_read_kepsfile);
        saved_offset = timezone_offset_seconds;
        const char *tz = getenv("TZ");
        had_tz = tz != nullptr;
        if (had_tz) saved_tz = tz;
        unsetenv("TZ");
        default_settings();
    }
    void TearDown() override
    {
        for (const auto &[key, p] : int_settings()) *p = saved_ints[key];
        memcpy(greyscale, saved_grey, sizeof greyscale);
        memcpy(timezone_setting, saved_tz_setting, sizeof timezone_setting);
        memcpy(auto_read_kepsfile, saved_keps, sizeof auto_read_kepsfile);
        timezone_offset_seconds = saved_offset;
        if (had_tz) setenv("TZ", saved_tz.c_str(), 1);
        else unsetenv("TZ");
    }
    std::map<std::string, int16_t> saved_ints;
    int16_t saved_grey[16];
    char saved_tz_setting[sizeof timezone_setting];
    char saved_keps[sizeof auto_read_kepsfile];
    int32_t saved_offset = 0;
    bool had_tz = false;
    std::string saved_tz;
};

} // namespace

TEST_F(Ini, DefaultsAreTheDocumentedOnes)
{
    const std::map<std::string, int> want = {
        {"force_bios_chargen_g", 0}, {"kct_int_number", 0x63},      {"radiodrv_int_number", 0x64},
        {"printer_lines_per_page", 59}, {"printer_formfeed_at_end", 1}, {"printer_columns", 0},
        {"force_greyscale", 0},      {"vga_resolution", 1},         {"cga_mapcolors", 0},
        {"hgc_mapcolors", 0},        {"nasa_checksum_type", 1},     {"check_zelth_checksum", 1},
        {"fast_forward_delay", 50},  {"orthographic_latlon", 1},    {"win98_idledetect_workaround", 20},
    };
    for (const auto &[key, v] : want) EXPECT_EQ(*int_settings().at(key), v) << key;
    for (int16_t g : greyscale) EXPECT_EQ(g, 0);
    EXPECT_STREQ(timezone_setting, "");
    EXPECT_STREQ(auto_read_kepsfile, "");
    EXPECT_EQ(timezone_offset_seconds, 999999);
}

/* One line, one 16-bit setting: how keys, blanks, numbers, the range
 * rules and the comment rules decide what the setting ends as. */
TEST_F(Ini, NumericLines)
{
    struct row {
        const char *line;
        const char *key;
        int want;
    };
    const row rows[] = {
        /* keys in any case, blanks around '=' or none */
        {"force_bios_chargen_g = 3\n", "force_bios_chargen_g", 3},
        {"FORCE_BIOS_CHARGEN_G = 3\n", "force_bios_chargen_g", 3},
        {"Printer_Lines_Per_Page=66\n", "printer_lines_per_page", 66},
        {"   printer_columns   =   80  \n", "printer_columns", 80},
        {"\tprinter_columns\t=\t80\n", "printer_columns", 80},
        {"printer_columns\n=\n80", "printer_columns", 80},
        {"printer_formfeed_at_end = 0\r\n", "printer_formfeed_at_end", 0},
        {"cga_mapcolors = 5", "cga_mapcolors", 5},
        {"HGC_mapcolors = -6\n", "hgc_mapcolors", -6},
        {"orthographic_latlon = 0\n", "orthographic_latlon", 0},
        {"check_zelth_checksum = 0\n", "check_zelth_checksum", 0},
        {"force_greyscale = 1\n", "force_greyscale", 1},
        /* decimal numbers as the scanner reads them */
        {"fast_forward_delay = +7\n", "fast_forward_delay", 7},
        {"fast_forward_delay = 12abc\n", "fast_forward_delay", 12},
        {"fast_forward_delay = 7 # slow machine\n", "fast_forward_delay", 7},
        {"fast_forward_delay = 32767\n", "fast_forward_delay", 32767},
        {"fast_forward_delay = -32768\n", "fast_forward_delay", -32768},
        {"fast_forward_delay = 0x10\n", "fast_forward_delay", 0},
        /* values that do not fit the format leave the setting unchanged */
        {"fast_forward_delay = 32768\n", "fast_forward_delay", 50},
        {"fast_forward_delay = -32769\n", "fast_forward_delay", 50},
        {"fast_forward_delay = 99999999999999999999\n", "fast_forward_delay", 50},
        {"fast_forward_delay = abc\n", "fast_forward_delay", 50},
        {"fast_forward_delay = - 7\n", "fast_forward_delay", 50},
        {"fast_forward_delay =\n", "fast_forward_delay", 50},
        {"fast_forward_delay == 7\n", "fast_forward_delay", 50},
        /* the key must be the whole key */
        {"fast_forward_delayx = 7\n", "fast_forward_delay", 50},
        {"xfast_forward_delay = 7\n", "fast_forward_delay", 50},
        {"fast_forward = 7\n", "fast_forward_delay", 50},
        {"fast forward delay = 7\n", "fast_forward_delay", 50},
        /* comments and lines without '=' */
        {"#fast_forward_delay = 7\n", "fast_forward_delay", 50},
        {"   # fast_forward_delay = 7\n", "fast_forward_delay", 50},
        {"fast_forward_delay 7\n", "fast_forward_delay", 50},
        {"fast_forward_delay: 7\n", "fast_forward_delay", 50},
        {"\n", "fast_forward_delay", 50},
        /* hexadecimal keys */
        {"kct_int_number = 1F\n", "kct_int_number", 0x1F},
        {"kct_int_number = 0x1f\n", "kct_int_number", 0x1F},
        {"KCT_INT_NUMBER=7fff\n", "kct_int_number", 0x7FFF},
        {"radiodrv_int_number = FFFF\n", "radiodrv_int_number", -1},
        {"radiodrv_int_number = 8000\n", "radiodrv_int_number", -32768},
        {"radiodrv_int_number = 10000\n", "radiodrv_int_number", 0x64},
        {"radiodrv_int_number = xyz\n", "radiodrv_int_number", 0x64},
        /* range rules */
        {"vga_resolution = 7\n", "vga_resolution", 1},
        {"vga_resolution = -1\n", "vga_resolution", 1},
        {"vga_resolution = 0\n", "vga_resolution", 0},
        {"vga_resolution = 2\n", "vga_resolution", 2},
        {"nasa_checksum_type = 0\n", "nasa_checksum_type", 4},
        {"nasa_checksum_type = 5\n", "nasa_checksum_type", 4},
        {"nasa_checksum_type = 1\n", "nasa_checksum_type", 1},
        {"nasa_checksum_type = 3\n", "nasa_checksum_type", 3},
        {"nasa_checksum_type = 4\n", "nasa_checksum_type", 4},
        {"win98_idledetect_workaround = -5\n", "win98_idledetect_workaround", 1},
        {"win98_idledetect_workaround = 0\n", "win98_idledetect_workaround", 1},
        {"win98_idledetect_workaround = 1\n", "win98_idledetect_workaround", 1},
        {"win98_idledetect_workaround = 300\n", "win98_idledetect_workaround", 300},
    };
    for (const row &r : rows) {
        TearDown();
        SetUp();
        apply(r.line);
        EXPECT_EQ(*int_settings().at(r.key), r.want) << '"' << r.line << '"';
    }
}

/* A line changes its own setting and nothing else (keys that begin
 * like another key, such as timezone and timezone_offset_seconds, or
 * end like one, such as greyscale and force_greyscale). */
TEST_F(Ini, ALineChangesOnlyItsOwnSetting)
{
    struct row {
        const char *line;
        const char *changed_key;  /* the "key=" line of settings_text that differs */
    };
    const row rows[] = {
        {"timezone_offset_seconds = 100\n", "timezone_offset_seconds="},
        {"force_greyscale = 2\n", "force_greyscale="},
        {"greyscale = 2\n", "greyscale="},
        {"vga_resolution = 2\n", "vga_resolution="},
        {"timezone = ABC\n", "timezone="},
    };
    for (const row &r : rows) {
        TearDown();
        SetUp();
        apply(r.line);
        std::string now = settings_text();
        const std::string &before = default_settings();
        size_t a = 0, b = 0;
        while (a < before.size() && b < now.size()) {
            size_t ea = before.find('\n', a), eb = now.find('\n', b);
            std::string la = before.substr(a, ea - a), lb = now.substr(b, eb - b);
            bool expected_change = la.rfind(r.changed_key, 0) == 0 ||
                                   (std::string(r.changed_key) == "timezone=" && la.rfind("TZ=", 0) == 0);
            if (!expected_change) EXPECT_EQ(lb, la) << '"' << r.line << '"';
            else EXPECT_NE(lb, la) << '"' << r.line << '"';
            a = ea + 1;
            b = eb + 1;
        }
    }
}

/* The range rules run after their key on every line that is not
 * skipped, whether or not the line names that key. */
TEST_F(Ini, RangeRulesRunOnEveryLineRead)
{
    vga_resolution = 7;
    nasa_checksum_type = 0;
    win98_idledetect_workaround = -5;
    apply("# printer_columns = 80\n");
    apply("no equals sign\n");
    EXPECT_EQ(vga_resolution, 7);
    EXPECT_EQ(nasa_checksum_type, 0);
    EXPECT_EQ(win98_idledetect_workaround, -5);
    apply("unknown_key = 1\n");
    EXPECT_EQ(vga_resolution, 1);
    EXPECT_EQ(nasa_checksum_type, 4);
    EXPECT_EQ(win98_idledetect_workaround, 1);
    /* blanks before '#' make no comment: such a line is read, matches no
     * key, and the rules run */
    vga_resolution = 7;
    apply("   # indented = remark\n");
    EXPECT_EQ(vga_resolution, 1);
}

TEST_F(Ini, RepeatedKeyTakesItsLastValue)
{
    apply("printer_columns = 80\n");
    apply("PRINTER_COLUMNS = 132\n");
    apply("printer_columns = junk\n");
    EXPECT_EQ(printer_columns, 132);
}

TEST_F(Ini, TimezoneSetsTzAndKeepsItsCase)
{
    struct row {
        const char *line;
        const char *setting;
        const char *tz;  /* null: TZ stays unset */
    };
    const row rows[] = {
        {"TIMEZONE = EST5EDT\n", "EST5EDT", "EST5EDT"},
        {"timezone=EST5EDT\n", "EST5EDT", "EST5EDT"},
        {"TimeZone = cet-1CEST\r\n", "cet-1CEST", "cet-1CEST"},
        {"timezone = EST5EDT trailing words\n", "EST5EDT", "EST5EDT"},
        {"timezone = ABCDEFGHIJKLMNOPQRSTUVWXYZ\n", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {"timezone = ABCDEFGHIJKLMNOPQRST\n", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {"timezone = \n", "", nullptr},
        {"timezone\n", "", nullptr},
        {"# timezone = EST5EDT\n", "", nullptr},
        {"timezone_offset_seconds = 3600\n", "", nullptr},
    };
    for (const row &r : rows) {
        TearDown();
        SetUp();
        apply(r.line);
        EXPECT_STREQ(timezone_setting, r.setting) << '"' << r.line << '"';
        const char *tz = getenv("TZ");
        if (r.tz == nullptr) EXPECT_EQ(tz, nullptr) << '"' << r.line << '"';
        else EXPECT_STREQ(tz, r.tz) << '"' << r.line << '"';
    }
}

TEST_F(Ini, TimezoneOffsetSeconds)
{
    struct row {
        const char *line;
        int32_t want;
    };
    const row rows[] = {
        {"timezone_offset_seconds = -3600\n", -3600},
        {"TIMEZONE_OFFSET_SECONDS=21600\n", 21600},
        {"timezone_offset_seconds = 2147483647\n", 2147483647},
        {"timezone_offset_seconds = -2147483648\n", INT32_MIN},
        {"timezone_offset_seconds = 2147483648\n", 999999},
        {"timezone_offset_seconds = none\n", 999999},
        {"timezone_offset_seconds = 999999\n", 999999},
    };
    for (const row &r : rows) {
        TearDown();
        SetUp();
        apply(r.line);
        EXPECT_EQ(timezone_offset_seconds, r.want) << '"' << r.line << '"';
    }
}

TEST_F(Ini, AutoReadKepsfileKeepsFortyCharacters)
{
    apply("Auto_Read_Kepsfile = C:\\KEPS\\Nasa.TXT\n");
    EXPECT_STREQ(auto_read_kepsfile, "C:\\KEPS\\Nasa.TXT");
    apply("auto_read_kepsfile = 0123456789012345678901234567890123456789ABCDE\n");
    EXPECT_STREQ(auto_read_kepsfile, "0123456789012345678901234567890123456789");
}

TEST_F(Ini, GreyscaleList)
{
    apply("greyscale = 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\n");
    for (int i = 0; i < 16; ++i) EXPECT_EQ(greyscale[i], i + 1) << i;
    /* more than 16 numbers: the first 16 */
    apply("GreyScale=16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,99,98\n");
    for (int i = 0; i < 16; ++i) EXPECT_EQ(greyscale[i], 16 - i) << i;
    /* the value is one word: what follows a blank is not read */
    apply("greyscale = 7,8, 9,10\n");
    EXPECT_EQ(greyscale[0], 7);
    EXPECT_EQ(greyscale[1], 8);
    EXPECT_EQ(force_greyscale, 0);
    /* numbers are held to the 16-bit range, at both ends */
    apply("greyscale = 32767,32768,99999999999,-32768,-32769,-99999999999,+5,x\n");
    const int16_t held[] = {32767, 32767, 32767, -32768, -32768, -32768, 5, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(greyscale[i], held[i]) << i;
}

/* ---- whole files ---- */

namespace {

/* Runs init_ini in a child with VANTORIX naming a directory that holds
 * `ini` (none when empty) and an empty working directory; returns the
 * settings afterwards. */
std::string settings_after_file(const std::string &ini, bool write_ini = true)
{
    std::string dir = make_data_dir("", "", "");
    if (write_ini) write_file(dir + "/vx.ini", ini);
    std::string cwd = make_temp_dir();
    run_result r = run_in_child([&] {
        setenv("VANTORIX", dir.c_str(), 1);
        unsetenv("TZ");
        if (chdir(cwd.c_str()) != 0) _exit(99);
        init_ini();
        fputs(settings_text().c_str(), stdout);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

/* The value of one "key=value" line of settings_text. */
std::string setting(const std::string &text, const std::string &key)
{
    size_t p = text.find("\n" + key + "=");
    size_t start = p == std::string::npos ? (text.rfind(key + "=", 0) == 0 ? 0 : std::string::npos) : p + 1;
    if (start == std::string::npos) return "(missing)";
    start += key.size() + 1;
    return text.substr(start, text.find('\n', start) - start);
}

} // namespace

TEST(IniFile, MissingFileKeepsDefaultsAndTz)
{
    run_result r = run_in_child([] {
        unsetenv("TZ");
        fputs(settings_text().c_str(), stdout);
    });
    EXPECT_EQ(settings_after_file("", false), r.out);
    EXPECT_EQ(setting(r.out, "TZ"), "(unset)");
}

TEST(IniFile, ReadsEveryKeyOfARealFile)
{
    std::string out = settings_after_file(
        "# Vantorix settings\r\n"
        "\r\n"
        "Force_Bios_Chargen_G = 1\r\n"
        "kct_int_number = 60\r\n"
        "radiodrv_int_number=0x65\r\n"
        "printer_lines_per_page = 66\r\n"
        "printer_formfeed_at_end = 0\r\n"
        "printer_columns = 132\r\n"
        "force_greyscale = 1\r\n"
        "greyscale = 15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0\r\n"
        "vga_resolution = 9\r\n"
        "cga_mapcolors = 3\r\n"
        "hgc_mapcolors = 4\r\n"
        "nasa_checksum_type = 2\r\n"
        "check_zelth_checksum = 0\r\n"
        "fast_forward_delay = 10\r\n"
        "TIMEZONE = EST5EDT\r\n"
        "timezone_offset_seconds = 18000\r\n"
        "orthographic_latlon = 0\r\n"
        "win98_idledetect_workaround = -2\r\n"
        "auto_read_kepsfile = nasa.txt");  /* no newline at the end */
    const std::map<std::string, std::string> want = {
        {"force_bios_chargen_g", "1"},     {"kct_int_number", "96"},
        {"radiodrv_int_number", "101"},    {"printer_lines_per_page", "66"},
        {"printer_formfeed_at_end", "0"},  {"printer_columns", "132"},
        {"force_greyscale", "1"},          {"greyscale", "15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0,"},
        {"vga_resolution", "1"},           {"cga_mapcolors", "3"},
        {"hgc_mapcolors", "4"},            {"nasa_checksum_type", "2"},
        {"check_zelth_checksum", "0"},     {"fast_forward_delay", "10"},
        {"timezone", "EST5EDT"},           {"timezone_offset_seconds", "18000"},
        {"orthographic_latlon", "0"},      {"win98_idledetect_workaround", "1"},
        {"auto_read_kepsfile", "nasa.txt"}, {"TZ", "EST5EDT"},
    };
    for (const auto &[key, v] : want) EXPECT_EQ(setting(out, key), v) << key;
}

/* Lines are read 119 characters at a time; each piece counts as a line
 * of its own. */
TEST(IniFile, LongLinesAreReadInPieces)
{
    const std::string pad92(92, ' ');
    std::string ini;
    /* the first piece ends after "= 12": the rest ("345") is a piece
     * without '=' */
    ini += pad92 + "printer_lines_per_page = 12345\n";
    ASSERT_EQ((pad92 + "printer_lines_per_page = 12").size(), 119u);
    /* a piece of 119 characters without '=', then a line of its own */
    ini += std::string(119, 'x') + "nasa_checksum_type = 3\n";
    /* the key is cut across two pieces: neither matches */
    ini += std::string(110, ' ') + "printer_columns = 77\n";
    /* the value fits the first piece; the blanks after it are a piece
     * of their own */
    ini += "fast_forward_delay = 9" + std::string(200, ' ') + "\n";
    /* exactly 119 characters before the newline: the newline is read as
     * a piece of its own */
    std::string exact = "cga_mapcolors = 8";
    ini += exact + std::string(119 - exact.size(), ' ') + "\n";
    std::string out = settings_after_file(ini);
    EXPECT_EQ(setting(out, "printer_lines_per_page"), "12");
    EXPECT_EQ(setting(out, "nasa_checksum_type"), "3");
    EXPECT_EQ(setting(out, "printer_columns"), "0");
    EXPECT_EQ(setting(out, "fast_forward_delay"), "9");
    EXPECT_EQ(setting(out, "cga_mapcolors"), "8");
}

/* A long timezone value: the first 20 characters become TZ. */
TEST(IniFile, LongTimezoneValue)
{
    std::string out = settings_after_file("timezone = EST5EDT,M3.2.0/2,M11.1.0/2:00:00\n");
    EXPECT_EQ(setting(out, "timezone"), "EST5EDT,M3.2.0/2,M11");
    EXPECT_EQ(setting(out, "TZ"), "EST5EDT,M3.2.0/2,M11");
}

/* The two zone keys reach the zone set-up that follows at start-up; an
 * offset of 999999 counts as none. */
TEST(IniFile, ZoneKeysTakeEffect)
{
    struct row {
        const char *ini;
        const char *want;  /* label, offset in days, TZ afterwards */
    };
    const row rows[] = {
        {"TIMEZONE = EST5EDT\ntimezone_offset_seconds = 21600\n", "EST 0.25 UTC0"},
        {"timezone_offset_seconds = -3600\n", "LOC -0.041666666666666664 UTC0"},
        {"timezone = JST-9\ntimezone_offset_seconds = 999999\n", "JST -0.375 JST-9"},
        {"timezone = JST-9\n", "JST -0.375 JST-9"},
    };
    for (const row &r : rows) {
        std::string dir = make_data_dir("", "", r.ini);
        std::string cwd = make_temp_dir();
        run_result res = run_in_child([&] {
            setenv("VANTORIX", dir.c_str(), 1);
            unsetenv("TZ");
            if (chdir(cwd.c_str()) != 0) _exit(99);
            init_ini();
            init_timezone();
            const char *tz = getenv("TZ");
            printf("%s %.17g %s", local_zone_name, local_offset, tz != nullptr ? tz : "(unset)");
        });
        EXPECT_EQ(res.status, 0) << res.err;
        EXPECT_EQ(res.out, r.want) << r.ini;
    }
}
