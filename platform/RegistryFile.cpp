/*
 * Turns a registry text file into typed values in a CRegistryStore. LoadRegistryFile opens the
 * file and lets inih call OnLine for each pair; OnLine has ParseValue choose the type and build
 * the raw bytes, then stores them. A pair that does not parse stores nothing and makes the load
 * end as BadLine.
 */
#include "platform/RegistryFile.h"

#include "platform/Process.h"
#include "platform/SystemInformation.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ini.h>

namespace {
bool ParseHexNumber(const std::string& text, unsigned long maxValue, unsigned long& value)
{
    // Eight digits are 32 bits, so strtoul cannot overflow even where unsigned long has only 32.
    if (text.empty() || text.size() > 8) {
        return false;
    }
    // strtoul alone would also accept leading blanks, a sign or "0x".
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
        // The bytes keep the machine's own order: on a little-endian one "dword:00000001" is
        // stored as 01 00 00 00.
        std::memcpy(bytes.data(), &dw, 4);
        dwType = REG_DWORD;
        return true;
    }
    if (text.rfind("hex:", 0) == 0) {
        bytes.clear();
        std::string list = text.substr(4);
        std::size_t start = 0;
        // "01,02" yields parts at 0 and 3. An empty list gives an empty value and one trailing
        // comma is accepted, but an empty part before a comma fails.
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
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    bytes = value;
    // The terminating zero is part of the stored value: "4.0" takes four bytes.
    bytes.push_back('\0');
    dwType = REG_SZ;
    return true;
}

int OnLine(void* user, const char* section, const char* name, const char* value)
{
    auto* store = static_cast<CRegistryStore*>(user);
    DWORD dwType = 0;
    std::string bytes;
    if (!ParseValue(value, dwType, bytes)) {
        return 0;
    }
    // The default value is stored under the empty name.
    std::string strName = std::strcmp(name, "@") == 0 ? std::string() : std::string(name);
    store->SetValue(section, strName, dwType, bytes);
    return 1;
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
    std::FILE* file = std::fopen(strPath.c_str(), "r");
    if (file == nullptr) {
        return RegistryFileResult::Missing;
    }
    int result = ini_parse_file(file, OnLine, &store);
    std::fclose(file);
    if (result != 0) {
        nLine = result;
        return RegistryFileResult::BadLine;
    }
    return RegistryFileResult::Loaded;
}
