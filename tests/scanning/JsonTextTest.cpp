/*
 * Checks the exact text written for JSON strings and UTC times, surrounding quotes included.
 */
#include "scanning/JsonText.h"

#include <gtest/gtest.h>

using namespace berthline;

namespace {

TEST(JsonTextTest, EscapesWhatJsonRequiresAndKeepsUtf8) {
    // The nul case passes its length, 5, because the string would otherwise end at the zero byte.
    // Two literals are split because a hex escape takes in every hex digit that follows, so the 2
    // after \x9B or the e after \xAE would join the number.
    const std::pair<std::string, std::string> cases[] = {
        {"web", "\"web\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nbreak\ttab", "\"line\\nbreak\\ttab\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x1b[31mred", "\"\\u001b[31mred\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"bad\xFF", "\"bad\\ufffd\""},
        // Kept as the same characters, but written as escapes a terminal
        // cannot act on: C1 CSI, a right-to-left override, a tag character.
        {"a\xC2\x9B"
         "2J",
         "\"a\\u009b2J\""},
        {"\xE2\x80\xAE"
         "evil",
         "\"\\u202eevil\""},
        {"\xF3\xA0\x80\x81", "\"\\udb40\\udc01\""},
        {"\xE6\x97\xA5\xF0\x9F\x9A\x80", "\"\xE6\x97\xA5\xF0\x9F\x9A\x80\""},
    };
    for (const auto& [text, json] : cases) {
        EXPECT_EQ(jsonString(text), json);
    }
}

TEST(JsonTextTest, TimesAreUtcToTheMillisecond) {
    const TimePoint t = SystemClock::from_time_t(1'765'876'633) + std::chrono::milliseconds(45);
    EXPECT_EQ(jsonUtcTime(t), "\"2025-12-16T09:17:13.045Z\"");
    // This is -0.5 s, which must round down to second 59 plus 500 ms, not towards zero.
    const TimePoint before1970 = SystemClock::from_time_t(-1) + std::chrono::milliseconds(500);
    EXPECT_EQ(jsonUtcTime(before1970), "\"1969-12-31T23:59:59.500Z\"");
}

} // namespace
