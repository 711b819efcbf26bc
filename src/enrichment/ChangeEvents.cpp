#include "enrichment/ChangeEvents.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/magic.h>
#include <string_view>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace berthline {

namespace {

// Everything that can change what a stat of a name in the folder gives, and
// what happens to the folder itself.
constexpr std::uint32_t kEvents = IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                  IN_ONLYDIR;

// File systems whose every change is made by this machine's kernel, so that
// it reports each one. Others (NFS, SMB, 9p, FUSE and the like) may change
// under it unseen.
bool reportsEveryChange(const std::string& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case 0x2fc12fc1: // zfs
    case 0xca451a4e: // bcachefs
        return true;
    default:
        return false;
    }
}

} // namespace

bool ChangeEvents::open() {
    if (_inotify.valid()) {
        return true;
    }
    if (_unavailable) {
        return false;
    }
    _inotify = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    _unavailable = !_inotify.valid();
    return _inotify.valid();
}

// Watches the folder that holds `path` for its last name; when that folder
// is missing, the nearest folder on the way that is there, for the name
// that would appear in it first. Looks at the file system with no lock held.
bool ChangeEvents::watchOne(const std::string& path, const std::shared_ptr<ChangeTicket>& ticket) {
    std::string rest = path;
    for (;;) {
        while (rest.size() > 1 && rest.back() == '/') {
            rest.pop_back();
        }
        const std::size_t slash = rest.rfind('/');
        if (rest.empty() || rest.front() != '/' || slash == std::string::npos || rest.size() == 1) {
            return false;
        }
        std::string name = rest.substr(slash + 1);
        const std::string folder = slash == 0 ? std::string("/") : rest.substr(0, slash);
        // "." and ".." never come as the name of a report.
        if (name.empty() || name == "." || name == "..") {
            return false;
        }
        const int wd = ::inotify_add_watch(_inotify.get(), folder.c_str(), kEvents);
        if (wd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                rest = folder; // missing: watch for it to be made
                continue;
            }
            return false;
        }
        // Checked once the folder is known to be one (the watch itself
        // follows the same links).
        const bool accepted = reportsEveryChange(folder);
        std::lock_guard lock(_lock);
        auto it = _byWatch.find(wd);
        if (!accepted || (it == _byWatch.end() && _byWatch.size() >= kWatchedFolderLimit)) {
            if (it == _byWatch.end()) {
                ::inotify_rm_watch(_inotify.get(), wd);
            }
            return false;
        }
        if (it == _byWatch.end()) {
            it = _byWatch.emplace(wd, std::vector<Interest>{}).first;
        }
        it->second.push_back(Interest{std::move(name), ticket});
        return true;
    }
}

std::shared_ptr<const ChangeTicket> ChangeEvents::watch(const std::vector<std::string>& paths) {
    // One registration at a time, so that no folder is let go while another
    // registration counts on it; reports are read meanwhile.
    std::lock_guard registering(_registering);
    {
        std::lock_guard lock(_lock);
        if (paths.empty() || !open()) {
            return nullptr;
        }
        // The interests of answers replaced since go first, so they do not
        // pile up while the same folders stay watched.
        forgetUnusedLocked();
    }
    auto ticket = std::make_shared<ChangeTicket>();
    for (const std::string& path : paths) {
        if (!watchOne(path, ticket)) {
            ticket.reset();
            std::lock_guard lock(_lock);
            forgetUnusedLocked();
            return nullptr;
        }
    }
    return ticket;
}

void ChangeEvents::markAll(std::vector<Interest>& interests) {
    for (Interest& interest : interests) {
        if (auto ticket = interest.ticket.lock()) {
            ticket->mark();
        }
    }
}

void ChangeEvents::collect() {
    std::lock_guard lock(_lock);
    if (!_inotify.valid()) {
        return;
    }
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t length = ::read(_inotify.get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            return; // EAGAIN: nothing more waits
        }
        std::size_t offset = 0;
        while (static_cast<std::size_t>(length) - offset >= sizeof(inotify_event)) {
            inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            const std::size_t size = sizeof event + event.len;
            if (size > static_cast<std::size_t>(length) - offset) {
                break;
            }
            const char* name = buffer + offset + sizeof event;
            offset += size;
            if (event.mask & IN_Q_OVERFLOW) {
                // Reports were lost: any ticket may have missed its change.
                for (auto& [wd, interests] : _byWatch) {
                    markAll(interests);
                }
                continue;
            }
            auto it = _byWatch.find(event.wd);
            if (it == _byWatch.end()) {
                continue;
            }
            if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                // The folder itself is gone, moved or unmounted.
                markAll(it->second);
                if (event.mask & IN_IGNORED) {
                    _byWatch.erase(it);
                }
                continue;
            }
            const std::string_view changed(name, ::strnlen(name, event.len));
            for (Interest& interest : it->second) {
                if (interest.name == changed) {
                    if (auto ticket = interest.ticket.lock()) {
                        ticket->mark();
                    }
                }
            }
        }
    }
}

void ChangeEvents::forgetUnused() {
    std::lock_guard registering(_registering);
    std::lock_guard lock(_lock);
    forgetUnusedLocked();
}

void ChangeEvents::forgetUnusedLocked() {
    for (auto it = _byWatch.begin(); it != _byWatch.end();) {
        std::erase_if(it->second, [](const Interest& i) { return i.ticket.expired(); });
        if (it->second.empty()) {
            ::inotify_rm_watch(_inotify.get(), it->first);
            it = _byWatch.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace berthline
