/*
 * Checks the plain value types and text helpers that port scanning passes around: equality,
 * hashing and printing of port records, the wording of scan errors, the two sides of a scan
 * result, and the decoding of text and numbers. Nothing here starts a process or opens a socket,
 * so results depend only on the literals below. Most tests run a table of inputs with expected
 * outputs through one function and attach the input to the failure message. The record tests start
 * from one shared sample and change a copy of it.
 */
#include "scanning/ActivePort.h"
#include "scanning/ParsedPort.h"
#include "scanning/ScanError.h"
#include "scanning/ScanResult.h"
#include "scanning/TextParsing.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace berthline;

namespace {
// The start time is absent and the last two strings are empty, so a test can switch each of them
// on and see the difference from this base.
ActivePort sample() {
    return ActivePort{"3000-4711", 3000, 4711, "shop", "main", std::nullopt, "", ""};
}
} // namespace

TEST(ActivePort, EqualityAndHashCoverEveryFieldAndTheStartTimeMarker) {
    const auto base = sample();
    auto withTime = base;
    // Three states of the optional start time are compared: absent, present, and present but one
    // millisecond later. The last pair fails if comparison or hashing rounds to whole seconds.
    withTime.startTime = TimePoint{} + std::chrono::seconds(1700000000);
    auto otherTime = withTime;
    otherTime.startTime = *withTime.startTime + std::chrono::milliseconds(1);

    EXPECT_EQ(base, sample());
    EXPECT_NE(base, withTime);
    EXPECT_NE(withTime, otherTime);

    std::vector<ActivePort> variants{base, withTime, otherTime};
    // Each call starts again from base, so a variant differs from it in exactly one field. With
    // the three values above this makes 11 variants. A field added to ActivePort needs its own
    // line below, or nothing here notices when it is left out of == or the hash.
    auto change = [&](auto mutate) {
        auto p = base;
        mutate(p);
        variants.push_back(p);
    };
    change([](ActivePort& p) { p.id = "3000-4712"; });
    change([](ActivePort& p) { p.port = 3001; });
    change([](ActivePort& p) { p.pid = 4712; });
    change([](ActivePort& p) { p.projectName = "shop2"; });
    change([](ActivePort& p) { p.branch = "dev"; });
    change([](ActivePort& p) { p.startTime = TimePoint{}; }); // epoch, present
    change([](ActivePort& p) { p.framework = "Vite"; });
    change([](ActivePort& p) { p.commandLine = "node vite"; });

    std::unordered_set<ActivePort> set(variants.begin(), variants.end());
    EXPECT_EQ(set.size(), variants.size()) << "each variant must be a distinct value";
    // Compares each pair in both orders, and each value with itself, so an == that is not
    // symmetric or not reflexive fails too.
    for (size_t i = 0; i < variants.size(); ++i) {
        for (size_t j = 0; j < variants.size(); ++j) {
            EXPECT_EQ(variants[i] == variants[j], i == j) << i << " vs " << j;
        }
    }
    // The copy holds its own strings, so a hash taken from string addresses instead of contents
    // would differ here.
    EXPECT_EQ(std::hash<ActivePort>{}(withTime), std::hash<ActivePort>{}(ActivePort(withTime)));

    // A set de-duplicates through ==, so the check above would pass with a
    // constant hash: every field, the branch and the start time included,
    // must reach the hash itself.
    std::unordered_set<std::size_t> hashes;
    for (const auto& v : variants) {
        hashes.insert(std::hash<ActivePort>{}(v));
    }
    // The standard allows unequal values to share a hash. This holds for these fixed values, so a
    // newly added variant could in principle collide without any field being left out.
    EXPECT_EQ(hashes.size(), variants.size()) << "two variants hash alike";
}

TEST(Records, PrintAsReadableText) {
    ActivePort port = sample();
    EXPECT_EQ(testing::PrintToString(port),
              "ActivePort{id=\"3000-4711\", port=3000, pid=4711, projectName=\"shop\", "
              "branch=\"main\", startTime=none, framework=\"\", commandLine=\"\"}");
    // The last three digits are the milliseconds: 1700000000 s gives 22:13:20 and the remaining
    // 250 ms must print as .250. The trailing Z means UTC, so the text must not vary with the
    // machine's time zone.
    port.startTime = TimePoint{} + std::chrono::milliseconds(1'700'000'000'250);
    port.framework = "Vite";
    port.commandLine = "node /srv/shop/node_modules/.bin/vite";
    EXPECT_EQ(testing::PrintToString(port),
              "ActivePort{id=\"3000-4711\", port=3000, pid=4711, projectName=\"shop\", "
              "branch=\"main\", startTime=2023-11-14T22:13:20.250Z, framework=\"Vite\", "
              "commandLine=\"node /srv/shop/node_modules/.bin/vite\"}");
    EXPECT_EQ(testing::PrintToString(ParsedPort{5173, 42, "node"}),
              "ParsedPort{port=5173, pid=42, processName=\"node\"}");
}

TEST(TextParsing, LsofEscapesComeBackAsTheBytes) {
    // The left side is what lsof prints, the right side the raw bytes. Decoding runs left to right
    // and a double backslash is consumed first, so in the row with x41 the text after it stays
    // literal and does not become the letter A. Unknown or incomplete escapes pass through
    // unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"/srv/plain", "/srv/plain"},
        {"/tmp/my \\xd0\\xbf (copy)", "/tmp/my \xD0\xBF (copy)"},
        {"caf\\xe9", "caf\xE9"},
        {"sp\\x20ace", "sp ace"},
        {"tab\\there\\nnl", "tab\there\nnl"},
        {"back\\\\x41slash", "back\\x41slash"}, // a real backslash, then text
        {"\\r\\b\\f", "\r\b\f"},
        {"cut\\x", "cut\\x"}, // a name cut short inside an escape
        {"cut\\xe", "cut\\xe"},
        {"odd\\q\\xZZ", "odd\\q\\xZZ"},
        {"end\\", "end\\"},
        {"ctl^Aa", "ctl^Aa"}, // a caret may be the name's own
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(decodeLsofEscapes(text), bytes) << text;
    }
}

