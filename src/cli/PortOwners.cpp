/*
 * Finds out which users hold a port or a process by reading /proc, to explain why a server cannot
 * be stopped from here. The listening sockets of the IPv4 and IPv6 tables are reduced to a set of
 * user ids, which is compared with this process's effective user.
 */
#include "cli/PortOwners.h"

#include "scanning/TextParsing.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace berthline {

namespace {

constexpr unsigned kTcpListen = 0x0A;

// The whole text must be a number: "0BB8" gives 3000, while "0BB8x", an empty text or an
// overflowing value gives none.
std::optional<unsigned> hexNumber(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || error != std::errc() || rest != end) {
        return std::nullopt;
    }
    return value;
}

std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

std::set<uid_t> parseListeningPortOwners(std::string_view text, std::uint16_t port) {
    std::set<uid_t> owners;
    bool header = true;
    for (std::string_view line : splitNonEmpty(text, '\n')) {
        if (header) {
            header = false;
            continue;
        }
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        const std::vector<std::string_view> fields = splitNonEmpty(line, ' ');
        if (fields.size() < 8) {
            continue;
        }
        const auto state = hexNumber(fields[3]);
        // The port follows the last colon and is in hex: "0100007F:0BB8" is port 3000. The uid, in
        // contrast, is decimal.
        const size_t colon = fields[1].rfind(':');
        if (!state || *state != kTcpListen || colon == std::string_view::npos) {
            continue;
        }
        const auto local = hexNumber(fields[1].substr(colon + 1));
        const auto uid = parseUInt64(fields[7]);
        // The upper bound keeps a number too large for uid_t from being cut down to some other
        // user's id.
        if (local && *local == port && uid && *uid <= static_cast<uid_t>(-1)) {
            owners.insert(static_cast<uid_t>(*uid));
        }
    }
    return owners;
}

std::set<uid_t> listeningPortOwners(std::uint16_t port, const std::string& procRoot) {
    std::set<uid_t> owners;
    // A table that cannot be opened reads as empty text and adds no owners.
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        owners.merge(parseListeningPortOwners(fileText(procRoot + table), port));
    }
    return owners;
}

bool heldByAnotherUser(std::uint16_t port) {
    if (::geteuid() == 0) {
        return false; // root's scan sees every process
    }
    const std::set<uid_t> owners = listeningPortOwners(port);
    // No listener at all gives false, and so does a port that this user shares with others.
    return !owners.empty() && owners.count(::geteuid()) == 0;
}

bool processOfAnotherUser(pid_t pid) {
    struct stat status {};
    // The owner of the process's /proc directory stands for its user. If the process has exited,
    // stat fails and the answer is false.
    if (pid <= 0 || ::geteuid() == 0 ||
        ::stat(("/proc/" + std::to_string(pid)).c_str(), &status) != 0) {
        return false;
    }
    return status.st_uid != ::geteuid();
}

} // namespace berthline
