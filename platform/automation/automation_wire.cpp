/*
 * Turns automation frames into length-prefixed little-endian bytes and back. EncodeFrame drives a
 * ByteWriter that appends the fields to a vector, then fills in the four-byte length at the front.
 * DecodeFrame runs a ByteReader over one body. It reads the kind and request number, then
 * DecodeFields reads that kind's fields, and any failed read or leftover byte becomes an
 * ERROR_INVALID_DATA error. FrameReader buffers stream bytes as they arrive, cuts them at each
 * length prefix and passes every whole body to DecodeFrame. After its first malformed frame it
 * stays broken.
 */
#include "platform/automation/automation_wire.h"

#include <algorithm>

#include "platform/win_codes.h"

namespace platform {
namespace {

constexpr uint32_t kNullStringLength = 0xFFFFFFFF;

// Appends fields to a vector it does not own, so the vector must outlive the writer.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>* bytes) : m_bytes(bytes) {}

  void U8(uint8_t value) { m_bytes->push_back(value); }
  // Lowest byte first: U16(0x1234) appends 0x34, then 0x12.
  void U16(uint16_t value) {
    for (int shift = 0; shift < 16; shift += 8) U8(static_cast<uint8_t>(value >> shift));
  }
  void U32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) U8(static_cast<uint8_t>(value >> shift));
  }
  void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  void Text(const std::string& text) { m_bytes->insert(m_bytes->end(), text.begin(), text.end()); }

  void Value(const WireVariant& value) {
    // The tag is the plain type, plus VT_BYREF for a by-reference value. The data that follows
    // depends only on the plain type.
    U16(static_cast<uint16_t>(value.Type() | (value.IsByRef() ? VT_BYREF : 0)));
    switch (value.Type()) {
      case VT_EMPTY:
        break;
      case VT_I4:
        I32(value.I4());
        break;
      case VT_BOOL:
        U8(value.Bool() ? 1 : 0);
        break;
      case VT_BSTR:
        if (value.String().IsNull()) {
          // A null string writes only the length 0xFFFFFFFF and no bytes, while an empty one
          // writes length 0, so the reader can tell them apart.
          U32(kNullStringLength);
        } else {
          U32(static_cast<uint32_t>(value.String().Text().size()));
          Text(value.String().Text());
        }
        break;
      case VT_DISPATCH:
        U32(value.Object());
        break;
    }
  }

  void Values(const std::vector<WireVariant>& values) {
    // The count goes as 16 bits, then each value as its tag and data.
    U16(static_cast<uint16_t>(values.size()));
    for (const WireVariant& value : values) Value(value);
  }

 private:
  std::vector<uint8_t>* m_bytes;
};

