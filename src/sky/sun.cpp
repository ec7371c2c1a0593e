/*
 * sun - the Sun's geocentric position from ERFA, in TEME and in the orbit
 * model's frame, direct and tabulated. The contracts are in sky.h.
 */
#include <cmath>

#include <erfa.h>

#include "chebyshev.h"
#include "constants.h"
#include "keplr.h"
#include "sky.h"

namespace {

/* TAI - UTC for a calendar date. liberfa sets up its leap-second table
 * on first use; doing that once under the guard of a static
 * initialisation keeps later calls, from any thread, read-only. */
int tai_minus_utc(int iy, int im, int id, double fd, double *dat)
{
    static const bool table_ready = [] {
        double d = 0.0;
        return eraDat(2000, 1, 1, 0.0, &d) == 0;
    }();
    (void)table_ready;
    return eraDat(iy, im, id, fd, dat);
}

sun_position from_vector(const vec3 &r)
{
    double d = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    return {r, {r.x / d, r.y / d, r.z / d}, d};
}

/* The segment index of a time, or -1 outside the table. */
long segment_of(double first, long segments, double mjd_utc)
{
    return sky_detail::segment_index(first, segments, SUN_TABLE_SEGMENT_DAYS, mjd_utc);
}

/* The TEME Sun sampled at the Chebyshev nodes of one segment and turned
 * into coefficients. */
bool fit_segment(double a, double *coef)
{
    constexpr int N = SUN_TABLE_NODES;

    double f[3][N];
    for (int k = 0; k < N; ++k) {
        double x = sky_detail::chebyshev_node(k, N);
        sun_position s;
        if (!sun_teme(a + (x + 1.0) * 0.5 * SUN_TABLE_SEGMENT_DAYS, &s)) return false;
        f[0][k] = s.r_km.x;
        f[1][k] = s.r_km.y;
        f[2][k] = s.r_km.z;
    }
    for (int c = 0; c < 3; ++c) sky_detail::chebyshev_fit(f[c], N, coef + c * N);
    return true;
}

/* The table's sum at x of one component. */
double chebyshev(const double *c, double x) { return sky_detail::chebyshev_sum(c, SUN_TABLE_NODES, x); }

} // namespace

bool utc_to_tt(double mjd_utc, double *tt_mjd)
{
    if (!std::isfinite(mjd_utc)) return false;
    int iy = 0, im = 0, id = 0;
    double fd = 0.0, dat = 0.0;
    if (eraJd2cal(MJD_ZERO_JD, mjd_utc, &iy, &im, &id, &fd) != 0) return false;
    if (tai_minus_utc(iy, im, id, fd, &dat) < 0) return false;
    *tt_mjd = mjd_utc + (dat + TT_MINUS_TAI_S) / DAY_SECONDS;
    return true;
}

bool sun_teme(double mjd_utc, sun_position *sun)
{
    double tt = 0.0;
    if (!utc_to_tt(mjd_utc, &tt)) return false;
    double pvh[2][3], pvb[2][3];
    /* Status 1 (outside 1900-2100) is a warning only: see sky.h. */
    (void)eraEpv00(MJD_ZERO_JD, tt, pvh, pvb);
    double gcrs[3] = {-pvh[0][0] * AU_KM, -pvh[0][1] * AU_KM, -pvh[0][2] * AU_KM};
    double npb[3][3], tod[3];
    eraPnm80(MJD_ZERO_JD, tt, npb);
    eraRxp(npb, gcrs, tod);
    /* True equinox to mean equinox along the true equator. */
    *sun = from_vector(rotate_z(eraEqeq94(MJD_ZERO_JD, tt), {tod[0], tod[1], tod[2]}));
    return true;
}

vec3 teme_to_keplr(double mjd_utc, const vec3 &r) { return rotate_z(gmst82(mjd_utc) - time_to_GST(mjd_utc), r); }

bool sun_keplr(double mjd_utc, sun_position *sun)
{
    sun_position s;
    if (!sun_teme(mjd_utc, &s)) return false;
    *sun = from_vector(teme_to_keplr(mjd_utc, s.r_km));
    return true;
}

sun_table::sun_table(double mjd_begin, double mjd_end)
{
    if (!std::isfinite(mjd_begin) || !std::isfinite(mjd_end) || !(mjd_end >= mjd_begin) ||
        !(mjd_end - mjd_begin <= SUN_TABLE_MAX_DAYS))
        return;
    double first = std::floor(mjd_begin / SUN_TABLE_SEGMENT_DAYS) * SUN_TABLE_SEGMENT_DAYS;
    long n = static_cast<long>(std::floor((mjd_end - first) / SUN_TABLE_SEGMENT_DAYS)) + 1;
    std::vector<double> coef(static_cast<size_t>(n) * 3 * SUN_TABLE_NODES);
    for (long i = 0; i < n; ++i)
        if (!fit_segment(first + static_cast<double>(i) * SUN_TABLE_SEGMENT_DAYS,
                         &coef[static_cast<size_t>(i) * 3 * SUN_TABLE_NODES]))
            return;
    first_ = first;
    segments_ = n;
    coef_ = std::move(coef);
}

bool sun_table::covers(double mjd_utc) const { return segment_of(first_, segments_, mjd_utc) >= 0; }

bool sun_table::teme(double mjd_utc, sun_position *sun) const
{
    long i = segment_of(first_, segments_, mjd_utc);
    if (i < 0) return sun_teme(mjd_utc, sun);
    double a = first_ + static_cast<double>(i) * SUN_TABLE_SEGMENT_DAYS;
    double x = (mjd_utc - a) * (2.0 / SUN_TABLE_SEGMENT_DAYS) - 1.0;
    const double *c = &coef_[static_cast<size_t>(i) * 3 * SUN_TABLE_NODES];
    *sun = from_vector({chebyshev(c, x), chebyshev(c + SUN_TABLE_NODES, x), chebyshev(c + 2 * SUN_TABLE_NODES, x)});
    return true;
}

bool sun_table::keplr(double mjd_utc, sun_position *sun) const
{
    sun_position s;
    if (!teme(mjd_utc, &s)) return false;
    *sun = from_vector(teme_to_keplr(mjd_utc, s.r_km));
    return true;
}

bool sun_table::at(double mjd_utc, sun_frame frame, sun_position *sun) const
{
    return frame == sun_frame::keplr ? keplr(mjd_utc, sun) : teme(mjd_utc, sun);
}
