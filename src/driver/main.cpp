/* zorvex - satellite pass finder: the program's entry point. */
#include "driver.h"

int main(int argc, char *argv[]) { return zorvex_main(argc, argv); }
