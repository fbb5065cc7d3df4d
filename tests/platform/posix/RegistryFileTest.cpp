/*
 * Writes small registry files to a temporary directory, loads them into a CRegistryStore and asks
 * the store for keys and values. Query folds type, size and result code into one string, so most
 * checks are a single comparison. The cases cover the value syntax, the forms a key path may take,
 * the line number reported for bad input, and where the file is looked for.
 */
#include "platform/RegistryFile.h"

#include "platform/SystemInformation.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace {
std::string WriteFile(const TempDir& dir, const std::string& text)
{
    // The stream is a temporary, closed at the end of its statement, so the text is on disk before
    // the path is returned. Binary mode keeps the line ends as written.
    std::string path = dir.Path() + "/zavo-registry.ini";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The value's bytes, or "<missing>" / "<more data>".
std::string Query(const CRegistryStore& store, const std::string& key, const std::string& name, DWORD& dwType,
                  DWORD room = 260)
{
    unsigned char buffer[300] = {};
    // The store is told room, not the real size of the buffer, so a test can ask for too little;
    // room must not exceed the 300 bytes above.
    DWORD cb = room;
    LONG result = store.QueryValue(key, name, dwType, buffer, cb);
    if (result == ERROR_FILE_NOT_FOUND) {
        return "<missing>";
    }
    if (result == ERROR_MORE_DATA) {
        // On this result cb holds the size the value needs, not what was copied.
        return "<more data " + std::to_string(cb) + ">";
    }
    // Built from the byte count, so zeros inside binary data and the terminator of a string stay
    // in the result.
    return std::string(reinterpret_cast<char*>(buffer), cb);
}

TEST(RegistryFile, ReadsTypedValuesBelowKeyPaths)
{
    TempDir dir;
    std::string path = WriteFile(dir, "; values for the information module\n"
                                      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full]\n"
                                      "Install=dword:00000001\n"
                                      "Version=4.0.30319\n"
                                      "Servicing = dword:1a\n"
                                      "Blob=hex:01,0a,ff\n"
                                      "Quoted=\" spaced \"\n"
                                      "[SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009]\n"
                                      "@=\n"
                                      "# a comment\n"
                                      "[Software\\Empty]\n");
    CRegistryStore store;
    int nLine = -1;
    ASSERT_EQ(LoadRegistryFile(path, store, nLine), RegistryFileResult::Loaded);
    EXPECT_EQ(nLine, 0);

    // All lower case and without the root, unlike the section header: lookup ignores case, and the
    // local machine root is implied.
    const std::string key = "software\\microsoft\\net framework setup\\ndp\\v4\\full";
    DWORD dwType = 0;
    std::string one = Query(store, key, "INSTALL", dwType);
    ASSERT_EQ(one.size(), 4u);
    EXPECT_EQ(dwType, REG_DWORD);
    std::uint32_t n = 0;
    std::memcpy(&n, one.data(), 4);
    EXPECT_EQ(n, 1u);
    // The string returned by Query lives until the end of the full statement, so its data is still
    // there for memcpy. The digits are hexadecimal: 1a is 26.
    std::memcpy(&n, Query(store, key, "Servicing", dwType).data(), 4);
    EXPECT_EQ(n, 0x1au);
    // Nine characters and the terminating zero: the stored size of a string counts the terminator.
    EXPECT_EQ(Query(store, key, "Version", dwType), std::string("4.0.30319\0", 10));
    EXPECT_EQ(dwType, REG_SZ);
    EXPECT_EQ(Query(store, key, "Blob", dwType), "\x01\x0a\xff");
    EXPECT_EQ(dwType, REG_BINARY);
    // Quotes keep the outer spaces and are dropped themselves: eight characters and the zero.
    EXPECT_EQ(Query(store, key, "Quoted", dwType), std::string(" spaced \0", 9));
    EXPECT_EQ(Query(store, key, "Absent", dwType), "<missing>");
    // Room for nine bytes is one short of the ten needed.
    EXPECT_EQ(Query(store, key, "Version", dwType, 9), "<more data 10>");

    EXPECT_TRUE(store.KeyExists("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009"));
    // No section names this key. It exists because a key below it does, and HKLM stands for the
    // long root name.
    EXPECT_TRUE(store.KeyExists("HKLM\\Software\\Microsoft\\NET Framework Setup"));
    // Forward slashes and a trailing separator are accepted too.
    EXPECT_TRUE(store.KeyExists("Software/Microsoft/NET Framework Setup/NDP/v4/"));
    EXPECT_TRUE(store.KeyExists("Software\\Empty"));
    EXPECT_FALSE(store.KeyExists("Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client"));
}

TEST(RegistryFile, LinesThatAreNeitherKeyNorValue)
{
    // In order: a value before any key, a header without its closing bracket, a line without an
    // equals sign, a value without a name, and an empty key path.
    const char* const texts[] = {"Orphan=1\n[Software\\A]\n", "[Software\\A\nX=1\n", "[Software\\A]\njust text\n",
                                 "[Software\\A]\n=1\n", "[]\n"};
    for (const char* text : texts) {
        TempDir dir;
        CRegistryStore store;
        int nLine = 0;
        EXPECT_EQ(LoadRegistryFile(WriteFile(dir, text), store, nLine), RegistryFileResult::BadLine) << text;
        EXPECT_GT(nLine, 0) << text;
    }
}

TEST(RegistryFile, MissingFileIsAnEmptyRegistry)
{
    TempDir dir;
    CRegistryStore store;
    int nLine = -1;
    EXPECT_EQ(LoadRegistryFile(dir.Path() + "/none.ini", store, nLine), RegistryFileResult::Missing);
    EXPECT_FALSE(store.KeyExists("Software"));
}

TEST(RegistryFile, BadTypedValueNamesItsLineAndKeepsTheRest)
{
    // No digits, nine digits where 32 bits hold eight, no hexadecimal digits, a bad second byte,
    // and a byte above ff.
    const char* const badValues[] = {"dword:", "dword:123456789", "dword:xyz", "hex:1,zz", "hex:100"};
    for (const char* bad : badValues) {
        TempDir dir;
        std::string path = WriteFile(dir, std::string("[Software\\A]\nGood=dword:2\nBad=") + bad + "\nLater=text\n");
        CRegistryStore store;
        int nLine = 0;
        EXPECT_EQ(LoadRegistryFile(path, store, nLine), RegistryFileResult::BadLine) << bad;
        // Lines count from 1: the header, Good, then Bad.
        EXPECT_EQ(nLine, 3) << bad;
        DWORD dwType = 0;
        EXPECT_EQ(Query(store, "Software\\A", "Good", dwType).size(), 4u);
        EXPECT_EQ(Query(store, "Software\\A", "Bad", dwType), "<missing>");
        // Loading goes on after the bad line, so BadLine does not mean that the store is empty.
        EXPECT_EQ(Query(store, "Software\\A", "Later", dwType), std::string("text\0", 5));
    }
}

TEST(RegistryFile, PathComesFromTheEnvironmentOrBesideTheExecutable)
{
    setenv("ZAVO_REGISTRY_FILE", "/somewhere/reg.ini", 1);
    EXPECT_EQ(GetRegistryFilePath(), "/somewhere/reg.ini");
    // A variable set to nothing counts as not set, so the default file name is used.
    setenv("ZAVO_REGISTRY_FILE", "", 1);
    std::string path = GetRegistryFilePath();
    EXPECT_EQ(path.substr(path.rfind('/')), "/zavo-registry.ini");
    unsetenv("ZAVO_REGISTRY_FILE");
}
}  // namespace
