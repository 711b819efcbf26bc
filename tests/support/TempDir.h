#pragma once

#include <filesystem>
#include <string>

namespace berthline::test {

// A fresh folder under the system temp directory, removed with everything in
// it when the object goes. Only the folder this object made is ever removed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return _path; }
    // Creates `relative` (and its parents) inside the folder; returns its path.
    std::filesystem::path makeDir(const std::string& relative) const;
    std::filesystem::path writeFile(const std::string& relative, const std::string& content,
                                    bool executable = false) const;

private:
    std::filesystem::path _path;
};

} // namespace berthline::test
