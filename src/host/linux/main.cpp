/*
 * Hands the command line to runLinuxHost and returns its exit code.
 */
#include "linux_window.h"

int main(int argc, char **argv)
{
    return host::runLinuxHost(argc, argv);
}
