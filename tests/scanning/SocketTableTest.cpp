/*
 * Tests how the table of listening TCP sockets is read, first from made-up input and then from the
 * running kernel. The parser tests feed hand-built netlink messages and /proc/net/tcp text to the
 * two parsers and compare the port and inode pairs that come out. The live tests open real
 * loopback listeners and look for them in the table obtained through netlink, through a kept
 * netlink socket, and through the /proc files. One of them forks a child that is denied netlink,
 * to see the switch to the files. Linux is required, and the listeners must stay open while a
 * table is read.
 */
#include "scanning/SocketTable.h"

#include "scanning/PosixHandles.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/seccomp.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include <algorithm>
#include <memory>

using namespace berthline;

namespace {

// Netlink messages built byte by byte, as the kernel frames them.
class Messages {
public:
    // The port is stored in network byte order, as the kernel sends it, so a parser that forgets
    // to swap reads 3000 as 47115 on a little-endian machine. Passing another message type builds
    // an otherwise valid socket entry under that type.
    Messages& socket(std::uint8_t family, std::uint8_t state, std::uint16_t port,
                     std::uint32_t inode, std::uint16_t type = SOCK_DIAG_BY_FAMILY) {
        inet_diag_msg message{};
        message.idiag_family = family;
        message.idiag_state = state;
        message.id.idiag_sport = htons(port);
        message.idiag_inode = inode;
        return add(type, &message, sizeof message);
    }
    Messages& done() {
        int zero = 0;
        return add(NLMSG_DONE, &zero, sizeof zero);
    }
    // The kernel reports failures as negative errno values, so callers pass -EPERM; a positive
    // number builds a malformed report on purpose.
    Messages& error(int negativeErrno) {
        nlmsgerr error{};
        error.error = negativeErrno;
        return add(NLMSG_ERROR, &error, sizeof error);
    }
    // A header that claims `length` bytes, with whatever follows.
    Messages& header(std::uint32_t length, std::uint16_t type) {
        // Unlike add(), this neither checks the length nor pads, which is what allows headers that
        // lie about their size.
        nlmsghdr h{};
        h.nlmsg_len = length;
        h.nlmsg_type = type;
        append(&h, sizeof h);
        return *this;
    }
    Messages& raw(std::size_t count) {
        bytes.insert(bytes.end(), count, std::byte{0});
        return *this;
    }

