#pragma once

#include <optional>
#include <string>
#include <vector>

namespace berthline {

// Who the program is, for --version and the log.
struct ProgramIdentity {
    std::string name;    // "Berthline"
    std::string version; // "0.1.0"
    std::string appId;   // the log subsystem
};

// Answers the command line when it names a command (or asks for help or the
// version): the exit status. Nothing when there is no command, and the tray
// program is to start. Touches no display and no running Berthline.
std::optional<int> runCommandLine(const std::vector<std::string>& args,
                                  const ProgramIdentity& identity);

} // namespace berthline
