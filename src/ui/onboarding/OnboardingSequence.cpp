#include "ui/onboarding/OnboardingSequence.h"

#include "ui/onboarding/OnboardingSession.h"

namespace berthline {

namespace {

void setUp(QTimer& timer, int intervalMs) {
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(intervalMs);
}

} // namespace

OnboardingSequence::OnboardingSequence(QObject* parent)
    : QObject(parent) {
    setUp(_startDelay, startDelayMs);
    connect(&_startDelay, &QTimer::timeout, this, &OnboardingSequence::start);
    setUp(_dismissDelay, dismissDelayMs);
    connect(&_dismissDelay, &QTimer::timeout, this, &OnboardingSequence::dismissPorts);
    for (int i = 0; i < portCount; ++i) {
        setUp(_revealTimers[i], revealDelaysMs[i]);
        connect(&_revealTimers[i], &QTimer::timeout, this, [this, i] { reveal(i); });
    }
}

void OnboardingSequence::appear() {
    if (OnboardingSession().hasPlayedSequence()) {
        // Shown before in this process: the end state at once. The sample
        // addresses stay hidden.
        _animated = false;
        emit animatedChanged();
        _contentReady = true;
        _titleVisible = true;
        _subtitleVisible = true;
        _buttonsVisible = true;
        emit changed();
        _animated = true;
        emit animatedChanged();
        return;
    }
    if (!_startDelay.isActive()) {
        _startDelay.start();
    }
}

void OnboardingSequence::disappear() {
    // Gone before the canvas showed: the sequence has not played.
    _startDelay.stop();
    // Gone while the addresses show: the wait ends early, not the sequence.
    if (_dismissDelay.isActive()) {
        _dismissDelay.stop();
        dismissPorts();
    }
}

void OnboardingSequence::start() {
    _contentReady = true;
    if (_sequenceStarted) {
        emit changed();
        return;
    }
    _sequenceStarted = true;
    OnboardingSession().setHasPlayedSequence(true);
    // The reveals run to their end even if the view disappears meanwhile.
    for (QTimer& timer : _revealTimers) {
        timer.start();
    }
    _dismissDelay.start();
    emit changed();
}

void OnboardingSequence::reveal(int index) {
    _portVisible[index] = true;
    emit changed();
}

void OnboardingSequence::dismissPorts() {
    _portsGone = true;
    // Issued together; the view delays each entrance in its animation.
    _titleVisible = true;
    _subtitleVisible = true;
    _buttonsVisible = true;
    emit changed();
}

} // namespace berthline
