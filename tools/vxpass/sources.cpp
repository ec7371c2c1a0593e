/*
 * sources - element sets fetched from the sources users name (fetch.h).
 * The options are declared with the satellites' (shared.cpp); a
 * satellite that several sources or files give is made one with the
 * element files' sets (inputs.cpp).
 */
#include "vxpass.h"

#include "date.h"
#include "fetch.h"

#ifndef VXPASS_VERSION
#define VXPASS_VERSION "0"
#endif

namespace vxpass {

bool load_source_sets(const request &r, std::vector<element_set> *sets, std::vector<std::string> *warnings,
                      std::string *message)
{
    if (r.sources.empty()) return true;
    vx::fetch_config config;
    vx::fetch_settings settings;
    if (!vx::prepare_fetch(vx::fetch_config_path(), r.fetch, std::string("vxpass/") + VXPASS_VERSION, &config,
                           &settings, message))
        return false;
    std::vector<vx::element_source> sources;
    for (const std::string &text : r.sources)
        if (!vx::resolve_source(text, config, settings, &sources, message)) return false;
    for (const vx::element_source &source : sources) {
        vx::fetch_result got;
        if (!vx::fetch_elements(source, settings, mjd_now(), &got, message)) return false;
        warnings->insert(warnings->end(), got.warnings.begin(), got.warnings.end());
        sets->insert(sets->end(), std::make_move_iterator(got.sets.begin()), std::make_move_iterator(got.sets.end()));
    }
    return true;
}

} // namespace vxpass
