#pragma once

#include "scanning/PosixHandles.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace berthline {

// What a set of watched paths has been through since it was watched.
class ChangeTicket {
public:
    // True once anything has happened to one of the paths: written, replaced,
    // made, removed, moved, its attributes changed, or the same to a folder
    // on its way that was missing when it was watched; also when events may
    // have been lost. Never turns false again.
    bool changed() const { return _changed.load(std::memory_order_acquire); }

private:
    friend class ChangeEvents;
    void mark() { _changed.store(true, std::memory_order_release); }
    std::atomic<bool> _changed{false};
};

// Tells that a file has changed without looking at it: the kernel reports
// (inotify) every change of a name in the folders that hold the watched
// paths, and `collect` reads those reports, one system call however many
// paths are watched. What a stat of each path would tell, it tells too,
// sometimes more (a folder on the way made, or anything happening to the
// folder itself); never less, on the file systems it accepts. Changes made
// on another machine reach no local report, so paths on network and FUSE
// file systems are refused, and the caller stats them as before.
// Thread-safe; no lock is held while the file system is looked at, so a slow
// one holds up no reading of the reports.
class ChangeEvents {
public:
    // Most folders watched at once. The kernel's watches are counted per
    // user and shared with every other program that watches files (8,192 in
    // all on older kernels); at a few folders a project this covers some 300
    // projects, and the answers past it are stat'ed as without inotify.
    static constexpr std::size_t kWatchedFolderLimit = 1024;

    ChangeEvents() = default;
    ChangeEvents(const ChangeEvents&) = delete;
    ChangeEvents& operator=(const ChangeEvents&) = delete;

    // Watches the absolute `paths` from now on. Null when they cannot all be
    // watched: no inotify here, a path on a file system it does not accept,
    // a folder that may not be read, the user's watch limit reached, or as
    // many folders watched already as this watch keeps (1,024).
    // Watching starts after the caller last looked at the paths: to miss
    // nothing in between, it checks them once more after this returns.
    std::shared_ptr<const ChangeTicket> watch(const std::vector<std::string>& paths);

    // Marks the tickets that the reports waiting since the last call touch.
    // Never blocks.
    void collect();

    // Lets go of the folders that no live ticket needs any more.
    void forgetUnused();

private:
    struct Interest {
        std::string name; // of the path, or of the missing folder on its way
        std::weak_ptr<ChangeTicket> ticket;
    };

    bool open();
    bool watchOne(const std::string& path, const std::shared_ptr<ChangeTicket>& ticket);
    void markAll(std::vector<Interest>& interests);
    void forgetUnusedLocked();

    std::mutex _registering; // taken before _lock, never after it
    std::mutex _lock;        // the descriptor's opening and the interests
    Fd _inotify;
    bool _unavailable = false; // inotify could not be had; not tried again
    std::unordered_map<int, std::vector<Interest>> _byWatch;
};

} // namespace berthline
