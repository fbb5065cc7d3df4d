#pragma once
// The command line: switches, and the optional profile file that replaces zavo.ini.
#include <string>

struct StartupOptions {
    bool bShowHelp = false;
    bool bShowVersion = false;
    bool bHeadless = false;
    std::string strProfile;  // first parameter that is not a switch
    std::string strError;  // an unknown switch
};

StartupOptions ParseStartupOptions(int argc, char** argv);
const char* StartupHelpText();
// The desktop backend when a display is present and headless was not asked for.
void SelectUiBackend(bool bForceHeadless);
