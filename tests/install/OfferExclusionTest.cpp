#include "InstallFixture.h"

#include "install/BundleLayout.h"
#include "install/MoveToApplications.h"
#include "support/ThrowawayUser.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

namespace berthline::test {
namespace {

namespace fs = std::filesystem;

// A folder made with mkdtemp under `parent`, removed with what is in it when
// the object goes; empty when it could not be made.
class MadeFolder {
public:
    explicit MadeFolder(const std::string& parent) {
        std::string pattern = parent + "/berthline-install-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            path = pattern;
        }
    }
    ~MadeFolder() {
        std::error_code ec;
        if (!path.empty()) {
            fs::remove_all(path, ec);
        }
    }
    MadeFolder(const MadeFolder&) = delete;
    MadeFolder& operator=(const MadeFolder&) = delete;
    std::string path;
};

using OfferExclusionTest = InstallFixture;

// A bundle an administrator unpacked for everyone, or one in a temporary
// folder, is never offered the move; no file changes.
TEST_F(OfferExclusionTest, SystemAndTemporaryFoldersShowNoAlert) {
    std::vector<std::string> parents = {"/var/tmp"};
    if (::geteuid() == 0) {
        parents.insert(parents.end(), {"/usr/local", "/opt"});
    } else {
        std::cout << "[ NOTE     ] bundles under /usr and /opt need root to be made; "
                     "only /var/tmp is tried\n";
    }
    for (const std::string& parent : parents) {
        SCOPED_TRACE(parent);
        MadeFolder folder(parent);
        ASSERT_FALSE(folder.path.empty()) << "cannot make a folder under " << parent;
        const QString bundle = makeBundle(QString::fromStdString(folder.path + "/Berthline.app"));
        ASSERT_TRUE(isVerifiedBundle(bundle));
        const auto homeBefore = snapshot(root.path());
        const auto bundleBefore = snapshot(folder.path);
        ScriptedInstallPlatform platform(home(), bundle);
        platform.answers = {0, 0};
        EXPECT_EQ(moveToApplicationsIfNeeded(platform), InstallOutcome::Continue);
        EXPECT_TRUE(platform.alerts.empty());
        EXPECT_EQ(snapshot(root.path()), homeBefore);
        EXPECT_EQ(snapshot(folder.path), bundleBefore);
    }
}

// A bundle whose folder, or which itself, this user cannot change gets no
// offer; the same bundle in a folder of the user's own does. Run for real:
// the launch probe inside each bundle, as a user who is not root (root may
// write anywhere), with that user's home.
TEST_F(OfferExclusionTest, FoldersTheUserCannotChangeShowNoAlert) {
    ThrowawayUser user;
    const bool asRoot = ::geteuid() == 0;
    if (asRoot && !user.made()) {
        GTEST_SKIP() << "no user to run as: " << user.why();
    }
    const fs::path userHome = asRoot ? fs::path(user.home()) : root.path() / "home";
    // Gives `path` (and, with `deep`, all in it) to the user.
    auto own = [&](const fs::path& path, bool deep) {
        if (asRoot && deep && fs::is_directory(path)) {
            for (const auto& entry : fs::recursive_directory_iterator(path)) {
                ASSERT_EQ(::lchown(entry.path().c_str(), user.uid(), user.gid()), 0);
            }
        }
        if (asRoot) {
            ASSERT_EQ(::lchown(path.c_str(), user.uid(), user.gid()), 0);
        }
    };
    // Not the user's to change: root's when running as root, read-only
    // (mode 0555) otherwise.
    auto closed = [&](const fs::path& path) {
        if (!asRoot) {
            fs::permissions(path, fs::perms(0555), fs::perm_options::replace);
        }
    };
    struct Case {
        const char* name;
        const char* folder;
        bool folderOpen;
        bool bundleOpen;
        bool offered;
    };
    const std::vector<Case> cases = {
        {"folder not writable", "Downloads", false, true, false},
        {"bundle not writable", "Desktop", true, false, false},
        {"both the user's", "Documents", true, true, true},
    };
    fs::create_directories(userHome / "run");
    own(userHome / "run", false);
    fs::permissions(userHome / "run", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path log = userHome / "probe.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = userHome / c.folder;
        const QString bundle =
            makeBundle(QString::fromStdString((folder / "Berthline.app").string()), "new",
                       BERTHLINE_LAUNCH_PROBE);
        std::ofstream(log, std::ios::trunc).close();
        own(log, false);
        if (c.folderOpen) {
            own(folder, false);
        }
        if (c.bundleOpen) {
            own(bundle.toStdString(), true);
        }
        if (!c.bundleOpen) {
            closed(bundle.toStdString());
        }
        if (!c.folderOpen) {
            closed(folder);
        }
        const auto before = snapshot(folder);

        std::vector<std::string> environment = {
            "HOME=" + userHome.string(), "XDG_RUNTIME_DIR=" + (userHome / "run").string(),
            "BERTHLINE_PROBE_LOG=" + log.string(), "BERTHLINE_PROBE_ANSWERS=1",
            "BERTHLINE_PROBE_SECONDS=0"};
        std::vector<std::string> argv =
            asRoot ? user.runAs(environment) : std::vector<std::string>{"/usr/bin/env", "-i"};
        if (!asRoot) {
            argv.insert(argv.end(), environment.begin(), environment.end());
        }
        argv.push_back(bundle.toStdString() + "/berthline");
        QStringList arguments;
        for (std::size_t i = 1; i < argv.size(); ++i) {
            arguments << QString::fromStdString(argv[i]);
        }
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedChannels);
        probe.start(QString::fromStdString(argv[0]), arguments);
        ASSERT_TRUE(probe.waitForFinished(30000));
        EXPECT_EQ(probe.exitCode(), 0);

        const std::string said = readFile(QString::fromStdString(log.string()));
        EXPECT_NE(said.find("\trunning\t"), std::string::npos) << said;
        EXPECT_EQ(said.find("\talert\tMove to Applications Folder?") != std::string::npos,
                  c.offered)
            << said;
        EXPECT_EQ(snapshot(folder), before);
        if (!asRoot) {
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
            fs::permissions(bundle.toStdString(), fs::perms::owner_all, fs::perm_options::replace);
        }
    }
}

} // namespace
} // namespace berthline::test
