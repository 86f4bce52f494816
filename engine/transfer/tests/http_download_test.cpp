// GetHTTP against a real HTTP(S) server on loopback: events in their order, blocks, redirects,
// statuses, stops, broken bodies, proxies and the temporary file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/transfer/tests/transfer_fixture.h"
#include "platform/testing/test_servers.h"

namespace engine::testing {
namespace {

using platform::testing::PatternBody;

const std::vector<uint32_t> kSuccessOneBlock = {
    VRE_notifyStart,          VRE_notifyFileGet,   VRE_notifyStartSession, VRE_notifyConnected,
    VRE_notifyBytesReadTotal, VRE_notifyBytesRead, VRE_notifyEndTransfer,  VRE_notifyEndSession,
    VRE_notifyEndSuccess,     VRE_notifyEnd};

class HttpDownloadTest : public TransferTest {
 protected:
  void Serve(const std::string& path, const std::string& body) {
    m_server.Routes().Get(path, [body](const httplib::Request&, httplib::Response& response) {
      response.set_content(body, "application/octet-stream");
    });
  }
  // Answers `path` with a redirect to `target`: a path on this server, or the location text
  // itself when `onThisServer` is false. The server's port is known only once it runs.
  void Redirect(const std::string& path, int status, const std::string& target,
                bool onThisServer = true) {
    m_server.Routes().Get(path, [=, this](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_header("Location", onThisServer ? m_server.Url(target) : target);
    });
  }
  void Start() { ASSERT_TRUE(m_server.Start()); }
  std::string Server() const { return "127.0.0.1:" + std::to_string(m_server.Port()); }

  bool Get(const std::string& object, const std::string& target = "dl/file.bin",
           const std::string& timeDate = "") {
    return m_layer->GetHTTP(false, PathOf(target), Server(), object, "", "", timeDate,
                            &CRecordingTask::Hook, &m_task);
  }

  platform::testing::TestHttpServer m_server;
};

TEST_F(HttpDownloadTest, SuccessReportsEveryEventInOrder) {
  Serve("/file", "short body");
  Start();
  ASSERT_TRUE(Get("/file"));
  EXPECT_EQ(m_task.Codes(), kSuccessOneBlock) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(ReadRootFile("dl/file.bin"), "short body");
  EXPECT_TRUE(m_task.Errors().empty());
  EXPECT_EQ(EntriesOf("dl"), std::vector<std::string>{"file.bin"});
}

TEST_F(HttpDownloadTest, PiecesOf512BytesReportTotalsThenPieces) {
  const std::string body = PatternBody(1124);
  Serve("/pieces", body);
  Start();
  ASSERT_TRUE(Get("/pieces"));
  EXPECT_EQ(ReadRootFile("dl/file.bin"), body);
  std::vector<std::pair<uint32_t, int32_t>> bytes;
  for (const auto& event : m_task.Events()) {
    if (event.first == VRE_notifyBytesRead || event.first == VRE_notifyBytesReadTotal) {
      bytes.push_back(event);
    }
  }
  const std::vector<std::pair<uint32_t, int32_t>> expected = {
      {VRE_notifyBytesReadTotal, 512},  {VRE_notifyBytesRead, 512},
      {VRE_notifyBytesReadTotal, 1024}, {VRE_notifyBytesRead, 512},
      {VRE_notifyBytesReadTotal, 1124}, {VRE_notifyBytesRead, 100}};
  EXPECT_EQ(bytes, expected);
}

TEST_F(HttpDownloadTest, OneRedirectIsFollowed) {
  Serve("/final", "arrived");
  for (int status : {301, 302, 303}) {
    Redirect("/from" + std::to_string(status), status, "/final");
  }
  Start();
  for (int status : {301, 302, 303}) {
    SCOPED_TRACE(status);
    ASSERT_TRUE(Get("/from" + std::to_string(status), "dl/" + std::to_string(status)))
        << DescribeCodes(m_task.Codes());
    EXPECT_EQ(ReadRootFile("dl/" + std::to_string(status)), "arrived");
  }
}

struct FailureCase {
  const char* name;
  const char* object;
};

TEST_F(HttpDownloadTest, FailedAnswersLeaveTheTargetAndFailWhileConnecting) {
  Serve("/final", "must not arrive");
  Redirect("/twice", 302, "/again");
  Redirect("/again", 302, "/final");
  Redirect("/temporary", 307, "/final");
  // A local file that a followed redirect would copy into the target.
  WriteRootFile("local.txt", "local secret");
  Redirect("/to-file", 302, "file://" + PathOf("local.txt"), false);
  Redirect("/relative", 302, "/final", false);
  m_server.Routes().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
  });
  Start();
  const FailureCase cases[] = {
      {"second redirect", "/twice"},      {"307", "/temporary"}, {"redirect to a file", "/to-file"},
      {"relative location", "/relative"}, {"404", "/missing"},
  };
  for (const FailureCase& test : cases) {
    SCOPED_TRACE(test.name);
    WriteRootFile("dl/file.bin", "old content");
    m_task = CRecordingTask();
    EXPECT_FALSE(Get(test.object));
    EXPECT_EQ(m_task.Codes(), kFailureBeforeConnecting) << DescribeCodes(m_task.Codes());
    EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{3});
    EXPECT_EQ(ReadRootFile("dl/file.bin"), "old content");
    EXPECT_EQ(EntriesOf("dl"), std::vector<std::string>{"file.bin"});
  }
}

