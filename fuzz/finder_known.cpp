/*
 * finder_known - the records the pass finder is known to fail on; see
 * finder_known.h.
 */
#include "finder_known.h"

#include <cmath>
#include <initializer_list>

#include "constants.h"

namespace {

constexpr double PEAK_TOL_FACTOR = 0.002;    /* the peak search's tolerance: 0.002 n rad */
constexpr double EA_RESOLUTION_MARGIN = 64;  /* spacings of doubles the peak tolerance must exceed */
constexpr double KEPLER_DIVERGES_E = 0.998;  /* kepler_E diverges for some M from about e = 0.99812 */

} // namespace

const char *finder_known_failure(const sat_record &s, double start, int days, int steps)
{
    /* Kepler's equation is not solved from e = 0.99812 on: kepler_E's
     * corrections diverge (|E - M| up to 1e90), the searches' EA with
     * them, and brent_minimum fails its iteration check. */
    if (double_is_finite_bits(s.eccentricity) && s.eccentricity >= KEPLER_DIVERGES_E && s.eccentricity < 1.0)
        return "kepler_E diverges";
    /* An accumulated EA so large that the spacing of doubles there
     * exceeds the peak search's tolerance 0.002 n: brent_minimum cannot
     * converge and fails its iteration check. */
    double span = static_cast<double>(days) * steps + 1.0;
    for (double dt : {start - s.epoch - 1.0, start - s.epoch + span}) {
        double ea = TWO_PI * (std::fabs(s.mean_motion) + std::fabs(static_cast<double>(s.decay) * dt)) * std::fabs(dt) +
                    std::fabs(s.mean_anomaly) + TWO_PI;
        if (!std::isfinite(ea)) continue;  /* the finder gives up on these */
        double spacing = std::nextafter(ea, HUGE_VAL) - ea;
        if (!(spacing * EA_RESOLUTION_MARGIN < PEAK_TOL_FACTOR * std::fabs(s.mean_motion)))
            return "accumulated EA beyond the resolution of the peak search";
    }
    return nullptr;
}
