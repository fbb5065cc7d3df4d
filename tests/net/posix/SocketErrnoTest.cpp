#include "net/NetSocketException.h"

#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

// The texts of socket failures as Linux gives them (strerror, and the Windows Sockets codes the
// layer raises mapped to their errno meaning); tests/net/win32/ has the Windows forms.

TEST(NetSocketException, GivesTheSystemTextTruncatedToTheBuffer)
{
    CNetSocketException e(ECONNREFUSED);
    char text[256];
    UINT nHelp = 7;
    EXPECT_TRUE(e.GetErrorMessage(text, sizeof text, &nHelp));
    EXPECT_STREQ(text, std::strerror(ECONNREFUSED));
    EXPECT_EQ(nHelp, 0u);

    char small[5];
    EXPECT_TRUE(e.GetErrorMessage(small, sizeof small));
    EXPECT_EQ(std::string(small), std::string(std::strerror(ECONNREFUSED)).substr(0, 4));
}

TEST(NetSocketException, WindowsCodesHaveText)
{
    char text[256];
    for (int nCode : {WSAEWOULDBLOCK, WSAEFAULT, 120}) {
        EXPECT_TRUE(CNetSocketException(nCode).GetErrorMessage(text, sizeof text)) << nCode;
        EXPECT_GT(std::strlen(text), 0u);
    }
}
