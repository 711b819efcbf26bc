/*
 * Goes through a git config line by line, carrying the current section along, and judges only the
 * format version and the extensions. Other settings need just a key syntax it can follow. The
 * first line it cannot accept ends the parse with nothing, so a returned format means that the
 * whole text was read.
 */
#include "enrichment/RepositoryFormat.h"

#include "scanning/TextParsing.h"

#include <algorithm>
#include <array>
#include <string>

namespace berthline {

namespace {

// Extensions git 2.39 knows that change nothing about HEAD or the refs.
constexpr std::array<std::string_view, 5> kHarmlessExtensions = {
    "noop", "noop-v1", "partialclone", "preciousobjects", "worktreeconfig"};

// With '\r' among the blanks, lines ending in CRLF read like the others.
constexpr std::string_view kBlanks = " \t\r";

std::string_view stripped(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A value without a trailing comment or surrounding quotes; nothing when it
// uses escapes or quoting this reader does not follow.
std::optional<std::string> plainValue(std::string_view raw) {
    std::string_view value = stripped(raw);
    const size_t comment = value.find_first_of("#;");
    // The cut is made before quotes are looked at. A '#' inside quotes therefore leaves a lone
    // quote, as "a#b" becomes "a, and the check below refuses it.
    if (comment != std::string_view::npos) {
        value = stripped(value.substr(0, comment));
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    if (value.find_first_of("\"\\") != std::string_view::npos) {
        return std::nullopt;
    }
    return asciiLowercased(value);
}

bool isKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

} // namespace

std::optional<RepositoryFormat> parseRepositoryFormat(std::string_view configText) {
    RepositoryFormat format;
    std::string section;
    while (!configText.empty()) {
        const size_t end = configText.find('\n');
        std::string_view line = stripped(configText.substr(0, end));
        // A last line without a newline empties the text, which ends the loop.
        configText =
            end == std::string_view::npos ? std::string_view{} : configText.substr(end + 1);

        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        if (line.back() == '\\') {
            return std::nullopt; // a continued line
        }
        if (line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            const std::string_view rest = stripped(line.substr(close + 1));
            if (!rest.empty() && rest.front() != '#' && rest.front() != ';') {
                return std::nullopt; // a key on the header's line
            }
            // [name], [name "sub"] or the old [name.sub]: only the name matters.
            const std::string_view header = line.substr(1, close - 1);
            // For [Extensions "x"] the cut falls at the blank and gives "extensions".
            section = asciiLowercased(header.substr(0, header.find_first_of(" \t\".")));
            continue;
        }
        size_t keyEnd = 0;
        while (keyEnd < line.size() && isKeyCharacter(line[keyEnd])) {
            ++keyEnd;
        }
        const std::string key = asciiLowercased(line.substr(0, keyEnd));
        std::string_view after = stripped(line.substr(keyEnd));
        if (key.empty() || (!after.empty() && after.front() != '=' && after.front() != '#' &&
                            after.front() != ';')) {
            return std::nullopt;
        }
        const bool hasValue = !after.empty() && after.front() == '=';
        // A key without '=' counts as "true", as in git. A value that plainValue refuses stays
        // empty and matters only to the keys checked below, so an escaped string in another
        // section does not end the parse.
        std::optional<std::string> value =
            hasValue ? plainValue(after.substr(1)) : std::optional<std::string>("true");

        if (section == "core" && key == "repositoryformatversion") {
            if (!value || (*value != "0" && *value != "1")) {
                return std::nullopt;
            }
        } else if (section == "extensions") {
            // Extensions are judged whatever the format version says and wherever it stands. An
            // unreadable value equals neither name and is refused too; if the key is repeated, the
            // last one counts.
            if (key == "objectformat") {
                if (value == "sha1") {
                    format.hashHexLength = 40;
                } else if (value == "sha256") {
                    format.hashHexLength = 64;
                } else {
                    return std::nullopt;
                }
            } else if (std::find(kHarmlessExtensions.begin(), kHarmlessExtensions.end(), key) ==
                       kHarmlessExtensions.end()) {
                return std::nullopt; // refstorage and whatever else may come
            }
        }
    }
    return format;
}

} // namespace berthline
