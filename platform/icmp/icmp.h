// One ICMP echo request and its reply, the way a program pings a host through the system's
// ICMP library: a dotted IPv4 address (no name lookup), a payload, a time-out.
//
// The request goes out on an unprivileged ICMP datagram socket (SOCK_DGRAM, IPPROTO_ICMP),
// which the kernel allows to the groups in net.ipv4.ping_group_range; where that is refused
// a raw ICMP socket is tried (it needs CAP_NET_RAW). Thread-safe: every call has its own
// socket.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/result.h"

namespace platform {

struct IcmpEchoReply {
  uint32_t address = 0;        // the reply's source, in network byte order
  uint32_t roundTripTime = 0;  // milliseconds of the suite's time
  uint8_t timeToLive = 0;
};

// Parses a dotted IPv4 address ("127.0.0.1"); false for anything else (names included).
bool ParseDottedIpv4(std::string_view text, uint32_t* networkOrderAddress);

// Sends one echo request carrying `payload` to `address` (network byte order) and waits up to
// `timeoutMs` milliseconds of the suite's time for the echo reply that answers it.
// ERROR_INVALID_PARAMETER for a time-out of 0 or a payload above 65000 bytes,
// ERROR_TIMEOUT when no reply came, or the socket's error (ERROR_ACCESS_DENIED when
// neither kind of ICMP socket may be opened).
Result<IcmpEchoReply> IcmpSendEcho(uint32_t address, std::span<const uint8_t> payload,
                                   uint32_t timeoutMs);

}  // namespace platform
