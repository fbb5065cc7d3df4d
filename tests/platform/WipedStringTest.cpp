#include "platform/WipedString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A shorter text keeps the buffer: what the old text held past the new one must be zero bytes,
// whichever assignment replaced it.
TEST(WipedString, AssignmentWipesTheCharactersItReplaces)
{
    const std::string kSecret(40, 's');
    for (int nForm = 0; nForm < 3; ++nForm) {
        CWipedString secret(kSecret);
        const char* pBuffer = secret.data();
        if (nForm == 0) {
            secret = std::string("ab");
        } else if (nForm == 1) {
            const std::string shorter = "ab";
            secret = shorter;
        } else {
            secret = CWipedString(std::string("ab"));
        }
        ASSERT_EQ(secret.data(), pBuffer) << nForm;
        EXPECT_EQ(secret, "ab");
        EXPECT_EQ(std::string(pBuffer + 3, kSecret.size() - 3), std::string(kSecret.size() - 3, '\0')) << nForm;
    }
}

}  // namespace
