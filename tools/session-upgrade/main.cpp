/*
 * Runs the session upgrade from the command line.
 */
#include "tools/session-upgrade/SessionUpgrade.h"

#include <iostream>

int main (int argc, char** argv)
{
    // The braces pick vector's iterator-range constructor; argc 3 gives two strings.
    return sessionupgrade::run ({ argv + 1, argv + argc }, std::cout, std::cerr);
}
