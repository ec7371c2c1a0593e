/* fuzz_elements - the element readers of every format, in process (they
 * are pure functions of the text): the input is a whole element file.
 * Besides not crashing, hanging or tripping a sanitizer, they must keep
 * their promises: every set read lies in the ranges every reader checks;
 * messages stay short whatever the input echoes; a text read without a
 * fault reads the same with skip_bad; when skip_bad gets through a
 * text a strict read refuses, its first warning is that error; and a
 * second read of the same text gives the same sets, bit for bit, and the
 * same message (no state is kept from one text to the next). Every set
 * read becomes a VX.ORB record (as vxdb stores it) that the loader's
 * check and the model's guard accept, and the first one goes through the
 * pass finder as the report runs it, for a day from half a day after its
 * epoch over a fixed station, with the program's floating-point traps:
 * no trap, no failed check (records the finder is known to fail on,
 * finder_known.h, are left out). The same text read from a file
 * (read_element_file) reads the same, and so does the text handed over
 * in pieces of 1 to 31 bytes (as a pipe may bring it: the readers'
 * results never depend on where the pieces end); a two-line text reads
 * the same through read_tle_text; and every format has a name. */
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database.h"
#include "elements.h"
#include "finder_known.h"
#include "findaos.h"
#include "keplr.h"
#include "vxfiles.h"
#include "inprocess.h"
#include "zorvex.h"

namespace {

constexpr size_t MESSAGE_LENGTH_MAX = 1024;  /* far above any message with its echo cut to 60 */
constexpr double EPOCH_FIRST = 35839.0;      /* 1957-01-01 */
constexpr double EPOCH_END = 72385.0;        /* 2057-01-01 */
constexpr size_t PIECE_MAX = 31;             /* bytes of the largest piece a text is handed over in */

[[noreturn]] void finding(const char *what, const std::string &detail)
{
    fprintf(stderr, "fuzz_elements: %s: %s\n", what, detail.c_str());
    abort();
}

void check_set(const element_set &s)
{
    bool ok = !s.name.empty() && s.name.size() <= ELEMENT_NAME_MAX && s.catalog_number >= 1 &&
              s.catalog_number <= ELEMENT_CATALOG_MAX && s.mean_motion > 0.0 &&
              s.mean_motion <= ELEMENT_MAX_MEAN_MOTION && s.eccentricity >= 0.0 && s.eccentricity < 1.0 &&
              s.inclination >= 0.0 && s.inclination <= ELEMENT_MAX_INCLINATION && s.raan >= 0.0 &&
              s.raan <= ELEMENT_FULL_CIRCLE && s.arg_perigee >= 0.0 && s.arg_perigee <= ELEMENT_FULL_CIRCLE &&
              s.mean_anomaly >= 0.0 && s.mean_anomaly <= ELEMENT_FULL_CIRCLE &&
              s.mean_motion_dot >= -ELEMENT_MAX_MEAN_MOTION_DOT && s.mean_motion_dot <= ELEMENT_MAX_MEAN_MOTION_DOT &&
              std::isfinite(s.mean_motion_ddot) && std::isfinite(s.bstar) && s.epoch_mjd >= EPOCH_FIRST &&
              s.epoch_mjd < EPOCH_END && s.ephemeris_type >= 0 && s.ephemeris_type <= 9 && s.element_set_no >= 0 &&
              s.element_set_no <= 9999 && s.rev_at_epoch >= 0 && s.rev_at_epoch <= 999999999 &&
              (s.classification == 'U' || s.classification == 'C' || s.classification == 'S');
    if (!ok) finding("a set out of range was read", s.name);
}

/* The report's chain over the record: find_pass and the maximum
 * elevation, twice, with the traps on. */
sat_record sats[1];
station_record stations[1];
const model_tables TABLES{sats, sats + 1, sats, stations, stations + 1};
constexpr double STATION_LAT = 0.8984593357045795;  /* rad, 51.48 N */
constexpr double START_AFTER_EPOCH = 0.5;         /* days */
constexpr int WINDOW_DAYS = 1;
constexpr int CHAIN_STEPS = 3;

void run_finder(const element_set &set)
{
    sat_record rec = sat_from_element_set(set, "ab");
    if (!sat_slot_sound(&rec) || !sat_elements_usable(&rec))
        finding("a set read became a record the program refuses", set.name);
    double start = rec.epoch + START_AFTER_EPOCH;
    if (finder_known_failure(rec, start, WINDOW_DAYS, CHAIN_STEPS) != nullptr) return;
    set_model_tables(&TABLES);
    keplr_reset_memories();
    sats[0] = rec;
    memset(&stations[0], 0, sizeof stations[0]);
    stations[0].lat = STATION_LAT;
    process_1_station(&stations[0]);
    double t = start;
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    fuzz_input_begin();
    for (int k = 0; k < CHAIN_STEPS; ++k) {
        pass_found p = find_pass(&sats[0], &stations[0], t, WINDOW_DAYS, t == start);
        if (p.outcome == pass_outcome::pass) {
            (void)pass_max_elevation(&sats[0], &stations[0], p);
            t = p.los;
        } else if (p.outcome == pass_outcome::unconfirmed) {
            t = p.aos + SECOND_DAYS;
        } else {
            break;
        }
    }
    fuzz_input_end();
    fedisableexcept(FE_ALL_EXCEPT);
    set_model_tables(nullptr);
}

/* Whether two reads gave the same sets; `file` is the name the second
 * read knew the text by (null: the same name). */
bool same_sets(const std::vector<element_set> &a, const std::vector<element_set> &b, const std::string &file = "")
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        element_set q = b[i];
        if (!file.empty()) {
            if (q.file != file) return false;
            q.file = a[i].file;
        }
        if (!same_element_set(a[i], q)) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<element_set> strict, lenient;
    std::vector<std::string> warnings;
    std::string strict_message, lenient_message;
    fuzz_input_begin();
    bool strict_ok = read_element_text(text, "f", &strict, &warnings, &strict_message);
    element_read_options skip;
    skip.skip_bad = true;
    bool lenient_ok = read_element_text(text, "f", &lenient, &warnings, &lenient_message, skip);
    fuzz_input_end();

