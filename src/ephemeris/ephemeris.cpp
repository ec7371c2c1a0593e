/*
 * ephemeris - positions, velocities and views every step, on many
 * threads, written in order (contracts in ephemeris.h).
 */
#include "ephemeris.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include "constants.h"
#include "fixedtext.h"
#include "timetext.h"

#include <nlohmann/json.hpp>

namespace {

constexpr int TIME_DECIMALS = 3;
constexpr long CHUNK_ROWS = 2048;        /* CSV and JSON rows made at a time */
constexpr size_t IN_FLIGHT_PER_THREAD = 4;  /* chunks made ahead of the writer, a thread */
constexpr int ANGLE_DECIMALS = 2, RANGE_DECIMALS = 3, RATE_DECIMALS = 6;
constexpr double RATE_HALF_SPAN_S = 0.5;  /* the family model's velocity: a central difference over a second */

/* One row's numbers. */
struct row {
    double t = 0.0;
    vec3 r{}, v{};
    bool seen = false;  /* the view below is set */
    double az = 0.0, el = 0.0, range = 0.0, rate = 0.0;
};

/* The rows of one satellite over one station (or none) from a viewer of
 * the calling thread. */
class block_rows {
public:
    /* the viewer's records are its own, filled as it makes them */
    block_rows(const plan_satellite &s, const plan_station *st)  // NOLINT(clang-analyzer-optin.cplusplus.UninitializedObject)
        : sat_(s), station_(st), viewer_(s, st ? *st : none_)
    {
    }

    /* The row at t; false (with *why) when the model has no position. */
    bool at(double t, row *out, std::string *why)
    {
        out->t = t;
        if (sat_.model == orbit_model::sgp4) {
            const sgp4_state s = sgp4_propagate_mjd(sat_.sgp4, t, &memo_);
            if (s.error != SGP4_OK) {
                *why = sgp4_error_text(s.error);
                return false;
            }
            out->r = {s.r[0], s.r[1], s.r[2]};
            out->v = {s.v[0], s.v[1], s.v[2]};
            out->seen = station_ != nullptr;
            if (out->seen) {
                const look_angles a = look_at(station_->geo, t, out->r, out->v);
                out->az = a.az_deg;
                out->el = a.el_deg;
                out->range = a.range_km;
                out->rate = a.range_rate_km_s;
            }
            return true;
        }
        if (!viewer_.position(t, &out->r)) {
            plan_view pv{};
            if (viewer_.at(t, &pv, nullptr, why, false)) *why = "the model cannot compute it";
            return false;
        }
        vec3 r1{}, r2{};
        out->v = {0.0, 0.0, 0.0};
        const double h = RATE_HALF_SPAN_S * SECOND_DAYS;
        if (viewer_.position(t - h, &r1) && viewer_.position(t + h, &r2))
            out->v = vec3{r2.x - r1.x, r2.y - r1.y, r2.z - r1.z};
        out->seen = false;
        if (station_ != nullptr) {
            plan_view pv{};
            std::string ignored;
            if (viewer_.at(t, &pv, nullptr, &ignored, true)) {
                out->seen = true;
                out->az = pv.az_deg;
                out->el = pv.el_deg;
                out->range = pv.range_km;
                out->rate = pv.range_rate_km_s;
            }
        }
        return true;
    }

private:
    const plan_satellite &sat_;
    const plan_station *station_;
    plan_station none_{};
    plan_viewer viewer_;
    sgp4_memo memo_{};
};

/* A CSV field: quoted when it holds a comma, a quote or a line break. */
void append_csv_field(std::string *out, const std::string &v)
{
    if (v.find_first_of(",\"\r\n") == std::string::npos) {
        *out += v;
        return;
    }
    *out += '"';
    for (char c : v) {
        if (c == '"') *out += '"';
        *out += c;
    }
    *out += '"';
}

/* What every row of a block has, and how its cells are written. */
struct layout {
    const ephemeris_request &rq;
    bool stations;
    std::vector<const char *> names;

