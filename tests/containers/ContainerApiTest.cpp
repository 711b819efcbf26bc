// The container engines' API as Berthline reads it: the JSON and HTTP
// readers, the list and inspect answers, and, against a scripted engine on a
// unix socket, the cost rule, the bad engines and the checked stop.
#include "containers/ContainerApi.h"
#include "ScriptedEngine.h"
#include "containers/ContainerAssembly.h"
#include "containers/ContainerSource.h"
#include "containers/ContainerStop.h"
#include "containers/JsonValue.h"
#include "enrichment/RealGit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>

namespace berthline {
namespace {

using test::ScriptedEngine;
using test::TempDir;

TEST(JsonValueTest, ReadsStrictDocumentsOnly) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The invalid cases are mostly near misses: trailing commas, a leading zero, a point with no
    // digit after it, half of a surrogate pair, comments and single quotes. In the "tab" case C++
    // has already turned the escape into a raw tab, which JSON forbids inside a string.
    const Case cases[] = {
        {R"({"a": [1, -2.5e3, true, false, null, "x\u00e9\ud83d\ude00"]})", true},
        {"  []  ", true},
        {"0", true},
        {"", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"[01]", false},
        {"[1.]", false},
        {"\"tab\there\"", false},
        {"\"\\ud800\"", false},
        {"\"\\x\"", false},
        {"[1] x", false},
        {"// c\n[]", false},
        {"{'a': 1}", false},
        {"[\"unterminated]", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseJson(c.text).has_value(), c.valid) << c.text;
    }
    const auto doc = parseJson(R"({"s": "x\u00e9\ud83d\ude00", "n": 12, "d": {"k": "v"}})");
    ASSERT_TRUE(doc);
    // The surrogate pair becomes a single character of four UTF-8 bytes, not two separate ones.
    EXPECT_EQ(doc->stringMember("s"), "x\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(doc->member("n")->integer(0, 100), 12);
    // A number outside the requested range gives nothing; 12 is not clamped to 10.
    EXPECT_EQ(doc->member("n")->integer(0, 10), std::nullopt);
    EXPECT_EQ(doc->member("d")->stringMember("k"), "v");
    EXPECT_EQ(doc->member("missing"), nullptr);
}

// With the default limits, 64 nested arrays are read and 65 are refused, though both texts are
// well formed. In the last check the nesting is only one deep, so it is the nine-character text
// that exceeds the limit of 5.
TEST(JsonValueTest, BoundsDepthAndSize) {
    std::string deep(65, '[');
    deep += std::string(65, ']');
    EXPECT_FALSE(parseJson(deep));
    EXPECT_TRUE(parseJson(std::string(64, '[') + std::string(64, ']')));
    EXPECT_FALSE(parseJson("[1, 2, 3]", JsonLimits{5, 64}));
}

TEST(HttpResponseTest, FramesBodiesByLengthChunksOrClose) {
    struct Case {
        std::string raw;
        bool complete;
        bool answered; // a response (good or bad) rather than "need more"
        bool ok;
        int status;
        std::string body;
    };
    // The second and third cases hold the same bytes, with two of five promised body bytes
    // present. While more may come the parser asks for more; once the input is complete the same
    // shortfall is an error. A 304 needs no length because it has no body, and the HTTP/1.0 answer
    // without a length takes everything up to the end. Two Content-Length headers that disagree
    // are refused.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]", false, true, true, 200, "[]"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n[]", false, false, false, 0, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n[]", true, true, false, 0, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[1\r\n1\r\n]\r\n0\r\n\r\n",
         false, true, true, 200, "[1]"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[1", false, false, false, 0,
         ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, true, false, 0, ""},
        {"HTTP/1.1 304 Not Modified\r\n\r\n", false, true, true, 304, ""},
        {"HTTP/1.0 200 OK\r\n\r\n{\"a\":1}", true, true, true, 200, "{\"a\":1}"},
        {"garbage, not http at all", false, true, false, 0, ""},
        {"HTTP/1.1 2x0 OK\r\n\r\n", false, true, false, 0, ""},
        {"HTTP/1.1 200 OK\r\nno colon here\r\n\r\n", false, true, false, 0, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, true, false,
         0, ""},
    };
    for (const Case& c : cases) {
        const auto response = parseHttpResponse(c.raw, c.complete);
        // An empty result means more bytes are needed, while a malformed response is a result
        // whose ok() is false. Keeping the two apart lets a reader stop at once on garbage instead
        // of waiting for more.
        ASSERT_EQ(response.has_value(), c.answered) << c.raw;
        if (response) {
            EXPECT_EQ(response->ok(), c.ok) << c.raw << " " << response->error;
            if (c.ok) {
                EXPECT_EQ(response->status, c.status) << c.raw;
                EXPECT_EQ(response->body, c.body) << c.raw;
            }
        }
    }
}

TEST(ContainerApiTest, TimesAreRfc3339WithNanosecondsAndOffsets) {
    const auto base = parseRfc3339("2026-12-31T22:30:01Z");
    ASSERT_TRUE(base);
    EXPECT_EQ(parseRfc3339("2026-12-31T22:30:01.123456789Z").value() - *base,
              std::chrono::nanoseconds(123456789));
    EXPECT_EQ(parseRfc3339("2026-12-31T22:30:01.5Z").value() - *base,
              std::chrono::milliseconds(500));
    // Both offsets name the base instant: 23:30:01 less one hour, and 21:00:01 plus an hour and a
    // half, are 22:30:01 UTC.
    EXPECT_EQ(parseRfc3339("2026-12-31T23:30:01+01:00"), base);
    EXPECT_EQ(parseRfc3339("2026-12-31T21:00:01-01:30"), base);
    // A time without a zone is refused rather than taken as local or UTC. Month 13, a point with
    // no digits, trailing text and an offset without its colon fail as well.
    for (const char* bad :
         {"", "2026-12-31", "2026-12-31T22:30:01", "2026-13-01T00:00:00Z", "2026-12-31T22:30:01.Z",
          "2026-12-31T22:30:01Zjunk", "0001-01-01T00:00:00+0000"}) {
        EXPECT_FALSE(parseRfc3339(bad)) << bad;
    }
}

const std::string kId = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kOtherId = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

// The folder goes into the JSON unescaped, so it must hold no quotes or backslashes. The last two
// elements, an id that is not hexadecimal and a bare number, are there to be skipped without
// spoiling the rest of the list.
std::string listBody(const std::string& workingDir) {
    return R"([{"Id": ")" + kId + R"(", "Names": ["/shop-web-1"], "State": "running",
      "Labels": {"com.docker.compose.project": "shop", "com.docker.compose.service": "web",
                 "com.docker.compose.project.working_dir": ")" +
           workingDir + R"("},
      "Ports": [{"IP": "127.0.0.1", "PrivatePort": 8080, "PublicPort": 3000, "Type": "tcp"},
                {"IP": "::1", "PrivatePort": 8080, "PublicPort": 3000, "Type": "tcp"},
                {"IP": "127.0.0.1", "PrivatePort": 53, "PublicPort": 5353, "Type": "udp"},
                {"IP": "127.0.0.1", "PrivatePort": 80, "PublicPort": 80, "Type": "tcp"},
                {"PrivatePort": 9000, "Type": "tcp"}],
      "Mounts": []},
     {"Id": ")" +
           kOtherId + R"(", "Names": ["/plain"], "Labels": {},
      "Ports": [{"IP": "127.0.0.1", "PrivatePort": 80, "PublicPort": 4000, "Type": "tcp"}],
      "Mounts": [{"Type": "volume", "Source": "/var/lib/x"}, {"Type": "bind", "Source": "/srv/a"}]},
     {"Id": "not-hex", "Ports": []}, 7])";
}

