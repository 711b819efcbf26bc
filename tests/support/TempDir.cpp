/*
 * Makes a uniquely named folder, creates what a test asks for under it, and removes the tree in
 * the destructor.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace berthline::test {

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "berthline-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (!made) {
        throw std::runtime_error("mkdtemp failed");
    }
    // Canonical, so that paths compare equal to what the kernel reports as cwd.
    _path = std::filesystem::canonical(made);
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    if (!_path.empty() && _path.filename().string().rfind("berthline-test-", 0) == 0) {
        std::filesystem::remove_all(_path, ec);
    }
}

std::filesystem::path TempDir::makeDir(const std::string& relative) const {
    // An absolute argument would replace _path in this join, so callers must pass a relative one.
    auto p = _path / relative;
    std::filesystem::create_directories(p);
    return p;
}

std::filesystem::path TempDir::writeFile(const std::string& relative, const std::string& content,
                                         bool executable) const {
    auto p = _path / relative;
    std::filesystem::create_directories(p.parent_path());
    {
        // The inner scope closes the file before anyone runs it; Linux refuses to execute a file
        // still open for writing.
        std::ofstream f(p, std::ios::binary);
        f << content;
    }
    if (executable) {
        std::filesystem::permissions(p,
                                     std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec,
                                     std::filesystem::perm_options::replace);
    }
    return p;
}

} // namespace berthline::test
