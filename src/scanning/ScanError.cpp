/*
 * Turns a ScanError into display text; a time-out has fixed wording and ignores `message`.
 */
#include "scanning/ScanError.h"

namespace berthline {

std::string ScanError::description() const {
    switch (kind) {
    case Kind::LsofTimeout:
        return "Port scan timed out";
    case Kind::LsofFailed:
        break;
    }
    return "Port scan failed: " + message;
}

} // namespace berthline
