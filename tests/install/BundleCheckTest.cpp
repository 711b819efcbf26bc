/*
 * Checks how a bundle is recognised and copied, on real folders under the fixture's temporary
 * root. A probe program, started from different places, prints the bundle it believes it runs in.
 * A table of bundles, each spoiled in its own way, then goes through the two content checks, and
 * the last test has the Linux platform copy a large bundle and refuse one with an extra file. A
 * change to a bundle must be followed by a new manifest unless the mismatch is what the case
 * tests.
 */
#include "InstallFixture.h"

#include "install/BundleLayout.h"
#include "install/LinuxInstallPlatform.h"

#include <QProcess>
#include <QTimer>

namespace berthline::test {
namespace {

namespace fs = std::filesystem;

class BundleCheckTest : public InstallFixture {
protected:
    // Runs the probe from `executable`; returns the bundle path it printed.
    static std::string bundleSeenFrom(const QString& executable) {
        // A separate process is needed because the answer depends on where the running executable
        // sits, which the test's own process cannot vary.
        QProcess probe;
        probe.start(executable, {});
        if (!probe.waitForFinished()) {
            // An empty string is also the right answer for "no bundle", so a probe that fails to
            // run must record a failure of its own here.
            ADD_FAILURE() << "probe did not run from " << executable.toStdString();
            return {};
        }
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toStdString();
    }

