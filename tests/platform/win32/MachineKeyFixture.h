#pragma once
// A key of the test's own below HKEY_LOCAL_MACHINE\Software, written with the system's calls
// (Wine's registry has no access control) and removed with everything in it at the end.
#include <string>

class TestMachineKey {
public:
    TestMachineKey();
    ~TestMachineKey();
    TestMachineKey(const TestMachineKey&) = delete;
    TestMachineKey& operator=(const TestMachineKey&) = delete;

    // "Software\\Zavo-test-<pid>-<n>", below HKEY_LOCAL_MACHINE; empty when it could not be made.
    const std::string& Path() const { return m_strPath; }
    bool SetDword(const std::string& strName, unsigned long dwValue);
    // Stored as REG_SZ in UTF-16 from the UTF-8 text.
    bool SetText(const std::string& strName, const std::string& strText);
    bool SetBinary(const std::string& strName, const std::string& bytes);

private:
    bool Set(const std::string& strName, unsigned long dwType, const void* pData, unsigned long cbData);
    std::string m_strPath;
};
