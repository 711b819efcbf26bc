#include "scanning/ProcessToken.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <sys/random.h>

namespace berthline {

ProcessToken ProcessToken::make() {
    ProcessToken token;
    size_t filled = 0;
    while (filled < token.bytes.size()) {
        ssize_t n = ::getrandom(token.bytes.data() + filled, token.bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        filled += static_cast<size_t>(n);
    }
    // The last six bytes carry a sequence number of this process, so that no
    // two tokens are ever the same, whatever the entropy source did (seccomp
    // can make getrandom fail, and then every token would be all zeros).
    static std::atomic<std::uint64_t> sequence{0};
    std::uint64_t number = sequence.fetch_add(1, std::memory_order_relaxed);
    for (size_t i = token.bytes.size(); i-- > 10;) {
        token.bytes[i] = static_cast<std::uint8_t>(number & 0xFF);
        number >>= 8;
    }
    // Version 4, variant 1, as in any random UUID.
    token.bytes[6] = static_cast<std::uint8_t>((token.bytes[6] & 0x0F) | 0x40);
    token.bytes[8] = static_cast<std::uint8_t>((token.bytes[8] & 0x3F) | 0x80);
    return token;
}

std::string ProcessToken::toString() const {
    char text[37];
    const auto& b = bytes;
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

std::size_t ProcessTokenHash::operator()(const ProcessToken& t) const noexcept {
    std::size_t h = 0;
    for (auto byte : t.bytes) {
        h = h * 131 + byte;
    }
    return h;
}

} // namespace berthline
