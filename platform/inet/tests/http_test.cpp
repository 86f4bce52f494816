// HTTP downloads against a real server on loopback: blocks, statuses, headers, redirects left
// to the caller, stalls, broken bodies, proxies and several transfers at once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <thread>

#include "platform/inet/inet.h"
#include "platform/last_error.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/testing/test_servers.h"

namespace platform {
namespace {

using testing::BlockRead;
using testing::PatternBody;
using testing::ReadInBlocks;

// Every single-thread open uses these flags; the threaded test passes 0 instead.
constexpr uint32_t kOpenFlags = INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_CACHE_WRITE |
                                INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI |
                                INTERNET_FLAG_TRANSFER_BINARY;

// Holds a server handler until the test ends, so a stalled answer never outlives the test.
class Gate {
 public:
  // Opening in the destructor releases a handler still parked in Wait as soon as the fixture is
  // torn down.
  ~Gate() { Open(); }
  void Open() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_open = true;
    m_changed.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate covers spurious wakeups and an Open that came before Wait. The 60 s limit ends
    // the wait even if Open is never called.
    m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_open = false;
};

// Tests add routes to m_server before calling Start. The session opened in SetUp carries the agent
// "Fresh" that the header test checks.
class HttpTransferTest : public testing::HostRootTest {
 protected:
  void SetUp() override {
    testing::HostRootTest::SetUp();
    m_session = InternetOpen("Fresh", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr,
                             INTERNET_FLAG_NO_CACHE_WRITE);
    ASSERT_NE(m_session, nullptr);
  }
  void TearDown() override {
    InternetCloseHandle(m_session);
    testing::HostRootTest::TearDown();
  }

  // The body is captured by value, so the handler keeps its own copy after the caller's string is
  // gone.
  void Serve(const std::string& path, const std::string& body) {
    m_server.Routes().Get(path, [body](const httplib::Request&, httplib::Response& response) {
      response.set_content(body, "application/octet-stream");
    });
  }

  HINTERNET Open(const std::string& path, const char* headers = nullptr) {
    return InternetOpenUrl(m_session, m_server.Url(path).c_str(), headers, 0, kOpenFlags, 1);
  }

  // The value is read back after setting it, to check that the option is kept exactly as given.
  void SetReceiveTimeout(uint32_t milliseconds) {
    ASSERT_TRUE(InternetSetOption(m_session, INTERNET_OPTION_RECEIVE_TIMEOUT, &milliseconds,
                                  sizeof milliseconds));
    uint32_t stored = 0;
    uint32_t length = sizeof stored;
    ASSERT_TRUE(InternetQueryOption(m_session, INTERNET_OPTION_RECEIVE_TIMEOUT, &stored, &length));
    EXPECT_EQ(stored, milliseconds);
  }

  // HTTP_QUERY_FLAG_NUMBER returns the status as a uint32_t; without it the status comes back as
  // text, as the 404 test shows.
  static uint32_t StatusOf(HINTERNET file) {
    uint32_t code = 0;
    uint32_t length = sizeof code;
    EXPECT_TRUE(HttpQueryInfo(file, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &length,
                              nullptr));
    return code;
  }

  // The first call, with no buffer, fails with ERROR_INSUFFICIENT_BUFFER and reports the size
  // needed, including a terminating NUL. The second call reports the length without the NUL, so
  // length + 1 must equal the buffer size, and resize drops the NUL.
  static std::string RawHeadersOf(HINTERNET file) {
    uint32_t length = 0;
    EXPECT_FALSE(HttpQueryInfo(file, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &length, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INSUFFICIENT_BUFFER));
    std::string headers(length, '\0');
    EXPECT_TRUE(HttpQueryInfo(file, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &length, nullptr));
    EXPECT_EQ(length + 1, headers.size());
    headers.resize(length);
    return headers;
  }

