#pragma once

#include <QList>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>

namespace berthline {

// The timeline of one onboarding view, on real-time timers: the view calls
// appear() and disappear() and animates whatever the flags below say.
//
// First showing in the process: after 0.25 s the canvas shows and the sample
// addresses are revealed one by one at their delays; 1.7 s later they are
// dismissed and headline, pitch and buttons are due (the view delays their
// entrances). A later showing, by this or any other view, goes straight to
// the end state without the addresses. Disappearing before the canvas showed
// leaves the sequence unplayed; disappearing while the addresses show
// dismisses them at once.
class OnboardingSequence : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool contentReady READ contentReady NOTIFY changed)
    Q_PROPERTY(bool sequenceStarted READ sequenceStarted NOTIFY changed)
    Q_PROPERTY(QList<bool> portVisible READ portVisible NOTIFY changed)
    Q_PROPERTY(bool portsGone READ portsGone NOTIFY changed)
    Q_PROPERTY(bool titleVisible READ titleVisible NOTIFY changed)
    Q_PROPERTY(bool subtitleVisible READ subtitleVisible NOTIFY changed)
    Q_PROPERTY(bool buttonsVisible READ buttonsVisible NOTIFY changed)
    // False while the end state is set at once: nothing animates then. It
    // has a signal of its own, so that whatever it disables is disabled
    // before the other flags change.
    Q_PROPERTY(bool animated READ animated NOTIFY animatedChanged)

public:
    static constexpr int portCount = 8;
    static constexpr int startDelayMs = 250;
    static constexpr int dismissDelayMs = 1700;
    // From the start of the sequence, in index order.
    static constexpr std::array<int, portCount> revealDelaysMs = {50,  250, 420, 560,
                                                                  670, 750, 810, 860};

    explicit OnboardingSequence(QObject* parent = nullptr);

    bool contentReady() const { return _contentReady; }
    bool sequenceStarted() const { return _sequenceStarted; }
    QList<bool> portVisible() const { return _portVisible; }
    bool portsGone() const { return _portsGone; }
    bool titleVisible() const { return _titleVisible; }
    bool subtitleVisible() const { return _subtitleVisible; }
    bool buttonsVisible() const { return _buttonsVisible; }
    bool animated() const { return _animated; }

    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

signals:
    void changed();
    void animatedChanged();

private:
    void start();
    void reveal(int index);
    void dismissPorts();

    bool _contentReady = false;
    bool _sequenceStarted = false;
    QList<bool> _portVisible = QList<bool>(portCount, false);
    bool _portsGone = false;
    bool _titleVisible = false;
    bool _subtitleVisible = false;
    bool _buttonsVisible = false;
    bool _animated = true;

    QTimer _startDelay;
    QTimer _dismissDelay;
    std::array<QTimer, portCount> _revealTimers;
};

} // namespace berthline
