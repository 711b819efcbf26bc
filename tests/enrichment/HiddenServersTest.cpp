/*
 * Checks the list of servers a user has hidden, from its stored strings to its effect on a scan's
 * entries. Stored items are read as ports or project names, with bad ones dropped and duplicates
 * merged, and must survive being written out and read back. The same list is then loaded from and
 * saved to preferences kept in memory. Last, it splits entries into those still shown and those
 * skipped as hidden.
 */
#include "enrichment/HiddenServers.h"

#include <gtest/gtest.h>

using namespace berthline;

namespace {

// Builds a server that differs only by port and project: entry(3000, "api") gets the id
// "3000-100". The command line is the same for all, and its program, node, is the process name
// expected for skipped entries further down.
ActivePort entry(std::uint16_t port, std::string project) {
    ActivePort e;
    e.id = std::to_string(port) + "-100";
    e.port = port;
    e.pid = 100;
    e.projectName = std::move(project);
    e.commandLine = "/usr/bin/node /srv/app/server.js";
    return e;
}

using Items = std::vector<HiddenServer>;

} // namespace

TEST(HiddenServers, ReadsTheStoredItemsAndSkipsEveryBadOne) {
    // Short names for the two factory functions, so that the table reads close to the stored text.
    const auto port = HiddenServer::onPort;
    const auto project = HiddenServer::ofProject;
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> stored;
        Items items;
    };
    // Only the text up to the first colon is the kind; the rest belongs to the item. So
    // "project:port:1" is a project named "port:1", and "project:3000" is no port. A port must be
    // digits alone with a value from 1 to 65535: "port:03000" is 3000, while "port:+80" and
    // "port:80 " are dropped, as is a number too large for 64 bits.
    const Case cases[] = {
        {"absent", std::nullopt, {}},
        {"empty list", std::vector<std::string>{}, {}},
        {"both kinds, in order",
         std::vector<std::string>{"project:storefront", "port:5432"},
         {project("storefront"), port(5432)}},
        {"edges of the port range",
         std::vector<std::string>{"port:1", "port:65535"},
         {port(1), port(65535)}},
        {"ports out of range or not numbers",
         std::vector<std::string>{"port:0", "port:65536", "port:99999999999999999999", "port:-1",
                                  "port:+80", "port: 80", "port:80 ", "port:8o",
                                  "port:", "port:0x50", "port:3000-3010", "port:3.5"},
         {}},
        {"leading zeros name the same port once",
         std::vector<std::string>{"port:03000", "port:3000", "port:0000000000003000"},
         {port(3000)}},
        {"empty strings and bare prefixes",
         std::vector<std::string>{"", "project:", "port", "project"},
         {}},
        {"unknown prefixes and bare words",
         std::vector<std::string>{"server:3000", "3000", "storefront", "ports:3000", ":3000",
                                  "proj:shop", " port:3000"},
         {}},
        {"prefixes in any case",
         std::vector<std::string>{"PORT:8080", "Project:Shop"},
         {port(8080), project("Shop")}},
        {"a project's name is taken as it is",
         std::vector<std::string>{"project:my shop", "project:a:b", "project:3000",
                                  "project:port:1", "project: x"},
         {project("my shop"), project("a:b"), project("3000"), project("port:1"), project(" x")}},
        {"duplicates count once, first place kept",
         std::vector<std::string>{"port:3000", "project:shop", "port:3000", "project:shop"},
         {port(3000), project("shop")}},
        {"names differ by case",
         std::vector<std::string>{"project:shop", "project:Shop"},
         {project("shop"), project("Shop")}},
        {"good items beside bad ones",
         std::vector<std::string>{"port:0", "port:4000", "junk", "project:api"},
         {port(4000), project("api")}},
    };
    for (const Case& c : cases) {
        // Puts the case's name into any failure message, as all the cases share one check.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HiddenServers(c.stored).items(), c.items);
    }
}

TEST(HiddenServers, StoredFormsReadBackAsTheSameItems) {
    HiddenServers hidden;
    EXPECT_TRUE(hidden.add(HiddenServer::onPort(5432)));
    // The comma must not split the name: each item is a string of its own in the stored list.
    EXPECT_TRUE(hidden.add(HiddenServer::ofProject("store, front")));
    EXPECT_TRUE(hidden.add(HiddenServer::ofProject("3000")));
    // A repeated add reports false and leaves the list as it was, which the next check confirms.
    EXPECT_FALSE(hidden.add(HiddenServer::onPort(5432)));
    EXPECT_EQ(hidden.toStrings(),
              (std::vector<std::string>{"port:5432", "project:store, front", "project:3000"}));
    EXPECT_EQ(HiddenServers(hidden.toStrings()), hidden);

    EXPECT_TRUE(hidden.remove(HiddenServer::ofProject("store, front")));
    EXPECT_FALSE(hidden.remove(HiddenServer::ofProject("store, front")));
    EXPECT_FALSE(hidden.remove(HiddenServer::onPort(3000))); // project 3000 is not port 3000
    // Removing from the middle keeps the order of the items that remain.
    EXPECT_EQ(hidden.toStrings(), (std::vector<std::string>{"port:5432", "project:3000"}));
}

