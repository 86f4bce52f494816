// File URLs: local files read through InternetOpenUrl, with the suite's path rules.
#include <gtest/gtest.h>

#include "platform/inet/inet.h"
#include "platform/last_error.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/testing/test_servers.h"

namespace platform {
namespace {

// Each test opens one direct session in SetUp and closes it in TearDown. Open passes no headers,
// no flags and context 1.
class FileSourceTest : public testing::HostRootTest {
 protected:
  void SetUp() override {
    testing::HostRootTest::SetUp();
    m_session = InternetOpen("Fresh", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(m_session, nullptr);
  }
  void TearDown() override {
    InternetCloseHandle(m_session);
    testing::HostRootTest::TearDown();
  }
  HINTERNET Open(const std::string& url) {
    return InternetOpenUrl(m_session, url.c_str(), nullptr, 0, 0, 1);
  }
  HINTERNET m_session = nullptr;
};

// 1124 bytes read in 512-byte blocks give 512, 512 and 100, then a zero read that marks the end.
// The URL's letter case differs from the file written under drives/c, yet it still opens.
TEST_F(FileSourceTest, ReadsADriveFileInBlocksIgnoringCase) {
  const std::string content = testing::PatternBody(1124);
  WriteRootFile("drives/c/Sites/freshline/machine.ver", content);
  HINTERNET file = Open("file:///C:/sites/FreshLine/MACHINE.VER");
  ASSERT_NE(file, nullptr) << GetLastError();
  const testing::BlockRead read = testing::ReadInBlocks(file, 512);
  EXPECT_EQ(read.counts, (std::vector<uint32_t>{512, 512, 100, 0}));
  EXPECT_TRUE(read.body == content);
  EXPECT_TRUE(InternetCloseHandle(file));
}

// %20 decodes to a blank, and the host "localhost" is accepted as the local machine.
TEST_F(FileSourceTest, DecodesEscapesAndAcceptsLocalhost) {
  WriteRootFile("my files/a b.txt", "spaced");
  HINTERNET file = Open("file://localhost" + Root() + "/my%20files/a%20b.txt");
  ASSERT_NE(file, nullptr) << GetLastError();
  EXPECT_EQ(testing::ReadInBlocks(file, 512).body, "spaced");
  InternetCloseHandle(file);
}

// Each case opens nothing and sets its own error: a missing file, a path through a file, a
// directory, and another host. SetLastError(0) keeps an earlier error from passing the check.
TEST_F(FileSourceTest, SourcesThatCannotBeReadFailWithTheirError) {
  WriteRootFile("dir/file.txt", "x");
  const struct {
    std::string url;
    uint32_t error;
  } cases[] = {
      {"file://" + Root() + "/dir/missing.txt", ERROR_FILE_NOT_FOUND},
      {"file://" + Root() + "/dir/file.txt/below", ERROR_PATH_NOT_FOUND},
      {"file://" + Root() + "/dir", ERROR_ACCESS_DENIED},
      {"file://otherhost" + Root() + "/dir/file.txt", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(Open(c.url), nullptr) << c.url;
    EXPECT_EQ(GetLastError(), c.error) << c.url;
  }
}

}  // namespace
}  // namespace platform
