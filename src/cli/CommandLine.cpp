#include "cli/CommandLine.h"

#include "scanning/TextParsing.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace berthline {

namespace {

constexpr std::array<std::pair<Command, const char*>, 4> kCommandNames = {
    {{Command::List, "list"},
     {Command::Kill, "kill"},
     {Command::Open, "open"},
     {Command::Help, "help"}}};

// Longest wait `kill` accepts, in seconds: an hour is already far past any
// server's shut-down.
constexpr double kLongestTimeoutSeconds = 3600.0;

std::optional<double> parseSeconds(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || rest != end || !std::isfinite(value) || value < 0 ||
        value > kLongestTimeoutSeconds) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint16_t> parsePort(std::string_view text) {
    auto port = parseUInt16(text);
    if (!port || *port == 0 || text.front() == '+' || text.front() == '-') {
        return std::nullopt;
    }
    return port;
}

// Which options each command takes.
bool takes(Command command, std::string_view option) {
    if (option == "--help" || option == "-h") {
        return true;
    }
    switch (command) {
    case Command::List:
        return option == "--source" || option == "--all" || option == "--json";
    case Command::Kill:
        return option == "--source" || option == "--force" || option == "--timeout";
    case Command::Open:
        return option == "--source" || option == "--verbose";
    default:
        return false;
    }
}

bool takesValue(std::string_view option) {
    return option == "--source" || option == "--timeout";
}

CommandLine usageError(CommandLine line, std::string message) {
    line.error = std::move(message);
    return line;
}

// The desktop program's own reading: --help and --version wherever they
// are, everything else left to the toolkit.
CommandLine trayCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    for (const std::string& arg : args) {
        if (arg == "--version" || arg == "-v") {
            line.command = Command::Version;
            return line;
        }
        if (arg == "--help" || arg == "-h") {
            line.command = Command::Help;
            return line;
        }
    }
    return line;
}

} // namespace

const char* commandName(Command command) {
    for (const auto& [known, name] : kCommandNames) {
        if (known == command) {
            return name;
        }
    }
    return "";
}

std::optional<Command> parseCommandName(std::string_view word) {
    for (const auto& [command, name] : kCommandNames) {
        if (word == name) {
            return command;
        }
    }
    return std::nullopt;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    if (args.empty() || args.front().starts_with('-')) {
        return trayCommandLine(args);
    }
    CommandLine line;
    const std::optional<Command> command = parseCommandName(args.front());
    if (!command) {
        return usageError(line, "unknown command '" + args.front() + "'");
    }
    line.command = *command;

    std::vector<std::string> words;
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !arg.starts_with('-') || arg == "-") {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string option = arg;
        std::optional<std::string> value;
        if (const size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
            option = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        if (!takes(line.command, option)) {
            return usageError(line,
                              "unknown option '" + option + "' for " + commandName(line.command));
        }
        if (option == "--help" || option == "-h") {
            line.helpTopic = line.command;
            line.command = Command::Help;
            return line;
        }
        if (takesValue(option) && !value) {
            if (i + 1 >= args.size()) {
                return usageError(line, "option '" + option + "' needs a value");
            }
            value = args[++i];
        } else if (!takesValue(option) && value) {
            return usageError(line, "option '" + option + "' takes no value");
        }
        if (option == "--source") {
            line.source = parseScanSourceName(*value);
            if (!line.source) {
                return usageError(line, "unknown source '" + *value + "' (lsof or native)");
            }
        } else if (option == "--timeout") {
            auto seconds = parseSeconds(*value);
            if (!seconds) {
                return usageError(line, "'" + *value + "' is not a number of seconds (0 to 3600)");
            }
            line.timeoutSeconds = *seconds;
        } else if (option == "--all") {
            line.all = true;
        } else if (option == "--json") {
            line.json = true;
        } else if (option == "--force") {
            line.force = true;
        } else if (option == "--verbose") {
            line.verbose = true;
        }
    }

    switch (line.command) {
    case Command::List:
        if (!words.empty()) {
            return usageError(line, "list takes no arguments, got '" + words.front() + "'");
        }
        break;
    case Command::Help:
        if (words.size() > 1) {
            return usageError(line, "help takes one command name");
        }
        if (!words.empty()) {
            line.helpTopic = parseCommandName(words.front());
            if (!line.helpTopic) {
                return usageError(line, "unknown command '" + words.front() + "'");
            }
        }
        break;
    case Command::Kill:
    case Command::Open:
        if (words.empty()) {
            return usageError(line, std::string(commandName(line.command)) + " needs a port");
        }
        if (line.command == Command::Open && words.size() > 1) {
            return usageError(line, "open takes one port");
        }
        for (const std::string& word : words) {
            auto port = parsePort(word);
            if (!port) {
                return usageError(line, "'" + word + "' is not a port number (1-65535)");
            }
            line.ports.push_back(*port);
        }
        break;
    default:
        break;
    }
    return line;
}

} // namespace berthline
