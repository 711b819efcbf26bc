#pragma once

#include "ui/onboarding/ScrambleDraw.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace berthline {

// Runs the scramble of one piece of text: on start the text turns into random
// characters, then resolves from left to right, one more character per step,
// until it is the target again after the last step. `displayed` is empty
// until the first start; the owner shows the target while it is.
class Scrambler : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QString displayed READ displayed NOTIFY displayedChanged)
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)

public:
    static constexpr int stepCount = 14;
    static constexpr int stepIntervalMs = 40;

    explicit Scrambler(QObject* parent = nullptr);

    QString target() const { return _target; }
    void setTarget(const QString& target);
    QString displayed() const { return _displayed; }
    int step() const { return _step; }
    bool isRunning() const { return _timer.isActive(); }

    // Starts a scramble from fully scrambled, dropping one that runs.
    Q_INVOKABLE void start();
    // Stops a running scramble where it is; the text stays as it was.
    Q_INVOKABLE void cancel();

    // One step of the running scramble; the timer calls it every interval.
    // Does nothing when no scramble runs.
    void advance();

    // Replaces the random source, for repeatable tests.
    void setDraw(ScrambleDraw draw) { _draw = std::move(draw); }

signals:
    void targetChanged();
    void displayedChanged();
    void stepChanged();
    void runningChanged();
    // A scramble reached its last step and shows the target.
    void finished();

private:
    QString _target;
    QString _displayed;
    int _step = 0;
    // Counts starts and cancels, so a step can tell that it was overtaken.
    quint64 _run = 0;
    QTimer _timer;
    ScrambleDraw _draw;
};

} // namespace berthline