// Reads fields off a body; every read checks what is left.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

  bool U8(uint8_t* value) {
    // Reads advance m_offset only after this kind of check, so it never passes the size and the
    // subtraction cannot wrap.
    if (m_bytes.size() - m_offset < 1) return false;
    *value = m_bytes[m_offset++];
    return true;
  }
  bool U16(uint16_t* value) {
    uint32_t wide = 0;
    if (!Unsigned(2, &wide)) return false;
    *value = static_cast<uint16_t>(wide);
    return true;
  }
  bool U32(uint32_t* value) { return Unsigned(4, value); }
  bool I32(int32_t* value) {
    uint32_t bits = 0;
    if (!U32(&bits)) return false;
    *value = static_cast<int32_t>(bits);
    return true;
  }
  bool Text(size_t size, std::string* text) {
    // A length taken off the wire is checked against the bytes left before anything is copied, so
    // a huge claimed length fails instead of allocating.
    if (m_bytes.size() - m_offset < size) return false;
    text->assign(reinterpret_cast<const char*>(m_bytes.data() + m_offset), size);
    m_offset += size;
    return true;
  }
  bool AtEnd() const { return m_offset == m_bytes.size(); }
  size_t Offset() const { return m_offset; }

  bool Value(WireVariant* value) {
    uint16_t tag = 0;
    if (!U16(&tag)) return false;
    // The by-reference bit is stripped before the switch, so any known type decodes as a plain
    // value and is wrapped with WireVariant::Out afterwards.
    const bool byRef = (tag & VT_BYREF) != 0;
    WireVariant plain;
    switch (tag & ~VT_BYREF) {
      case VT_EMPTY:
        break;
      case VT_I4: {
        int32_t number = 0;
        if (!I32(&number)) return false;
        plain = WireVariant(number);
        break;
      }
      case VT_BOOL: {
        uint8_t flag = 0;
        // Only 0 and 1 are accepted; any other byte makes the frame malformed.
        if (!U8(&flag) || flag > 1) return false;
        plain = WireVariant(flag == 1);
        break;
      }
      case VT_BSTR: {
        uint32_t length = 0;
        if (!U32(&length)) return false;
        // 0xFFFFFFFF gives the null BStr. Any other length reads that many bytes, so length 0
        // gives an empty, non-null string.
        if (length != kNullStringLength) {
          std::string text;
          if (!Text(length, &text)) return false;
          plain = WireVariant(BStr(std::move(text)));
        } else {
          plain = WireVariant(BStr());
        }
        break;
      }
      case VT_DISPATCH: {
        uint32_t objectId = 0;
        if (!U32(&objectId)) return false;
        plain = WireVariant::FromObject(objectId);
        break;
      }
      // An unknown tag stops decoding, since the size of its data is not known.
      default:
        return false;
    }
    *value = byRef ? WireVariant::Out(std::move(plain)) : std::move(plain);
    return true;
  }

  bool Values(std::vector<WireVariant>* values) {
    uint16_t count = 0;
    // The count is capped before resize, so a count of up to 65535 cannot force a large vector.
    // all_of stops at the first value that fails to decode.
    if (!U16(&count) || count > kMaxFrameValues) return false;
    values->resize(count);
    return std::all_of(values->begin(), values->end(),
                       [this](WireVariant& v) { return Value(&v); });
  }

 private:
  // Assembles `size` bytes, lowest first: the bytes 0x34 0x12 give 0x1234.
  bool Unsigned(int size, uint32_t* value) {
    if (m_bytes.size() - m_offset < static_cast<size_t>(size)) return false;
    uint32_t result = 0;
    for (int i = 0; i < size; ++i)
      result |= static_cast<uint32_t>(m_bytes[m_offset + i]) << (8 * i);
    m_offset += static_cast<size_t>(size);
    *value = result;
    return true;
  }

  std::span<const uint8_t> m_bytes;
  size_t m_offset = 0;
};

// DecodeFrame has already range-checked the kind. kCreate carries no fields, and kGetId's name
// length is compared with kMaxMemberNameSize before any bytes are read.
bool DecodeFields(ByteReader* reader, Frame* frame) {
  switch (frame->kind) {
    case FrameKind::kCreate:
      return true;
    case FrameKind::kInvoke:
      return reader->U32(&frame->objectId) && reader->I32(&frame->dispatchId) &&
             reader->Values(&frame->values);
    case FrameKind::kGetId: {
      uint16_t size = 0;
      return reader->U32(&frame->objectId) && reader->U16(&size) && size <= kMaxMemberNameSize &&
             reader->Text(size, &frame->name);
    }
    case FrameKind::kRelease:
      return reader->U32(&frame->objectId);
    case FrameKind::kReply:
      return reader->I32(&frame->hresult) && reader->U32(&frame->argumentError) &&
             reader->Values(&frame->values);
    case FrameKind::kRefused:
      return reader->I32(&frame->hresult);
  }
  // Reached only when the kind holds a value outside the enumerators.
  return false;
}

}  // namespace

