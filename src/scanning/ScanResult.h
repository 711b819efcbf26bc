/*
 * Holds a scan's outcome as a variant of Success or Failure, so diagnostics and an error are never
 * present together. Results are built through success() and failure(), as the constructor is
 * private; readers branch on isSuccess() or on a null pointer from asSuccess() and asFailure(),
 * while entries() serves both cases.
 */
#pragma once

#include "scanning/ActivePort.h"
#include "scanning/ScanDiagnostics.h"
#include "scanning/ScanError.h"

#include <variant>
#include <vector>

namespace berthline {

// The outcome of one scan: entries with diagnostics, or an error with a list
// (always empty from the live scanner; other scanners may return partial lists).
class ScanResult {
public:
    struct Success {
        std::vector<ActivePort> entries;
        ScanDiagnostics diagnostics;
        bool operator==(const Success&) const = default;
    };
    struct Failure {
        ScanError error;
        std::vector<ActivePort> entries;
        bool operator==(const Failure&) const = default;
    };

    static ScanResult success(std::vector<ActivePort> entries, ScanDiagnostics diagnostics) {
        return ScanResult(Success{std::move(entries), std::move(diagnostics)});
    }
    static ScanResult failure(ScanError error, std::vector<ActivePort> entries = {}) {
        return ScanResult(Failure{std::move(error), std::move(entries)});
    }

    bool isSuccess() const { return std::holds_alternative<Success>(_value); }
    // The pointer leads into this object, so it must not be used after the result is destroyed or
    // assigned.
    const Success* asSuccess() const { return std::get_if<Success>(&_value); }
    const Failure* asFailure() const { return std::get_if<Failure>(&_value); }

    // Refers to the list of whichever case is held; copy it if it must outlive the result.
    const std::vector<ActivePort>& entries() const {
        return isSuccess() ? std::get<Success>(_value).entries : std::get<Failure>(_value).entries;
    }

    bool operator==(const ScanResult&) const = default;

private:
    explicit ScanResult(std::variant<Success, Failure> value)
        : _value(std::move(value)) {}
    std::variant<Success, Failure> _value;
};

} // namespace berthline
