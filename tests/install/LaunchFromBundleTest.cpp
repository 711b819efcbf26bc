#include "InstallFixture.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

namespace berthline::test {
namespace {

namespace fs = std::filesystem;

struct ProbeLine {
    qint64 pid = 0;
    std::string what;
    std::string detail;
};

// Real launches, each a process running from a bundle: an installed copy
// and a downloaded one, both the launch probe.
class LaunchFromBundle : public InstallFixture {
protected:
    LaunchFromBundle()
        : probeLog(root.path() / "probe.log") {
        // The instance's socket path must fit a socket address (108 bytes),
        // which a folder deep in a build tree may not.
        std::string pattern = "/tmp/berthline-run-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            runtime = pattern;
        }
        installed = makeBundle(destination(), "old", BERTHLINE_LAUNCH_PROBE);
        downloaded = makeBundle(home() + QStringLiteral("/Downloads/Berthline.app"), "new",
                                BERTHLINE_LAUNCH_PROBE);
    }

    ~LaunchFromBundle() override {
        // The relaunched copy is no child of ours: end it by its pid, once
        // it is known to be one of the probes this test started.
        for (const ProbeLine& line : lines()) {
            if (line.what == "running" && line.pid > 0 && line.pid != firstPid &&
                isProbe(line.pid)) {
                ::kill(static_cast<pid_t>(line.pid), SIGTERM);
            }
        }
        for (QProcess* process : {&first, &second}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
        std::error_code ec;
        if (!runtime.empty()) {
            fs::remove_all(runtime, ec);
        }
    }

    void launch(QProcess& process, const QString& bundle, const QString& answers,
                bool ignoreQuit = false) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
        env.insert(QStringLiteral("BERTHLINE_PROBE_LOG"),
                   QString::fromStdString(probeLog.string()));
        env.insert(QStringLiteral("BERTHLINE_PROBE_ANSWERS"), answers);
        env.insert(QStringLiteral("BERTHLINE_PROBE_SECONDS"), QStringLiteral("40"));
        if (ignoreQuit) {
            env.insert(QStringLiteral("BERTHLINE_PROBE_IGNORE_QUIT"), QStringLiteral("1"));
        }
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(bundle + QStringLiteral("/berthline"), {});
        ASSERT_TRUE(process.waitForStarted(10000));
        // QProcess forgets the pid once the process ends.
        (&process == &first ? firstPid : secondPid) = process.processId();
    }

    std::vector<ProbeLine> lines() const {
        std::vector<ProbeLine> found;
        std::ifstream in(probeLog);
        for (std::string line; std::getline(in, line);) {
            std::stringstream split(line);
            ProbeLine entry;
            std::string pid;
            std::getline(split, pid, '\t');
            std::getline(split, entry.what, '\t');
            std::getline(split, entry.detail);
            entry.pid = std::atoll(pid.c_str());
            found.push_back(entry);
        }
        return found;
    }

    std::vector<std::string> said(qint64 pid, const std::string& what = {}) const {
        std::vector<std::string> out;
        for (const ProbeLine& line : lines()) {
            if (line.pid == pid && (what.empty() || line.what == what)) {
                out.push_back(what.empty() ? line.what : line.detail);
            }
        }
        return out;
    }

    bool saidSoon(qint64 pid, const std::string& what, double seconds = 20) const {
        return waitFor([&] { return !said(pid, what).empty(); }, seconds);
    }

    static std::string executableOf(qint64 pid) {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
    }

    bool isProbe(qint64 pid) const {
        const std::string exe = executableOf(pid);
        return exe == (installed + QStringLiteral("/berthline")).toStdString() ||
               exe == (downloaded + QStringLiteral("/berthline")).toStdString();
    }

    // The logged instances whose process is still there.
    std::vector<std::string> runningInstances() const {
        std::vector<std::string> exes;
        for (const ProbeLine& line : lines()) {
            if (line.what == "running" && !executableOf(line.pid).empty()) {
                exes.push_back(executableOf(line.pid));
            }
        }
        return exes;
    }

    void startInstalledCopy() {
        launch(first, installed, {});
        ASSERT_TRUE(saidSoon(firstPid, "running"));
    }

    fs::path runtime;
    fs::path probeLog;
    QString installed;
    QString downloaded;
    QProcess first;
    QProcess second;
    qint64 firstPid = 0;
    qint64 secondPid = 0;
};

using SecondLaunchTest = LaunchFromBundle;

// The upgrade: a new copy started while the installed one runs makes its
// offer; accepting it ends the running copy, installs, and relaunches, so
// that exactly one instance runs afterwards, from the installed copy.
TEST_F(SecondLaunchTest, AcceptedOfferReplacesTheRunningCopy) {
    startInstalledCopy();
    launch(second, downloaded, QStringLiteral("0,0"));
    ASSERT_TRUE(second.waitForFinished(40000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(said(secondPid, "alert"),
              (std::vector<std::string>{"Move to Applications Folder?",
                                        "Replace Existing Application?"}));
    EXPECT_EQ(said(secondPid, "handed-over").size(), 1u);

    ASSERT_TRUE(first.waitForFinished(5000)) << "the running copy did not quit";
    EXPECT_EQ(said(firstPid, "quit").size(), 1u);

    const std::string installedExe = (installed + QStringLiteral("/berthline")).toStdString();
    ASSERT_TRUE(waitFor([&] { return runningInstances().size() == 1; }, 20));
    EXPECT_EQ(runningInstances(), std::vector<std::string>{installedExe});
    EXPECT_EQ(readFile(destination() + QStringLiteral("/VERSION")), "new");
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(downloaded); }, 10))
        << "the downloaded copy was not removed";
    // Still one, some time after the relaunch.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(runningInstances(), std::vector<std::string>{installedExe});
}

