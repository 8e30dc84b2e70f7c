// Numbers printed whole at any length, and JSON text valid whatever bytes
// its strings hold, with the replacement told.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "tool_text.h"

namespace {

using namespace std::string_literals;

TEST(ToolText, FormattedHoldsAllThatPrintfPrints)
{
    EXPECT_EQ(tool_formatted("%.2f%%", 62.5), "62.50%");
    EXPECT_EQ(tool_formatted("%s", ""), "");
    // The largest double in %f: 309 digits, then the point and 4 decimals.
    std::string largest = tool_formatted("%.4f", 1.7976931348623157e308);
    EXPECT_EQ(largest.size(), 314u) << largest;
    EXPECT_EQ(largest.compare(0, 6, "179769"), 0) << largest;
    EXPECT_EQ(largest.substr(largest.size() - 5), ".0000");
    EXPECT_EQ(strtod(largest.c_str(), nullptr), 1.7976931348623157e308);
    EXPECT_EQ(tool_formatted("%s|%d", std::string(1000, 'x').c_str(), 7), std::string(1000, 'x') + "|7");
}

// Each byte that is no part of a UTF-8 character becomes U+FFFD, a lead
// byte cut short at the end of a string among them; UTF-8 stays.
TEST(ToolText, JsonTextReplacesBytesThatAreNotUtf8)
{
    nlohmann::ordered_json json = {{"name", "caf\xc3\xa9 \xff\xfe"}, {"list", {"ok", "cut \xe2\x82"}}};
    bool replaced = false;
    std::string text = tool_json_text(json, -1, replaced);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(text, "{\"name\":\"caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd\",\"list\":[\"ok\",\"cut \xef\xbf\xbd\"]}");
    EXPECT_FALSE(nlohmann::ordered_json::parse(text, nullptr, false).is_discarded());
}

TEST(ToolText, JsonTextOfUtf8IsDumpsOwn)
{
    nlohmann::ordered_json json = {{"unit", "\xc2\xb5s"}, {"nul", "a\0b"s}, {"n", 3}};
    bool replaced = true;
    EXPECT_EQ(tool_json_text(json, 2, replaced), json.dump(2));
    EXPECT_FALSE(replaced);
}

}  // namespace
