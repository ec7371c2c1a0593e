/*
 * installed.h - where the programs' installed parts lie: beside the
 * program, as the installation and the build tree lay them out.
 */
#ifndef INSTALLED_H
#define INSTALLED_H

#include <string>

/*
 * installed_dir: the directory BIN/../RELATIVE, BIN the directory of the
 * running program (/proc/self/exe): "share/zorvex" for the web page and
 * the coastlines, "lib/zorvex" for the modules loaded at need. The
 * build tree puts them where an installation does, relative to the
 * programs of build/tools, build/tests and build/bench alike.
 *
 * Given:    relative, a relative path ("lib/zorvex")
 * Returned: the directory; `relative` itself when the program's own
 *           path cannot be read (no /proc)
 */
std::string installed_dir(const char *relative);

#endif
