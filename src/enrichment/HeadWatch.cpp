#include "enrichment/HeadWatch.h"

#include <sys/stat.h>

namespace berthline {

FileStamp FileStamp::of(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    FileStamp stamp;
    stamp.present = true;
    stamp.device = static_cast<unsigned long long>(info.st_dev);
    stamp.inode = static_cast<unsigned long long>(info.st_ino);
    stamp.size = static_cast<long long>(info.st_size);
    stamp.mtimeSeconds = static_cast<long long>(info.st_mtim.tv_sec);
    stamp.mtimeNanoseconds = static_cast<long long>(info.st_mtim.tv_nsec);
    return stamp;
}

void HeadWatch::watch(const std::string& path) {
    _files.push_back(FileStamp::of(path));
    _paths.push_back(path);
}

bool HeadWatch::unchanged() const {
    for (size_t i = 0; i < _paths.size(); ++i) {
        if (!(FileStamp::of(_paths[i]) == _files[i])) {
            return false;
        }
    }
    return true;
}

} // namespace berthline
