#include "orbit_check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "keplr.h"

namespace {

constexpr double RAD_TO_DEG = 57.29577951308232;
constexpr double REFINE_DAYS = 1e-3 / DAY_SECONDS;   /* bisection stops at 1 ms */
constexpr double STALE_DAYS = 1.0e4;                 /* forces a refresh of the geometry */
constexpr double FOLLOW_MAX_DAYS = 30.0;             /* a pass up at the end is followed this long at most */

struct sampler {
    sat_record *satp;
    station_record *stap;
    orbit_geometry geometry;

    /* The model keeps an orbit geometry for 0.3 revolutions; the samples
     * use the geometry of their own time instead, so they do not depend on
     * the order of evaluation, or the record's own when it is held (a NaN
     * refresh time counts as fresh). The model's memories are forgotten
     * too: it would otherwise reuse a station orientation up to 0.01 s
     * old for the close samples of a refinement. */
    void refresh(double t)
    {
        satp->Tperturb = geometry == orbit_geometry::held ? NAN : t - STALE_DAYS;
        keplr_reset_memories();
    }
    double z(double t)
    {
        refresh(t);
        double v;
        _1_sat_time_to_topoZ(t, satp, stap, &v);
        return v;
    }
    double elevation_deg(double t)
    {
        refresh(t);
        double az, el, range;
        _1_sat_time_to_topo(t, satp, stap, &az, &el, &range);
        return el * RAD_TO_DEG;
    }
    /* The crossing between a (height za) and b, by bisection. */
    double crossing(double a, double za, double b)
    {
        while (b - a > REFINE_DAYS) {
            double m = 0.5 * (a + b);
            if ((z(m) > 0.0) == (za > 0.0)) a = m;
            else b = m;
        }
        return 0.5 * (a + b);
    }
};

/* Days from 1 January 1970 of a proleptic Gregorian date. */
long days_from_civil(long y, long m, long d)
{
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

/* The program's satellite table, allocated (cleared) as start-up
 * allocates it when the test has not done so: the model's default tables
 * are defined only once it exists. */
void ensure_program_table()
{
    if (sat == nullptr) sat = static_cast<sat_record *>(calloc(MAXSAT, sizeof(sat_record)));
}

/* Whether the model works on the program's tables `sat` and `sta`. */
bool program_tables_in_use()
{
    ensure_program_table();
    model_tables t = current_model_tables();
    return t.sat_begin == sat && t.sat_end == sat + MAXSAT && t.ordinary_begin == sat + FIRSTSAT && t.sta_begin == sta &&
           t.sta_end == sta + MAXSTABOTH;
}

/* Copies of the satellite and station, which the model works on as
 * tables of one record each while the scope lives (its memories
 * forgotten, so samples do not depend on what was computed before); the
 * caller's tables are given back when it ends. */
struct sampling_scope {
    sat_record sat_copy;
    station_record sta_copy;
    orbit_geometry geometry;
    bool saved_were_program_tables = program_tables_in_use();
    model_tables saved = current_model_tables();

    sampling_scope(const sat_record &s, const station_record &st, orbit_geometry g)
        : sat_copy(s), sta_copy(st), geometry(g)
    {
        keplr_reset_memories();
        const model_tables own = {&sat_copy, &sat_copy + 1, &sat_copy, &sta_copy, &sta_copy + 1};
        set_model_tables(&own);
    }
    ~sampling_scope() { set_model_tables(saved_were_program_tables ? nullptr : &saved); }
    sampling_scope(const sampling_scope &) = delete;
    sampling_scope &operator=(const sampling_scope &) = delete;
    sampler view() { return sampler{&sat_copy, &sta_copy, geometry}; }
};

} // namespace

std::vector<sampled_pass> sample_passes(const sat_record &s, const station_record &st, double t0, double t1,
                                        double step_s, orbit_geometry g)
{
    sampling_scope scope(s, st, g);
    sampler sm = scope.view();
    double step = step_s / DAY_SECONDS;
    std::vector<sampled_pass> passes;
    double t = t0, z = sm.z(t);
    bool up = z > 0.0;
    sampled_pass cur{t0, 0.0, up ? sm.elevation_deg(t0) : -90.0};
    for (long i = 1; up || t < t1; ++i) {
        double tn = t0 + static_cast<double>(i) * step;
        if (tn > t1 + FOLLOW_MAX_DAYS) {
            cur.los = NAN;
            passes.push_back(cur);
            break;
        }
        double zn = sm.z(tn);
        if (!up && zn > 0.0) {
            cur = {sm.crossing(t, z, tn), 0.0, -90.0};
            up = true;
        } else if (up && !(zn > 0.0)) {
            cur.los = sm.crossing(t, z, tn);
            passes.push_back(cur);
            up = false;
        }
        if (up) cur.max_el_deg = std::fmax(cur.max_el_deg, sm.elevation_deg(tn));
        t = tn;
        z = zn;
    }
    return passes;
}

double elevation_at(const sat_record &s, const station_record &st, double t, orbit_geometry g)
{
    sampling_scope scope(s, st, g);
    return scope.view().elevation_deg(t);
}

sat_record geometry_at(const sat_record &s, double t)
{
    station_record none{};
    sampling_scope scope(s, none, orbit_geometry::of_each_time);
    scope.sat_copy.Tperturb = t - STALE_DAYS;
    _1_sat_perturb(t, &scope.sat_copy);
    return scope.sat_copy;
}

double height_at(const sat_record &s, const station_record &st, double t, orbit_geometry g)
{
    sampling_scope scope(s, st, g);
    return scope.view().z(t);
}

double calendar_text_mjd(const std::string &text, double offset_days)
{
    static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int d, y, h, mi, sec;
    char mon[4];
    if (sscanf(text.c_str(), "%d %3s %d %d:%d:%d", &d, mon, &y, &h, &mi, &sec) != 6) return NAN;
    for (int m = 0; m < 12; ++m) {
        if (strcmp(mon, months[m]) != 0) continue;
        double day = static_cast<double>(days_from_civil(2000 + y, m + 1, d)) + MJD_1970;
        return day + (h * 3600.0 + mi * 60.0 + sec) / DAY_SECONDS + offset_days;
    }
    return NAN;
}

namespace {

/* One time column of a formatted line: its MJD and the half-width of the
 * interval that the text stands for (seconds). */
bool read_time_text(const std::string &text, double now, double offset_days, double *t, double *slack_s)
{
    if (text == "Up Now!           ") {
        *t = now;
        *slack_s = 0.0;
        return true;
    }
    double minutes;
    char word[16];
    if (sscanf(text.c_str(), "%lf %15s", &minutes, word) == 2 && strcmp(word, "minutes") == 0) {
        *t = now + minutes / 1440.0;
        *slack_s = 3.0;
        return true;
    }
    double v = calendar_text_mjd(text, offset_days);
    if (std::isnan(v)) return false;
    *t = v + 0.5 / DAY_SECONDS;  /* seconds are truncated */
    *slack_s = 0.5;
    return true;
}

} // namespace

std::vector<printed_pass> read_pass_lines(const std::string &report, double now, double offset_days)
{
    std::vector<printed_pass> out;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        double a, l;
        int el;
        char name[64];
        if (line.size() >= 65 && line.compare(64, 1, "\xF8") == 0) {
            double sa, sl;
            if (!read_time_text(line.substr(20, 18), now, offset_days, &a, &sa)) continue;
            if (!read_time_text(line.substr(40, 18), now, offset_days, &l, &sl)) continue;
            out.push_back({a, l, atoi(line.substr(61, 3).c_str()), std::fmax(sa, sl)});
        } else if (sscanf(line.c_str() + (line.size() > 20 ? 20 : line.size()), " %lf %lf %d", &a, &l, &el) == 3 &&
                   line.find("999999") == std::string::npos && sscanf(line.c_str(), "%63s", name) == 1) {
            out.push_back({a, l, el, 0.001});
        }
    }
    return out;
}

