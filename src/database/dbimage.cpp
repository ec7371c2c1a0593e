/*
 * dbimage - whole VX.ORB and VX.QTH files: encoding, and decoding with
 * the checks of the program's loaders.
 */
#include "database.h"

#include <cstring>

namespace {


// The length is tested before memcmp, so an empty or short input is simply no match and is never
// read past its end. Only the leading `size` bytes count; whatever follows them is ignored.
bool has_version(std::string_view bytes, const char *version, size_t size)
{
    return bytes.size() >= size && memcmp(bytes.data(), version, size) == 0;
}

// Its result is false on every call, so a check can set the message and leave its function in one
// return statement. An earlier message is replaced, not extended.
bool fail(const std::string &name, const std::string &what, std::string *message)
{
    *message = name + ": " + what;
    return false;
}

// The length must match exactly: a longer file is refused as well as a cut one. The decoders call
// this before their loops because record_at does no bounds check of its own.
bool size_is(std::string_view bytes, long expected, const std::string &name, const char *what, std::string *message)
{
    if (bytes.size() == static_cast<size_t>(expected)) return true;
    return fail(name,
                std::string("a ") + what + " file holds " + std::to_string(expected) + " bytes, this one " +
                    std::to_string(bytes.size()),
                message);
}

// Slot 0 starts right after the version text. The pointer leads into the caller's bytes, so it is
// good only as long as they are.
const unsigned char *record_at(std::string_view bytes, int version_size, int record_size, int i)
{
    return reinterpret_cast<const unsigned char *>(bytes.data()) + version_size + i * record_size;
}

} // namespace

database_kind kind_of_database(std::string_view bytes)
{
    // Only the version text decides the kind, so a truncated file is still recognised here and the
    // decoder can then report its wrong size.
    if (has_version(bytes, ORB_VERSION, ORB_VERSION_SIZE)) return database_kind::orb;
    if (has_version(bytes, OLD_ORB_VERSION, ORB_VERSION_SIZE)) return database_kind::old_orb;
    /* The station file's version text includes its NUL. */
    if (has_version(bytes, QTH_VERSION, QTH_VERSION_SIZE)) return database_kind::qth;
    return database_kind::unknown;
}

std::vector<sat_record> cleared_sat_table()
{
    std::vector<sat_record> table(MAXSAT);
    for (sat_record &s : table) clear_sat(&s);
    return table;
}

std::string encode_orb_image(const std::vector<sat_record> &table)
{
    std::string bytes(static_cast<size_t>(ORB_FILE_SIZE), '\0');
    memcpy(bytes.data(), ORB_VERSION, ORB_VERSION_SIZE);
    sat_record cleared;
    clear_sat(&cleared);
    for (int i = 0; i < MAXSAT; ++i) {
        // The file always gets MAXSAT slots: with a table of 3 records, slots 0 to 2 come from it
        // and 3 to 199 from `cleared`. Records past slot 199 are dropped.
        const sat_record &s = static_cast<size_t>(i) < table.size() ? table[static_cast<size_t>(i)] : cleared;
        encode_sat_stored(&s, reinterpret_cast<unsigned char *>(bytes.data()) + ORB_VERSION_SIZE + i * ORB_RECORD_SIZE);
    }
    return bytes;
}

// A wrong version or size returns before `table` is touched. A damaged slot is found only after
// the table has been replaced, so on that failure it holds the slots decoded so far.
bool decode_orb_image(std::string_view bytes, const std::string &name, std::vector<sat_record> *table,
                      std::string *message, bool require_sound)
{
    database_kind kind = kind_of_database(bytes);
    if (kind == database_kind::orb) {
        if (!size_is(bytes, ORB_FILE_SIZE, name, "VX.ORB", message)) return false;
    } else if (kind == database_kind::old_orb) {
        if (!size_is(bytes, OLD_ORB_FILE_SIZE, name, "VX.ORB " OLD_ORB_VERSION, message)) return false;
    } else {
        return fail(name, "not a VX.ORB file (layout " ORB_VERSION " or " OLD_ORB_VERSION ")", message);
    }
    *table = cleared_sat_table();
    for (int i = 0; i < MAXSAT; ++i) {
        sat_record *s = &(*table)[static_cast<size_t>(i)];
        // Both layouts have a version text of the same length; only the record size and the
        // decoding differ.
        if (kind == database_kind::orb) decode_sat_stored(record_at(bytes, ORB_VERSION_SIZE, ORB_RECORD_SIZE, i), s);
        else convert_old_orb_record(record_at(bytes, ORB_VERSION_SIZE, OLD_ORB_RECORD_SIZE, i), s);
        if (require_sound && !sat_slot_sound(s))
            return fail(name, "slot " + std::to_string(i) + " is damaged (kind, epoch or group field)", message);
    }
    return true;
}

std::string encode_qth_image(const std::vector<station_record> &stations)
{
    std::string bytes(static_cast<size_t>(QTH_FILE_SIZE), '\0');
    memcpy(bytes.data(), QTH_VERSION, QTH_VERSION_SIZE);
    // Of 60 stations the first 50 are written; with fewer than 50, the remaining slots keep the
    // zero bytes from the string's construction.
    for (size_t i = 0; i < stations.size() && i < static_cast<size_t>(MAXSTA); ++i)
        encode_station(&stations[i],
                       reinterpret_cast<unsigned char *>(bytes.data()) + QTH_VERSION_SIZE + i * QTH_RECORD_SIZE);
    return bytes;
}

bool decode_qth_image(std::string_view bytes, const std::string &name, std::vector<station_record> *stations,
                      std::string *message, bool require_sound)
{
    if (kind_of_database(bytes) != database_kind::qth)
        return fail(name, "not a VX.QTH file (version " QTH_VERSION ")", message);
    if (!size_is(bytes, QTH_FILE_SIZE, name, "VX.QTH", message)) return false;
    // The result has exactly MAXSTA records, not the MAXSTABOTH of `sta`, whatever the vector held
    // before.
    stations->assign(MAXSTA, station_record{});
    for (int i = 0; i < MAXSTA; ++i) {
        station_record *s = &(*stations)[static_cast<size_t>(i)];
        decode_station(record_at(bytes, QTH_VERSION_SIZE, QTH_RECORD_SIZE, i), s);
        if (require_sound && !station_slot_sound(s))
            return fail(name, "station slot " + std::to_string(i) + " is damaged", message);
    }
    return true;
}

bool read_database_file(const std::string &path, std::string *bytes, std::string *message)
{
    return read_text_input(path, DATABASE_FILE_MAX, bytes, message);
}
