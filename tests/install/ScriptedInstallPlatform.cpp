/*
 * Overrides the parts of the Linux install platform that a test must control, answering from
 * queues the test fills and passing the file work to the base class. UUIDs fall back to the base
 * class when their queue is empty, while an alert without an answer records a test failure and
 * returns -1.
 */
#include "ScriptedInstallPlatform.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace berthline::test {

ScriptedInstallPlatform::ScriptedInstallPlatform(QString home_, QString bundle_, QString shell)
    : LinuxInstallPlatform(std::move(shell))
    , home(std::move(home_))
    , bundle(std::move(bundle_))
    , pid(endedProcessId()) {}

QString ScriptedInstallPlatform::newUuid() {
    if (uuids.empty()) {
        return LinuxInstallPlatform::newUuid();
    }
    QString next = uuids.front();
    uuids.pop_front();
    return next;
}

int ScriptedInstallPlatform::showAlert(const Alert& alert) {
    alerts.push_back(alert);
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected alert: " << alert.message.toStdString();
        return -1;
    }
    int answer = answers.front();
    answers.pop_front();
    return answer;
}

InstallFailure ScriptedInstallPlatform::copyBundle(const QString& from, const QString& to) {
    if (beforeCopy) {
        beforeCopy();
    }
    return LinuxInstallPlatform::copyBundle(from, to);
}

qint64 endedProcessId() {
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "could not run /bin/true";
        return 0;
    }
    // Read before waitForFinished, because QProcess reports 0 once it has seen the child end.
    qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

} // namespace berthline::test
