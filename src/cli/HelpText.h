#pragma once

#include "cli/CommandLine.h"

#include <optional>
#include <string>

namespace berthline {

// The usage text of the whole program (no topic) or of one command.
std::string helpText(std::optional<Command> topic);

// The short hint printed after a usage error.
std::string usageHint(Command command);

} // namespace berthline
