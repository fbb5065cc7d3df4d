/*
 * Turns the command line into a StartupOptions record, holds the help text and installs the UI
 * backend. Parsing only records what it finds; printing and refusing are left to the caller.
 */
#include "app/StartupOptions.h"

#include "platform/process/Process.h"
#include "platform/ui/UiBackend.h"

#include <cstring>
#include <vector>

StartupOptions ParseStartupOptions(int argc, char** argv)
{
    StartupOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options.bShowHelp = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options.bShowVersion = true;
        } else if (std::strcmp(arg, "--headless") == 0) {
            options.bHeadless = true;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            // Only the first unknown switch is kept, and parsing goes on. "zavo -x --help a.ini
            // b.ini" gives an error for -x, bShowHelp true and the profile a.ini; b.ini is
            // ignored. A lone "-" does not count as a switch and is taken as the profile.
            if (options.strError.empty()) {
                options.strError = std::string("unknown option '") + arg + "'";
            }
        } else if (options.strProfile.empty()) {
            options.strProfile = arg;
        }
    }
    return options;
}

const char* StartupHelpText()
{
    return "Usage: zavo [--headless] [PROFILE.ini]\n"
           "       zavo --version | --help\n"
           "\n"
           "Zavo, the Ledgro Desktop Client: a local HTTPS endpoint on port 60342 through which\n"
           "pages of the trusted site reach this machine (information and scanning), with an\n"
           "icon in the notification area (Help, Exit).\n"
           "\n"
           "  PROFILE.ini  settings file to use instead of zavo.ini beside the executable\n"
           "  --headless   no desktop user interface, even when a display is present\n"
           "  --version    print the product version and exit\n"
           "  --help       print this text and exit\n"
           "\n"
           "The action log is Zavo-Log.txt in $XDG_CONFIG_HOME (default ~/.config).\n";
}

void SelectUiBackend(bool bForceHeadless)
{
    if (!bForceHeadless) {
        std::string strWhyNot;
        // A null backend is no error: control falls through to the headless one, so a backend is
        // installed either way.
        if (auto backend = CreateDesktopBackend(strWhyNot)) {
            SetUiBackend(std::move(backend));
            return;
        }
    }
    SetUiBackend(CreateHeadlessBackend());
}
