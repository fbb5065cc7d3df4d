/*
 * Finds embedded resources by type and id in a table, and reads single values out of a version
 * resource's text. VerQueryValue works on the text itself rather than on an id, so the resource
 * has to be found first. Both leave their output untouched when they return false.
 */
#include "platform/Resources.h"

#include <cstring>

namespace zavo_res {
struct Entry {
    unsigned type;
    unsigned id;
    const unsigned char* data;
    std::size_t size;
};
extern const Entry kEntries[];
}  // namespace zavo_res

bool FindResourceBytes(unsigned type, unsigned id, std::string_view& bytes)
{
    // An entry with null data ends the table, so no real entry may have a null pointer, not even
    // an empty one.
    for (const zavo_res::Entry* e = zavo_res::kEntries; e->data != nullptr; ++e) {
        if (e->type == type && e->id == id) {
            // The view points into the table; nothing is copied.
            bytes = std::string_view(reinterpret_cast<const char*>(e->data), e->size);
            return true;
        }
    }
    return false;
}

namespace {
unsigned HexValue(char c)
{
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    // 16 is no digit's value and so marks any other character.
    return 16;
}
}  // namespace

// The version resource is a text of "sub-block=value" lines; a value written as hexadecimal
// byte pairs ("00 08 B0 04") stands for those bytes, as the translation table does.
bool VerQueryValue(std::string_view resource, const std::string& strSubBlock, std::string& strValue)
{
    std::size_t pos = 0;
    while (pos < resource.size()) {
        std::size_t end = resource.find('\n', pos);
        if (end == std::string_view::npos) {
            end = resource.size();
        }
        std::string_view line = resource.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The first '=' divides the line, so a value may contain more of them. The first matching
        // line wins.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || line.substr(0, eq) != strSubBlock) {
            continue;
        }
        std::string_view value = line.substr(eq + 1);
        if (strSubBlock.rfind("\\VarFileInfo\\", 0) == 0) {
            std::string bytes;
            // Steps over two digits and one separator: "00 08 B0 04" is read at 0, 3, 6 and 9 and
            // gives four bytes. The separator is not checked, and a single character left at the
            // end is ignored.
            for (std::size_t i = 0; i + 1 < value.size(); i += 3) {
                unsigned hi = HexValue(value[i]), lo = HexValue(value[i + 1]);
                if (hi > 15 || lo > 15) {
                    return false;
                }
                bytes.push_back(static_cast<char>(hi * 16 + lo));
            }
            strValue = bytes;
        } else {
            strValue = std::string(value);
        }
        return true;
    }
    return false;
}

unsigned GetUserDefaultLangID()
{
    return 0x0800;
}
