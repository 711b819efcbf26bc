#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace berthline {

// Small readers for /proc, which hands out whole files in one go and whose
// entries may vanish at any moment: every failure is an absent value.

// The whole content of `path`, relative to the directory `dirFd` (or
// absolute, or relative to the working directory with AT_FDCWD).
std::optional<std::string> readFileAt(int dirFd, const char* path);

// Up to `limit` + 1 bytes read from `fd` (one more than allowed tells a
// longer file), the buffer growing as they come: /proc files give no size.
std::optional<std::string> readAtMost(int fd, std::size_t limit);

// The target of the symbolic link `path` relative to `dirFd`, of any length.
std::optional<std::string> readLinkAt(int dirFd, const char* path);

} // namespace berthline
