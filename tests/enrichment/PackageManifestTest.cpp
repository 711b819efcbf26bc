/*
 * Checks parsePackageManifest with a table of texts: valid JSON gives the dependency names and
 * scripts found at the top level, and anything else gives no value. Valid JSON without usable
 * fields still gives an empty manifest, which differs from no value. A second test pins the size
 * limit to the exact byte.
 */
#include "enrichment/PackageManifest.h"

#include <gtest/gtest.h>

using namespace berthline;

namespace {

struct ManifestCase {
    std::string text;
    std::optional<PackageManifest> expected;
};

// The object is the first level and arrays make up the rest, so nested(3) is {"a":[[1]]}. `levels`
// must be at least 1, since a smaller count would turn into a huge string length.
std::string nested(int levels) {
    return R"({"a":)" + std::string(static_cast<std::size_t>(levels - 1), '[') + "1" +
           std::string(static_cast<std::size_t>(levels - 1), ']') + "}";
}

TEST(PackageManifest, ReadsDependenciesAndScriptsOfWellFormedJsonOnly) {
    // In the first case dependencies and devDependencies merge into one set, while
    // peerDependencies, the inner "nested" object and the null script are left out. The case with
    // a trailing NUL passes its length of 9 explicitly, because the literal would otherwise end at
    // the NUL.
    const std::vector<ManifestCase> cases = {
        {R"({
  "name": "storefront",
  "version": "0.1.0",
  "private": true,
  "scripts": {"dev": "vite --port 5173", "build": "vite build", "lint": null},
  "dependencies": {"react": "^18.2.0", "react-dom": "^18.2.0"},
  "devDependencies": {"@vitejs/plugin-react": "^4.2.1", "vite": "^5.2.0"},
  "peerDependencies": {"left-pad": "*"},
  "engines": {"node": ">=18"},
  "workspaces": ["packages/*"],
  "nested": {"dependencies": {"hidden": "1"}},
  "n": [-0.5e+3, 0, 1E2, 12.25, true, false, null, {}, []]
})",
         PackageManifest{{"@vitejs/plugin-react", "react", "react-dom", "vite"},
                         {{"build", "vite build"}, {"dev", "vite --port 5173"}}}},
        {" \t\r\n{}\n", PackageManifest{}},
        {"[1, 2]", PackageManifest{}}, // not an object: nothing to say
        {R"("text")", PackageManifest{}},
        {R"({"dependencies": ["express"], "scripts": "vite"})", PackageManifest{}},
        {R"({"scripts": {"dev": "caf\u00e9 \ud83d\ude80 \"q\" \\ \/ \b\f\n\r\t"}})",
         PackageManifest{{}, {{"dev", "caf\xC3\xA9 \xF0\x9F\x9A\x80 \"q\" \\ / \b\f\n\r\t"}}}},
        {nested(63), PackageManifest{}},
        // Anything not strictly JSON says nothing.
        {"", std::nullopt},
        {"{", std::nullopt},
        {R"({"dependencies": {"express": "^4",}})", std::nullopt}, // trailing comma
        {"{// comment\n}", std::nullopt},
        {R"({'a': 1})", std::nullopt},
        {R"({"a": 01})", std::nullopt},
        {R"({"a": 1.})", std::nullopt},
        {R"({"a": -})", std::nullopt},
        {R"({"a": 1e})", std::nullopt},
        {R"({"a": tru})", std::nullopt},
        {R"({"a": NaN})", std::nullopt},
        {"{\"a\": \"tab\there\"}", std::nullopt}, // raw control character
        {R"({"a": "\ud83d"})", std::nullopt},     // lone high surrogate
        {R"({"a": "\ude80"})", std::nullopt},     // lone low surrogate
        {R"({"a": "\u12G4"})", std::nullopt},
        {R"({"a": "\x41"})", std::nullopt},
        {R"({"a": "unterminated})", std::nullopt},
        {R"({"a": 1} {})", std::nullopt},
        {R"({"a" 1})", std::nullopt},
        {R"({"a": [1 2]})", std::nullopt},
        {R"({1: 2})", std::nullopt},
        {std::string("{\"a\": 1}\0", 9), std::nullopt},
        {nested(65), std::nullopt}, // deeper than anyone writes by hand
        {std::string(100000, '['), std::nullopt},
    };
    for (const ManifestCase& c : cases) {
        // The message is cut to 120 characters because one case is 100000 brackets long.
        EXPECT_EQ(parsePackageManifest(c.text), c.expected) << c.text.substr(0, 120);
    }
}

TEST(PackageManifest, TooLargeIsNotRead) {
    std::string text = R"({"dependencies": {"express": "^4"}, "pad": ")";
    const std::string tail = "\"}";
    // Fills the "pad" string so that the total hits the limit exactly: the opening has 44 bytes
    // and the tail 2, so the filler is the limit less 46.
    text += std::string(kMaxPackageManifestBytes - text.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(text.size(), kMaxPackageManifestBytes);
    ASSERT_TRUE(parsePackageManifest(text));
    EXPECT_EQ(parsePackageManifest(text)->dependencies, std::set<std::string>{"express"});
    // The extra byte goes inside the string, before the closing quote, so the text is still valid
    // JSON and only its size can get it refused.
    text.insert(text.size() - tail.size(), "x");
    EXPECT_FALSE(parsePackageManifest(text));
}

} // namespace
