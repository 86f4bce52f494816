// The automation wire format: length-prefixed binary frames over a Unix stream socket.
//
// A frame is a 32-bit little-endian body length followed by the body: the kind (one byte),
// the request number (32 bits), then by kind:
//   kCreate   (client) nothing: make an instance of the class whose socket this is
//   kInvoke   (client) object number, dispatch id, the arguments (first argument first)
//   kGetId    (client) object number, a member name
//   kRelease  (client) object number: drop one reference; no reply
//   kReply    (server) result code, argument index of a type mismatch, the values: the
//             method's result, then the new values of the by-reference arguments in order
//             (kCreate answers the new object, kGetId the dispatch id as VT_I4)
//   kRefused  (server) result code: the server refuses the connection and closes it
// Values: a 16-bit type (VT_BYREF may be set) and its data: VT_I4 32 bits, VT_BOOL one byte
// 0 or 1, VT_BSTR a 32-bit length (0xFFFFFFFF: the null string) and the bytes, VT_DISPATCH
// a 32-bit object number (0: no object), VT_EMPTY nothing. Integers are little-endian.
//
// The decoder is strict: every length is checked against what is left and against the
// caps below, every type and flag must be known, and the body must end where the last
// field ends. Frames come from other local processes, so a malformed one is an error
// value, never a crash. Free functions and a reader object; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/automation/variant.h"
#include "platform/result.h"

namespace platform {

// The bytes of the length prefix.
constexpr size_t kLengthPrefixSize = 4;
// The largest body a peer may send; a longer length prefix is malformed at once.
constexpr size_t kMaxFrameSize = 4 * 1024 * 1024;
// Arguments of one call, and values of one reply.
constexpr size_t kMaxFrameValues = 64;
// Bytes of a member name.
constexpr size_t kMaxMemberNameSize = 255;

enum class FrameKind : uint8_t {
  kCreate = 1,
  kInvoke = 2,
  kGetId = 3,
  kRelease = 4,
  kReply = 5,
  kRefused = 6,
};

struct Frame {
  FrameKind kind = FrameKind::kCreate;
  uint32_t requestId = 0;
  uint32_t objectId = 0;            // kInvoke, kGetId, kRelease
  int32_t dispatchId = 0;           // kInvoke
  std::string name;                 // kGetId
  int32_t hresult = 0;              // kReply, kRefused
  uint32_t argumentError = 0;       // kReply
  std::vector<WireVariant> values;  // kInvoke: arguments; kReply: result and out values

  friend bool operator==(const Frame&, const Frame&) = default;
};

// The frame with its length prefix. Values beyond the caps are the caller's fault: the
// peer's decoder refuses such a frame.
std::vector<uint8_t> EncodeFrame(const Frame& frame);

// Decodes one body (without the length prefix).
Result<Frame> DecodeFrame(std::span<const uint8_t> body);

// Cuts a byte stream into frames as bytes arrive.
class FrameReader {
 public:
  enum class Status { kNeedMore, kFrame, kMalformed };

  void Append(std::span<const uint8_t> bytes);
  // The next whole frame. After kMalformed the stream is unusable: the connection must close.
  Status Next(Frame* frame);
  // Bytes received and not yet taken as frames.
  size_t Buffered() const { return m_bytes.size() - m_offset; }

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_offset = 0;
  bool m_broken = false;
};

}  // namespace platform
