/*
 * Checks how a running program finds the bundle it sits in, and which marker files make a folder
 * count as one. The first test copies a probe program into different folders, runs it as a
 * separate process and compares the path it prints. The second calls isVerifiedBundle directly on
 * bundles spoiled one at a time.
 */
#include "InstallFixture.h"

#include "app/install/BundleLayout.h"
#include "app/install/LinuxInstallPlatform.h"

#include <QProcess>

namespace berthline::test {
namespace {

namespace fs = std::filesystem;

class BundleCheckTest : public InstallFixture {
protected:
    // Runs the probe from `executable`; returns the bundle path it printed.
    static std::string bundleSeenFrom(const QString& executable) {
        // A separate process is needed because the answer depends on where the running executable
        // lies, and the test program itself cannot move. A probe that fails to start or outlasts
        // the wait fails the test and gives an empty string.
        QProcess probe;
        probe.start(executable, {});
        if (!probe.waitForFinished()) {
            ADD_FAILURE() << "probe did not run from " << executable.toStdString();
            return {};
        }
        // The probe ends its line with a newline, which has to go before paths are compared; with
        // no bundle, just the newline is printed and the result is empty.
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toStdString();
    }

    QString placeProbe(const QString& folder) {
        fs::create_directories(folder.toStdString());
        const QString exe = folder + QStringLiteral("/berthline");
        fs::copy_file(BERTHLINE_INSTALL_PROBE, exe.toStdString());
        return exe;
    }
};

TEST_F(BundleCheckTest, RunningBundleIsTheExecutablesFolderWhenItCarriesTheMarker) {
    const QString bundle = makeBundle(path("Down loads/Berthline.app"));
    // copy_file throws when its target exists, so the fixture's own executable must go before the
    // probe takes that name.
    fs::remove((bundle + QStringLiteral("/berthline")).toStdString());
    placeProbe(bundle);
    EXPECT_EQ(bundleSeenFrom(bundle + QStringLiteral("/berthline")), bundle.toStdString());

    // Started through a link, it still finds the real bundle.
    fs::create_symlink((bundle + QStringLiteral("/berthline")).toStdString(),
                       root.path() / "berthline-link");
    EXPECT_EQ(bundleSeenFrom(path("berthline-link")), bundle.toStdString());

    // A build tree has no marker: no bundle at all.
    EXPECT_EQ(bundleSeenFrom(placeProbe(path("build/src/app"))), "");
    EXPECT_EQ(bundleSeenFrom(QStringLiteral(BERTHLINE_INSTALL_PROBE)), "");
}

TEST_F(BundleCheckTest, OnlyTheExactMarkerMakesABundle) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& bundle)> spoil;
        bool verified;
    };
    // Opening an ofstream on the marker truncates it, so these cases replace the good content and
    // do not add to it.
    const std::vector<Case> cases = {
        {"intact", [](const fs::path&) {}, true},
        {"marker missing", [](const fs::path& b) { fs::remove(b / "berthline-bundle"); }, false},
        {"marker of another application",
         [](const fs::path& b) { std::ofstream(b / "berthline-bundle") << "app.other\n"; }, false},
        {"marker with extra text",
         [](const fs::path& b) {
             std::ofstream(b / "berthline-bundle") << "app.berthline.Berthline\nmore\n";
         },
         false},
        {"marker is a folder",
         [](const fs::path& b) {
             fs::remove(b / "berthline-bundle");
             fs::create_directory(b / "berthline-bundle");
         },
         false},
        {"marker is a link to a good marker",
         [](const fs::path& b) {
             fs::rename(b / "berthline-bundle", b / "elsewhere");
             fs::create_symlink(b / "elsewhere", b / "berthline-bundle");
         },
         false},
    };
    // Each case gets its own numbered folder, so damage done by one never reaches the next.
    int n = 0;
    for (const Case& c : cases) {
        const QString bundle = makeBundle(path("case" + std::to_string(n++) + "/Berthline.app"));
        c.spoil(bundle.toStdString());
        EXPECT_EQ(isVerifiedBundle(bundle), c.verified) << c.name;
    }
    EXPECT_FALSE(isVerifiedBundle(QString()));
}

} // namespace
} // namespace berthline::test
