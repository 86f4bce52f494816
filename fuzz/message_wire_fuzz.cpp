// Message datagrams come from other processes and carry batches of messages: any bytes must
// decode or be refused without harm, a refused datagram yields none of its messages, an
// accepted one encodes back to the same bytes, and no cut or lengthened copy of an accepted
// batch is accepted. The same bytes read as messages must survive a batch's round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/msgloop/message_wire.h"

namespace {

using platform::kMaxMessagesPerDatagram;
using platform::kWireHeaderSize;
using platform::kWireMessageSize;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Decodes(std::span<const uint8_t> datagram) {
  std::vector<platform::MSG> messages;
  const bool accepted = platform::DecodeDatagram(datagram, &messages);
  Check(accepted || messages.empty());
  return accepted;
}

void CheckAsDatagram(std::span<const uint8_t> data) {
  std::vector<platform::MSG> messages;
  if (!platform::DecodeDatagram(data, &messages)) {
    Check(messages.empty());
    return;
  }
  Check(data.size() == kWireHeaderSize + messages.size() * kWireMessageSize);
  std::vector<uint8_t> encoded;
  platform::EncodeDatagram(messages, &encoded);
  Check(encoded == std::vector<uint8_t>(data.begin(), data.end()));
  // A batch cut short, by a byte or by its last message, and one with a message too many.
  Check(!Decodes(data.first(data.size() - 1)));
  Check(!Decodes(data.first(data.size() - kWireMessageSize)));
  std::vector<uint8_t> longer(data.begin(), data.end());
  longer.insert(longer.end(), encoded.end() - kWireMessageSize, encoded.end());
  Check(!Decodes(longer));
}

template <typename T>
T Field(const uint8_t* record, size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);  // within the record's 24 bytes
  return value;
}

void CheckAsMessages(std::span<const uint8_t> data) {
  std::vector<platform::MSG> sent;
  for (size_t at = 0; at + kWireMessageSize <= data.size() && sent.size() < kMaxMessagesPerDatagram;
       at += kWireMessageSize) {
    const uint8_t* record = data.data() + at;
    sent.push_back(platform::MSG{Field<uint32_t>(record, 0), Field<uint32_t>(record, 4),
                                 Field<uintptr_t>(record, 8), Field<intptr_t>(record, 16), 0});
  }
  if (sent.empty()) return;
  std::vector<uint8_t> datagram;
  platform::EncodeDatagram(sent, &datagram);
  std::vector<platform::MSG> received;
  Check(platform::DecodeDatagram(datagram, &received));
  Check(received.size() == sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    Check(received[i].hwnd == sent[i].hwnd && received[i].message == sent[i].message &&
          received[i].wParam == sent[i].wParam && received[i].lParam == sent[i].lParam);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  CheckAsDatagram(bytes);
  CheckAsMessages(bytes);
  return 0;
}
