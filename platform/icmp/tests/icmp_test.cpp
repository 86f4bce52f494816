#include "platform/icmp/icmp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/host_root_fixture.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

class IcmpTest : public testing::HostRootTest {};

const std::string kPayload = "Hello, world...";

std::span<const uint8_t> PayloadBytes() {
  return {reinterpret_cast<const uint8_t*>(kPayload.data()), kPayload.size()};
}

TEST_F(IcmpTest, ParsesDottedAddressesOnly) {
  uint32_t address = 0;
  EXPECT_TRUE(ParseDottedIpv4("127.0.0.1", &address));
  EXPECT_EQ(address, htonl(0x7F000001));
  // Each string fails for its own reason: empty, a host name, three fields, a field over 255, a
  // trailing blank, and IPv6 text.
  for (const char* bad : {"", "localhost", "1.2.3", "256.0.0.1", "1.2.3.4 ", "::1"}) {
    EXPECT_FALSE(ParseDottedIpv4(bad, &address)) << bad;
  }
}

TEST_F(IcmpTest, LoopbackAnswersFromItself) {
  uint32_t loopback = 0;
  ASSERT_TRUE(ParseDottedIpv4("127.0.0.1", &loopback));
  Result<IcmpEchoReply> reply = IcmpSendEcho(loopback, PayloadBytes(), 2000);
  // A user who may not open an ICMP socket gets ERROR_ACCESS_DENIED, and the test is skipped
  // rather than failed.
  if (!reply && reply.code() == ERROR_ACCESS_DENIED) {
    GTEST_SKIP() << "this user may open no ICMP socket";
  }
  ASSERT_TRUE(reply) << reply.error().Text();
  EXPECT_EQ(reply->address, loopback);
  EXPECT_GT(reply->timeToLive, 0);
}

TEST_F(IcmpTest, RefusesZeroTimeout) {
  uint32_t loopback = 0;
  ASSERT_TRUE(ParseDottedIpv4("127.0.0.1", &loopback));
  // This test has no skip on ERROR_ACCESS_DENIED, so it expects the zero timeout refused even for
  // users whose echo test above would skip.
  EXPECT_EQ(IcmpSendEcho(loopback, PayloadBytes(), 0).code(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace platform
