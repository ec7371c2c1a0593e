/*
 * element_memory - reads an element file for bench/reader_memory.sh,
 * whose peak memory it measures:
 *
 *   element_memory FILE        every set read and dropped: the reader's
 *                              own memory; prints the sets read
 *   element_memory FILE keep   every set kept, as a caller that wants
 *                              them all holds them
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "elements.h"

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "keep") != 0)) {
        fprintf(stderr, "usage: element_memory FILE [keep]\n");
        return 2;
    }
    bool keep = argc == 3;
    std::vector<element_set> kept;
    size_t count = 0;
    std::string message;
    bool ok = read_element_file(argv[1], [&](element_set &&set) {
        ++count;
        if (keep) kept.push_back(std::move(set));
    }, nullptr, &message);
    if (!ok) {
        fprintf(stderr, "element_memory: %s\n", message.c_str());
        return 1;
    }
    printf("%zu\n", count);
    return 0;
}
