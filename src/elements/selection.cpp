/*
 * selection - satellites asked for by name or catalogue number (see
 * selection.h).
 */
#include "selection.h"

#include <algorithm>

#include "textlines.h"
#include "textparse.h"
#include "zorvex.h"

namespace {

constexpr char COMMENT_CHAR = '#';
// Counted without leading zeros. Nine digits always fit the 64-bit number, so std::stoull below
// cannot throw for overflow before the range check.
constexpr size_t CATALOG_DIGITS_MAX = 9;

std::string lower(const std::string &text)
{
    std::string out = text;
    for (char &c : out) c = ascii_lower(c);
    return out;
}

// Without a place the message starts directly with its text, not with a stray colon.
std::string prefix(const std::string &where) { return where.empty() ? "" : where + ": "; }

} // namespace

// The lower-case form is only the search key; the item keeps the spelling for messages. missing()
// takes an empty name as the mark of a number entry, so the name must not be blank.
void sat_selection::add_name(const std::string &name, const std::string &where)
{
    std::string n = vx::trim(name);
    // The index is taken before push_back, so it is that of the new item; an index also survives
    // the vector's reallocation.
    by_name_.emplace(lower(n), items_.size());
    items_.push_back(selection_item{n, 0, where, false});
}

bool sat_selection::add_catalog_number(const std::string &text, const std::string &where, std::string *message)
{
    std::string t = vx::trim(text);
    // "00025" gives 3, leaving two digits. Text of zeros only gives npos and is refused, which
    // keeps 0 out.
    size_t first = t.find_first_not_of('0');
    uint64_t n = 0;
    bool ok = vx::all_digits(t) && first != std::string::npos && t.size() - first <= CATALOG_DIGITS_MAX;
    if (ok) n = std::stoull(t.substr(first));
    if (!ok || n > CATALOG_NUMBER_MAX) {
        *message = prefix(where) + "catalogue number \"" + excerpt(t) + "\" is not a number from 1 to " +
                   std::to_string(CATALOG_NUMBER_MAX);
        return false;
    }
    by_number_.emplace(n, items_.size());
    items_.push_back(selection_item{"", n, where, false});
    return true;
}

// Goes through both indexes without stopping at the first match: a satellite asked for by name and
// by number must mark both items, or missing() would report one of them wrongly.
bool sat_selection::takes(const element_set &set)
{
    bool taken = false;
    auto names = by_name_.equal_range(lower(set.name));
    for (auto it = names.first; it != names.second; ++it) {
        items_[it->second].found = true;
        taken = true;
    }
    auto numbers = by_number_.equal_range(set.catalog_number);
    for (auto it = numbers.first; it != numbers.second; ++it) {
        items_[it->second].found = true;
        taken = true;
    }
    return taken;
}

// Meaningful once takes() has seen every set; the messages follow the order in which the items
// were added.
std::vector<std::string> sat_selection::missing() const
{
    std::vector<std::string> out;
    for (const selection_item &item : items_) {
        if (item.found) continue;
        if (item.name.empty())
            out.push_back(prefix(item.where) + "no input file holds catalogue number " +
                          std::to_string(item.catalog_number));
        else
            out.push_back(prefix(item.where) + "no input file holds the satellite \"" + excerpt(item.name) + "\"");
    }
    return out;
}

// Stops at the first bad line, with the entries before it already added to the selection.
bool read_selection_text(const std::string &bytes, const std::string &file, sat_selection *selection,
                         std::string *message)
{
    line_reader lines(without_utf8_bom(bytes));
    std::string_view line;
    while (lines.next(&line)) {
        std::string where = file + ":" + std::to_string(lines.number());
        if (line.size() > TEXT_LINE_MAX) {
            *message = where + ": line longer than " + std::to_string(TEXT_LINE_MAX) + " characters";
            return false;
        }
        // Without a comment find() gives npos and substr() takes the whole line. A name can
        // therefore not contain the comment character.
        std::string entry = vx::trim(std::string(line.substr(0, line.find(COMMENT_CHAR))));
        if (entry.empty()) continue;
        // An entry of digits alone is a catalogue number, so such a name cannot be asked for here.
        if (vx::all_digits(entry)) {
            if (!selection->add_catalog_number(entry, where, message)) return false;
        } else {
            selection->add_name(entry, where);
        }
    }
    return true;
}

bool read_selection_file(const std::string &path, sat_selection *selection, std::string *message)
{
    std::string bytes;
    if (!read_text_input(path, TEXT_LIST_MAX, &bytes, message)) return false;
    return read_selection_text(bytes, path, selection, message);
}

std::vector<size_t> newest_epoch_picks(const std::vector<element_set> &sets, bool all_epochs)
{
    /* The slot of each number's kept set, or the epochs already kept of
     * it. */
    std::unordered_map<uint64_t, size_t> slot;
    std::unordered_map<uint64_t, std::vector<double>> epochs;
    std::vector<size_t> picks;
    for (size_t i = 0; i < sets.size(); ++i) {
        const element_set &e = sets[i];
        if (e.catalog_number == 0) {
            picks.push_back(i);
            continue;
        }
        if (all_epochs) {
            std::vector<double> &seen = epochs[e.catalog_number];
            if (std::find(seen.begin(), seen.end(), e.epoch_mjd) != seen.end()) continue;
            seen.push_back(e.epoch_mjd);
            picks.push_back(i);
            continue;
        }
        auto [it, first] = slot.emplace(e.catalog_number, picks.size());
        if (first) {
            picks.push_back(i);
        } else if (e.epoch_mjd > sets[picks[it->second]].epoch_mjd) {
            /* The newer set takes the place of the first of its number. */
            picks[it->second] = i;
        }
    }
    return picks;
}

size_t keep_newest_epochs(std::vector<element_set> *sets, bool all_epochs)
{
    std::vector<size_t> picks = newest_epoch_picks(*sets, all_epochs);
    std::vector<element_set> kept;
    kept.reserve(picks.size());
    for (size_t i : picks) kept.push_back(std::move((*sets)[i]));
    size_t left_out = sets->size() - kept.size();
    *sets = std::move(kept);
    return left_out;
}

std::string left_out_sets_note(size_t left_out, bool all_epochs, const std::string &keep_every)
{
    if (left_out == 0) return "";
    std::string sets = std::to_string(left_out) + (left_out == 1 ? " element set" : " element sets");
    if (all_epochs) return "left out " + sets + " of a catalogue number and epoch given before";
    return "left out " + sets + " of satellites given more than once: the newest epoch of each is used (" +
           keep_every + " keeps every epoch)";
}

bool names_satellite(const std::string &entry, const std::string &name, uint64_t catalog_number)
{
    if (vx::all_digits(entry)) {
        /* Leading zeros name the same number; more digits than a 64-bit
         * number holds name none. */
        size_t first = entry.find_first_not_of('0');
        std::string digits = first == std::string::npos ? "0" : entry.substr(first);
        return catalog_number != 0 && digits.size() < 20 && std::stoull(digits) == catalog_number;
    }
    return vx::same_name_nocase(entry.data(), entry.size(), name.data(), name.size());
}