    std::vector<std::byte> bytes;

private:
    Messages& add(std::uint16_t type, const void* payload, std::size_t size) {
        nlmsghdr h{};
        // The length covers header and payload but not the padding added below, as netlink defines
        // it. For done() that is 16 + 4 = 20.
        h.nlmsg_len = static_cast<std::uint32_t>(sizeof h + size);
        h.nlmsg_type = type;
        h.nlmsg_flags = NLM_F_MULTI;
        append(&h, sizeof h);
        append(payload, size);
        // The next message must begin at a multiple of four. The count runs from the start of the
        // buffer, so it is right only if what came before was aligned too; after raw(7), for
        // example, a further message would start at an odd offset.
        while (bytes.size() % 4 != 0) {
            bytes.push_back(std::byte{0});
        }
        return *this;
    }
    void append(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::byte*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
};

// TCP state numbers shared by both sources: netlink carries them as a byte, the /proc text as two
// hex digits, so listening appears there as 0A.
constexpr std::uint8_t kListen = 10;
constexpr std::uint8_t kEstablished = 1;

// The expected error is a positive errno, or 0 when the parser itself found the framing broken and
// the kernel reported nothing.
struct DiagCase {
    const char* name;
    std::vector<std::byte> bytes;
    SockDiagStatus status;
    int error;
    std::vector<ListeningSocket> sockets;
};

// More means the buffer ended without a closing message, so the caller has to receive again; an
// empty buffer counts as that too. A broken length ends parsing with Error but keeps the sockets
// read before it, as {3000, 1} shows. An entry whose length is consistent but too small for a
// socket, 16 + 8 = 24 bytes, is stepped over and parsing goes on. An error value that is not
// negative is no errno, so EPROTO stands in for it.
const std::vector<DiagCase> kDiagCases = {
    {"empty buffer", {}, SockDiagStatus::More, 0, {}},
    {"v4 and v6 then done",
     Messages().socket(AF_INET, kListen, 3000, 11).socket(AF_INET6, kListen, 8080, 12).done().bytes,
     SockDiagStatus::Done,
     0,
     {{3000, 11}, {8080, 12}}},
    {"the reply to the one dump of both families",
     Messages()
         .socket(AF_INET, kListen, 3000, 11, TCPDIAG_GETSOCK)
         .socket(AF_INET6, kListen, 8080, 12, TCPDIAG_GETSOCK)
         .done()
         .bytes,
     SockDiagStatus::Done,
     0,
     {{3000, 11}, {8080, 12}}},
    {"no done yet: more to come",
     Messages().socket(AF_INET, kListen, 5173, 7).bytes,
     SockDiagStatus::More,
     0,
     {{5173, 7}}},
    {"other states and families are skipped",
     Messages()
         .socket(AF_INET, kEstablished, 3000, 1)
         .socket(AF_UNIX, kListen, 3001, 2)
         .socket(AF_INET, kListen, 3002, 3, 42)
         .socket(AF_INET6, kListen, 3003, 4)
         .done()
         .bytes,
     SockDiagStatus::Done,
     0,
     {{3003, 4}}},
    {"ports outside the server range still come through",
     Messages().socket(AF_INET, kListen, 22, 1).socket(AF_INET, kListen, 65535, 2).bytes,
     SockDiagStatus::More,
     0,
     {{22, 1}, {65535, 2}}},
    {"error message carries its errno",
     Messages().error(-EPERM).bytes,
     SockDiagStatus::Error,
     EPERM,
     {}},
    {"error of nonsense value", Messages().error(5).bytes, SockDiagStatus::Error, EPROTO, {}},
    {"length beyond the buffer",
     Messages().socket(AF_INET, kListen, 3000, 1).header(4096, SOCK_DIAG_BY_FAMILY).raw(8).bytes,
     SockDiagStatus::Error,
     0,
     {{3000, 1}}},
    {"length shorter than a header",
     Messages().header(8, SOCK_DIAG_BY_FAMILY).raw(8).bytes,
     SockDiagStatus::Error,
     0,
     {}},
    {"payload too short for a socket is skipped",
     Messages().header(sizeof(nlmsghdr) + 8, SOCK_DIAG_BY_FAMILY).raw(8).done().bytes,
     SockDiagStatus::Done,
     0,
     {}},
    {"trailing bytes shorter than a header",
     Messages().socket(AF_INET, kListen, 4000, 9).raw(7).bytes,
     SockDiagStatus::More,
     0,
     {{4000, 9}}},
};

class SockDiagParseTest : public ::testing::TestWithParam<DiagCase> {};

TEST_P(SockDiagParseTest, ReadsListeningSockets) {
    const DiagCase& c = GetParam();
    std::vector<ListeningSocket> sockets;
    const SockDiagParse parse = parseSockDiagMessages(c.bytes, sockets);
    // Status, error and sockets are checked independently, since an Error can come with sockets
    // already collected.
    EXPECT_EQ(parse.status, c.status);
    EXPECT_EQ(parse.error, c.error);
    EXPECT_EQ(sockets, c.sockets);
}

// GoogleTest allows only letters, digits and underscores in a parameterized test's name and
// requires names to be unique within the suite, so keep the case names clearly distinct.
INSTANTIATE_TEST_SUITE_P(Cases, SockDiagParseTest, ::testing::ValuesIn(kDiagCases),
                         test::CaseName{});

// The kernel's buffers are aligned; a copy handed to the parser need not be.
TEST(SockDiagParse, ReadsFromAnUnalignedBuffer) {
    const auto message = Messages().socket(AF_INET6, kListen, 8443, 77).done().bytes;
    // Vector storage starts aligned, so data placed at offset 1 is certain to be misaligned for
    // the 16-bit and 32-bit fields. Reading them through a cast pointer could trap on some
    // processors or be reported by a sanitizer.
    std::vector<std::byte> shifted(message.size() + 1);
    std::copy(message.begin(), message.end(), shifted.begin() + 1);
    std::vector<ListeningSocket> sockets;
    const auto parse = parseSockDiagMessages(std::span(shifted).subspan(1), sockets);
    EXPECT_EQ(parse.status, SockDiagStatus::Done);
    EXPECT_EQ(sockets, (std::vector<ListeningSocket>{{8443, 77}}));
}

const std::string kTcpHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";
const std::string kTcp6Header =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// Has no expected status: a line that cannot be parsed is dropped silently and only the remaining
// sockets show.
struct ProcCase {
    const char* name;
    std::string text;
    std::vector<ListeningSocket> sockets;
};

// Port, state and inode are the parts that matter: the hex digits after the local address's colon,
// the fourth field and the tenth. 0BB8 is 3000, 1435 is 5173 and 1F90 is 8080. An address must
// have its full width, 8 digits for v4 and 32 for v6, and a port exactly 4, so 10BB8 is refused
// rather than cut. Hex digits may be lower case, as in 0bb9 for 3001. The first line is dropped by
// position and not by content, which is why the last case loses port 3000.
const std::vector<ProcCase> kProcCases = {
    {"empty", "", {}},
    {"header only", kTcpHeader, {}},
    {"v4 listener on all interfaces",
     kTcpHeader + "   0: 00000000:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  "
                  "1000        0 262 1 00000000ea6d5588 100 0 0 10 0\n",
     {{3000, 262}}},
    {"v4 loopback listener without final newline",
     kTcpHeader + "   1: 0100007F:1435 00000000:0000 0A 00000000:00000000 00:00000000 00000000  "
                  "0        0 99 1 0000000000000000 100 0 0 10 0",
     {{5173, 99}}},
    {"v6 loopback listener",
     kTcp6Header + "   0: 00000000000000000000000001000000:1F90 "
                   "00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 "
                   "00000000  1000        0 4242 1 0000000000000000 100 0 0 10 0\n",
     {{8080, 4242}}},
    {"established and time-wait lines are dropped",
     kTcpHeader + "   0: 0100007F:0BB8 0100007F:9C40 01 00000000:00000000 00:00000000 00000000 "
                  "0 0 5 1 0 20 4 30 10 -1\n"
                  "   1: 0100007F:0BB9 0100007F:9C41 06 00000000:00000000 03:00000000 00000000 "
                  "0 0 0 3 0\n",
     {}},
    {"malformed lines are skipped, good ones kept",
     kTcpHeader + "   0: 00000000 00000000:0000 0A 0:0 0:0 0 0 0 1\n"       // no colon
                  "   1: 0000000G:0BB8 00000000:0000 0A 0:0 0:0 0 0 0 2\n"  // bad hex address
                  "   2: 00000000:0BB8 00000000:0000 0A 0:0 0:0 0 0 0 x3\n" // bad inode
                  "   3: 00000000:10BB8 00000000:0000 0A 0:0 0:0 0 0 0 4\n" // port too wide
                  "   4: 000000:0BB8 00000000:0000 0A 0:0 0:0 0 0 0 5\n"    // short address
                  "   5: 00000000:0BB8 00000000:0000 0A 0:0 0:0 0 0 0\n"    // nine fields
                  "   6: 00000000:0BB8 00000000:0000 0A 0:0 0:0 0 0 0 "
                  "99999999999999999999999\n" // inode past 64 bits
                  "   7: 00000000:0bb9 00000000:0000 0a 0:0 0:0 0 0 0 7\n",
     {{3001, 7}}},
    {"the header line is never read as a socket",
     "   0: 00000000:0BB8 00000000:0000 0A 0:0 0:0 0 0 0 1\n"
     "   1: 00000000:0BB9 00000000:0000 0A 0:0 0:0 0 0 0 2\n",
     {{3001, 2}}},
};

class ProcNetTcpTest : public ::testing::TestWithParam<ProcCase> {};

TEST_P(ProcNetTcpTest, KeepsListeningSockets) {
    EXPECT_EQ(parseProcNetTcp(GetParam().text), GetParam().sockets);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcNetTcpTest, ::testing::ValuesIn(kProcCases), test::CaseName{});

// A listening socket of this process, on loopback, with its inode.
struct OwnSocket {
    int fd = -1;
    std::uint16_t port = 0;
    std::uint64_t inode = 0;
    // Closing the descriptor ends the listener, so the object has to outlive the reads that expect
    // it. Pass it by reference, since a copy would close the same descriptor a second time.
    ~OwnSocket() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// For a socket, fstat gives the same inode number that netlink and the /proc files list, which is
// what lets a table entry be matched to a descriptor. 0 means the call failed.
std::uint64_t inodeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// Fills an object owned by the caller instead of returning one, because ASSERT macros need a
// function returning void. A failed ASSERT leaves only this helper, not the calling test, though
// the test is still marked as failed.
void listenOnLoopback(int family, OwnSocket& own) {
    // Stored in the owner at once, so the descriptor is closed even if a later step gives up.
    own.fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(own.fd, 0) << std::strerror(errno);
    // The zeroed storage leaves the port at 0, so the kernel picks a free one and parallel test
    // runs do not clash. getsockname below reads back which port it was.
    sockaddr_storage storage{};
    socklen_t length;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        length = sizeof *a;
    }
    ASSERT_EQ(::bind(own.fd, reinterpret_cast<sockaddr*>(&storage), length), 0)
        << std::strerror(errno);
    ASSERT_EQ(::listen(own.fd, 4), 0);
    ASSERT_EQ(::getsockname(own.fd, reinterpret_cast<sockaddr*>(&storage), &length), 0);
    own.port = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port)
                                 : ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    own.inode = inodeOf(own.fd);
    ASSERT_NE(own.inode, 0u);
}

// Port and inode must match together. The port alone could belong to another listener, for
// instance one of the other family or on a different address.
bool holds(const SocketTable& table, const OwnSocket& own) {
    return std::find(table.sockets.begin(), table.sockets.end(),
                     ListeningSocket{own.port, own.inode}) != table.sockets.end();
}

// Every way of reading the kernel's table sees this process's own
// listeners, v4 and v6, with the inode their descriptors point at: netlink's
// one dump of both families (which this kernel must answer, or each read
// costs a second walk), netlink per family, and the /proc files. The two ends
// of an established connection are not listed.
TEST(SocketTableRead, NetlinkAndProcFilesSeeRealListeners) {
    OwnSocket v4, v6;
    listenOnLoopback(AF_INET, v4);
    listenOnLoopback(AF_INET6, v6);
    // One established connection to the v4 listener: neither of its ends is listed.
    OwnSocket client, accepted;
    client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(v4.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connecting before accepting works on one thread, because the kernel completes the handshake
    // for a listening socket and queues the connection until accept4 takes it.
    ASSERT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    accepted.fd = ::accept4(v4.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted.fd, 0);
    client.inode = inodeOf(client.fd);
    accepted.inode = inodeOf(accepted.fd);

    KeptSockDiag oneDump;
    const SocketTable netlink = readListeningSocketTable(oneDump);
    ASSERT_FALSE(netlink.error) << *netlink.error;
    EXPECT_EQ(netlink.source, SocketTableSource::Netlink);
    // The flag starts out false and must still be so, which shows that the single dump was
    // answered and the reader did not change to asking per family.
    EXPECT_FALSE(oneDump.perFamilyOnly);
    EXPECT_TRUE(holds(netlink, v4));
    EXPECT_TRUE(holds(netlink, v6));

    KeptSockDiag perFamily;
    // Set by hand to force the route that asks for each family separately, which a kernel
    // answering the single dump would otherwise not exercise.
    perFamily.perFamilyOnly = true;
    const SocketTable families = readListeningSocketTable(perFamily);
    ASSERT_FALSE(families.error) << *families.error;
    EXPECT_EQ(families.source, SocketTableSource::Netlink);
    EXPECT_TRUE(holds(families, v4));
    EXPECT_TRUE(holds(families, v6));

    const SocketTable files = readProcNetTcpTable();
    ASSERT_FALSE(files.error) << *files.error;
    EXPECT_EQ(files.source, SocketTableSource::ProcFiles);
    EXPECT_TRUE(holds(files, v4));
    EXPECT_TRUE(holds(files, v6));

    for (const SocketTable* table : {&netlink, &families, &files}) {
        // The accepted end has the same local port as the v4 listener, so only the inode can tell
        // whether a connection slipped into the table.
        for (std::uint64_t inode : {client.inode, accepted.inode}) {
            EXPECT_TRUE(std::none_of(table->sockets.begin(), table->sockets.end(),
                                     [&](const ListeningSocket& s) { return s.inode == inode; }));
        }
    }
}

// Gives the address family of a socket, or -1 if the descriptor is not a socket. This tells a
// netlink socket from the /dev/null descriptor used below.
int domainOf(int fd) {
    int domain = -1;
    socklen_t length = sizeof domain;
    return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 ? domain : -1;
}

// One sock_diag socket serves scan after scan and sees every change between
// them; a kept socket that has gone bad is replaced by a fresh one, not
// given up for the /proc files.
TEST(SocketTableRead, AKeptSocketServesEveryScanAndIsReplacedWhenItFails) {
    // Held by pointer so that this listener can be closed in the middle of the test, while the
    // second one stays open.
    auto first = std::make_unique<OwnSocket>();
    listenOnLoopback(AF_INET, *first);
    KeptSockDiag kept;
    const SocketTable one = readListeningSocketTable(kept);
    ASSERT_FALSE(one.error) << *one.error;
    EXPECT_EQ(one.source, SocketTableSource::Netlink);
    EXPECT_TRUE(holds(one, *first));
    ASSERT_TRUE(kept.socket.valid());
    const int number = kept.socket.get();

    OwnSocket second;
    listenOnLoopback(AF_INET6, second);
    const SocketTable two = readListeningSocketTable(kept);
    EXPECT_TRUE(holds(two, *first));
    EXPECT_TRUE(holds(two, second));
    EXPECT_EQ(kept.socket.get(), number); // the same socket, not a new one

    // Copied before the reset, since port and inode vanish with the object. A new listener that
    // happens to get the same port would have another inode and not match.
    const ListeningSocket gone{first->port, first->inode};
    first.reset();
    const SocketTable three = readListeningSocketTable(kept);
    EXPECT_EQ(std::count(three.sockets.begin(), three.sockets.end(), gone), 0);
    EXPECT_TRUE(holds(three, second));

    // An open descriptor that is not a socket: it passes a mere validity check, and the failure
    // appears only when it is used for a request.
    kept.socket = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const SocketTable four = readListeningSocketTable(kept);
    ASSERT_FALSE(four.error) << *four.error;
    EXPECT_EQ(four.source, SocketTableSource::Netlink);
    EXPECT_TRUE(holds(four, second));
    EXPECT_EQ(domainOf(kept.socket.get()), AF_NETLINK);
}

// A sandbox that forbids netlink sockets (as some container and flatpak
// profiles do): the table comes from the /proc files, with the same sockets.
// The sandbox is a seccomp filter in a child, which fails socket(AF_NETLINK)
// with EPERM and lets everything else through.
TEST(SocketTableRead, FallsBackToProcFilesWhenNetlinkIsForbidden) {
    OwnSocket v4, v6;
    listenOnLoopback(AF_INET, v4);
    listenOnLoopback(AF_INET6, v6);

    // The listeners exist before the fork, so the child inherits them with the same inodes. An
    // installed seccomp filter cannot be removed again, so it must be confined to a child or the
    // later tests would lose netlink too. The child reports through its exit code alone: 0 for
    // success, 1 for a wrong table, 3 for a filter without effect and 77 for one that could not be
    // installed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Jump offsets count from the following instruction. A call other than socket skips three
        // ahead to the final allow; a socket call loads its first argument, the family, and skips
        // one to the same allow unless it is AF_NETLINK. Inserting an instruction means recounting
        // both offsets.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        // Without the no-new-privileges flag, an unprivileged process may not install a filter, so
        // this call has to come first.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            ::_exit(77);
        }
        std::vector<ListeningSocket> direct;
        // An empty optional means the dump succeeded. This direct attempt must fail, or the table
        // check below would say nothing about the fallback.
        if (readSockDiag(AF_INET, direct) == std::nullopt) {
            ::_exit(3); // the filter did not bite
        }
        const SocketTable table = readListeningSocketTable();
        const bool ok = !table.error && table.source == SocketTableSource::ProcFiles &&
                        holds(table, v4) && holds(table, v6);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this must hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "seccomp filters are not allowed here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SocketTableRead, MissingProcFilesFailWithTheirPath) {
    // The argument takes the place of /proc, so the failure can be provoked without touching the
    // real files. The message is searched for the path only, leaving the rest of its wording free.
    const SocketTable table = readProcNetTcpTable("/nonexistent-proc");
    ASSERT_TRUE(table.error);
    EXPECT_NE(table.error->find("/nonexistent-proc/net/tcp"), std::string::npos);
    EXPECT_TRUE(table.sockets.empty());
}

} // namespace
