// FTP against a real pyftpdlib server on loopback: downloads through ftp URLs, uploads on a
// logged-in connection, listings with sizes and times, wildcards and whole-file copies.
#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/inet/inet.h"
#include "platform/last_error.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/testing/test_servers.h"

namespace platform {
namespace {

using testing::BlockRead;
using testing::PatternBody;
using testing::ReadInBlocks;

// Served files get this as both access and modification time, so listing times can be checked
// against a fixed value.
constexpr std::time_t kFileTime = 1704164645;  // 2024-01-02 03:04:05 UTC
// The name mixes a space, '#', '%', ';' and non-ASCII bytes, all characters that URL handling or
// listing parsing treat specially.
constexpr const char* kOddName = "a b#%;x \xC3\xBC.txt";
// This is kOddName with those characters percent-escaped, for use inside an ftp URL path.
constexpr const char* kOddNameInUrl = "a%20b%23%25%3Bx%20%C3%BC.txt";

// Each test writes its files under Root()/ftp, which SetUp creates together with "sub dir", and
// only then calls StartServer. All handles hang off the one session that TearDown closes.
class FtpTransferTest : public testing::HostRootTest {
 protected:
  void SetUp() override {
    testing::HostRootTest::SetUp();
    m_directory = Root() + "/ftp";
    std::filesystem::create_directories(m_directory + "/sub dir");
    m_session = InternetOpen("Internet Explorer", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr,
                             INTERNET_FLAG_NO_CACHE_WRITE | FTP_TRANSFER_TYPE_BINARY);
    ASSERT_NE(m_session, nullptr);
  }
  void TearDown() override {
    InternetCloseHandle(m_session);
    testing::HostRootTest::TearDown();
  }

  // Fixing both times to kFileTime makes listing times the same whenever the test runs.
  void WriteServedFile(const std::string& name, const std::string& content) {
    WriteRootFile("ftp/" + name, content);
    const utimbuf times{kFileTime, kFileTime};
    ASSERT_EQ(::utime((m_directory + "/" + name).c_str(), &times), 0);
  }
  std::string ReadServedFile(const std::string& name) { return ReadRootFile("ftp/" + name); }

  // An empty user means the server takes only anonymous logins. knowsMlsd set to false gives a
  // server without MLSD, so listings come from the "ls" form.
  void StartServer(const std::string& user = "", const std::string& password = "",
                   bool knowsMlsd = true) {
    m_server = std::make_unique<testing::TestFtpServer>(m_directory, user, password, knowsMlsd);
    ASSERT_TRUE(m_server->Ready());
  }
  // This uses the server's port, so it is only valid after StartServer.
  std::string Url(const std::string& path) const {
    return "ftp://127.0.0.1:" + std::to_string(m_server->Port()) + "/" + path;
  }
  // RELOAD and NO_CACHE_WRITE are always set; callers OR in extra flags such as
  // INTERNET_FLAG_PASSIVE.
  HINTERNET OpenUrl(const std::string& path, uint32_t flags = 0) {
    return InternetOpenUrl(m_session, Url(path).c_str(), nullptr, 0,
                           INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | flags, 1);
  }
  // Passing nullptr for both user and password logs in anonymously.
  HINTERNET Connect(const char* user, const char* password, uint32_t flags = 0) {
    return InternetConnect(m_session, "127.0.0.1", m_server->Port(), user, password,
                           INTERNET_SERVICE_FTP, flags, 1);
  }
  // Every entry that FtpFindFirstFile and InternetFindNextFile give, by name.
  static std::map<std::string, WIN32_FIND_DATA> FindAll(HINTERNET connection, const char* search) {
    // Keyed by cFileName, so iteration is sorted by name and a repeated name keeps its last entry.
    std::map<std::string, WIN32_FIND_DATA> entries;
    WIN32_FIND_DATA data;
    HINTERNET find = FtpFindFirstFile(connection, search, &data, INTERNET_FLAG_RELOAD, 1);
    // When the first find fails, for example because nothing matches, the result is an empty map.
    if (!find) return entries;
    do {
      entries[data.cFileName] = data;
    } while (InternetFindNextFile(find, &data));
    // Enumeration must end because the entries ran out, not because of some other error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    InternetCloseHandle(find);
    return entries;
  }