std::string passes_mismatch(const std::vector<printed_pass> &printed, const std::vector<sampled_pass> &sampled,
                            bool consecutive, double tol_s)
{
    size_t j = 0;
    long last = -1;
    for (size_t i = 0; i < printed.size(); ++i) {
        const printed_pass &p = printed[i];
        double slack = p.slack_s + tol_s;
        bool found = false;
        for (; j < sampled.size(); ++j) {
            const sampled_pass &s = sampled[j];
            if (std::fabs(s.aos - p.aos) * DAY_SECONDS <= slack && std::fabs(s.los - p.los) * DAY_SECONDS <= slack) {
                found = true;
                break;
            }
        }
        char msg[200];
        if (!found) {
            snprintf(msg, sizeof msg, "printed pass %zu (%.8f .. %.8f) matches no sampled pass", i, p.aos, p.los);
            return msg;
        }
        if (std::fabs(sampled[j].max_el_deg - p.elevation) > 1.0) {
            snprintf(msg, sizeof msg, "printed pass %zu: elevation %d, sampled %.3f", i, p.elevation,
                     sampled[j].max_el_deg);
            return msg;
        }
        if (consecutive && last >= 0 && static_cast<long>(j) != last + 1) {
            snprintf(msg, sizeof msg, "printed pass %zu skips %ld sampled passes", i, static_cast<long>(j) - last - 1);
            return msg;
        }
        last = static_cast<long>(j);
        ++j;
    }
    return "";
}
