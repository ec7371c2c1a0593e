/*
 * locale_utf8.h - whether the user's locale writes UTF-8.
 */
#ifndef LOCALE_UTF8_H
#define LOCALE_UTF8_H

/*
 * locale_is_utf8: whether the character set of the locale the C library
 * would take from the environment is UTF-8: the locale named by LC_ALL,
 * else LC_CTYPE, else LANG (the first that is set and not empty). The C
 * and POSIX locales, and no setting at all, are answered without a look
 * at the locale files; a locale the system does not have counts as C.
 * The program's own locale is left as "C".
 */
bool locale_is_utf8();

#endif
