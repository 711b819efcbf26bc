#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace berthline {

// The tray app lives in a module of its own that `berthline` loads only when
// it runs without a command, so that a command never loads the GUI and Quick
// libraries (they cost a command several times its own run).

// The module's file name.
inline constexpr char kTrayModuleName[] = "berthline-tray.so";

// Where the module may be for the program at `program` (its resolved path),
// in the order tried: beside it (the bundle and the build tree), then under
// lib/berthline beside its bin folder (the system package). Only places
// derived from the program itself: nothing from the environment decides what
// code runs.
std::vector<std::filesystem::path> trayModuleCandidates(const std::filesystem::path& program);

// Loads the module found for the running program and runs the tray app with
// `argc`/`argv`; its exit status, or, when no module can be loaded, a line
// on standard error and 1.
int runTrayModule(int argc, char** argv);

} // namespace berthline
