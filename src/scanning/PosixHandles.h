#pragma once

#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <unistd.h>

namespace berthline {

// Small owners for the POSIX handles the process runner works with, so that
// every early return closes or destroys what was made.

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : _fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept
        : _fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    int release() {
        int fd = _fd;
        _fd = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (_fd >= 0) {
            ::close(_fd);
        }
        _fd = fd;
    }

private:
    int _fd = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// Close-on-exec from the start, so that a command spawned at the same moment
// on another thread never inherits (and holds open) this pipe's ends.
inline std::optional<Pipe> makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

class SpawnFileActions {
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&_actions); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&_actions); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &_actions; }

private:
    posix_spawn_file_actions_t _actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&_attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &_attributes; }

private:
    posix_spawnattr_t _attributes;
};

} // namespace berthline
