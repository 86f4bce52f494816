// The test switches of freshsite, asked over real connections: statuses, redirects and
// chains of them, truncated and slow bodies.
#include "site/test_switches.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "platform/testing/host_root_fixture.h"
#include "site/tests/site_peers.h"

namespace freshsite::testing {
namespace {

// Each test starts the site with its test switches on, serving the sample catalog, and fails at
// once when the site does not report its address.
class TestSwitchesTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    m_site = std::make_unique<RunningSite>(
        Root(), std::vector<std::string>{"--root", SampleCatalog(), "--test-switches"});
    ASSERT_TRUE(m_site->Ready()) << m_site->Output() << m_site->RequestLog();
  }

  // URL encoding is off, so targets that hold full addresses go out as written. Redirects are not
  // followed, so their status and Location can be checked. Each call makes a fresh client.
  std::unique_ptr<httplib::Client> Client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", m_site->Port());
    client->set_url_encode(false);
    client->set_follow_location(false);
    return client;
  }

  // Reads a body through a receiver, so what arrived before a failure is kept.
  struct Received {
    httplib::Error error = httplib::Error::Unknown;
    int status = 0;
    std::string body;
  };
  // The receiver appends every piece and returns true to keep reading. The error is taken even
  // from a failed result, and the status only when a response arrived.
  Received Receive(const std::string& target, httplib::Client& client) const {
    Received received;
    const httplib::Result result = client.Get(target, [&received](const char* data, size_t length) {
      received.body.append(data, length);
      return true;
    });
    received.error = result.error();
    if (result) received.status = result->status;
    return received;
  }

  // The expected body is SwitchBodyByte at each offset from 0, so a cut or chunked body is
  // compared byte for byte with its prefix.
  static std::string ExpectedBody(size_t length) {
    std::string body;
    for (size_t i = 0; i < length; ++i) body.push_back(SwitchBodyByte(i));
    return body;
  }

  std::unique_ptr<RunningSite> m_site;
};

TEST_F(TestSwitchesTest, StatusPageAnswersTheStatusItNames) {
  for (const int status : {200, 204, 403, 404, 500, 502, 503}) {
    const httplib::Result answer = Client()->Get("/_test/status/" + std::to_string(status));
    ASSERT_TRUE(answer) << status;
    EXPECT_EQ(answer->status, status);
  }
  // Two out-of-range numbers, a non-number and an empty value are each refused with 400, and an
  // unknown switch gives 404.
  for (const char* bad : {"99", "600", "2x0", ""}) {
    EXPECT_EQ(Client()->Get(std::string("/_test/status/") + bad)->status, 400) << bad;
  }
  EXPECT_EQ(Client()->Get("/_test/nothing")->status, 404);
}

TEST_F(TestSwitchesTest, RedirectAnswersEachStatusWithTheLocation) {
  const std::string target = m_site->Url() + "/files/qa14/audio21.exe";
  for (const int status : {301, 302, 303, 307, 308}) {
    const httplib::Result answer =
        Client()->Get("/_test/redirect?status=" + std::to_string(status) + "&to=" + target);
    ASSERT_TRUE(answer) << status;
    EXPECT_EQ(answer->status, status);
    EXPECT_EQ(answer->get_header_value("Location"), target);
  }
  // Without a status the redirect defaults to 302. The statuses 304 and 300, a missing "to" and
  // hops=11 are each refused with 400.
  EXPECT_EQ(Client()->Get("/_test/redirect?to=" + target)->status, 302);
  for (const char* bad : {"status=304&to=x", "status=300&to=x", "status=302", "hops=11&to=x"}) {
    EXPECT_EQ(Client()->Get(std::string("/_test/redirect?") + bad)->status, 400) << bad;
  }
}

TEST_F(TestSwitchesTest, ChainOfTwoRedirectsEndsAtTheTarget) {
  const std::string target = m_site->Url() + "/pages/qa14/support.htm";
  const httplib::Result first = Client()->Get("/_test/redirect?status=301&hops=2&to=" + target);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 301);
  const std::string second = first->get_header_value("Location");
  // The first hop points back into the redirect switch on the same site. Cutting off the site URL
  // gives the path for the second request, whose Location is the page itself.
  ASSERT_EQ(second.rfind(m_site->Url() + "/_test/redirect?", 0), 0u) << second;
  const httplib::Result next = Client()->Get(second.substr(m_site->Url().size()));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 301);
  EXPECT_EQ(next->get_header_value("Location"), target);
  // A client that follows redirects arrives at the page.
  auto following = Client();
  following->set_follow_location(true);
  const httplib::Result page = following->Get("/_test/redirect?hops=2&to=" + target);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Quorvel Aero 14 support"), std::string::npos);
}

TEST_F(TestSwitchesTest, TruncatedBodyAnnouncesMoreThanItSends) {
  auto client = Client();
  // Content-Length announces 300000 bytes but only 200000 are sent. The client therefore reports
  // an error, yet the receiver holds all 200000 bytes that did arrive.
  const Received received = Receive("/_test/truncated?bytes=300000&send=200000", *client);
  EXPECT_NE(received.error, httplib::Error::Success);
  EXPECT_EQ(received.body, ExpectedBody(200000));
  const httplib::Result whole = Client()->Get("/_test/truncated?bytes=5000&send=5000");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body, ExpectedBody(5000));
  EXPECT_EQ(whole->get_header_value("Content-Length"), "5000");
}

TEST_F(TestSwitchesTest, SlowBodyArrivesWholeInPieces) {
  auto client = Client();
  // The body comes as ten pieces of 1000 bytes with 5 ms between them, and must arrive whole and
  // without error.
  const Received received = Receive("/_test/slow?bytes=10000&delay_ms=5&chunk=1000", *client);
  EXPECT_EQ(received.error, httplib::Error::Success);
  EXPECT_EQ(received.status, 200);
  EXPECT_EQ(received.body, ExpectedBody(10000));
}

TEST_F(TestSwitchesTest, StalledBodyStopsAfterItsFirstPiece) {
  // The pause is far longer than the client waits; the site cuts the pause when it stops.
  auto client = Client();
  // After the first 3000-byte piece the next one is 600000 ms away, so the 1-second read timeout
  // ends the request with a read error. Stop must then return 0, not the 143 of a child killed by
  // the signal.
  client->set_read_timeout(1, 0);
  const Received received = Receive("/_test/slow?bytes=8000&delay_ms=600000&chunk=3000", *client);
  EXPECT_EQ(received.error, httplib::Error::Read);
  EXPECT_EQ(received.body, ExpectedBody(3000));
  EXPECT_EQ(m_site->Stop(), 0);
}

}  // namespace
}  // namespace freshsite::testing
