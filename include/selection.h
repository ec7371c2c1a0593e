/*
 * selection.h - choosing the satellites of element files by name or by
 * catalogue number, from the command line or from a selection list.
 *
 * A selection list has one satellite a line: a catalogue number (a line
 * of digits only) or a name (anything else, matched whole without regard
 * to ASCII case against the set's name); blank lines are skipped and '#'
 * starts a comment that runs to the end of the line.
 */
#ifndef SELECTION_H
#define SELECTION_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "elements.h"

/* Largest catalogue number a selection may name (nine digits). */
constexpr uint64_t CATALOG_NUMBER_MAX = 999999999;

struct selection_item {
    std::string name;          /* the name asked for; empty for a catalogue number */
    uint64_t catalog_number;   /* the number asked for; 0 for a name */
    std::string where;         /* "FILE:LINE" of a list entry; empty for the command line */
    bool found;                /* some set matched it */
};

/* The satellites asked for; empty when none was (then every set is taken). */
class sat_selection {
public:
    bool empty() const { return items_.empty(); }
    const std::vector<selection_item> &items() const { return items_; }

    /* add_name: asks for the satellite named `name` (trimmed). */
    void add_name(const std::string &name, const std::string &where = "");
    /* add_catalog_number: asks for the catalogue number written as
     * `text` (digits, 1 to CATALOG_NUMBER_MAX); false with `*message` =
     * what is wrong otherwise. */
    bool add_catalog_number(const std::string &text, const std::string &where, std::string *message);

    /* takes: whether `set` is asked for, by its name or its catalogue
     * number; marks the items it matches as found. */
    bool takes(const element_set &set);

    /* missing: one message for each item no set matched so far:
     * "[FILE:LINE: ]no input file holds the satellite \"NAME\"" or
     * "... catalogue number N". */
    std::vector<std::string> missing() const;

private:
    std::vector<selection_item> items_;
    std::unordered_multimap<std::string, size_t> by_name_;     /* lower-case name -> item */
    std::unordered_multimap<uint64_t, size_t> by_number_;      /* catalogue number -> item */
};

/* names_satellite: whether `entry` names the satellite of this name and
 * catalogue number (0: none) as a selection list's line would: a
 * catalogue number when it is digits only, else the whole name without
 * regard to ASCII case. */
bool names_satellite(const std::string &entry, const std::string &name, uint64_t catalog_number);

/* read_selection_text: adds the entries of `bytes`, the text of the list
 * named `file`, to `selection` (a leading UTF-8 byte-order mark skipped).
 * False with `*message` = "FILE:LINE: what" for a line longer than
 * TEXT_LINE_MAX bytes or a catalogue number out of range. */
bool read_selection_text(const std::string &bytes, const std::string &file, sat_selection *selection,
                         std::string *message);

/* read_selection_file: read_text_input (at most TEXT_LIST_MAX bytes),
 * then read_selection_text. */
bool read_selection_file(const std::string &path, sat_selection *selection, std::string *message);

/*
 * keep_newest_epochs: one satellite per catalogue number. Of the sets
 * that share a catalogue number (one file given twice, or old and new
 * elements together), the one of the newest epoch is kept, where the
 * first set of that number stood; with `all_epochs`, one set of every
 * distinct epoch, in the order read. Among sets of one number and one
 * epoch the first read is kept. Sets without a catalogue number (0) are
 * all kept.
 *
 * Given:    sets        in the order read
 *           all_epochs  keep every distinct epoch, not only the newest
 * Returned: *sets       those kept, in their order
 *           the number of sets left out
 */
size_t keep_newest_epochs(std::vector<element_set> *sets, bool all_epochs);

/*
 * newest_epoch_picks: keep_newest_epochs's choice as places: the index of
 * each set kept, in the order keep_newest_epochs leaves them, for callers
 * that keep their own objects (the Python module's element sets).
 *
 * Given:    sets        in the order read
 *           all_epochs  as keep_newest_epochs
 * Returned: the indices into `sets` of those kept, in their order
 */
std::vector<size_t> newest_epoch_picks(const std::vector<element_set> &sets, bool all_epochs);

/*
 * left_out_sets_note: the one warning line for sets keep_newest_epochs
 * left out, or "" when none was.
 *
 * Given:    left_out    the sets left out
 *           all_epochs  whether every epoch was kept
 *           keep_every  how the caller asks for every epoch ("--all-epochs",
 *                       "all_epochs=True"), named in the line
 * Returned: e.g. "left out 1 element set of satellites given more than
 *           once: the newest epoch of each is used (--all-epochs keeps
 *           every epoch)"
 */
std::string left_out_sets_note(size_t left_out, bool all_epochs, const std::string &keep_every);

#endif
