#pragma once

#include "store/PortStore.h"

#include <memory>
#include <mutex>
#include <vector>

namespace berthline::test {

// Wraps the store's signalling: every call is recorded with the entry's pid,
// and a call for a pid above 0 is passed on to the real check and signal
// (signalListedProcess), so listed children really receive it and others are
// really refused. A call for 0 or below is recorded and never passed on,
// whatever the store does: such a call is a test failure, not an accident on
// the machine.
class SignalRecorder {
public:
    struct Call {
        std::int32_t pid = 0;
        int signal = 0;
        bool operator==(const Call&) const = default;
    };

    ListedSignalSender sender() const;
    std::vector<Call> calls() const;
    // What the passed-on calls came to, in order.
    std::vector<ListedSignalResult> results() const;

private:
    struct State {
        std::mutex callsLock;
        std::vector<Call> calls;
        std::vector<ListedSignalResult> results;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace berthline::test
