// The onboarding's settings in the real settings file (under a temporary
// configuration folder), and the opener that opens only https addresses.

#include "ui/onboarding/OnboardingSettings.h"
#include "ui/onboarding/HttpsOpener.h"

#include "ui/platform/Platform.h"

#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <optional>

using berthline::OnboardingSettings;

namespace {

// Every test opens the file under these fixed names, so the path does not depend on the
// application's own name. The folder comes from XDG_CONFIG_HOME, so initTestCase has to run before
// the first call.
QSettings settingsFile() {
    return {QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Berthline"),
            QStringLiteral("Berthline")};
}

// Writes the bytes past QSettings, so a test can store text that QSettings itself would never
// write. The QFile flushes and closes on return. A failed QVERIFY here marks the test failed but
// leaves only this helper, not its caller.
void writeRaw(const QByteArray& contents) {
    const QString path = settingsFile().fileName();
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// Records what the desktop was asked to open instead of starting a browser.
// Catches what the opener hands to the panel's launcher, in place of a browser.
class UrlCatcher {
public:
    UrlCatcher() {
        // The handler holds this object's address. Its empty optional counts as success, which is
        // why the tests expect true from the opener while a catcher is in place.
        berthline::Platform::setOpenFunction([this](const QString& address) {
            opened.append(address);
            return std::optional<QString>();
        });
    }
    // Takes the handler out before `opened` goes; a later call would otherwise write into a
    // destroyed object.
    ~UrlCatcher() { berthline::Platform::setOpenFunction({}); }
    // A copy would record nothing, since the handler points at the original, and its destructor
    // would remove the original's handler.
    UrlCatcher(const UrlCatcher&) = delete;
    UrlCatcher& operator=(const UrlCatcher&) = delete;
    QStringList opened;
};

} // namespace

class OnboardingSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the other tests. A failure here skips them all, so init() cannot delete a
    // settings file outside the temporary folder.
    void initTestCase() {
        QVERIFY(_config.isValid());
        ::setenv("XDG_CONFIG_HOME", _config.path().toLocal8Bit().constData(), 1);
        QVERIFY(settingsFile().fileName().startsWith(_config.path()));
    }

    // Qt Test calls this before each test and each data row, so no row sees a value stored by the
    // one before. A missing file is fine: the result is ignored.
    void init() { QFile::remove(settingsFile().fileName()); }

    void absentMeansNotCompleted() {
        OnboardingSettings settings;
        QCOMPARE(settings.hasCompletedOnboarding(), false);
    }

    void completingPersistsAcrossInstances() {
        auto first = std::make_unique<OnboardingSettings>();
        QSignalSpy changed(first.get(), &OnboardingSettings::hasCompletedOnboardingChanged);
        first->completeOnboarding();
        QCOMPARE(first->hasCompletedOnboarding(), true);
        QCOMPARE(changed.count(), 1);
        // The first object goes before the value is read back, so a flag kept only in its memory
        // would not pass.
        first.reset();

        // A new launch reads it from the file.
        QCOMPARE(settingsFile().value(QStringLiteral("hasCompletedOnboarding")).toBool(), true);
        OnboardingSettings next;
        QCOMPARE(next.hasCompletedOnboarding(), true);
    }

