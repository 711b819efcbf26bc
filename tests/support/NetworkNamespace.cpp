// Runs a test in a network namespace of its own, with only `lo`, brought up:
//   berthline_test_netns COMMAND [ARG...]
// A test that scans the machine then sees the listeners it started and none of
// the other tests' or the user's own servers: sock_diag, /proc/net/tcp and
// lsof answer for the namespace's sockets only. Processes, files and users
// stay shared, so nothing else about the test changes.
//
// As root it unshares the network alone. Otherwise (or where root may not) it
// makes a user namespace too, with the user's own uid and gid mapped to themselves (not to root):
// getuid() stays what it was, and a test that asks for root behaves as it
// would outside. The capabilities that namespace grants last until the exec,
// which is all bringing `lo` up needs.
//
// Where no namespace can be made, it says why on standard error and exits 77,
// which CTest counts as a skip (SKIP_RETURN_CODE): a test that cannot see only
// its own servers does not run, rather than pass on checks it never made.
// `--gtest_list_tests` runs as it is: listing a test program's names scans
// nothing, and the names must be known for each test to report its skip.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSkip = 77;

int skip(const std::string& why) {
    std::fprintf(stderr,
                 "berthline_test_netns: %s; skipped: this test scans the machine and would see "
                 "every other server on it\n",
                 why.c_str());
    return kSkip;
}

bool writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

// Empty on success, else what went wrong.
std::string enterNamespace() {
    std::string asRoot;
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNET) == 0) {
            return {};
        }
        // Root without CAP_SYS_ADMIN (in a container) may still make a user
        // namespace of its own.
        asRoot =
            std::string("unshare(CLONE_NEWNET) as root failed: ") + std::strerror(errno) + "; ";
    }
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return asRoot + "unshare(CLONE_NEWUSER | CLONE_NEWNET) failed: " + std::strerror(errno) +
               " (user namespaces may be turned off)";
    }
    // The gid map may be written only once setgroups is denied.
    if (!writeFile("/proc/self/setgroups", "deny")) {
        return std::string("cannot deny setgroups: ") + std::strerror(errno);
    }
    if (!writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
        return std::string("cannot map the user to itself: ") + std::strerror(errno);
    }
    return {};
}

std::string bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::string("no socket for lo: ") + std::strerror(errno);
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string failure;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        failure = std::string("cannot read lo's flags: ") + std::strerror(errno);
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) {
            failure = std::string("cannot bring lo up: ") + std::strerror(errno);
        }
    }
    ::close(fd);
    return failure;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: berthline_test_netns COMMAND [ARG...]\n");
        return 2;
    }
    bool listingOnly = false;
    for (int i = 2; i < argc; ++i) {
        listingOnly = listingOnly || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    }
    if (!listingOnly) {
        if (const std::string failure = enterNamespace(); !failure.empty()) {
            return skip("cannot make a network namespace of its own: " + failure);
        }
        if (const std::string failure = bringLoopbackUp(); !failure.empty()) {
            return skip(failure);
        }
    }
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "berthline_test_netns: cannot run %s: %s\n", argv[1],
                 std::strerror(errno));
    return 127;
}
