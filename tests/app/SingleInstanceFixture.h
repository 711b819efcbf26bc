#pragma once

// The single instance's fixture: a temporary folder for the lock and the
// socket, a second launch in a process of its own, a crashed instance's
// leftovers.

#include "app/SingleInstance.h"
#include "support/TempDir.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace berthline {

inline const QString kKey = QStringLiteral("app.berthline.Test");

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

// Runs python3 with `script` and `arguments`; returns its exit code.
inline int runPython(const QString& script, const QStringList& arguments,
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
inline const QString kSend = QStringLiteral(R"(
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
try:
    s.sendall(sys.argv[2].encode())
except OSError:
    pass
s.close()
)");

} // namespace berthline
