// Automation frames come from other local processes: any bytes must decode or be refused
// without harm, an accepted body must encode back to the same bytes, and the stream reader
// must cut the same frames whatever the size of the pieces the bytes arrive in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/automation/automation_wire.h"

namespace {

std::vector<platform::Frame> ReadInPieces(std::span<const uint8_t> stream, size_t piece) {
  platform::FrameReader reader;
  std::vector<platform::Frame> frames;
  for (size_t offset = 0; offset < stream.size(); offset += piece) {
    reader.Append(stream.subspan(offset, std::min(piece, stream.size() - offset)));
    platform::Frame frame;
    platform::FrameReader::Status status;
    while ((status = reader.Next(&frame)) == platform::FrameReader::Status::kFrame) {
      frames.push_back(frame);
    }
    if (status == platform::FrameReader::Status::kMalformed) break;
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  platform::Result<platform::Frame> decoded = platform::DecodeFrame(bytes);
  if (decoded.ok()) {
    const std::vector<uint8_t> encoded = platform::EncodeFrame(*decoded);
    if (encoded.size() != size + 4 || !std::equal(encoded.begin() + 4, encoded.end(), data)) {
      std::abort();
    }
  }
  if (size == 0) return 0;
  const std::vector<platform::Frame> whole = ReadInPieces(bytes, size);
  const std::vector<platform::Frame> pieces = ReadInPieces(bytes, 1 + data[0] % 7);
  // Pieces may stop earlier only where the whole read stopped too: at a malformed frame.
  if (whole != pieces) std::abort();
  for (const platform::Frame& frame : whole) {
    platform::Result<platform::Frame> again =
        platform::DecodeFrame(std::span<const uint8_t>(platform::EncodeFrame(frame)).subspan(4));
    if (!again.ok() || !(*again == frame)) std::abort();
  }
  return 0;
}
