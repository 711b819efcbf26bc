/*
 * Runs moveToApplicationsIfNeeded against real folders in a scratch root, with a scripted platform
 * that supplies the home, the running bundle, the alert answers and the uuids. Each test builds
 * its bundles, takes a snapshot where files must stay the same, makes the call, and then compares
 * the outcome, the recorded alerts and the disk. Continue means this instance goes on running,
 * after an exclusion, a refusal or a failure. Quit means the copy is in place and a detached
 * relaunch has been started, so those tests also wait for the new copy to run and the old bundle
 * to go.
 */
#include "InstallFixture.h"

#include "install/BundleLayout.h"
#include "install/MoveToApplications.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace berthline::test {
namespace {

namespace fs = std::filesystem;

// Compared as a whole with the recorded alerts, so a change in wording, button order or style
// fails the tests. Answer 0 accepts and 1 declines.
const Alert kOffer{QStringLiteral("Move to Applications Folder?"),
                   QStringLiteral("Berthline works best when run from the Applications folder."),
                   {QStringLiteral("Move to Applications"), QStringLiteral("Don't Move")},
                   AlertStyle::Informational};
// The second alert, expected only after the offer was accepted and something already stands at the
// destination. Answer 0 replaces and 1 cancels.
const Alert kReplace{
    QStringLiteral("Replace Existing Application?"),
    QStringLiteral(
        "A copy of Berthline already exists in Applications. Replace it with this version?"),
    {QStringLiteral("Replace"), QStringLiteral("Cancel")},
    AlertStyle::Warning};

// Appends to a file, as a download still being written would.
void growFile(const QString& file) {
    // Append mode keeps the old content and makes the file four bytes longer, so it no longer
    // matches the bundle as it was checked.
    std::ofstream(file.toStdString(), std::ios::app) << "more";
}

class MoveToApplicationsTest : public InstallFixture {
protected:
    QString applications() const { return home() + QStringLiteral("/Applications"); }

    // The relaunch has started the installed copy and removed `source`.
    void expectRelaunchedFrom(const QString& source) {
        // The relaunch works in a process of its own after the call has returned, so its effects
        // have to be polled for. Callers may read standInRuns()[0] only after this wait.
        ASSERT_TRUE(waitFor([&] { return !standInRuns().empty(); }, 15));
        auto runs = standInRuns();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0][0], (destination() + QStringLiteral("/berthline")).toStdString());
        // A separate wait, because the old bundle is removed only some time after the new copy has
        // started.
        EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(source); }, 10))
            << "old bundle still at " << source.toStdString();
        EXPECT_TRUE(isVerifiedBundle(destination()));
    }
};

// A bundle that runs from one of these places is never offered the move,
// and nothing on disk changes.
TEST_F(MoveToApplicationsTest, ExcludedLocationsShowNoAlert) {
    // A real bundle under /tmp, made and removed by this test.
    std::string tmpPattern = "/tmp/berthline-install-XXXXXX";
    // mkdtemp writes the real name over the XXXXXX in tmpPattern itself, so the string names the
    // made folder from here on, also for the removal at the end.
    ASSERT_NE(::mkdtemp(tmpPattern.data()), nullptr);
    const QString underTmp = QString::fromStdString(tmpPattern) + QStringLiteral("/Berthline.app");
    makeBundle(underTmp);

    fs::create_directories(root.path() / "elsewhere");
    // A second spelling of the home folder: elsewhere/home-link leads to the same Applications
    // folder as home() does, which a plain comparison of path strings would miss.
    fs::create_directory_symlink(root.path() / "home", root.path() / "elsewhere/home-link");

    struct Case {
        const char* name;
        QString bundle;
        QString home;
    };
    // The makeBundle calls run while this list is built, so all the bundles exist before the first
    // snapshot. The last two cases reuse the bundle that the second one made at the destination.
    const std::vector<Case> cases = {
        {"not in a bundle", QString(), home()},
        {"the destination itself", makeBundle(destination()), home()},
        {"another bundle inside Applications",
         makeBundle(applications() + QStringLiteral("/Tools/Berthline.app")), home()},
        {"under /tmp", underTmp, home()},
        {"a DerivedData folder", makeBundle(path("DerivedData/Build/Products/Berthline.app")),
         home()},
        {"the destination spelled with dot-dot",
         home() + QStringLiteral("/Downloads/../Applications/Berthline.app"), home()},
        {"the destination reached through a linked home", destination(),
         path("elsewhere/home-link")},
    };
    // The dot-dot case needs a real Downloads folder, since the system can resolve Downloads/..
    // only if Downloads exists.
    fs::create_directories((home() + QStringLiteral("/Downloads")).toStdString());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = snapshot(root.path());
        ScriptedInstallPlatform platform(c.home, c.bundle);
        EXPECT_EQ(moveToApplicationsIfNeeded(platform), InstallOutcome::Continue);
        EXPECT_TRUE(platform.alerts.empty());
        EXPECT_EQ(snapshot(root.path()), before);
    }
    // Made directly in /tmp and not in the scratch root, so the test has to remove it itself.
    fs::remove_all(tmpPattern);
}

