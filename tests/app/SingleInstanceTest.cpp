#include "app/SingleInstance.h"

#include "support/CapturingLogSink.h"
#include "support/TempDir.h"
#include "support/ThrowawayUser.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>

namespace berthline {
namespace {

const QString kKey = QStringLiteral("app.berthline.Test");

// A folder under /tmp open to every user, as /tmp itself is; removed with
// what is in it when the object goes.
struct SharedFolder {
    SharedFolder() {
        std::string pattern = "/tmp/berthline-test-shared-XXXXXX";
        if (::mkdtemp(pattern.data()) && ::chmod(pattern.c_str(), 01777) == 0) {
            path = QString::fromStdString(pattern);
        }
    }
    ~SharedFolder() {
        std::error_code ec;
        if (!path.isEmpty()) {
            std::filesystem::remove_all(path.toStdString(), ec);
        }
    }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
    QString path;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    QString folder() const { return QString::fromStdString(_dir.path()); }

    // Runs a second launch in its own process and returns its exit code,
    // turning the event loop meanwhile so this process can answer it.
    int launchSecond(int timeoutMs = 3000) {
        QProcess probe;
        QSignalSpy finished(&probe, &QProcess::finished);
        probe.start(QStringLiteral(BERTHLINE_SINGLE_INSTANCE_PROBE),
                    {folder(), kKey, QString::number(timeoutMs)});
        if (!probe.waitForStarted(5000)) {
            return -1;
        }
        if (!finished.wait(timeoutMs + 10000)) {
            probe.kill();
            probe.waitForFinished();
            return -2;
        }
        return probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -3;
    }

