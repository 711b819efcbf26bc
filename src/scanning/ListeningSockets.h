#pragma once

#include "scanning/ParsedPort.h"
#include "scanning/ProcessRunner.h"
#include "scanning/ToolPaths.h"

#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

namespace berthline {

// Ports development servers live on; well-known and dynamic ports are left out.
inline constexpr std::uint16_t kLowestServerPort = 1024;
inline constexpr std::uint16_t kHighestServerPort = 49151;

inline constexpr bool isServerPort(std::uint16_t port) {
    return port >= kLowestServerPort && port <= kHighestServerPort;
}

// Which listening ports a listing keeps: the server range, as the panel shows
// it, or every port (for a full account of what listens, with the reasons
// the panel leaves some out).
enum class PortScope { ServerPorts, AllPorts };

// Time limit of the listing command, in seconds.
inline constexpr double kListingTimeoutSeconds = 10.0;

// The rules every socket listing goes through, whatever read the sockets:
// sockets are added in the listing's order; ports outside the scope are
// dropped (with a debug line), the first socket seen on a port wins, and the
// records come out sorted by port.
class ListingCollector {
public:
    explicit ListingCollector(PortScope scope = PortScope::ServerPorts)
        : _scope(scope) {}
    void add(std::uint16_t port, std::int32_t pid, std::string_view processName);
    std::vector<ParsedPort> finish();

private:
    PortScope _scope;
    std::vector<ParsedPort> _ports;
    std::bitset<65536> _seen;
};

// Turns lsof's listening-socket table into one record per port in `scope`,
// sorted by port. Never fails: lines that do not fit are skipped. Command
// names come back from lsof's escapes ("sp\x20ace" is "sp ace"); bytes that
// are not UTF-8 become U+FFFD.
std::vector<ParsedPort> parseListeningSockets(std::string_view output,
                                              PortScope scope = PortScope::ServerPorts);

// Arguments of the listing: TCP sockets in LISTEN state, numeric addresses and ports.
std::vector<std::string> listingArguments();

// lsof's environment for every run: a UTF-8 character type, so that names
// in UTF-8 come through as they are whatever the user's locale, and bytes
// that are not UTF-8 come as "\xNN" escapes (which survive decoding as text
// and decodeLsofEscapes turns back into the bytes) instead of raw.
EnvironmentOverrides lsofEnvironment();

// Runs the listing command. lsof exits 1 with no output when no socket
// matches (and may add warnings on standard error on any run); that case is
// an empty, successful listing. Everything else fails as the runner says.
CommandResult runListingCommand(const ToolPaths& tools, double timeoutSeconds,
                                std::stop_token stop = {});

// True when standard-error text holds only lsof's warnings ("lsof: WARNING: ..."
// and their indented continuation lines), or nothing.
bool holdsOnlyLsofWarnings(std::string_view errorText);

} // namespace berthline
