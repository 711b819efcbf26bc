#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace berthline {

// A process's arguments as the kernel keeps them, program first.
using CommandLine = std::vector<std::string>;

// The most of /proc/<pid>/cmdline that is read; the rest is dropped.
inline constexpr std::size_t kMaxCommandLineBytes = 64 * 1024;
// The most of a script or project file searched for a clue.
inline constexpr std::size_t kMaxProjectFileBytes = 256 * 1024;
// The command line kept with an entry, in bytes.
inline constexpr std::size_t kMaxCommandTextBytes = 1024;

// /proc/<pid>/cmdline split at its NUL bytes, empty trailing pieces dropped
// (a process that renamed itself leaves them). Nothing for a process that is
// gone or has no command line (a kernel thread).
std::optional<CommandLine> readCommandLine(std::int32_t pid, const std::string& procRoot = "/proc");

// The arguments joined by blanks as UTF-8 text, cut on a character boundary
// to kMaxCommandTextBytes with "…" at the end.
std::string commandLineText(const CommandLine& args);

// Where a process's project files are: its working directory and the
// project's root (either may be unknown).
struct ProjectPlaces {
    std::optional<std::string> workingDirectory;
    std::optional<std::string> root;
};

// The framework that serves a process (the table of frameworkRules()), or ""
// when none is recognised. Reads the script a runtime runs and the project's
// files (a few, each bounded in size); runs nothing and never fails.
std::string detectFramework(const CommandLine& args, const ProjectPlaces& places);

} // namespace berthline
