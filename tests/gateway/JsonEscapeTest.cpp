/*
 * Checks EscapeJsonString against a table of exact results and then passes each result, quoted
 * inside an array, to an independent JSON validator. The second test checks that validator itself,
 * since the first would prove little if it accepted broken text.
 */
#include "gateway/JsonEscape.h"

#include "tests/support/JsonValidator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(JsonEscape, EscapesWhatJsonRequiresAndMarkupAndNothingElse)
{
    struct Case {
        std::string text;
        std::string escaped;
    };
    const std::vector<Case> cases{
        {"Office Flatbed", "Office Flatbed"},
        {"", ""},
        {"Say \"cheese\"", "Say \\\"cheese\\\""},
        {"C:\\scans", "C:\\\\scans"},
        {"Service Pack 1 (Build 7601)\n", "Service Pack 1 (Build 7601)\\n"},
        {"a\rb\tc\bd\fe", "a\\rb\\tc\\bd\\fe"},
        {std::string("nul\0one\x01 unit\x1f", 14), "nul\\u0000one\\u0001 unit\\u001f"},
        {"slash / and delete \x7f", "slash / and delete \x7f"},
        {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"<script>alert(1)</script>", "\\u003cscript\\u003ealert(1)\\u003c/script\\u003e"},
        {"Fish & Chips <Flatbed>", "Fish \\u0026 Chips \\u003cFlatbed\\u003e"},
        {"&amp;&lt;", "\\u0026amp;\\u0026lt;"},
        {"]]></x><!--", "]]\\u003e\\u003c/x\\u003e\\u003c!--"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeJsonString(c.text), c.escaped) << c.escaped;
        const char* why = nullptr;
        EXPECT_TRUE(IsValidJson("[\"" + EscapeJsonString(c.text) + "\"]", &why)) << c.escaped << ": " << why;
    }
}

// The checker the answer tests rely on tells the broken answers from the mended ones.
TEST(JsonEscape, TheCheckerRefusesAnswersBuiltWithoutEscaping)
{
    for (const char* broken :
         {"{\"deviceNames\":[\"Say \"cheese\"\"]}", "{ \"osServicePack\":\"SP1\n\" }", "{\"a\":\"back\\slash\"}",
          "{\"a\":\"1\",}", "{\"a\" \"1\"}", "[\"\\u12\"]", "[01]", "{} {}", ""}) {
        EXPECT_FALSE(IsValidJson(broken)) << broken;
    }
    for (const char* valid : {"{ \"response\":\"success\" }", "{\"deviceNames\":[]}", "[-0.5e+3, true, null, {}]"}) {
        EXPECT_TRUE(IsValidJson(valid)) << valid;
    }
}

}  // namespace
