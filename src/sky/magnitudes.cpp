/*
 * magnitudes - standard magnitudes from observers' lists and the OMM
 * parameter names that carry one. Contracts in magnitudes.h.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "elements.h"
#include "magnitudes.h"
#include "textparse.h"

namespace {

using vx::excerpt;
using vx::trim;

bool same_nocase(const std::string &a, const char *b)
{
    size_t n = 0;
    while (b[n] != '\0') ++n;
    return vx::same_name_nocase(a.data(), a.size(), b, n);
}

bool any_of_names(const std::string &name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (same_nocase(name, n)) return true;
    return false;
}

/* Header names of the two columns. */
bool is_catalog_name(const std::string &n)
{
    return any_of_names(n, {"NORAD_CAT_ID", "NORAD", "NORAD_ID", "NORAD_NUMBER", "CATNR", "CAT_NR", "CATNO",
                            "CATALOG_NUMBER", "CATALOGUE_NUMBER", "SATNUM", "SSC"});
}
bool is_magnitude_name(const std::string &n)
{
    return any_of_names(n, {"STD_MAG", "STDMAG", "MAG", "MAGNITUDE", "STANDARD_MAG", "STANDARD_MAGNITUDE",
                            "STD_MAGNITUDE", "INTRINSIC_MAG", "INTRINSIC_MAGNITUDE"});
}

/* The fields of a line (its comment already cut): by commas, semicolons
 * or tabs when it holds one, else by runs of blanks. False for a quoted
 * field that does not close. */
bool split_fields(const std::string &line, std::vector<std::string> *fields)
{
    fields->clear();
    bool delimited = line.find_first_of(",;\t") != std::string::npos;
    if (!delimited) {
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && vx::is_space(line[i])) ++i;
            size_t j = i;
            while (j < line.size() && !vx::is_space(line[j])) ++j;
            if (j > i) fields->push_back(line.substr(i, j - i));
            i = j;
        }
        return true;
    }
    std::string cur;
    size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\r')) ++i;
        cur.clear();
        if (i < line.size() && line[i] == '"') {
            ++i;
            for (;;) {
                if (i >= line.size()) return false;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        cur += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cur += line[i++];
            }
            while (i < line.size() && line[i] != ',' && line[i] != ';' && line[i] != '\t') {
                if (!vx::is_space(line[i])) return false;
                ++i;
            }
        } else {
            while (i < line.size() && line[i] != ',' && line[i] != ';' && line[i] != '\t') cur += line[i++];
        }
        fields->push_back(trim(cur));
        if (i >= line.size()) return true;
        ++i;  /* the separator */
    }
}

/* A catalogue number of the list: digits or Alpha-5; 0 for none. */
uint64_t catalog_of(const std::string &field)
{
    if (!field.empty() && field.size() <= 9 && vx::all_digits(field)) {
        uint64_t n = std::stoull(field);
        return n <= ELEMENT_CATALOG_MAX ? n : 0;
    }
    if (field.size() == 5 && !vx::all_digits(field)) return tle_catalog_number(field);
    return 0;
}

std::string where(const std::string &file, int line) { return file + ":" + std::to_string(line) + ": "; }

} // namespace

bool magnitude_table::find(uint64_t catalog_number, double *std_mag) const
{
    auto it = std::lower_bound(entries_.begin(), entries_.end(), catalog_number,
                               [](const std::pair<uint64_t, double> &e, uint64_t n) { return e.first < n; });
    if (it == entries_.end() || it->first != catalog_number) return false;
    *std_mag = it->second;
    return true;
}

void magnitude_table::put(uint64_t catalog_number, double std_mag)
{
    auto it = std::lower_bound(entries_.begin(), entries_.end(), catalog_number,
                               [](const std::pair<uint64_t, double> &e, uint64_t n) { return e.first < n; });
    if (it != entries_.end() && it->first == catalog_number)
        it->second = std_mag;
    else
        entries_.insert(it, {catalog_number, std_mag});
}

bool parse_standard_magnitude(const std::string &text, double *std_mag, std::string *what)
{
    double m = 0.0;
    if (!vx::parse_decimal(text, &m)) {
        if (what) *what = "magnitude \"" + excerpt(trim(text)) + "\" is not a number";
        return false;
    }
    if (!(m >= STD_MAG_MIN && m <= STD_MAG_MAX)) {
        if (what) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "magnitude %g out of range -15 to 30", m);
            *what = buf;
        }
        return false;
    }
    *std_mag = m;
    return true;
}

