// Listens on a TCP port and does nothing else, then exits by itself.
//   berthline_test_listener [port] [seconds] [address] [reuseport]
// Prints the bound port on its first output line. Port 0 picks a free one.
// address: "v4" (127.0.0.1, the default), "v6" (::1), or "any4" / "any6"
// (0.0.0.0 / ::, tied to the loopback device, so that the socket is listed
// as a wildcard bind yet takes no traffic from outside the machine).
// "reuseport" sets SO_REUSEPORT, so that a second listener may share the port.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const char* address = argc > 3 ? argv[3] : "v4";
    const bool reusePort = argc > 4 && std::strcmp(argv[4], "reuseport") == 0;
    const bool v6 = std::strcmp(address, "v6") == 0 || std::strcmp(address, "any6") == 0;
    const bool wildcard = std::strcmp(address, "any4") == 0 || std::strcmp(address, "any6") == 0;

    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 2;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (reusePort && ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) {
        return 4;
    }
    if (wildcard) {
        const char device[] = "lo";
        if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, sizeof device) != 0) {
            return 5;
        }
    }
    sockaddr_storage storage{};
    socklen_t length;
    if (v6) {
        auto* addr = reinterpret_cast<sockaddr_in6*>(&storage);
        addr->sin6_family = AF_INET6;
        addr->sin6_port = htons(static_cast<uint16_t>(port));
        addr->sin6_addr = wildcard ? in6addr_any : in6addr_loopback;
        length = sizeof *addr;
    } else {
        auto* addr = reinterpret_cast<sockaddr_in*>(&storage);
        addr->sin_family = AF_INET;
        addr->sin_port = htons(static_cast<uint16_t>(port));
        addr->sin_addr.s_addr = htonl(wildcard ? INADDR_ANY : INADDR_LOOPBACK);
        length = sizeof *addr;
    }
    auto* addr = reinterpret_cast<sockaddr*>(&storage);
    if (::bind(fd, addr, length) != 0 || ::listen(fd, 8) != 0) {
        return 3;
    }
    ::getsockname(fd, addr, &length);
    const int bound = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                         : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    std::printf("%d\n", bound);
    std::fflush(stdout);
    ::alarm(static_cast<unsigned>(seconds > 0 ? seconds : 60));
    for (;;) {
        ::pause();
    }
}
