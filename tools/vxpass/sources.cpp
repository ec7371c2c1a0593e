/*
 * sources - element sets fetched from the sources users name (fetch.h):
 * the options and the loading.
 */
#include "vxpass.h"

#include <CLI/CLI.hpp>

#include "date.h"
#include "fetch.h"

#ifndef VXPASS_VERSION
#define VXPASS_VERSION "0"
#endif

namespace vxpass {

void add_source_options(CLI::App &app, request &r)
{
    app.add_option("--source", r.sources,
                   "element sets from a source: a name of the configuration file, a CelesTrak group or query "
                   "(stations, CATNR=25544), spacetrack:PREDICATES or a URL; repeatable")
        ->allow_extra_args(false);
    /* Each setting keeps its place among the others, as fetch_setting
     * applies them in order after the configuration file. */
    const struct {
        const char *option, *key, *help;
    } settings[] = {
        {"--cache", "cache", "with --source: the cache directory (default ~/.cache/zorvex/elements)"},
        {"--max-age", "max-age", "with --source: fetch again when the copy is older (default 2h; s, m, h, d)"},
        {"--max-bytes", "max-bytes", "with --source: the largest answer (default 100M)"},
        {"--timeout", "timeout", "with --source: seconds for a whole transfer (default 120)"},
        {"--connect-timeout", "connect-timeout", "with --source: seconds to connect (default 10)"},
    };
    for (const auto &s : settings) {
        std::string key = s.key;
        app.add_option_function<std::string>(
               s.option, [&r, key](const std::string &v) { r.fetch.emplace_back(key, v); }, s.help)
            ->allow_extra_args(false);
    }
    app.add_flag_function(
        "--offline", [&r](std::int64_t) { r.fetch.emplace_back("offline", "yes"); },
        "with --source: never fetch; use the cached copies");
}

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
    vx::newest_per_satellite(sets);
    return true;
}

} // namespace vxpass
