/*
 * Runs tables of texts through LogSafeText, with its default limit of 2048 bytes and with the
 * shorter kLogTextMention, and compares the whole result, including the marker that says how many
 * bytes were cut.
 */
#include "http/LogSafeText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(LogSafeText, ControlCharactersAreReplacedAndLongTextIsCutWithAMarker)
{
    const std::string a2048(2048, 'a');
    // The text with a NUL needs its explicit length of 11, or it would end at that byte. In the
    // last row 2047 letters and three line feeds make 2050 characters; 2048 stay, so one "?" is
    // kept and two bytes are counted as cut.
    const std::vector<Case> cases{
        {"printable text unchanged", "POST /api?x=%41 HTTP/1.1", "POST /api?x=%41 HTTP/1.1"},
        {"empty", "", ""},
        {"line breaks, tab, NUL and DEL", std::string("a\r\nb\tc\0d\x7Fz\x80", 11), "a??b?c?d?z\x80"},
        {"exactly at the limit", a2048, a2048},
        {"one byte past", a2048 + "b", a2048 + "...[cut 1 bytes]"},
        {"a request of 1 MiB", a2048 + std::string(1046528, 'b'), a2048 + "...[cut 1046528 bytes]"},
        {"replaced before the cut", std::string(2047, 'a') + "\n\n\n", std::string(2047, 'a') + "?...[cut 2 bytes]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogSafeText(c.input), c.expected) << c.name;
    }
}

// A request's second line that names a text its access line carries keeps only its start.
TEST(LogSafeText, AMentionKeepsTheStartOfTheTextTheAccessLineCarries)
{
    const std::string user(700 * 1024, 'u');
    // In the last row the 7 bytes before the name use up 7 of the kept characters, so 7 more bytes
    // of the name are cut.
    const std::vector<Case> cases{
        {"short name unchanged", "alice", "alice"},
        {"exactly at the mention's limit", std::string(kLogTextMention, 'u'), std::string(kLogTextMention, 'u')},
        {"long name", user,
         std::string(kLogTextMention, 'u') + "...[cut " + std::to_string(user.size() - kLogTextMention) + " bytes]"},
        {"line breaks within the kept part", "ev\nil\r\n" + user,
         "ev?il??" + user.substr(0, kLogTextMention - 7) + "...[cut " +
             std::to_string(user.size() - kLogTextMention + 7) + " bytes]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogSafeText(c.input, kLogTextMention), c.expected) << c.name;
    }
}

}  // namespace