TEST(ActivePort, UrlIsPlainDecimal) {
    auto p = sample();
    // All three ports have four or more digits, where a number formatted with digit grouping would
    // show up, for example as 8,080.
    for (auto [port, url] :
         std::vector<std::pair<std::uint16_t, std::string>>{{8080, "http://localhost:8080"},
                                                            {1024, "http://localhost:1024"},
                                                            {49151, "http://localhost:49151"}}) {
        p.port = port;
        EXPECT_EQ(p.url(), url);
    }
}

TEST(ScanError, Descriptions) {
    EXPECT_EQ(ScanError::lsofTimeout().description(), "Port scan timed out");
    EXPECT_EQ(ScanError::lsofFailed("/usr/bin/lsof exited with 1").description(),
              "Port scan failed: /usr/bin/lsof exited with 1");
    EXPECT_EQ(ScanError::lsofFailed("").description(), "Port scan failed: ");
}

TEST(ScanResult, CarriesEntriesOnBothSides) {
    auto ok = ScanResult::success({sample()}, ScanDiagnostics{0.01, 1, "lsof", TimePoint{}});
    // ASSERT rather than EXPECT, because asSuccess() is dereferenced below and the test must stop
    // first if the result is of the other kind.
    ASSERT_TRUE(ok.isSuccess());
    EXPECT_EQ(ok.entries().size(), 1u);
    EXPECT_EQ(ok.asSuccess()->diagnostics.dataSource, "lsof");

    auto failed = ScanResult::failure(ScanError::lsofTimeout());
    ASSERT_FALSE(failed.isSuccess());
    // entries() can be called on a failure too and gives an empty list, so a caller may loop over
    // it without checking the kind first.
    EXPECT_TRUE(failed.entries().empty());
    EXPECT_EQ(failed.asFailure()->error.description(), "Port scan timed out");
}

TEST(TextParsing, Integers) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> int32;
        std::optional<std::uint16_t> uint16;
    };
    // Both parsers see the same text. 65536 still fits 32 bits but is one past the 16-bit limit,
    // so only the second column is empty. A leading plus is accepted, while blanks, a lone sign or
    // trailing characters reject the whole text instead of yielding the digits read so far.
    const Case cases[] = {
        {"0", 0, 0},
        {"4711", 4711, 4711},
        {"+12", 12, 12},
        {"-12", -12, std::nullopt},
        {"65535", 65535, 65535},
        {"65536", 65536, std::nullopt},
        {"2147483647", 2147483647, std::nullopt},
        {"2147483648", std::nullopt, std::nullopt},
        {"-2147483648", INT32_MIN, std::nullopt},
        {"-2147483649", std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"1a", std::nullopt, std::nullopt},
        {"*", std::nullopt, std::nullopt},
        {"٣", std::nullopt, std::nullopt}, // non-ASCII digit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseInt32(c.text), c.int32) << c.text;
        EXPECT_EQ(parseUInt16(c.text), c.uint16) << c.text;
    }
}

TEST(TextParsing, Utf8Validation) {
    // The rejected rows cover distinct rules: C0 AF spells the slash in two bytes where one
    // suffices, ED A0 80 would be U+D800, and F4 90 80 80 would be U+110000, one past the last
    // code point.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x80\x94", true},      // em dash
        {"\xF0\x9F\x94\x8C", true},  // plug
        {"\xC3", false},             // cut short
        {"\xC0\xAF", false},         // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xFF", false},
        {"ok\x80", false}, // lone continuation byte
    };
    for (const auto& [bytes, valid] : cases) {
        EXPECT_EQ(isValidUtf8(bytes), valid) << testing::PrintToString(bytes);
    }
}

TEST(TextParsing, LossyDecodingReplacesOnlyTheBadSequences) {
    const std::string fffd = "\xEF\xBF\xBD";
    // The number of replacements depends on how far a sequence was valid. E2 80 is a proper start
    // of a three-byte character, so both bytes share one replacement. A0 may not follow ED, so
    // that sequence breaks after its first byte and each of its three bytes is replaced
    // separately.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"caf\xC3\xA9 \xF0\x9F\x94\x8C", "caf\xC3\xA9 \xF0\x9F\x94\x8C"}, // valid stays as is
        {"caf\xE9\n", "caf" + fffd + "\n"},                               // Latin-1 byte
        {"a\xC3", "a" + fffd},                                            // cut short at the end
        {"\xE2\x80x", fffd + "x"},            // cut short: one replacement for both bytes
        {"\xC0\xAF", fffd + fffd},            // overlong: no valid start, byte by byte
        {"\xED\xA0\x80", fffd + fffd + fffd}, // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"ok\x80\xFF!", "ok" + fffd + fffd + "!"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(decodeUtf8Lossy(bytes), text) << testing::PrintToString(bytes);
        // Whatever goes in, the output must satisfy the validator tested above, which ties the two
        // functions to the same rules.
        EXPECT_TRUE(isValidUtf8(decodeUtf8Lossy(bytes)));
    }
}
