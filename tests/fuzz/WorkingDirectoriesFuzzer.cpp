// Any bytes into the lsof field-output parser: no crash, and every directory
// it keeps is an absolute path without a line break and is no lsof reason.
#include "enrichment/WorkingDirectories.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace berthline;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [pid, directory] : parseWorkingDirectories(text)) {
        (void)pid;
        if (directory.empty() || directory.front() != '/' ||
            directory.find('\n') != std::string::npos || isUnreadableLinkName(directory)) {
            __builtin_trap();
        }
    }
    return 0;
}
