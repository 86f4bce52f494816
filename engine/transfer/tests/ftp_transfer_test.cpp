// GetFTP and PutFTP against a real pyftpdlib server on loopback: blocks, events, logins, the
// connected state, URL forms and stops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/transfer/tests/transfer_fixture.h"

namespace engine::testing {
namespace {

using platform::testing::PatternBody;

// Get wraps GetFTP with the fixture's server, an anonymous login, the target dl/file.bin under the
// test root and the recording hook, so every event lands in m_task.
class FtpDownloadTest : public FtpTest {
 protected:
  bool Get(const std::string& object, const std::string& user = "",
           const std::string& password = "", const std::string& target = "dl/file.bin") {
    return m_layer->GetFTP(PathOf(target), Server(), object, user, password, "",
                           &CRecordingTask::Hook, &m_task);
  }
};

// One download case: the served file's size and the BytesRead values expected, one per block.
struct BlockCase {
  size_t size;
  std::vector<int32_t> blocks;
};

TEST_F(FtpDownloadTest, DownloadsIn4097ByteBlocksAndAShortBlockEndsTheCopy) {
  // 10000 = 4097 + 4097 + 1806. 8194 fills exactly two blocks, and the empty read after them adds
  // no event. 100 is one short block, and an empty file reports no block at all.
  const BlockCase cases[] = {
      {10000, {4097, 4097, 1806}}, {8194, {4097, 4097}}, {100, {100}}, {0, {}}};
  for (const BlockCase& test : cases) {
    WriteServedFile("f" + std::to_string(test.size), PatternBody(test.size));
  }
  StartServer();
  for (const BlockCase& test : cases) {
    SCOPED_TRACE(test.size);
    // A fresh recorder for each case, so Codes and ValuesOf hold only this download's events.
    m_task = CRecordingTask();
    ASSERT_TRUE(Get("/f" + std::to_string(test.size))) << DescribeCodes(m_task.Codes());
    EXPECT_EQ(ReadRootFile("dl/file.bin"), PatternBody(test.size));
    EXPECT_EQ(m_task.ValuesOf(VRE_notifyBytesRead), test.blocks);
    std::vector<uint32_t> expected = {VRE_notifyStart, VRE_notifyFileGet, VRE_notifyStartSession,
                                      VRE_notifyConnected};
    // Each block is reported as its running total first, then as the block's own size.
    for (size_t i = 0; i < test.blocks.size(); ++i) {
      expected.insert(expected.end(), {VRE_notifyBytesReadTotal, VRE_notifyBytesRead});
    }
    expected.insert(expected.end(), {VRE_notifyEndTransfer, VRE_notifyEndSession,
                                     VRE_notifyEndSuccess, VRE_notifyEnd});
    EXPECT_EQ(m_task.Codes(), expected) << DescribeCodes(m_task.Codes());
    // Only the target remains in dl: the temporary file was renamed, not left beside it.
    EXPECT_EQ(EntriesOf("dl"), std::vector<std::string>{"file.bin"});
  }
}

TEST_F(FtpDownloadTest, ServerTextWithSchemeOrTrailingSlashReachesTheSameFile) {
  WriteServedFile("file.txt", "content");
  StartServer();
  struct Case {
    std::string server;
    std::string object;
  };
  const Case cases[] = {{"ftp://" + Server() + "/", "/file.txt"},
                        {"ftp://" + Server(), "file.txt"},
                        {Server() + "/", "file.txt"},
                        {Server(), "/file.txt"}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.server + " " + test.object);
    // Removed first so that a pass shows this case wrote the file, not an earlier one.
    std::filesystem::remove(PathOf("dl/file.bin"));
    // Null hook and task: the gate answers continue for every event.
    EXPECT_TRUE(m_layer->GetFTP(PathOf("dl/file.bin"), test.server, test.object, "", "", "",
                                nullptr, nullptr));
    EXPECT_EQ(ReadRootFile("dl/file.bin"), "content");
  }
}

TEST_F(FtpDownloadTest, DownloadLogsInAsTheGivenUser) {
  WriteServedFile("private.bin", "for the user only");
  StartServer(kUser, kPassword);
  ASSERT_TRUE(Get("/private.bin", kUser, kPassword)) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(ReadRootFile("dl/file.bin"), "for the user only");

  // Anonymously the server refuses the login.
  m_task = CRecordingTask();
  EXPECT_FALSE(Get("/private.bin", "", "", "dl/anonymous.bin"));
  // 3 is the connecting end error, so a refused login counts as a failure while connecting.
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{3});
  EXPECT_FALSE(Exists("dl/anonymous.bin"));
}

