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
#include "csvread.h"
#include "fixedtext.h"
#include "timetext.h"

#include <nlohmann/json.hpp>

namespace {

constexpr int TIME_DECIMALS = 3;
constexpr long CHUNK_ROWS = 2048;        /* CSV and JSON rows made at a time */
constexpr size_t IN_FLIGHT_PER_THREAD = 4;  /* chunks made ahead of the writer, a thread */
constexpr size_t TABLE_PARTS_AHEAD = 4;     /* parts of a table's text (CHUNK_ROWS rows each) waiting at most */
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

/* UTF-8 characters, not bytes: a cell's width in a table. */
size_t cell_width(std::string_view v)
{
    size_t n = 0;
    for (unsigned char ch : v) n += (ch & 0xC0) != 0x80;
    return n;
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
                    if (quoted[i].empty()) quoted[i] = vx::csv_field(c[i]);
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

/* The widths of a block's table: its rows' widest cells (and the
 * names'), over the rows before the first without a position; *rows
 * gets their count, *why the reason when they end early. */
std::vector<size_t> table_widths(const layout &L, block_rows &b, const plan_satellite &s, const plan_station *st,
                                 long *rows, std::string *why)
{
    const double step = L.rq.step_s * SECOND_DAYS;
    std::vector<size_t> w(L.names.size());
    for (size_t i = 0; i < w.size(); ++i) w[i] = cell_width(L.names[i]);
    std::vector<std::string> c;
    row x{};
    for (long j = 0; j < *rows; ++j) {
        if (!b.at(L.rq.t0 + static_cast<double>(j) * step, &x, why)) {
            *rows = j;
            break;
        }
        L.cells(s, st, x, &c);
        for (size_t i = 0; i < c.size(); ++i) w[i] = std::max(w[i], cell_width(c[i]));
    }
    return w;
}

/* A line of a block's table. */
void table_line(const layout &L, const std::vector<size_t> &w, const std::vector<std::string> &cells,
                std::string *out)
{
    const size_t start = out->size();
    for (size_t i = 0; i < w.size(); ++i) {
        const std::string &v = cells[i];
        const std::string pad(w[i] - cell_width(v), ' ');
        if (i) *out += "  ";
        if (L.numeric(i)) *out += pad + v;
        else *out += v + pad;
    }
    while (out->size() > start && out->back() == ' ') out->pop_back();
    *out += '\n';
}

/* The block of the k-th piece. */
size_t made_block(size_t k, long chunks_per_block) { return k / static_cast<size_t>(chunks_per_block); }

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
    /* A table: the block's text in parts, handed to the writer as they
     * are made (at most TABLE_PARTS_AHEAD waiting). */
    std::deque<std::string> parts;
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
    /* A table is one piece a block: its widths need every row first. */
    const long chunk = table ? std::max(rows, 1L) : CHUNK_ROWS;
    const long chunks_per_block = (rows + chunk - 1) / chunk;
    const size_t total = blocks * static_cast<size_t>(chunks_per_block);

    std::mutex lock;
    std::condition_variable ready, room, drained;
    std::deque<piece> made;   /* pieces from `base` on, in order */
    size_t base = 0, next = 0;
    bool stop = false;
    const int threads = std::max(1, std::min(rq.threads, 1024));
    const size_t ahead = IN_FLIGHT_PER_THREAD * static_cast<size_t>(threads);
    /* A block's rows end at its first time without a position, known
     * only once that chunk is made: later chunks of it are made but not
     * written. */

    /* A block's table, made twice: its widths over every row, then its
     * lines, handed over a part at a time (so its text is never held
     * whole). False when the writer stopped. */
    auto table_piece = [&](size_t k, const plan_satellite &s, const plan_station *st, piece *p) {
        long count = rows;
        std::vector<size_t> w;
        {
            block_rows b(s, st);
            w = table_widths(L, b, s, st, &count, &p->why);
        }
        p->stopped = count < rows;
        p->stop = count;
        block_rows b(s, st);
        std::vector<std::string> c;
        std::string text;
        table_line(L, w, std::vector<std::string>(L.names.begin(), L.names.end()), &text);
        row x{};
        std::string ignored;
        for (long j = 0; j <= count; ++j) {
            if (j < count) {
                if (!b.at(rq.t0 + static_cast<double>(j) * step, &x, &ignored)) break;
                L.cells(s, st, x, &c);
                table_line(L, w, c, &text);
            }
            if ((j + 1) % CHUNK_ROWS != 0 && j < count) continue;
            std::unique_lock<std::mutex> g(lock);
            drained.wait(g, [&] { return stop || k < base || made[k - base].parts.size() < TABLE_PARTS_AHEAD; });
            if (stop || k < base) return false;
            made[k - base].parts.push_back(std::move(text));
            text.clear();
            ready.notify_all();
        }
        return true;
    };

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
            if (table) {
                if (!table_piece(k, s, st, &p)) return;
            } else {
                block_rows b(s, st);
                p.stopped = !chunk_text(L, b, s, st, p.j0, p.j1, &p.text, &p.why, &p.stop);
            }
            std::lock_guard<std::mutex> g(lock);
            if (k >= base) {
                piece &m = made[k - base];
                m.block = p.block;
                m.j0 = p.j0;
                m.j1 = p.j1;
                m.first = p.first;
                m.stopped = p.stopped;
                m.stop = p.stop;
                m.why = std::move(p.why);
                m.text = std::move(p.text);
                m.done = true;
            }
            ready.notify_all();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) pool.emplace_back(work);

    bool written = true, header = false;
    size_t ended = blocks;  /* the block whose rows have ended */
    for (size_t k = 0; k < total && written; ++k) {
        /* The piece's text: a table's parts as they come, then the rest. */
        bool first_text = true;
        for (;;) {
            std::string text;
            bool last = false;
            piece p;
            {
                std::unique_lock<std::mutex> g(lock);
                ready.wait(g, [&] { return !made.empty() && (made.front().done || !made.front().parts.empty()); });
                piece &front = made.front();
                if (!front.parts.empty()) {
                    text = std::move(front.parts.front());
                    front.parts.pop_front();
                    drained.notify_all();
                } else {
                    last = true;
                    p = std::move(front);
                    made.pop_front();
                    ++base;
                    room.notify_all();
                    drained.notify_all();
                }
            }
            if (last) text = std::move(p.text);
            const size_t sat = p.block / per_sat, station = p.block % per_sat;
            const size_t block = last ? p.block : made_block(k, chunks_per_block);
            if (block == ended) {
                if (last) break;
                continue;
            }
            std::string out;
            if (first_text) {
                if (rq.format == ephemeris_format::csv && !header) {
                    for (size_t i = 0; i < L.names.size(); ++i) {
                        if (i) out += ',';
                        out += L.names[i];
                    }
                    out += "\r\n";
                    header = true;
                }
                if (table && block > 0) out += '\n';
                first_text = false;
            }
            out += text;
            if (last && p.stopped) {
                /* said once a satellite; each station's block ends there */
                ended = p.block;
                if (station == 0)
                    notes->push_back(sats[sat].name + ": no position at " +
                                     iso_time_text(rq.t0 + static_cast<double>(p.stop) * step, 3) + " (" + p.why +
                                     "); rows after it are not in the ephemeris");
            }
            if (!out.empty() && !write(out)) {
                written = false;
                break;
            }
            if (last) break;
        }
    }
    {
        std::lock_guard<std::mutex> g(lock);
        stop = true;
        room.notify_all();
        drained.notify_all();
    }
    for (std::thread &t : pool) t.join();
    return written;
}