    QString placeProbe(const QString& folder) {
        fs::create_directories(folder.toStdString());
        const QString exe = folder + QStringLiteral("/berthline");
        // Without an overwrite option copy_file throws when the target exists, so a caller placing
        // the probe in a made bundle removes its executable first.
        fs::copy_file(BERTHLINE_INSTALL_PROBE, exe.toStdString());
        return exe;
    }
};

TEST_F(BundleCheckTest, RunningBundleIsTheExecutablesFolderWhenItCarriesTheMarker) {
    const QString bundle = makeBundle(path("Down loads/Berthline.app"));
    fs::remove((bundle + QStringLiteral("/berthline")).toStdString());
    placeProbe(bundle);
    // The probe need not have the size of the program it replaced, so the sizes are listed again.
    writeManifest(bundle);
    EXPECT_EQ(bundleSeenFrom(bundle + QStringLiteral("/berthline")), bundle.toStdString());

    // Started through a link, it still finds the real bundle.
    fs::create_symlink((bundle + QStringLiteral("/berthline")).toStdString(),
                       root.path() / "berthline-link");
    // The link lies in the root, outside the bundle, so the expected path can only come from
    // resolving it.
    EXPECT_EQ(bundleSeenFrom(path("berthline-link")), bundle.toStdString());

    // A build tree has no marker: no bundle at all.
    EXPECT_EQ(bundleSeenFrom(placeProbe(path("build/src/app"))), "");
    EXPECT_EQ(bundleSeenFrom(QStringLiteral(BERTHLINE_INSTALL_PROBE)), "");
}

// A folder is a bundle only with the exact marker, the manifest, and exactly
// the files the manifest lists, each a plain file of the listed size.
TEST_F(BundleCheckTest, OnlyTheShippedFilesMakeABundle) {
    auto write = [](const fs::path& file, const std::string& content) {
        std::ofstream(file, std::ios::trunc) << content;
    };
    // Makes the manifest agree with the spoiled folder, so that a refusal comes from the marker or
    // file type and not from a stale size.
    auto relist = [](const fs::path& b) { writeManifest(QString::fromStdString(b.string())); };
    struct Case {
        const char* name;
        std::function<void(const fs::path& bundle)> spoil;
        bool verified;
    };
    const std::vector<Case> cases = {
        {"intact", [](const fs::path&) {}, true},
        {"marker missing, manifest redone",
         [&](const fs::path& b) {
             fs::remove(b / "berthline-bundle");
             relist(b);
         },
         false},
        {"marker of another application, same size, manifest redone",
         [&](const fs::path& b) {
             // Only the last letter differs: both markers are 24 bytes with the line break, so a
             // size comparison cannot tell them apart.
             write(b / "berthline-bundle", "app.berthline.Berthlinf\n");
             relist(b);
         },
         false},
        {"marker with extra text, manifest redone",
         [&](const fs::path& b) {
             write(b / "berthline-bundle", "app.berthline.Berthline\nmore\n");
             relist(b);
         },
         false},
        {"marker is a link to a good marker",
         [](const fs::path& b) {
             fs::rename(b / "berthline-bundle", b / "elsewhere");
             fs::create_symlink(b / "elsewhere", b / "berthline-bundle");
         },
         false},
        {"manifest missing", [](const fs::path& b) { fs::remove(b / "berthline-manifest"); },
         false},
        {"a file the manifest does not list",
         [&](const fs::path& b) { write(b / "taxes.txt", "mine"); }, false},
        {"a folder the manifest does not list",
         [](const fs::path& b) { fs::create_directory(b / "photos"); }, false},
        {"a listed file missing", [](const fs::path& b) { fs::remove(b / "VERSION"); }, false},
        {"a listed file of another size",
         [&](const fs::path& b) { write(b / "VERSION", "a longer version"); }, false},
        {"a listed file is a link of the listed size",
         [&](const fs::path& b) {
             // The link's own size (its text) is the listed size.
             write(b / "VERSION", "../target");
             relist(b);
             write(b / ".." / "target", "../target");
             fs::remove(b / "VERSION");
             fs::create_symlink("../target", b / "VERSION");
         },
         false},
        {"manifest lists a file outside the folder",
         [&](const fs::path& b) {
             write(b / "berthline-manifest",
                   "app.berthline.Berthline bundle 1\n24 berthline-bundle\n3 ../VERSION\n");
         },
         false},
        {"manifest of another format",
         [&](const fs::path& b) {
             // The manifest is read whole before write truncates it. The kept part starts at the
             // first line break, so only the format number in the heading changes.
             std::ifstream in(b / "berthline-manifest");
             std::string rest((std::istreambuf_iterator<char>(in)), {});
             write(b / "berthline-manifest",
                   "app.berthline.Berthline bundle 2" + rest.substr(rest.find('\n')));
         },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A parent folder per case (case0, case1 and so on) keeps files written beside a bundle,
        // such as the link's target, away from other cases, while the bundle keeps the folder name
        // isVerifiedBundle insists on.
        const QString bundle = makeBundle(path("case" + std::to_string(n++) + "/Berthline.app"));
        c.spoil(bundle.toStdString());
        EXPECT_EQ(isVerifiedBundle(bundle), c.verified) << c.name;
        EXPECT_EQ(bundleContents(bundle).has_value(), c.verified) << c.name;
    }
    EXPECT_FALSE(isVerifiedBundle(QString()));

    // The right contents under another folder name: a bundle's contents (a
    // backup is one), but not a bundle to offer or remove.
    const QString renamed = makeBundle(path("renamed/Berthline copy.app"));
    EXPECT_TRUE(bundleContents(renamed));
    EXPECT_FALSE(isVerifiedBundle(renamed));
    const std::vector<BundleFile> listed = *bundleContents(makeBundle(path("plain/Berthline.app")));
    std::vector<std::string> names;
    for (const BundleFile& file : listed) {
        names.push_back(file.name.toStdString());
    }
    // The expected order is by byte value, capitals first, and the manifest does not list itself.
    EXPECT_EQ(names, (std::vector<std::string>{"VERSION", "app.berthline.Berthline.svg",
                                               "berthline", "berthline-bundle"}));
}

// A copy takes exactly the bundle's files, keeps the event loop turning
// while it runs, and refuses a folder that is no bundle.
TEST_F(BundleCheckTest, CopyTakesOnlyTheBundleAndKeepsTheEventLoopTurning) {
    const QString bundle = makeBundle(path("Downloads/Berthline.app"));
    {
        // The inner block closes the stream, so all 32 MiB are on disk before writeManifest
        // records the size.
        std::ofstream big((bundle + QStringLiteral("/berthline")).toStdString(),
                          std::ios::binary | std::ios::trunc);
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 32; ++i) {
            big << chunk;
        }
    }
    writeManifest(bundle);
    fs::create_directories(root.path() / "copies");

    int ticks = 0;
    QTimer timer;
    // A zero interval fires on every pass of the event loop, so ticks rises only if copyBundle
    // lets this thread's loop run before it returns.
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    LinuxInstallPlatform platform;
    const QString copy = path("copies/Berthline.app");
    ASSERT_EQ(platform.copyBundle(bundle, copy), std::nullopt);
    timer.stop();
    EXPECT_GT(ticks, 0) << "the event loop stood still during the copy";
    EXPECT_EQ(snapshot(copy.toStdString()), snapshot(bundle.toStdString()));

    // The user's own files in the folder: nothing is copied.
    std::ofstream((bundle + QStringLiteral("/taxes.txt")).toStdString()) << "mine";
    InstallFailure refused = platform.copyBundle(bundle, path("copies/Other.app"));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->description.contains(QLatin1String("not a Berthline bundle")))
        << refused->description.toStdString();
    // A refusal must also leave no partial folder at the destination.
    EXPECT_FALSE(fs::exists(root.path() / "copies/Other.app"));
}

} // namespace
} // namespace berthline::test
