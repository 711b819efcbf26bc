/*
 * Runs lsof to list listening TCP sockets and turns its table into port records. Running and
 * parsing do not call each other; the output text links them, and the fixed arguments and
 * environment give it the form the parser expects. Accepted rows go through a ListingCollector,
 * which applies the scope, the one-record-per-port rule and the final sort.
 */
#include "scanning/ListeningSockets.h"

#include "base/Logger.h"
#include "scanning/TextParsing.h"

#include <algorithm>

namespace berthline {

namespace {

// The listing's fields are separated by runs of blanks (tabs are not separators).
// Collects up to the first two fields and the last two, which is all the
// parser reads, and counts the rest.
struct LineFields {
    // Views into the scanned line, valid only while the listing's text lives.
    std::string_view first, second, nextToLast, last;
    size_t count = 0;
};

LineFields scanFields(std::string_view line) {
    LineFields f;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && line[i] == ' ') {
            ++i;
        }
        if (i >= n) {
            break;
        }
        size_t start = i;
        while (i < n && line[i] != ' ') {
            ++i;
        }
        std::string_view field = line.substr(start, i - start);
        if (f.count == 0) {
            f.first = field;
        } else if (f.count == 1) {
            f.second = field;
        }
        // Slides a window of two along the line, so it ends on the last two fields however many
        // there are.
        f.nextToLast = f.last;
        f.last = field;
        ++f.count;
    }
    return f;
}

// The command field without lsof's escapes, as text.
std::string commandName(std::string_view field) {
    if (field.find('\\') == std::string_view::npos) {
        return std::string(field);
    }
    // Unescaping can bring back bytes that are not UTF-8, so the lossy decoding has to come
    // second.
    return decodeUtf8Lossy(decodeLsofEscapes(field));
}

} // namespace

std::vector<ParsedPort> parseListeningSockets(std::string_view output, PortScope scope) {
    ListingCollector collector(scope);
    bool header = true;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string_view::npos) {
            end = output.size();
        }
        std::string_view line = output.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        // The first non-empty line is taken as the column titles, whatever it holds.
        if (header) {
            header = false;
            continue;
        }

        LineFields f = scanFields(line);
        if (f.count < 9) {
            continue;
        }
        auto pid = parseInt32(f.second);
        if (!pid) {
            continue;
        }
        // The last colon, since IPv6 addresses have their own: "[::1]:3000" gives 3000.
        size_t colon = f.nextToLast.rfind(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        auto port = parseUInt16(f.nextToLast.substr(colon + 1));
        if (!port) {
            continue;
        }
        if (f.last != "(LISTEN)") {
            continue;
        }
        collector.add(*port, *pid, commandName(f.first));
    }
    return collector.finish();
}

void ListingCollector::add(std::uint16_t port, std::int32_t pid, std::string_view processName) {
    if (_scope == PortScope::ServerPorts && !isServerPort(port)) {
        Logger::scanner().debug("Skipping out-of-range port %hu", port);
        return;
    }
    // A server listening on both IPv4 and IPv6 has two rows for its port; the second is dropped
    // here. The bitset has a place for every 16-bit port, so the index is always in range.
    if (_seen.test(port)) {
        return;
    }
    _seen.set(port);
    _ports.push_back(ParsedPort{port, pid, std::string(processName)});
}

// Moves the records out and forgets the ports seen, leaving the collector empty. Ports are unique
// by now, so the order is fully determined.
std::vector<ParsedPort> ListingCollector::finish() {
    std::sort(_ports.begin(), _ports.end(),
              [](const ParsedPort& a, const ParsedPort& b) { return a.port < b.port; });
    _seen.reset();
    return std::move(_ports);
}

std::vector<std::string> listingArguments() {
    // Without -P a port may be printed as a service name, which the parser would skip as not a
    // number.
    return {"-iTCP", "-sTCP:LISTEN", "-n", "-P"};
}

EnvironmentOverrides lsofEnvironment() {
    return EnvironmentOverrides{{"LC_ALL", "C.UTF-8"}};
}

bool holdsOnlyLsofWarnings(std::string_view errorText) {
    bool inWarning = false;
    for (std::string_view line : splitNonEmpty(errorText, '\n')) {
        if (line.rfind("lsof: WARNING:", 0) == 0) {
            // Stays set for the lines that follow, so an indented line counts only after a
            // warning; before one it makes the answer false.
            inWarning = true;
        } else if (inWarning && (line.front() == ' ' || line.front() == '\t')) {
            // "      Output information may be incomplete." and the like
        } else {
            return false;
        }
    }
    return true;
}

CommandResult runListingCommand(const ToolPaths& tools, double timeoutSeconds,
                                std::stop_token stop) {
    CommandResult result = runWithTimeout(tools.lsof, listingArguments(), lsofEnvironment(),
                                          timeoutSeconds, std::move(stop));
    // Exit code 1 alone is not enough, as lsof also uses it for errors: any output, or a line that
    // is not a warning, keeps the failure.
    if (result.status == CommandResult::Status::Failed && result.exitCode == 1 &&
        result.output.empty() && holdsOnlyLsofWarnings(result.errorOutput)) {
        // lsof's "nothing found": no socket is listening.
        result.status = CommandResult::Status::Succeeded;
        // Cleared with the status so that a success carries no error; exitCode stays 1.
        result.error.reset();
    }
    return result;
}

} // namespace berthline