  std::string m_directory;
  std::unique_ptr<testing::TestFtpServer> m_server;
  HINTERNET m_session = nullptr;
};

// Active mode (the default) and passive mode.
class FtpModeTest : public FtpTransferTest, public ::testing::WithParamInterface<uint32_t> {};

// For 10000 bytes read 4097 at a time: 4097 + 4097 = 8194, leaving a short read of 1806, then a
// read of 0 that marks the end.
TEST_P(FtpModeTest, DownloadsAnFtpUrlIn4097ByteBlocks) {
  const std::string content = PatternBody(10000);
  WriteServedFile("big.bin", content);
  StartServer();
  HINTERNET file = OpenUrl("big.bin", GetParam());
  ASSERT_NE(file, nullptr) << GetLastError();
  const BlockRead read = ReadInBlocks(file, 4097);
  EXPECT_EQ(read.counts, (std::vector<uint32_t>{4097, 4097, 1806, 0}));
  EXPECT_TRUE(read.body == content);
  EXPECT_TRUE(InternetCloseHandle(file));
}

// 10000 bytes go up in blocks of 4096, 4096 and 1808, the last one shortened by the min. The
// server copy is checked only after closing the handle has succeeded.
TEST_P(FtpModeTest, UploadsIn4096ByteBlocksWithAUserLogin) {
  const std::string content = PatternBody(10000);
  StartServer("user", "pass");
  HINTERNET connection = Connect("user", "pass", GetParam());
  ASSERT_NE(connection, nullptr) << GetLastError();
  HINTERNET file =
      FtpOpenFile(connection, "upload.bin", GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 1);
  ASSERT_NE(file, nullptr) << GetLastError();
  for (size_t offset = 0; offset < content.size(); offset += 4096) {
    const auto size = static_cast<uint32_t>(std::min<size_t>(4096, content.size() - offset));
    uint32_t written = 0;
    ASSERT_TRUE(InternetWriteFile(file, content.data() + offset, size, &written));
    EXPECT_EQ(written, size);
  }
  EXPECT_TRUE(InternetCloseHandle(file)) << GetLastError();
  EXPECT_TRUE(ReadServedFile("upload.bin") == content);
  InternetCloseHandle(connection);
}

// Each FtpModeTest runs once with 0, the default active mode, and once with INTERNET_FLAG_PASSIVE,
// passed through OpenUrl or Connect.
INSTANTIATE_TEST_SUITE_P(Modes, FtpModeTest, ::testing::Values(0u, INTERNET_FLAG_PASSIVE));

// An empty file opens normally; its first read returns 0 bytes without an error.
TEST_F(FtpTransferTest, AnEmptyFileEndsAtTheFirstRead) {
  WriteServedFile("empty.txt", "");
  StartServer();
  HINTERNET file = OpenUrl("empty.txt");
  ASSERT_NE(file, nullptr) << GetLastError();
  EXPECT_EQ(ReadInBlocks(file, 4097).counts, std::vector<uint32_t>{0});
  InternetCloseHandle(file);
}

// A file the server refuses is reported as ERROR_INTERNET_EXTENDED_ERROR, the same code the
// refused upload below gives.
TEST_F(FtpTransferTest, AMissingFileFailsToOpen) {
  StartServer();
  EXPECT_EQ(OpenUrl("missing.bin"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
}

// The same file is reached three ways: through its escaped URL, by raw name through FtpOpenFile,
// and through a find whose search is the full path.
TEST_F(FtpTransferTest, FileNamesWithOddCharactersTravelUnchanged) {
  WriteServedFile(std::string("sub dir/") + kOddName, "odd");
  StartServer();
  HINTERNET file = OpenUrl(std::string("sub%20dir/") + kOddNameInUrl);
  ASSERT_NE(file, nullptr) << GetLastError();
  EXPECT_EQ(ReadInBlocks(file, 4097).body, "odd");
  InternetCloseHandle(file);

  HINTERNET connection = Connect(nullptr, nullptr);
  ASSERT_NE(connection, nullptr) << GetLastError();
  file = FtpOpenFile(connection, (std::string("sub dir/") + kOddName).c_str(), GENERIC_READ,
                     FTP_TRANSFER_TYPE_BINARY, 1);
  ASSERT_NE(file, nullptr) << GetLastError();
  EXPECT_EQ(ReadInBlocks(file, 4097).body, "odd");
  InternetCloseHandle(file);
  // A search that includes the directory still reports the entry under its bare name.
  EXPECT_EQ(FindAll(connection, (std::string("sub dir/") + kOddName).c_str()).count(kOddName), 1u);
  InternetCloseHandle(connection);
}

// A wrong password fails at Connect itself. OpenUrl without credentials is an anonymous login,
// which this server also refuses with ERROR_INTERNET_LOGIN_FAILURE.
TEST_F(FtpTransferTest, TheLoginIsCheckedWhenConnecting) {
  StartServer("user", "pass");
  EXPECT_EQ(Connect("user", "wrong"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_LOGIN_FAILURE);
  EXPECT_EQ(OpenUrl("anything"), nullptr);  // anonymous
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_LOGIN_FAILURE);
}

// The connection is made inside InternetConnect, so a port with no server fails right there with
// ERROR_INTERNET_CANNOT_CONNECT.
TEST_F(FtpTransferTest, AServerThatIsNotThereCannotConnect) {
  EXPECT_EQ(InternetConnect(m_session, "127.0.0.1", testing::FreeLoopbackPort(), nullptr, nullptr,
                            INTERNET_SERVICE_FTP, 0, 1),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
}

// A refused upload fails at FtpOpenFile, before any data is written, and no file appears on the
// server.
TEST_F(FtpTransferTest, AnUploadTheServerRefusesFailsToOpen) {
  StartServer();  // anonymous, read-only
  HINTERNET connection = Connect(nullptr, nullptr);
  ASSERT_NE(connection, nullptr) << GetLastError();
  EXPECT_EQ(FtpOpenFile(connection, "new.bin", GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 1),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
  EXPECT_FALSE(std::filesystem::exists(m_directory + "/new.bin"));
  InternetCloseHandle(connection);
}

// Servers with MLSD give exact times; without it the listing's "ls" form gives the day.
class FtpListingTest : public FtpTransferTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Without MLSD the time of day is lost: 3 * 3600 + 245 = 11045 s, which is the 03:04:05 part of
  // kFileTime, so the expected value is kFileTime's midnight.
  std::time_t ExpectedTime() const { return GetParam() ? kFileTime : kFileTime - 3 * 3600 - 245; }
};

// The directory holds exactly big.bin, the odd name and "sub dir", with no "." or ".." entries.
// The size is split into low and high 32-bit halves, and a plain file has exactly
// FILE_ATTRIBUTE_NORMAL.
TEST_P(FtpListingTest, ListsSizesTimesAndDirectories) {
  WriteServedFile("big.bin", PatternBody(5000));
  WriteServedFile(kOddName, "123456");
  StartServer("", "", GetParam());
  HINTERNET connection = Connect(nullptr, nullptr);
  ASSERT_NE(connection, nullptr) << GetLastError();
  const auto entries = FindAll(connection, "*");
  ASSERT_EQ(entries.size(), 3u);
  const WIN32_FIND_DATA& big = entries.at("big.bin");
  EXPECT_EQ(big.nFileSizeLow, 5000u);
  EXPECT_EQ(big.nFileSizeHigh, 0u);
  EXPECT_EQ(big.lastWriteTime, ExpectedTime());
  EXPECT_EQ(big.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(entries.at(kOddName).nFileSizeLow, 6u);
  EXPECT_EQ(entries.at("sub dir").dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  InternetCloseHandle(connection);
}

// "file10.txt" fails "file?.txt" because '?' is one character. A search with a directory part
// lists that directory and matches only the last part of the path, a leading '/' starts at the
// root, and a plain name acts as an exact match. When nothing matches, FtpFindFirstFile returns
// null with ERROR_NO_MORE_FILES.
TEST_P(FtpListingTest, KeepsTheNamesThatMatchTheWildcard) {
  for (const char* name : {"file1.txt", "file2.txt", "file10.txt", "setup.bin", "sub dir/in.bin"}) {
    WriteServedFile(name, name);
  }
  StartServer("", "", GetParam());
  HINTERNET connection = Connect(nullptr, nullptr);
  ASSERT_NE(connection, nullptr) << GetLastError();
  const auto names = [&](const char* search) {
    std::set<std::string> found;
    for (const auto& [name, data] : FindAll(connection, search)) found.insert(name);
    return found;
  };
  EXPECT_EQ(names("file?.txt"), (std::set<std::string>{"file1.txt", "file2.txt"}));
  EXPECT_EQ(names("*.bin"), std::set<std::string>{"setup.bin"});
  EXPECT_EQ(names("sub dir/*"), std::set<std::string>{"in.bin"});
  EXPECT_EQ(names("/sub dir/i?.*"), std::set<std::string>{"in.bin"});
  EXPECT_EQ(names("/set*"), std::set<std::string>{"setup.bin"});
  EXPECT_EQ(names("setup.bin"), std::set<std::string>{"setup.bin"});
  WIN32_FIND_DATA data;
  EXPECT_EQ(FtpFindFirstFile(connection, "*.none", &data, 0, 1), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  InternetCloseHandle(connection);
}

// The name generator adds "Mlsd" or "ListOnly" to each test name instead of the bool's index.
INSTANTIATE_TEST_SUITE_P(Servers, FtpListingTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Mlsd" : "ListOnly";
                         });

// 200000 bytes go up with FtpPutFile and come back with FtpGetFile, whose fourth argument true
// refuses an existing target. So the second download fails with ERROR_FILE_EXISTS. The download of
// missing.bin passes false and may overwrite, but fails on the server side.
TEST_F(FtpTransferTest, WholeFilesGoUpAndComeBack) {
  const std::string content = PatternBody(200000);
  WriteRootFile("local/source.bin", content);
  StartServer("user", "pass");
  HINTERNET connection = Connect("user", "pass");
  ASSERT_NE(connection, nullptr) << GetLastError();
  ASSERT_TRUE(FtpPutFile(connection, (Root() + "/local/source.bin").c_str(), "copy.bin",
                         FTP_TRANSFER_TYPE_BINARY, 1))
      << GetLastError();
  EXPECT_TRUE(ReadServedFile("copy.bin") == content);
  const std::string target = Root() + "/local/back.bin";
  ASSERT_TRUE(
      FtpGetFile(connection, "copy.bin", target.c_str(), true, 0, FTP_TRANSFER_TYPE_BINARY, 1));
  EXPECT_TRUE(ReadRootFile("local/back.bin") == content);
  EXPECT_FALSE(FtpGetFile(connection, "copy.bin", target.c_str(), true, 0, 0, 1));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_FILE_EXISTS));
  // A failed download leaves the target as it was and no temporary file beside it.
  EXPECT_FALSE(FtpGetFile(connection, "missing.bin", target.c_str(), false, 0, 0, 1));
  EXPECT_TRUE(ReadRootFile("local/back.bin") == content);
  // "local" must hold exactly source.bin and back.bin, so a failed download leaves no extra file
  // there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Root() + "/local"),
                          std::filesystem::directory_iterator()),
            2);
  InternetCloseHandle(connection);
}

}  // namespace
}  // namespace platform
