/*
 * Records the metadata of files with lstat and later tells whether any of them differs. HeadWatch
 * keeps each path and its stamp at the same index of two vectors, and unchanged() stamps the paths
 * again and compares pair by pair, stopping at the first difference.
 */
#include "enrichment/HeadWatch.h"

#include <cerrno>
#include <sys/stat.h>

namespace berthline {

FileStamp FileStamp::of(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        FileStamp missing;
        missing.error = errno;
        return missing;
    }
    FileStamp stamp;
    stamp.present = true;
    stamp.mode = static_cast<unsigned>(info.st_mode);
    stamp.owner = static_cast<unsigned>(info.st_uid);
    stamp.device = static_cast<unsigned long long>(info.st_dev);
    stamp.inode = static_cast<unsigned long long>(info.st_ino);
    // For a directory these fields keep their zero defaults, so they compare equal while inode,
    // mode and owner still count.
    if (!S_ISDIR(info.st_mode)) {
        stamp.size = static_cast<long long>(info.st_size);
        stamp.mtimeSeconds = static_cast<long long>(info.st_mtim.tv_sec);
        stamp.mtimeNanoseconds = static_cast<long long>(info.st_mtim.tv_nsec);
        stamp.ctimeSeconds = static_cast<long long>(info.st_ctim.tv_sec);
        stamp.ctimeNanoseconds = static_cast<long long>(info.st_ctim.tv_nsec);
    }
    return stamp;
}

bool FileStamp::isRegularFile() const {
    return present && S_ISREG(mode);
}

bool FileStamp::isDirectory() const {
    return present && S_ISDIR(mode);
}

// ENOTDIR means that a parent in the path is no directory, so nothing can exist below it.
bool FileStamp::isAbsent() const {
    return !present && (error == ENOENT || error == ENOTDIR);
}

FileStamp HeadWatch::watch(const std::string& path) {
    FileStamp stamp = FileStamp::of(path);
    watch(path, stamp);
    return stamp;
}

void HeadWatch::watch(const std::string& path, const FileStamp& stamp) {
    _files.push_back(stamp);
    _paths.push_back(path);
}

bool HeadWatch::unchanged() const {
    for (size_t i = 0; i < _paths.size(); ++i) {
        // Failures compare too: a file missing with ENOENT both times is unchanged.
        if (!(FileStamp::of(_paths[i]) == _files[i])) {
            return false;
        }
    }
    return true;
}

} // namespace berthline
