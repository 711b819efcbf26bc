#pragma once

#include "scanning/ListeningSockets.h"
#include "support/TestProcesses.h"

#include <optional>

namespace berthline::test {

// A listener on a port the scanner lists. The kernel picks ephemeral ports
// from a range (32768-60999 by default) that reaches past the highest port
// the scanner accepts, so start again until the port is in range; the
// listeners started in vain are stopped as they go.
template <typename Start>
std::optional<Listener> startListenerInRange(Start start) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::optional<Listener> listener = start();
        if (!listener) {
            return std::nullopt;
        }
        if (listener->port >= kLowestServerPort && listener->port <= kHighestServerPort) {
            return listener;
        }
    }
    return std::nullopt;
}

} // namespace berthline::test
