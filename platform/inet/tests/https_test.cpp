// HTTPS against a loopback server whose certificate comes from a CA made by the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/inet/inet.h"
#include "platform/last_error.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/testing/test_servers.h"

namespace platform {
namespace {

class HttpsTransferTest : public testing::HostRootTest {
 protected:
  void SetUp() override {
    testing::HostRootTest::SetUp();
    m_certificates = Root() + "/certificates";
    std::filesystem::create_directories(m_certificates);
    m_session = InternetOpen("Fresh", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(m_session, nullptr);
  }
  void TearDown() override {
    ::unsetenv("FRESHLINE_CA_FILE");
    InternetCloseHandle(m_session);
    testing::HostRootTest::TearDown();
  }

  // Starts the server with a certificate for `names`.
  void StartServer(const char* names = "IP:127.0.0.1,DNS:localhost") {
    ASSERT_TRUE(testing::MakeTestCertificates(m_certificates, names));
    m_server = std::make_unique<testing::TestHttpServer>(m_certificates + "/server.pem",
                                                         m_certificates + "/server.key");
    m_server->Routes().Get("/secure", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("secret body", "text/plain");
    });
    ASSERT_TRUE(m_server->Start());
  }
  void TrustTestCa() { ::setenv("FRESHLINE_CA_FILE", (m_certificates + "/ca.pem").c_str(), 1); }

  // The body, or "error <code>".
  std::string Fetch(const std::string& url, uint32_t flags = 0) {
    HINTERNET file = InternetOpenUrl(m_session, url.c_str(), nullptr, 0, flags, 1);
    if (!file) return "error " + std::to_string(GetLastError());
    const std::string body = testing::ReadInBlocks(file, 512).body;
    InternetCloseHandle(file);
    return body;
  }

  std::string m_certificates;
  std::unique_ptr<testing::TestHttpServer> m_server;
  HINTERNET m_session = nullptr;
};

TEST_F(HttpsTransferTest, TheServerIsTrustedOnlyWithItsCaConfigured) {
  StartServer();
  const std::string url = m_server->Url("/secure");
  EXPECT_EQ(Fetch(url), "error " + std::to_string(ERROR_INTERNET_INVALID_CA));
  TrustTestCa();
  EXPECT_EQ(Fetch(url), "secret body");
}

TEST_F(HttpsTransferTest, TheSecureFlagRequestsAnHttpUrlOverHttps) {
  StartServer();
  TrustTestCa();
  const std::string url = "http://127.0.0.1:" + std::to_string(m_server->Port()) + "/secure";
  EXPECT_EQ(Fetch(url, INTERNET_FLAG_SECURE), "secret body");
}

TEST_F(HttpsTransferTest, ACertificateForAnotherNameIsRefused) {
  StartServer("DNS:elsewhere.invalid");
  TrustTestCa();
  EXPECT_EQ(Fetch(m_server->Url("/secure")), "error " + std::to_string(ERROR_INTERNET_INVALID_CA));
}

}  // namespace
}  // namespace platform
