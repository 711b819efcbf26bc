#include "cli/ServerTarget.h"

#include "enrichment/HiddenServers.h"
#include "scanning/TextParsing.h"

#include <algorithm>
#include <cctype>
#include <charconv>

// The servers an argument names: a port in its written forms, a range, a
// project, or a stored form of the hidden servers.

namespace berthline {

namespace {

std::optional<std::uint16_t> parsePortDigits(std::string_view text) {
    if (!allDigits(text)) {
        return std::nullopt;
    }
    auto port = parseUInt16(text);
    if (!port || *port == 0) {
        return std::nullopt;
    }
    return port;
}

// The host parts that name this machine's listeners as `ss` and `lsof` print
// them: the loopback names, and the wildcard addresses a server binds to.
bool isLocalHost(std::string_view host) {
    for (std::string_view local : {"", "localhost", "127.0.0.1", "[::1]", "0.0.0.0", "[::]", "*"}) {
        if (host == local) {
            return true;
        }
    }
    return false;
}

} // namespace

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

TargetParse parseServerTarget(std::string_view word) {
    const std::string typed(word);
    auto fail = [&](const char* why) {
        return TargetParse{std::nullopt, "'" + typed + "' " + why};
    };
    auto port = [&](std::uint16_t number) {
        return TargetParse{ServerTarget{ServerTarget::Kind::Port, number, number, {}, typed}, {}};
    };
    constexpr const char* kNotAPort = "is not a port number (1-65535)";
    constexpr const char* kNotTcp = "is not a TCP port";

    std::string_view text = word;
    // The address as `list` prints it: http://localhost:3000, with or
    // without a path after it.
    bool address = false;
    for (std::string_view scheme : {"http://", "https://"}) {
        if (text.starts_with(scheme)) {
            text.remove_prefix(scheme.size());
            text = text.substr(0, text.find('/'));
            address = true;
        }
    }
    if (!address) {
        // lsof's tcp:3000 and fuser's 3000/tcp.
        if (text.starts_with("udp:") || text.ends_with("/udp")) {
            return fail(kNotTcp);
        }
        if (text.starts_with("tcp:")) {
            text.remove_prefix(4);
        } else if (text.ends_with("/tcp")) {
            text.remove_suffix(4);
        }
    }
    if (const size_t colon = text.rfind(':'); colon != text.npos) {
        if (!isLocalHost(text.substr(0, colon))) {
            return fail("is not a port on this machine");
        }
        const auto number = parsePortDigits(text.substr(colon + 1));
        return number ? port(*number) : fail(kNotAPort);
    }
    if (allDigits(text)) {
        const auto number = parsePortDigits(text);
        return number ? port(*number) : fail(kNotAPort);
    }
    if (address || text.size() != word.size()) {
        return fail(kNotAPort);
    }
    if (const size_t dash = text.find('-');
        dash != text.npos && allDigits(text.substr(0, dash)) && allDigits(text.substr(dash + 1))) {
        const auto low = parsePortDigits(text.substr(0, dash));
        const auto high = parsePortDigits(text.substr(dash + 1));
        if (!low || !high || *low > *high) {
            return fail("is not a port range (FIRST-LAST, from 1 to 65535)");
        }
        return TargetParse{ServerTarget{ServerTarget::Kind::Range, *low, *high, {}, typed}, {}};
    }
    if (text.size() > 1 && (text.front() == '+' || text.front() == '-') &&
        allDigits(text.substr(1))) {
        return fail(kNotAPort);
    }
    // A project's name is its folder's name.
    if (text.empty() || text == "." || text == ".." || text.find_first_of("/:[]") != text.npos) {
        return fail("is not a port, port range or project name");
    }
    return TargetParse{ServerTarget{ServerTarget::Kind::Project, 0, 0, typed, typed}, {}};
}

TargetParse parseHiddenTarget(std::string_view word) {
    // The setting's own forms, which also name a project whose name reads
    // as a port ("project:3000") or holds a colon.
    if (word.starts_with("port:") || word.starts_with("project:")) {
        const auto item = HiddenServer::parse(word);
        if (!item) {
            return TargetParse{std::nullopt, "'" + std::string(word) +
                                                 "' is not a port number (1-65535) or project "
                                                 "name"};
        }
        if (item->kind == HiddenServer::Kind::Port) {
            return TargetParse{
                ServerTarget{
                    ServerTarget::Kind::Port, item->port, item->port, {}, std::string(word)},
                {}};
        }
        return TargetParse{
            ServerTarget{ServerTarget::Kind::Project, 0, 0, item->project, std::string(word)}, {}};
    }
    TargetParse parsed = parseServerTarget(word);
    if (parsed.target && parsed.target->kind == ServerTarget::Kind::Range) {
        // A range would be kept as the ports listed in it today, which is
        // not what it says; each port is named instead.
        return TargetParse{std::nullopt,
                           "'" + std::string(word) +
                               "' is a port range; hide and unhide take single ports"};
    }
    return parsed;
}

} // namespace berthline
