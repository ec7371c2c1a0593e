/*
 * keprfile - the satellite and station tables of a run and the loaders of
 * VX.ORB and VX.QTH. A loader reports what it found (a status and the
 * message that goes with it); the program decides what to do with it.
 */
#include "vxfiles.h"

#include <cstring>

#include "asserty.h"
#include "keplr.h"

sat_record *sat = nullptr;
station_record sta[MAXSTABOTH];

namespace {

constexpr size_t STREAM_BUFFER_SIZE = 4096;  /* stdio buffer of each data file */

const char *const ORB_MISSING = "Can't find the VX.ORB file.\n";
const char *const ORB_OTHER_VERSION = "VX.ORB file is from a different version of Vantorix.\n";
const char *const ORB_CORRUPT = "VX.ORB file appears to be corrupt.\n";
const char *const QTH_OTHER_VERSION = "VX.QTH file is from a different version of Vantorix.\n";
const char *const QTH_CORRUPT = "VX.QTH file appears to be corrupt.\n";

/* The buffers of the two streams: a run allocates nothing for them. */
char orb_stream_buffer[STREAM_BUFFER_SIZE];
char qth_stream_buffer[STREAM_BUFFER_SIZE];

/* Reads up to `size` bytes into `bytes`; returns how many were read. */
size_t read_bytes(FILE *f, unsigned char *bytes, size_t size) { return fread(bytes, 1, size, f); }

db_result loaded() { return db_result{db_status::ok, nullptr}; }
db_result failed(db_status status, const char *message) { return db_result{status, message}; }

} // namespace

/* init_reserved_slots: the reserved slots 0 and 1 stay cleared; no
 * program here carries their position routines. */
void init_reserved_slots() {}

/* init_sat_table: clears all slots of `sat`, then lets the reserved slots
 * be set up. */
void init_sat_table()
{
    for (int i = 0; i < MAXSAT; ++i) clear_sat(&sat[i]);
    init_reserved_slots();
}

db_result load_elements_stream(FILE *f, sat_record *table)
{
    /* A directory, FIFO or device in the file's place holds no database. */
    if (!is_regular_stream(f)) {
        fclose(f);
        return failed(db_status::corrupt, ORB_CORRUPT);
    }
    setvbuf(f, orb_stream_buffer, _IOFBF, sizeof orb_stream_buffer);

    char version[ORB_VERSION_SIZE + 1] = {};
    size_t got = read_bytes(f, reinterpret_cast<unsigned char *>(version), ORB_VERSION_SIZE);
    version[ORB_VERSION_SIZE] = '\0';
    /* A file may end at a record boundary (the later slots stay as they
     * were); one that ends inside a record is damaged. */
    bool cut_inside_record = false;
    if (got == ORB_VERSION_SIZE && memcmp(version, ORB_VERSION, ORB_VERSION_SIZE) == 0) {
        for (int i = 0; i < MAXSAT; ++i) {
            unsigned char b[ORB_RECORD_SIZE];
            size_t n = read_bytes(f, b, sizeof b);
            if (n != sizeof b) {
                cut_inside_record = n != 0;
                break;
            }
            decode_sat_stored(b, &table[i]);
        }
    } else if (got == ORB_VERSION_SIZE && memcmp(version, OLD_ORB_VERSION, ORB_VERSION_SIZE) == 0) {
        for (int i = 0; i < MAXSAT; ++i) {
            unsigned char old[OLD_ORB_RECORD_SIZE];
            size_t n = read_bytes(f, old, sizeof old);
            if (n != sizeof old) {
                cut_inside_record = n != 0;
                break;
            }
            convert_old_orb_record(old, &table[i]);
        }
    } else {
        fclose(f);
        return failed(db_status::other_version, ORB_OTHER_VERSION);
    }
    fclose(f);
    if (cut_inside_record) return failed(db_status::corrupt, ORB_CORRUPT);

    for (int i = 0; i < MAXSAT; ++i)
        if (!sat_slot_sound(&table[i])) return failed(db_status::corrupt, ORB_CORRUPT);
    return loaded();
}

db_result load_elements_file(sat_record *table)
{
    TRACE_MARK("keprfile : read_elements_file_0");
    FILE *f = vx_fopen("VX.ORB", "rb");
    if (f == nullptr) return failed(db_status::missing, ORB_MISSING);
    return load_elements_stream(f, table);
}

/* init_station_table: clears all station slots and builds the default
 * station "MYQTH" in slot 0. */
void init_station_table()
{
    for (int i = 0; i < MAXSTABOTH; ++i) fill_bytes(static_cast<long>(sizeof sta[i]), 0, &sta[i]);
    sta[0].lat = DEFAULT_STATION_LAT;
    sta[0].lon = DEFAULT_STATION_LON;
    sta[0].alt = DEFAULT_STATION_ALT;
    strcpy(sta[0].name, "MYQTH");
    process_1_station(&sta[0]);
}

/* The checks of slots 0..49 that follow every load, with or without a
 * file. */
static db_result check_stations(const station_record *table)
{
    for (int i = 0; i < MAXSTA; ++i)
        if (!station_slot_sound(&table[i])) return failed(db_status::corrupt, QTH_CORRUPT);
    return loaded();
}

db_result load_qth_stream(FILE *f, station_record *table)
{
    if (!is_regular_stream(f)) {
        fclose(f);
        return failed(db_status::corrupt, QTH_CORRUPT);
    }
    setvbuf(f, qth_stream_buffer, _IOFBF, sizeof qth_stream_buffer);
    char version[QTH_VERSION_SIZE + 1] = {};
    size_t got = read_bytes(f, reinterpret_cast<unsigned char *>(version), QTH_VERSION_SIZE);
    version[QTH_VERSION_SIZE] = '\0';
    if (got != QTH_VERSION_SIZE || strcmp(version, QTH_VERSION) != 0) {
        fclose(f);
        return failed(db_status::other_version, QTH_OTHER_VERSION);
    }
    bool cut_inside_record = false;
    for (int i = 0; i < MAXSTA; ++i) {
        unsigned char b[QTH_RECORD_SIZE];
        size_t n = read_bytes(f, b, sizeof b);
        if (n != sizeof b) {
            cut_inside_record = n != 0;
            break;
        }
        decode_station(b, &table[i]);
    }
    fclose(f);
    if (cut_inside_record) return failed(db_status::corrupt, QTH_CORRUPT);
    return check_stations(table);
}

db_result load_qth_file(station_record *table)
{
    TRACE_MARK("keprfile : read_qth_file_0");
    bool found_unopenable = false;
    FILE *f = vx_fopen_found("VX.qth", "rb", &found_unopenable);
    if (f != nullptr) return load_qth_stream(f, table);
    /* Only a missing file means "no station file": one that is there but
     * cannot be read would silently give passes for the wrong place. */
    if (found_unopenable) return failed(db_status::corrupt, QTH_CORRUPT);
    return check_stations(table);
}