std::vector<uint8_t> EncodeFrame(const Frame& frame) {
  std::vector<uint8_t> bytes;
  bytes.reserve(64);
  ByteWriter writer(&bytes);
  // The length is written as zero first, because the body size is known only after the fields are
  // written.
  writer.U32(0);  // the length prefix, filled in below
  writer.U8(static_cast<uint8_t>(frame.kind));
  writer.U32(frame.requestId);
  switch (frame.kind) {
    case FrameKind::kCreate:
      break;
    case FrameKind::kInvoke:
      writer.U32(frame.objectId);
      writer.I32(frame.dispatchId);
      writer.Values(frame.values);
      break;
    case FrameKind::kGetId:
      writer.U32(frame.objectId);
      writer.U16(static_cast<uint16_t>(frame.name.size()));
      writer.Text(frame.name);
      break;
    case FrameKind::kRelease:
      writer.U32(frame.objectId);
      break;
    case FrameKind::kReply:
      writer.I32(frame.hresult);
      writer.U32(frame.argumentError);
      writer.Values(frame.values);
      break;
    case FrameKind::kRefused:
      writer.I32(frame.hresult);
      break;
  }
  // Example: a kCreate frame is the prefix, the kind (1 byte) and the request number (4 bytes).
  // bytes.size() is 9, so bodySize is 5, written as 05 00 00 00.
  const uint32_t bodySize = static_cast<uint32_t>(bytes.size() - kLengthPrefixSize);
  for (size_t i = 0; i < kLengthPrefixSize; ++i)
    bytes[i] = static_cast<uint8_t>(bodySize >> (8 * i));
  return bytes;
}

Result<Frame> DecodeFrame(std::span<const uint8_t> body) {
  // Checked before any reading, so a direct caller meets the same limit that FrameReader applies.
  if (body.size() > kMaxFrameSize) {
    return MakeError(ERROR_INVALID_DATA,
                     "automation frame of " + std::to_string(body.size()) + " bytes is too long");
  }
  ByteReader reader(body);
  Frame frame;
  uint8_t kind = 0;
  // Valid kinds run from 1 to 6. An empty body, 0, or 7 and above are rejected.
  if (!reader.U8(&kind) || kind < static_cast<uint8_t>(FrameKind::kCreate) ||
      kind > static_cast<uint8_t>(FrameKind::kRefused)) {
    return MakeError(ERROR_INVALID_DATA, "automation frame of unknown kind");
  }
  frame.kind = static_cast<FrameKind>(kind);
  // The reported offset is where reading stopped, counted from the first byte of the body.
  if (!reader.U32(&frame.requestId) || !DecodeFields(&reader, &frame)) {
    return MakeError(ERROR_INVALID_DATA,
                     "automation frame malformed near byte " + std::to_string(reader.Offset()));
  }
  // Trailing bytes are rejected, so a body has exactly one reading.
  if (!reader.AtEnd()) {
    return MakeError(ERROR_INVALID_DATA, "automation frame has bytes after its last field");
  }
  return frame;
}

void FrameReader::Append(std::span<const uint8_t> bytes) {
  // Taken frames are dropped from the front once they make up most of the buffer.
  if (m_offset > 0 && m_offset >= m_bytes.size() / 2) {
    // Example: with 100 bytes buffered and 60 taken, the first 60 are erased. Compacting only past
    // the halfway point keeps the copying proportional to the bytes taken.
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_offset));
    m_offset = 0;
  }
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

FrameReader::Status FrameReader::Next(Frame* frame) {
  // Once a frame is malformed, the position of the next prefix is unknown, so every later call
  // answers the same.
  if (m_broken) return Status::kMalformed;
  const size_t available = m_bytes.size() - m_offset;
  // Fewer than four bytes: the body length is not known yet.
  if (available < kLengthPrefixSize) return Status::kNeedMore;
  size_t bodySize = 0;
  for (size_t i = 0; i < kLengthPrefixSize; ++i) {
    bodySize |= static_cast<size_t>(m_bytes[m_offset + i]) << (8 * i);
  }
  // Every body holds at least the kind byte, so zero is malformed. An over-cap length is refused
  // here, at once, rather than after buffering its body.
  if (bodySize == 0 || bodySize > kMaxFrameSize) {
    m_broken = true;
    return Status::kMalformed;
  }
  // Example: with 10 bytes available and a prefix of 20, the reader waits for 14 more.
  if (available - kLengthPrefixSize < bodySize) return Status::kNeedMore;
  Result<Frame> decoded = DecodeFrame(
      std::span<const uint8_t>(m_bytes.data() + m_offset + kLengthPrefixSize, bodySize));
  // The frame is taken off the buffer whether or not it decodes.
  m_offset += kLengthPrefixSize + bodySize;
  if (!decoded) {
    m_broken = true;
    return Status::kMalformed;
  }
  *frame = std::move(*decoded);
  return Status::kFrame;
}

}  // namespace platform
