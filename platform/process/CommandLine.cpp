/*
 * Copies the arguments into one static vector; GetCommandLineArgs returns a reference to it, empty
 * until SetCommandLine runs.
 */
#include "platform/process/Process.h"

namespace {
std::vector<std::string>& CommandLine()
{
    static std::vector<std::string> args;
    return args;
}
}  // namespace

void SetCommandLine(int argc, char** argv)
{
    CommandLine().assign(argv, argv + argc);
}

const std::vector<std::string>& GetCommandLineArgs()
{
    return CommandLine();
}
