/*
 * Looks for clues in a project's folders, nearest first, through bounded reads of regular files.
 * The constructor settles the folder list that both lookups walk. manifest() remembers its
 * outcome, found or not, while hasFile goes through the folders until one satisfies it.
 */
#include "enrichment/ProjectFiles.h"

#include "scanning/PosixHandles.h"
#include "scanning/ProcFiles.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>

namespace berthline {

namespace {

enum class FileLimit {
    Whole,  // a larger file is not read at all
    Prefix, // a larger file is read up to the limit
};

// A regular file's bytes, bounded: nothing is read from a pipe, a device or
// a folder, and opening never blocks.
std::optional<std::string> readBounded(const std::string& path, std::size_t limit, FileLimit mode) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    // The type is taken from the open descriptor, not the path, so it describes the very file that
    // is read.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    if (mode == FileLimit::Whole && static_cast<std::uint64_t>(st.st_size) > limit) {
        return std::nullopt;
    }
    std::optional<std::string> content = readAtMost(fd.get(), limit);
    if (content && content->size() > limit) {
        if (mode == FileLimit::Whole) {
            return std::nullopt; // grew since the size was taken
        }
        content->resize(limit);
    }
    return content;
}

} // namespace

std::optional<std::string> readProjectFile(const std::string& path) {
    return readBounded(path, kMaxProjectFileBytes, FileLimit::Prefix);
}

ProjectFiles::ProjectFiles(const ProjectPlaces& places) {
    // The order sets the precedence. When the working directory is the root itself, it is listed
    // once and not searched twice.
    for (const auto& folder : {places.workingDirectory, places.root}) {
        if (folder && !folder->empty() &&
            std::find(_folders.begin(), _folders.end(), *folder) == _folders.end()) {
            _folders.push_back(*folder);
        }
    }
}

const PackageManifest* ProjectFiles::manifest() {
    if (!_manifestRead) {
        // Set before the search, so that a missing or invalid manifest is remembered as well.
        _manifestRead = true;
        for (const std::string& folder : _folders) {
            const std::string path = folder + "/package.json";
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) {
                continue;
            }
            if (auto text = readBounded(path, kMaxPackageManifestBytes, FileLimit::Whole)) {
                _manifest = parsePackageManifest(*text);
            }
            // The first package.json that exists ends the search even if it cannot be read or
            // parsed; the root's is no substitute for a broken nearer one.
            break;
        }
    }
    return _manifest ? &*_manifest : nullptr;
}

bool ProjectFiles::hasFile(std::string_view name, std::string_view needle) const {
    for (const std::string& folder : _folders) {
        const std::string path = folder + "/" + std::string(name);
        // Without a needle existence is enough, and the file is not opened.
        if (needle.empty()) {
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                return true;
            }
        } else if (auto text = readProjectFile(path);
                   text && text->find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace berthline
