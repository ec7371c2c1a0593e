/*
 * options - the program's own option scanner.
 *
 * Its calling contract is getopt's, but an option that takes an argument
 * must stand alone in its word and its argument is always the next word.
 */
#include <cstdio>
#include <cstring>

#include "driver.h"

int opt_index = 1;
int opt_pos = 1;
char *opt_arg = nullptr;
int opt_report = 1;

/*
 * option_error: prints "program: message -- letter" on standard error
 * while opt_report is nonzero; always yields '?'.
 */
int option_error(const char *message, int letter, const char *program)
{
    if (opt_report != 0) fprintf(stderr, "%s: %s -- %c\n", program, message, letter);
    return '?';
}

/*
 * scan_option: the next option letter of the argument vector, '?' after
 * an error, or -1 at the end of the options (opt_index is then the index
 * of the first operand). A lone "-" or a word without a dash ends the
 * options and stays an operand; "--" ends them and is consumed.
 */
int scan_option(int argc, char *const argv[], const char *optstring)
{
    opt_arg = nullptr;
    if (opt_pos == 1) {
        if (opt_index >= argc) return -1;
        const char *word = argv[opt_index];
        if (word[0] != '-' || word[1] == '\0') return -1;
        if (strcmp(word, "--") == 0) {
            ++opt_index;
            return -1;
        }
    }
    const char *word = argv[opt_index];
    int c = static_cast<unsigned char>(word[opt_pos]);
    bool first_letter = opt_pos == 1;
    ++opt_pos;
    if (word[opt_pos] == '\0') {
        ++opt_index;
        opt_pos = 1;
    }
    const char *entry = c == ':' ? nullptr : strchr(optstring, c);
    if (entry == nullptr) return option_error("illegal option", c, argv[0]);
    if (entry[1] != ':') return c;
    if (!first_letter) return option_error("option must not be clustered", c, argv[0]);
    if (opt_pos != 1) return option_error("option must be followed by white space", c, argv[0]);
    if (opt_index >= argc) return option_error("option requires an argument", c, argv[0]);
    opt_arg = argv[opt_index];
    ++opt_index;
    return c;
}

/* atoi_saturated: atoi's reading of a text, held to the 32-bit range. */
long atoi_saturated(const char *p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v <= 2147483648LL) v = v * 10 + (*p - '0');
    if (negative) v = -v;
    if (v > 2147483647LL) v = 2147483647LL;
    if (v < -2147483648LL) v = -2147483648LL;
    return static_cast<long>(v);
}
