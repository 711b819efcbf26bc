#pragma once

#include "enrichment/SourceSelectingScanner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace berthline {

// What the program was asked to do. Tray is the desktop program itself.
enum class Command { Tray, List, Kill, Open, Help, Version };

// The command's name as typed ("list"), and back; nothing for another word.
const char* commandName(Command command);
std::optional<Command> parseCommandName(std::string_view word);

// How long `kill` waits for a port to close after each signal, by default.
inline constexpr double kDefaultKillTimeoutSeconds = 3.0;

// The program's arguments, read. A usage error leaves `error` set (and the
// command it was for, for the hint that follows it).
struct CommandLine {
    Command command = Command::Tray;
    std::optional<ScanSource> source;                   // none: the `scanSource` setting
    bool all = false;                                   // list
    bool json = false;                                  // list
    bool force = false;                                 // kill
    bool verbose = false;                               // open
    double timeoutSeconds = kDefaultKillTimeoutSeconds; // kill
    std::vector<std::uint16_t> ports;                   // kill: one or more; open: exactly one
    std::optional<Command> helpTopic;                   // help COMMAND, or COMMAND --help
    std::string error;

    bool operator==(const CommandLine&) const = default;
};

// Reads the arguments after the program's name. The first word names the
// command; without one (no arguments, or options only) the tray program runs,
// and --help / --version anywhere are answered as they always were. Options
// may come before or after the ports, as --name VALUE or --name=VALUE; "--"
// ends the options.
CommandLine parseCommandLine(const std::vector<std::string>& args);

} // namespace berthline
