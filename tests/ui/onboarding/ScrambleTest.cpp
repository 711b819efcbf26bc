// The scramble: the alphabet, the draw, the text at a given progress, and the
// steps from a trigger to the resolved text.

#include "ui/onboarding/ScrambleDraw.h"
#include "ui/onboarding/Scrambler.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

using berthline::scrambleAlphabet;
using berthline::scrambled;
using berthline::ScrambleDraw;
using berthline::Scrambler;

namespace {

const QString kAddress = QStringLiteral("localhost:3000");

// Every position from `from` on is either a kept separator or a character of
// the alphabet; returns the first offending position or -1.
qsizetype firstForeignPosition(const QString& shown, const QString& target, qsizetype from) {
    for (qsizetype i = from; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        const bool separator = c == u':' || c == u'/' || c == u'.';
        if (separator ? c != target.at(i) : !scrambleAlphabet().contains(c)) {
            return i;
        }
    }
    return -1;
}

} // namespace

class ScrambleTest : public QObject {
    Q_OBJECT

private slots:
    void alphabetIsTheThirtyEightCharacters() {
        QCOMPARE(scrambleAlphabet(), QStringLiteral("0123456789abcdefABCDEF!@#$%&*?<>{}[]|~"));
        QCOMPARE(scrambleAlphabet().size(), 38);
        // Built once and shared.
        QCOMPARE(&scrambleAlphabet(), &scrambleAlphabet());
    }

    void drawStaysInTheAlphabetAndReachesAllOfIt() {
        for (const quint32 seed : {1u, 42u, 4000000000u}) {
            ScrambleDraw draw(seed);
            QSet<QChar> seen;
            for (int i = 0; i < 20000; ++i) {
                const QChar c = draw.next();
                QVERIFY2(scrambleAlphabet().contains(c), qPrintable(QString(c)));
                seen.insert(c);
            }
            QCOMPARE(seen.size(), scrambleAlphabet().size());
        }
    }

