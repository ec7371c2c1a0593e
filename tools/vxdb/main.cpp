/*
 * vxdb - builds and shows the data files of the pass finder.
 *
 *   vxdb orb [OPTIONS] ELEMENTFILE...
 *   vxdb orb --update FILE [--only-existing] [OPTIONS] ELEMENTFILE...
 *   vxdb rm FILE NAME...
 *   vxdb rename FILE NAME NEWNAME
 *   vxdb qth [-o FILE] STATIONFILE
 *   vxdb show [--at TIME] FILE
 *   vxdb fetch [FETCH OPTIONS] [SOURCE...]
 */
#include "vxdb.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <new>

namespace vxdb {

/* print_usage: writes the usage text to `stream`. */
void print_usage(FILE *stream)
{
    fputs("usage: vxdb orb [-o FILE] [SELECTION] [--skip-bad] [-g LETTERS] INPUT...\n"
          "       vxdb orb --update FILE [--only-existing] [-o FILE] [SELECTION] [--skip-bad]\n"
          "                [-g LETTERS] INPUT...\n"
          "       vxdb rm FILE NAME...\n"
          "       vxdb rename FILE NAME NEWNAME\n"
          "       vxdb qth [-o FILE] STATIONFILE\n"
          "       vxdb show [--at TIME] FILE\n"
          "       vxdb fetch [FETCH OPTIONS] [SOURCE...]\n"
          "       vxdb --help | --version\n"
          "  orb     build VX.ORB from element sets (default output VX.ORB);\n"
          "          INPUT: an element file, or --source SOURCE (fetched, with the\n"
          "          FETCH OPTIONS);\n"
          "          -g gives group letters to the satellites of the inputs after it;\n"
          "          --update refreshes the elements of satellites already in FILE\n"
          "          (matched by name, case ignored), keeping everything else, and\n"
          "          adds new ones to free slots (-g then applies to new ones only);\n"
          "          --only-existing: refresh only, ignore sets of other satellites;\n"
          "          --skip-bad: leave out faulty sets with a warning instead of failing\n"
          "  SELECTION  --sat NAME, --catnr NUMBER (each repeatable) and --select FILE\n"
          "          (a name or catalogue number a line): only these satellites\n"
          "  rm      remove the named satellites from FILE\n"
          "  rename  give a satellite of FILE a new name (its slot, groups and\n"
          "          elements stay), so that updates find it under that name\n"
          "  qth     build VX.QTH from lines \"name, latitude, longitude, height\"\n"
          "          (degrees north and east, metres; default output VX.QTH)\n"
          "  show    print what a VX.ORB or VX.QTH holds, with the age of each\n"
          "          element set at TIME (MJD or ISO 8601 UTC; default now)\n"
          "  fetch   fill the cache from each SOURCE (default: every name of the\n"
          "          configuration file): a name, a CelesTrak group or query\n"
          "          (stations, CATNR=25544), spacetrack:PREDICATES or a URL\n"
          "  FETCH OPTIONS  --cache DIR, --max-age DURATION (default 2h), --offline,\n"
          "          --max-bytes N (default 100M), --timeout S (default 120),\n"
          "          --connect-timeout S (default 10)\n",
          stream);
}

namespace {

/* run: dispatches on the command word. */
int run(int argc, char **argv)
{
    if (argc >= 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        print_usage(stdout);
        return finish_output() ? EXIT_OK : EXIT_FAILED;
    }
    if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
        out("vxdb %s\n", VXDB_VERSION);
        return finish_output() ? EXIT_OK : EXIT_FAILED;
    }
    if (argc >= 2 && strcmp(argv[1], "orb") == 0) return command_orb(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "rm") == 0) return command_rm(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "rename") == 0) return command_rename(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "qth") == 0) return command_qth(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "show") == 0) return command_show(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "fetch") == 0) return command_fetch(argc - 1, argv + 1);
    if (argc >= 2) fprintf(stderr, "vxdb: unknown command %s\n", argv[1]);
    print_usage(stderr);
    return EXIT_FAILED;
}

} // namespace

} // namespace vxdb

/* main: the command's exit status: 0 done, 1 on any error, including an
 * allocation that failed. */
int main(int argc, char **argv)
{
    /* A reader of the standard output that goes away must not kill the
     * tool in the middle of a write: the write fails instead, and the
     * run ends with status 1. */
    signal(SIGPIPE, SIG_IGN);
    try {
        return vxdb::run(argc, argv);
    } catch (const std::bad_alloc &) {
        fputs("vxdb: out of memory\n", stderr);
    } catch (const std::exception &e) {
        fprintf(stderr, "vxdb: %s\n", e.what());
    }
    return vxdb::EXIT_FAILED;
}
