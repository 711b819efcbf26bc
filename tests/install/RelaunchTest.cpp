#include "InstallFixture.h"

#include "install/BundleLayout.h"
#include "install/MoveToApplications.h"
#include "scanning/DescriptorLimit.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <thread>

namespace berthline::test {
namespace {

namespace fs = std::filesystem;

TEST(ShellQuotedTest, MakesOneWordOfAnyPath) {
    struct Case {
        QString path;
        QString quoted;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("/home/ann/Berthline.app"), QStringLiteral("'/home/ann/Berthline.app'")},
        {QStringLiteral("/home/ann/My Apps"), QStringLiteral("'/home/ann/My Apps'")},
        {QStringLiteral("/home/o'neil"), QStringLiteral("'/home/o'\\''neil'")},
        {QStringLiteral("''"), QStringLiteral("''\\'''\\'''")},
        {QString(), QStringLiteral("''")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shellQuoted(c.path), c.quoted) << c.path.toStdString();
        // The shell reads it back as exactly the one original word.
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("printf '%s|' ") + c.quoted});
        ASSERT_TRUE(shell.waitForFinished());
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), c.path + QLatin1Char('|'));
    }
}

class RelaunchTest : public InstallFixture {
protected:
    // A stand-in for this instance that ends by itself after `seconds`.
    void startOldInstance(double seconds) {
        oldInstance.start(QStringLiteral("/bin/sleep"), {QString::number(seconds)});
        ASSERT_TRUE(oldInstance.waitForStarted());
        ::setenv("BERTHLINE_STAND_IN_OLD_PID", std::to_string(oldInstance.processId()).c_str(), 1);
    }

    void runCommand(const RelaunchPlan& plan) {
        LinuxInstallPlatform platform;
        ASSERT_EQ(platform.startDetached(QStringLiteral("/bin/sh"),
                                         {QStringLiteral("-c"), relaunchCommand(plan)}, home()),
                  std::nullopt);
    }

    RelaunchPlan planFor(const QString& source, const QString& installed) {
        RelaunchPlan plan;
        plan.waitForPid = oldInstance.processId();
        plan.executable = installed + QStringLiteral("/berthline");
        plan.expectedExecutable = plan.executable;
        plan.bundleToRemove = source;
        plan.bundleFiles = bundleContents(source).value_or(std::vector<BundleFile>{});
        EXPECT_FALSE(plan.bundleFiles.empty()) << source.toStdString();
        return plan;
    }

    QProcess oldInstance;
};

// The installed copy starts only once this instance has ended, so its
// single-instance lock is free; the old bundle goes once the new copy runs.
TEST_F(RelaunchTest, StartsTheInstalledCopyOnlyAfterTheOldProcessEnded) {
    const QString source = makeBundle(path("Downloads/Berthline.app"));
    const QString installed = makeBundle(destination());
    startOldInstance(1.5);
    runCommand(planFor(source, installed));

    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    ASSERT_EQ(oldInstance.state(), QProcess::Running) << "the machine is too slow for this test";
    EXPECT_TRUE(standInRuns().empty()) << "started while the old instance still ran";

    ASSERT_TRUE(oldInstance.waitForFinished());
    ASSERT_TRUE(waitFor([&] { return !standInRuns().empty(); }, 10));
    auto runs = standInRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0][0], (installed + QStringLiteral("/berthline")).toStdString());
    EXPECT_EQ(runs[0][2], "0") << "the old instance was still alive at the start";

    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(source); }, 10));
    EXPECT_TRUE(isVerifiedBundle(installed));
}

// An instance that does not end within the command's patience keeps running
// alone: the installed copy is never started beside it, and nothing is removed.
TEST_F(RelaunchTest, GivesUpWhenTheOldProcessDoesNotEnd) {
    const QString source = makeBundle(path("Downloads/Berthline.app"));
    const QString installed = makeBundle(destination());
    startOldInstance(30);
    runCommand(planFor(source, installed));

    std::this_thread::sleep_for(std::chrono::seconds(14));
    EXPECT_TRUE(standInRuns().empty());
    EXPECT_TRUE(isVerifiedBundle(source));
    oldInstance.kill();
    oldInstance.waitForFinished();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(standInRuns().empty()) << "the command should have given up already";
}

