#pragma once

#include <string>
#include <vector>

namespace berthline {

// What tells one version of a file from the next: its inode, size and
// modification time, or that it is missing. git replaces HEAD by renaming a
// new file over it, so every change brings a new inode as well.
struct FileStamp {
    bool present = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long mtimeSeconds = 0;
    long long mtimeNanoseconds = 0;

    // The file as it is now, without following a final symbolic link.
    static FileStamp of(const std::string& path);

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The files a branch was read from, stamped before they were read: while
// every stamp still holds, the files give the same answer. Stamping before
// reading means a change that lands during the read is seen next time.
class HeadWatch {
public:
    // Stamps `path` now and watches it.
    void watch(const std::string& path);

    // True when every watched file is as it was stamped (one stat each).
    bool unchanged() const;

    bool empty() const { return _files.empty(); }
    const std::vector<std::string>& paths() const { return _paths; }

private:
    std::vector<std::string> _paths;
    std::vector<FileStamp> _files;
};

} // namespace berthline
