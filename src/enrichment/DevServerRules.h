#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace berthline {

// A known server name, Docker, "python" followed only by digits and dots, or a
// working directory named like a known server.
bool isDevServerProcess(std::string_view processName, std::optional<std::string_view> directory);

bool isDockerProcess(std::string_view processName);

// False for "", "/", hidden names and the build-output names (build, dist, ...).
bool isMeaningfulDirectoryName(std::string_view name);

// The name an entry is shown under: the project's folder, "Docker", the
// working directory's folder, or the process name, first that applies.
std::string projectLabel(std::string_view processName, std::optional<std::string_view> directory,
                         std::optional<std::string_view> rootPath);

// The final component of a path ("b" for "/a/b"); "/" for "/".
std::string_view lastPathComponent(std::string_view path);

} // namespace berthline
