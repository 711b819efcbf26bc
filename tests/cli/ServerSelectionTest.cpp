/*
 * Checks two lookups that work on plain data: choosing servers from a list by a typed word, and
 * finding the users behind a port's listening sockets in the kernel's socket table text. For the
 * first, hand-made entries are passed as pointers together with a parsed word, and the outcome is
 * compared by pid, which is different for every entry. The second reads literal tables, so no
 * socket is opened.
 */
#include "cli/ServerSelection.h"
#include "cli/PortOwners.h"

#include <gtest/gtest.h>

using namespace berthline;

namespace {

ActivePort server(std::uint16_t port, std::string project, std::int32_t pid) {
    ActivePort entry;
    entry.port = port;
    entry.projectName = std::move(project);
    entry.pid = pid;
    return entry;
}

// Dereferences the parsed target without a check, so the word must be valid target syntax. A word
// that parses but fits no server is fine, because that failure comes later, from matchTarget.
ServerTarget target(const char* word) {
    return *parseServerTarget(word).target;
}

std::vector<std::int32_t> pids(const TargetMatch& match) {
    std::vector<std::int32_t> out;
    for (const ActivePort* row : match.rows) {
        out.push_back(row->pid);
    }
    return out;
}

TEST(ServerSelectionTest, EachTargetNamesItsRowsInPortOrder) {
    const std::vector<ActivePort> entries = {
        server(3002, "storefront", 1), server(3000, "storefront", 2), server(3001, "billing", 3),
        server(5432, "Docs", 4),       server(8080, "api", 5),        server(8081, "API", 6),
    };
    // The rows point into entries, which is const and outlives them. They keep its order, which is
    // not sorted by port, so sorted results must come from matchTarget.
    std::vector<const ActivePort*> rows;
    for (const ActivePort& entry : entries) {
        rows.push_back(&entry);
    }
    // "storefront" expects 2 before 1 because pid 2 is on port 3000 and pid 1 on 3002, although
    // pid 1 is listed first.
    const std::vector<std::pair<const char*, std::vector<std::int32_t>>> cases = {
        {"3001", {3}},          {":3002", {1}},
        {"3000-3001", {2, 3}},  {"1-65535", {2, 3, 1, 4, 5, 6}},
        {"storefront", {2, 1}}, {"STOREFRONT", {2, 1}}, // one project fits regardless of case
        {"docs", {4}},          {"api", {5}}, // exact first, though "API" differs only in case
        {"API", {6}},
    };
    for (const auto& [word, expected] : cases) {
        SCOPED_TRACE(word);
        const TargetMatch match = matchTarget(rows, target(word));
        EXPECT_EQ(match.error, "");
        EXPECT_EQ(pids(match), expected);
    }
    // A failed match carries a message and no rows. "store" shows that part of a name is not
    // enough, and "Api" equals neither spelling exactly while fitting both when case is ignored,
    // so it is refused rather than guessed.
    const std::vector<std::pair<const char*, const char*>> none = {
        {"4000", "port 4000: no listed server"},
        {"4000-4010", "ports 4000-4010: no listed server"},
        {"store", "project 'store': no listed server"},
        {"Api", "project 'Api': the name fits several projects (API, api)"},
    };
    for (const auto& [word, error] : none) {
        SCOPED_TRACE(word);
        const TargetMatch match = matchTarget(rows, target(word));
        EXPECT_EQ(match.error, error);
        EXPECT_TRUE(match.rows.empty());
    }
}

TEST(PortOwnersTest, ReadsTheUsersOfAPortsListeningSockets) {
    // Port 3000 (0BB8): listening as 1000 on IPv4 and as 1002 on IPv6, and a
    // connection to it as 1001 that does not count; port 3001 as 0.
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n"
        "   0: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 "
        "       0 4242 1 0000000000000000 100 0 0 10 0\n"
        "   1: 0100007F:0BB8 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1001 "
        "       0 4243 1 0000000000000000 20 4 30 10 -1\n"
        "   2: 0100007F:0BB9 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 "
        "       0 4244 1 0000000000000000 100 0 0 10 0\n"
        "   3: garbage\n"
        "   4: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  nobody\n";
    // The IPv6 table has wider addresses, but the port is still the hexadecimal number after the
    // colon.
    const std::string tcp6 =
        "  sl  local_address                         remote_address                        st "
        "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000001000000:0BB8 00000000000000000000000000000000:0000 0A "
        "00000000:00000000 00:00000000 00000000  1002        0 5151 1 0000000000000000 100 0 0 "
        "10 0\n";
    // Only row 0 counts: row 1 is in state 01 instead of the listening state 0A, row 3 has no
    // fields to read, and row 4 has a word where the uid belongs. Unreadable rows are skipped
    // without losing the good one.
    EXPECT_EQ(parseListeningPortOwners(tcp, 3000), (std::set<uid_t>{1000}));
    EXPECT_EQ(parseListeningPortOwners(tcp6, 3000), (std::set<uid_t>{1002}));
    // User 0 is a real owner and must stay distinct from the empty set, which means that no
    // listener was found.
    EXPECT_EQ(parseListeningPortOwners(tcp, 3001), (std::set<uid_t>{0}));
    EXPECT_EQ(parseListeningPortOwners(tcp, 3002), (std::set<uid_t>{}));
    // The header alone, or nothing, is no owner.
    EXPECT_EQ(parseListeningPortOwners(tcp.substr(0, tcp.find('\n') + 1), 3000),
              (std::set<uid_t>{}));
    EXPECT_EQ(parseListeningPortOwners("", 3000), (std::set<uid_t>{}));
}

} // namespace