// Declining at either alert, or closing it, leaves every file as it was.
TEST_F(MoveToApplicationsTest, DecliningChangesNoFile) {
    const QString source = makeBundle(path("Downloads/Berthline.app"));
    struct Case {
        const char* name;
        bool installed;
        std::deque<int> answers;
        std::vector<Alert> alerts;
    };
    // An answer of -1 stands for an alert closed without a button. {0, 1} accepts the offer and
    // then cancels the replacement, so both alerts are expected; {1} stops at the offer, even with
    // a copy installed.
    const std::vector<Case> cases = {
        {"Don't Move", false, {1}, {kOffer}},
        {"offer closed", false, {-1}, {kOffer}},
        {"Don't Move with a copy installed", true, {1}, {kOffer}},
        {"Cancel at Replace", true, {0, 1}, {kOffer, kReplace}},
        {"Replace closed", true, {0, -1}, {kOffer, kReplace}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case installed, so the Replace alert depends on this case's
        // installed flag alone.
        fs::remove_all(applications().toStdString());
        if (c.installed) {
            makeBundle(destination(), "old");
        }
        // Taken after the setup, so any difference comes from the call.
        auto before = snapshot(root.path());
        ScriptedInstallPlatform platform(home(), source);
        platform.answers = c.answers;
        EXPECT_EQ(moveToApplicationsIfNeeded(platform), InstallOutcome::Continue);
        EXPECT_EQ(platform.alerts, c.alerts);
        EXPECT_EQ(snapshot(root.path()), before);
    }
}

TEST_F(MoveToApplicationsTest, FreshInstallCopiesWritesTheMenuEntryAndRelaunches) {
    const QString source = makeBundle(path("Downloads/Berthline.app"));
    ::chmod((source + QStringLiteral("/berthline")).toUtf8().constData(), 0750);
    // Taken after the mode was set to 0750, so a copy with default modes would differ, and before
    // the call, because the relaunch later deletes the source.
    auto bundleFiles = snapshot(source.toStdString());
    ScriptedInstallPlatform platform(home(), source);
    // One answer is enough: nothing stands at the destination, so no Replace alert follows.
    platform.answers = {0};

    EXPECT_EQ(moveToApplicationsIfNeeded(platform), InstallOutcome::Quit);
    EXPECT_EQ(platform.alerts, std::vector<Alert>{kOffer});

    // The copy is complete, modes included, and only the destination name is left.
    EXPECT_EQ(snapshot(destination().toStdString()), bundleFiles);
    // The prefix also matches the names Berthline.install-<uuid>.app and
    // Berthline.backup-<uuid>.app, so a leftover of either kind would show up here.
    EXPECT_EQ(namesStartingWith(applications(), "Berthline"),
              std::vector<std::string>{"Berthline.app"});

    const std::string entry = readFile(menuEntry());
    // The newlines at both ends make this match a whole line: the path stands in double quotes,
    // with no arguments after it. The Icon line below has no quotes.
    EXPECT_NE(entry.find("\nExec=\"" + destination().toStdString() + "/berthline\"\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(
        entry.find("\nIcon=" + destination().toStdString() + "/app.berthline.Berthline.svg\n"),
        std::string::npos)
        << entry;

    expectRelaunchedFrom(source);
    EXPECT_EQ(standInRuns()[0][1], home().toStdString()) << "started from the home folder";
    EXPECT_TRUE(log.sink().messages("lifecycle", LogLevel::Error).empty());
}

TEST_F(MoveToApplicationsTest, ReplacingAWorkingCopyRemovesTheOldOne) {
    const QString source = makeBundle(path("Desktop/Berthline.app"), "new");
    makeBundle(destination(), "old");
    std::ofstream((destination() + QStringLiteral("/only-in-old")).toStdString()) << "x";
    // Written again after only-in-old was added, so the old copy still counts as a Berthline
    // bundle. A folder that does not is kept under its backup name instead of being removed.
    writeManifest(destination());
    ScriptedInstallPlatform platform(home(), source);
    platform.answers = {0, 0};

    EXPECT_EQ(moveToApplicationsIfNeeded(platform), InstallOutcome::Quit);
    EXPECT_EQ(platform.alerts, (std::vector<Alert>{kOffer, kReplace}));
    EXPECT_EQ(readFile(destination() + QStringLiteral("/VERSION")), "new");
    // The old folder was swapped out as a whole; copying the new files over it would have left
    // this one behind.
    EXPECT_FALSE(QFileInfo::exists(destination() + QStringLiteral("/only-in-old")));
    // Neither the backup nor the staging copy is left behind.
    EXPECT_EQ(namesStartingWith(applications(), "Berthline"),
              std::vector<std::string>{"Berthline.app"});
    expectRelaunchedFrom(source);
}

// Whatever stood at the destination without being a Berthline bundle is
// replaced on request but never deleted: it stays under the backup name.
TEST_F(MoveToApplicationsTest, ReplacedFolderThatIsNotABundleIsKept) {
    const QString source = makeBundle(path("Downloads/Berthline.app"));
    fs::create_directories(destination().toStdString());
    std::ofstream((destination() + QStringLiteral("/notes.txt")).toStdString()) << "mine";
    ScriptedInstallPlatform platform(home(), source);
    platform.answers = {0, 0};
    // Handed out in order: the first names the backup and the second the staging copy. Fixing them
    // lets the test predict the backup's path.
    platform.uuids = {QStringLiteral("11111111-1111-4111-8111-111111111111"),
                      QStringLiteral("22222222-2222-4222-8222-222222222222")};

    EXPECT_EQ(moveToApplicationsIfNeeded(platform), InstallOutcome::Quit);
    EXPECT_EQ(readFile(applications() + QStringLiteral("/Berthline.backup-11111111-1111-4111-"
                                                       "8111-111111111111.app/notes.txt")),
              "mine");
    expectRelaunchedFrom(source);
}

// A failure after the installed copy was moved aside puts that copy back,
// removes only what the install made, and says what went wrong.
TEST_F(MoveToApplicationsTest, FailureAfterTheBackupRestoresTheInstalledCopy) {
    const QString backupUuid = QStringLiteral("AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA");
    const QString stagingUuid = QStringLiteral("BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB");
    // Must match the name the install builds from stagingUuid, because the first case occupies
    // that folder in advance.
    const QString staging =
        home() + QStringLiteral("/Applications/Berthline.install-%1.app").arg(stagingUuid);

    struct Case {
        const char* name;
        // Called once both bundles and the platform exist, just before the snapshots and the
        // install.
        std::function<void(const QString& source, ScriptedInstallPlatform& platform)> arrange;
        const char* errorText;
    };
    const std::vector<Case> cases = {
        {"staging name already taken by a read-only folder",
         [&](const QString&, ScriptedInstallPlatform&) {
             fs::create_directories(staging.toStdString());
             // A file that must survive: it shows whether the cleanup removes a folder the install
             // did not make.
             std::ofstream((staging + QStringLiteral("/keep")).toStdString()) << "not ours";
             fs::permissions(staging.toStdString(), fs::perms(0555));
         },
         "is already in use"},
        {"a file of the bundle grows after the check",
         [&](const QString& source, ScriptedInstallPlatform& platform) {
             // Changes the source between the check and the copy, so the failure comes when the
             // installed copy has already been moved aside.
             platform.beforeCopy = [source] { growFile(source + QStringLiteral("/VERSION")); };
         },
         "it is not a Berthline bundle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root.path() / "Downloads");
        fs::remove_all(applications().toStdString());
        // The log is compared as a whole below, so messages of the previous case must not remain.
        log.sink().clear();
        const QString source = makeBundle(path("Downloads/Berthline.app"));
        makeBundle(destination(), "old");
        ScriptedInstallPlatform platform(home(), source);
        c.arrange(source, platform);
        // An empty snapshot means that no foreign folder was there, and the branch after the call
        // relies on that to tell a partial copy from a folder that must stay untouched.
        auto stagingBefore =
            QFileInfo::exists(staging) ? snapshot(staging.toStdString()) : decltype(snapshot({})){};
        auto installedBefore = snapshot(destination().toStdString());

        // Accept the move, accept the replacement, then press OK in the failure alert.
        platform.answers = {0, 0, 0};
        platform.uuids = {backupUuid, stagingUuid};
        EXPECT_EQ(moveToApplicationsIfNeeded(platform), InstallOutcome::Continue);

        EXPECT_EQ(snapshot(destination().toStdString()), installedBefore);
        EXPECT_FALSE(QFileInfo::exists(
            home() + QStringLiteral("/Applications/Berthline.backup-%1.app").arg(backupUuid)));
        if (stagingBefore.empty()) {
            EXPECT_FALSE(QFileInfo::exists(staging)) << "partial copy left behind";
        } else {
            EXPECT_EQ(snapshot(staging.toStdString()), stagingBefore) << "touched a foreign folder";
        }
        // The source must stay, since it is still the running bundle, and no menu entry may have
        // been written for an install that failed.
        EXPECT_TRUE(QFileInfo::exists(source));
        EXPECT_FALSE(QFileInfo::exists(menuEntry()));

        ASSERT_EQ(platform.alerts.size(), 3u);
        const Alert& failed = platform.alerts[2];
        EXPECT_EQ(failed.message, QStringLiteral("Couldn't Install Berthline"));
        EXPECT_EQ(failed.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(failed.style, AlertStyle::Warning);
        const QString lead =
            QStringLiteral("Berthline could not be copied to the Applications folder.\n\n");
        // An assertion that ends the test, because the error text is cut out below by the length
        // of this lead.
        ASSERT_TRUE(failed.informativeText.startsWith(lead))
            << failed.informativeText.toStdString();
        const QString error = failed.informativeText.mid(lead.size());
        EXPECT_TRUE(error.contains(QLatin1String(c.errorText))) << error.toStdString();
        // The log must hold exactly one error, carrying the same text that the alert showed.
        EXPECT_EQ(
            log.sink().messages("lifecycle", LogLevel::Error),
            std::vector<std::string>{"Failed to move app to Applications: " + error.toStdString()});
        std::error_code ignored;
        // The first case left the folder at mode 0555, in which an ordinary user cannot delete
        // files, so the owner's rights come back before the removal. Both calls take an error code
        // because in the second case the folder does not exist.
        fs::permissions(staging.toStdString(), fs::perms::owner_all, fs::perm_options::add,
                        ignored);
        fs::remove_all(staging.toStdString(), ignored);
    }
    EXPECT_TRUE(standInRuns().empty()) << "nothing may be relaunched after a failure";
}

// Without a copy to replace, a failure leaves nothing at all in Applications.
TEST_F(MoveToApplicationsTest, FailedFreshInstallLeavesNothingBehind) {
    const QString source = makeBundle(path("Downloads/Berthline.app"));
    ScriptedInstallPlatform platform(home(), source);
    // Grows the executable here, where the replacing test grew VERSION.
    platform.beforeCopy = [source] { growFile(source + QStringLiteral("/berthline")); };
    // Only the offer and the failure alert are expected, as there is nothing to replace.
    platform.answers = {0, 0};

    EXPECT_EQ(moveToApplicationsIfNeeded(platform), InstallOutcome::Continue);
    // Covers the staging copy as well as the final name, since both begin with Berthline.
    EXPECT_TRUE(namesStartingWith(applications(), "Berthline").empty());
    ASSERT_EQ(platform.alerts.size(), 2u);
    EXPECT_EQ(platform.alerts[1].message, QStringLiteral("Couldn't Install Berthline"));
    EXPECT_EQ(log.sink().messages("lifecycle", LogLevel::Error).size(), 1u);
}

} // namespace
} // namespace berthline::test