TEST(ContainerApiTest, ListGivesEachPublishedTcpPortOnceWithComposeLabels) {
    const auto containers = parseContainerList(listBody("/src/shop"));
    ASSERT_TRUE(containers);
    ASSERT_EQ(containers->size(), 2u);
    const EngineContainer& web = (*containers)[0];
    EXPECT_EQ(web.id, kId);
    EXPECT_EQ(web.name, "shop-web-1");
    EXPECT_EQ(web.project, "shop");
    EXPECT_EQ(web.service, "web");
    EXPECT_EQ(web.workingDir, "/src/shop");
    // Five port records come down to one: the IPv4 and IPv6 records for 3000 are merged, and the
    // UDP port, public port 80 and the port with no public number are left out.
    EXPECT_EQ(web.ports, std::vector<std::uint16_t>{3000});
    const EngineContainer& plain = (*containers)[1];
    // Without compose labels, the container's own name, less its leading slash, serves as both
    // project and service.
    EXPECT_EQ(plain.project, "plain");
    EXPECT_EQ(plain.service, "plain");
    // Only the bind mount's source is kept; the volume's path is dropped.
    EXPECT_EQ(plain.bindSources, std::vector<std::string>{"/srv/a"});
    EXPECT_EQ(plain.ports, std::vector<std::uint16_t>{4000});
    // An object is valid JSON but not a list, so it is a failure and not an empty result.
    EXPECT_FALSE(parseContainerList("{}"));
    EXPECT_FALSE(parseContainerList("[{]"));
}

