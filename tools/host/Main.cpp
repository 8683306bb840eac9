/*
 * Parses the command line, then reports a parse error with status 1, prints usage or the version
 * with status 0, or passes the options to runHost for its exit status.
 */
#include "HostApp.h"

#include <cstdio>

#ifndef GRUSK_HOST_VERSION
#define GRUSK_HOST_VERSION "0"
#endif

int main (int argc, char** argv)
{
    gkhost::Options options;
    const auto error = gkhost::parseOptions (argc, argv, options);

    if (!error.empty())
    {
        std::fprintf (stderr, "grusk-host: %s\n", error.c_str());
        return 1;
    }

    if (options.help)
    {
        std::fputs (gkhost::usage().c_str(), stdout);
        return 0;
    }

    if (options.version)
    {
        std::printf ("grusk-host %s\n", GRUSK_HOST_VERSION);
        return 0;
    }

    return gkhost::runHost (options);
}
