// Any bytes into the listening-socket parser: no crash, and what comes out
// is sorted by port, one record per port, every port in the server range.
#include "scanning/ListeningSockets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace berthline;
    const auto ports =
        parseListeningSockets(std::string_view(reinterpret_cast<const char*>(data), size));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].port < kLowestServerPort || ports[i].port > kHighestServerPort) {
            __builtin_trap();
        }
        if (i > 0 && ports[i - 1].port >= ports[i].port) {
            __builtin_trap();
        }
        if (ports[i].processName.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