TEST(ContainerApiTest, InspectGivesTheRun) {
    const auto run = parseContainerInspect(
        R"({"Id": "x", "State": {"Running": true, "Pid": 4711,
            "StartedAt": "2026-12-31T22:30:01.123456789Z"}})");
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->running);
    EXPECT_EQ(run->pid, 4711);
    EXPECT_EQ(run->startedAt, parseRfc3339("2026-12-31T22:30:01.123456789Z"));
    // Neither answer has a readable start time, and neither yields a run. ContainerStopTest relies
    // on that time to tell one run of a container from the next.
    EXPECT_FALSE(parseContainerInspect(R"({"State": {"Running": true}})"));
    EXPECT_FALSE(parseContainerInspect(R"({"State": {"StartedAt": "yesterday"}})"));
}

TEST(ContainerApiTest, DockerHostNamesOnlyUnixSockets) {
    EXPECT_EQ(unixSocketPath("unix:///run/user/1000/docker.sock"), "/run/user/1000/docker.sock");
    EXPECT_EQ(unixSocketPath("tcp://127.0.0.1:2375"), std::nullopt);
    EXPECT_EQ(unixSocketPath("unix://relative"), std::nullopt);
    EXPECT_EQ(unixSocketPath("ssh://host"), std::nullopt);
}

// A scripted engine in the test's folder that lists `list` and inspects every
// container as started at `startedAt`; stops answer `stopStatus`.
struct Engine {
    // Members are built in order and destroyed in reverse, so the folder must come before the
    // engine: it exists when the socket path is formed and is still there when the engine goes
    // away.
    TempDir dir;
    std::string list;
    std::string startedAt = "2026-12-31T22:30:01.123456789Z";
    int stopStatus = 204;
    // The callback holds this, so an Engine must stay where it was built. It reads the fields when
    // a request arrives, so a test may set them after construction, as long as it does so before
    // the code under test asks.
    ScriptedEngine engine{(dir.path() / "engine.sock").string(), [this](const std::string& line) {
                              if (line.find("/containers/json") != std::string::npos) {
                                  return ScriptedEngine::http(200, list);
                              }
                              if (line.rfind("POST ", 0) == 0) {
                                  return ScriptedEngine::http(stopStatus, "");
                              }
                              // Any request that is neither the list nor a POST is answered as an
                              // inspect, whichever container it names.
                              return ScriptedEngine::http(
                                  200, R"({"State": {"Running": true, "Pid": 4711,
                                          "StartedAt": ")" +
                                           startedAt + "\"}}");
                          }};
};

SocketTable tableOf(std::vector<ListeningSocket> sockets) {
    SocketTable table;
    table.sockets = std::move(sockets);
    return table;
}