TEST_F(FtpDownloadTest, MissingRemoteFileFailsWhileConnectingAndLeavesNoTemporaryFile) {
  StartServer();
  // An existing target must survive the failed download untouched, and no temporary file may be
  // left beside it.
  WriteRootFile("dl/file.bin", "old content");
  EXPECT_FALSE(Get("/missing.bin"));
  EXPECT_EQ(m_task.Codes(), kFailureBeforeConnecting) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{3});
  EXPECT_EQ(ReadRootFile("dl/file.bin"), "old content");
  EXPECT_EQ(EntriesOf("dl"), std::vector<std::string>{"file.bin"});
}

TEST_F(FtpDownloadTest, OfflineOrUnconnectedFailsBeforeTheSession) {
  WriteServedFile("file.txt", "content");
  StartServer();
  // No StartSession: the connectivity check fails the transfer before any session opens.
  const std::vector<uint32_t> expected = {VRE_notifyStart, VRE_notifyFileGet, VRE_notifyEndError,
                                          VRE_notifyEnd};
  for (bool offlineSetting : {false, true}) {
    SCOPED_TRACE(offlineSetting ? "offline mode" : "no network");
    m_task = CRecordingTask();
    // Two ways to be offline: the GlobalUserOffline Internet setting, or FRESHLINE_CONNECTED set
    // to 0.
    if (offlineSetting) {
      SetInternetSetting("GlobalUserOffline", 1u);
    } else {
      ::setenv("FRESHLINE_CONNECTED", "0", 1);
    }
    EXPECT_FALSE(Get("/file.txt"));
    EXPECT_EQ(m_task.Codes(), expected) << DescribeCodes(m_task.Codes());
    EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{3});
    // Not even the directory chain is created, so the check comes before the temporary file.
    EXPECT_FALSE(Exists("dl"));
    ::setenv("FRESHLINE_CONNECTED", "1", 1);
  }
}

TEST_F(FtpDownloadTest, TemporaryFileIsCreatedBeforeTheSession) {
  WriteServedFile("file.txt", "content");
  StartServer();
  // A plain file named blocked keeps the directory chain, and so the temporary file, from being
  // created. The events show this fails before StartSession, with end error 3.
  WriteRootFile("blocked", "a file where the directory should be");
  EXPECT_FALSE(Get("/file.txt", "", "", "blocked/file.bin"));
  const std::vector<uint32_t> expected = {VRE_notifyStart, VRE_notifyFileGet, VRE_notifyEndError,
                                          VRE_notifyEnd};
  EXPECT_EQ(m_task.Codes(), expected) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{3});
}

class FtpUploadTest : public FtpTest {
 protected:
  // Put logs in as kUser, with kPassword unless a test passes another password.
  bool Put(const std::string& local, const std::string& object,
           const std::string& password = kPassword) {
    return m_layer->PutFTP(PathOf(local), Server(), object, kUser, password, "",
                           &CRecordingTask::Hook, &m_task);
  }
};

