/*
 * frequencies.cpp - the frequency file and the priority file of a follow
 * session, and what their rows give each satellite (see frequencies.h).
 */
#include "frequencies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "csvread.h"
#include "elements.h"
#include "selection.h"
#include "textlines.h"
#include "textparse.h"
#include "textstream.h"

namespace {

// The order here must match COLUMN_NAMES, since read_csv uses a position in that list directly as
// one of these values for a frequency file. COLUMN_COUNT stays last because it sizes the list.
enum column { C_SATELLITE, C_MODE, C_DOWNLINK, C_UPLINK, C_INVERTING, C_PRIORITY, COLUMN_COUNT };
const char *const COLUMN_NAMES[COLUMN_COUNT] = {"satellite", "mode", "downlink", "uplink", "inverting", "priority"};

bool same_text(const std::string &a, const std::string &b)
{
    return vx::same_name_nocase(a.data(), a.size(), b.data(), b.size());
}

// Ten significant digits without trailing zeros: 145.8 comes out as "145.8", and very large or
// small values switch to an exponent, so the text stays well inside the buffer.
std::string number_text(double v)
{
    char b[40];
    snprintf(b, sizeof b, "%.10g", v);
    return b;
}

/* A frequency field: one number of MHz, or LOW-HIGH. */
struct band {
    // Tells an absent field from one that was read; finish_mode decides on it which combinations
    // of links are allowed.
    bool given = false;
    bool passband = false;
    double low_hz = 0.0, high_hz = 0.0;  /* equal for one frequency */
};

bool megahertz(const std::string &text, double *hz)
{
    double mhz = 0.0;
    // The range test is written as a negated "inside", so NaN, which fails each comparison, is
    // refused as well. On failure *hz keeps its old value.
    if (!vx::parse_decimal(text, &mhz) || !(mhz >= LINK_MHZ_MIN && mhz <= LINK_MHZ_MAX)) return false;
    *hz = mhz * 1e6;
    return true;
}

bool read_band(const std::string &name, const std::string &v, band *out, std::string *what)
{
    const std::string rule = " is not MHz from " + number_text(LINK_MHZ_MIN) + " to " + number_text(LINK_MHZ_MAX) +
                             ", nor a passband LOW-HIGH of them";
    // The first dash splits the field: "145.9-146.0" gives 145.9 and 146.0 MHz. A leading minus
    // sign counts as that dash too, so negative numbers never reach the single-frequency branch.
    size_t dash = v.find('-');
    out->given = true;
    if (dash == std::string::npos) {
        if (!megahertz(v, &out->low_hz)) {
            *what = name + ": \"" + excerpt(v) + "\"" + rule;
            return false;
        }
        out->high_hz = out->low_hz;
        return true;
    }
    out->passband = true;
    if (!megahertz(v.substr(0, dash), &out->low_hz) || !megahertz(v.substr(dash + 1), &out->high_hz)) {
        *what = name + ": \"" + excerpt(v) + "\"" + rule;
        return false;
    }
    // Equal edges are refused too, so a passband that gets through has a width above zero.
    if (!(out->low_hz < out->high_hz)) {
        *what = name + ": the passband \"" + excerpt(v) + "\" is not LOW-HIGH with LOW below HIGH";
        return false;
    }
    return true;
}

/* The fields of one row as read, before the checks across them. */
struct row {
    link_entry entry;
    band down, up;
    int inverting = -1;  /* -1 not given, 0 no, 1 yes */
};

// Stores one field in the row, judging it by itself; finish_mode does the checks that need several
// fields. read_csv calls this for non-blank fields only, so a blank one keeps the default set in
// row. On false, *what holds the reason without file or line, which read_csv adds.
bool set_field(int c, const std::string &raw, row *r, std::string *what)
{
    const std::string v = vx::trim(raw);
    switch (c) {
    case C_SATELLITE:
        if (v.size() > ELEMENT_NAME_MAX) {
            *what = "satellite: \"" + excerpt(v) + "\" is longer than " + std::to_string(ELEMENT_NAME_MAX) +
                    " characters";
            return false;
        }
        r->entry.satellite = v;
        return true;
    case C_MODE:
        // vx::excerpt is given the full length, so it has no need to shorten; if the text still
        // comes back changed, the label holds something unfit to print and is refused.
        if (v.size() > MODE_LABEL_MAX || vx::excerpt(v, v.size()) != v) {
            *what = "mode: \"" + excerpt(v) + "\" is not a label of at most " + std::to_string(MODE_LABEL_MAX) +
                    " characters without control characters";
            return false;
        }
        r->entry.link.mode = v;
        return true;
    case C_DOWNLINK: return read_band("downlink", v, &r->down, what);
    case C_UPLINK: return read_band("uplink", v, &r->up, what);
    case C_INVERTING:
        if (same_text(v, "yes")) r->inverting = 1;
        else if (same_text(v, "no")) r->inverting = 0;
        else {
            *what = "inverting: \"" + excerpt(v) + "\" is not yes or no";
            return false;
        }
        return true;
    case C_PRIORITY: {
        double p = 0.0;
        if (!vx::parse_decimal(v, &p) || !(std::fabs(p) <= PRIORITY_MAX)) {
            *what = "priority: \"" + excerpt(v) + "\" is not a number from " + number_text(-PRIORITY_MAX) + " to " +
                    number_text(PRIORITY_MAX);
            return false;
        }
        // The flag is kept apart from the value so that a written priority of 0 still counts as
        // given.
        r->entry.has_priority = true;
        r->entry.priority = p;
        return true;
    }
    default: return false;
    }
}

/* The checks across the fields of a frequency file's row, and its link. */
bool finish_mode(row *r, std::string *what)
{
    link_plan &l = r->entry.link;
    if (l.mode.empty()) {
        *what = "no mode (a label such as FM or SSB)";
        return false;
    }
    if (!r->down.given && !r->up.given) {
        *what = "no downlink or uplink";
        return false;
    }
    if (r->up.passband && !r->down.passband) {
        *what = "an uplink passband needs a downlink passband (the transponder's)";
        return false;
    }
    if (r->down.passband && r->up.given && !r->up.passband) {
        *what = "a downlink passband with one uplink frequency: give the uplink passband too";
        return false;
    }
    // After the two checks above, a downlink passband comes either alone or with an uplink
    // passband, and without one there are only single frequencies. So "two" is the one case where
    // the direction of the mapping matters and yes or no must be stated.
    bool two = r->down.passband && r->up.passband;
    if (two && r->inverting < 0) {
        *what = "inverting: say yes or no for a transponder with two passbands";
        return false;
    }
    if (!two && r->inverting >= 0) {
        *what = "inverting: only for a transponder with downlink and uplink passbands";
        return false;
    }
    if (r->down.passband) {
        l.transponder = true;
        l.inverting = r->inverting == 1;
        l.down_low_hz = r->down.low_hz;
        l.down_high_hz = r->down.high_hz;
        // The link starts at the middle of the passband: 145.9-146.0 MHz gives 145.95 MHz.
        l.downlink_hz = 0.5 * (l.down_low_hz + l.down_high_hz);
        if (two) {
            l.up_low_hz = r->up.low_hz;
            l.up_high_hz = r->up.high_hz;
            // This must follow the lines that set inverting and all four edges, since
            // transponder_uplink_hz reads them from l.
            l.uplink_hz = transponder_uplink_hz(l, l.downlink_hz);
        }
    } else {
        // A link that was not given becomes 0, which check_link_plan accepts as "none".
        l.downlink_hz = r->down.given ? r->down.low_hz : 0.0;
        l.uplink_hz = r->up.given ? r->up.low_hz : 0.0;
    }
    track_status st = check_link_plan(l, "the mode");
    if (!st.ok()) {
        *what = st.message;
        return false;
    }
    return true;
}

// Parses a whole file into a local list and appends it to *out only when every row has passed, so
// a failure leaves *out as it was. Errors stop at the first one and read "file:line: reason".
bool read_csv(const std::string &text, const std::string &file, bool priorities_only, std::vector<link_entry> *out,
              std::string *message)
{
    auto fail = [&](long line, const std::string &what) {
        *message = file + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    if (int too_long = vx::long_line(text, TEXT_LINE_MAX))
        return fail(too_long, "line longer than " + std::to_string(TEXT_LINE_MAX) + " characters");
    text_stream in(text);
    vx::csv_reader reader(in, 1, {TEXT_LINE_MAX, TEXT_LIST_MAX});
    vx::csv_record r;
    std::string what;
    int line = 0;
    /* The next record that is neither blank nor a comment. */
    auto next = [&]() {
        vx::csv_next got = vx::csv_next::record;
        // A row is a comment if its first field starts with '#' after trimming; rfind with
        // position 0 looks only at the start. Such rows are skipped before the header as well as
        // between data rows.
        while ((got = reader.next(&r, &what, &line)) == vx::csv_next::record &&
               (vx::blank_record(r) || vx::trim(r.fields[0]).rfind('#', 0) == 0)) {}
        return got;
    };
    vx::csv_next got = next();
    if (got == vx::csv_next::broken) return fail(line, what);
    if (got == vx::csv_next::end) {
        *message = file + ": no row";
        return false;
    }
    /* A priority file knows two of the columns. */
    std::vector<std::string> names = {COLUMN_NAMES[C_SATELLITE], COLUMN_NAMES[C_PRIORITY]};
    // Each entry of columns is a position in this list. With all the names the positions equal the
    // enum values, so they need no translation.
    if (!priorities_only) names.assign(COLUMN_NAMES, COLUMN_NAMES + COLUMN_COUNT);
    std::vector<int> columns;
    if (!vx::csv_header_columns(r, names,
                                priorities_only ? "a priority file has satellite and priority"
                                                : "satellite, mode, downlink, uplink, inverting, priority",
                                &columns, &what))
        return fail(r.line, what);
    // With two names the positions are 0 and 1, but C_PRIORITY is 5, so they are turned into enum
    // values before set_field sees them.
    if (priorities_only)
        for (int &c : columns) c = c == 0 ? C_SATELLITE : C_PRIORITY;
    // Only these two columns are required in the header. A frequency file may leave out downlink
    // or uplink, though finish_mode still wants at least one of them in each row.
    for (int needed : {C_SATELLITE, priorities_only ? C_PRIORITY : C_MODE})
        if (std::find(columns.begin(), columns.end(), needed) == columns.end())
            return fail(r.line, "no " + std::string(COLUMN_NAMES[needed]) + " column");
    std::vector<link_entry> rows;
    for (;;) {
        got = next();
        if (got == vx::csv_next::end) break;
        if (got == vx::csv_next::broken) return fail(line, what);
        if (!r.fault.empty()) return fail(r.line, r.fault);
        // The counts must agree because the loop below pairs fields[i] with columns[i].
        if (r.fields.size() != columns.size())
            return fail(r.line,
                        std::to_string(r.fields.size()) + " fields, the header has " + std::to_string(columns.size()));
        // A fresh row for each record, so nothing carries over from the one before.
        row q;
        q.entry.where = file + ":" + std::to_string(r.line);
        for (size_t i = 0; i < columns.size(); i++)
            if (!vx::is_blank(r.fields[i]) && !set_field(columns[i], r.fields[i], &q, &what)) return fail(r.line, what);
        if (q.entry.satellite.empty()) return fail(r.line, "no satellite");
        if (priorities_only && !q.entry.has_priority) return fail(r.line, "no priority");
        if (!priorities_only && !finish_mode(&q, &what)) return fail(r.line, what);
        // Names are compared as text without regard to case. A priority file may list a satellite
        // once; a frequency file may list it many times, as long as the mode labels differ.
        for (const link_entry &o : rows) {
            if (!same_text(o.satellite, q.entry.satellite)) continue;
            if (priorities_only) return fail(r.line, "satellite \"" + excerpt(o.satellite) + "\" twice (" + o.where + ")");
            if (same_text(o.link.mode, q.entry.link.mode))
                return fail(r.line, "mode \"" + excerpt(o.link.mode) + "\" of \"" + excerpt(o.satellite) +
                                        "\" twice (" + o.where + ")");
        }
        rows.push_back(std::move(q.entry));
    }
    if (rows.empty()) {
        *message = file + ": no row";
        return false;
    }
    // Appends after whatever *out already holds; the duplicate check above covers this file's rows
    // only.
    out->insert(out->end(), rows.begin(), rows.end());
    return true;
}

/* Whether a row names a satellite of the session. */
bool names(const link_entry &e, const std::pair<std::string, uint64_t> &sat)
{
    return names_satellite(e.satellite, sat.first, sat.second);
}

} // namespace

// Maps a downlink frequency to its uplink by the distance from the lower downlink edge. With
// 145.900-146.000 down and 435.100-435.200 up, 145.930 lies 0.030 in: that gives 435.130, or
// 435.170 when inverting, counted down from the upper edge. The result is not clamped, and without
// an uplink passband it is 0.
double transponder_uplink_hz(const link_plan &link, double down_hz)
{
    if (!(link.up_high_hz > 0.0)) return 0.0;
    double into = down_hz - link.down_low_hz;
    return link.inverting ? link.up_high_hz - into : link.up_low_hz + into;
}

track_status check_link_plan(const link_plan &l, const std::string &what)
{
    auto bad = [&](const std::string &m) { return track_failure(track_fault::bad_option, what + ": " + m); };
    // NaN fails both comparisons and so is refused along with negative values.
    auto hz_ok = [](double f) { return f >= 0.0 && f < 1e12; };
    for (double f : {l.downlink_hz, l.uplink_hz, l.down_low_hz, l.down_high_hz, l.up_low_hz, l.up_high_hz})
        if (!hz_ok(f)) return bad("frequencies must be 0 (none) or positive hertz below 1 THz");
    if (!l.transponder) return {};
    if (!(l.down_low_hz > 0.0 && l.down_low_hz < l.down_high_hz))
        return bad("a transponder's downlink passband must have edges LOW < HIGH");
    if (!(l.downlink_hz >= l.down_low_hz && l.downlink_hz <= l.down_high_hz))
        return bad("the downlink lies outside the passband");
    // Either edge being set counts as an uplink passband, so a half-filled pair goes on to the
    // edge check instead of passing as a receive-only link.
    bool up = l.up_low_hz > 0.0 || l.up_high_hz > 0.0;
    if (!up) return {};
    if (!(l.up_low_hz > 0.0 && l.up_low_hz < l.up_high_hz))
        return bad("a transponder's uplink passband must have edges LOW < HIGH");
    double down_width = l.down_high_hz - l.down_low_hz, up_width = l.up_high_hz - l.up_low_hz;
    // The mapping shifts or mirrors without scaling, so both passbands must have the same width,
    // give or take the slack.
    if (std::fabs(down_width - up_width) > PASSBAND_WIDTH_SLACK_HZ)
        return bad("the passbands are " + number_text(up_width / 1e3) + " kHz (uplink) and " +
                   number_text(down_width / 1e3) + " kHz (downlink) wide: a linear transponder maps one onto the "
                   "other");
    return {};
}

bool read_link_text(const std::string &bytes, const std::string &file, bool priorities_only,
                    std::vector<link_entry> *out, std::string *message)
{
    // A byte order mark left in place would become part of the first header name.
    return read_csv(std::string(without_utf8_bom(bytes)), file, priorities_only, out, message);
}

bool read_link_file(const std::string &path, bool priorities_only, std::vector<link_entry> *out,
                    std::string *message)
{
    std::string bytes;
    if (!read_text_input(path, TEXT_LIST_MAX, &bytes, message)) return false;
    return read_link_text(bytes, path, priorities_only, out, message);
}

// Fills links and priorities in step with sats: entry i belongs to sats[i]. *out is reset first
// and filled as the loop goes, so after a failure it may be partly filled and should not be used.
bool links_for_satellites(const std::vector<link_entry> &modes, const std::vector<link_entry> &priorities,
                          const std::vector<std::pair<std::string, uint64_t>> &sats, const std::string &mode,
                          satellite_links *out, std::string *message)
{
    out->links.assign(sats.size(), link_plan{});
    out->priorities.assign(sats.size(), 0.0);
    out->any_priority = false;
    out->notes.clear();
    // With no mode asked for there is nothing to miss, so the check at the end passes.
    bool mode_found = mode.empty();
    std::vector<std::string> labels;  /* the modes of the followed satellites, for the message */
    for (size_t i = 0; i < sats.size(); ++i) {
        const link_entry *first = nullptr, *chosen = nullptr, *priority = nullptr;
        for (const link_entry &e : modes) {
            if (!names(e, sats[i])) continue;
            // File order matters: a satellite's first row is its default mode.
            if (first == nullptr) first = &e;
            if (!mode.empty() && chosen == nullptr && same_text(e.link.mode, mode)) chosen = &e;
            bool known = false;
            for (const std::string &l : labels) known = known || same_text(l, e.link.mode);
            if (!known) labels.push_back(e.link.mode);
            // A satellite's rows may repeat its priority or leave it blank, but two different
            // values are an error, as neither could be preferred.
            if (!e.has_priority) continue;
            if (priority != nullptr && priority->priority != e.priority) {
                *message = e.where + ": priority " + number_text(e.priority) + " of " + sats[i].first + " differs from " +
                           number_text(priority->priority) + " (" + priority->where + ")";
                return false;
            }
            priority = &e;
        }
        // The priority file is looked at last and replaces what the frequency file gave, without
        // comparing the two. If several of its rows match, the last one counts.
        for (const link_entry &e : priorities)
            if (names(e, sats[i])) priority = &e;
        if (priority != nullptr) {
            out->priorities[i] = priority->priority;
            out->any_priority = true;
        }
        // This comes after the priority is stored, so a satellite without a frequency row still
        // gets its priority and keeps the empty link.
        if (first == nullptr) continue;
        if (chosen != nullptr) mode_found = true;
        // A satellite lacking the requested mode falls back to its first row with a note. That is
        // only an error, below, if no followed satellite has the mode.
        if (chosen == nullptr && !mode.empty())
            out->notes.push_back(sats[i].first + " has no mode " + mode + ": its " +
                                 (first->link.mode.empty() ? std::string("first") : first->link.mode) + " is tuned");
        out->links[i] = (chosen != nullptr ? chosen : first)->link;
    }
    if (!mode_found) {
        std::string list;
        for (size_t k = 0; k < labels.size(); ++k) list += (k ? ", " : "") + labels[k];
        *message = "--mode " + mode + ": no satellite followed has that mode" +
                   (labels.empty() ? std::string(" (no row of the frequency file names one)")
                                   : " (their modes: " + list + ")");
        return false;
    }
    return true;
}
