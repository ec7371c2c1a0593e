/*
 * stationdesc - station lists with what each station can do (contracts
 * in stationdesc.h). The four leading fields of each line go to the
 * station list's own reader, so that the two formats can never disagree
 * on them.
 */
#include "stationdesc.h"

#include <cstddef>
#include <cstdio>
#include <map>

#include "elements.h"
#include "selection.h"
#include "textlines.h"
#include "textparse.h"

namespace {

// Reads station lists whose lines may carry KEY=VALUE fields after the first four. The leading
// fields are gathered into a second text with the same line numbering, while the keys are parsed
// at once and stored by line number. The station list reader then runs over that text, and its
// sites are joined to the stored keys through their line numbers. Stations are appended to the
// caller's list after everything has parsed, so a failure leaves that list as it was.
constexpr size_t LEADING_FIELDS = 4;  /* name, latitude, longitude, height */
constexpr char COMMENT_CHAR = '#';
constexpr double MAX_ELEVATION = 90.0;

/* The comma-separated fields of `text`, each trimmed. */
std::vector<std::string> split_fields(std::string_view text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // Empty fields are kept: "a,,b" gives three fields, and an empty text gives one.
        std::string_view f = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        fields.push_back(vx::trim(std::string(f)));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

/* read_number: a decimal value within [low, high]. */
bool read_number(const std::string &key, const std::string &value, double low, double high, double *out,
                 std::string *what)
{
    double v = 0.0;
    // The negated range test also refuses NaN.
    if (!vx::parse_decimal(value, &v) || !(v >= low && v <= high)) {
        char range[80];
        // Starts with the quote that closes the value, as in: min_el: "95" is not a number -90 to
        // 90.
        snprintf(range, sizeof range, "\" is not a number %g to %g", low, high);
        *what = key + ": \"" + excerpt(value) + range;
        return false;
    }
    *out = v;
    return true;
}

/* The KEY=VALUE fields of one line (those after the fourth) into *d. */
bool read_keys(const std::vector<std::string> &fields, station_desc *d, std::string *what)
{
    std::map<std::string, bool> seen;
    std::string list;          /* the key whose list the fields go on with, or empty */
    std::vector<std::string> mask_pairs;
    for (size_t i = LEADING_FIELDS; i < fields.size(); i++) {
        const std::string &f = fields[i];
        size_t eq = f.find('=');
        if (eq == std::string::npos) {
            // A field without "=" continues the list opened by the key before it: "sats=A, B"
            // arrives as "sats=A" and "B". With no list open it is an error.
            if (list.empty()) {
                /* The fifth field: most likely a list of another form. */
                *what = (i == LEADING_FIELDS ? std::string("expected 4 fields \"name, latitude, longitude, height\", "
                                                           "then KEY=VALUE fields: ")
                                             : std::string()) +
                        "field " + std::to_string(i + 1) + " \"" + excerpt(f) + "\" is not KEY=VALUE";
                return false;
            }
            // Only mask and sats ever open a list, so the other case must be sats.
            if (list == "mask") mask_pairs.push_back(f);
            else d->sats.push_back(f);
            continue;
        }
        std::string key = vx::trim(f.substr(0, eq));
        std::string value = vx::trim(f.substr(eq + 1));
        if (seen[key]) {
            *what = key + " given twice";
            return false;
        }
        seen[key] = true;
        // Any new key closes the open list, so in "sats=A, setup=60, B" the field B is refused.
        list.clear();
        if (key == "antennas") {
            // The digit and length tests come before std::stoi, which would throw on text that is
            // not a number or does not fit an int.
            if (!vx::all_digits(value) || value.size() > 2 || std::stoi(value) < 1 ||
                std::stoi(value) > STATION_ANTENNAS_MAX) {
                *what = "antennas: \"" + excerpt(value) + "\" is not a whole number 1 to " +
                        std::to_string(STATION_ANTENNAS_MAX);
                return false;
            }
            d->antennas = std::stoi(value);
        } else if (key == "mask") {
            list = key;
            mask_pairs.push_back(value);
        } else if (key == "min_el") {
            if (!read_number(key, value, -MAX_ELEVATION, MAX_ELEVATION, &d->min_el_deg, what)) return false;
            // A separate flag is needed because every value in the range, 0 included, is a valid
            // setting.
            d->has_min_el = true;
        } else if (key == "setup") {
            if (!read_number(key, value, 0.0, STATION_SETUP_MAX_S, &d->setup_s, what)) return false;
        } else if (key == "sats") {
            list = key;
            d->sats.push_back(value);
        } else {
            *what = "unknown key \"" + excerpt(key) + "\" (antennas, mask, min_el, setup, sats)";
            return false;
        }
    }
    if (!mask_pairs.empty()) {
        std::string text;
        // Splitting the line removed the commas between the pairs, so they are put back before the
        // mask is parsed as one text.
        for (const std::string &p : mask_pairs) text += (text.empty() ? "" : ",") + p;
        std::string why;
        if (!parse_horizon_mask(text, &d->mask, &why)) {
            *what = "mask: " + why;
            return false;
        }
    }
    // Checked after the loop to cover both the key's own value and the fields that follow: "sats="
    // and "sats=A,,B" both fail here.
    for (const std::string &s : d->sats)
        if (s.empty()) {
            *what = "sats: an empty satellite name";
            return false;
        }
    return true;
}

} // namespace

bool read_station_descs(const std::string &bytes, const std::string &file, std::vector<station_desc> *out,
                        std::string *message)
{
    /* The stations before the list's, whose names its own must not
     * repeat. */
    std::vector<station_site> known;
    for (const station_desc &d : *out) known.push_back(d.site);
    /* The four leading fields of every line, line for line, and what
     * the rest of each line says. */
    std::string leading;
    // Keyed by line number, the link between a line's keys and the site read from it later.
    std::map<long, station_desc> keyed;
    line_reader lines(without_utf8_bom(bytes));
    std::string_view line;
    while (lines.next(&line)) {
        const long number = lines.number();
        if (line.size() > TEXT_LINE_MAX) {
            *message = file + ":" + std::to_string(number) + ": line longer than " + std::to_string(TEXT_LINE_MAX) +
                       " characters";
            return false;
        }
        std::string_view text = line.substr(0, line.find(COMMENT_CHAR));
        std::vector<std::string> f = split_fields(text);
        // Lines with four fields or fewer go through as written, blank ones included, leaving the
        // station list reader to judge them.
        if (f.size() <= LEADING_FIELDS) {
            leading.append(text);
        } else {
            for (size_t i = 0; i < LEADING_FIELDS; i++) leading += (i ? ", " : "") + f[i];
            std::string what;
            if (!read_keys(f, &keyed[number], &what)) {
                /* A fault of the leading fields up to here comes first. */
                std::vector<station_site> before = known;
                // Reads the text gathered so far, this line's leading fields included, into a
                // scratch copy. If that fails, its message stands; otherwise the key fault is
                // reported.
                if (read_station_text(leading, file, &before, message)) {
                    *message = file + ":" + std::to_string(number) + ": ";
                    *message += what;
                }
                return false;
            }
        }
        leading += '\n';
    }
    std::vector<station_site> sites = known;
    if (!read_station_text(leading, file, &sites, message)) return false;
    // Drops the stations that were passed in only for the name check, leaving the new ones.
    sites.erase(sites.begin(), sites.begin() + static_cast<std::ptrdiff_t>(known.size()));
    for (station_site &site : sites) {
        station_desc d;
        auto k = keyed.find(site.line);
        if (k != keyed.end()) d = std::move(k->second);
        // Set after the move, which replaces the whole of d, including a site that read_keys does
        // not fill.
        d.site = std::move(site);
        out->push_back(std::move(d));
    }
    return true;
}

bool read_station_desc_file(const std::string &path, std::vector<station_desc> *out, std::string *message)
{
    std::string bytes;
    if (!read_text_input(path, TEXT_LIST_MAX, &bytes, message)) return false;
    return read_station_descs(bytes, path, out, message);
}

// Compares with the defaults, so writing antennas=1 does not count as more, while any min_el does
// because it sets its flag.
bool describes_more(const station_desc &d)
{
    return d.antennas != 1 || !d.mask.points.empty() || d.has_min_el || d.setup_s != STATION_SETUP_DEFAULT_S ||
           !d.sats.empty();
}

bool station_serves(const station_desc &station, const std::string &sat_name, unsigned long long catalog_number)
{
    // No sats list means no restriction: the station serves every satellite.
    if (station.sats.empty()) return true;
    for (const std::string &s : station.sats)
        if (names_satellite(s, sat_name, catalog_number)) return true;
    return false;
}
