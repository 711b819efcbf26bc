#include "ui/onboarding/Scrambler.h"

namespace berthline {

Scrambler::Scrambler(QObject* parent)
    : QObject(parent) {
    // A precise timer on the monotonic clock: 14 steps of 40 ms should take
    // 0.56 s, not drift by the coarse timer's 5 % slack each step.
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(stepIntervalMs);
    connect(&_timer, &QTimer::timeout, this, &Scrambler::advance);
}

void Scrambler::setTarget(const QString& target) {
    if (target == _target) {
        return;
    }
    _target = target;
    emit targetChanged();
}

void Scrambler::start() {
    const bool wasRunning = _timer.isActive();
    _timer.stop();
    ++_run;
    const bool stepChanged = _step != 0;
    const QString text = scrambled(_target, 0.0, _draw);
    const bool textChanged = text != _displayed;
    _step = 0;
    _displayed = text;
    _timer.start();
    if (stepChanged) {
        emit this->stepChanged();
    }
    if (textChanged) {
        emit displayedChanged();
    }
    if (!wasRunning) {
        emit runningChanged();
    }
}

void Scrambler::cancel() {
    if (!_timer.isActive()) {
        return;
    }
    _timer.stop();
    ++_run;
    emit runningChanged();
}

void Scrambler::advance() {
    if (!_timer.isActive()) {
        return;
    }
    // The state is complete before anyone hears of it, and a listener that
    // starts or cancels a scramble ends the reports of this step.
    const quint64 run = _run;
    _step += 1;
    const bool last = _step >= stepCount;
    if (last) {
        _timer.stop();
    }
    // The last step shows the target exactly, not a recomputation of it.
    const QString text = last ? _target : scrambled(_target, double(_step) / stepCount, _draw);
    const bool textChanged = text != _displayed;
    _displayed = text;
    if (textChanged) {
        emit displayedChanged();
    }
    if (run != _run) {
        return;
    }
    emit stepChanged();
    if (!last || run != _run) {
        return;
    }
    emit runningChanged();
    emit finished();
}

} // namespace berthline
