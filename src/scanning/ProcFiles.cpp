/*
 * Reads files and links whose size is not known beforehand, looping until the kernel signals the
 * end or the buffer proves large enough. A read interrupted by a signal is retried; another read
 * error discards what was gathered so far.
 */
#include "scanning/ProcFiles.h"

#include "scanning/PosixHandles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace berthline {

std::optional<std::string> readFileAt(int dirFd, const char* path) {
    Fd fd(::openat(dirFd, path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            return content;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> readAtMost(int fd, std::size_t limit) {
    std::string content;
    std::size_t used = 0;
    while (used <= limit) {
        // Grows only when full, doubling from 4096 up to limit + 1: with a limit of 10000 the
        // sizes are 4096, 8192, 10001.
        if (used == content.size()) {
            content.resize(std::min(limit + 1, std::max<std::size_t>(4096, 2 * content.size())));
        }
        const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
        if (n > 0) {
            used += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
    content.resize(used);
    return content;
}

std::optional<std::string> readLinkAt(int dirFd, const char* path) {
    // Paths are short as a rule; grow only for the rare long one.
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dirFd, path, target.data(), target.size());
        if (n < 0) {
            return std::nullopt;
        }
        // readlinkat cuts a long target without an error, so a completely filled buffer may hold
        // only part of it. A target of exactly 256 bytes is therefore read again with 1024.
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        if (target.size() >= (1u << 20)) {
            return std::nullopt;
        }
        target.resize(target.size() * 4);
    }
}

} // namespace berthline
