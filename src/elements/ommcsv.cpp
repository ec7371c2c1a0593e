/*
 * ommcsv - OMM as CSV (RFC 4180): a header row of keywords, then one
 * element set per row.
 */
#include <string>
#include <vector>

#include "csvread.h"
#include "elementread.h"
#include "elements.h"
#include "textparse.h"

using vx::csv_next;
using vx::csv_reader;
using vx::csv_record;

bool read_omm_csv(const std::string &text, const std::string &file, std::vector<element_set> *sets,
                  std::vector<std::string> *warnings, std::string *message, const element_read_options &options)
{
    auto broken = [&](int line, const std::string &what) {
        *message = file + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    if (int too_long = vx::long_line(text, CSV_LINE_MAX))
        return broken(too_long, "line longer than " + std::to_string(CSV_LINE_MAX) + " characters");

    csv_reader reader(text);
    csv_record r;
    std::string what;
    int line = 0;
    csv_next got = csv_next::record;
    while ((got = reader.next(&r, &what, &line)) == csv_next::record && vx::blank_record(r)) {}
    if (got == csv_next::broken) return broken(line, what);
    if (got == csv_next::end) return broken(1, "no CSV header row of OMM keywords");
    if (!r.fault.empty()) return broken(r.line, "CSV header: " + r.fault);

    /* The keyword of each column, -1 for the columns not read. */
    std::vector<int> columns;
    bool seen[vx::OMM_KEYWORD_COUNT] = {};
    for (const std::string &name : r.fields) {
        std::string n = vx::trim(name);
        int k = vx::omm_keyword_of(n.data(), n.size());
        if (k >= 0 && seen[k]) return broken(r.line, "CSV header names " + n + " twice");
        if (k >= 0) seen[k] = true;
        columns.push_back(k);
    }
    for (int k = 0; k < vx::OMM_KEYWORD_COUNT; ++k)
        if (vx::omm_keyword_is_required(k) && !seen[k]) return broken(r.line, std::string("CSV header has no ") + vx::omm_keyword_name(k) + " column");

    vx::omm_record record;
    for (;;) {
        got = reader.next(&r, &what, &line);
        if (got == csv_next::end) return true;
        if (got == csv_next::broken) return broken(line, what);
        if (vx::blank_record(r)) continue;
        record.start(file, r.line, 0);
        if (!r.fault.empty()) record.fail(r.fault);
        else if (r.fields.size() != columns.size())
            record.fail(std::to_string(r.fields.size()) + " fields, the header has " + std::to_string(columns.size()));
        else
            for (size_t i = 0; i < columns.size(); ++i)
                if (columns[i] >= 0) record.put(columns[i], r.fields[i], r.line);
        element_set set;
        std::string fault;
        if (record.finish(&set, &fault)) sets->push_back(std::move(set));
        else if (!vx::set_left_out(fault, options, warnings, message)) return false;
    }
}
