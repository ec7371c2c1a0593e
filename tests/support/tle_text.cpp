/*
 * Makes and picks out element-set lines as text for test fixtures.
 */
#include "tle_text.h"

#include <sstream>

#include <gtest/gtest.h>

#include "run.h"

std::string with_checksum(const std::string &line68)
{
    int sum = 0;
    // Cutting at 68 columns drops any checksum already there; "1 25-" would add up to 1 + 2 + 5 +
    // 1 = 9.
    for (char c : line68.substr(0, 68)) sum += c >= '0' && c <= '9' ? c - '0' : c == '-' ? 1 : 0;
    return line68.substr(0, 68) + std::to_string(sum % 10);
}

std::vector<std::string> set_lines(const std::string &file, const std::string &catalog)
{
    std::istringstream in(read_file(file));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    for (size_t i = 1; i + 1 < lines.size(); ++i)
        if (lines[i].rfind("1 " + catalog, 0) == 0) return {lines[i - 1], lines[i], lines[i + 1]};
    ADD_FAILURE() << "no set " << catalog << " in " << file;
    return {"", "", ""};
}
