/*
 * satfromset - the satellite record of VX.ORB made from an element set.
 */
#include "database.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "keplr.h"
#include "textparse.h"
#include "utf8.h"

namespace {

/* `text` without trailing blanks. */
std::string without_trailing_blanks(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

} // namespace

std::string stored_name_text(const std::string &name)
{
    std::string t = vx::trim(name);
    for (char &c : t)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    t.resize(vx::utf8_cut(t, STORED_NAME_MAX));
    return without_trailing_blanks(t);
}

std::string stored_sat_name(const element_set &set)
{
    std::string t = stored_name_text(set.name);
    return t.empty() ? std::to_string(set.catalog_number) : t;
}

void store_elements(const element_set &set, sat_record *s)
{
    s->epoch = set.epoch_mjd;
    s->mean_anomaly = set.mean_anomaly * DEGREES_TO_RADIANS;
    s->mean_motion = set.mean_motion;
    s->inclination = set.inclination * DEGREES_TO_RADIANS;
    s->eccentricity = set.eccentricity;
    s->arg_perigee = set.arg_perigee * DEGREES_TO_RADIANS;
    s->raan = set.raan * DEGREES_TO_RADIANS;
    /* A double beyond the range of float has no float value; such rates
     * are held to the largest float (no real set comes near). */
    constexpr double FLOAT_LIMIT = std::numeric_limits<float>::max();
    s->decay = static_cast<float>(std::clamp(set.mean_motion_dot, -FLOAT_LIMIT, FLOAT_LIMIT));
    s->epoch_orbit = static_cast<int32_t>(std::clamp<int64_t>(set.rev_at_epoch, std::numeric_limits<int32_t>::min(),
                                                              std::numeric_limits<int32_t>::max()));
}

sat_record sat_from_element_set(const element_set &set, const std::string &group)
{
    sat_record s;
    clear_sat(&s);
    std::string name = stored_sat_name(set);
    memcpy(s.name, name.data(), name.size());
    memcpy(s.group, group.data(), std::min(group.size(), STORED_GROUP_MAX));
    store_elements(set, &s);
    return s;
}
