/*
 * Parses a JSON text into a tree of JsonValue and gives typed access to its parts. JsonReader
 * descends recursively over one view of the text with a single position that moves only forward;
 * each step returns false at the first error, which ends the whole parse. A half-filled value is
 * never seen by callers, because parseJson() hands out the tree only after document() has accepted
 * the full text.
 */
#include "containers/JsonValue.h"

#include "scanning/JsonText.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace berthline {

// The pointer leads into this value's own map, so it is valid only while this value lives
// unchanged. The same goes for the view that stringMember() returns.
const JsonValue* JsonValue::member(std::string_view key) const {
    if (_kind != Kind::Object) {
        return nullptr;
    }
    const auto it = _members.find(key);
    return it == _members.end() ? nullptr : &it->second;
}

std::optional<std::string_view> JsonValue::stringMember(std::string_view key) const {
    const JsonValue* value = member(key);
    if (!value || !value->isString()) {
        return std::nullopt;
    }
    return std::string_view(value->_text);
}

// Works on the kept text, not the double, so 9007199254740993 comes back exact. A number written
// with a point or exponent is refused even if it is whole: "1.0" and "1e3" give nothing.
std::optional<long long> JsonValue::integer(long long min, long long max) const {
    if (_kind != Kind::Number || _text.find_first_of(".eE") != std::string::npos) {
        return std::nullopt;
    }
    // strtoll reports overflow only through errno, which it does not reset on success, so an old
    // error has to be cleared first.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(_text.c_str(), &end, 10);
    if (errno != 0 || end != _text.c_str() + _text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

class JsonReader {
public:
    JsonReader(std::string_view text, int maxDepth)
        : _text(text)
        , _maxDepth(maxDepth) {}

    bool document(JsonValue& out) {
        skipSpace();
        if (!value(out, 0)) {
            return false;
        }
        skipSpace();
        // Leftover text fails the document: "{} x" stops at the x and is refused.
        return _pos == _text.size();
    }

private:
    // The '\0' at the end matches none of the expected characters, so a text that is cut short
    // fails the same tests as a wrong character.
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

    bool literal(std::string_view word) {
        if (_text.substr(_pos, word.size()) != word) {
            return false;
        }
        _pos += word.size();
        return true;
    }

    bool value(JsonValue& out, int depth) {
        // The depth limit bounds the recursion and with it the stack. With a limit of 2, "[[1]]"
        // is read, while the third bracket of "[[[1]]]" reaches array() with depth 3 and fails.
        if (depth > _maxDepth || atEnd()) {
            return false;
        }
        switch (peek()) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"':
            out._kind = JsonValue::Kind::String;
            return string(out._text);
        case 't':
            out._kind = JsonValue::Kind::Boolean;
            out._boolean = true;
            return literal("true");
        case 'f':
            // _boolean keeps its default of false, which relies on each caller passing a newly
            // made value.
            out._kind = JsonValue::Kind::Boolean;
            return literal("false");
        case 'n':
            out._kind = JsonValue::Kind::Null;
            return literal("null");
        default:
            return number(out);
        }
    }

    bool object(JsonValue& out, int depth) {
        if (depth > _maxDepth) {
            return false;
        }
        out._kind = JsonValue::Kind::Object;
        ++_pos; // '{'
        skipSpace();
        if (peek() == '}') {
            ++_pos;
            return true;
        }
        for (;;) {
            // Also reached after a comma, where a key must follow: "{"a":1,}" fails here on the
            // closing brace.
            skipSpace();
            std::string key;
            if (peek() != '"' || !string(key)) {
                return false;
            }
            skipSpace();
            if (peek() != ':') {
                return false;
            }
            ++_pos;
            skipSpace();
            JsonValue member;
            if (!value(member, depth)) {
                return false;
            }
            out._members.insert_or_assign(std::move(key), std::move(member));
            skipSpace();
            if (peek() == ',') {
                ++_pos;
                continue;
            }
            if (peek() != '}') {
                return false;
            }
            ++_pos;
            return true;
        }
    }

    bool array(JsonValue& out, int depth) {
        if (depth > _maxDepth) {
            return false;
        }
        out._kind = JsonValue::Kind::Array;
        ++_pos; // '['
        skipSpace();
        if (peek() == ']') {
            ++_pos;
            return true;
        }
        for (;;) {
            // After a comma an item must follow, so the bracket in "[1,]" is read as the start of
            // a value and fails.
            skipSpace();
            JsonValue item;
            if (!value(item, depth)) {
                return false;
            }
            out._items.push_back(std::move(item));
            skipSpace();
            if (peek() == ',') {
                ++_pos;
                continue;
            }
            if (peek() != ']') {
                return false;
            }
            ++_pos;
            return true;
        }
    }

    bool number(JsonValue& out) {
        const std::size_t start = _pos;
        if (!skipJsonNumber(_text, _pos)) {
            return false;
        }
        out._kind = JsonValue::Kind::Number;
        // Copied into a string because strtod needs a terminated text, which a view into the
        // document does not give.
        out._text = std::string(_text.substr(start, _pos - start));
        out._number = std::strtod(out._text.c_str(), nullptr);
        return true;
    }

    bool string(std::string& out) { return readJsonString(_text, _pos, out); }

    std::string_view _text;
    std::size_t _pos = 0;
    int _maxDepth;
};

std::optional<JsonValue> parseJson(std::string_view text, JsonLimits limits) {
    // Refuses an oversized text before any of it is read; a text of exactly maxBytes, by default
    // 4194304, still passes.
    if (text.size() > limits.maxBytes) {
        return std::nullopt;
    }
    JsonValue value;
    JsonReader reader(text, limits.maxDepth);
    if (!reader.document(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace berthline
