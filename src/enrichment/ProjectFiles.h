#pragma once

#include "enrichment/PackageManifest.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace berthline {

// The most of a script or project file searched for a clue.
inline constexpr std::size_t kMaxProjectFileBytes = 256 * 1024;

// Where a process's project files are: its working directory and the
// project's root (either may be unknown).
struct ProjectPlaces {
    std::optional<std::string> workingDirectory;
    std::optional<std::string> root;
};

// The first `kMaxProjectFileBytes` of a regular file; nothing for a missing
// file, a folder, a pipe or a device (opening never blocks).
std::optional<std::string> readProjectFile(const std::string& path);

// A project's files, looked for in its working directory, then its root,
// each read on demand and at most once.
class ProjectFiles {
public:
    explicit ProjectFiles(const ProjectPlaces& places);

    // The nearest package.json; nothing when there is none, it is larger
    // than kMaxPackageManifestBytes, or it is not valid JSON.
    const PackageManifest* manifest();

    // A regular file `name` exists, holding `needle` (in its first
    // kMaxProjectFileBytes) when one is given.
    bool hasFile(std::string_view name, std::string_view needle) const;

private:
    std::vector<std::string> _folders;
    bool _manifestRead = false;
    std::optional<PackageManifest> _manifest;
};

} // namespace berthline
