#include "store/SignalRecorder.h"

#include <csignal>

namespace berthline::test {

SignalSender SignalRecorder::sender() const {
    return [state = _state](std::int32_t pid, int signal) {
        {
            std::lock_guard lock(state->callsLock);
            state->calls.push_back(Call{pid, signal});
        }
        if (pid <= 0) {
            return -1;
        }
        return ::kill(pid, signal);
    };
}

std::vector<SignalRecorder::Call> SignalRecorder::calls() const {
    std::lock_guard lock(_state->callsLock);
    return _state->calls;
}

} // namespace berthline::test