TEST(ContainerAssemblyTest, ContainerEntriesReplaceForwardersAndAskOnlyOnChange) {
    Engine engine;
    const test::RealGit git;
    const auto repo = git.makeRepository(engine.dir, "shop", "feature/api-v2");
    ASSERT_FALSE(repo.empty());
    // The compose working directory is the real repository made above, which is where the expected
    // branch name comes from.
    engine.list = listBody(repo.string());

    // Each pair is a port and a socket inode. The assembly reads this vector through a reference
    // on each table read, so the edits further down act as changes in the kernel's table.
    std::vector<ListeningSocket> sockets = {{3000, 11}, {3000, 12}, {4000, 13}, {5000, 14}};
    ContainerSource source(ContainerSource::Options{
        [&engine] { return std::vector<std::string>{engine.engine.path()}; }, {}, {}});
    ContainerAssembly assembly(source, {[&sockets] { return tableOf(sockets); }});
    const BranchCommand command{git.path, kBranchTimeoutSeconds, {}};

    // docker-proxy holds 3000 (both families); 4000's holder cannot be read;
    // a plain server holds 5000.
    const std::vector<ParsedPort> scanned = {
        {3000, 900, "docker-proxy"}, {3000, 901, "docker-proxy"}, {5000, 77, "node"}};
    // take edits this list in place, removing the records that container entries replace, so each
    // later pass starts again from a fresh copy of scanned.
    std::vector<ParsedPort> ports = scanned;
    ContainerAssembly::Pass pass = assembly.take(ports, command);
    EXPECT_EQ(ports, (std::vector<ParsedPort>{{5000, 77, "node"}}));
    ASSERT_EQ(pass.entries.size(), 2u);
    const ActivePort& web = pass.entries[0];
    EXPECT_EQ(web.port, 3000);
    EXPECT_EQ(web.projectName, "shop");
    EXPECT_EQ(web.container, "web");
    EXPECT_EQ(web.branch, "feature/api-v2");
    EXPECT_EQ(web.containerId, kId);
    // The pid comes from the engine's inspect answer, not from docker-proxy's 900 or 901, and the
    // entry's id is built from the port and this pid.
    EXPECT_EQ(web.pid, 4711);
    EXPECT_EQ(web.id, "3000-4711");
    EXPECT_EQ(web.startTime, parseRfc3339(engine.startedAt));
    EXPECT_EQ(web.engineSocket, engine.engine.path());
    EXPECT_EQ(pass.entries[1].port, 4000);
    EXPECT_EQ(pass.entries[1].projectName, "plain");
    EXPECT_EQ(pass.entries[1].branch, ""); // /srv/a is in no repository
    EXPECT_EQ(pass.forwarders.size(), 2u);
    const long asked = source.requestCount();
    EXPECT_EQ(asked, 3); // one list, one inspect per container

    // Nothing changed: no request.
    ports = scanned;
    pass = assembly.take(ports, command);
    EXPECT_EQ(pass.entries.size(), 2u);
    EXPECT_EQ(source.requestCount(), asked);
    // Counted at the engine's end too, so a request that slipped past the source's own counter
    // would show up here.
    EXPECT_EQ(engine.engine.requests().size(), 3u);

    // A plain server's socket coming and going changes nothing either.
    sockets.push_back({5001, 15});
    ports = scanned;
    ports.push_back({5001, 78, "python3"});
    assembly.take(ports, command);
    // No container publishes 5001, so its new inode is no reason to ask the engine again.
    EXPECT_EQ(source.requestCount(), asked);

    // The forwarder's socket is new (the container restarted): the list, and
    // the inspect of that container only.
    sockets[0].inode = 21;
    ports = scanned;
    pass = assembly.take(ports, command);
    EXPECT_EQ(source.requestCount(), asked + 2);
    ASSERT_EQ(pass.entries.size(), 2u);

    // A published port nothing listens on is left out.
    std::erase_if(sockets, [](const ListeningSocket& s) { return s.port == 4000; });
    ports = scanned;
    pass = assembly.take(ports, command);
    ASSERT_EQ(pass.entries.size(), 1u);
    EXPECT_EQ(pass.entries[0].port, 3000);
}

