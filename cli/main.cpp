// SPDX-License-Identifier: GPL-3.0-or-later
// clipvane-cli: downloads from the command line, on the same engine as the program's window.
#include "cli/CliRun.h"

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace clipvane;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    CCliOptions options;
    if (const std::string error = ParseCliOptions(arguments, options); !error.empty())
    {
        std::fprintf(stderr, "clipvane-cli: %s\nTry 'clipvane-cli --help'.\n", error.c_str());
        return kExitUsage;
    }
    InstallInterruptHandlers();
    return CCliRun(std::move(options)).Run();
}
