#pragma once
// An in-memory, read-only view of registry keys below HKEY_LOCAL_MACHINE, answering queries the
// way the registry does. The host fills it from the optional registry file, the fake from a test.
#include "platform/Types.h"

#include <map>
#include <string>

class CRegistryStore {
public:
    // Adds the key and every key above it (a key exists when any key below it does).
    void AddKey(const std::string& strKey);
    // Adds or replaces a value; its key is added as well.
    void SetValue(const std::string& strKey, const std::string& strName, DWORD dwType, const std::string& bytes);
    void SetDword(const std::string& strKey, const std::string& strName, DWORD dwValue);
    // A REG_SZ value, stored with its terminating zero.
    void SetString(const std::string& strKey, const std::string& strName, const std::string& strText);
    void Clear();

    bool KeyExists(const std::string& strKey) const;
    // See CSystemInformation::RegQueryValue.
    LONG QueryValue(const std::string& strKey, const std::string& strName, DWORD& dwType, unsigned char* pData,
                    DWORD& cbData) const;

    // "HKEY_LOCAL_MACHINE\\" or "HKLM\\" in front, "/" for "\\", doubled or trailing separators
    // and letter case make no difference.
    static std::string NormalizeKey(const std::string& strKey);

private:
    struct Value {
        DWORD dwType = 0;
        std::string bytes;
    };
    // Lower-case key path -> lower-case value name -> value.
    std::map<std::string, std::map<std::string, Value>> m_keys;
};
