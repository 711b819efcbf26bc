/*
 * Writes command text to the chosen streams byte for byte, and settles from the terminal and
 * environment whether styled() adds colour codes.
 */
#include "cli/CommandOutput.h"

#include <cstdlib>
#include <unistd.h>

namespace berthline {

CommandOutput CommandOutput::standard() {
    CommandOutput output;
    // Only standard output is tested; error text follows the same colour choice.
    output.terminal = ::isatty(STDOUT_FILENO) == 1;
    const char* noColor = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    output.color =
        output.terminal && !(noColor && *noColor) && !(term && std::string_view(term) == "dumb");
    return output;
}

void CommandOutput::print(std::string_view text) const {
    std::fwrite(text.data(), 1, text.size(), out);
}

void CommandOutput::printError(std::string_view text) const {
    std::fwrite(text.data(), 1, text.size(), err);
}

std::string CommandOutput::styled(std::string_view text, std::string_view style) const {
    // Empty text gets no codes, so nothing invisible is printed.
    if (!color || text.empty()) {
        return std::string(text);
    }
    std::string result = "\x1b[";
    result += style;
    result += 'm';
    result += text;
    result += "\x1b[0m";
    return result;
}

} // namespace berthline
