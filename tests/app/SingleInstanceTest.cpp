#include "app/SingleInstance.h"

#include "support/TempDir.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace berthline {
namespace {

const QString kKey = QStringLiteral("app.berthline.Test");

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
    SingleInstance first(kKey, folder());
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    QFile::remove(first.socketPath());
    EXPECT_EQ(launchSecond(500), 0);
}

TEST_F(SingleInstanceTest, TheRunningInstanceIgnoresOtherMessages) {
    SingleInstance first(kKey, folder());
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    QProcess writer;
    // Anything but the one request is dropped without effect.
    writer.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import socket,sys;s=socket.socket(socket.AF_UNIX);"
                                 "s.connect(sys.argv[1]);s.sendall(b'quit\\n' + b'x'*200);"
                                 "s.close()"),
                  first.socketPath()});
    QSignalSpy finished(&writer, &QProcess::finished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(writer.exitCode(), 0);
    shown.wait(500);
    EXPECT_EQ(shown.count(), 0);
}

} // namespace
} // namespace berthline
