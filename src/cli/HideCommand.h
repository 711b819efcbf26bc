#pragma once

#include "cli/CommandLine.h"
#include "cli/CommandOutput.h"
#include "enrichment/HiddenServers.h"
#include "scanning/Preferences.h"

#include <string>

namespace berthline {

// `berthline hide`, `unhide` and `hidden`: the hiddenServers setting, read
// and written through `preferences`. None of them scans.
int runHideCommand(const CommandLine& line, Preferences& preferences, const CommandOutput& output);
int runUnhideCommand(const CommandLine& line, Preferences& preferences,
                     const CommandOutput& output);
int runHiddenCommand(const CommandLine& line, const Preferences& preferences,
                     const CommandOutput& output);

// How `hidden` prints an item: as an argument of `unhide` that names it
// again ("5432", "storefront"), in the stored form where the bare name
// would read as something else ("project:3000", "project:-x").
std::string hiddenArgument(const HiddenServer& item);

} // namespace berthline
