// A launch of Berthline in miniature, run from inside a bundle: claims the
// single instance, makes the install offer as the program does, and then
// runs as the instance until asked to quit or for BERTHLINE_PROBE_SECONDS
// (default 20). Alerts are answered from BERTHLINE_PROBE_ANSWERS (button
// indexes, comma-separated; "Don't Move" when none is left). It appends
// lines to the file BERTHLINE_PROBE_LOG:
//   <pid>\t<what>\t<detail>
// with what = alert (detail: its message), secondary, handed-over,
// running (detail: the executable), show, quit, quit-ignored.

#include "app/LaunchInstallOffer.h"
#include "app/SingleInstance.h"
#include "desktop/AppIdentity.h"
#include "install/LinuxInstallPlatform.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <deque>

namespace {

void note(const char* what, const QString& detail = {}) {
    QFile log(qEnvironmentVariable("BERTHLINE_PROBE_LOG"));
    if (log.open(QIODevice::Append)) {
        log.write(QByteArray::number(QCoreApplication::applicationPid()) + '\t' + what + '\t' +
                  detail.toUtf8() + '\n');
    }
}

class AnsweringPlatform : public berthline::LinuxInstallPlatform {
public:
    AnsweringPlatform() {
        for (const QString& answer : qEnvironmentVariable("BERTHLINE_PROBE_ANSWERS")
                                         .split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            _answers.push_back(answer.toInt());
        }
    }
    int showAlert(const berthline::Alert& alert) override {
        note("alert", alert.message);
        if (_answers.empty()) {
            return 1;
        }
        const int answer = _answers.front();
        _answers.pop_front();
        return answer;
    }

private:
    std::deque<int> _answers;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    berthline::SingleInstance instance(QString::fromLatin1(berthline::kAppId));
    if (instance.claim() == berthline::SingleInstance::Role::Secondary) {
        note("secondary");
        return 0;
    }
    AnsweringPlatform platform;
    if (berthline::offerInstallAtLaunch(instance, platform) == berthline::InstallOutcome::Quit) {
        note("handed-over");
        instance.release();
        return 0;
    }
    note("running", QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    QObject::connect(&instance, &berthline::SingleInstance::showRequested, [] { note("show"); });
    // BERTHLINE_PROBE_IGNORE_QUIT plays a copy too old to know the request.
    const bool ignoreQuit = qEnvironmentVariableIsSet("BERTHLINE_PROBE_IGNORE_QUIT");
    QObject::connect(&instance, &berthline::SingleInstance::quitRequested, [ignoreQuit] {
        note(ignoreQuit ? "quit-ignored" : "quit");
        if (!ignoreQuit) {
            QCoreApplication::quit();
        }
    });
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("BERTHLINE_PROBE_SECONDS", &ok);
    QTimer::singleShot((ok ? seconds : 20) * 1000, &app, &QCoreApplication::quit);
    const int result = QCoreApplication::exec();
    instance.release();
    return result;
}