  testing::TestHttpServer m_server;
  Gate m_gate;  // after the server: opened before the server stops
  HINTERNET m_session = nullptr;
};

// 1124 bytes read 512 at a time give 512, 512 and a short 100, then a 0-byte read at the end.
TEST_F(HttpTransferTest, ReadsTheBodyInBlocksOfTheSizeAsked) {
  const std::string body = PatternBody(1124);
  Serve("/file.bin", body);
  ASSERT_TRUE(m_server.Start());
  HINTERNET file = Open("/file.bin");
  ASSERT_NE(file, nullptr) << GetLastError();
  EXPECT_EQ(StatusOf(file), HTTP_STATUS_OK);
  const BlockRead read = ReadInBlocks(file, 512);
  EXPECT_EQ(read.counts, (std::vector<uint32_t>{512, 512, 100, 0}));
  EXPECT_EQ(read.body, body);
  EXPECT_TRUE(InternetCloseHandle(file));
}

// The body is 3145735 bytes: 6144 full blocks of 512 and a last block of 7. So the counts are 6144
// + 2 long, with 7 next to the closing 0, which proves that no read before the end came back
// short.
TEST_F(HttpTransferTest, LargeAndChunkedBodiesArriveWholeInFullBlocks) {
  // Larger than the layer's buffer, so the transfer pauses and resumes many times.
  const std::string body = PatternBody(3 * 1024 * 1024 + 7);
  Serve("/fixed", body);
  // Each provider call sends up to 10000 bytes from offset and signals done once the end is
  // reached; returning true keeps the stream going.
  m_server.Routes().Get("/chunked", [body](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
          const size_t piece = std::min<size_t>(10000, body.size() - offset);
          sink.write(body.data() + offset, piece);
          if (offset + piece == body.size()) sink.done();
          return true;
        });
  });
  ASSERT_TRUE(m_server.Start());
  for (const char* path : {"/fixed", "/chunked"}) {
    HINTERNET file = Open(path);
    ASSERT_NE(file, nullptr) << GetLastError();
    const BlockRead read = ReadInBlocks(file, 512);
    EXPECT_EQ(read.body, body) << path;
    ASSERT_EQ(read.counts.size(), body.size() / 512 + 2) << path;
    EXPECT_EQ(read.counts[read.counts.size() - 2], body.size() % 512) << path;
    EXPECT_EQ(std::count(read.counts.begin(), read.counts.end(), 512u), body.size() / 512);
    InternetCloseHandle(file);
  }
}

class RedirectTest : public HttpTransferTest, public ::testing::WithParamInterface<int> {};

// The route answers with the parameter status and a Location header. The test expects that status
// on the handle, a raw header block that starts with the status line, contains Location and ends
// with a blank line. The body is read before the handle is closed.
TEST_P(RedirectTest, IsLeftToTheCallerWithTheLocationInTheRawHeaders) {
  const int status = GetParam();
  m_server.Routes().Get("/old", [this, status](const httplib::Request&, httplib::Response& r) {
    r.status = status;
    r.set_header("Location", m_server.Url("/new"));
  });
  ASSERT_TRUE(m_server.Start());
  HINTERNET file = Open("/old");
  ASSERT_NE(file, nullptr) << GetLastError();
  EXPECT_EQ(StatusOf(file), static_cast<uint32_t>(status));
  const std::string headers = RawHeadersOf(file);
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(headers.rfind("HTTP/1.1 " + std::to_string(status) + " ", 0), 0u) << headers;
  EXPECT_NE(headers.find("\r\nLocation: " + m_server.Url("/new") + "\r\n"), std::string::npos)
      << headers;
  EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");
  ReadInBlocks(file, 512);
  InternetCloseHandle(file);
  // The strict server fails the test if "/new" was requested.
}

INSTANTIATE_TEST_SUITE_P(Statuses, RedirectTest, ::testing::Values(301, 302, 303, 307));

// A 404 still gives an open handle. Queried as text, the status comes back as "404" with a length
// of 3 that excludes the NUL.
TEST_F(HttpTransferTest, AnErrorStatusStillOpensWithItsBody) {
  m_server.Routes().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("not here", "text/plain");
  });
  ASSERT_TRUE(m_server.Start());
  HINTERNET file = Open("/missing");
  ASSERT_NE(file, nullptr) << GetLastError();
  EXPECT_EQ(StatusOf(file), HTTP_STATUS_NOT_FOUND);
  char text[16] = {};
  uint32_t length = sizeof text;
  ASSERT_TRUE(HttpQueryInfo(file, HTTP_QUERY_STATUS_CODE, text, &length, nullptr));
  EXPECT_STREQ(text, "404");
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(ReadInBlocks(file, 512).body, "not here");
  InternetCloseHandle(file);
}

// The handler returns 500 unless the target with its whole query, the session's agent and both
// extra headers arrived exactly, so a 200 proves all of them.
TEST_F(HttpTransferTest, SendsTheAgentExtraHeadersAndTheQueryUnchanged) {
  const std::string query = "CompanyID=ACME&VREver=2.0&Model=Tec_Book__7&OS=WinNT&OSVER=5.1.2600";
  m_server.Routes().Get("/freshline/machinever.asp", [query](const httplib::Request& request,
                                                             httplib::Response& response) {
    const bool expected = request.target == "/freshline/machinever.asp?" + query &&
                          request.get_header_value("User-Agent") == "Fresh" &&
                          request.get_header_value("X-Test") == "one" &&
                          request.get_header_value("X-Other") == "two";
    response.status = expected ? 200 : 500;
  });
  ASSERT_TRUE(m_server.Start());
  HINTERNET file = Open("/freshline/machinever.asp?" + query, "X-Test: one\r\nX-Other: two\r\n");
  ASSERT_NE(file, nullptr) << GetLastError();
  EXPECT_EQ(StatusOf(file), HTTP_STATUS_OK);
  InternetCloseHandle(file);
}

