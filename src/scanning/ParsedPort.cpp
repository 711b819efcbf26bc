/*
 * Formats a port record as text, its process name quoted with inner quotes escaped.
 */
#include "scanning/ParsedPort.h"

#include <iomanip>
#include <ostream>

namespace berthline {

void PrintTo(const ParsedPort& port, std::ostream* os) {
    *os << "ParsedPort{port=" << port.port << ", pid=" << port.pid
        << ", processName=" << std::quoted(port.processName) << "}";
}

} // namespace berthline
