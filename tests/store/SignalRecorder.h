#pragma once

#include "store/PortStore.h"

#include <memory>
#include <mutex>
#include <vector>

namespace berthline::test {

// Wraps the real kill(2) for the store: every call is recorded, and a call for
// a process id above 0 is passed on, so children really receive the signal.
// A call for 0 or below is recorded and never passed on, whatever the store
// does: such a call is a test failure, not an accident on the machine.
class SignalRecorder {
public:
    struct Call {
        std::int32_t pid = 0;
        int signal = 0;
        bool operator==(const Call&) const = default;
    };

    SignalSender sender() const;
    std::vector<Call> calls() const;

private:
    struct State {
        std::mutex callsLock;
        std::vector<Call> calls;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace berthline::test
