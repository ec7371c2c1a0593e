/*
 * report - a schedule's texts and picture (contracts in schedreport.h).
 */
#include "schedreport.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "constants.h"
#include "csvread.h"
#include "fixedtext.h"
#include "passrows.h"
#include "plot.h"
#include "timetext.h"
#include "utf8.h"

#include "scheduling.h"

namespace {

using ojson = nlohmann::ordered_json;

constexpr double MINUTES_PER_DAY = 1440.0;
constexpr int TIME_DECIMALS = 3;     /* milliseconds, the planner's tolerance */
constexpr int WEIGHT_DECIMALS = 3;
constexpr int ANGLE_DECIMALS = 2;
constexpr int MINUTE_DECIMALS = 1;
constexpr int JSON_MINUTE_DECIMALS = 2;

// The string takes its length from put_fixed's return value, so the buffer needs no terminating
// null.
std::string fixed(double v, int decimals)
{
    char b[FIXED_TEXT_MAX];
    return std::string(b, put_fixed(b, v, 0, decimals));
}

/* v rounded to `decimals`, for JSON (which then prints it shortest). */
double rounded(double v, int decimals)
{
    // Scaling moves the wanted decimals in front of the point: 12.3456 to 3 decimals becomes
    // 12345.6, rounds to 12346 and returns as 12.346. A half is rounded away from zero.
    double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

using vx::csv_field;

// Catalogue number 0 means the satellite has none; the CSV field then stays empty, where
// result_json writes null.
std::string catalog_text(const schedule_satellite &s)
{
    return s.catalog_number == 0 ? std::string() : std::to_string(s.catalog_number);
}

// Pass times are in days, so a pass of 0.01 day gives 14.4 minutes.
double minutes_of(const schedule_pass &q) { return (q.end - q.start) * MINUTES_PER_DAY; }

/* A table: rows of cells, each column padded to its widest cell (in
 * characters of UTF-8); the columns in `right` aligned right. */
std::string table(const std::vector<std::vector<std::string>> &rows, const std::vector<bool> &right)
{
    std::vector<size_t> width;
    // The first pass over the cells only measures. The width list grows with the longest row, so
    // rows may differ in their number of cells.
    for (const auto &r : rows)
        for (size_t c = 0; c < r.size(); c++) {
            if (width.size() <= c) width.resize(c + 1, 0);
            width[c] = std::max(width[c], vx::utf8_length(r[c]));
        }
    std::string out;
    for (const auto &r : rows) {
        std::string line;
        for (size_t c = 0; c < r.size(); c++) {
            // The subtraction cannot wrap below zero, because width[c] is the largest length found
            // among these same cells.
            std::string pad(width[c] - vx::utf8_length(r[c]), ' ');
            // Columns past the end of `right` are aligned left, so a short flag list is allowed.
            bool to_right = c < right.size() && right[c];
            // Two spaces part the columns. A left-aligned cell that ends its row gets no padding,
            // which keeps trailing spaces out of the output.
            line += (c ? "  " : "") + (to_right ? pad + r[c] : r[c] + (c + 1 < r.size() ? pad : ""));
        }
        out += line + "\n";
    }
    return out;
}

/* A schedule's line; `bound` the exact one's bound, for the greedy
 * one's distance from it (NaN: none). */
std::string result_line(const char *label, const schedule_result &r, double bound)
{
    // Every status but heuristic counts as exact here: the line then names the status and gives
    // the schedule's own bound and gap, and the `bound` argument is ignored.
    const bool exact = r.status != schedule_status::heuristic;
    std::string s = std::string(label) + (exact ? std::string(schedule_status_name(r.status)) + ", " : "") +
                    std::to_string(r.contacts.size()) + (r.contacts.size() == 1 ? " contact" : " contacts") +
                    ", weight " + fixed(r.weight, WEIGHT_DECIMALS);
    // Without a bound of its own, a heuristic schedule is measured against the one passed in:
    // weight 19 against bound 20 prints 5.00 % below the bound. NaN fails the isfinite test, and a
    // bound of zero or less is left out because it is the divisor.
    if (exact)
        s += ", bound " + fixed(r.bound, WEIGHT_DECIMALS) + " (gap " + fixed(100.0 * schedule_gap(r), 2) + " %)";
    else if (std::isfinite(bound) && bound > 0.0)
        s += " (" + fixed(100.0 * (bound - r.weight) / bound, 2) + " % below the bound)";
    return s + ", " + fixed(r.seconds, 3) + " s\n";
}

// schedule_json calls this for the main and the greedy schedule alike, so both objects have the
// same keys in the same order.
ojson result_json(const schedule_problem &p, const schedule_result &r)
{
    ojson s;
    s["status"] = schedule_status_name(r.status);
    s["contacts"] = r.contacts.size();
    s["weight"] = rounded(r.weight, WEIGHT_DECIMALS);
    // A heuristic result proves no bound. The two keys stay present with null, so a reader need
    // not test whether they exist.
    if (r.status == schedule_status::heuristic) {
        s["bound"] = nullptr;
        s["gap"] = nullptr;
    } else {
        s["bound"] = rounded(r.bound, WEIGHT_DECIMALS);
        s["gap"] = rounded(schedule_gap(r), 6);
    }
    s["seconds"] = rounded(r.seconds, 3);
    s["nodes"] = r.nodes;
    ojson rows = ojson::array();
    for (const schedule_contact &c : r.contacts) {
        // A contact holds only the index of its pass, and the pass holds the indices of its
        // satellite and station. The result must therefore be read with the problem it was solved
        // from.
        const schedule_pass &q = p.passes[c.pass];
        const schedule_satellite &sat = p.sats[q.sat];
        ojson o;
        o["satellite"] = sat.name;
        o["catalog_number"] = sat.catalog_number == 0 ? ojson(nullptr) : ojson(sat.catalog_number);
        o["station"] = p.stations[q.station].name;
        o["antenna"] = c.antenna;
        o["start"] = iso_time_text(q.start, TIME_DECIMALS);
        o["end"] = iso_time_text(q.end, TIME_DECIMALS);
        o["culmination"] = iso_time_text(q.culmination, TIME_DECIMALS);
        o["max_el"] = rounded(q.max_el_deg, ANGLE_DECIMALS);
        // The duration comes from the unrounded times, so it can differ in the last digit from the
        // difference of the printed start and end.
        o["duration_s"] = rounded((q.end - q.start) * DAY_SECONDS, 3);
        o["weight"] = rounded(c.weight, WEIGHT_DECIMALS);
        rows.push_back(o);
    }
    s["schedule"] = rows;
    ojson sats = ojson::array();
    for (const schedule_sat_summary &m : schedule_sat_summaries(p, r)) {
        ojson o;
        o["satellite"] = p.sats[m.sat].name;
        // A total of 0 means no number was asked for and is written as null; the table shows "-"
        // and the CSV an empty field for the same case.
        o["wanted"] = m.wanted == 0 ? ojson(nullptr) : ojson(m.wanted);
        o["given"] = m.given;
        o["minutes"] = rounded(m.minutes, JSON_MINUTE_DECIMALS);
        o["weight"] = rounded(m.weight, WEIGHT_DECIMALS);
        sats.push_back(o);
    }
    s["satellites"] = sats;
    ojson stations = ojson::array();
    for (const schedule_station_summary &m : schedule_station_summaries(p, r)) {
        ojson o;
        o["station"] = p.stations[m.station].name;
        o["antennas"] = p.stations[m.station].antennas;
        o["contacts"] = m.contacts;
        o["minutes"] = rounded(m.minutes, JSON_MINUTE_DECIMALS);
        o["use_percent"] = rounded(m.use_percent, 2);
        stations.push_back(o);
    }
    s["stations"] = stations;
    return s;
}

} // namespace

// The entries stand in the order of p.sats, one for each satellite, so the contacts can be added
// by index and a satellite without a contact still gets its row.
std::vector<schedule_sat_summary> schedule_sat_summaries(const schedule_problem &p, const schedule_result &r)
{
    std::vector<schedule_sat_summary> out(p.sats.size());
    for (size_t s = 0; s < p.sats.size(); s++) {
        out[s].sat = s;
        // The wanted total is summed over the periods, as period_wanted may differ from one period
        // to the next. Satellites without a wanted number skip the sum, and their total stays at
        // its initial value.
        if (p.sats[s].wanted > 0)
            for (long k = 0; k < sched::period_count(p, s); k++) out[s].wanted += sched::period_wanted(p, s, k);
    }
    for (const schedule_contact &c : r.contacts) {
        const schedule_pass &q = p.passes[c.pass];
        out[q.sat].given++;
        out[q.sat].minutes += minutes_of(q);
        out[q.sat].weight += c.weight;
    }
    return out;
}

// As with the satellites, entry s belongs to station s, and stations without contacts are kept.
std::vector<schedule_station_summary> schedule_station_summaries(const schedule_problem &p, const schedule_result &r)
{
    std::vector<schedule_station_summary> out(p.stations.size());
    for (size_t s = 0; s < p.stations.size(); s++) out[s].station = s;
    for (const schedule_contact &c : r.contacts) {
        const schedule_pass &q = p.passes[c.pass];
        out[q.station].contacts++;
        out[q.station].minutes += minutes_of(q);
    }
    // Use is measured against all antennas of the station together. With a window of one day (1440
    // minutes) and 2 antennas, 288 minutes of contacts give 100 * 288 / 2880 = 10 %. An empty
    // window would divide by zero, so use_percent then keeps its initial value.
    const double window_minutes = (p.t1 - p.t0) * MINUTES_PER_DAY;
    for (schedule_station_summary &m : out)
        if (window_minutes > 0.0)
            m.use_percent = 100.0 * m.minutes / (window_minutes * p.stations[m.station].antennas);
    return out;
}

std::string schedule_table(const schedule_problem &p, const schedule_result &r, const schedule_result *greedy)
{
    // NAN is enough here: an exact result prints its own bound, and a heuristic one has nothing to
    // be compared with.
    std::string out = result_line("Schedule: ", r, NAN);
    // The greedy line shows its distance only when the main schedule was solved exactly, since
    // only then is r.bound a proven figure.
    if (greedy != nullptr)
        out += result_line("Greedy:   ", *greedy, r.status == schedule_status::heuristic ? NAN : r.bound);

    std::vector<std::vector<std::string>> rows{
        {"Satellite", "Station", "Ant", "Start (UTC)", "End", "Culmination", "El", "Weight"}};
    for (const schedule_contact &c : r.contacts) {
        const schedule_pass &q = p.passes[c.pass];
        rows.push_back({p.sats[q.sat].name, p.stations[q.station].name, std::to_string(c.antenna),
                        clock_second_text(q.start, false, true), clock_second_text(q.end, false, false),
                        clock_second_text(q.culmination, false, false), fixed(q.max_el_deg, 1),
                        fixed(c.weight, WEIGHT_DECIMALS)});
    }
    // The flags follow the header's column order: antenna, elevation and weight are the numbers
    // aligned right. A new column needs its flag at the same place.
    out += "\n" + table(rows, {false, false, true, false, false, false, true, true});

    // Assigning the new header drops the previous table's rows, so one variable serves all three
    // tables.
    rows = {{"Satellite", "Wanted", "Given", "Minutes", "Weight"}};
    for (const schedule_sat_summary &m : schedule_sat_summaries(p, r))
        rows.push_back({p.sats[m.sat].name, m.wanted == 0 ? "-" : std::to_string(m.wanted), std::to_string(m.given),
                        fixed(m.minutes, MINUTE_DECIMALS), fixed(m.weight, WEIGHT_DECIMALS)});
    out += "\n" + table(rows, {false, true, true, true, true});

    rows = {{"Station", "Antennas", "Contacts", "Minutes", "Use %"}};
    for (const schedule_station_summary &m : schedule_station_summaries(p, r))
        rows.push_back({p.stations[m.station].name, std::to_string(p.stations[m.station].antennas),
                        std::to_string(m.contacts), fixed(m.minutes, MINUTE_DECIMALS), fixed(m.use_percent, 1)});
    out += "\n" + table(rows, {false, true, true, true, true});
    return out;
}

// Names pass through csv_field, as they may hold commas or quotes; the other fields are numbers
// and times formed here. The order of the fields below must match the header line.
std::string schedule_csv(const schedule_problem &p, const schedule_result &r)
{
    std::string out = "satellite,catalog_number,station,antenna,start,end,culmination,max_el,duration_s,weight\r\n";
    for (const schedule_contact &c : r.contacts) {
        const schedule_pass &q = p.passes[c.pass];
        const schedule_satellite &s = p.sats[q.sat];
        out += csv_field(s.name) + "," + catalog_text(s) + "," + csv_field(p.stations[q.station].name) + "," +
               std::to_string(c.antenna) + "," + iso_time_text(q.start, TIME_DECIMALS) + "," +
               iso_time_text(q.end, TIME_DECIMALS) + "," + iso_time_text(q.culmination, TIME_DECIMALS) + "," +
               fixed(q.max_el_deg, ANGLE_DECIMALS) + "," + fixed((q.end - q.start) * DAY_SECONDS, 3) + "," +
               fixed(c.weight, WEIGHT_DECIMALS) + "\r\n";
    }
    return out;
}

std::string schedule_sat_csv(const schedule_problem &p, const schedule_result &r)
{
    std::string out = "satellite,catalog_number,wanted,given,minutes,weight\r\n";
    // Satellites without a contact are listed too, with 0 given, so requests left unserved can be
    // seen.
    for (const schedule_sat_summary &m : schedule_sat_summaries(p, r))
        out += csv_field(p.sats[m.sat].name) + "," + catalog_text(p.sats[m.sat]) + "," +
               (m.wanted == 0 ? std::string() : std::to_string(m.wanted)) + "," + std::to_string(m.given) + "," +
               fixed(m.minutes, MINUTE_DECIMALS) + "," + fixed(m.weight, WEIGHT_DECIMALS) + "\r\n";
    return out;
}

// The figures are those of the table's station part, but use_percent has two decimals here instead
// of one.
std::string schedule_station_csv(const schedule_problem &p, const schedule_result &r)
{
    std::string out = "station,antennas,contacts,minutes,use_percent\r\n";
    for (const schedule_station_summary &m : schedule_station_summaries(p, r))
        out += csv_field(p.stations[m.station].name) + "," + std::to_string(p.stations[m.station].antennas) + "," +
               std::to_string(m.contacts) + "," + fixed(m.minutes, MINUTE_DECIMALS) + "," + fixed(m.use_percent, 2) +
               "\r\n";
    return out;
}

std::string schedule_json(const schedule_problem &p, const schedule_result &r, const schedule_result *greedy)
{
    ojson doc;
    doc["window"] = {{"start", iso_time_text(p.t0, TIME_DECIMALS)}, {"end", iso_time_text(p.t1, TIME_DECIMALS)}};
    doc["schedule"] = result_json(p, r);
    // Without a greedy schedule the key is absent, not null.
    if (greedy != nullptr) doc["greedy"] = result_json(p, *greedy);
    // The ordered JSON type keeps the keys in the order of insertion. Names must be valid UTF-8,
    // because dump throws on other bytes by default.
    return doc.dump(2) + "\n";
}

std::string schedule_timeline_svg(const schedule_problem &p, const schedule_result &r, const std::string &title)
{
    plot::timeline_chart chart;
    chart.title = title.empty() ? std::string("Schedule") : title;
    chart.window_start_text = utc_time_text(p.t0, 0) + " UTC";
    chart.window_end_text = utc_time_text(p.t1, 0) + " UTC";
    chart.start_mjd = p.t0;
    chart.end_mjd = p.t1;
    // first_row[s] is the chart row of station s's antenna 1; the contacts below find their row
    // through it.
    std::vector<size_t> first_row(p.stations.size());
    for (size_t s = 0; s < p.stations.size(); s++) {
        // Stations are added in the problem's order, so the index s stored in each row also fits
        // chart.stations.
        chart.stations.push_back({p.stations[s].name, {}});
        first_row[s] = chart.rows.size();
        for (int a = 1; a <= p.stations[s].antennas; a++) {
            plot::timeline_row row;
            // The row's satellite text carries the antenna's name, because a row here stands for
            // an antenna; the satellites appear as labels on the single passes.
            row.satellite = "antenna " + std::to_string(a);
            row.station = s;
            chart.rows.push_back(std::move(row));
        }
    }
    for (const schedule_contact &c : r.contacts) {
        const schedule_pass &q = p.passes[c.pass];
        // Antennas count from 1, hence the minus 1. With stations of 2 and 3 antennas first_row is
        // {0, 2}, and antenna 2 of the second station lands in row 2 + 2 - 1 = 3. An antenna
        // number outside 1 to the station's count would pick another station's row or run past the
        // chart.
        plot::timeline_row &row = chart.rows[first_row[q.station] + static_cast<size_t>(c.antenna) - 1];
        // The last two values tell whether the pass touches or crosses the start and the end of
        // the window. Each pass needs its label pushed with it, so that both lists keep the same
        // length and order.
        row.passes.push_back({q.start, q.end, q.max_el_deg, {}, q.start <= p.t0, q.end >= p.t1});
        row.pass_labels.push_back(p.sats[q.sat].name);
    }
    // The row limit is set to the number of rows built, so it leaves no antenna out.
    chart.max_rows = chart.rows.size();
    return plot::timeline_svg(chart);
}
