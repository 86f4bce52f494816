// The datagram format of posted messages: batches keep every message and its order, and a
// datagram that is not exactly one well-formed batch yields nothing.
#include "platform/msgloop/message_wire.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace platform {
namespace {

// Each message differs per index, and its parameters sit at the edges of their types: wParam
// counts down from the unsigned maximum and lParam counts up from the signed minimum. A codec that
// truncated a field or swapped its sign would fail the comparisons. The fifth field stays 0 and is
// never compared.
std::vector<MSG> Batch(size_t count) {
  std::vector<MSG> messages;
  for (size_t i = 0; i < count; ++i) {
    messages.push_back(MSG{static_cast<HWND>(0x10000 + i), static_cast<uint32_t>(WM_APP + i),
                           std::numeric_limits<uintptr_t>::max() - i,
                           std::numeric_limits<intptr_t>::min() + static_cast<intptr_t>(i), 0});
  }
  return messages;
}

std::vector<uint8_t> Encoded(const std::vector<MSG>& messages) {
  std::vector<uint8_t> datagram;
  EncodeDatagram(messages, &datagram);
  return datagram;
}

TEST(MessageWireTest, BatchesDecodeToTheSameMessagesInOrder) {
  // Covers a single message, a pair, and the largest batch a datagram may carry.
  for (const size_t count : {size_t{1}, size_t{2}, kMaxMessagesPerDatagram}) {
    SCOPED_TRACE(count);
    const std::vector<MSG> sent = Batch(count);
    const std::vector<uint8_t> datagram = Encoded(sent);
    // The size is a fixed header plus one fixed-size record per message; for example, 2 messages
    // give kWireHeaderSize + 2 * kWireMessageSize.
    EXPECT_EQ(datagram.size(), kWireHeaderSize + count * kWireMessageSize);
    // The element already present checks that decoding appends rather than replaces, which is why
    // the comparisons below are offset by one.
    std::vector<MSG> received = {MSG{1, 2, 3, 4, 0}};  // decoding appends
    ASSERT_TRUE(DecodeDatagram(datagram, &received));
    ASSERT_EQ(received.size(), count + 1);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(received[i + 1].hwnd, sent[i].hwnd);
      EXPECT_EQ(received[i + 1].message, sent[i].message);
      EXPECT_EQ(received[i + 1].wParam, sent[i].wParam);
      EXPECT_EQ(received[i + 1].lParam, sent[i].lParam);
    }
  }
}

TEST(MessageWireTest, DatagramsThatAreNotOneWholeBatchYieldNothing) {
  const std::vector<uint8_t> three = Encoded(Batch(3));
  // Keeps only the header and zeroes byte 4. With 3 messages the high count byte at 5 is already
  // 0, so the count reads 0.
  std::vector<uint8_t> countZero = three;
  countZero.resize(kWireHeaderSize);
  countZero[4] = 0;
  std::vector<uint8_t> wrongMagic = three;
  wrongMagic[3] = '2';
  std::vector<uint8_t> trailingByte = three;
  trailingByte.push_back(0);
  // A full batch plus one zero record, with the count patched to the limit plus one (low byte at
  // 4, high byte at 5). Length and count then agree, so only the limit itself can reject it.
  std::vector<uint8_t> countAboveTheLimit = Encoded(Batch(kMaxMessagesPerDatagram));
  countAboveTheLimit.insert(countAboveTheLimit.end(), kWireMessageSize, 0);
  countAboveTheLimit[4] = static_cast<uint8_t>((kMaxMessagesPerDatagram + 1) & 0xFF);
  countAboveTheLimit[5] = static_cast<uint8_t>((kMaxMessagesPerDatagram + 1) >> 8);
  const struct {
    const char* name;
    std::vector<uint8_t> datagram;
  } cases[] = {
      {"empty", {}},
      {"header cut", std::vector<uint8_t>(three.begin(), three.begin() + 7)},
      {"last message cut", std::vector<uint8_t>(three.begin(), three.end() - 1)},
      {"last message missing", std::vector<uint8_t>(three.begin(), three.end() - kWireMessageSize)},
      {"count zero", countZero},
      {"wrong magic", wrongMagic},
      {"trailing byte", trailingByte},
      {"count above the limit", countAboveTheLimit},
  };
  // Each case must fail and must also leave received empty, so a rejected datagram never appends a
  // partly decoded message.
  for (const auto& malformed : cases) {
    SCOPED_TRACE(malformed.name);
    std::vector<MSG> received;
    EXPECT_FALSE(DecodeDatagram(malformed.datagram, &received));
    EXPECT_TRUE(received.empty());
  }
}

}  // namespace
}  // namespace platform
