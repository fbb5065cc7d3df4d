#include "net/NetSocketException.h"

#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The texts of socket failures as Windows gives them (the system's message table).

namespace {
constexpr int kConnectionRefused = 10061;  // WSAECONNREFUSED
}  // namespace

TEST(NetSocketException, GivesTheSystemTextTruncatedToTheBuffer)
{
    CNetSocketException e(kConnectionRefused);
    char text[256];
    UINT nHelp = 7;
    ASSERT_TRUE(e.GetErrorMessage(text, sizeof text, &nHelp));
    ASSERT_GT(std::strlen(text), 4u);
    EXPECT_EQ(std::strcspn(text, "\r\n"), std::strlen(text));  // one line, without its line end
    EXPECT_EQ(nHelp, 0u);

    char small[5];
    EXPECT_TRUE(e.GetErrorMessage(small, sizeof small));
    EXPECT_EQ(std::string(small), std::string(text).substr(0, 4));
}

TEST(NetSocketException, CodesTheLayerRaisesHaveText)
{
    char text[256];
    for (int nCode : {WSAEWOULDBLOCK, WSAEFAULT, 120}) {
        EXPECT_TRUE(CNetSocketException(nCode).GetErrorMessage(text, sizeof text)) << nCode;
        EXPECT_GT(std::strlen(text), 0u);
    }
}
