#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace berthline {

// A manifest larger than this is not read: real ones are a few kilobytes.
inline constexpr std::size_t kMaxPackageManifestBytes = 1 << 20;

// What the framework detection needs of a package.json: the names of its
// packages (dependencies and devDependencies) and its named scripts.
struct PackageManifest {
    std::set<std::string> dependencies;
    std::map<std::string, std::string> scripts;

    bool operator==(const PackageManifest&) const = default;
};

// Reads a package.json. The whole text must be one well-formed JSON document
// (strict: no comments, no trailing commas, no control characters in
// strings, at most 64 levels deep, no more than kMaxPackageManifestBytes);
// anything else gives nothing. A top level that is not an object, or fields
// of another shape, give an empty manifest.
std::optional<PackageManifest> parsePackageManifest(std::string_view text);

} // namespace berthline
