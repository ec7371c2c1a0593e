/*
 * vxdb - builds and shows the data files of the pass finder.
 *
 *   vxdb orb [-o FILE] [-g LETTERS] TLEFILE...
 *   vxdb orb --update FILE [-o FILE] [-g LETTERS] TLEFILE...
 *   vxdb qth [-o FILE] STATIONFILE
 *   vxdb show FILE
 */
#include "vxdb.h"

#include <cstring>

namespace vxdb {

/* print_usage: writes the usage text to `stream`. */
void print_usage(FILE *stream)
{
    fputs("usage: vxdb orb [-o FILE] [-g LETTERS] TLEFILE...\n"
          "       vxdb orb --update FILE [-o FILE] [-g LETTERS] TLEFILE...\n"
          "       vxdb qth [-o FILE] STATIONFILE\n"
          "       vxdb show FILE\n"
          "  orb     build VX.ORB from two-line element sets (default output VX.ORB);\n"
          "          -g gives group letters to the satellites of the files after it;\n"
          "          --update refreshes the elements of satellites already in FILE\n"
          "          (matched by name, case ignored), keeping everything else, and\n"
          "          adds new ones to free slots (-g then applies to new ones only)\n"
          "  qth     build VX.QTH from lines \"name, latitude, longitude, height\"\n"
          "          (degrees north and east, metres; default output VX.QTH)\n"
          "  show    print what a VX.ORB or VX.QTH holds\n",
          stream);
}

} // namespace vxdb

/* main: dispatches on the command word; returns the command's exit
 * status (0 done, 1 on any error). */
int main(int argc, char **argv)
{
    if (argc >= 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        vxdb::print_usage(stdout);
        return vxdb::EXIT_OK;
    }
    if (argc >= 2 && strcmp(argv[1], "orb") == 0) return vxdb::command_orb(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "qth") == 0) return vxdb::command_qth(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "show") == 0) return vxdb::command_show(argc - 1, argv + 1);
    if (argc >= 2) fprintf(stderr, "vxdb: unknown command %s\n", argv[1]);
    vxdb::print_usage(stderr);
    return vxdb::EXIT_FAILED;
}