// Spaces, single and double quotes and shell characters in every path: the
// command starts the right executable, removes exactly the old bundle and
// leaves alone the folders a badly quoted command would have hit.
TEST_F(RelaunchTest, QuotesPathsWithSpacesAndQuotes) {
    const std::string odd = "it's a \"test\" $HOME `id` & more %1 %2";
    const QString oddHome = path(odd + "/o'neil home");
    fs::create_directories(oddHome.toStdString());
    const QString source = makeBundle(path(odd + "/Down loads/it's/Berthline.app"));
    // Decoys: where a command cut at a quote or a space would point.
    const std::vector<QString> decoys = {
        makeBundle(path("it")),
        makeBundle(path(odd + "/Down")),
        makeBundle(path(odd + "/Down loads/it")),
    };
    auto decoysBefore = snapshot(root.path() / "it");

    ScriptedInstallPlatform platform(oddHome, source);
    platform.answers = {0};
    EXPECT_EQ(moveToApplicationsIfNeeded(platform), InstallOutcome::Quit);

    const QString installed = oddHome + QStringLiteral("/Applications/Berthline.app");
    ASSERT_TRUE(waitFor([&] { return !standInRuns().empty(); }, 10));
    EXPECT_EQ(standInRuns()[0][0], (installed + QStringLiteral("/berthline")).toStdString());
    EXPECT_EQ(standInRuns()[0][1], oddHome.toStdString());
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(source); }, 10));
    EXPECT_TRUE(isVerifiedBundle(installed));
    for (const QString& decoy : decoys) {
        EXPECT_TRUE(bundleContents(decoy)) << decoy.toStdString();
    }
    EXPECT_EQ(snapshot(root.path() / "it"), decoysBefore);
}

