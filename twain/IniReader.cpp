/*
 * Walks INI text line by line, keeping the section in force, and hands each key and value to the
 * caller's handler as it is met, so a repeated key is reported again. A faulty line is skipped,
 * and the first one's number becomes the result. The file variant loads the whole file and passes
 * its text on.
 */
#include "twain/IniReader.h"

#include <fstream>
#include <sstream>

namespace {

std::string Trim(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return std::string();
    }
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Cuts an inline comment: a ; that follows a space or tab.
std::string WithoutComment(const std::string& s)
{
    // Starts at 1 because the character before is read. It runs before the value is trimmed: " ;x"
    // is cut to a space and ends up empty, while ";x" stays a value.
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == ';' && (s[i - 1] == ' ' || s[i - 1] == '\t')) {
            return s.substr(0, i);
        }
    }
    return s;
}

}  // namespace

int ParseIniText(const std::string& strText, const IniValueHandler& onValue)
{
    std::istringstream in(strText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? strText.substr(3) : strText);
    std::string strLine, strSection;
    int nLine = 0, nFirstError = 0;
    while (std::getline(in, strLine)) {
        ++nLine;
        const std::string strText = Trim(strLine);
        if (strText.empty() || strText[0] == ';' || strText[0] == '#') {
            continue;
        }
        if (strText[0] == '[') {
            const std::size_t nEnd = strText.find(']');
            if (nEnd == std::string::npos) {
                nFirstError = nFirstError != 0 ? nFirstError : nLine;
                continue;
            }
            strSection = strText.substr(1, nEnd - 1);  // as it stands, spaces and all, as inih has it
            continue;
        }
        // The first of either sign splits, so "a:b=c" gives key "a" and value "b=c".
        const std::size_t nSplit = strText.find_first_of("=:");
        if (nSplit == std::string::npos) {
            nFirstError = nFirstError != 0 ? nFirstError : nLine;
            continue;
        }
        onValue(strSection, Trim(strText.substr(0, nSplit)), Trim(WithoutComment(strText.substr(nSplit + 1))));
    }
    return nFirstError;
}

int ParseIniFile(const std::string& strPath, const IniValueHandler& onValue)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        return -1;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ParseIniText(text.str(), onValue);
}
