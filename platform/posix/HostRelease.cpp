/*
 * Describes the host from two sources that fail independently: an os-release file for the display
 * name, uname() for the kernel release and machine. ReadHostRelease passes the whole file text to
 * PrettyNameFromOsRelease, which picks the line and has Unquote strip the shell quoting. A source
 * that cannot be read leaves its fields as CHostRelease sets them up.
 */
#include "platform/HostRelease.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace {
// A value of the file's shell-like syntax: one quoted or unquoted word, backslash escapes
// inside double quotes and outside quotes.
std::string Unquote(const std::string& strValue)
{
    std::string strOut;
    char quote = 0;
    for (std::size_t i = 0; i < strValue.size(); ++i) {
        const char c = strValue[i];
        // Within single quotes a backslash is an ordinary character, and one at the very end has
        // nothing to escape, so both are copied as they are.
        const bool bEscape = c == '\\' && quote != '\'' && i + 1 < strValue.size();
        if (bEscape) {
            strOut += strValue[++i];
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else {
            strOut += c;
        }
    }
    return strOut;
}
}  // namespace

std::string PrettyNameFromOsRelease(const std::string& strText)
{
    std::istringstream lines(strText);
    std::string strLine;
    std::string strName;
    while (std::getline(lines, strLine)) {
        if (strLine.rfind("PRETTY_NAME=", 0) == 0) {
            strName = Unquote(strLine.substr(12));  // a later line wins, as in a shell
        }
    }
    return strName;
}

CHostRelease ReadHostRelease()
{
    CHostRelease release;
    // The first file that opens ends the search, even when it holds no PRETTY_NAME and the name
    // stays empty.
    for (const char* pszPath : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(pszPath);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            release.strPrettyName = PrettyNameFromOsRelease(text.str());
            break;
        }
    }
    struct utsname name;
    if (::uname(&name) == 0) {
        release.strKernelRelease = name.release;
        release.strMachine = name.machine;
    }
    return release;
}