TEST(HiddenServers, MatchesAServerByItsPortOrItsProjectsExactName) {
    // One item of each kind: either match alone is enough, so port 5432 is hidden under any
    // project and storefront on any port.
    const HiddenServers hidden(std::vector<std::string>{"port:5432", "project:storefront"});
    EXPECT_TRUE(hidden.matches(entry(5432, "billing")));
    EXPECT_TRUE(hidden.matches(entry(3000, "storefront")));
    EXPECT_FALSE(hidden.matches(entry(3000, "Storefront")));
    // The whole name has to be equal; a shared beginning does not count.
    EXPECT_FALSE(hidden.matches(entry(3000, "storefront-admin")));
    EXPECT_FALSE(hidden.matches(entry(5433, "billing")));
    // A project named like a port hides no port.
    const HiddenServers named(std::vector<std::string>{"project:5432"});
    EXPECT_FALSE(named.matches(entry(5432, "billing")));
    EXPECT_TRUE(named.matches(entry(8000, "5432")));
    EXPECT_FALSE(HiddenServers().matches(entry(5432, "billing")));
}

TEST(HiddenServers, ReadsTheSettingThroughThePreferences) {
    // Each set call below writes to the same key, so every check sees only the value stored last.
    MemoryPreferences prefs;
    EXPECT_TRUE(HiddenServers::fromPreferences(prefs).empty());
    prefs.setDouble(PreferenceKeys::hiddenServers, 5432); // not a list: nothing hidden
    EXPECT_TRUE(HiddenServers::fromPreferences(prefs).empty());
    prefs.setBool(PreferenceKeys::hiddenServers, true);
    EXPECT_TRUE(HiddenServers::fromPreferences(prefs).empty());
    prefs.setString(PreferenceKeys::hiddenServers, "port:5432"); // a list of one
    EXPECT_EQ(HiddenServers::fromPreferences(prefs).items(), Items{HiddenServer::onPort(5432)});

    HiddenServers hidden;
    hidden.add(HiddenServer::ofProject("api"));
    // Storing replaces the earlier "port:5432" and does not merge with it, so the key holds just
    // the new item.
    ASSERT_TRUE(hidden.store(prefs));
    EXPECT_EQ(prefs.stringListValue(PreferenceKeys::hiddenServers),
              std::vector<std::string>{"project:api"});
    ASSERT_TRUE(HiddenServers().store(prefs)); // nothing hidden: no key at all
    // nullopt means the key is gone; a stored empty list would come back as an empty vector
    // instead.
    EXPECT_EQ(prefs.stringListValue(PreferenceKeys::hiddenServers), std::nullopt);
}

TEST(HiddenServers, LeavesOutTheHiddenAsSkippedWithTheReasonHidden) {
    std::vector<ActivePort> entries = {entry(3000, "storefront"), entry(5432, "db"),
                                       entry(8000, "api"), entry(3001, "storefront")};
    // An entry skipped earlier for another reason, there to show that hidden ones are added behind
    // it and that its reason stays.
    std::vector<SkippedPort> skipped = {
        SkippedPort{entry(22, "ssh"), "sshd", SkipReason::OutsidePortRange}};
    // Both vectors are changed in place. Ports 3000 and 3001 leave by their project and 5432 by
    // its port, so only 8000 stays.
    leaveOutHidden(HiddenServers(std::vector<std::string>{"project:storefront", "port:5432"}),
                   entries, skipped);
    EXPECT_EQ(entries, std::vector<ActivePort>{entry(8000, "api")});
    // One skipped before plus three hidden now. This is an ASSERT because the lines below index up
    // to 3.
    ASSERT_EQ(skipped.size(), 4u);
    EXPECT_EQ(skipped[0].reason, SkipReason::OutsidePortRange);
    for (size_t i = 1; i < skipped.size(); ++i) {
        EXPECT_EQ(skipped[i].reason, SkipReason::Hidden);
        EXPECT_EQ(skipped[i].processName, "node");
    }
    // The hidden entries arrive whole and in the order they had in the list.
    EXPECT_EQ(skipped[1].entry, entry(3000, "storefront"));
    EXPECT_EQ(skipped[2].entry, entry(5432, "db"));
    EXPECT_EQ(skipped[3].entry, entry(3001, "storefront"));
    // Compares the text of C strings; a plain equality check would compare pointers.
    EXPECT_STREQ(describe(SkipReason::Hidden), "hidden");

    // Nothing hidden: nothing moves.
    std::vector<ActivePort> kept = {entry(3000, "storefront")};
    std::vector<SkippedPort> none;
    leaveOutHidden(HiddenServers(), kept, none);
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_TRUE(none.empty());
}