    void drawIsRoughlyUniform() {
        // 38 000 draws: each character about 1000 times. A draw that favoured
        // the low residues, or skipped some, would leave this band.
        ScrambleDraw draw(7);
        QHash<QChar, int> counts;
        for (int i = 0; i < 38000; ++i) {
            ++counts[draw.next()];
        }
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            QVERIFY2(it.value() > 850 && it.value() < 1150,
                     qPrintable(QStringLiteral("%1: %2").arg(it.key()).arg(it.value())));
        }
    }

    void sameSeedSameDraws() {
        ScrambleDraw first(99);
        ScrambleDraw second(99);
        ScrambleDraw other(100);
        QString a, b, c;
        for (int i = 0; i < 64; ++i) {
            a += first.next();
            b += second.next();
            c += other.next();
        }
        QCOMPARE(a, b);
        QVERIFY(a != c);
    }

    void uniformCoversSmallBounds() {
        ScrambleDraw draw(5);
        for (const quint32 bound : {1u, 2u, 3u, 38u, 1000u}) {
            QSet<quint32> seen;
            for (int i = 0; i < 20000; ++i) {
                const quint32 value = draw.uniform(bound);
                QVERIFY(value < bound);
                seen.insert(value);
            }
            QCOMPARE(quint32(seen.size()), bound);
        }
    }

    void scrambledText_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<double>("progress");
        // The first `kept` characters must be the target's; after them only
        // separators may be; the result has `length` characters.
        QTest::addColumn<int>("kept");

        QTest::newRow("address, nothing fixed") << kAddress << 0.0 << 0;
        QTest::newRow("address, 5 of 14") << kAddress << 5.0 / 14 << 5;
        QTest::newRow("address, 13 of 14") << kAddress << 13.0 / 14 << 13;
        QTest::newRow("address, all") << kAddress << 1.0 << 14;
        QTest::newRow("half of 3 truncates to 1") << QStringLiteral("abc") << 0.5 << 1;
        QTest::newRow("separators") << QStringLiteral("a/b.c:d") << 0.0 << 0;
        QTest::newRow("spaces") << QStringLiteral("dev servers here") << 0.0 << 0;
        QTest::newRow("empty") << QString() << 0.0 << 0;
        QTest::newRow("empty, done") << QString() << 1.0 << 0;
    }

    void scrambledText() {
        QFETCH(QString, target);
        QFETCH(double, progress);
        QFETCH(int, kept);

        ScrambleDraw draw(11);
        // Many draws: a rule that held by luck once would fail among them.
        for (int round = 0; round < 200; ++round) {
            const QString shown = scrambled(target, progress, draw);
            QCOMPARE(shown.size(), target.size());
            QCOMPARE(shown.left(kept), target.left(kept));
            QCOMPARE(firstForeignPosition(shown, target, kept), qsizetype(-1));
            for (qsizetype i = kept; i < target.size(); ++i) {
                const QChar c = target.at(i);
                if (c == u':' || c == u'/' || c == u'.') {
                    QCOMPARE(shown.at(i), c);
                }
                // Spaces are replaced like letters: no space is in the alphabet.
                QVERIFY(shown.at(i) != u' ');
            }
        }
    }

    void scrambledCountsUserPerceivedCharacters() {
        // "e" with a combining accent is one position, drawn as one character.
        const QString target = QStringLiteral("e\u0301x:y");
        ScrambleDraw draw(3);
        const QString shown = scrambled(target, 0.0, draw);
        QCOMPARE(shown.size(), 4);
        QCOMPARE(shown.at(2), u':');
        // Half of four clusters keeps the accented letter and the x whole.
        QCOMPARE(scrambled(target, 0.5, draw).left(3), target.left(3));
    }

    void scrambleStartsFromTheTargetAndResolvesStepByStep() {
        Scrambler scrambler;
        scrambler.setDraw(ScrambleDraw(17));
        scrambler.setTarget(kAddress);
        // Before any trigger nothing is scrambled: the owner shows the target.
        QVERIFY(scrambler.displayed().isEmpty());
        QVERIFY(!scrambler.isRunning());

        scrambler.start();
        QVERIFY(scrambler.isRunning());
        QString shown = scrambler.displayed();
        QCOMPARE(shown.size(), kAddress.size());
        QCOMPARE(shown.at(9), u':');
        QCOMPARE(firstForeignPosition(shown, kAddress, 0), qsizetype(-1));

        for (int s = 1; s <= 13; ++s) {
            scrambler.advance();
            shown = scrambler.displayed();
            QCOMPARE(scrambler.step(), s);
            QCOMPARE(shown.left(s), kAddress.left(s));
            QCOMPARE(firstForeignPosition(shown, kAddress, s), qsizetype(-1));
        }
        QSignalSpy finished(&scrambler, &Scrambler::finished);
        scrambler.advance();
        QCOMPARE(scrambler.displayed(), kAddress);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!scrambler.isRunning());
        // A finished scramble stays resolved.
        scrambler.advance();
        QCOMPARE(scrambler.step(), 14);
        QCOMPARE(scrambler.displayed(), kAddress);
    }

    void firstStepsAreMostlyScrambled() {
        // With 13 random positions, a scramble that showed the target right
        // after the trigger would be caught here.
        Scrambler scrambler;
        scrambler.setTarget(kAddress);
        int differing = 0;
        for (int i = 0; i < 20; ++i) {
            scrambler.start();
            differing += scrambler.displayed() != kAddress ? 1 : 0;
        }
        QCOMPARE(differing, 20);
    }

    void retriggerCancelsTheRunningScramble() {
        Scrambler scrambler;
        scrambler.setTarget(kAddress);
        // Trigger again in the middle of the first run, at its fifth step.
        int stepsAfterRestart = -1;
        connect(&scrambler, &Scrambler::stepChanged, this, [&] {
            if (stepsAfterRestart >= 0) {
                ++stepsAfterRestart;
            } else if (scrambler.step() == 5) {
                stepsAfterRestart = 0;
                scrambler.start();
                QCOMPARE(scrambler.step(), 0);
                QVERIFY(scrambler.displayed().left(9) != kAddress.left(9));
            }
        });
        QSignalSpy finished(&scrambler, &Scrambler::finished);
        scrambler.start();
        QVERIFY(finished.wait(3000));
        // The reset to 0 and then exactly the 14 steps of the new run: the
        // first run took no further step.
        QCOMPARE(stepsAfterRestart, 15);
        QCOMPARE(scrambler.displayed(), kAddress);
        QTest::qWait(120);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(stepsAfterRestart, 15);
    }

    void cancelFreezesTheText() {
        Scrambler scrambler;
        scrambler.setTarget(kAddress);
        QString frozen;
        connect(&scrambler, &Scrambler::stepChanged, this, [&] {
            if (scrambler.step() == 3) {
                scrambler.cancel();
                frozen = scrambler.displayed();
            }
        });
        scrambler.start();
        QTRY_VERIFY_WITH_TIMEOUT(!frozen.isEmpty(), 2000);
        QVERIFY(!scrambler.isRunning());
        QVERIFY(frozen != kAddress);
        QTest::qWait(200);
        QCOMPARE(scrambler.step(), 3);
        QCOMPARE(scrambler.displayed(), frozen);
    }

    void emptyTargetStaysEmpty() {
        Scrambler scrambler;
        QSignalSpy changes(&scrambler, &Scrambler::displayedChanged);
        QSignalSpy finished(&scrambler, &Scrambler::finished);
        scrambler.start();
        QVERIFY(finished.wait(3000));
        QVERIFY(scrambler.displayed().isEmpty());
        QCOMPARE(changes.count(), 0);
    }
};

QTEST_GUILESS_MAIN(ScrambleTest)
#include "ScrambleTest.moc"
