#pragma once

#include "cli/ServerTarget.h"
#include "enrichment/SourceSelectingScanner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace berthline {

// What the program was asked to do. Tray is the desktop program itself;
// Complete is the completion's own listing (`berthline __complete`), left
// out of the help.
enum class Command { Tray, List, Kill, Open, Help, Version, Complete, Hide, Unhide, Hidden };

// The command's name as typed ("list"), and back; nothing for another word.
// "ls" reads as list.
const char* commandName(Command command);
std::optional<Command> parseCommandName(std::string_view word);

// How long `kill` waits for a port to close after each signal, by default.
inline constexpr double kDefaultKillTimeoutSeconds = 3.0;

// The arguments of the program, read. A usage error leaves `error` set (and
// the command it was for, for the hint that follows it).
struct CommandLine {
    Command command = Command::Tray;
    std::optional<ScanSource> source;                   // none: the `scanSource` setting
    bool all = false;                                   // list
    bool json = false;                                  // list, hidden
    bool force = false;                                 // kill
    bool dryRun = false;                                // kill
    bool verbose = false;                               // open
    double timeoutSeconds = kDefaultKillTimeoutSeconds; // kill
    std::vector<ServerTarget> targets; // list: filters; kill, hide, unhide: one or more
    std::vector<std::uint16_t> ports;  // open: exactly one
    std::optional<Command> helpTopic;  // help COMMAND, or COMMAND --help
    std::string error;

    bool operator==(const CommandLine&) const = default;
};

// Reads the arguments after the program's name. No arguments start the tray
// program; --help and --version (-h, -v) answer alone; any other first word
// must name a command. After the command, options may come before or after
// the other arguments, as --name VALUE, --name=VALUE, -x VALUE or -xVALUE,
// and short flags may be grouped (-aj); "--" ends the options.
CommandLine parseCommandLine(const std::vector<std::string>& args);

} // namespace berthline
