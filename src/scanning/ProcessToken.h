#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace berthline {

// A 128-bit identifier for one command run, in UUID form: random, and unique
// for the life of the process even when no randomness can be had.
struct ProcessToken {
    std::array<std::uint8_t, 16> bytes{};

    static ProcessToken make();
    std::string toString() const; // UUID text form
    bool operator==(const ProcessToken&) const = default;
};

struct ProcessTokenHash {
    std::size_t operator()(const ProcessToken& t) const noexcept;
};

} // namespace berthline