    layout(const ephemeris_request &r, bool with_stations) : rq(r), stations(with_stations)
    {
        names = {"satellite", "catalog_number"};
        if (rq.epoch_column) names.push_back("epoch");
        if (stations) names.push_back("station");
        for (const char *n : {"frame", "time", "x_km", "y_km", "z_km", "vx_km_s", "vy_km_s", "vz_km_s"}) names.push_back(n);
        if (stations)
            for (const char *n : {"az", "el", "range_km", "range_rate_km_s"}) names.push_back(n);
    }

    /* The cells of a row, as text, in `cells` (one std::string each,
     * reused from row to row). */
    void cells(const plan_satellite &s, const plan_station *st, const row &x, std::vector<std::string> *c) const
    {
        c->resize(names.size());
        size_t i = 0;
        (*c)[i++] = s.name;
        (*c)[i++] = catalog_text(s);
        if (rq.epoch_column) (*c)[i++] = iso_time_text(s.epoch_mjd, TIME_DECIMALS);
        if (stations) (*c)[i++] = st->name;
        (*c)[i++] = s.model == orbit_model::sgp4 ? "TEME" : "keplr";
        std::string &tt = (*c)[i++];
        tt.clear();
        char b[CALENDAR_CHARS_MAX];
        tt.append(b, iso_time_chars(x.t, TIME_DECIMALS, b));
        const double values[] = {x.r.x, x.r.y, x.r.z, x.v.x, x.v.y, x.v.z};
        for (int k = 0; k < 6; ++k) {
            std::string &cell = (*c)[i++];
            cell.clear();
            append_fixed(&cell, values[k], k < 3 ? rq.position_decimals : rq.velocity_decimals);
        }
        if (stations) {
            const double seen[] = {x.az, x.el, x.range, x.rate};
            const int decimals[] = {ANGLE_DECIMALS, ANGLE_DECIMALS, RANGE_DECIMALS, RATE_DECIMALS};
            for (int k = 0; k < 4; ++k) {
                std::string &cell = (*c)[i++];
                cell.clear();
                if (x.seen) append_fixed(&cell, seen[k], decimals[k]);
            }
        }
    }
    bool numeric(size_t i) const
    {
        const std::string_view n = names[i];
        return !(n == "satellite" || n == "epoch" || n == "station" || n == "frame" || n == "time");
    }
};

/* A JSON string as nlohmann::json writes it (names that are not valid
 * UTF-8 with replacement characters), made once a block. */
std::string json_string(const std::string &v)
{
    return nlohmann::json(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

/* CSV or JSON rows [j0, j1) of a block, appended to *out. */
bool chunk_text(const layout &L, block_rows &b, const plan_satellite &s, const plan_station *st, long j0, long j1,
                std::string *out, std::string *why, long *stopped)
{
    const double step = L.rq.step_s * SECOND_DAYS;
    std::vector<std::string> c;
    std::vector<std::string> quoted(L.names.size());  /* the block's fixed strings, quoted once */
    row x{};
    for (long j = j0; j < j1; ++j) {
        const double t = L.rq.t0 + static_cast<double>(j) * step;
        if (!b.at(t, &x, why)) {
            *stopped = j;
            return false;
        }
        L.cells(s, st, x, &c);
        if (L.rq.format == ephemeris_format::csv) {
            for (size_t i = 0; i < c.size(); ++i) {
                if (i) *out += ',';
                if (L.numeric(i) || L.names[i] == std::string_view("time")) {
                    *out += c[i];
                } else {
                    if (quoted[i].empty()) append_csv_field(&quoted[i], c[i]);
                    *out += quoted[i];
                }
            }
            *out += "\r\n";
        } else {
            *out += '{';
            for (size_t i = 0; i < c.size(); ++i) {
                if (i) *out += ',';
                *out += '"';
                *out += L.names[i];
                *out += "\":";
                if (!L.numeric(i)) {
                    if (L.names[i] == std::string_view("time")) {
                        *out += '"';
                        *out += c[i];
                        *out += '"';
                    } else {
                        if (quoted[i].empty()) quoted[i] = json_string(c[i]);
                        *out += quoted[i];
                    }
                }
                else if (c[i].empty()) *out += "null";
                else append_json_number(out, c[i].data(), c[i].size());
            }
            *out += "}\n";
        }
    }
    return true;
}

/* A whole block as an aligned table (its own widths). */
bool table_text(const layout &L, block_rows &b, const plan_satellite &s, const plan_station *st, long rows,
                std::string *out, std::string *why, long *stopped)
{
    const double step = L.rq.step_s * SECOND_DAYS;
    std::vector<std::vector<std::string>> all;
    all.reserve(static_cast<size_t>(std::min(rows, 1L << 20)));
    row x{};
    bool ok = true;
    for (long j = 0; j < rows; ++j) {
        if (!b.at(L.rq.t0 + static_cast<double>(j) * step, &x, why)) {
            *stopped = j;
            ok = false;
            break;
        }
        all.emplace_back();
        L.cells(s, st, x, &all.back());
    }
    auto width = [](const std::string &v) {
        size_t n = 0;
        for (unsigned char ch : v) n += (ch & 0xC0) != 0x80;
        return n;
    };
    std::vector<size_t> w(L.names.size());
    for (size_t i = 0; i < w.size(); ++i) w[i] = width(L.names[i]);
    for (const auto &r : all)
        for (size_t i = 0; i < r.size(); ++i) w[i] = std::max(w[i], width(r[i]));
    auto line = [&](auto cell) {
        const size_t start = out->size();
        for (size_t i = 0; i < w.size(); ++i) {
            const std::string v = cell(i);
            const std::string pad(w[i] - width(v), ' ');
            if (i) *out += "  ";
            if (L.numeric(i)) *out += pad + v;
            else *out += v + pad;
        }
        while (out->size() > start && out->back() == ' ') out->pop_back();
        *out += '\n';
    };
    line([&](size_t i) { return std::string(L.names[i]); });
    for (const auto &r : all) line([&](size_t i) { return r[i]; });
    return ok;
}

/* A piece of the output: a block's chunk of rows, made by a worker. */
struct piece {
    size_t block = 0;
    long j0 = 0, j1 = 0;
    bool first = false;   /* of its block */
    bool done = false;
    bool stopped = false; /* the model had no position at row `stop` */
    long stop = 0;
    std::string why;
    std::string text;
};

} // namespace

void append_fixed(std::string *out, double v, int decimals)
{
    char b[FIXED_TEXT_MAX + 1];
    size_t n = static_cast<size_t>(put_fixed(b, v, 0, decimals) - b);
    size_t from = 0;
    /* No "-0.00": a value that rounds to zero goes without its sign. */
    if (n > 0 && b[0] == '-' && std::string_view(b + 1, n - 1).find_first_not_of("0.") == std::string_view::npos)
        from = 1;
    out->append(b + from, n - from);
}

void append_json_number(std::string *out, const char *fixed, size_t length)
{
    /* a whole number (a catalogue number) is an integer */
    if (std::string_view(fixed, length).find('.') == std::string_view::npos) {
        out->append(fixed, length);
        return;
    }
    /* nlohmann::json's own writing of a double (its serializer's), so
     * the rows read as its objects did */
    char b[64];
    const std::string text(fixed, length);
    const double v = std::strtod(text.c_str(), nullptr);
    char *end = nlohmann::detail::to_chars(b, b + sizeof b, v);
    out->append(b, static_cast<size_t>(end - b));
}

bool write_ephemeris_rows(const std::vector<plan_satellite> &sats, const std::vector<plan_station> &stations,
                          const ephemeris_request &request, const std::function<bool(const std::string &)> &write,
                          std::vector<std::string> *notes)
{
    const ephemeris_request &rq = request;
    const double step = rq.step_s * SECOND_DAYS;
    const long rows = static_cast<long>(std::floor((rq.t1 - rq.t0) / step)) + 1;
    const size_t per_sat = std::max<size_t>(1, stations.size());
    const size_t blocks = sats.size() * per_sat;
    const layout L(rq, !stations.empty());
    const bool table = rq.format == ephemeris_format::table;
    const long chunk = table ? std::max(rows, 1L) : CHUNK_ROWS;
    const long chunks_per_block = (rows + chunk - 1) / chunk;
    const size_t total = blocks * static_cast<size_t>(chunks_per_block);

    std::mutex lock;
    std::condition_variable ready, room;
    std::deque<piece> made;   /* pieces from `base` on, in order */
    size_t base = 0, next = 0;
    bool stop = false;
    const int threads = std::max(1, std::min(rq.threads, 1024));
    const size_t ahead = IN_FLIGHT_PER_THREAD * static_cast<size_t>(threads);
    /* A block's rows end at its first time without a position, known
     * only once that chunk is made: later chunks of it are made but not
     * written. */

    auto work = [&]() {
        for (;;) {
            size_t k;
            {
                std::unique_lock<std::mutex> g(lock);
                room.wait(g, [&] { return stop || next >= total || next < base + ahead; });
                if (stop || next >= total) return;
                k = next++;
                made.resize(std::max(made.size(), k - base + 1));
                made[k - base].block = k / static_cast<size_t>(chunks_per_block);
            }
            const size_t block = k / static_cast<size_t>(chunks_per_block);
            const long c = static_cast<long>(k % static_cast<size_t>(chunks_per_block));
            const plan_satellite &s = sats[block / per_sat];
            const plan_station *st = stations.empty() ? nullptr : &stations[block % per_sat];
            piece p;
            p.block = block;
            p.j0 = c * chunk;
            p.j1 = std::min(rows, p.j0 + chunk);
            p.first = c == 0;
            {
                block_rows b(s, st);
                bool ok = table ? table_text(L, b, s, st, rows, &p.text, &p.why, &p.stop)
                                : chunk_text(L, b, s, st, p.j0, p.j1, &p.text, &p.why, &p.stop);
                p.stopped = !ok;
            }
            p.done = true;
            std::lock_guard<std::mutex> g(lock);
            if (k >= base) made[k - base] = std::move(p);
            ready.notify_all();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) pool.emplace_back(work);

    bool written = true, header = false;
    size_t ended = blocks;  /* the block whose rows have ended */
    for (size_t k = 0; k < total; ++k) {
        piece p;
        {
            std::unique_lock<std::mutex> g(lock);
            ready.wait(g, [&] { return !made.empty() && made.front().done; });
            p = std::move(made.front());
            made.pop_front();
            ++base;
            room.notify_all();
        }
        const size_t sat = p.block / per_sat, station = p.block % per_sat;
        if (p.block == ended) continue;
        std::string text;
        if (rq.format == ephemeris_format::csv && !header) {
            for (size_t i = 0; i < L.names.size(); ++i) {
                if (i) text += ',';
                text += L.names[i];
            }
            text += "\r\n";
            header = true;
        }
        if (table && p.block > 0) text += '\n';
        text += p.text;
        if (p.stopped) {
            /* said once a satellite; each station's block ends there */
            ended = p.block;
            if (station == 0)
                notes->push_back(sats[sat].name + ": no position at " +
                                 iso_time_text(rq.t0 + static_cast<double>(p.stop) * step, 3) + " (" + p.why +
                                 "); rows after it are not in the ephemeris");
        }
        if (!text.empty() && !write(text)) {
            written = false;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> g(lock);
        stop = true;
        room.notify_all();
    }
    for (std::thread &t : pool) t.join();
    return written;
}
