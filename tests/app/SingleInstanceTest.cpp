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

namespace berthline {
namespace {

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

} // namespace
} // namespace berthline