TEST_F(FtpUploadTest, UploadsIn4096ByteBlocksWithTotalsFirst) {
  StartServer(kUser, kPassword);
  const std::string body = PatternBody(10000);
  WriteRootFile("up/local.bin", body);
  ASSERT_TRUE(Put("up/local.bin", "/uploaded.bin")) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(ReadServedFile("uploaded.bin"), body);
  const std::vector<uint32_t> expected = {VRE_notifyStart,
                                          VRE_notifyFilePut,
                                          VRE_notifyStartSession,
                                          VRE_notifyConnected,
                                          VRE_notifyBytesWrittenTotal,
                                          VRE_notifyBytesWritten,
                                          VRE_notifyBytesWrittenTotal,
                                          VRE_notifyBytesWritten,
                                          VRE_notifyBytesWrittenTotal,
                                          VRE_notifyBytesWritten,
                                          VRE_notifyEndTransfer,
                                          VRE_notifyEndSession,
                                          VRE_notifyEndSuccess,
                                          VRE_notifyEnd};
  EXPECT_EQ(m_task.Codes(), expected) << DescribeCodes(m_task.Codes());
  // 10000 = 4096 + 4096 + 1808; each piece's running total comes before its own size.
  EXPECT_EQ(m_task.ValuesOf(VRE_notifyBytesWrittenTotal),
            (std::vector<int32_t>{4096, 8192, 10000}));
  EXPECT_EQ(m_task.ValuesOf(VRE_notifyBytesWritten), (std::vector<int32_t>{4096, 4096, 1808}));
}

TEST_F(FtpUploadTest, WrongPasswordFailsWhileConnecting) {
  StartServer(kUser, kPassword);
  WriteRootFile("up/local.bin", "data");
  EXPECT_FALSE(Put("up/local.bin", "/uploaded.bin", "wrong"));
  // A refused password ends after StartSession without Connected, as a connecting failure (3).
  const std::vector<uint32_t> expected = {VRE_notifyStart, VRE_notifyFilePut,
                                          VRE_notifyStartSession, VRE_notifyEndError,
                                          VRE_notifyEnd};
  EXPECT_EQ(m_task.Codes(), expected) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{3});
  EXPECT_FALSE(Exists("ftp/uploaded.bin"));
}

TEST_F(FtpUploadTest, MissingLocalFileFailsDuringTheTransfer) {
  StartServer(kUser, kPassword);
  EXPECT_FALSE(Put("up/missing.bin", "/uploaded.bin"));
  // The connection succeeds before the local file is opened, so its absence is a failure during
  // the transfer (5).
  const std::vector<uint32_t> expected = {VRE_notifyStart,        VRE_notifyFilePut,
                                          VRE_notifyStartSession, VRE_notifyConnected,
                                          VRE_notifyEndError,     VRE_notifyEnd};
  EXPECT_EQ(m_task.Codes(), expected) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{5});
}

TEST_F(FtpUploadTest, StopFromTheHookFailsTheUpload) {
  StartServer(kUser, kPassword);
  WriteRootFile("up/local.bin", PatternBody(10000));
  // The hook stops at the first BytesWritten. The upload still closes the file and the session
  // before EndError, and it records end error 5.
  m_task.AnswerWith([](uint32_t code, int32_t) { return code != VRE_notifyBytesWritten; });
  EXPECT_FALSE(Put("up/local.bin", "/uploaded.bin"));
  const std::vector<uint32_t> expected = {
      VRE_notifyStart,       VRE_notifyFilePut,           VRE_notifyStartSession,
      VRE_notifyConnected,   VRE_notifyBytesWrittenTotal, VRE_notifyBytesWritten,
      VRE_notifyEndTransfer, VRE_notifyEndSession,        VRE_notifyEndError,
      VRE_notifyEnd};
  EXPECT_EQ(m_task.Codes(), expected) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{5});
}

TEST_F(FtpUploadTest, UploadThatTheServerRefusesFails) {
  StartServer();  // anonymous users may not write
  WriteRootFile("up/local.bin", PatternBody(10000));
  EXPECT_FALSE(m_layer->PutFTP(PathOf("up/local.bin"), Server(), "/uploaded.bin", "", "", "",
                               &CRecordingTask::Hook, &m_task));
  // The end error is 5, not 3, so the anonymous login got through and the store was refused during
  // the transfer, with no success reported.
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{5});
  EXPECT_EQ(m_task.Count(VRE_notifyEndSuccess), 0u);
  EXPECT_FALSE(Exists("ftp/uploaded.bin"));
}

}  // namespace
}  // namespace engine::testing
