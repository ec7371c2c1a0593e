/* fuzz_elements - the element readers of every format, in process (they
 * are pure functions of the text): the input is a whole element file.
 * Besides not crashing, hanging or tripping a sanitizer, they must keep
 * their promises: every set read lies in the ranges every reader checks;
 * messages stay short whatever the input echoes; a text read without a
 * fault reads the same with skip_bad; and when skip_bad gets through a
 * text a strict read refuses, its first warning is that error. */
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "elements.h"

namespace {

constexpr size_t MESSAGE_LENGTH_MAX = 1024;  /* far above any message with its echo cut to 60 */

[[noreturn]] void finding(const char *what, const std::string &detail)
{
    fprintf(stderr, "fuzz_elements: %s: %s\n", what, detail.c_str());
    abort();
}

void check_set(const element_set &s)
{
    bool ok = !s.name.empty() && s.name.size() <= ELEMENT_NAME_MAX && s.catalog_number >= 1 &&
              s.catalog_number <= ELEMENT_CATALOG_MAX && s.mean_motion > 0.0 &&
              s.mean_motion <= ELEMENT_MAX_MEAN_MOTION && s.eccentricity >= 0.0 && s.eccentricity < 1.0 &&
              s.inclination >= 0.0 && s.inclination <= ELEMENT_MAX_INCLINATION && s.raan >= 0.0 &&
              s.raan <= ELEMENT_FULL_CIRCLE && s.arg_perigee >= 0.0 && s.arg_perigee <= ELEMENT_FULL_CIRCLE &&
              s.mean_anomaly >= 0.0 && s.mean_anomaly <= ELEMENT_FULL_CIRCLE &&
              s.mean_motion_dot >= -ELEMENT_MAX_MEAN_MOTION_DOT && s.mean_motion_dot <= ELEMENT_MAX_MEAN_MOTION_DOT &&
              (s.classification == 'U' || s.classification == 'C' || s.classification == 'S');
    if (!ok) finding("a set out of range was read", s.name);
}

bool same_sets(const std::vector<element_set> &a, const std::vector<element_set> &b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].catalog_number != b[i].catalog_number || a[i].line != b[i].line)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<element_set> strict, lenient;
    std::vector<std::string> warnings;
    std::string strict_message, lenient_message;
    bool strict_ok = read_element_text(text, "f", &strict, &warnings, &strict_message);
    element_read_options skip;
    skip.skip_bad = true;
    bool lenient_ok = read_element_text(text, "f", &lenient, &warnings, &lenient_message, skip);

    for (const element_set &s : lenient) check_set(s);
    for (const std::string *m : {&strict_message, &lenient_message})
        if (m->size() > MESSAGE_LENGTH_MAX) finding("an overlong message", m->substr(0, 200));
    for (const std::string &w : warnings)
        if (w.size() > MESSAGE_LENGTH_MAX) finding("an overlong warning", w.substr(0, 200));
    if (strict_ok && (!lenient_ok || !warnings.empty() || !same_sets(strict, lenient)))
        finding("skip_bad changed a text read without a fault", strict_message);
    if (!strict_ok && lenient_ok && (warnings.empty() || warnings[0] != strict_message))
        finding("the first warning is not the error", strict_message);
    if (!lenient_ok && strict_ok) finding("skip_bad failed a text read without a fault", lenient_message);
    return 0;
}
