#pragma once

#include <string>
#include <vector>

namespace berthline {

// What tells one version of a file from the next: its inode, size,
// modification and status-change times, its type, permissions and owner, or
// why it could not be looked at (missing, or refused). git replaces HEAD by
// renaming a new file over it, so every change brings a new inode as well;
// the status-change time catches a rewrite in place even where the
// modification time was put back. A directory is known by what it is, not by
// what it holds: its size and times move with every file made in it (git
// writes index.lock beside HEAD at each `git status`), so they are left out.
struct FileStamp {
    bool present = false;
    int error = 0; // errno of the failed look when not present
    unsigned mode = 0;
    unsigned owner = 0;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long mtimeSeconds = 0;
    long long mtimeNanoseconds = 0;
    long long ctimeSeconds = 0;
    long long ctimeNanoseconds = 0;

    // The file as it is now, without following a final symbolic link.
    static FileStamp of(const std::string& path);

    bool isRegularFile() const;
    bool isDirectory() const;
    // Missing, as opposed to present or refused.
    bool isAbsent() const;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Files stamped before they were read: while every stamp still holds, the
// files give the same answer. Stamping before reading means a change that
// lands during the read is seen next time.
class HeadWatch {
public:
    // Stamps `path` now, watches it and returns the stamp.
    FileStamp watch(const std::string& path);
    // Watches `path` with a stamp taken earlier (before it was read).
    void watch(const std::string& path, const FileStamp& stamp);

    // True when every watched file is as it was stamped (one stat each).
    bool unchanged() const;

    bool empty() const { return _files.empty(); }
    const std::vector<std::string>& paths() const { return _paths; }

private:
    std::vector<std::string> _paths;
    std::vector<FileStamp> _files;
};

} // namespace berthline
