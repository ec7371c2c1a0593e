/*
 * passrows - passes and pointing tracks as the rows of the reports and
 * the server's answers.
 */
#include "passrows.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string_view>
#include <utility>

#include "constants.h"
#include "ephemeris.h"
#include "timetext.h"
#include "track.h"

namespace {

constexpr double HZ_PER_MHZ = 1e6;

} // namespace

std::string report_fixed(double v, int decimals)
{
    std::string s;
    append_fixed(&s, v, decimals);
    return s;
}

double report_rounded(double v, int decimals)
{
    double scale = std::pow(10.0, decimals);
    double r = std::round(v * scale) / scale;
    return r == 0.0 ? 0.0 : r;
}

std::string report_time_text(double mjd, bool local)
{
    if (!local) return iso_time_text(mjd, REPORT_TIME_DECIMALS);
    time_t secs = static_cast<time_t>(std::floor((mjd - MJD_1970) * DAY_SECONDS));
    struct tm parts;
    char b[64];
    if (localtime_r(&secs, &parts) == nullptr) return iso_time_text(mjd, REPORT_TIME_DECIMALS);
    strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S %Z", &parts);
    return b;
}

std::string clock_second_text(double mjd, bool local, bool with_date)
{
    double whole = std::floor(mjd * DAY_SECONDS + 0.5) / DAY_SECONDS;
    if (!local) {
        std::string t = utc_time_text(whole, 0);
        return with_date || t.size() < 19 ? t : t.substr(11);
    }
    time_t secs = static_cast<time_t>(std::llround((whole - MJD_1970) * DAY_SECONDS));
    struct tm parts;
    char b[64];
    if (localtime_r(&secs, &parts) == nullptr) return utc_time_text(whole, 0);
    strftime(b, sizeof b, with_date ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S", &parts);
    return b;
}

std::vector<std::string> pass_flag_words(unsigned flags)
{
    std::vector<std::string> words;
    for (const auto &[flag, word] : PASS_FLAG_WORDS)
        if (flags & flag) words.emplace_back(word);
    return words;
}

nlohmann::ordered_json pass_json(const plan_pass &p, const plan_satellite &s, const plan_station &st, bool with_epoch)
{
    using nlohmann::ordered_json;
    ordered_json j;
    j["satellite"] = s.name;
    j["catalog_number"] = s.catalog_number == 0 ? ordered_json(nullptr) : ordered_json(s.catalog_number);
    if (with_epoch) j["epoch"] = iso_time_text(s.epoch_mjd, REPORT_TIME_DECIMALS);
    j["station"] = st.name;
    j["aos"] = iso_time_text(p.aos.t, REPORT_TIME_DECIMALS);
    j["aos_az"] = report_rounded(p.aos.az_deg, 2);
    j["tca"] = iso_time_text(p.tca.t, REPORT_TIME_DECIMALS);
    j["tca_el"] = report_rounded(p.tca.el_deg, 2);
    j["tca_az"] = report_rounded(p.tca.az_deg, 2);
    j["los"] = iso_time_text(p.los.t, REPORT_TIME_DECIMALS);
    j["los_az"] = report_rounded(p.los.az_deg, 2);
    j["duration_s"] = report_rounded(p.duration_s, 3);
    j["sunlit_fraction"] = report_rounded(p.sunlit_fraction, 3);
    j["visible_start"] =
        p.visible ? ordered_json(iso_time_text(p.visible_start, REPORT_TIME_DECIMALS)) : ordered_json(nullptr);
    j["visible_end"] =
        p.visible ? ordered_json(iso_time_text(p.visible_end, REPORT_TIME_DECIMALS)) : ordered_json(nullptr);
    j["flags"] = pass_flag_words(p.flags);
    return j;
}

std::string json_line(const nlohmann::ordered_json &j)
{
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

nlohmann::ordered_json json_of_cells(const report_columns &c, const std::vector<std::string> &cells)
{
    nlohmann::ordered_json j;
    for (size_t i = 0; i < cells.size() && i < c.names.size(); ++i) {
        if (!c.numeric[i]) j[c.names[i]] = cells[i];
        else if (cells[i].empty()) j[c.names[i]] = nullptr;
        else if (cells[i].find('.') == std::string::npos) j[c.names[i]] = std::stoll(cells[i]);
        else j[c.names[i]] = std::stod(cells[i]);
    }
    return j;
}

void for_each_track_time(const plan_pass &p, double step_s, const std::function<void(const track_time &)> &f)
{
    const double step = step_s * SECOND_DAYS;
    const char *first = (p.flags & PLAN_IN_PROGRESS) ? "start" : "aos";
    /* The culmination goes after every time at or before it. */
    bool tca_given = false;
    auto give = [&](double t, const char *event) {
        if (!tca_given && p.tca.t < t) {
            f({p.tca.t, "tca"});
            tca_given = true;
        }
        f({t, event});
    };
    long j = 0;
    for (; p.aos.t + static_cast<double>(j) * step < p.los.t; ++j) give(p.aos.t + static_cast<double>(j) * step, j == 0 ? first : "");
    /* The LOS, which is the AOS too when no step lies before it. */
    give(p.los.t, (p.flags & PLAN_WINDOW_END) ? "end" : j == 0 ? first : "los");
    if (!tca_given) f({p.tca.t, "tca"});
}

std::vector<track_time> pass_track_times(const plan_pass &p, double step_s)
{
    std::vector<track_time> times;
    for_each_track_time(p, step_s, [&times](const track_time &t) { times.push_back(t); });
    return times;
}

report_columns track_columns(const track_form &form)
{
    report_columns c;
    c.names = {"satellite", "catalog_number", "station", "event", "time", "az", "el", "range_km", "range_rate_km_s",
               "sunlit"};
    c.numeric = {false, true, false, false, false, true, true, true, true, false};
    if (form.epoch) {
        c.names.insert(c.names.begin() + 2, "epoch");
        c.numeric.insert(c.numeric.begin() + 2, false);
    }
    for (const auto &[tuned, name] : {std::pair{form.downlink_mhz > 0.0, "downlink_hz"},
                                      std::pair{form.uplink_mhz > 0.0, "uplink_hz"}})
        if (tuned) {
            c.names.emplace_back(name);
            c.numeric.push_back(true);
        }
    return c;
}

std::vector<std::string> track_cells(const plan_satellite &s, const plan_station &st, const char *event,
                                     const std::string &time_text, const plan_view &v, const track_form &form)
{
    std::vector<std::string> row = {s.name, catalog_text(s)};
    if (form.epoch) row.push_back(iso_time_text(s.epoch_mjd, REPORT_TIME_DECIMALS));
    for (std::string cell : {st.name, std::string(event), time_text, report_fixed(v.az_deg, 2),
                             report_fixed(v.el_deg, 2), report_fixed(v.range_km, 3),
                             report_fixed(v.range_rate_km_s, 6), std::string(v.sunlit ? "yes" : "no")})
        row.push_back(std::move(cell));
    if (form.downlink_mhz > 0.0)
        row.push_back(std::to_string(whole_hz(downlink_hz(form.downlink_mhz * HZ_PER_MHZ, v.range_rate_km_s))));
    if (form.uplink_mhz > 0.0)
        row.push_back(std::to_string(whole_hz(uplink_hz(form.uplink_mhz * HZ_PER_MHZ, v.range_rate_km_s))));
    return row;
}
