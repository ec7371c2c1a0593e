/*
 * locale_utf8 - the character set of the user's locale.
 */
#include "locale_utf8.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

namespace {

/* The locale name that decides the character set, as the C library
 * takes it; null when none is set. */
const char *ctype_locale_name()
{
    const char *vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *v : vars) {
        const char *value = getenv(v);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return nullptr;
}

} // namespace

bool locale_is_utf8()
{
    const char *name = ctype_locale_name();
    if (name == nullptr || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0) return false;
    bool utf8 = setlocale(LC_CTYPE, "") != nullptr && strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    setlocale(LC_CTYPE, "C");
    return utf8;
}
