/*
 * Parses a package.json in a single forward pass, keeping package names and script commands and
 * checking the syntax of everything else as it skips it. One reader holds the text and a position
 * that only moves forward; objects at every level go through the same member loop, which hands
 * each value to a callback. A failure at any level travels up as false, and the half-filled
 * manifest is then thrown away.
 */
#include "enrichment/PackageManifest.h"

#include "scanning/JsonText.h"

#include <cstdint>
#include <vector>

namespace berthline {

namespace {

// Bounds the recursion, so that deeply nested input fails instead of exhausting the stack. The
// outermost container counts as 1: 64 nested arrays pass, and the 65th is refused on entry.
constexpr int kMaxDepth = 64;

// A strict recursive-descent JSON reader that keeps only what the manifest
// needs. Every method returns false at the first fault; nothing throws but
// allocation.
class ManifestReader {
public:
    explicit ManifestReader(std::string_view text)
        : _text(text) {}

    bool read(PackageManifest& manifest) {
        skipSpace();
        if (peek() == '{') {
            if (!readTopObject(manifest)) {
                return false;
            }
        } else if (!skipValue(0)) {
            return false;
        }
        skipSpace();
        // Anything but blanks after the document fails it, such as a second object.
        return _pos == _text.size();
    }

private:
    enum class Section { None, Dependencies, Scripts };

    // The end of the text reads as NUL, which matches none of the characters the callers look for,
    // so they need no end check of their own.
    char peek() const { return _pos < _text.size() ? _text[_pos] : '\0'; }
    bool atEnd() const { return _pos >= _text.size(); }

    void skipSpace() {
        while (!atEnd()) {
            const char c = _text[_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                return;
            }
            ++_pos;
        }
    }

    bool expect(char c) {
        skipSpace();
        if (peek() != c) {
            return false;
        }
        ++_pos;
        return true;
    }

    bool readTopObject(PackageManifest& manifest) {
        ++_pos; // '{'
        return readMembers(1, [&](const std::string& key) {
            skipSpace();
            const Section section = key == "dependencies" || key == "devDependencies"
                                        ? Section::Dependencies
                                        : (key == "scripts" ? Section::Scripts : Section::None);
            // A section of another shape, such as "scripts": [], is skipped like an unknown key,
            // but its syntax still counts.
            if (section != Section::None && peek() == '{') {
                ++_pos;
                return readSection(section, manifest);
            }
            return skipValue(1);
        });
    }

    bool readSection(Section section, PackageManifest& manifest) {
        return readMembers(2, [&](const std::string& key) {
            skipSpace();
            if (section == Section::Dependencies) {
                // Only the name matters, so the version may be any JSON value. A package listed in
                // both sections is kept once.
                manifest.dependencies.insert(key);
                return skipValue(2);
            }
            if (peek() == '"') {
                std::string command;
                if (!readString(command)) {
                    return false;
                }
                // When a name is repeated, the last string wins. A command that is not a string
                // adds nothing and leaves an earlier one in place.
                manifest.scripts.insert_or_assign(key, std::move(command));
                return true;
            }
            return skipValue(2);
        });
    }

    // The members of an object whose '{' has been read, through `onMember`
    // (which reads the value), up to and with the closing '}'.
    template <typename OnMember>
    bool readMembers(int depth, OnMember onMember) {
        // The callback must consume exactly one value, because the loop expects a comma or the
        // closing brace right after it.
        if (depth > kMaxDepth) {
            return false;
        }
        skipSpace();
        if (peek() == '}') {
            ++_pos;
            return true;
        }
        for (;;) {
            skipSpace();
            std::string key;
            // The order of these tests is the grammar: key, colon, value. After a comma a key is
            // required, so {"a":1,} fails here, while {} was accepted above.
            if (peek() != '"' || !readString(key) || !expect(':') || !onMember(key)) {
                return false;
            }
            skipSpace();
            if (peek() == ',') {
                ++_pos;
                continue;
            }
            return expect('}');
        }
    }

    bool skipValue(int depth) {
        if (depth > kMaxDepth) {
            return false;
        }
        skipSpace();
        switch (peek()) {
        case '{':
            ++_pos;
            // Containers go one level deeper and scalars do not, which keeps the depth equal to
            // the number of open containers.
            return readMembers(depth + 1, [&](const std::string&) { return skipValue(depth + 1); });
        case '[':
            ++_pos;
            return skipArray(depth + 1);
        case '"': {
            std::string ignored;
            return readString(ignored);
        }
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    bool skipArray(int depth) {
        if (depth > kMaxDepth) {
            return false;
        }
        skipSpace();
        if (peek() == ']') {
            ++_pos;
            return true;
        }
        for (;;) {
            if (!skipValue(depth)) {
                return false;
            }
            skipSpace();
            if (peek() == ',') {
                ++_pos;
                continue;
            }
            return expect(']');
        }
    }

    bool literal(std::string_view word) {
        // Near the end substr gives a shorter piece, so "tru" simply does not match. With "truex"
        // the word matches, and the caller then fails on the x.
        if (_text.substr(_pos, word.size()) != word) {
            return false;
        }
        _pos += word.size();
        return true;
    }

    bool number() { return skipJsonNumber(_text, _pos); }

    // A string whose opening quote is next; escapes decoded, a lone
    // surrogate refused. Raw bytes are kept as they are.
    bool readString(std::string& out) { return readJsonString(_text, _pos, out); }

    // Not owned: the text must outlive the reader. What goes into the manifest is copied out of
    // it.
    std::string_view _text;
    std::size_t _pos = 0;
};

} // namespace

std::optional<PackageManifest> parsePackageManifest(std::string_view text) {
    // Checked before any parsing; a text of exactly the limit is still accepted.
    if (text.size() > kMaxPackageManifestBytes) {
        return std::nullopt;
    }
    PackageManifest manifest;
    ManifestReader reader(text);
    if (!reader.read(manifest)) {
        return std::nullopt;
    }
    return manifest;
}

} // namespace berthline
