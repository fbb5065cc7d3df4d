/*
 * Checks loading, export lookup and release of libraries with the error text a failure leaves, and
 * finding a module's folder from an address inside it.
 */
#include "platform/DynamicLibrary.h"

#include "platform/process/Process.h"

#include <gtest/gtest.h>

namespace {

TEST(DynamicLibrary, LoadsASystemLibraryAndFindsItsExports)
{
    HMODULE h = LoadLibrary("kernel32.dll");
    ASSERT_NE(h, nullptr) << GetLibraryError();
    EXPECT_NE(GetProcAddress(h, "GetTickCount"), nullptr);
    EXPECT_EQ(GetProcAddress(h, "NoSuchExportOfKernel32"), nullptr);
    // Left by the failed lookup just above; reading it also clears it.
    EXPECT_NE(GetLibraryError(), "");
    EXPECT_EQ(GetLibraryError(), "");  // read once
    EXPECT_TRUE(FreeLibrary(h));
}

TEST(DynamicLibrary, AMissingLibraryIsNullWithAReason)
{
    EXPECT_EQ(LoadLibrary("C:\\no-such-folder\\TWAINDSM.DLL"), nullptr);
    EXPECT_NE(GetLibraryError().find("TWAINDSM.DLL"), std::string::npos);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(DynamicLibrary, TheFolderOfAnAddressInTheProgramIsTheProgramsFolder)
{
    // Static, so that its address lies in the program's image; a local's would be on the stack, in
    // no module.
    static int s_nInThisProgram = 0;
    EXPECT_EQ(GetModuleFolderOf(&s_nInThisProgram), GetModuleFolder());
    EXPECT_EQ(GetModuleFolderOf(nullptr), "");
}

}  // namespace
