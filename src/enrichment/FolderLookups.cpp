/*
 * Keeps account of look-ups left behind in folders that stopped answering, so that new ones are
 * refused early. The header's run() calls admit() before it starts a thread and hold() when it
 * gives up waiting; the late thread calls release() once its work returns. That state sits behind
 * one mutex, in a State shared with the threads.
 */
#include "enrichment/FolderLookups.h"

namespace berthline {

const char* describe(FolderAnswer answer) {
    switch (answer) {
    case FolderAnswer::Answered:
        return "answered";
    case FolderAnswer::MissedDeadline:
        return "did not answer in time";
    case FolderAnswer::StillHung:
        return "has not answered an earlier look-up yet";
    case FolderAnswer::Stopped:
        return "was left when the scan stopped";
    case FolderAnswer::NoThread:
        return "could not be looked at (no thread to spare)";
    }
    return "";
}

FolderLookups& FolderLookups::shared() {
    // Never destroyed: a thread stuck in the kernel may return after exit
    // has begun, and must still find its state.
    static FolderLookups* lookups = new FolderLookups();
    return *lookups;
}

FolderLookups::FolderLookups(std::size_t maxStuck)
    : _state(std::make_shared<State>()) {
    _state->maxStuck = maxStuck;
}

// The caller already holds the lock, as run() does. Two look-ups in one folder add it twice, so it
// stays hung until both return.
void FolderLookups::State::hold(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        hung.insert(folder);
    }
    ++stuck;
}

void FolderLookups::State::release(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        // Erases one entry by iterator; erasing by value would drop other look-ups' entries too.
        if (auto it = hung.find(folder); it != hung.end()) {
            hung.erase(it);
        }
    }
    if (stuck > 0) {
        --stuck;
    }
}

FolderAnswer FolderLookups::admit(const std::vector<std::string>& folders) const {
    std::lock_guard lock(_state->lock);
    for (const std::string& folder : folders) {
        if (_state->hung.count(folder) != 0) {
            return FolderAnswer::StillHung;
        }
    }
    if (_state->stuck >= _state->maxStuck) {
        return FolderAnswer::NoThread;
    }
    // Means only that run() may start a thread.
    return FolderAnswer::Answered;
}

bool FolderLookups::isHung(const std::string& folder) const {
    std::lock_guard lock(_state->lock);
    return _state->hung.count(folder) != 0;
}

std::size_t FolderLookups::stuckCount() const {
    std::lock_guard lock(_state->lock);
    return _state->stuck;
}

} // namespace berthline
