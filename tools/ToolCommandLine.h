#pragma once
// The command line every tool of the project reads: "TOOL COMMAND [OPTIONS]", with --help
// (or -h) anywhere, and "help" as a command.
#include <iostream>
#include <string>
#include <vector>

// Splits the command from its options. False when main should return nStatus at once: the help
// was asked for (printed, status 0) or no command was given (help printed, status 2).
inline bool SplitToolCommandLine(int argc, char** argv, const char* pszHelp, std::string& strCommand,
                                 std::vector<std::string>& args, int& nStatus)
{
    args.assign(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << pszHelp;
        nStatus = args.empty() ? 2 : 0;
        return false;
    }
    strCommand = args[0];
    args.erase(args.begin());
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << pszHelp;
            nStatus = 0;
            return false;
        }
    }
    return true;
}
