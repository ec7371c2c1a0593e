/*
 * fuzz_stations - the station list reader in process: the input is a
 * whole list, read by read_station_text after one station already in
 * the vector (whose name the list may not take again).
 *
 * After any input: the station before stays first and untouched; a
 * failure has a message "f:LINE: ..." or "f: no station in the list"; a
 * list read adds stations that keep the list's rules (a name of 1 to 19
 * characters of UTF-8 without control characters or surrounding blanks,
 * no two names equal with the case of ASCII letters ignored, coordinates
 * and height in range, lines in order) and whose model record passes the
 * VX.QTH check, station_slot_sound; the same stations written back with
 * every digit ("%.17g") read again to the same names and the same bits;
 * a second read of the input gives the same result; and so does
 * read_station_file on the same bytes in a file.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "inprocess.h"
#include "stations.h"
#include "utf8.h"
#include "vxfiles.h"

namespace {

constexpr const char *TARGET = "stations";
constexpr const char *FILE_NAME = "f";

void require(bool ok, const char *what, const std::string &detail = "")
{
    if (!ok) fuzz_violation(TARGET, what, detail);
}

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

station_site sentinel()
{
    return station_site{"KEEP", 1.0, 2.0, 3.0, "elsewhere", 7};
}

bool same_site(const station_site &a, const station_site &b)
{
    return a.name == b.name && double_bits(a.lat_deg) == double_bits(b.lat_deg) &&
           double_bits(a.lon_deg) == double_bits(b.lon_deg) && double_bits(a.height_m) == double_bits(b.height_m);
}

bool read(const std::string &text, std::vector<station_site> *sites, std::string *message)
{
    sites->assign(1, sentinel());
    fuzz_input_begin();
    bool ok = read_station_text(text, FILE_NAME, sites, message);
    fuzz_input_end();
    return ok;
}

void check_site(const station_site &s, long previous_line)
{
    require(!s.name.empty() && vx::utf8_valid(s.name) && vx::utf8_length(s.name) <= STATION_NAME_MAX,
            "a name of the wrong length, or not UTF-8", s.name);
    for (char c : s.name)
        require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a name with a control character");
    require(!is_blank_byte(s.name.front()) && !is_blank_byte(s.name.back()), "a name with blanks around it", s.name);
    require(s.name.find(',') == std::string::npos && s.name.find('#') == std::string::npos,
            "a name holding a separator or comment", s.name);
    require(std::fabs(s.lat_deg) <= 90.0 && std::fabs(s.lon_deg) <= 180.0 && s.height_m >= STATION_MIN_HEIGHT &&
                s.height_m <= STATION_MAX_HEIGHT,
            "a station out of range", s.name);
    require(s.file == FILE_NAME && s.line > previous_line, "a station with the wrong place", s.name);
    station_record rec = station_from_site(s);
    require(station_slot_sound(&rec), "a station the VX.QTH check refuses", s.name);
    /* The record holds as many whole characters as fit in its 19 bytes. */
    require(std::string(rec.name) == s.name.substr(0, vx::utf8_cut(s.name, STATION_RECORD_NAME_BYTES)),
            "the record's name is not the station's", s.name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<station_site> sites;
    std::string message;
    bool ok = read(text, &sites, &message);
    require(!sites.empty() && same_site(sites[0], sentinel()) && sites[0].file == "elsewhere" && sites[0].line == 7,
            "the station already there was changed");
    if (!ok) {
        require(message.rfind(std::string(FILE_NAME) + ":", 0) == 0 && message.size() > 3,
                "a failure without a message naming the list", message);
    } else {
        require(sites.size() > 1, "a list read without a station");
        std::string twice;
        require(check_station_names(sites, &twice), "two stations of one name were read", twice);
        long line = 0;
        /* A first line of its own: a name may begin with the bytes of a
         * byte-order mark, which only the list's start drops. */
        std::string written = "# written back\n";
        for (size_t i = 1; i < sites.size(); ++i) {
            check_site(sites[i], line);
            line = sites[i].line;
            char b[160];
            snprintf(b, sizeof b, ", %.17g, %.17g, %.17g\n", sites[i].lat_deg, sites[i].lon_deg, sites[i].height_m);
            written += sites[i].name + b;
        }
        std::vector<station_site> back;
        std::string back_message;
        require(read(written, &back, &back_message), "the stations written back were refused", back_message);
        require(back.size() == sites.size(), "the stations written back read as another count");
        for (size_t i = 1; i < sites.size(); ++i)
            require(same_site(back[i], sites[i]), "a station written back read differently", sites[i].name);
    }

    std::vector<station_site> again;
    std::string again_message;
    bool again_ok = read(text, &again, &again_message);
    require(again_ok == ok && (ok || again_message == message), "a second read gave another result");
    require(again.size() == sites.size(), "a second read gave another count");
    for (size_t i = 0; i < sites.size(); ++i) require(same_site(again[i], sites[i]), "a second read gave other stations");

    static memory_file file;
    fclose(file.open(data, size));
    std::string path = "/proc/self/fd/" + std::to_string(file.descriptor());
    /* After the same station, as its name may come again in the list. */
    std::vector<station_site> from_file(1, sentinel());
    std::string file_message;
    fuzz_input_begin();
    bool file_ok = read_station_file(path, &from_file, &file_message);
    fuzz_input_end();
    require(file.contents() == text, "the file was changed", path);
    require(file_ok == ok && from_file.size() == sites.size(), "the list read from its file read differently",
            file_message);
    for (size_t i = 1; i < from_file.size(); ++i)
        require(same_site(from_file[i], sites[i]) && from_file[i].file == path, "a station read from the file differs",
                from_file[i].name);
    return 0;
}