TEST(ContainerAssemblyTest, BadEnginesLeaveOnlyContainersOut) {
    struct Case {
        const char* name;
        ScriptedEngine::Answer answer;
    };
    const Case cases[] = {
        {"never answers", [](const std::string&) { return std::string(); }},
        {"garbage", [](const std::string&) { return std::string("\x01\x02 garbage\r\n\r\n"); }},
        {"malformed JSON",
         [](const std::string&) { return ScriptedEngine::http(200, "[{\"Id\": "); }},
        {"10 MB",
         [](const std::string&) {
             // Spaces between brackets are still a valid empty array, so it is the size of the
             // body, not its syntax, that sets this case apart.
             return ScriptedEngine::http(200, "[" + std::string(10 << 20, ' ') + "]");
         }},
        {"server error", [](const std::string&) { return ScriptedEngine::http(500, "{}"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScriptedEngine engine((dir.path() / "bad.sock").string(), c.answer);
        HttpLimits limits;
        // The engine that never answers holds the pass up until this limit runs out, so a short
        // one keeps the test quick.
        limits.timeoutSeconds = 0.3;
        ContainerSource source(ContainerSource::Options{
            [&engine] { return std::vector<std::string>{engine.path()}; }, limits, {}});
        ContainerAssembly assembly(source, {[] { return tableOf({{3000, 11}, {5000, 14}}); }});
        std::vector<ParsedPort> ports = {{3000, 900, "docker-proxy"}, {5000, 77, "node"}};
        ContainerAssembly::Pass pass = assembly.take(ports, BranchCommand{});
        // The plain server stays; the forwarder stays too, marked never to be
        // signalled, as no engine said what stands behind it.
        EXPECT_EQ(ports.size(), 2u);
        EXPECT_TRUE(pass.entries.empty());
        // These entries stand in for the ones a scan would build from ports. merge has to mark the
        // one with pid 900 and leave pid 77 alone.
        std::vector<ActivePort> entries(2);
        entries[0].port = 3000;
        entries[0].pid = 900;
        entries[1].port = 5000;
        entries[1].pid = 77;
        ContainerAssembly::merge(pass, entries, nullptr);
        EXPECT_TRUE(entries[0].engineHeld);
        EXPECT_FALSE(entries[1].engineHeld);
        // Pid 900 is made up and could belong to a real process on the machine running the test,
        // so the refusal has to come before any signal is sent.
        EXPECT_EQ(signalListedServer(entries[0], SIGTERM), ListedSignalResult::Refused);
        EXPECT_FALSE(killRefusalReason(entries[0]).empty());
    }
}

TEST(ContainerAssemblyTest, NoEngineCostsNoRequestAndKeepsEveryRecord) {
    TempDir dir;
    ContainerSource source(ContainerSource::Options{
        [&dir] { return std::vector<std::string>{(dir.path() / "absent.sock").string()}; },
        {},
        {}});
    // Counts the socket table reads, to show that with no engine socket present a pass does not
    // even pay for reading the table.
    int tableReads = 0;
    ContainerAssembly assembly(source, {[&tableReads] {
                                   ++tableReads;
                                   return tableOf({});
                               }});
    std::vector<ParsedPort> ports = {{3000, 900, "dockerd"}, {5000, 77, "node"}};
    const ContainerAssembly::Pass pass = assembly.take(ports, BranchCommand{});
    EXPECT_EQ(ports.size(), 2u);
    // dockerd is recognised by its process name, so it is marked as held by an engine even when no
    // engine can be reached. Its record stays in ports with the other one.
    EXPECT_EQ(pass.engineHeldPids, std::vector<std::int32_t>{900});
    EXPECT_EQ(source.requestCount(), 0);
    EXPECT_EQ(tableReads, 0);
}

TEST(ContainerStopTest, StopsOnlyTheListedRun) {
    struct Case {
        const char* name;
        std::string startedNow;
        int stopStatus;
        ListedSignalResult expected;
        bool posted;
    };
    const std::string listed = "2026-12-31T22:30:01.123456789Z";
    // The listed start time is compared with the one the engine reports now, to the nanosecond:
    // ...789Z against ...790Z already counts as another run. In that case no stop is posted. A 304
    // means the request went out but the container had already stopped, hence Gone with posted
    // true.
    const Case cases[] = {
        {"same run", listed, 204, ListedSignalResult::Sent, true},
        {"already stopped", listed, 304, ListedSignalResult::Gone, true},
        {"restarted since the scan", "2026-12-31T22:31:00.000000001Z", 204,
         ListedSignalResult::NotListed, false},
        {"one nanosecond later", "2026-12-31T22:30:01.123456790Z", 204,
         ListedSignalResult::NotListed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        // Set before the signal call below, because the engine's answers are made from these
        // fields as each request comes in.
        engine.startedAt = c.startedNow;
        engine.stopStatus = c.stopStatus;
        ActivePort entry;
        entry.port = 3000;
        entry.pid = 4711;
        entry.containerId = kId;
        entry.engineSocket = engine.engine.path();
        entry.startTime = parseRfc3339(listed);
        // For an entry with a container id, the signal turns into a stop request to the engine at
        // engineSocket; the result reflects the engine's answer.
        EXPECT_EQ(signalListedServer(entry, SIGTERM), c.expected);
        const auto requests = engine.engine.requests();
        // The whole request line is compared, so a shortened id, another API version or another
        // timeout would count as not posted.
        const bool posted = std::any_of(requests.begin(), requests.end(), [](const std::string& r) {
            return r == "POST /v1.40/containers/" + kId + "/stop?t=10 HTTP/1.1";
        });
        EXPECT_EQ(posted, c.posted);
    }
}

// Shortened names have to match too: "docker-pr" and "rootlessp" are the first nine characters of
// docker-proxy and rootlessport. Not every prefix does, though, as "docker" and "dock" are
// ordinary processes here, and so is an empty name.
TEST(ContainerStopTest, EngineProcessesAreNeverSignalled) {
    for (const char* name :
         {"docker-proxy", "docker-pr", "rootlessport", "rootlessp", "dockerd", "containerd",
          "containerd-shim", "conmon", "podman", "slirp4netns", "rootlesskit", "pasta"}) {
        EXPECT_TRUE(isContainerEngineProcess(name)) << name;
    }
    for (const char* name : {"node", "docker", "python3", "", "dock"}) {
        EXPECT_FALSE(isContainerEngineProcess(name)) << name;
    }
}

} // namespace
} // namespace berthline
