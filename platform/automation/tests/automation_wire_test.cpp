/*
 * Tests the wire format of the automation layer. Frames of each kind must encode and decode back
 * to equal frames, null and empty strings must stay apart, and the strict decoder must refuse
 * malformed bodies. FrameReader must split a byte stream into frames across any chunking and
 * refuse a bad length prefix before any body arrives. EncodeFrame output starts with a four-byte
 * little-endian length prefix that DecodeFrame does not take, so Body strips it.
 */
#include "platform/automation/automation_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win_codes.h"

namespace platform {
namespace {

// One invoke frame carrying every value shape checked here: empty, an integer, both booleans, a
// null and an empty string, and a string with an embedded NUL. It also carries object ids
// including zero and out parameters that are empty, hold a null string, or hold an integer.
// NullAndEmptyStringsStayApart relies on indexes 4, 5 and 6.
Frame InvokeWithEveryValue() {
  Frame frame;
  frame.kind = FrameKind::kInvoke;
  frame.requestId = 0xA1B2C3D4;
  frame.objectId = 7;
  frame.dispatchId = -3;
  frame.values = {WireVariant(),
                  WireVariant(-5),
                  WireVariant(true),
                  WireVariant(false),
                  WireVariant(BStr()),
                  WireVariant(BStr("")),
                  WireVariant(std::string("a\0b", 3)),
                  WireVariant::FromObject(9),
                  WireVariant::FromObject(0),
                  WireVariant::Out(),
                  WireVariant::Out(WireVariant(BStr())),
                  WireVariant::Out(WireVariant(12))};
  return frame;
}

std::vector<uint8_t> Body(const Frame& frame) {
  std::vector<uint8_t> bytes = EncodeFrame(frame);
  // DecodeFrame works on the body alone, so the four prefix bytes are dropped.
  return std::vector<uint8_t>(bytes.begin() + 4, bytes.end());
}

TEST(AutomationWireTest, EveryKindAndValueRoundTrips) {
  Frame reply;
  reply.kind = FrameKind::kReply;
  reply.requestId = 2;
  reply.hresult = DISP_E_TYPEMISMATCH;
  reply.argumentError = 3;
  reply.values = {WireVariant(BStr("result")), WireVariant::Out(WireVariant(false))};
  Frame getId;
  getId.kind = FrameKind::kGetId;
  getId.objectId = 4;
  getId.name = "GetItemKey";
  Frame release;
  release.kind = FrameKind::kRelease;
  release.objectId = 0xFFFFFFFF;
  Frame refused;
  refused.kind = FrameKind::kRefused;
  refused.hresult = E_ACCESSDENIED;
  // The default Frame is included, so the decoder must also take a frame with every field at its
  // default.
  for (const Frame& frame : {InvokeWithEveryValue(), reply, getId, release, refused, Frame{}}) {
    Result<Frame> decoded = DecodeFrame(Body(frame));
    ASSERT_TRUE(decoded.ok()) << decoded.error().Text();
    EXPECT_EQ(*decoded, frame);
  }
}

TEST(AutomationWireTest, NullAndEmptyStringsStayApart) {
  Frame frame = InvokeWithEveryValue();
  Result<Frame> decoded = DecodeFrame(Body(frame));
  ASSERT_TRUE(decoded.ok());
  // Index 4 was BStr() and index 5 was BStr(""); after decoding they must still differ by IsNull.
  // Index 6 must keep all three bytes, including the NUL.
  EXPECT_TRUE(decoded->values[4].String().IsNull());
  EXPECT_FALSE(decoded->values[5].String().IsNull());
  EXPECT_EQ(decoded->values[5].String().Text(), "");
  EXPECT_EQ(decoded->values[6].String().Text(), std::string("a\0b", 3));
}

// Bodies that a strict decoder refuses, each a different fault.
TEST(AutomationWireTest, MalformedBodiesAreRefused) {
  const std::vector<uint8_t> good = Body(InvokeWithEveryValue());
  struct Case {
    const char* fault;
    std::vector<uint8_t> body;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"unknown kind", {9, 0, 0, 0, 0}},
      {"kind zero", {0, 0, 0, 0, 0}},
      {"truncated request id", {1, 0, 0}},
      {"trailing byte", {1, 0, 0, 0, 0, 0}},
      {"unknown value type", {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0}},
      {"boolean other than 0 or 1", {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 11, 0, 2}},
      {"string longer than the body",
       {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 8, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
      {"too many values", {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 65, 0}},
      {"name longer than the cap", {3, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0x01}},
  };
  // Takes prefixes of a good body at lengths 1, 8, 15 and so on below its full size. Each must be
  // refused, never read as a shorter frame.
  for (size_t cut = 1; cut < good.size(); cut += 7) {
    cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.begin() + cut)});
  }
  for (const Case& c : cases) {
    EXPECT_FALSE(DecodeFrame(c.body).ok()) << c.fault;
  }
}

TEST(AutomationWireTest, ReaderCutsAStreamIntoFramesWhateverTheChunks) {
  Frame second;
  second.kind = FrameKind::kRelease;
  second.objectId = 5;
  std::vector<uint8_t> stream = EncodeFrame(InvokeWithEveryValue());
  const std::vector<uint8_t> more = EncodeFrame(second);
  stream.insert(stream.end(), more.begin(), more.end());
  // Chunks of 1 and 3 bytes split the prefix and the body at many points, 64 bytes splits inside
  // values, and the last case delivers the whole stream at once. After every append, Next must
  // hand out all complete frames and then ask for more, never report malformed.
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{64}, stream.size()}) {
    FrameReader reader;
    std::vector<Frame> frames;
    for (size_t offset = 0; offset < stream.size(); offset += chunk) {
      const size_t size = std::min(chunk, stream.size() - offset);
      reader.Append(std::span<const uint8_t>(stream.data() + offset, size));
      Frame frame;
      FrameReader::Status status;
      while ((status = reader.Next(&frame)) == FrameReader::Status::kFrame) frames.push_back(frame);
      ASSERT_EQ(status, FrameReader::Status::kNeedMore);
    }
    ASSERT_EQ(frames.size(), 2u) << "chunk " << chunk;
    EXPECT_EQ(frames[0], InvokeWithEveryValue());
    EXPECT_EQ(frames[1], second);
    // Nothing may stay buffered once both frames have been taken.
    EXPECT_EQ(reader.Buffered(), 0u);
  }
}

TEST(AutomationWireTest, ReaderRefusesLengthsBeyondTheCapBeforeTheBodyArrives) {
  // Zero is refused as well as lengths past kMaxFrameSize, so an empty body never reaches the
  // decoder; 0xFFFFFFFF is the largest length a prefix can hold.
  for (uint32_t length : {0u, static_cast<uint32_t>(kMaxFrameSize) + 1, 0xFFFFFFFFu}) {
    FrameReader reader;
    // The length is written low byte first, the order the reader reads it in.
    const uint8_t prefix[] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length >> 16),
                              static_cast<uint8_t>(length >> 24)};
    reader.Append(prefix);
    Frame frame;
    EXPECT_EQ(reader.Next(&frame), FrameReader::Status::kMalformed) << length;
    // The stream stays unusable: nothing after a malformed frame is trusted.
    const std::vector<uint8_t> good = EncodeFrame(Frame{});
    reader.Append(good);
    EXPECT_EQ(reader.Next(&frame), FrameReader::Status::kMalformed);
  }
}

}  // namespace
}  // namespace platform
