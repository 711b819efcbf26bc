/*
 * Hands out a sending function that shares one locked state with the recorder, so signals sent
 * through it appear in the snapshots returned here.
 */
#include "store/SignalRecorder.h"

namespace berthline::test {

ListedSignalSender SignalRecorder::sender() const {
    return [state = _state](const ActivePort& entry, int signal) {
        const ListedSignalResult result =
            entry.pid <= 0 ? ListedSignalResult::Refused : signalListedProcess(entry, signal);
        // The signal is sent before the lock is taken, and both lists grow together, so equal
        // indexes mean the same call.
        std::lock_guard lock(state->callsLock);
        state->calls.push_back(Call{entry.pid, signal});
        state->results.push_back(result);
        return result;
    };
}

std::vector<SignalRecorder::Call> SignalRecorder::calls() const {
    std::lock_guard lock(_state->callsLock);
    return _state->calls;
}

std::vector<ListedSignalResult> SignalRecorder::results() const {
    std::lock_guard lock(_state->callsLock);
    return _state->results;
}

} // namespace berthline::test