// Declining the offer, or the replacement, leaves the running copy running
// and its files as they were; the launch ends by showing its panel.
TEST_F(SecondLaunchTest, DecliningLeavesTheRunningCopyAlone) {
    struct Case {
        const char* name;
        QString answers;
        std::vector<std::string> alerts;
    };
    const std::vector<Case> cases = {
        {"Don't Move", QStringLiteral("1"), {"Move to Applications Folder?"}},
        {"Cancel at Replace",
         QStringLiteral("0,1"),
         {"Move to Applications Folder?", "Replace Existing Application?"}},
    };
    startInstalledCopy();
    const auto before = snapshot(home().toStdString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t shows = said(firstPid, "show").size();
        launch(second, downloaded, c.answers);
        ASSERT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(said(secondPid, "alert"), c.alerts);
        EXPECT_TRUE(waitFor([&] { return said(firstPid, "show").size() == shows + 1; }, 5));
        EXPECT_EQ(first.state(), QProcess::Running);
        EXPECT_TRUE(said(firstPid, "quit").empty());
        EXPECT_EQ(snapshot(home().toStdString()), before);
    }
}

// The same program started again only shows the running one's panel.
TEST_F(SecondLaunchTest, SameExecutableOnlyShowsThePanel) {
    startInstalledCopy();
    launch(second, installed, QStringLiteral("0,0"));
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(said(secondPid), std::vector<std::string>{"secondary"});
    EXPECT_TRUE(saidSoon(firstPid, "show", 5));
    EXPECT_EQ(first.state(), QProcess::Running);
}

// A running copy that does not end within the wait (one too old to know the
// request) is left running, and nothing is installed.
TEST_F(SecondLaunchTest, RunningCopyThatDoesNotQuitStopsTheInstall) {
    launch(first, installed, {}, /*ignoreQuit=*/true);
    ASSERT_TRUE(saidSoon(firstPid, "running"));
    const auto before = snapshot(home().toStdString());
    launch(second, downloaded, QStringLiteral("0,0,0"));
    ASSERT_TRUE(second.waitForFinished(40000));
    EXPECT_EQ(said(secondPid, "alert"), (std::vector<std::string>{"Move to Applications Folder?",
                                                                  "Replace Existing Application?",
                                                                  "Couldn't Install Berthline"}));
    EXPECT_EQ(said(firstPid, "quit-ignored").size(), 1u);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(snapshot(home().toStdString()), before);
}

using DownloadsFolderTest = LaunchFromBundle;

// A bundle's files unpacked straight into the Downloads folder, beside the
// user's own: that folder is no bundle, so there is no offer, and nothing in
// it is moved or removed.
TEST_F(DownloadsFolderTest, UnpackedBundleFilesAmongTheUsersGetNoOffer) {
    const fs::path downloads = (home() + QStringLiteral("/Downloads")).toStdString();
    for (const char* name : {"berthline", "berthline-bundle", "berthline-manifest",
                             "app.berthline.Berthline.svg", "VERSION"}) {
        fs::copy_file(fs::path(downloaded.toStdString()) / name, downloads / name);
    }
    std::ofstream(downloads / "taxes.txt") << "mine";
    fs::create_directories(downloads / "photos");
    std::ofstream(downloads / "photos/beach.jpg") << "jpeg";
    const auto before = snapshot(home().toStdString());

    launch(first, QString::fromStdString(downloads.string()), QStringLiteral("0,0"));
    ASSERT_TRUE(saidSoon(firstPid, "running"));
    EXPECT_TRUE(said(firstPid, "alert").empty());
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(snapshot(home().toStdString()), before);
}

// A real bundle beside the user's folders in Downloads: only it moves.
TEST_F(DownloadsFolderTest, OnlyTheBundleMovesOutOfDownloads) {
    fs::remove_all(destination().toStdString());
    const fs::path downloads = (home() + QStringLiteral("/Downloads")).toStdString();
    fs::create_directories(downloads / "photos");
    std::ofstream(downloads / "photos/beach.jpg") << "jpeg";
    fs::create_directories(downloads / "Berthline.app-notes");
    std::ofstream(downloads / "taxes.txt") << "mine";
    auto others = snapshot(downloads);
    std::erase_if(others, [](const auto& entry) {
        return entry.first.rfind("Berthline.app/", 0) == 0 || entry.first == "Berthline.app";
    });
    const auto bundleFiles = snapshot(downloaded.toStdString());

    launch(first, downloaded, QStringLiteral("0"));
    ASSERT_TRUE(first.waitForFinished(40000));
    EXPECT_EQ(said(firstPid, "alert"), std::vector<std::string>{"Move to Applications Folder?"});
    const std::string installedExe = (installed + QStringLiteral("/berthline")).toStdString();
    ASSERT_TRUE(waitFor([&] { return runningInstances().size() == 1; }, 20));
    EXPECT_EQ(runningInstances(), std::vector<std::string>{installedExe});
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(downloaded); }, 10));
    EXPECT_EQ(snapshot(downloads), others);
    EXPECT_EQ(snapshot(destination().toStdString()), bundleFiles);
}

} // namespace
} // namespace berthline::test
