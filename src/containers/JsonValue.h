#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace berthline {

// One value of a JSON document, as a strict reader built it. Objects keep the
// last of duplicate keys; numbers keep their text as well as a double, so
// that large integers are not rounded on the way.
class JsonValue {
public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    JsonValue() = default;

    Kind kind() const { return _kind; }
    bool isObject() const { return _kind == Kind::Object; }
    bool isArray() const { return _kind == Kind::Array; }
    bool isString() const { return _kind == Kind::String; }
    bool isNumber() const { return _kind == Kind::Number; }

    // The member `key` of an object; nullptr for a missing key or a value
    // that is not an object.
    const JsonValue* member(std::string_view key) const;
    // The member's string, when it is one.
    std::optional<std::string_view> stringMember(std::string_view key) const;

    const std::string& text() const { return _text; } // a string's value or a number's digits
    double number() const { return _number; }
    bool boolean() const { return _boolean; }
    // An integer number in [min, max], else nothing.
    std::optional<long long> integer(long long min, long long max) const;

    const std::vector<JsonValue>& items() const { return _items; }
    const std::map<std::string, JsonValue, std::less<>>& members() const { return _members; }

private:
    friend class JsonReader;
    Kind _kind = Kind::Null;
    bool _boolean = false;
    double _number = 0;
    std::string _text;
    std::vector<JsonValue> _items;
    std::map<std::string, JsonValue, std::less<>> _members;
};

// Bounds of one document, so that an answer of any shape costs a known most.
struct JsonLimits {
    std::size_t maxBytes = 4 << 20;
    int maxDepth = 64;
};

// Reads one whole JSON document (RFC 8259, strict: no comments, no trailing
// commas, no control characters or lone surrogates in strings, nothing after
// the value but white space). Anything else, or a document over the limits,
// gives nothing. Never throws but for allocation.
std::optional<JsonValue> parseJson(std::string_view text, JsonLimits limits = {});

} // namespace berthline
