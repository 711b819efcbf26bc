#include "scanning/VisibleText.h"

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <locale.h>

namespace berthline {

namespace {

void appendByteEscape(std::string& out, unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    out += escaped;
}

void appendCodePointEscape(std::string& out, char32_t c) {
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
    out += escaped;
}

// A UTF-8 LC_CTYPE of our own, so that wcwidth answers for Unicode whatever
// LANG says (under "C" it calls every non-ASCII character unprintable). C.UTF-8
// is part of the C library on Debian; made once, never freed.
locale_t utf8Locale() {
    static const locale_t locale = [] {
        locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (made == static_cast<locale_t>(nullptr)) {
            made = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
        }
        return made;
    }();
    return locale;
}

} // namespace

bool isHiddenCodePoint(char32_t c) {
    return (c >= 0x80 && c <= 0x9F)           // C1 controls
           || c == 0xAD                       // soft hyphen
           || c == 0x061C                     // Arabic letter mark
           || c == 0x180E                     // Mongolian vowel separator
           || (c >= 0x200B && c <= 0x200F)    // zero-width space/joiners, LRM, RLM
           || (c >= 0x2028 && c <= 0x202E)    // line/paragraph separators, embeddings, overrides
           || (c >= 0x2060 && c <= 0x2064)    // word joiner, invisible operators
           || (c >= 0x2066 && c <= 0x206F)    // isolates, deprecated format characters
           || c == 0xFEFF                     // byte-order mark, zero-width no-break space
           || (c >= 0xFFF9 && c <= 0xFFFB)    // interlinear annotation
           || (c >= 0xE0000 && c <= 0xE007F); // tag characters
}

std::optional<char32_t> decodeUtf8At(std::string_view bytes, std::size_t& at) {
    if (at >= bytes.size()) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (bytes.size() - at < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return std::nullopt;
    }
    at += length;
    return c;
}

std::string visibleText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t start = at;
        const std::optional<char32_t> c = decodeUtf8At(bytes, at);
        if (!c) {
            appendByteEscape(out, static_cast<unsigned char>(bytes[at]));
            ++at;
        } else if (*c < 0x20 || *c == 0x7F) {
            appendByteEscape(out, static_cast<unsigned char>(*c));
        } else if (isHiddenCodePoint(*c)) {
            appendCodePointEscape(out, *c);
        } else {
            out.append(bytes.substr(start, at - start));
        }
    }
    return out;
}

std::size_t displayWidth(std::string_view text) {
    const locale_t locale = utf8Locale();
    const locale_t previous = locale != static_cast<locale_t>(nullptr)
                                  ? ::uselocale(locale)
                                  : static_cast<locale_t>(nullptr);
    std::size_t width = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::optional<char32_t> c = decodeUtf8At(text, at);
        if (!c) {
            ++at;
            ++width;
            continue;
        }
        if (*c < 0x80 || locale == static_cast<locale_t>(nullptr)) {
            // ASCII, or no UTF-8 tables to ask: one column each.
            ++width;
            continue;
        }
        const int columns = ::wcwidth(static_cast<wchar_t>(*c));
        // Unassigned and unprintable code points still take a cell on
        // every terminal we know.
        width += columns < 0 ? 1 : static_cast<std::size_t>(columns);
    }
    if (previous != static_cast<locale_t>(nullptr)) {
        ::uselocale(previous);
    }
    return width;
}

} // namespace berthline
