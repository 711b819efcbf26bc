#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace berthline {

// Where a command writes, and how: a header and colour belong on a terminal
// only, and colour never when NO_COLOR is set (to anything but the empty
// text) or the terminal is "dumb".
struct CommandOutput {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool terminal = false;
    bool color = false;

    // For the standard streams and the environment of this process.
    static CommandOutput standard();

    void print(std::string_view text) const;
    void printError(std::string_view text) const;

    // `text` in the given SGR style ("1" bold, "2" dim, "32" green ...) when
    // colour is on; as it is otherwise.
    std::string styled(std::string_view text, std::string_view style) const;
};

// The styles the commands use.
namespace TextStyle {
inline constexpr std::string_view header = "1";
inline constexpr std::string_view port = "1;32";
inline constexpr std::string_view branch = "36";
inline constexpr std::string_view dim = "2";
inline constexpr std::string_view warning = "33";
inline constexpr std::string_view error = "1;31";
} // namespace TextStyle

} // namespace berthline
