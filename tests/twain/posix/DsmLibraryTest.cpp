/*
 * Loads copies of the built library from temporary folders and talks to them through function
 * pointers looked up by name. LoadedManager places the copy and its configuration, loads it and
 * hands out sessions that call through its entry pointer, so a manager has to outlive its
 * sessions. The tests cover two copies side by side, names that must not be exported, and calls
 * made before the manager is opened.
 */
#include "twain/TwainTypes.h"

#include "platform/DynamicLibrary.h"
#include "tests/support/ChildProcess.h"
#include "tests/twain/SaneTestBackend.h"
#include "tests/twain/TwainTestHost.h"

#include <gtest/gtest.h>

#include <filesystem>

// The built manager library as the session meets it: loaded at run time, one entry point, and
// its configuration read from the folder it was loaded from.
namespace {

using CountFunction = TW_UINT32 (*)();

// Owns the library handle and frees it on destruction, so it must not be copied: the copy would
// free the same handle again.
class LoadedManager {
public:
    // A copy of the built library in folder, with the configuration beside it.
    LoadedManager(const std::string& folder, const std::string& ini)
    {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(BinDir() + "/libzavo-twain-dsm.so", folder + "/libzavo-twain-dsm.so",
                                   std::filesystem::copy_options::overwrite_existing);
        twaintest::WriteFile(folder + "/zavo-twain.ini", ini);
        m_h = LoadLibrary(folder + "/libzavo-twain-dsm.so");
        // Nothing is checked here; a test asserts the handle or the pointers before it relies on
        // them.
        m_entry = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(m_h, DSM_ENTRY_NAME));
        m_count = reinterpret_cast<CountFunction>(GetProcAddress(m_h, "ZavoDsm_GetOpenApplicationCount"));
    }
    ~LoadedManager() { FreeLibrary(m_h); }

    twaintest::AppSession Session()
    {
        // The local copy lets the lambda capture the pointer by value instead of this object's
        // address.
        DSMENTRYPROC entry = m_entry;
        return twaintest::AppSession([entry](TW_IDENTITY* o, TW_IDENTITY* d, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                             TW_MEMREF data) { return entry(o, d, dg, dat, msg, data); });
    }

    HMODULE m_h = nullptr;
    DSMENTRYPROC m_entry = nullptr;
    CountFunction m_count = nullptr;
};

TEST(DsmLibraryTest, ReadsTheConfigurationBesideItself)
{
    sanetest::PrivateConfig sane;  // the listings hold the virtual sources alone
    TempDir dir;
    LoadedManager first(dir.Path() + "/one", "[Virtual:Left]\nWidth=8\nHeight=8\n[Virtual:Right]\nWidth=8\nHeight=8\n");
    LoadedManager second(dir.Path() + "/two", "[Virtual:Elsewhere]\nWidth=8\nHeight=8\n");
    ASSERT_NE(first.m_entry, nullptr) << GetLibraryError();
    ASSERT_NE(second.m_entry, nullptr) << GetLibraryError();
    ASSERT_NE(first.m_count, nullptr);

    twaintest::AppSession a = first.Session();
    twaintest::AppSession b = second.Session();
    ASSERT_EQ(a.OpenManager(), TWRC_SUCCESS);
    ASSERT_EQ(b.OpenManager(), TWRC_SUCCESS);
    EXPECT_EQ(a.ListNames(), (std::vector<std::string>{"Left", "Right"}));
    EXPECT_EQ(b.ListNames(), (std::vector<std::string>{"Elsewhere"}));
    // Two managers are open, yet this one counts 1: each loaded copy keeps its own count.
    EXPECT_EQ(first.m_count(), 1u);
    EXPECT_EQ(a.CloseManager(), TWRC_SUCCESS);
    EXPECT_EQ(first.m_count(), 0u);
    EXPECT_EQ(b.CloseManager(), TWRC_SUCCESS);
}

TEST(DsmLibraryTest, ExportsOnlyItsEntryPoints)
{
    TempDir dir;
    LoadedManager manager(dir.Path(), "");
    ASSERT_NE(manager.m_h, nullptr) << GetLibraryError();
    // Mangled names of internal C++ functions. They must follow the signatures: a name that is out
    // of date is not found either, and the check would pass without testing anything.
    EXPECT_EQ(GetProcAddress(manager.m_h, "_ZN14CSourceManager5EntryEP11TW_IDENTITYS1_jttPv"), nullptr);
    EXPECT_EQ(
        GetProcAddress(manager.m_h, "_Z17LoadSourceCatalogRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
        nullptr);
}

TEST(DsmLibraryTest, EntryWithoutAnOpenManagerFails)
{
    TempDir dir;
    LoadedManager manager(dir.Path(), "[Virtual:X]\nWidth=8\n");
    ASSERT_NE(manager.m_entry, nullptr);
    TW_IDENTITY app{};
    TW_IDENTITY id{};
    EXPECT_EQ(manager.m_entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id), TWRC_FAILURE);
    TW_STATUS status{};
    // The status can be asked for without an open manager, and it explains the failure just before
    // it as a call out of sequence.
    EXPECT_EQ(manager.m_entry(&app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    EXPECT_EQ(status.ConditionCode, TWCC_SEQERROR);
    EXPECT_EQ(manager.m_entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_FAILURE)
        << "no binding, no window";
}

}  // namespace
