/*
 * fuzz_ini - the settings reader in process: the input is a whole
 * vx.ini, found by init_ini through VANTORIX in a scratch directory
 * (as "vx.ini", or as "VX.INI", which only the search without regard
 * to case finds).
 * Every setting is put back to its start-up value (and TZ removed)
 * before each input, as a fresh run has them.
 *
 * After any input: the range rules hold (vga_resolution 0..2,
 * nasa_checksum_type 1..4, win98_idledetect_workaround at least 1); the
 * two text settings are NUL-terminated words without blanks within
 * their size; TZ is set exactly when a timezone was read, to that
 * value; the file is unchanged; and a second read of the same file
 * gives the same settings.
 */
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "date.h"
#include "inprocess.h"
#include "vxfiles.h"

namespace {

constexpr const char *TARGET = "ini";

/* Every setting init_ini can change, in one place, so that it can be
 * saved, put back and compared. */
struct settings {
    int16_t values[15];
    int16_t greyscale[16];
    int32_t offset;
    char timezone[sizeof timezone_setting];
    char kepsfile[sizeof auto_read_kepsfile];
    std::string tz;
    bool tz_set;

    bool operator==(const settings &o) const
    {
        return memcmp(values, o.values, sizeof values) == 0 && memcmp(greyscale, o.greyscale, sizeof greyscale) == 0 &&
               offset == o.offset && memcmp(timezone, o.timezone, sizeof timezone) == 0 &&
               memcmp(kepsfile, o.kepsfile, sizeof kepsfile) == 0 && tz == o.tz && tz_set == o.tz_set;
    }
};

int16_t *const SHORTS[] = {&force_bios_chargen_g, &kct_int_number,      &radiodrv_int_number,
                           &printer_lines_per_page, &printer_formfeed_at_end, &printer_columns,
                           &force_greyscale,      &vga_resolution,      &cga_mapcolors,
                           &hgc_mapcolors,        &nasa_checksum_type,  &check_zelth_checksum,
                           &fast_forward_delay,   &orthographic_latlon, &win98_idledetect_workaround};
static_assert(sizeof SHORTS / sizeof SHORTS[0] == sizeof(settings::values) / sizeof(int16_t));

settings start_up;
const char *const NAMES[] = {"vx.ini", "VX.INI"};

settings current()
{
    settings s;
    for (size_t i = 0; i < sizeof SHORTS / sizeof SHORTS[0]; ++i) s.values[i] = *SHORTS[i];
    memcpy(s.greyscale, greyscale, sizeof s.greyscale);
    s.offset = timezone_offset_seconds;
    memcpy(s.timezone, timezone_setting, sizeof s.timezone);
    memcpy(s.kepsfile, auto_read_kepsfile, sizeof s.kepsfile);
    const char *tz = getenv("TZ");
    s.tz_set = tz != nullptr;
    s.tz = tz != nullptr ? tz : "";
    return s;
}

void restore(const settings &s)
{
    for (size_t i = 0; i < sizeof SHORTS / sizeof SHORTS[0]; ++i) *SHORTS[i] = s.values[i];
    memcpy(greyscale, s.greyscale, sizeof greyscale);
    timezone_offset_seconds = s.offset;
    memcpy(timezone_setting, s.timezone, sizeof timezone_setting);
    memcpy(auto_read_kepsfile, s.kepsfile, sizeof auto_read_kepsfile);
    unsetenv("TZ");
}

void require(bool ok, const char *what, const std::string &detail = "")
{
    if (!ok) fuzz_violation(TARGET, what, detail);
}

/* A NUL within the field, and no blank before it. */
bool word_field(const char *field, size_t size)
{
    const char *end = static_cast<const char *>(memchr(field, '\0', size));
    if (end == nullptr) return false;
    for (const char *p = field; p < end; ++p)
        if (strchr(" \t\n\v\f\r", *p) != nullptr) return false;
    return true;
}

settings read_once()
{
    restore(start_up);
    fuzz_input_begin();
    init_ini();
    fuzz_input_end();
    return current();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    unsetenv("TZ");
    start_up = current();
    setenv("VANTORIX", fuzz_scratch_dir().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const char *n : NAMES) unlink((fuzz_scratch_dir() + "/" + n).c_str());
    std::string ini_path = fuzz_scratch_dir() + "/" + NAMES[size % 2];
    fuzz_write_file(ini_path, data, size);
    settings got = read_once();
    require(fuzz_read_file(ini_path) == std::string(reinterpret_cast<const char *>(data), size), "the file was changed");

    require(vga_resolution >= 0 && vga_resolution <= 2, "vga_resolution outside 0..2");
    require(nasa_checksum_type >= 1 && nasa_checksum_type <= 4, "nasa_checksum_type outside 1..4");
    require(win98_idledetect_workaround >= 1, "win98_idledetect_workaround below 1");
    require(word_field(timezone_setting, sizeof timezone_setting), "timezone is not a word within its field");
    require(word_field(auto_read_kepsfile, sizeof auto_read_kepsfile), "auto_read_kepsfile is not a word within its field");
    if (timezone_setting[0] != '\0') require(got.tz_set && got.tz == timezone_setting, "TZ is not the timezone read");
    else require(!got.tz_set, "TZ set without a timezone");
    /* The zone must be usable by the report's local times. */
    tzset();
    time_t t = 0;
    struct tm tm_local;
    require(localtime_r(&t, &tm_local) != nullptr, "localtime failed with the zone read", got.tz);

    settings again = read_once();
    require(again == got, "a second read gave other settings");
    return 0;
}