// A lone CR inside the extra headers would break the request into lines; the open is refused with
// ERROR_INVALID_PARAMETER.
TEST_F(HttpTransferTest, RefusesHeadersThatWouldAddRequestLines) {
  ASSERT_TRUE(m_server.Start());
  EXPECT_EQ(Open("/x", "X-A: 1\rGET /other HTTP/1.1"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
}

// The server announces 1000 bytes, sends 100 and then stalls, so a 512-byte read can never fill.
// After the 500 ms receive timeout that read fails with ERROR_INTERNET_TIMEOUT instead of
// returning the 100 bytes.
TEST_F(HttpTransferTest, AStalledBodyEndsWithATimeoutNotAShortBlock) {
  SetReceiveTimeout(500);
  m_server.Routes().Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1000, "application/octet-stream",
                                  [this](size_t offset, size_t, httplib::DataSink& sink) {
                                    // Any later call parks on the gate until the fixture ends,
                                    // then returns false to abort the response.
                                    if (offset == 0)
                                      return sink.write(PatternBody(100).data(), 100);
                                    m_gate.Wait();
                                    return false;
                                  });
  });
  ASSERT_TRUE(m_server.Start());
  HINTERNET file = Open("/stall");
  ASSERT_NE(file, nullptr) << GetLastError();
  const BlockRead read = ReadInBlocks(file, 512);
  EXPECT_TRUE(read.counts.empty());
  EXPECT_EQ(read.failure, ERROR_INTERNET_TIMEOUT);
  InternetCloseHandle(file);
}

// The 600 ms pause is twice the 300 ms timeout, yet the reads that follow succeed. So the timeout
// only counts time spent waiting inside a read.
TEST_F(HttpTransferTest, TimeTheCallerTakesBetweenReadsIsNoStall) {
  SetReceiveTimeout(300);
  const std::string body = PatternBody(2 * 1024 * 1024);
  Serve("/big", body);
  ASSERT_TRUE(m_server.Start());
  HINTERNET file = Open("/big");
  ASSERT_NE(file, nullptr) << GetLastError();
  char block[512];
  uint32_t read = 0;
  ASSERT_TRUE(InternetReadFile(file, block, sizeof block, &read));
  // A slow caller (a progress hook busy elsewhere) leaves the transfer paused meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const BlockRead rest = ReadInBlocks(file, 512);
  EXPECT_EQ(rest.failure, 0u);
  EXPECT_TRUE(std::string(block, read) + rest.body == body);
  InternetCloseHandle(file);
}

// The server announces 1000 bytes but sends 600. The first read gets 512; the second could hold
// only 88 of its 512, so it fails with ERROR_INTERNET_CONNECTION_ABORTED instead of coming back
// short.
TEST_F(HttpTransferTest, ABodyCutShortFailsTheReadThatWouldBeShort) {
  m_server.Routes().Get("/cut", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1000, "application/octet-stream",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                    // Only the call at offset 0 writes anything; any later call
                                    // returns false, which ends the response early.
                                    return offset == 0 && sink.write(PatternBody(600).data(), 600);
                                  });
  });
  ASSERT_TRUE(m_server.Start());
  HINTERNET file = Open("/cut");
  ASSERT_NE(file, nullptr) << GetLastError();
  const BlockRead read = ReadInBlocks(file, 512);
  EXPECT_EQ(read.counts, std::vector<uint32_t>{512});
  EXPECT_EQ(read.failure, ERROR_INTERNET_CONNECTION_ABORTED);
  InternetCloseHandle(file);
}

