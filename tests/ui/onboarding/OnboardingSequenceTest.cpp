// The onboarding's timeline without any rendering: what a view is told to
// show, and when.

#include "ui/onboarding/OnboardingSequence.h"
#include "ui/onboarding/OnboardingSession.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using berthline::OnboardingSequence;
using berthline::OnboardingSession;

// The cases run on the sequence's real delays. Upper limits are generous timeouts, while exact
// checks use lower bounds, so a slow machine that fires timers late does not fail them.
class OnboardingSequenceTest : public QObject {
    Q_OBJECT

private slots:
    // The played flag is shared by all OnboardingSession objects in the process. Without this
    // reset, one case's full run would make the next case go straight to the end state.
    void init() { OnboardingSession::resetForTesting(); }

    void firstShowingRevealsInOrderThenDismisses() {
        OnboardingSequence sequence;
        QElapsedTimer clock;
        QList<int> order;
        qint64 readyAt = -1;
        QList<qint64> revealedAt;
        // The signal carries no detail, so each call looks for what is new: the first time the
        // content is ready, and each index not yet in `order`.
        connect(&sequence, &OnboardingSequence::changed, this, [&] {
            if (sequence.contentReady() && readyAt < 0) {
                readyAt = clock.elapsed();
            }
            for (int i = 0; i < OnboardingSequence::portCount; ++i) {
                if (sequence.portVisible().at(i) && !order.contains(i)) {
                    order.append(i);
                    revealedAt.append(clock.elapsed());
                }
            }
        });
        // Started before appear(), so that readyAt includes the whole start delay.
        clock.start();
        sequence.appear();
        QVERIFY(!sequence.contentReady());
        QTRY_VERIFY_WITH_TIMEOUT(sequence.portsGone(), 5000);

        QVERIFY2(readyAt >= OnboardingSequence::startDelayMs, qPrintable(QString::number(readyAt)));
        QCOMPARE(order, QList<int>({0, 1, 2, 3, 4, 5, 6, 7}));
        for (int i = 0; i < OnboardingSequence::portCount; ++i) {
            // Reveal delays count from the moment the content became ready, not from appear().
            QVERIFY(revealedAt.at(i) >= readyAt + OnboardingSequence::revealDelaysMs[i]);
        }
        QVERIFY(clock.elapsed() >= readyAt + OnboardingSequence::dismissDelayMs);
        QVERIFY(sequence.titleVisible() && sequence.subtitleVisible() && sequence.buttonsVisible());
        QVERIFY(OnboardingSession().hasPlayedSequence());
    }

    void laterShowingGoesToTheEndStateWithoutAnimation() {
        OnboardingSession().setHasPlayedSequence(true);
        OnboardingSequence sequence;
        // Whatever reacts to the flags must already see animations off.
        QList<bool> animatedWhenChanged;
        connect(&sequence, &OnboardingSequence::changed, this,
                [&] { animatedWhenChanged.append(sequence.animated()); });
        sequence.appear();
        // Exactly one signal, sent before appear() returns and with animations off; the next line
        // expects them to be on again afterwards.
        QCOMPARE(animatedWhenChanged, QList<bool>{false});
        QVERIFY(sequence.animated());
        QVERIFY(sequence.contentReady());
        QVERIFY(sequence.titleVisible() && sequence.subtitleVisible() && sequence.buttonsVisible());
        // Leaves time for a reveal to show up, should one have been scheduled by mistake.
        QTest::qWait(300);
        QCOMPARE(sequence.portVisible(), QList<bool>(OnboardingSequence::portCount, false));
        QVERIFY(!sequence.portsGone());
    }

    void disappearingBeforeTheStartLeavesItUnplayed() {
        OnboardingSequence sequence;
        sequence.appear();
        QTest::qWait(50);
        sequence.disappear();
        // Counted from appear(), this ends 50 + 150 = 200 ms after the start was due, so a start
        // that was not cancelled would show.
        QTest::qWait(OnboardingSequence::startDelayMs + 150);
        QVERIFY(!sequence.contentReady());
        QVERIFY(!sequence.sequenceStarted());
        QVERIFY(!OnboardingSession().hasPlayedSequence());
    }

    void disappearingWhileAddressesShowDismissesThemAtOnce() {
        OnboardingSequence sequence;
        sequence.appear();
        QTRY_VERIFY_WITH_TIMEOUT(sequence.portVisible().at(0), 3000);
        sequence.disappear();
        // Checked without waiting: disappear() has to dismiss the addresses before it returns.
        QVERIFY(sequence.portsGone());
        QVERIFY(sequence.titleVisible());
        // Appearing again does not start a second run on the same view.
        sequence.appear();
        QTRY_VERIFY_WITH_TIMEOUT(sequence.portVisible().at(7), 3000);
        QVERIFY(sequence.sequenceStarted());
    }

    void appearingTwiceStartsOneRun() {
        OnboardingSequence sequence;
        // Attached before the first appear(), since the count below includes the start. A second
        // run would add signals of its own.
        QSignalSpy changes(&sequence, &OnboardingSequence::changed);
        sequence.appear();
        QTest::qWait(100);
        sequence.appear();
        QTRY_VERIFY_WITH_TIMEOUT(sequence.portsGone(), 5000);
        // One start, eight reveals, one dismissal.
        QCOMPARE(changes.count(), 10);
    }
};

// Timers and signals need only an event loop, so the test runs without a display.
QTEST_GUILESS_MAIN(OnboardingSequenceTest)
#include "OnboardingSequenceTest.moc"
