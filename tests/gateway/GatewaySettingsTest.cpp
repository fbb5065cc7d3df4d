/*
 * Loads small INI texts through LoadGatewaySettings and compares both its return value and the
 * settings it leaves behind. The settings are process-wide state read back with
 * GetGatewaySettings, so the fixture restores the development values after each test. Result and
 * stored values are checked separately, because a load that returns false still changes what is
 * stored.
 */
#include "gateway/GatewaySettings.h"

#include "platform/Profile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class GatewaySettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fatal on purpose: with an empty m_dir the test body would write zavo.ini to a relative
        // path in the working directory.
        m_dir = MakeTempFolder("zavo-settings-test-");
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override
    {
        // The loaded settings outlive the fixture object, so without this reset the last profile
        // would still be in force for later tests in the process.
        SetGatewaySettings(GetDevelopmentGatewaySettings());
        std::filesystem::remove_all(m_dir);
    }
    CProfile Profile(const std::string& strText)
    {
        const std::string path = (m_dir / "zavo.ini").string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the profile is given its path. Opening also truncates, so repeated calls
        // in one test carry no keys over.
        std::ofstream(path) << strText;
        CProfile profile;
        profile.SetPath(path);
        return profile;
    }
    std::filesystem::path m_dir;
};

TEST_F(GatewaySettingsTest, DevelopmentDefaults)
{
    const CGatewaySettings s = GetDevelopmentGatewaySettings();
    EXPECT_EQ(s.EndpointHostName, "local.ledgro.localhost");
    EXPECT_EQ(s.TrustedSiteDomain, "ledgro.localhost");
    EXPECT_EQ(s.AllowedOrigin, "https://app.ledgro.localhost:60343");
    EXPECT_EQ(s.HelpPageAddress, "https://app.ledgro.localhost:60343/help");
    EXPECT_EQ(s.ClientTokenPlaintext.size(), 28u);
    EXPECT_TRUE(LoadGatewaySettings(Profile("")));
    EXPECT_EQ(GetGatewaySettings().AllowedOrigin, "https://app.ledgro.localhost:60343");
}

TEST_F(GatewaySettingsTest, SectionGatewayOverridesEachKey)
{
    // The second section repeats EndpointHostName, so a lookup that ignored section headers could
    // return "ignored". The token is 26 letters plus 2 digits, which makes the 28 characters the
    // load accepts.
    EXPECT_TRUE(LoadGatewaySettings(Profile("[Gateway]\n"
                                            "EndpointHostName=zavo.example.com\n"
                                            "TrustedSiteDomain=example.com\n"
                                            "AllowedOrigin=https://www.example.com:8443\n"
                                            "HelpPageAddress=https://www.example.com/zavo-help\n"
                                            "ClientTokenPlaintext=abcdefghijklmnopqrstuvwxyz12\n"
                                            "[Other]\nEndpointHostName=ignored\n")));
    const CGatewaySettings& s = GetGatewaySettings();
    EXPECT_EQ(s.EndpointHostName, "zavo.example.com");
    EXPECT_EQ(s.TrustedSiteDomain, "example.com");
    EXPECT_EQ(s.AllowedOrigin, "https://www.example.com:8443");
    EXPECT_EQ(s.HelpPageAddress, "https://www.example.com/zavo-help");
    EXPECT_EQ(s.ClientTokenPlaintext, "abcdefghijklmnopqrstuvwxyz12");
}

TEST_F(GatewaySettingsTest, APlaintextOfAnotherLengthIsReported)
{
    // The load returns false, yet the 5-character value is stored and the absent keys still get
    // their development values.
    EXPECT_FALSE(LoadGatewaySettings(Profile("[Gateway]\nClientTokenPlaintext=short\n")));
    EXPECT_EQ(GetGatewaySettings().ClientTokenPlaintext, "short");
    EXPECT_EQ(GetGatewaySettings().EndpointHostName, "local.ledgro.localhost");
}

TEST_F(GatewaySettingsTest, TokenFormatIsFixedUnlessTheProfileNamesAnother)
{
    struct Case {
        const char* profile;
        EClientTokenFormat format;
        bool bUsable;
    };
    // A missing key means Fixed, but a key with an empty value is Unknown and fails the load, so
    // the two must stay distinguishable.
    for (const Case& c : {Case{"", EClientTokenFormat::Fixed, true},
                          Case{"[Gateway]\nTokenFormat=fixed\n", EClientTokenFormat::Fixed, true},
                          Case{"[Gateway]\nTokenFormat=expiring\n", EClientTokenFormat::Expiring, true},
                          Case{"[Gateway]\nTokenFormat=Expiring\n", EClientTokenFormat::Expiring, true},
                          // A mistyped value must not fall back to the weaker, never-expiring form.
                          Case{"[Gateway]\nTokenFormat=expring\n", EClientTokenFormat::Unknown, false},
                          Case{"[Gateway]\nTokenFormat=\n", EClientTokenFormat::Unknown, false}}) {
        EXPECT_EQ(LoadGatewaySettings(Profile(c.profile)), c.bUsable) << c.profile;
        EXPECT_EQ(GetGatewaySettings().TokenFormat, c.format) << c.profile;
    }
}

TEST_F(GatewaySettingsTest, TokenMaxLifetimeIsADurationOrTheDefaultDay)
{
    struct Case {
        const char* profile;
        std::int64_t llSeconds;
    };
    // Unlike a bad token format, a bad duration does not fail the load. 90m gives 90 * 60 = 5400
    // seconds; 12 lacks a unit and 99999d would be 8,639,913,600 seconds, more than 32 bits hold,
    // and both end up as 86400.
    for (const Case& c :
         {Case{"", 86400}, Case{"[Gateway]\nTokenMaxLifetime=12h\n", 12 * 3600},
          Case{"[Gateway]\nTokenMaxLifetime=90m\n", 90 * 60}, Case{"[Gateway]\nTokenMaxLifetime=7d\n", 7 * 86400},
          // Anything else keeps the default rather than an unbounded life.
          Case{"[Gateway]\nTokenMaxLifetime=12\n", 86400}, Case{"[Gateway]\nTokenMaxLifetime=0h\n", 86400},
          Case{"[Gateway]\nTokenMaxLifetime=-1d\n", 86400}, Case{"[Gateway]\nTokenMaxLifetime=99999d\n", 86400}}) {
        EXPECT_TRUE(LoadGatewaySettings(Profile(c.profile))) << c.profile;
        EXPECT_EQ(GetGatewaySettings().TokenMaxLifetimeSeconds, c.llSeconds) << c.profile;
    }
}

}  // namespace
