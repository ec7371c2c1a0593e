/*
 * fuzz_qth - the VX.QTH loader in process: the input is a whole file,
 * read through load_qth_stream from a regular file in memory into the
 * program's station table, set up as the program sets it up.
 *
 * After any input: the status is the one the file calls for (a version
 * other than "0.80" and a NUL; a file that ends inside a record; a slot
 * of the first 50 that fails station_slot_sound; else ok), with its
 * message and only then; every record read re-encodes to its bytes, the
 * slots after the last record keep their start-up contents and the five
 * slots beyond VX.QTH's are never touched; the file is unchanged; a
 * second load gives the same result, and so does load_qth_file, which
 * finds the same bytes through VANTORIX under a name in one of three
 * cases (without a file, it keeps the table and reports ok); and every
 * station of a table that loaded serves the model's
 * views without a floating-point trap (the promise of
 * station_slot_sound).
 */
#include <algorithm>
#include <cfenv>
#include <cstring>
#include <string>
#include <unistd.h>

#include "inprocess.h"
#include "keplr.h"
#include "vxfiles.h"

namespace {

constexpr const char *TARGET = "qth";
constexpr double VIEW_TIME = 60000.3;  /* MJD of the views of the loaded stations */

station_record start_table[MAXSTABOTH], first[MAXSTABOTH];
/* The names the file is found under: the one the program asks for, and
 * others that only the search without regard to case finds. */
const char *const NAMES[] = {"VX.qth", "VX.QTH", "vx.Qth"};
sat_record probe_sat[1];

void require(bool ok, const char *what, const std::string &detail = "")
{
    if (!ok) fuzz_violation(TARGET, what, detail);
}

db_result load(memory_file &file, const uint8_t *data, size_t size)
{
    init_station_table();
    fuzz_input_begin();
    db_result r = load_qth_stream(file.open(data, size), sta);
    fuzz_input_end();
    return r;
}

/* The views the program takes of a station: the height above its
 * horizon plane and the elevation, with the traps the program sets. */
void view_every_station()
{
    model_tables tables{probe_sat, probe_sat + 1, probe_sat, sta, sta + MAXSTABOTH};
    set_model_tables(&tables);
    keplr_reset_memories();
    for (int i = 0; i < MAXSTA; ++i) {
        double z = 0.0, el = 0.0, range = 0.0;
        feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
        fuzz_input_begin();
        _1_sat_time_to_topoZ(VIEW_TIME + i * 0.01, &probe_sat[0], &sta[i], &z);
        _1_sat_time_to_topo(VIEW_TIME + i * 0.01, &probe_sat[0], &sta[i], nullptr, &el, &range);
        fuzz_input_end();
        fedisableexcept(FE_ALL_EXCEPT);
        require(std::isfinite(z) && std::isfinite(el) && std::isfinite(range), "a sound station gave a view that is not finite",
                std::to_string(i));
    }
    set_model_tables(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("VANTORIX", fuzz_scratch_dir().c_str(), 1);
    init_station_table();
    memcpy(start_table, sta, sizeof start_table);
    sat_record &s = probe_sat[0];
    clear_sat(&s);
    strcpy(s.name, "PROBE");
    s.epoch = 60000.0;
    s.mean_motion = 15.5;
    s.inclination = 0.9;
    s.eccentricity = 0.001;
    s.arg_perigee = 1.0;
    s.raan = 2.0;
    s.mean_anomaly = 3.0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static memory_file file;
    db_result r = load(file, data, size);
    memcpy(first, sta, sizeof first);
    require(file.contents() == std::string(reinterpret_cast<const char *>(data), size), "the file was changed");

    bool version = size >= QTH_VERSION_SIZE && memcmp(data, QTH_VERSION "\0", QTH_VERSION_SIZE) == 0;
    if (!version) {
        require(r.status == db_status::other_version, "a foreign version was not reported as one");
        require(memcmp(first, start_table, sizeof first) == 0, "a refused version changed the table");
    } else {
        size_t body = size - QTH_VERSION_SIZE;
        size_t whole = std::min(body / QTH_RECORD_SIZE, static_cast<size_t>(MAXSTA));
        bool cut = body < MAXSTA * static_cast<size_t>(QTH_RECORD_SIZE) && body % QTH_RECORD_SIZE != 0;
        bool sound = true;
        for (int i = 0; i < MAXSTA; ++i) sound = sound && station_slot_sound(&first[i]);
        require(r.status == (cut || !sound ? db_status::corrupt : db_status::ok),
                "the status is not the one the file calls for");
        for (size_t i = 0; i < MAXSTABOTH; ++i) {
            unsigned char got[QTH_RECORD_SIZE];
            encode_station(&first[i], got);
            if (i < whole) {
                require(memcmp(got, data + QTH_VERSION_SIZE + i * QTH_RECORD_SIZE, sizeof got) == 0,
                        "a slot does not hold its record", std::to_string(i));
            } else {
                require(memcmp(&first[i], &start_table[i], sizeof first[i]) == 0,
                        "a slot after the last record changed", std::to_string(i));
            }
        }
    }
    if (r.status == db_status::ok) {
        require(r.message == nullptr, "ok with a message");
        view_every_station();
    } else {
        require(r.message != nullptr && r.message[0] != '\0', "a failure without a message");
        const char *word = r.status == db_status::other_version ? "different version" : "corrupt";
        require(r.status != db_status::missing && strstr(r.message, word) != nullptr &&
                    strncmp(r.message, "VX.QTH", 6) == 0,
                "the message does not say what was found", r.message);
    }

    db_result again = load(file, data, size);
    require(again.status == r.status && again.message == r.message, "a second load gave another result");
    require(memcmp(first, sta, sizeof first) == 0, "a second load gave another table");

    const char *name = NAMES[size % 3];
    for (const char *n : NAMES) unlink((fuzz_scratch_dir() + "/" + n).c_str());
    if (size == 0) {
        /* No file: the table as it was, and ok. */
        init_station_table();
        db_result none = load_qth_file(sta);
        require(none.status == db_status::ok && memcmp(sta, start_table, sizeof start_table) == 0,
                "no VX.QTH changed the table or failed");
        return 0;
    }
    fuzz_write_file(fuzz_scratch_dir() + "/" + name, data, size);
    init_station_table();
    fuzz_input_begin();
    db_result found = load_qth_file(sta);
    fuzz_input_end();
    require(found.status == r.status && found.message == r.message && memcmp(first, sta, sizeof first) == 0,
            "the file found by name loaded differently", name);
    return 0;
}