// The old bundle stays unless the new copy is verifiably running its
// installed executable and the old folder still carries its marker.
TEST_F(RelaunchTest, KeepsTheOldBundleUnlessTheNewCopyRuns) {
    struct Case {
        const char* name;
        const char* lifetime;
        bool expectPathMismatch;
        std::function<void(const QString& source)> meanwhile;
    };
    const std::vector<Case> cases = {
        {"new copy turned away at once", "0", false, {}},
        {"a different executable is running", "4", true, {}},
        {"marker gone before the removal", "4", false,
         [](const QString& source) {
             fs::remove((source + QStringLiteral("/berthline-bundle")).toStdString());
         }},
        {"marker of another application, same size", "4", false,
         [](const QString& source) {
             std::ofstream((source + QStringLiteral("/berthline-bundle")).toStdString())
                 << "app.berthline.Berthlinf\n";
         }},
        {"manifest rewritten", "4", false,
         [](const QString& source) {
             std::ofstream((source + QStringLiteral("/VERSION")).toStdString()) << "other";
             writeManifest(source);
         }},
        {"a file of the user's put in the folder", "4", false,
         [](const QString& source) {
             std::ofstream((source + QStringLiteral("/taxes.txt")).toStdString()) << "mine";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root.path() / "Downloads");
        // The previous case's copy may still run; unlinking its file is fine.
        fs::remove_all(destination().toStdString());
        const QString source = makeBundle(path("Downloads/Berthline.app"));
        const QString installed = makeBundle(destination());
        ::setenv("BERTHLINE_STAND_IN_SECONDS", c.lifetime, 1);
        startOldInstance(0.1);
        ASSERT_TRUE(oldInstance.waitForFinished());
        RelaunchPlan plan = planFor(source, installed);
        if (c.expectPathMismatch) {
            plan.expectedExecutable = source + QStringLiteral("/berthline");
        }
        const std::size_t runsBefore = standInRuns().size();
        runCommand(plan);
        ASSERT_TRUE(waitFor([&] { return standInRuns().size() > runsBefore; }, 10));
        if (c.meanwhile) {
            c.meanwhile(source);
        }
        // Well past the two seconds the command gives the new copy.
        auto before = snapshot(source.toStdString());
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        EXPECT_TRUE(QFileInfo::exists(source));
        EXPECT_EQ(snapshot(source.toStdString()), before) << "a file was removed";
    }
}

// Only a verified bundle that neither is nor holds the destination may go.
TEST_F(RelaunchTest, OnlyAVerifiedBundleApartFromTheDestinationIsRemovable) {
    const QString bundle = makeBundle(path("Downloads/Berthline.app"));
    const QString wrongMarker = makeBundle(path("wrong/Berthline.app"));
    std::ofstream((wrongMarker + QStringLiteral("/berthline-bundle")).toStdString())
        << "app.someone.Else\n";
    const QString noMarker = makeBundle(path("none/Berthline.app"));
    fs::remove((noMarker + QStringLiteral("/berthline-bundle")).toStdString());
    fs::create_directories(root.path() / "link");
    fs::create_directory_symlink(bundle.toStdString(), (root.path() / "link/Berthline.app"));
    // The right files in a folder of another name: never removed as a bundle.
    const QString renamed = makeBundle(path("renamed/Berthline 2.app"));
    // A bundle marker at the top of the scratch folder: it holds the home.
    makeBundle(path(""));

    LinuxInstallPlatform platform;
    struct Case {
        const char* name;
        QString source;
        bool removable;
    };
    const std::vector<Case> cases = {
        {"verified bundle elsewhere", bundle, true},
        {"marker of another application", wrongMarker, false},
        {"no marker", noMarker, false},
        {"a link to a bundle", path("link/Berthline.app"), false},
        {"a bundle under another name", renamed, false},
        {"the destination", destination(), false},
        {"the destination, spelled differently",
         home() + QStringLiteral("/./Applications/../"
                                 "Applications/Berthline.app"),
         false},
        {"a folder that holds the destination", path(""), false},
        {"missing folder", path("gone/Berthline.app"), false},
    };
    makeBundle(destination());
    for (const Case& c : cases) {
        EXPECT_EQ(isRemovableOldBundle(platform, c.source, destination()), c.removable) << c.name;
    }
    RelaunchPlan plan{42, QStringLiteral("/x/berthline"), QStringLiteral("/x/berthline"), {}, {}};
    EXPECT_FALSE(relaunchCommand(plan).contains(QLatin1String("rm "))) << "nothing to remove";
}

// A shell that cannot start leaves the installed copy and the old bundle in
// place, logs, and says so.
TEST_F(RelaunchTest, ShellThatCannotStartShowsReopenFailed) {
    const QString source = makeBundle(path("Downloads/Berthline.app"));
    const QString installed = makeBundle(destination());
    ScriptedInstallPlatform platform(home(), source, path("no-such-shell"));
    platform.answers = {0};

    EXPECT_EQ(relaunchFromApplications(platform, source, installed), InstallOutcome::Continue);
    ASSERT_EQ(platform.alerts.size(), 1u);
    const Alert& alert = platform.alerts[0];
    EXPECT_EQ(alert.message, QStringLiteral("Installed, But Couldn't Reopen Berthline"));
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(alert.style, AlertStyle::Warning);
    const QString lead = QStringLiteral(
        "Berthline was copied to the Applications folder, but it could not be reopened "
        "automatically.\n\nOpen it from Applications to continue.\n\n");
    ASSERT_TRUE(alert.informativeText.startsWith(lead)) << alert.informativeText.toStdString();
    const QString error = alert.informativeText.mid(lead.size());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(log.sink().messages("lifecycle", LogLevel::Error),
              std::vector<std::string>{"Failed to relaunch app from Applications: " +
                                       error.toStdString()});
    EXPECT_TRUE(isVerifiedBundle(source));
    EXPECT_TRUE(isVerifiedBundle(installed));
}

// The relaunch's shell, and so the copy it starts, gets back the open-files
// limit this process was given, not the raised one; it starts in the given
// folder with nothing on its input.
TEST_F(RelaunchTest, TheShellGetsTheLimitThisProcessWasGiven) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_GT(saved.rlim_max, 64u);
    rlimit given = saved;
    given.rlim_cur = std::min<rlim_t>(1000, saved.rlim_max - 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &given), 0);
    raiseDescriptorLimit();

    const QString record = path("limits");
    LinuxInstallPlatform platform;
    const QString script =
        QStringLiteral("{ ulimit -Sn; pwd; cat; } > '%1.part' && mv '%1.part' '%1'").arg(record);
    const InstallFailure failed =
        platform.startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), script}, home());
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(failed, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(record); }, 10));
    std::ifstream in(record.toStdString());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, std::to_string(given.rlim_cur) + "\n" + home().toStdString() + "\n");
}

} // namespace
} // namespace berthline::test