    // Only "true" and "1" count as completed. A plain QVariant::toBool() would also accept "2" and
    // "yes please", and QSettings reads "true, true" as a list, so these rows pin a stricter
    // reading.
    void storedValues_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("completed");
        QTest::newRow("true") << QByteArray("hasCompletedOnboarding=true") << true;
        QTest::newRow("1") << QByteArray("hasCompletedOnboarding=1") << true;
        QTest::newRow("false") << QByteArray("hasCompletedOnboarding=false") << false;
        QTest::newRow("word") << QByteArray("hasCompletedOnboarding=yes please") << false;
        QTest::newRow("number") << QByteArray("hasCompletedOnboarding=2") << false;
        QTest::newRow("empty") << QByteArray("hasCompletedOnboarding=") << false;
        QTest::newRow("list") << QByteArray("hasCompletedOnboarding=true, true") << false;
        QTest::newRow("other key") << QByteArray("completed=true") << false;
    }

    void storedValues() {
        QFETCH(QByteArray, line);
        QFETCH(bool, completed);
        // QSettings keeps keys without a group under [General]. The line is written before the
        // object is made, so this tests the first read.
        writeRaw("[General]\n" + line + "\n");
        OnboardingSettings settings;
        QCOMPARE(settings.hasCompletedOnboarding(), completed);
    }

    void anEditWhileRunningIsSeen() {
        // The file exists from the start but lacks the flag, so the object begins at false and the
        // first edit is a real change.
        writeRaw("[General]\nrefreshInterval=5\n");
        OnboardingSettings settings;
        QSignalSpy changed(&settings, &OnboardingSettings::hasCompletedOnboardingChanged);
        // Another writer replaces the file, as QSettings does.
        {
            // The inner scope matters: the destructor of `other` writes the pending value to the
            // file.
            QSettings other = settingsFile();
            other.setValue(QStringLiteral("hasCompletedOnboarding"), true);
        }
        QTRY_COMPARE_WITH_TIMEOUT(settings.hasCompletedOnboarding(), true, 5000);
        QCOMPARE(changed.count(), 1);
        // And an edit in place by hand.
        writeRaw("[General]\nhasCompletedOnboarding=false\n");
        // This edit rewrites the file that replaced the first one, so the object must still notice
        // changes after a replacement.
        QTRY_COMPARE_WITH_TIMEOUT(settings.hasCompletedOnboarding(), false, 5000);
    }

    void followProfileAddress_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: absent
        QTest::addColumn<QString>("opened");  // empty: nothing opened
        QTest::newRow("absent: the default") << QVariant() << "https://x.com/berthline";
        QTest::newRow("another https profile")
            << QVariant(QStringLiteral("https://x.com/someone")) << "https://x.com/someone";
        QTest::newRow("upper-case scheme")
            << QVariant(QStringLiteral("HTTPS://x.com/someone")) << "https://x.com/someone";
        QTest::newRow("javascript") << QVariant(QStringLiteral("javascript:alert(1)")) << "";
        QTest::newRow("file") << QVariant(QStringLiteral("file:///etc/passwd")) << "";
        QTest::newRow("empty") << QVariant(QString()) << "";
        QTest::newRow("plain http") << QVariant(QStringLiteral("http://x.com/berthline")) << "";
        QTest::newRow("no host") << QVariant(QStringLiteral("https:///etc/passwd")) << "";
        QTest::newRow("relative") << QVariant(QStringLiteral("x.com/berthline")) << "";
        QTest::newRow("ftp") << QVariant(QStringLiteral("ftp://x.com/berthline")) << "";
        // A stored list is not one text and falls back to the default, while a stored empty text
        // opens nothing.
        QTest::newRow("not text: the default")
            << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")})
            << "https://x.com/berthline";
    }

    void followProfileAddress() {
        QFETCH(QVariant, stored);
        QFETCH(QString, opened);
        if (stored.isValid()) {
            // `file` ends with this block, so the value is stored before OnboardingSettings is
            // made.
            QSettings file = settingsFile();
            file.setValue(QStringLiteral("followProfileURL"), stored);
        }
        UrlCatcher catcher;
        OnboardingSettings settings;
        QCOMPARE(settings.openFollowProfile(), !opened.isEmpty());
        QCOMPARE(catcher.opened, opened.isEmpty() ? QStringList() : QStringList{opened});
    }

    void openerChecksTheAddressItself() {
        UrlCatcher catcher;
        QVERIFY(!berthline::openIfHttps(QStringLiteral("file:///etc/passwd")));
        QVERIFY(!berthline::openIfHttps(QStringLiteral("javascript:alert(document.cookie)")));
        QVERIFY(!berthline::openIfHttps(QString()));
        // A space inside the host makes the address invalid, while the spaces around the accepted
        // address below are trimmed before it is opened.
        QVERIFY(!berthline::openIfHttps(QStringLiteral("https://exa mple.com/")));
        QVERIFY(catcher.opened.isEmpty());
        QVERIFY(berthline::openIfHttps(QStringLiteral(" https://example.com/a?b=c ")));
        QCOMPARE(catcher.opened, QStringList{QStringLiteral("https://example.com/a?b=c")});
    }

private:
    // A member, so the folder lasts through all tests and is deleted with the test object.
    QTemporaryDir _config;
};

QTEST_MAIN(OnboardingSettingsTest)
#include "OnboardingSettingsTest.moc"
