#pragma once

#include "install/LinuxInstallPlatform.h"

#include <deque>
#include <functional>
#include <vector>

namespace berthline::test {

// The live platform with its files and processes, but with the home folder,
// the running bundle, the process to wait for and the alert answers given by
// the test. Every alert shown is kept.
class ScriptedInstallPlatform : public LinuxInstallPlatform {
public:
    explicit ScriptedInstallPlatform(QString home, QString bundle = {},
                                     QString shell = QStringLiteral("/bin/sh"));

    QString runningBundlePath() override { return bundle; }
    QString homeDirectory() override { return home; }
    qint64 processId() override { return pid; }
    QString newUuid() override;
    int showAlert(const Alert& alert) override;
    // Runs `beforeCopy`, if set, between the install's checks and the copy.
    InstallFailure copyBundle(const QString& from, const QString& to) override;

    QString home;
    QString bundle;
    // The process the relaunch waits for; by default one that has ended.
    qint64 pid = 0;
    // Answers to alerts, in order; an alert with no answer left fails the test.
    std::deque<int> answers;
    // UUIDs to hand out before random ones.
    std::deque<QString> uuids;
    std::vector<Alert> alerts;
    std::function<void()> beforeCopy;
};

// The pid of a child that has already ended and been collected.
qint64 endedProcessId();

} // namespace berthline::test
