/* The program's fixed texts as users see them, written out here
 * independently of the code that prints them. */
#ifndef TEST_SUPPORT_TEXTS_H
#define TEST_SUPPORT_TEXTS_H

#include <string>

/* The two banner lines. */
inline const std::string BANNER =
    "ZORVEX: Vantorix AOS/LOS Finder Version 0.88\n"
    "Free software; its predictions come with no warranty.\n";

/* The usage text that follows the banner. */
inline const std::string USAGE =
    "\nUsage:  ZORVEX [flags] [satname]\n"
    "    where flags can be any of:\n"
    "       -d           output decimal dates (for programs)\n"
    "       -e minelev   show only passes higher than minelev degrees\n"
    "       -g groupname show all satellites in that group\n"
    "       -l minpass   show only passes longer than minpass minutes\n"
    "       -m           show times as minutes from now\n"
    "       -n count     show count passes for each satellite\n"
    "       -o maxdays   show only posses within the next maxdays days\n"
    "       -s station   show passes for QTH of station\n"
    "       -t time      show passes relative to time, as a\n"
    "                    floating-point modified Julian date.\n"
    "       -z           use local time zone.\n";

#endif
