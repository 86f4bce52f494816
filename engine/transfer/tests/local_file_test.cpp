// GetLocalFile on real files: copies in blocks, missing sources, time stamps and the target
// left alone when a copy fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/transfer/tests/transfer_fixture.h"

namespace engine::testing {
namespace {

using platform::testing::PatternBody;

class LocalFileTest : public TransferTest {
 protected:
  bool Copy(const std::string& source, const std::string& timeDate = "",
            const std::string& target = "dl/file.bin") {
    return m_layer->GetLocalFile(PathOf(target), "", source, "", "", timeDate,
                                 &CRecordingTask::Hook, &m_task);
  }
};

TEST_F(LocalFileTest, CopiesIn512ByteBlocksWithEveryEvent) {
  WriteRootFile("src/Source.BIN", PatternBody(1124));
  // Look-ups ignore case, and drive paths lead under the root.
  std::filesystem::create_directories(PathOf("drives/c"));
  std::filesystem::rename(PathOf("src"), PathOf("drives/c/src"));
  ASSERT_TRUE(Copy("c:\\SRC\\source.bin")) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(ReadRootFile("dl/file.bin"), PatternBody(1124));
  EXPECT_EQ(m_task.ValuesOf(VRE_notifyBytesRead), (std::vector<int32_t>{512, 512, 100}));
  EXPECT_EQ(m_task.ValuesOf(VRE_notifyBytesReadTotal), (std::vector<int32_t>{512, 1024, 1124}));
  EXPECT_EQ(m_task.Codes().front(), VRE_notifyStart);
  EXPECT_EQ(m_task.Codes().back(), VRE_notifyEnd);
  EXPECT_EQ(m_task.Count(VRE_notifyEndSuccess), 1u);
}

TEST_F(LocalFileTest, MissingSourceFailsWhileConnectingAndKeepsTheTarget) {
  WriteRootFile("dl/file.bin", "old content");
  for (const std::string& source : {PathOf("missing.bin"), PathOf("dl")}) {
    SCOPED_TRACE(source);
    m_task = CRecordingTask();
    EXPECT_FALSE(Copy(source));
    EXPECT_EQ(m_task.Codes(), kFailureBeforeConnecting) << DescribeCodes(m_task.Codes());
    EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{3});
    EXPECT_EQ(ReadRootFile("dl/file.bin"), "old content");
    EXPECT_EQ(EntriesOf("dl"), std::vector<std::string>{"file.bin"});
  }
}

TEST_F(LocalFileTest, TimeStampTextSetsTheLastWriteTime) {
  WriteRootFile("src.bin", "stamped");
  struct Case {
    const char* zone;
    const char* timeDate;
    std::time_t expected;  // -1: the copy keeps the time it was written at
  };
  const Case cases[] = {
      {"UTC", "2024/02/03 04:05:06", 1706933106},
      {"UTC", "2024/02/03", 915148800},  // shorter than 19 characters: 1999/01/01 00:00:00
      {"UTC", "", -1},
      {"UTC", "2024/02/30 04:05:06", -1},
      {"Europe/Berlin", "2024/07/01 12:00:00", 1719828000},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.zone) + " " + test.timeDate);
    ::setenv("TZ", test.zone, 1);
    ::tzset();
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(Copy(PathOf("src.bin"), test.timeDate));
    const std::time_t stamped = FileTime("dl/file.bin");
    if (test.expected >= 0) {
      EXPECT_EQ(stamped, test.expected);
    } else {
      EXPECT_GE(stamped, before - 1);
    }
    EXPECT_EQ(ReadRootFile("dl/file.bin"), "stamped");
  }
}

TEST_F(LocalFileTest, StopFromTheHookKeepsTheTarget) {
  WriteRootFile("src.bin", PatternBody(5000));
  WriteRootFile("dl/file.bin", "old content");
  m_task.AnswerWith([](uint32_t code, int32_t value) {
    return !(code == VRE_notifyBytesReadTotal && value >= 2048);
  });
  EXPECT_FALSE(Copy(PathOf("src.bin")));
  EXPECT_EQ(m_task.ValuesOf(VRE_notifyBytesRead), (std::vector<int32_t>{512, 512, 512, 512}));
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{5});
  EXPECT_EQ(ReadRootFile("dl/file.bin"), "old content");
  EXPECT_EQ(EntriesOf("dl"), std::vector<std::string>{"file.bin"});
}

TEST_F(LocalFileTest, TargetThatCannotBeReplacedFailsTheDownload) {
  WriteRootFile("src.bin", "new content");
  WriteRootFile("dl/file.bin/inside.txt", "a directory stands where the target goes");
  EXPECT_FALSE(Copy(PathOf("src.bin")));
  const std::vector<uint32_t> codes = m_task.Codes();
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(std::vector<uint32_t>(codes.end() - 4, codes.end()),
            (std::vector<uint32_t>{VRE_notifyEndTransfer, VRE_notifyEndSession, VRE_notifyEndError,
                                   VRE_notifyEnd}));
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{5});
  EXPECT_EQ(EntriesOf("dl"), std::vector<std::string>{"file.bin"});
  EXPECT_EQ(ReadRootFile("dl/file.bin/inside.txt"), "a directory stands where the target goes");
}

}  // namespace
}  // namespace engine::testing
