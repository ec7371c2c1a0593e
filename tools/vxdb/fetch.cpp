/*
 * fetch - element sets from the network (fetch.h) for the commands, and
 * the "fetch" command, which fills the cache: every source on its
 * command line, or every name of the configuration file.
 */
#include "vxdb.h"

#include <algorithm>
#include <cstring>

#include "textlines.h"
#include "timetext.h"

namespace vxdb {

namespace {

/* The options that take a value, each with its setting. */
constexpr struct {
    // The key is the setting name that take_fetch_setting stores beside the value. --offline takes
    // no value, so it is handled apart from this table.
    const char *option, *key;
} VALUED_SETTINGS[] = {
    {"--cache", "cache"},     {"--max-age", "max-age"},
    {"--max-bytes", "max-bytes"}, {"--timeout", "timeout"},
    {"--connect-timeout", "connect-timeout"},
};

/* What a fetch did, in a line of the summary. */
std::string outcome_text(const vx::fetch_result &r)
{
    std::string sets = counted(static_cast<long>(r.sets.size()), "set");
    std::string when = "fetched at " + iso_time_text(r.fetched_mjd, 0);
    // There is no default label, so a compiler can warn when a new outcome is not handled here. A
    // value that matches no case falls through to the bare set count.
    switch (r.outcome) {
    case vx::fetch_outcome::downloaded:
        return sets + " downloaded into " + r.cache_path;
    case vx::fetch_outcome::not_modified:
        return sets + " in " + r.cache_path + ", unchanged on the server";
    case vx::fetch_outcome::fresh:
        return sets + " in " + r.cache_path + ", " + when + ", younger than --max-age";
    case vx::fetch_outcome::offline:
        return sets + " in " + r.cache_path + ", " + when + " (--offline)";
    case vx::fetch_outcome::kept:
        return sets + " in " + r.cache_path + ", " + when + ", kept";
    }
    return sets;
}

/* Fetches every source `text` stands for; `each` gets each result. */
template <typename Each>
bool fetch_each(const fetcher &f, const std::string &text, Each each)
{
    // One text may stand for several sources. If it can't be resolved, nothing is fetched and
    // `each` is not called.
    std::vector<vx::element_source> sources;
    std::string message;
    if (!vx::resolve_source(text, f.config, f.settings, &sources, &message)) {
        error(message);
        return false;
    }
    // A failed source clears this flag but doesn't end the loop. With three sources of which the
    // second fails, `each` runs for the first and third, and the result is false.
    bool all = true;
    for (const vx::element_source &source : sources) {
        vx::fetch_result r;
        if (!vx::fetch_elements(source, f.settings, clock_mjd(), &r, &message)) {
            error(message);
            all = false;
            continue;
        }
        for (const std::string &w : r.warnings) note(w);
        each(source, r);
    }
    return all;
}

} // namespace

// Returns 1 when the argument was a fetch setting, 0 when it is not one and the caller must deal
// with it, and -1 after reporting a missing value. For "--timeout 30" at index 1, *i moves to 2
// and ("timeout", "30") is appended, so the caller's own ++i goes on to index 3.
int take_fetch_setting(int argc, char **argv, int *i, fetch_overrides *overrides)
{
    const char *a = argv[*i];
    if (strcmp(a, "--offline") == 0) {
        overrides->emplace_back("offline", "yes");
        return 1;
    }
    for (const auto &s : VALUED_SETTINGS) {
        if (strcmp(a, s.option) != 0) continue;
        // Whatever follows the option is its value, even when it starts with a dash.
        if (*i + 1 >= argc) {
            usage_error(std::string(a) + " needs a value");
            return -1;
        }
        ++*i;
        overrides->emplace_back(s.key, argv[*i]);
        return 1;
    }
    return 0;
}

bool prepare_fetcher(const fetch_overrides &overrides, const element_read_options &read, fetcher *f)
{
    std::string message;
    if (!vx::prepare_fetch(vx::fetch_config_path(), overrides, std::string("vxdb/") + VXDB_VERSION, &f->config,
                           &f->settings, &message)) {
        error(message);
        return false;
    }
    // Set after prepare_fetch, which is given the whole settings object to fill. On failure this
    // line isn't reached.
    f->settings.read = read;
    return true;
}

// Appends to both vectors without clearing them, so calls for several sources add up. When the
// result is false, the sets of the sources that did succeed are still in *sets.
bool fetch_source_sets(const fetcher &f, const std::string &text, std::vector<element_set> *sets,
                       std::vector<std::string> *left_out)
{
    return fetch_each(f, text, [&](const vx::element_source &, vx::fetch_result &r) {
        // The sets can be moved out because r is a local of the loop in fetch_each and is dropped
        // after this call.
        sets->insert(sets->end(), std::make_move_iterator(r.sets.begin()), std::make_move_iterator(r.sets.end()));
        left_out->insert(left_out->end(), r.left_out.begin(), r.left_out.end());
    });
}

/* command_fetch: "vxdb fetch [SETTINGS] [SOURCE...]": status 0 when every
 * source has a copy to use, 1 otherwise (after trying all of them). */
int command_fetch(int argc, char **argv)
{
    fetch_overrides overrides;
    std::vector<std::string> texts;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // A lone "-" and an empty argument both count as sources. The first-character test comes
        // before a[1] is read, so an empty string is not read past its end.
        if (options_done || a[0] != '-' || a[1] == '\0') {
            texts.emplace_back(a);
            continue;
        }
        if (strcmp(a, "--") == 0) {
            options_done = true;
            continue;
        }
        int taken = take_fetch_setting(argc, argv, &i, &overrides);
        if (taken < 0) return EXIT_FAILED;
        if (taken == 0) {
            usage_error("unknown option " + excerpt(a));
            return EXIT_FAILED;
        }
    }
    fetcher f;
    // This must come before the check for an empty source list, which takes its names from
    // f.config.
    if (!prepare_fetcher(overrides, element_read_options{}, &f)) return EXIT_FAILED;
    if (texts.empty()) {
        /* Every name of the configuration, once each. */
        for (const vx::named_source &n : f.config.names)
            if (std::find(texts.begin(), texts.end(), n.name) == texts.end()) texts.push_back(n.name);
        if (texts.empty()) {
            usage_error("no source given, and " +
                        (f.config.path.empty() ? std::string("there is no configuration file")
                                               : f.config.path + " names none"));
            return EXIT_FAILED;
        }
    }
    bool all = true;
    // fetch_each stands to the left of && so that it runs for each text. With the operands
    // swapped, the first failure would skip the texts after it.
    for (const std::string &text : texts)
        all = fetch_each(f, text, [](const vx::element_source &s, const vx::fetch_result &r) {
                  note(s.label + ": " + outcome_text(r));
              }) && all;
    return all ? EXIT_OK : EXIT_FAILED;
}

} // namespace vxdb
