#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace berthline {

// What the onboarding remembers for the life of the process, not across
// launches: whether its animated sequence has played. The flag is shared by
// every view and every QML engine in the process and is never cleared, so
// every later showing goes straight to the end state.
class OnboardingSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasPlayedSequence READ hasPlayedSequence WRITE setHasPlayedSequence NOTIFY
                   hasPlayedSequenceChanged)

public:
    explicit OnboardingSession(QObject* parent = nullptr);

    bool hasPlayedSequence() const;
    // Only ever sets the flag: a false is ignored.
    void setHasPlayedSequence(bool played);

    // Forgets that the sequence played. Tests only: the program never does.
    static void resetForTesting();

signals:
    void hasPlayedSequenceChanged();
};

} // namespace berthline
