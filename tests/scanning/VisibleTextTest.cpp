/*
 * One table of raw texts feeds two tests: the first turns each text into its shown form, the
 * second measures that shown form in terminal columns. A row's width therefore belongs to the
 * escaped text, not to the raw input. The last test walks the UTF-8 decoder by hand over a valid,
 * a bad and a plain character, with the position carried from call to call.
 */
#include "scanning/VisibleText.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace berthline;

namespace {

// The texts are std::string so that the NUL row can give its length and keep the byte after the
// zero. Some literals are split in two because a hex escape takes in every hex digit that follows:
// "\x9B31m" in one piece would not be the byte 9B and then "31m".
struct Case {
    const char* what;
    std::string text;
    std::string shown;
    std::size_t width; // of what is shown
};

// Every kind of character a folder or branch name can bring, what is shown
// of it, and how many terminal columns that takes.
const Case kCases[] = {
    {"plain", "storefront", "storefront", 10},
    {"markup stays text", "<b><u>feat", "<b><u>feat", 10},
    {"a backslash is kept", "a\\b", "a\\b", 3},
    {"escape and bell", "\x1b]0;pwned\x07x", "\\x1b]0;pwned\\x07x", 17},
    {"line break and tab", "we\nb\tc", "we\\x0ab\\x09c", 12},
    {"NUL", std::string("a\0b", 3), "a\\x00b", 6},
    {"DEL", "a\x7f", "a\\x7f", 5},
    {"C1 CSI, U+009B",
     "a\xC2\x9B"
     "31m",
     "a\\u009B31m", 10},
    {"C1 NEL, U+0085", "\xC2\x85", "\\u0085", 6},
    {"no-break space is printable",
     "a\xC2\xA0"
     "b",
     "a\xC2\xA0"
     "b",
     3},
    {"right-to-left override",
     "\xE2\x80\xAE"
     "evil",
     "\\u202Eevil", 10},
    {"left-to-right isolate",
     "\xE2\x81\xA6"
     "x\xE2\x81\xA9",
     "\\u2066x\\u2069", 13},
    {"zero-width space", "ad\xE2\x80\x8Bmin", "ad\\u200Bmin", 11},
    {"right-to-left mark", "\xE2\x80\x8F", "\\u200F", 6},
    {"byte-order mark",
     "\xEF\xBB\xBF"
     "x",
     "\\uFEFFx", 7},
    {"tag character", "\xF3\xA0\x80\x81", "\\uE0001", 7},
    {"invalid byte", "bad\xFF", "bad\\xff", 7},
    {"Latin-1 byte from a folder name", "caf\xE9", "caf\\xe9", 7},
    {"stray continuation byte", "\x80x", "\\x80x", 5},
    {"overlong slash", "\xC0\xAF", "\\xc0\\xaf", 8},
    {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80", 12},
    {"cut-short sequence", "ok\xE6\x97", "ok\\xe6\\x97", 10},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", 16},
    {"accented letter", "caf\xC3\xA9", "caf\xC3\xA9", 4},
    {"combining mark", "cafe\xCC\x81", "cafe\xCC\x81", 4},
    {"CJK takes two columns", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", 4},
    {"emoji takes two columns",
     "\xF0\x9F\x9A\x80"
     "app",
     "\xF0\x9F\x9A\x80"
     "app",
     5},
    {"full-width letter", "\xEF\xBC\xA1", "\xEF\xBC\xA1", 2},
};

TEST(VisibleTextTest, EscapesWhatWouldActAndKeepsWhatReads) {
    for (const Case& c : kCases) {
        EXPECT_EQ(visibleText(c.text), c.shown) << c.what;
    }
}

TEST(VisibleTextTest, WidthIsTerminalColumnsUnderAnyLocale) {
    // The command line runs under whatever LANG the user has, "C" included.
    for (const char* locale : {"C", "C.UTF-8"}) {
        // setlocale returns null when the machine lacks the locale, and the widths would then be
        // measured under the previous one.
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        for (const Case& c : kCases) {
            EXPECT_EQ(displayWidth(c.shown), c.width) << c.what << " under " << locale;
        }
    }
    // The locale belongs to the whole process, so later tests would inherit the last one set here.
    std::setlocale(LC_ALL, "C");
}

TEST(VisibleTextTest, DecodingStopsAtTheFirstBadByteAndLeavesItsPlace) {
    // Bytes 0 and 1 are one character, byte 2 can never occur in UTF-8, and byte 3 is a plain
    // letter.
    const std::string text = "\xC3\xA9\xFFz";
    std::size_t at = 0;
    EXPECT_EQ(decodeUtf8At(text, at), std::optional<char32_t>(0xE9));
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(decodeUtf8At(text, at), std::nullopt);
    EXPECT_EQ(at, 2u);
    // The decoder does not step over a bad byte, so the caller must, or a loop would stay at 2 for
    // good.
    at = 3;
    EXPECT_EQ(decodeUtf8At(text, at), std::optional<char32_t>(U'z'));
    // The end of the text also gives nullopt, so a caller has to compare the position with the
    // size to tell it from a bad byte.
    EXPECT_EQ(decodeUtf8At(text, at), std::nullopt);
}

} // namespace
