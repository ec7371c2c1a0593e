/* Test helpers: two-line element sets as text, for fixtures made from
 * the sample files. */
#ifndef TEST_SUPPORT_TLE_TEXT_H
#define TEST_SUPPORT_TLE_TEXT_H

#include <string>
#include <vector>

/* A line of a two-line set with its checksum: its first 68 columns, then
 * the digits and 1 for each minus sign, summed modulo 10. */
std::string with_checksum(const std::string &line68);

/* The three lines (name, line 1, line 2) of the set of catalogue number
 * `catalog` (as written in columns 3-7) in a two-line file; a test
 * failure and three empty lines when it holds none. */
std::vector<std::string> set_lines(const std::string &file, const std::string &catalog);

#endif
