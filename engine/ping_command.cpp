// The "ping" text command of the engine core: one ICMP echo to a host, its result text to the
// verbose trace.
#include <string>
#include <vector>

#include "engine/e7_view.h"
#include "engine/engine_trace.h"
#include "platform/icmp/icmp.h"
#include "platform/win_codes.h"

namespace engine {
namespace {

constexpr size_t kPingDataSize = 64;
constexpr uint8_t kPingDataByte = 0xAA;
constexpr uint32_t kPingTimeout = 5000;

}  // namespace

int32_t CE7View::DoPing(const std::string& host) {
  uint32_t address = 0;
  // A host that does not resolve to IPv4 gives result 0 before any echo is sent.
  if (!platform::ResolveIpv4(host, &address)) {
    EngineTrace().Write(platform::TraceLevel::kVerbose,
                        "Unable to obtain an IP address for this hostname!");
    return 0;
  }
  // The payload is fixed: every echo carries the same bytes and waits the same timeout.
  const std::vector<uint8_t> data(kPingDataSize, kPingDataByte);
  platform::Result<platform::IcmpEchoReply> reply =
      platform::IcmpSendEcho(address, data, kPingTimeout);
  if (reply) {
    // The address is printed byte by byte in its memory order.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&reply->address);
    EngineTrace().Write(platform::TraceLevel::kVerbose, "Addr: %d.%d.%d.%d, RTT: %dms, TTL: %d",
                        bytes[0], bytes[1], bytes[2], bytes[3],
                        static_cast<int>(reply->roundTripTime), reply->timeToLive);
    return 1;
  }
  // A timeout still returns 1; only a resolution failure and other echo errors return 0.
  if (reply.code() == platform::ERROR_TIMEOUT) {
    EngineTrace().Write(platform::TraceLevel::kVerbose, "--Timeout Error with ping");
    return 1;
  }
  EngineTrace().Write(platform::TraceLevel::kVerbose, "Unable to open PING service!");
  return 0;
}

}  // namespace engine
