#include "InstallFixture.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace berthline::test {

namespace fs = std::filesystem;

// The header declares root before standInLog, so root is already built when its path is used here;
// that order must stay.
InstallFixture::InstallFixture()
    : standInLog(root.path() / "stand-in.log") {
    // Environment variables outlive the fixture, so each new one points the log at its own root
    // and resets what an earlier test in this process may have changed.
    root.makeDir("home");
    ::setenv("BERTHLINE_STAND_IN_LOG", standInLog.c_str(), 1);
    ::setenv("BERTHLINE_STAND_IN_SECONDS", "4", 1);
    ::unsetenv("BERTHLINE_STAND_IN_OLD_PID");
}

// Pass relative names: joining an absolute path would replace the root.
QString InstallFixture::path(const std::string& relative) const {
    return QString::fromStdString((root.path() / relative).string());
}

QString InstallFixture::makeBundle(const QString& at, const std::string& version,
                                   const std::string& executable) {
    fs::path bundle = at.toStdString();
    fs::create_directories(bundle);
    // Laying out a bundle over an existing folder replaces the executable; other files there stay
    // and get listed in the manifest.
    fs::copy_file(executable, bundle / "berthline", fs::copy_options::overwrite_existing);
    // Each unnamed stream closes at the end of its statement, so the sizes are final when the
    // manifest is written. With version "new", VERSION holds 3 bytes and is listed as "3 VERSION".
    std::ofstream(bundle / "berthline-bundle") << "app.berthline.Berthline\n";
    std::ofstream(bundle / "app.berthline.Berthline.svg") << "<svg/>\n";
    std::ofstream(bundle / "VERSION") << version;
    writeManifest(at);
    return at;
}

void InstallFixture::writeManifest(const QString& folder) {
    // Written by hand, in the install step's format, so that a change of
    // the format on one side only shows here.
    std::map<std::string, std::uintmax_t> files;
    for (const auto& entry : fs::directory_iterator(folder.toStdString())) {
        // is_regular_file follows links, hence the separate symlink test. The manifest is left out
        // because it would otherwise list its own old size.
        if (entry.is_regular_file() && !entry.is_symlink() &&
            entry.path().filename() != "berthline-manifest") {
            files[entry.path().filename().string()] = entry.file_size();
        }
    }
    std::ofstream manifest(fs::path(folder.toStdString()) / "berthline-manifest");
    manifest << "app.berthline.Berthline bundle 1\n";
    for (const auto& [name, size] : files) {
        manifest << size << ' ' << name << '\n';
    }
}

// A missing file reads as an empty string, the same as an empty one.
std::string InstallFixture::readFile(const QString& file) {
    std::ifstream in(file.toStdString());
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::map<std::string, std::string> InstallFixture::snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        // Looks at the link itself, so a link is recorded by its target's path and a dangling one
        // does not fail.
        fs::file_status status = fs::symlink_status(p);
        std::string description = std::to_string(static_cast<int>(status.type())) + " " +
                                  std::to_string(static_cast<int>(status.permissions()));
        if (status.type() == fs::file_type::regular) {
            std::ifstream in(p);
            std::stringstream content;
            content << in.rdbuf();
            description += " " + content.str();
        } else if (status.type() == fs::file_type::symlink) {
            description += " -> " + fs::read_symlink(p).string();
        }
        // Relative keys let snapshots of two different folders be compared.
        entries[fs::relative(p, folder).string()] = description;
    }
    return entries;
}

std::vector<std::string> InstallFixture::namesStartingWith(const QString& folder,
                                                           const std::string& prefix) {
    std::vector<std::string> names;
    // With the error code, a missing folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder.toStdString(), ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

std::vector<std::vector<std::string>> InstallFixture::standInRuns() const {
    std::vector<std::vector<std::string>> runs;
    // Before the first run there may be no log; that reads as no runs, so callers can poll.
    std::ifstream in(standInLog);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        runs.push_back(fields);
    }
    return runs;
}

bool InstallFixture::waitFor(const std::function<bool()>& condition, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        // The condition is tested before the deadline, so it runs at least once, and once more
        // after the final sleep.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace berthline::test
