// The datagram that carries posted messages between processes: an 8-byte header ("FLM1" and
// the message count) and 24 bytes per message (window, message, wParam, lParam; little
// endian). One datagram carries a burst of up to kMaxMessagesPerDatagram messages from one
// sender in posting order. Decoding treats the bytes as outside input. Pure, thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/msgloop/msgloop.h"

namespace platform {

constexpr size_t kWireHeaderSize = 8;
constexpr size_t kWireMessageSize = 24;
constexpr size_t kMaxMessagesPerDatagram = 512;
constexpr size_t kMaxDatagramSize = kWireHeaderSize + kMaxMessagesPerDatagram * kWireMessageSize;

// Replaces `datagram` with the encoding of `messages` (at most kMaxMessagesPerDatagram; the
// `time` field is not carried).
void EncodeDatagram(std::span<const MSG> messages, std::vector<uint8_t>* datagram);

// Appends the messages of a well-formed datagram to `messages` (time 0); false, appending
// nothing, when the datagram is malformed.
bool DecodeDatagram(std::span<const uint8_t> datagram, std::vector<MSG>* messages);

}  // namespace platform
