/*
 * Hands the command line to the launcher and exits with its result.
 */
#include "shell/Launcher.h"

int main(int argc, char *argv[])
{
    return Tessary::Launcher::run(argc, argv);
}
