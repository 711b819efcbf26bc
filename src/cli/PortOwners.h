#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace berthline {

// The users whose sockets listen on `port`, from the text of /proc/net/tcp or
// /proc/net/tcp6 (a header line, then one line per socket). Lines that do not
// fit are skipped.
std::set<uid_t> parseListeningPortOwners(std::string_view text, std::uint16_t port);

// The same from this network namespace's two tables. The kernel names every
// listener's user there, also where the listening process itself cannot be
// seen (another user's /proc entries are closed to us, and lsof leaves such
// processes out), so either scan source can say who holds a port.
std::set<uid_t> listeningPortOwners(std::uint16_t port, const std::string& procRoot = "/proc");

// Whether a port's sockets belong only to users other than this process's
// (never for root, whose scan sees every process).
bool heldByAnotherUser(std::uint16_t port);

// Whether the process `pid` runs as another user than this process (so it
// cannot be signalled from here); false when that cannot be read or this
// process is root.
bool processOfAnotherUser(pid_t pid);

} // namespace berthline
