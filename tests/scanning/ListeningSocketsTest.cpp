#include "scanning/ListeningSockets.h"

#include <gtest/gtest.h>

using namespace berthline;

TEST(ListeningSockets, ParsesOneLine) {
    auto ports = parseListeningSockets(
        "COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
        "node 4711 ana 23u IPv4 0x1 0t0 TCP *:3000 (LISTEN)\n");
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0], (ParsedPort{3000, 4711, "node"}));
}
