/*
 * fuzz_orb - the VX.ORB loader in process: the input is a whole file,
 * of either layout, read through load_elements_stream from a regular
 * file in memory into a cleared table.
 *
 * After any input: the status is the one the layout calls for (a
 * version neither layout has; a file that ends inside a record; a slot
 * that fails sat_slot_sound; else ok), with its message and only then;
 * every record read re-encodes to its bytes (the current layout) or to
 * the documented conversion of them (the old one), and the slots after
 * the last record stay cleared; the file is unchanged; a second load of
 * the same input gives the same status and the same table; and so does
 * load_elements_file, which finds the same bytes through VANTORIX under
 * a name in one of three cases. Every slot that loaded belongs to the
 * group "*", and one without group letters to "%". Without a file,
 * load_elements_file reports it missing.
 */
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <unistd.h>

#include "inprocess.h"
#include "vxfiles.h"

namespace {

constexpr const char *TARGET = "orb";
constexpr int16_t ATT_NONE = 32767;      /* "no attitude" */
constexpr int16_t ATT_NONE_ALT = 32766;  /* the other "no attitude" */
constexpr int OLD_OFF_PAIR_KEY = 138;    /* 0.85b: six pair keys, */
constexpr int OLD_OFF_PAIR_VALUE = 144;  /* six pair values, */
constexpr int OLD_OFF_GROUP = 150;       /* nine group bytes */
constexpr int OLD_PAIRS = 6;
constexpr int OLD_GROUP_BYTES = 9;
constexpr int ATT_FIELDS_END = 136;      /* after att_lat and att_lon */

sat_record first[MAXSAT], second[MAXSAT], by_name[MAXSAT], cleared;
/* The names the file is found under: the exact one, and others that
 * only the search without regard to case finds. */
const char *const NAMES[] = {"VX.ORB", "vx.orb", "Vx.OrB"};

void require(bool ok, const char *what, const std::string &detail = "")
{
    if (!ok) fuzz_violation(TARGET, what, detail);
}

int16_t get_i16(const unsigned char *p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

/* The record that the old-layout record `old` becomes, as the layout
 * documents it (vxfiles.h, convert_old_orb_record). */
void expected_conversion(const unsigned char *old, unsigned char *out)
{
    encode_sat_stored(&cleared, out);
    memcpy(out, old, ORB_OFF_PAIR_KEY);
    memcpy(out + ORB_OFF_PAIR_KEY, old + OLD_OFF_PAIR_KEY, OLD_PAIRS);
    memset(out + ORB_OFF_PAIR_KEY + OLD_PAIRS, 0xFF, OLD_PAIRS);
    memcpy(out + ORB_OFF_PAIR_VALUE, old + OLD_OFF_PAIR_VALUE, OLD_PAIRS);
    memset(out + ORB_OFF_PAIR_VALUE + OLD_PAIRS, old[OLD_OFF_PAIR_VALUE], OLD_PAIRS);
    memcpy(out + ORB_OFF_GROUP, old + OLD_OFF_GROUP, OLD_GROUP_BYTES);
    out[ORB_OFF_RESERVED_172] = 0;
    out[ORB_OFF_RESERVED_172 + 1] = 0;
    int16_t lat = get_i16(old + ORB_OFF_ATT_LAT), lon = get_i16(old + ORB_OFF_ATT_LON);
    if (lat != ATT_NONE && lat != ATT_NONE_ALT) {
        /* Tenths of a degree in 16-bit arithmetic: the product wraps. */
        auto tenths = [](int16_t v) { return static_cast<uint16_t>(static_cast<uint16_t>(v) * 10u); };
        uint16_t lat10 = tenths(lat), lon10 = tenths(lon);
        out[ORB_OFF_ATT_LAT] = static_cast<unsigned char>(lat10);
        out[ORB_OFF_ATT_LAT + 1] = static_cast<unsigned char>(lat10 >> 8);
        out[ORB_OFF_ATT_LON] = static_cast<unsigned char>(lon10);
        out[ORB_OFF_ATT_LON + 1] = static_cast<unsigned char>(lon10 >> 8);
    }
    static_assert(ORB_OFF_ATT_LON + 2 == ATT_FIELDS_END);
}

db_result load(memory_file &file, const uint8_t *data, size_t size, sat_record *table)
{
    for (int i = 0; i < MAXSAT; ++i) clear_sat(&table[i]);
    fuzz_input_begin();
    db_result r = load_elements_stream(file.open(data, size), table);
    fuzz_input_end();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("VANTORIX", fuzz_scratch_dir().c_str(), 1);
    clear_sat(&cleared);
    require(sat_slot_sound(&cleared), "a cleared slot fails the loader's check");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static memory_file file;
    db_result r = load(file, data, size, first);
    require(file.contents() == std::string(reinterpret_cast<const char *>(data), size), "the file was changed");

    /* What the layout calls for. */
    bool current = size >= ORB_VERSION_SIZE && memcmp(data, ORB_VERSION, ORB_VERSION_SIZE) == 0;
    bool old = size >= ORB_VERSION_SIZE && memcmp(data, OLD_ORB_VERSION, ORB_VERSION_SIZE) == 0;
    if (!current && !old) {
        require(r.status == db_status::other_version, "a foreign version was not reported as one");
    } else {
        size_t record = current ? ORB_RECORD_SIZE : OLD_ORB_RECORD_SIZE;
        size_t body = size - ORB_VERSION_SIZE;
        size_t whole = std::min(body / record, static_cast<size_t>(MAXSAT));
        bool cut = body < MAXSAT * record && body % record != 0;
        bool sound = true;
        for (int i = 0; i < MAXSAT; ++i) sound = sound && sat_slot_sound(&first[i]);
        db_status expected = cut || !sound ? db_status::corrupt : db_status::ok;
        require(r.status == expected, "the status is not the one the file calls for");

        for (size_t i = 0; i < MAXSAT; ++i) {
            unsigned char got[ORB_RECORD_SIZE], want[ORB_RECORD_SIZE];
            encode_sat_stored(&first[i], got);
            const uint8_t *rec = data + ORB_VERSION_SIZE + i * record;
            if (i >= whole) encode_sat_stored(&cleared, want);
            else if (current) memcpy(want, rec, ORB_RECORD_SIZE);
            else expected_conversion(rec, want);
            require(memcmp(got, want, sizeof got) == 0, "a slot does not hold its record", std::to_string(i));
            /* The working part of every slot stays as cleared. */
            constexpr size_t working = offsetof(sat_record, sm_axis);
            require(memcmp(reinterpret_cast<const char *>(&first[i]) + working,
                           reinterpret_cast<const char *>(&cleared) + working, sizeof(sat_record) - working) == 0,
                    "the loader touched a slot's working state", std::to_string(i));
        }
    }
    if (r.status == db_status::ok) {
        require(r.message == nullptr, "ok with a message");
    } else {
        require(r.message != nullptr && r.message[0] != '\0', "a failure without a message");
        const char *word = r.status == db_status::other_version ? "different version" : "corrupt";
        require(r.status != db_status::missing && strstr(r.message, word) != nullptr &&
                    strncmp(r.message, "VX.ORB", 6) == 0,
                "the message does not say what was found", r.message);
    }

    if (r.status == db_status::ok)
        for (const sat_record &s : first)
            require(sat_in_group(s.group, "*") && (s.group[0] != '\0' || sat_in_group(s.group, "%")),
                    "a slot outside the groups every slot is in", s.name);

    /* The program's own table, set up as at its start: every slot cleared. */
    sat = second;
    init_sat_table();
    sat = nullptr;
    for (const sat_record &s : second) require(memcmp(&s, &cleared, sizeof s) == 0, "init_sat_table left a slot uncleared");

    db_result again = load(file, data, size, second);
    require(again.status == r.status && again.message == r.message, "a second load gave another result");
    require(memcmp(first, second, sizeof first) == 0, "a second load gave another table");

    const char *name = NAMES[size % 3];
    for (const char *n : NAMES) unlink((fuzz_scratch_dir() + "/" + n).c_str());
    if (size == 0) {
        /* No file: missing, with its message. */
        db_result none = load_elements_file(by_name);
        require(none.status == db_status::missing && none.message != nullptr, "no VX.ORB was not missing");
        return 0;
    }
    fuzz_write_file(fuzz_scratch_dir() + "/" + name, data, size);
    for (int i = 0; i < MAXSAT; ++i) clear_sat(&by_name[i]);
    fuzz_input_begin();
    db_result found = load_elements_file(by_name);
    fuzz_input_end();
    require(found.status == r.status && found.message == r.message && memcmp(first, by_name, sizeof first) == 0,
            "the file found by name loaded differently", name);
    return 0;
}
