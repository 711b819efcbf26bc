#pragma once

#include "ScriptedInstallPlatform.h"
#include "support/CapturingLogSink.h"
#include "support/TempDir.h"

#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace berthline::test {

// A scratch folder with a home inside it, real bundles and the stand-in
// application's log.
class InstallFixture : public ::testing::Test {
protected:
    InstallFixture();

    QString path(const std::string& relative) const;
    QString home() const { return path("home"); }
    QString destination() const { return home() + QStringLiteral("/Applications/Berthline.app"); }
    QString menuEntry() const {
        return home() +
               QStringLiteral("/.local/share/applications/app.berthline.Berthline.desktop");
    }

    // Lays out a bundle at `at`: `executable` (the stand-in by default), the
    // marker, an icon, a VERSION file holding `version` and the manifest.
    static QString makeBundle(const QString& at, const std::string& version = "new",
                              const std::string& executable = BERTHLINE_INSTALL_STAND_IN);
    // (Re)writes the manifest of `folder`: every plain file in it, by size,
    // as the install step lists them.
    static void writeManifest(const QString& folder);
    static std::string readFile(const QString& file);

    // Every entry under `folder`, by relative path: its type, mode and, for
    // files, content. Two equal snapshots mean nothing changed.
    static std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);
    // Entries of a folder whose names start with `prefix`.
    static std::vector<std::string> namesStartingWith(const QString& folder,
                                                      const std::string& prefix);

    // Lines the stand-in wrote, each split at tabs: executable, working
    // directory, whether the old process was still alive.
    std::vector<std::vector<std::string>> standInRuns() const;

    // Polls `condition` until it holds or `seconds` pass.
    static bool waitFor(const std::function<bool()>& condition, double seconds);

    TempDir root;
    LogCapture log;
    std::filesystem::path standInLog;
};

} // namespace berthline::test