// 400 headers of 1000 bytes each make about 400 KB of headers; the open fails with
// ERROR_HTTP_INVALID_SERVER_RESPONSE instead of reading them all.
TEST_F(HttpTransferTest, EndlessHeadersEndTheTransfer) {
  m_server.Routes().Get("/headers", [](const httplib::Request&, httplib::Response& response) {
    for (int i = 0; i < 400; ++i)
      response.set_header("X-Filler-" + std::to_string(i), std::string(1000, 'f'));
  });
  ASSERT_TRUE(m_server.Start());
  EXPECT_EQ(Open("/headers"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_HTTP_INVALID_SERVER_RESPONSE);
}

TEST_F(HttpTransferTest, AClosedPortCannotConnect) {
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort()) + "/";
  EXPECT_EQ(InternetOpenUrl(m_session, url.c_str(), nullptr, 0, kOpenFlags, 1), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
}

// A session handle is the wrong kind for HttpQueryInfo, and a download handle is the wrong kind
// for InternetWriteFile. Once closed, a handle fails with ERROR_INVALID_HANDLE, both when read and
// when closed a second time.
TEST_F(HttpTransferTest, HandlesAreCheckedForLifeAndKind) {
  Serve("/x", "x");
  ASSERT_TRUE(m_server.Start());
  HINTERNET file = Open("/x");
  ASSERT_NE(file, nullptr);
  uint32_t code = 0;
  uint32_t length = sizeof code;
  EXPECT_FALSE(HttpQueryInfo(m_session, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code,
                             &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  uint32_t written = 0;
  EXPECT_FALSE(InternetWriteFile(file, "x", 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_TRUE(InternetCloseHandle(file));
  char buffer[4];
  uint32_t read = 0;
  EXPECT_FALSE(InternetReadFile(file, buffer, sizeof buffer, &read));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(InternetCloseHandle(file));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_HANDLE));

  // A handle this thread used is refused once another thread closed it.
  file = Open("/x");
  ASSERT_NE(file, nullptr);
  // This 0-byte read uses the handle on this thread before another thread closes it.
  EXPECT_TRUE(InternetReadFile(file, buffer, 0, &read));
  // join makes sure the close has finished before the next read.
  std::thread([file] { InternetCloseHandle(file); }).join();
  EXPECT_FALSE(InternetReadFile(file, buffer, sizeof buffer, &read));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
}

// Each of the four threads opens its own session and fills only its own preallocated string. The
// strings are compared only after every thread has joined.
TEST_F(HttpTransferTest, SeveralThreadsTransferAtOnce) {
  const std::string body = PatternBody(1024 * 1024 + 300);
  Serve("/big", body);
  ASSERT_TRUE(m_server.Start());
  std::vector<std::string> received(4);
  std::vector<std::thread> threads;
  for (std::string& copy : received) {
    threads.emplace_back([this, &copy] {
      HINTERNET session = InternetOpen("Fresh", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
      HINTERNET file = InternetOpenUrl(session, m_server.Url("/big").c_str(), nullptr, 0, 0, 1);
      if (file) copy = ReadInBlocks(file, 512).body;
      InternetCloseHandle(file);
      InternetCloseHandle(session);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& copy : received) EXPECT_TRUE(copy == body);
}

// The server stands in for a proxy: it answers requests for another host's absolute URL.
class HttpProxyTest : public HttpTransferTest {
 protected:
  // A route path is matched as a regular expression against the request target, hence the escaped
  // dot. Through a proxy the target is the absolute URL, so only a proxied request reaches this
  // route.
  void SetUp() override {
    HttpTransferTest::SetUp();
    Serve(R"(http://origin\.invalid/file)", "through the proxy");
    Serve("/direct", "direct");
    ASSERT_TRUE(m_server.Start());
    m_proxy = "127.0.0.1:" + std::to_string(m_server.Port());
  }
  // On a failed open this returns "failed: " plus the error code, so a failing assertion shows
  // why.
  std::string ReadThrough(HINTERNET session) {
    HINTERNET file =
        InternetOpenUrl(session, "http://origin.invalid/file", nullptr, 0, kOpenFlags, 1);
    if (!file) return "failed: " + std::to_string(GetLastError());
    const std::string body = ReadInBlocks(file, 512).body;
    InternetCloseHandle(file);
    return body;
  }
  std::string m_proxy;
};

TEST_F(HttpProxyTest, ASessionWithAProxyGoesThroughIt) {
  // "http=" applies the proxy to http URLs, and the empty bypass list sends every host through it.
  HINTERNET session =
      InternetOpen("Fresh", INTERNET_OPEN_TYPE_PROXY, ("http=" + m_proxy).c_str(), "", 0);
  EXPECT_EQ(ReadThrough(session), "through the proxy");
  InternetCloseHandle(session);
}

TEST_F(HttpProxyTest, ThePreconfiguredSessionTakesTheEnvironmentsProxy) {
  ::setenv("http_proxy", ("http://" + m_proxy).c_str(), 1);
  HINTERNET session = InternetOpen("Fresh", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  ::unsetenv("http_proxy");
  EXPECT_EQ(ReadThrough(session), "through the proxy");
  InternetCloseHandle(session);
}

TEST_F(HttpProxyTest, ADirectSessionIgnoresTheEnvironmentsProxy) {
  // Through the proxy the request would carry an absolute URL, which no route expects.
  ::setenv("http_proxy", ("http://" + m_proxy).c_str(), 1);
  // The variable stays set through the open of the URL, so a direct session must ignore it even at
  // request time.
  HINTERNET session = InternetOpen("Fresh", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET file =
      InternetOpenUrl(session, m_server.Url("/direct").c_str(), nullptr, 0, kOpenFlags, 1);
  ::unsetenv("http_proxy");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadInBlocks(file, 512).body, "direct");
  InternetCloseHandle(file);
  InternetCloseHandle(session);
}

}  // namespace
}  // namespace platform
