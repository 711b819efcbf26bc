#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace berthline {

// A process's arguments as the kernel keeps them, program first.
using ProcessArguments = std::vector<std::string>;

// The most of /proc/<pid>/cmdline that is read; the rest is dropped.
inline constexpr std::size_t kMaxCommandLineBytes = 64 * 1024;
// The command line kept with an entry, in bytes.
inline constexpr std::size_t kMaxCommandTextBytes = 1024;

// /proc/<pid>/cmdline split at its NUL bytes, empty trailing pieces dropped
// (a process that renamed itself leaves them). Nothing for a process that is
// gone or has no command line (a kernel thread).
std::optional<ProcessArguments> readProcessArguments(std::int32_t pid,
                                                     const std::string& procRoot = "/proc");

// The arguments joined by blanks as UTF-8 text, cut on a character boundary
// to kMaxCommandTextBytes with "…" at the end.
std::string commandLineText(const ProcessArguments& args);

} // namespace berthline