    // Writes a lock as a Berthline that has gone would have left it: the id
    // of a process that has ended, and a socket file nobody listens on.
    void leaveCrashedInstance() {
        SingleInstance names(kKey, folder());
        QFile lock(names.lockPath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // pid, program name, host name: the lock file's own layout.
        lock.write(QByteArray::number(_deadPid) + "\nberthline\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        QFile socket(names.socketPath());
        ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
        socket.close();
    }

    test::TempDir _dir;
    qint64 _deadPid = 0;

    void SetUp() override {
        // An id that belonged to a process which has exited and been reaped.
        QProcess gone;
        gone.start(QStringLiteral("/bin/true"), {});
        ASSERT_TRUE(gone.waitForStarted(5000));
        _deadPid = gone.processId();
        ASSERT_TRUE(gone.waitForFinished(5000));
    }
};

TEST_F(SingleInstanceTest, SecondLaunchAsksTheFirstToShowAndStepsAside) {
    SingleInstance first(kKey, folder());
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    EXPECT_EQ(launchSecond(), 0);
    if (shown.isEmpty()) {
        shown.wait(2000);
    }
    EXPECT_EQ(shown.count(), 1);

    // And again: the running instance keeps answering.
    EXPECT_EQ(launchSecond(), 0);
    if (shown.count() < 2) {
        shown.wait(2000);
    }
    EXPECT_EQ(shown.count(), 2);
}

TEST_F(SingleInstanceTest, CrashedInstanceDoesNotBlockANewStart) {
    leaveCrashedInstance();
    SingleInstance next(kKey, folder());
    ASSERT_EQ(next.claim(), SingleInstance::Role::Primary);
    // The leftover socket file was replaced by a working one.
    QSignalSpy shown(&next, &SingleInstance::showRequested);
    EXPECT_EQ(launchSecond(), 0);
    if (shown.isEmpty()) {
        shown.wait(2000);
    }
    EXPECT_EQ(shown.count(), 1);
}

TEST_F(SingleInstanceTest, ReleasedInstanceLetsTheNextLaunchRun) {
    SingleInstance first(kKey, folder());
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    first.release();
    EXPECT_FALSE(QFile::exists(first.lockPath()));
    // The next launch becomes the running instance (exit code 3).
    EXPECT_EQ(launchSecond(), 3);
}

TEST_F(SingleInstanceTest, LiveHolderThatDoesNotAnswerStillMeansSecond) {
    // A running Berthline that is busy and not listening: the lock names a
    // live process, so a second launch must not start a second tray item.
    // (A lock with no socket at all: a running instance listens again.)
    QLockFile lock(SingleInstance(kKey, folder()).lockPath());
    ASSERT_TRUE(lock.tryLock(0));
    EXPECT_EQ(launchSecond(500), 0);
}

// Runs python3 with `script` and `arguments`; returns its exit code.
int runPython(const QString& script, const QStringList& arguments,
              const std::vector<std::string>& runAs = {}) {
    QStringList words;
    for (const std::string& word : runAs) {
        words << QString::fromStdString(word);
    }
    words << QStringLiteral("/usr/bin/python3") << QStringLiteral("-c") << script << arguments;
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    QSignalSpy finished(&python, &QProcess::finished);
    python.start(words.takeFirst(), words);
    if (!finished.wait(10000)) {
        python.kill();
        python.waitForFinished();
        return -1;
    }
    return python.exitCode();
}

// Sends argv[2] to the socket argv[1]; exits 0 once connected, whether or
// not the other end stays to read.
const QString kSend = QStringLiteral(R"(
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
try:
    s.sendall(sys.argv[2].encode())
except OSError:
    pass
s.close()
)");

TEST_F(SingleInstanceTest, TheRunningInstanceIgnoresOtherMessages) {
    SingleInstance first(kKey, folder());
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    QSignalSpy quit(&first, &SingleInstance::quitRequested);
    // Anything but the two requests is dropped without effect.
    EXPECT_EQ(runPython(kSend, {first.socketPath(),
                                QStringLiteral("hello\nshowquit\n") + QString(200, u'x')}),
              0);
    shown.wait(500);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(quit.count(), 0);

    // The same user's quit request is heard.
    EXPECT_EQ(runPython(kSend, {first.socketPath(), QStringLiteral("quit\n")}), 0);
    if (quit.isEmpty()) {
        quit.wait(2000);
    }
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(shown.count(), 0);
}

// Another local user who can reach the socket (a folder open to all) can
// neither show the panel nor make Berthline quit.
TEST_F(SingleInstanceTest, RequestsFromAnotherUserAreIgnored) {
    test::ThrowawayUser user;
    if (!user.made()) {
        GTEST_SKIP() << "no other user to send from: " << user.why();
    }
    SharedFolder open;
    SingleInstance first(kKey, open.path);
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    ASSERT_EQ(::chmod(first.socketPath().toUtf8().constData(), 0777), 0);
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    QSignalSpy quit(&first, &SingleInstance::quitRequested);

    EXPECT_EQ(
        runPython(kSend, {first.socketPath(), QStringLiteral("show\nquit\n")}, user.runAs({})), 0);
    shown.wait(1000);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(quit.count(), 0);

    // The same request from this user works, so the socket was reachable.
    EXPECT_EQ(runPython(kSend, {first.socketPath(), QStringLiteral("show\nquit\n")}), 0);
    if (quit.isEmpty()) {
        quit.wait(2000);
    }
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(quit.count(), 1);
}

// Plants, as `user`, a lock (naming a live process of theirs, so it holds)
// and a listening socket for each base name under `folder`; a name with a
// folder in it makes that folder, open to all. Lives until `seconds` pass.
const QString kPlant = QStringLiteral(R"(
import os, socket, sys, time
folder, seconds, names = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
exe = os.path.basename(os.readlink('/proc/self/exe'))
keep = []
for name in names:
    base = os.path.join(folder, name)
    if os.path.dirname(base) != folder:
        os.makedirs(os.path.dirname(base))
        os.chmod(os.path.dirname(base), 0o777)
    with open(base + '.lock', 'w') as f:
        f.write('%d\n%s\n%s\n' % (os.getpid(), exe, socket.gethostname()))
    s = socket.socket(socket.AF_UNIX)
    s.bind(base + '.socket')
    os.chmod(base + '.socket', 0o777)
    s.listen(8)
    keep.append(s)
print('ready', flush=True)
time.sleep(seconds)
)");

// Another local user who plants a lock and a socket where Berthline used
// to keep them (the temporary folder, or a runtime folder shared by all)
// or takes the name of Berthline's own folder there, does not stop it.
TEST_F(SingleInstanceTest, LocksPlantedByAnotherUserDoNotStopAStart) {
    test::ThrowawayUser user;
    if (!user.made()) {
        GTEST_SKIP() << "no other user to plant with: " << user.why();
    }
    const QString uid = QString::number(::geteuid());
    struct Case {
        const char* name;
        QStringList planted;
        bool sharedRuntime;
    };
    const std::vector<Case> cases = {
        {"old names in the temporary folder",
         {QStringLiteral("app.berthline.Berthline-") + uid},
         false},
        {"old names in a shared runtime folder", {QStringLiteral("app.berthline.Berthline")}, true},
        {"the per-user folder's name taken",
         {QStringLiteral("berthline-%1/app.berthline.Berthline").arg(uid)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedFolder tmp;
        ASSERT_FALSE(tmp.path.isEmpty());
        QProcess planter;
        QStringList words;
        for (const std::string& word : user.runAs({})) {
            words << QString::fromStdString(word);
        }
        words << QStringLiteral("/usr/bin/python3") << QStringLiteral("-c") << kPlant << tmp.path
              << QStringLiteral("30") << c.planted;
        planter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        planter.start(words.takeFirst(), words);
        ASSERT_TRUE(planter.waitForStarted(5000));
        QSignalSpy ready(&planter, &QProcess::readyReadStandardOutput);
        ASSERT_TRUE(ready.wait(10000)) << "the planter did not start";
        // The planted lock holds: the old names would have made Berthline
        // give way.
        QLockFile planted(tmp.path + QLatin1Char('/') + c.planted.front() +
                          QStringLiteral(".lock"));
        EXPECT_FALSE(planted.tryLock(0));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp.path);
        if (c.sharedRuntime) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.path);
        } else {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        }
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedChannels);
        probe.start(QStringLiteral(BERTHLINE_SINGLE_INSTANCE_PROBE),
                    {QStringLiteral("-"), QStringLiteral("app.berthline.Berthline")});
        ASSERT_TRUE(probe.waitForFinished(20000));
        EXPECT_EQ(probe.exitCode(), 3) << "Berthline did not start";

        // Its own folder, where it has one, is private and its own.
        struct stat info {};
        const QString own = tmp.path + QStringLiteral("/berthline-") + uid;
        ASSERT_EQ(::lstat(own.toUtf8().constData(), &info), 0);
        if (c.planted.front().startsWith(QLatin1String("berthline-"))) {
            EXPECT_EQ(info.st_uid, user.uid()) << "the planted folder was replaced";
            EXPECT_EQ(
                QDir(own).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
                2)
                << "Berthline wrote into another user's folder";
        } else {
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_uid, ::geteuid());
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
        planter.kill();
        planter.waitForFinished();
    }
}

// The running instance listens again when its socket file goes (removed by
// anyone of this user's, or replaced by something else): the next launch
// still reaches it.
TEST_F(SingleInstanceTest, ListensAgainWhenTheSocketFileGoes) {
    struct Case {
        const char* name;
        std::function<void(const QString& socket)> spoil;
    };
    const std::vector<Case> cases = {
        {"removed", [](const QString& socket) { QFile::remove(socket); }},
        {"replaced by a plain file",
         [](const QString& socket) {
             QFile::remove(socket);
             QFile file(socket);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SingleInstance first(kKey, folder());
        ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
        QSignalSpy shown(&first, &SingleInstance::showRequested);
        c.spoil(first.socketPath());
        EXPECT_EQ(launchSecond(), 0);
        if (shown.isEmpty()) {
            shown.wait(2000);
        }
        EXPECT_EQ(shown.count(), 1);
    }
}

// While the socket's path cannot be had (a folder stands there), the
// instance keeps trying; once it is free again, the next launch reaches it.
TEST_F(SingleInstanceTest, KeepsTryingWhileThePathCannotBeHad) {
    test::LogCapture capture;
    SingleInstance first(kKey, folder());
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    QFile::remove(first.socketPath());
    ASSERT_TRUE(QDir().mkdir(first.socketPath()));
    const std::string lost =
        "Lost the socket for later launches on " + first.socketPath().toStdString() + "; retrying";
    const QDeadlineTimer deadline(10000);
    while (!capture.sink().contains("lifecycle", LogLevel::Error, lost) && !deadline.hasExpired()) {
        QTest::qWait(50);
    }
    ASSERT_TRUE(capture.sink().contains("lifecycle", LogLevel::Error, lost));

    ASSERT_TRUE(QDir().rmdir(first.socketPath()));
    EXPECT_EQ(launchSecond(), 0);
    if (shown.isEmpty()) {
        shown.wait(2000);
    }
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(capture.sink().messages("lifecycle", LogLevel::Error), std::vector<std::string>{lost})
        << "the retries are quiet";
}

// Lowers this process's soft limit on open files for as long as it lives.
class FileLimit {
public:
    explicit FileLimit(rlim_t soft) {
        _ok = ::getrlimit(RLIMIT_NOFILE, &_old) == 0;
        struct rlimit lowered = _old;
        lowered.rlim_cur = soft;
        _ok = _ok && soft <= _old.rlim_max && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~FileLimit() {
        if (_ok) {
            ::setrlimit(RLIMIT_NOFILE, &_old);
        }
    }
    FileLimit(const FileLimit&) = delete;
    FileLimit& operator=(const FileLimit&) = delete;
    bool ok() const { return _ok; }

private:
    struct rlimit _old {};
    bool _ok = false;
};

// Opens argv[2] idle connections to the socket argv[1] and says "connected";
// after a line on its input, waits (30 s at most) for the other end to close
// them and prints how many it closed.
const QString kFlood = QStringLiteral(R"(
import os, resource, select, socket, sys, time
path, count = sys.argv[1], int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
if soft != resource.RLIM_INFINITY and soft < count + 64:
    resource.setrlimit(resource.RLIMIT_NOFILE, (count + 64, hard))
socks = {}
deadline = time.monotonic() + 20
for _ in range(count):
    s = socket.socket(socket.AF_UNIX)
    s.setblocking(False)
    while True:
        try:
            s.connect(path)
            break
        except BlockingIOError:  # the queue of connections not yet taken is full
            if time.monotonic() > deadline:
                raise
            time.sleep(0.002)
    socks[s.fileno()] = s
print('connected', flush=True)
sys.stdin.readline()
poll = select.poll()
for fd in socks:
    poll.register(fd, select.POLLIN)
closed = 0
deadline = time.monotonic() + 30
while closed < count and time.monotonic() < deadline:
    for fd, _ in poll.poll(200):
        try:
            gone = socks[fd].recv(1) == b''
        except OSError:
            gone = True
        if gone:
            closed += 1
            poll.unregister(fd)
print(closed, flush=True)
)");

// A flood of idle connections from this user, far more than the descriptors
// the instance may open: the instance holds only a few at once, the newest
// first, so the socket stays and a later launch is heard in the middle of
// the flood; and every idle one is dropped before long.
TEST_F(SingleInstanceTest, AFloodOfIdleConnectionsLeavesRoomForALaunch) {
    SingleInstance first(kKey, folder());
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    const auto openFiles = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                         std::filesystem::directory_iterator());
    // Room for the peers held at once and a launch's pipes, not for the flood.
    FileLimit limit(static_cast<rlim_t>(openFiles) + SingleInstance::maxPeers + 40);
    ASSERT_TRUE(limit.ok());
    constexpr int kFloodSize = 600;

    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flood.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), kFlood, first.socketPath(), QString::number(kFloodSize)});
    ASSERT_TRUE(flood.waitForStarted(5000));
    QSignalSpy said(&flood, &QProcess::readyReadStandardOutput);
    QSignalSpy ended(&flood, &QProcess::finished);
    const auto waitForLine = [&](int ms) {
        const QDeadlineTimer deadline(ms);
        while (!flood.canReadLine() && ended.isEmpty() && !deadline.hasExpired()) {
            said.wait(100);
        }
    };
    waitForLine(30000);
    ASSERT_EQ(flood.readLine().trimmed().toStdString(), "connected")
        << "the flood could not connect: the socket went";

    EXPECT_EQ(launchSecond(1500), 0);
    if (shown.isEmpty()) {
        shown.wait(2000);
    }
    EXPECT_EQ(shown.count(), 1) << "the launch was not heard during the flood";

    flood.write("\n");
    waitForLine(40000);
    EXPECT_EQ(flood.readLine().trimmed().toInt(), kFloodSize) << "idle connections were kept open";
    if (ended.isEmpty()) {
        ended.wait(5000);
    }

    // And the instance still answers.
    EXPECT_EQ(launchSecond(1500), 0);
    if (shown.count() < 2) {
        shown.wait(2000);
    }
    EXPECT_EQ(shown.count(), 2);
}

} // namespace
} // namespace berthline