    for (const element_set &s : lenient) check_set(s);
    if (!lenient.empty()) run_finder(lenient.front());

    /* The piece size follows from the input, so that every size is met. */
    const size_t chunk = 1 + size % PIECE_MAX;
    for (bool skipping : {false, true}) {
        element_read_options o;
        o.skip_bad = skipping;
        std::vector<element_set> pieces;
        std::vector<std::string> piece_warnings;
        std::string piece_message;
        text_stream in(text, chunk);
        fuzz_input_begin();
        bool ok = read_element_stream(&in, "f", [&](element_set &&e) { pieces.push_back(std::move(e)); },
                                      &piece_warnings, &piece_message, o);
        fuzz_input_end();
        bool whole_ok = skipping ? lenient_ok : strict_ok;
        const std::string &whole_message = skipping ? lenient_message : strict_message;
        if (ok != whole_ok || (!ok && piece_message != whole_message) || !same_sets(skipping ? lenient : strict, pieces) ||
            piece_warnings != (skipping ? warnings : std::vector<std::string>{}))
            finding("the text read in pieces read differently", piece_message + " / " + whole_message);
    }

    element_format format = detect_element_format(text);
    const char *format_name = element_format_name(format);
    if (format_name == nullptr || format_name[0] == '\0') finding("a format without a name", "");
    static memory_file file;
    fclose(file.open(data, size));
    std::vector<element_set> from_file;
    std::string file_message;
    std::string path = "/proc/self/fd/" + std::to_string(file.descriptor());
    fuzz_input_begin();
    bool file_ok = read_element_file(path, &from_file, nullptr, &file_message);
    fuzz_input_end();
    if (file.contents() != text) finding("the file was changed", path);
    if (file_ok != strict_ok || (!file_ok && file_message.find(": ") == std::string::npos) ||
        !same_sets(strict, from_file, path))
        finding("the text read from its file read differently", file_message);
    if (format == element_format::tle && text.compare(0, 3, "\xEF\xBB\xBF") != 0) {
        std::vector<element_set> tle;
        std::string tle_message;
        fuzz_input_begin();
        bool tle_ok = read_tle_text(text, "f", &tle, &tle_message);
        fuzz_input_end();
        if (tle_ok != strict_ok || tle_message != strict_message || !same_sets(tle, strict))
            finding("read_tle_text read a two-line text differently", tle_message);
    }
    for (const std::string *m : {&strict_message, &lenient_message})
        if (m->size() > MESSAGE_LENGTH_MAX) finding("an overlong message", m->substr(0, 200));
    for (const std::string &w : warnings)
        if (w.size() > MESSAGE_LENGTH_MAX) finding("an overlong warning", w.substr(0, 200));
    if (strict_ok && (!lenient_ok || !warnings.empty() || !same_sets(strict, lenient)))
        finding("skip_bad changed a text read without a fault", strict_message);
    if (!strict_ok && lenient_ok && (warnings.empty() || warnings[0] != strict_message))
        finding("the first warning is not the error", strict_message);
    if (!lenient_ok && strict_ok) finding("skip_bad failed a text read without a fault", lenient_message);

    /* Without the checksum test a two-line text reads at least as well. */
    element_read_options unchecked = skip;
    unchecked.verify_checksums = false;
    std::vector<element_set> loose;
    std::string loose_message;
    fuzz_input_begin();
    bool loose_ok = read_element_text(text, "f", &loose, nullptr, &loose_message, unchecked);
    fuzz_input_end();
    for (const element_set &s : loose) check_set(s);
    if (strict_ok && (!loose_ok || !same_sets(strict, loose)))
        finding("a text read with checksums read differently without them", loose_message);

    std::vector<element_set> again;
    std::vector<std::string> again_warnings;
    std::string again_message;
    fuzz_input_begin();
    bool again_ok = read_element_text(text, "f", &again, &again_warnings, &again_message, skip);
    fuzz_input_end();
    /* The strict read leaves no warnings: all are the lenient read's. */
    if (again_ok != lenient_ok || again_message != lenient_message || !same_sets(again, lenient) ||
        again_warnings != warnings)
        finding("a second read gave another result", again_message);
    return 0;
}