TEST_F(HttpDownloadTest, TheLocationHeaderIsNotConfusedWithContentLocation) {
  Serve("/right", "right");
  m_server.Routes().Get("/moved", [this](const httplib::Request&, httplib::Response& response) {
    response.status = 301;
    response.set_header("Content-Location", m_server.Url("/wrong"));
    response.set_header("Location", m_server.Url("/right"));
  });
  Start();
  ASSERT_TRUE(Get("/moved"));
  EXPECT_EQ(ReadRootFile("dl/file.bin"), "right");
}

TEST_F(HttpDownloadTest, LocationIsFoundBehindLargeHeaders) {
  Serve("/right", "right");
  m_server.Routes().Get("/moved", [this](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("X-Padding", std::string(20000, 'p'));
    response.set_header("Location", m_server.Url("/right"));
  });
  Start();
  ASSERT_TRUE(Get("/moved"));
  EXPECT_EQ(ReadRootFile("dl/file.bin"), "right");
}

TEST_F(HttpDownloadTest, OnlyTheAnswersToByteEventsCount) {
  Serve("/file", PatternBody(1500));
  Start();
  m_task.AnswerWith([](uint32_t code, int32_t) {
    return code == VRE_notifyBytesRead || code == VRE_notifyBytesReadTotal;
  });
  ASSERT_TRUE(Get("/file"));
  EXPECT_EQ(ReadRootFile("dl/file.bin"), PatternBody(1500));
}

TEST_F(HttpDownloadTest, StopFromTheHookLeavesNoTemporaryFileAndTheOldTarget) {
  Serve("/big", PatternBody(5000));
  Start();
  WriteRootFile("dl/file.bin", "old content");
  m_task.AnswerWith([](uint32_t code, int32_t) { return code != VRE_notifyBytesRead; });
  EXPECT_FALSE(Get("/big"));
  const std::vector<uint32_t> expected = {
      VRE_notifyStart,          VRE_notifyFileGet,   VRE_notifyStartSession, VRE_notifyConnected,
      VRE_notifyBytesReadTotal, VRE_notifyBytesRead, VRE_notifyEndTransfer,  VRE_notifyEndSession,
      VRE_notifyEndError,       VRE_notifyEnd};
  EXPECT_EQ(m_task.Codes(), expected) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{5});
  EXPECT_EQ(ReadRootFile("dl/file.bin"), "old content");
  EXPECT_EQ(EntriesOf("dl"), std::vector<std::string>{"file.bin"});
}

TEST_F(HttpDownloadTest, StopAnsweredToTheTotalStillReportsThePiece) {
  Serve("/big", PatternBody(5000));
  Start();
  m_task.AnswerWith([](uint32_t code, int32_t) { return code != VRE_notifyBytesReadTotal; });
  EXPECT_FALSE(Get("/big"));
  EXPECT_EQ(m_task.ValuesOf(VRE_notifyBytesRead), std::vector<int32_t>{512});
  EXPECT_FALSE(Exists("dl/file.bin"));
  EXPECT_TRUE(EntriesOf("dl").empty());
}

