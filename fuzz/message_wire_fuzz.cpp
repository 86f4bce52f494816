// Message datagrams come from other processes: any bytes must decode or be refused without
// harm, and an accepted datagram must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/msgloop/message_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<platform::MSG> messages;
  if (!platform::DecodeDatagram(std::span<const uint8_t>(data, size), &messages)) {
    if (!messages.empty()) std::abort();  // a refused datagram appends nothing
    return 0;
  }
  std::vector<uint8_t> encoded;
  platform::EncodeDatagram(messages, &encoded);
  if (encoded != std::vector<uint8_t>(data, data + size)) std::abort();
  return 0;
}
