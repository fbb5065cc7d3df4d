/*
 * Loads a text file of [key] lines and name=value lines into a CRegistryStore. LoadRegistryFile
 * feeds each line to ReadLine, which carries the current key from one call to the next in strKey
 * and bInKey, and ParseValue turns the right-hand side into a type and raw bytes. A bad line does
 * not undo or stop the load: the other lines are stored and the first bad line's number is
 * reported.
 */
#include "platform/RegistryFile.h"

#include "platform/process/Process.h"
#include "platform/SystemInformation.h"
#include "platform/Text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {
// At most 8 digits keep the number within 32 bits. The digits are checked first because strtoul
// itself would also take a sign, leading blanks or "0x".
bool ParseHexNumber(const std::string& text, unsigned long maxValue, unsigned long& value)
{
    if (text.empty() || text.size() > 8) {
        return false;
    }
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    value = std::strtoul(text.c_str(), nullptr, 16);
    return value <= maxValue;
}

// "dword:", "hex:" or a text; false for a typed value that does not parse.
bool ParseValue(const std::string& text, DWORD& dwType, std::string& bytes)
{
    if (text.rfind("dword:", 0) == 0) {
        unsigned long n = 0;
        if (!ParseHexNumber(text.substr(6), 0xFFFFFFFFul, n)) {
            return false;
        }
        DWORD dw = static_cast<DWORD>(n);
        bytes.assign(4, '\0');
        // The bytes are in the machine's own order: "dword:10" is 16, stored as 10 00 00 00 on a
        // little-endian machine.
        std::memcpy(bytes.data(), &dw, 4);
        dwType = REG_DWORD;
        return true;
    }
    if (text.rfind("hex:", 0) == 0) {
        bytes.clear();
        std::string list = text.substr(4);
        std::size_t start = 0;
        // An empty list gives an empty value, and one trailing comma is accepted: "01,ff," gives
        // two bytes. "01,,ff" fails on its empty part and "01, ff" on the blank.
        while (start < list.size()) {
            std::size_t comma = list.find(',', start);
            std::string part = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            unsigned long n = 0;
            if (part.size() > 2 || !ParseHexNumber(part, 0xFF, n)) {
                return false;
            }
            bytes.push_back(static_cast<char>(n));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        dwType = REG_BINARY;
        return true;
    }
    std::string value = text;
    // Only the outer pair of quotes goes; escapes inside are not interpreted. Quotes also keep a
    // text such as "dword:1" from being read as a number.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    bytes = value;
    // The terminator is part of the stored data, so abc takes 4 bytes.
    bytes.push_back('\0');
    dwType = REG_SZ;
    return true;
}

// One line; false when it is neither blank, a comment, a key nor a readable value.
bool ReadLine(const std::string& rawLine, std::string& strKey, bool& bInKey, CRegistryStore& store)
{
    std::string line(TrimWhiteSpace(rawLine));
    if (line.empty() || line[0] == ';' || line[0] == '#') {
        return true;
    }
    if (line.front() == '[') {
        if (line.back() != ']' || line.size() < 3) {
            return false;
        }
        strKey = line.substr(1, line.size() - 2);
        bInKey = true;
        store.AddKey(strKey);
        return true;
    }
    // The first '=' splits the line, so a value may contain '=' but a name cannot.
    std::size_t eq = line.find('=');
    if (!bInKey || eq == std::string::npos || eq == 0) {
        return false;
    }
    std::string name(TrimWhiteSpace(std::string_view(line).substr(0, eq)));
    DWORD dwType = 0;
    std::string bytes;
    if (name.empty() || !ParseValue(std::string(TrimWhiteSpace(std::string_view(line).substr(eq + 1))), dwType, bytes)) {
        return false;
    }
    // "@" stands for the key's default value, which is stored under an empty name.
    store.SetValue(strKey, name == "@" ? std::string() : name, dwType, bytes);
    return true;
}
}  // namespace

std::string GetRegistryFilePath()
{
    const char* env = std::getenv("ZAVO_REGISTRY_FILE");
    if (env != nullptr && *env != '\0') {
        return env;
    }
    return GetModuleFolder() + "zavo-registry.ini";
}

RegistryFileResult LoadRegistryFile(const std::string& strPath, CRegistryStore& store, int& nLine)
{
    nLine = 0;
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        return RegistryFileResult::Missing;
    }
    std::string strKey;
    bool bInKey = false;
    std::string line;
    int nNumber = 0;
    while (std::getline(file, line)) {
        ++nNumber;
        // ReadLine must stay first in this condition: with nLine tested first, nothing after a bad
        // line would be loaded.
        if (!ReadLine(line, strKey, bInKey, store) && nLine == 0) {
            nLine = nNumber;
        }
    }
    return nLine == 0 ? RegistryFileResult::Loaded : RegistryFileResult::BadLine;
}