bool omm_magnitude_parameter(const std::string &name)
{
    std::string n = trim(name);
    const std::string prefix = "USER_DEFINED_";
    if (n.size() > prefix.size() && vx::same_name_nocase(n.data(), prefix.size(), prefix.data(), prefix.size()))
        n = n.substr(prefix.size());
    return any_of_names(n, {"STD_MAG", "STDMAG", "STANDARD_MAG", "STANDARD_MAGNITUDE", "STD_MAGNITUDE",
                            "INTRINSIC_MAG", "INTRINSIC_MAGNITUDE"});
}

bool read_magnitude_text(const std::string &text, const std::string &file, magnitude_table *table,
                         std::vector<std::string> *warnings, std::string *message,
                         const magnitude_read_options &options)
{
    if (options.catalog_field < 1 || options.magnitude_field < 1 || options.catalog_field == options.magnitude_field) {
        if (message) *message = file + ": the catalogue number and the magnitude need two different fields";
        return false;
    }
    if (int bad = vx::long_line(text, MAGNITUDE_LINE_MAX)) {
        if (message) *message = where(file, bad) + "line longer than 4096 characters";
        return false;
    }
    size_t cat_field = static_cast<size_t>(options.catalog_field - 1);
    size_t mag_field = static_cast<size_t>(options.magnitude_field - 1);
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::map<uint64_t, std::pair<double, int>> read;  /* magnitude and line, of this file only */
    std::vector<std::string> skipped;
    std::vector<std::string> fields;
    bool first = true;
    for (int number = 1; pos < text.size(); ++number) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        if (vx::is_blank(line)) continue;
        if (!split_fields(line, &fields)) {
            if (message) *message = where(file, number) + "a quoted field does not close";
            return false;
        }
        std::string cat_text = cat_field < fields.size() ? fields[cat_field] : "";
        if (first) {
            first = false;
            if (catalog_of(cat_text) == 0) {
                /* A header row names the columns. */
                size_t c = fields.size(), m = fields.size();
                for (size_t i = 0; i < fields.size(); ++i) {
                    if (c == fields.size() && is_catalog_name(fields[i])) c = i;
                    else if (m == fields.size() && is_magnitude_name(fields[i])) m = i;
                }
                if (c == fields.size() || m == fields.size()) {
                    if (message)
                        *message = where(file, number) + "\"" + excerpt(cat_text) +
                                   "\" is not a catalogue number, and the line is no header naming a catalogue "
                                   "number and a magnitude column";
                    return false;
                }
                cat_field = c;
                mag_field = m;
                continue;
            }
        }
        uint64_t cat = catalog_of(cat_text);
        if (cat == 0) {
            if (message) *message = where(file, number) + "\"" + excerpt(cat_text) + "\" is not a catalogue number";
            return false;
        }
        if (mag_field >= fields.size()) continue;
        const std::string &mag_text = fields[mag_field];
        if (mag_text.empty() || mag_text == "-" || mag_text == "?") continue;
        double mag = 0.0;
        std::string what;
        if (!parse_standard_magnitude(mag_text, &mag, &what)) {
            double any = 0.0;
            if (vx::parse_decimal(mag_text, &any)) {
                skipped.push_back(where(file, number) + what + ": left out");
                continue;
            }
            if (message) *message = where(file, number) + what;
            return false;
        }
        auto [it, fresh] = read.try_emplace(cat, mag, number);
        if (!fresh && it->second.first != mag)
            skipped.push_back(where(file, number) + "catalogue number " + std::to_string(cat) + " given again with " +
                              "another magnitude (line " + std::to_string(it->second.second) +
                              " has it): this line is left out");
    }
    for (const auto &[cat, value] : read) table->put(cat, value.first);
    if (warnings) warnings->insert(warnings->end(), skipped.begin(), skipped.end());
    return true;
}

bool read_magnitude_file(const std::string &path, magnitude_table *table, std::vector<std::string> *warnings,
                         std::string *message, const magnitude_read_options &options)
{
    std::string bytes;
    if (!read_text_input(path, MAGNITUDE_FILE_MAX, &bytes, message)) return false;
    return read_magnitude_text(bytes, path, table, warnings, message, options);
}