TEST_F(HttpDownloadTest, TruncatedBodyFailsDuringTheTransfer) {
  const std::string half = PatternBody(3000);
  m_server.Routes().Get("/broken", [half](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(6000, "application/octet-stream",
                                  [half](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset >= half.size()) return false;  // breaks off
                                    return sink.write(half.data(), half.size());
                                  });
  });
  Start();
  WriteRootFile("dl/file.bin", "old content");
  EXPECT_FALSE(Get("/broken"));
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{5});
  EXPECT_EQ(ReadRootFile("dl/file.bin"), "old content");
  EXPECT_EQ(EntriesOf("dl"), std::vector<std::string>{"file.bin"});
  const std::vector<uint32_t> codes = m_task.Codes();
  ASSERT_GE(codes.size(), 4u);
  const std::vector<uint32_t> tail(codes.end() - 4, codes.end());
  EXPECT_EQ(tail, (std::vector<uint32_t>{VRE_notifyEndTransfer, VRE_notifyEndSession,
                                         VRE_notifyEndError, VRE_notifyEnd}));
}

TEST_F(HttpDownloadTest, UnreachableServerFailsWhileConnecting) {
  const uint16_t port = platform::testing::FreeLoopbackPort();
  EXPECT_FALSE(m_layer->GetHTTP(false, PathOf("dl/file.bin"), "127.0.0.1:" + std::to_string(port),
                                "/x", "", "", "", &CRecordingTask::Hook, &m_task));
  EXPECT_EQ(m_task.Codes(), kFailureBeforeConnecting) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{3});
}

TEST_F(HttpDownloadTest, TargetDirectoryChainIsCreatedAndTheTimeStampSet) {
  Serve("/file", "stamped");
  Start();
  ASSERT_TRUE(Get("/file", "a/b/c/file.bin", "2024/02/03 04:05:06"));
  EXPECT_EQ(ReadRootFile("a/b/c/file.bin"), "stamped");
  EXPECT_EQ(FileTime("a/b/c/file.bin"), 1706933106);
}

TEST_F(HttpDownloadTest, TemporaryFileThatCannotBeCreatedFailsWhileConnecting) {
  Serve("/file", "body");
  Start();
  WriteRootFile("blocked", "a file where the directory should be");
  EXPECT_FALSE(Get("/file", "blocked/file.bin"));
  const std::vector<uint32_t> expected = {VRE_notifyStart,        VRE_notifyFileGet,
                                          VRE_notifyStartSession, VRE_notifyConnected,
                                          VRE_notifyEndError,     VRE_notifyEnd};
  EXPECT_EQ(m_task.Codes(), expected) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{3});
}

TEST_F(HttpDownloadTest, WithoutHookOrTaskTheDownloadRunsThrough) {
  Serve("/file", PatternBody(2000));
  Start();
  EXPECT_TRUE(m_layer->GetHTTP(false, PathOf("dl/file.bin"), Server(), "/file", "", "", "", nullptr,
                               nullptr));
  EXPECT_EQ(ReadRootFile("dl/file.bin"), PatternBody(2000));
}

TEST_F(HttpDownloadTest, ConfiguredProxyCarriesTheRequest) {
  // The test server stands in for the proxy: it answers the absolute URL of another host.
  Serve(R"(http://origin\.invalid/file)", "through the proxy");
  Start();
  SetInternetSetting("ProxyEnable", 1u);
  SetInternetSetting("ProxyServer", Server());
  ASSERT_TRUE(m_layer->GetHTTP(false, PathOf("dl/file.bin"), "origin.invalid", "/file", "", "", "",
                               &CRecordingTask::Hook, &m_task));
  EXPECT_EQ(ReadRootFile("dl/file.bin"), "through the proxy");
}

TEST_F(HttpDownloadTest, SecureFlagAsksForTheSameAddressOverHttps) {
  const std::string certificates = PathOf("certificates");
  std::filesystem::create_directories(certificates);
  ASSERT_TRUE(platform::testing::MakeTestCertificates(certificates));
  ::setenv("FRESHLINE_CA_FILE", (certificates + "/ca.pem").c_str(), 1);
  platform::testing::TestHttpServer secure(certificates + "/server.pem",
                                           certificates + "/server.key");
  secure.Routes().Get("/file", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("secret body", "application/octet-stream");
  });
  ASSERT_TRUE(secure.Start());
  const std::string server = "127.0.0.1:" + std::to_string(secure.Port());
  ASSERT_TRUE(m_layer->GetHTTP(true, PathOf("dl/file.bin"), server, "/file", "", "", "",
                               &CRecordingTask::Hook, &m_task));
  EXPECT_EQ(ReadRootFile("dl/file.bin"), "secret body");
  // The same address without the flag speaks plain HTTP to a TLS server and fails.
  EXPECT_FALSE(m_layer->GetHTTP(false, PathOf("dl/plain.bin"), server, "/file", "", "", "", nullptr,
                                nullptr));
}

}  // namespace
}  // namespace engine::testing
