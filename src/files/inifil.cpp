/*
 * inifil - the settings file vx.ini, shared by the programs of the
 * family: one "key = value" line per setting.
 *
 * Only `timezone` and `timezone_offset_seconds` change what this program
 * does; the other keys are read and kept with their range rules.
 */
#include "vxfiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "asserty.h"
#include "date.h"

int16_t force_bios_chargen_g = 0;
int16_t kct_int_number = 0x63;
int16_t radiodrv_int_number = 0x64;
int16_t printer_lines_per_page = 59;
int16_t printer_formfeed_at_end = 1;
int16_t printer_columns = 0;
int16_t force_greyscale = 0;
int16_t greyscale[16] = {};
int16_t vga_resolution = 1;
int16_t cga_mapcolors = 0;
int16_t hgc_mapcolors = 0;
int16_t nasa_checksum_type = 1;
int16_t check_zelth_checksum = 1;
int16_t fast_forward_delay = 50;
char timezone_setting[21] = "";
int16_t orthographic_latlon = 1;
int16_t win98_idledetect_workaround = 20;
char auto_read_kepsfile[41] = "";

namespace {

constexpr int INI_LINE_MAX = 119;            /* characters read per line */
constexpr long INI_READ_MAX = 1L << 20;      /* bytes read at most: a settings file is a few hundred */
constexpr size_t STREAM_BUFFER_SIZE = 4096;  /* stdio buffer of the file */
constexpr size_t TIMEZONE_MAX = 20;          /* characters of the timezone value */
constexpr size_t KEPSFILE_MAX = 40;          /* characters of auto_read_kepsfile */
constexpr int GREYSCALE_ENTRIES = 16;

char ini_stream_buffer[STREAM_BUFFER_SIZE];
/* The TZ entry: it stays in the environment for the rest of the run. */
char tz_entry[3 + TIMEZONE_MAX + 1];

enum class value_kind { decimal16, hex16, decimal32, word20, word40, word_any };

/* One key of the file and where its value goes. */
struct ini_key {
    const char *key;
    value_kind kind;
    void *target;
};

const ini_key keys[] = {
    {"force_bios_chargen_g", value_kind::decimal16, &force_bios_chargen_g},
    {"kct_int_number", value_kind::hex16, &kct_int_number},
    {"radiodrv_int_number", value_kind::hex16, &radiodrv_int_number},
    {"printer_lines_per_page", value_kind::decimal16, &printer_lines_per_page},
    {"printer_formfeed_at_end", value_kind::decimal16, &printer_formfeed_at_end},
    {"printer_columns", value_kind::decimal16, &printer_columns},
    {"force_greyscale", value_kind::decimal16, &force_greyscale},
    {"greyscale", value_kind::word_any, greyscale},
    {"vga_resolution", value_kind::decimal16, &vga_resolution},
    {"cga_mapcolors", value_kind::decimal16, &cga_mapcolors},
    {"hgc_mapcolors", value_kind::decimal16, &hgc_mapcolors},
    {"nasa_checksum_type", value_kind::decimal16, &nasa_checksum_type},
    {"check_zelth_checksum", value_kind::decimal16, &check_zelth_checksum},
    {"fast_forward_delay", value_kind::decimal16, &fast_forward_delay},
    {"timezone", value_kind::word20, timezone_setting},
    {"timezone_offset_seconds", value_kind::decimal32, &timezone_offset_seconds},
    {"orthographic_latlon", value_kind::decimal16, &orthographic_latlon},
    {"win98_idledetect_workaround", value_kind::decimal16, &win98_idledetect_workaround},
    {"auto_read_kepsfile", value_kind::word40, auto_read_kepsfile},
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const char *skip_blanks(const char *p)
{
    while (is_blank(*p)) ++p;
    return p;
}

/* Matches " key = " at the start of the line as the formatted scanner
 * does (any run of white space, also none, around the key and the '=');
 * returns where the value starts, or null. */
const char *match_key(const char *line, const char *key)
{
    const char *p = skip_blanks(line);
    size_t n = strlen(key);
    if (strncmp(p, key, n) != 0) return nullptr;
    p = skip_blanks(p + n);
    if (*p != '=') return nullptr;
    return skip_blanks(p + 1);
}

/* Reads a number as %d, %ld or %x read one: an optional sign, then
 * decimal digits (or hex digits, with an optional 0x). A value that its
 * type cannot hold does not fit the format and is not taken. */
bool scan_number(const char *p, int base, long lo, long hi, long *out)
{
    if (base == 16) {
        const char *q = p;
        if (*q == '+' || *q == '-') ++q;
        bool digits = (*q >= '0' && *q <= '9') || (*q >= 'a' && *q <= 'f') || (*q >= 'A' && *q <= 'F');
        if (!digits) return false;
    } else {
        const char *q = p;
        if (*q == '+' || *q == '-') ++q;
        if (!(*q >= '0' && *q <= '9')) return false;
    }
    errno = 0;
    char *end = nullptr;
    long v = strtol(p, &end, base);
    if (end == p || errno == ERANGE || v < lo || v > hi) return false;
    *out = v;
    return true;
}

/* Copies one word (a run of non-blank characters) of at most `max`
 * characters into `out`; false when there is none. */
bool scan_word(const char *p, size_t max, char *out)
{
    size_t n = 0;
    while (p[n] != '\0' && !is_blank(p[n]) && n < max) {
        out[n] = p[n];
        ++n;
    }
    out[n] = '\0';
    return n > 0;
}

/* Splits the greyscale word at commas and blanks; the first 16 parts,
 * read as decimal numbers, fill the table in order. Entries for which
 * the list has no part keep their value. */
void apply_greyscale(const char *word)
{
    int entry = 0;
    const char *p = word;
    while (*p != '\0' && entry < GREYSCALE_ENTRIES) {
        while (*p == ',' || is_blank(*p)) ++p;
        if (*p == '\0') break;
        long v = atoi_saturated(p);
        if (v > INT16_MAX) v = INT16_MAX;
        if (v < INT16_MIN) v = INT16_MIN;
        greyscale[entry++] = static_cast<int16_t>(v);
        while (*p != '\0' && *p != ',' && !is_blank(*p)) ++p;
    }
}

/* Applies the value at `p` of one key; true when the format matched. */
bool apply_value(const ini_key &k, const char *p)
{
    long v;
    char word[INI_LINE_MAX + 1];
    switch (k.kind) {
    case value_kind::decimal16:
        if (!scan_number(p, 10, INT16_MIN, INT16_MAX, &v)) return false;
        *static_cast<int16_t *>(k.target) = static_cast<int16_t>(v);
        return true;
    case value_kind::hex16:
        /* %x reads an unsigned value; 0x8000..0xFFFF are the negative
         * 16-bit values. */
        if (!scan_number(p, 16, INT16_MIN, 0xFFFF, &v)) return false;
        *static_cast<int16_t *>(k.target) = static_cast<int16_t>(v);
        return true;
    case value_kind::decimal32:
        if (!scan_number(p, 10, INT32_MIN, INT32_MAX, &v)) return false;
        *static_cast<int32_t *>(k.target) = static_cast<int32_t>(v);
        return true;
    case value_kind::word20:
        if (!scan_word(p, TIMEZONE_MAX, word)) return false;
        memcpy(k.target, word, strlen(word) + 1);
        return true;
    case value_kind::word40:
        if (!scan_word(p, KEPSFILE_MAX, word)) return false;
        memcpy(k.target, word, strlen(word) + 1);
        return true;
    case value_kind::word_any:
        if (!scan_word(p, INI_LINE_MAX, word)) return false;
        apply_greyscale(word);
        return true;
    }
    return false;
}

} // namespace

/*
 * ini_apply_line: applies one line of vx.ini. Comment lines ('#' first),
 * empty lines and lines without '=' are skipped; the key (all before the
 * first '=') is lowered, then every key is tried in turn. The three range
 * rules are applied after their key whether or not the line matched, and
 * a matched timezone sets TZ.
 */
void ini_apply_line(char *line)
{
    if (line[0] == '#' || strcmp(line, "\n") == 0) return;
    char *eq = strchr(line, '=');
    if (eq == nullptr) return;
    for (char *p = line; p < eq; ++p)
        *p = ascii_lower(*p);

    for (const ini_key &k : keys) {
        const char *value = match_key(line, k.key);
        bool matched = value != nullptr && apply_value(k, value);
        if (k.target == &vga_resolution && (vga_resolution < 0 || vga_resolution > 2))
            vga_resolution = 1;
        if (k.target == &nasa_checksum_type && (nasa_checksum_type < 1 || nasa_checksum_type > 4))
            nasa_checksum_type = 4;
        if (k.target == &win98_idledetect_workaround && win98_idledetect_workaround < 1)
            win98_idledetect_workaround = 1;
        if (k.target == timezone_setting && matched) {
            snprintf(tz_entry, sizeof tz_entry, "TZ=%s", timezone_setting);
            putenv(tz_entry);
        }
    }
}

/*
 * init_ini: reads vx.ini, when there is one, line by line (at most 119
 * characters at a time; a longer line is read in pieces, each taken as a
 * line of its own). Without the file every setting keeps its default.
 * Only a regular file is read, and only its first mebibyte.
 */
void init_ini()
{
    TRACE_MARK("inifil : init_ini");
    FILE *f = vx_fopen("vx.ini", "r");
    if (f == nullptr) return;
    /* A device or FIFO in its place is no settings file: ignored, as a
     * missing one is. */
    if (!is_regular_stream(f)) {
        fclose(f);
        return;
    }
    setvbuf(f, ini_stream_buffer, _IOFBF, sizeof ini_stream_buffer);
    char line[INI_LINE_MAX + 1];
    while (ftell(f) < INI_READ_MAX && fgets(line, sizeof line, f) != nullptr) ini_apply_line(line);
    fclose(f);
}
