#include "ui/onboarding/OnboardingSession.h"

namespace berthline {

namespace {
// Main thread only, like every view that reads it.
bool playedSequence = false;
} // namespace

OnboardingSession::OnboardingSession(QObject* parent)
    : QObject(parent) {}

bool OnboardingSession::hasPlayedSequence() const {
    return playedSequence;
}

void OnboardingSession::setHasPlayedSequence(bool played) {
    if (!played || playedSequence) {
        return;
    }
    playedSequence = true;
    emit hasPlayedSequenceChanged();
}

void OnboardingSession::resetForTesting() {
    playedSequence = false;
}

} // namespace berthline
