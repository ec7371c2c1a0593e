/*
 * ommcsv - OMM as CSV (RFC 4180): a header row of keywords, then one
 * element set per row, read a row at a time from the stream by the CSV
 * reader (csvread.h).
 */
#include <algorithm>
#include <string>
#include <vector>

#include "csvread.h"
#include "elementread.h"
#include "elements.h"
#include "textparse.h"
#include "utf8.h"

namespace vx {

bool read_omm_csv(const element_reading &rd)
{
    auto broken = [&](int line, const std::string &what) {
        *rd.message = rd.file + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    csv_reader reader(rd.in, rd.first_line, {CSV_LINE_MAX, ELEMENT_RECORD_MAX});
    csv_record r;
    std::string what;
    int line = 0;
    csv_next got = csv_next::record;
    while ((got = reader.next(&r, &what, &line)) == csv_next::record && blank_record(r)) {}
    if (got == csv_next::broken) return broken(line, what);
    if (got == csv_next::end) return broken(rd.first_line, "no CSV header row of OMM keywords");
    if (!r.fault.empty()) return broken(r.line, "CSV header: " + r.fault);

    /* The keyword of each column, -1 for the columns not read. */
    std::vector<int> columns;
    bool seen[OMM_KEYWORD_COUNT] = {};
    for (const std::string &name : r.fields) {
        std::string n = trim(name);
        int k = omm_keyword_of(n.data(), n.size());
        if (k >= 0 && seen[k]) return broken(r.line, "CSV header names " + n + " twice");
        if (k >= 0) seen[k] = true;
        columns.push_back(k);
    }
    for (int k = 0; k < OMM_KEYWORD_COUNT; ++k)
        if (omm_keyword_is_required(k) && !seen[k])
            return broken(r.line, std::string("CSV header has no ") + omm_keyword_name(k) + " column");

    omm_record record;
    for (;;) {
        got = reader.next(&r, &what, &line);
        if (got == csv_next::end) return true;
        if (got == csv_next::broken) return broken(line, what);
        if (blank_record(r)) continue;
        record.start(rd.file, r.line, 0);
        if (!r.fault.empty()) record.fail(r.fault);
        else if (r.fields.size() != columns.size())
            record.fail(std::to_string(r.fields.size()) + " fields, the header has " + std::to_string(columns.size()));
        else
            for (size_t i = 0; i < columns.size(); ++i) {
                const std::string &f = r.fields[i];
                if (columns[i] >= 0) record.put(columns[i], f, r.line);
                /* The columns not read are text as well: UTF-8, as JSON
                 * and XML check theirs. */
                else if (f.find('\0') != std::string::npos)
                    record.fail("field " + std::to_string(i + 1) + " holds a NUL byte");
                else if (!utf8_valid(f))
                    record.fail("field " + std::to_string(i + 1) + " is not valid UTF-8");
            }
        element_set set;
        std::string fault;
        if (record.finish(&set, &fault)) rd.sink(std::move(set));
        else if (!set_left_out(fault, rd.options, rd.warnings, rd.message)) return false;
    }
}

} // namespace vx
