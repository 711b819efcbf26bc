#include "SingleInstanceFixture.h"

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

// One Berthline per user when the home works against it: requests and locks
// of another user, a flood of idle connections at a low open-files limit.

namespace berthline {
namespace {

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
