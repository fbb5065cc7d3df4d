#pragma once
// Resources embedded into the program at build time (res/resources.txt), found by type and id.
#include <cstddef>
#include <string>
#include <string_view>

enum ResourceType : unsigned {
    RT_BITMAP = 2,
    RT_MENU = 4,
    RT_DIALOG = 5,
    RT_GROUP_ICON = 14,
    RT_VERSION = 16,
    RT_HTML = 23,
};

// The resource's bytes, or false when there is none of that type and id.
bool FindResourceBytes(unsigned type, unsigned id, std::string_view& bytes);

// Version resource queries: sub-blocks such as "\\StringFileInfo\\080004B0\\ProductVersion"
// or "\\VarFileInfo\\Translation" (whose value is four bytes).
bool VerQueryValue(std::string_view resource, const std::string& strSubBlock, std::string& strValue);
// The user's default language identifier (0x0800, neutral, on this platform).
unsigned GetUserDefaultLangID();
