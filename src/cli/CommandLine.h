#pragma once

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

// One argument of `list` or `kill`: the servers it names.
struct ServerTarget {
    enum class Kind {
        Port,    // 3000, :3000, localhost:3000, [::1]:3000, 3000/tcp
        Range,   // 3000-3010: every listed server on a port in it
        Project, // a project name as `list` shows it
    };
    Kind kind = Kind::Port;
    std::uint16_t low = 0;  // Port: the port; Range: its first port
    std::uint16_t high = 0; // Port: the port again; Range: its last port
    std::string name;       // Project
    std::string typed;      // the argument as written, for messages

    bool operator==(const ServerTarget&) const = default;
};

// Reads one argument as a port (in any of its written forms), a port range or
// a project name; a usage error's text otherwise.
struct TargetParse {
    std::optional<ServerTarget> target;
    std::string error;
};
TargetParse parseServerTarget(std::string_view word);

// One argument of `hide` or `unhide`: a port in any of its written forms or
// a project name, as above, or a stored form ("port:5432",
// "project:storefront"); a range is a usage error.
TargetParse parseHiddenTarget(std::string_view word);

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
