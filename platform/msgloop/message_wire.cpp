/*
 * Encodes and decodes the posted-message datagram byte by byte in little endian, so the layout
 * does not depend on the host's byte order or struct padding. EncodeDatagram writes the magic, the
 * count and one 24-byte record per message. DecodeDatagram checks the magic, the count and the
 * exact length before it reads any record.
 */
#include "platform/msgloop/message_wire.h"

#include <algorithm>

namespace platform {
namespace {

constexpr uint8_t kMagic[4] = {'F', 'L', 'M', '1'};

// Writes the low `bytes` bytes of value, least significant first, and drops the higher ones; for
// example 0x0102 with 4 bytes gives 02 01 00 00.
void PutLittleEndian(uint64_t value, size_t bytes, std::vector<uint8_t>* out) {
  for (size_t i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The inverse of PutLittleEndian, for spans of up to 8 bytes.
uint64_t GetLittleEndian(std::span<const uint8_t> bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes.size(); ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

}  // namespace

void EncodeDatagram(std::span<const MSG> messages, std::vector<uint8_t>* datagram) {
  datagram->clear();
  datagram->reserve(kWireHeaderSize + messages.size() * kWireMessageSize);
  datagram->insert(datagram->end(), std::begin(kMagic), std::end(kMagic));
  PutLittleEndian(messages.size(), 4, datagram);
  for (const MSG& msg : messages) {
    PutLittleEndian(msg.hwnd, 4, datagram);
    PutLittleEndian(msg.message, 4, datagram);
    PutLittleEndian(static_cast<uint64_t>(msg.wParam), 8, datagram);
    // A negative lParam is widened by sign, so -1 travels as eight 0xFF bytes and the intptr_t
    // cast on decode gives -1 again.
    PutLittleEndian(static_cast<uint64_t>(msg.lParam), 8, datagram);
  }
}

bool DecodeDatagram(std::span<const uint8_t> datagram, std::vector<MSG>* messages) {
  if (datagram.size() < kWireHeaderSize) return false;
  if (!std::equal(std::begin(kMagic), std::end(kMagic), datagram.begin())) return false;
  const uint64_t count = GetLittleEndian(datagram.subspan(4, 4));
  // The count is checked against kMaxMessagesPerDatagram before it is multiplied, so the size
  // computation on the next line cannot overflow.
  if (count == 0 || count > kMaxMessagesPerDatagram) return false;
  // The size must match exactly: a count of 3 needs 8 + 3 * 24 = 80 bytes, so 79 or 81 are
  // refused. Every check comes before the loop, so a refused datagram appends nothing.
  if (datagram.size() != kWireHeaderSize + count * kWireMessageSize) return false;
  for (uint64_t i = 0; i < count; ++i) {
    std::span<const uint8_t> record = datagram.subspan(kWireHeaderSize + i * kWireMessageSize);
    MSG msg;
    msg.hwnd = static_cast<HWND>(GetLittleEndian(record.subspan(0, 4)));
    msg.message = static_cast<uint32_t>(GetLittleEndian(record.subspan(4, 4)));
    msg.wParam = static_cast<uintptr_t>(GetLittleEndian(record.subspan(8, 8)));
    msg.lParam = static_cast<intptr_t>(GetLittleEndian(record.subspan(16, 8)));
    messages->push_back(msg);
  }
  return true;
}

}  // namespace platform
