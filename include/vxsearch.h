/*
 * vxsearch.h - where the data files are looked for, said in words, for
 * the messages of the tools that read them when one is not found (zorvex
 * keeps its own terse message).
 */
#ifndef VXSEARCH_H
#define VXSEARCH_H

#include <string>

/*
 * vx_search_text: the places at which vx_fopen (vxfiles.h) looks for the
 * data file `name`, in its order:
 *   "DIR/NAME (VANTORIX) and ./NAME, names in any case"
 * with DIR the value of VANTORIX as given, or, when that is not set,
 *   "./NAME, names in any case (VANTORIX is not set)"
 * and when the directory and the name are too long together for a path,
 *   "./NAME, names in any case (VANTORIX is too long for a path: N
 *   characters)".
 */
std::string vx_search_text(const char *name);

#endif
