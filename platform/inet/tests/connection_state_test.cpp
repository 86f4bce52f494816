// The connected state and the proxy settings, from the registry and the environment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include "platform/inet/inet.h"
#include "platform/inet/proxy_settings.h"
#include "platform/last_error.h"
#include "platform/registry/registry.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

constexpr const char* kInternetSettings =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// SetUp and TearDown unset every one of these, so no test's proxy or connection state reaches the
// next test.
constexpr const char* kEnvironment[] = {"http_proxy", "https_proxy",        "HTTPS_PROXY",
                                        "ftp_proxy",  "FTP_PROXY",          "no_proxy",
                                        "NO_PROXY",   "FRESHLINE_CONNECTED"};

class ConnectionStateTest : public testing::HostRootTest {
 protected:
  void SetUp() override {
    testing::HostRootTest::SetUp();
    ClearEnvironment();
    ASSERT_EQ(m_settings.Create(HKEY_CURRENT_USER, kInternetSettings), ERROR_SUCCESS);
  }
  void TearDown() override {
    ClearEnvironment();
    m_settings.Close();
    testing::HostRootTest::TearDown();
  }
  static void ClearEnvironment() {
    for (const char* name : kEnvironment) ::unsetenv(name);
  }

  struct ProxyAnswer {
    uint32_t accessType;
    std::string proxy;
    std::string bypass;
  };
  // The 16 KiB buffer fits every setting these tests make. The returned pointers point into that
  // local buffer, so they become strings before it goes out of scope.
  static ProxyAnswer QueryProxy(HINTERNET handle) {
    alignas(8) char buffer[16384];
    uint32_t length = sizeof buffer;
    EXPECT_TRUE(InternetQueryOption(handle, INTERNET_OPTION_PROXY, buffer, &length));
    INTERNET_PROXY_INFO info;
    std::memcpy(&info, buffer, sizeof info);
    return {info.dwAccessType, info.lpszProxy, info.lpszProxyBypass};
  }

  RegistryKey m_settings;
};

// GlobalUserOffline set to 1 makes the state offline even with FRESHLINE_CONNECTED=1; setting it
// to 0 gives LAN.
TEST_F(ConnectionStateTest, TheUsersOfflineSwitchWins) {
  ::setenv("FRESHLINE_CONNECTED", "1", 1);
  ASSERT_EQ(m_settings.SetDword("GlobalUserOffline", 1), ERROR_SUCCESS);
  uint32_t flags = 0;
  EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
  EXPECT_EQ(flags, INTERNET_CONNECTION_OFFLINE);
  ASSERT_EQ(m_settings.SetDword("GlobalUserOffline", 0), ERROR_SUCCESS);
  EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
  EXPECT_EQ(flags, INTERNET_CONNECTION_LAN);
}

// The length defaults to the whole struct, so a test can pass a shorter one on purpose.
bool SetConnectedState(uint32_t state, uint32_t length = sizeof(INTERNET_CONNECTED_INFO)) {
  const INTERNET_CONNECTED_INFO info{state, 0};
  return InternetSetOption(nullptr, INTERNET_OPTION_CONNECTED_STATE, &info, length);
}

// Going online through the switch writes GlobalUserOffline back to 0, and DISCONNECTED_BY_USER
// makes the next query offline again.
TEST_F(ConnectionStateTest, TheUserGoesOnlineAndOfflineThroughTheSwitch) {
  ::setenv("FRESHLINE_CONNECTED", "1", 1);
  ASSERT_EQ(m_settings.SetDword("GlobalUserOffline", 1), ERROR_SUCCESS);
  ASSERT_TRUE(SetConnectedState(INTERNET_STATE_CONNECTED));
  uint32_t flags = 0;
  EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
  EXPECT_EQ(flags, INTERNET_CONNECTION_LAN);
  uint32_t offline = 99;
  EXPECT_EQ(m_settings.QueryDword("GlobalUserOffline", &offline), ERROR_SUCCESS);
  EXPECT_EQ(offline, 0u);

  ASSERT_TRUE(SetConnectedState(INTERNET_STATE_DISCONNECTED_BY_USER));
  EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
  EXPECT_EQ(flags, INTERNET_CONNECTION_OFFLINE);
}

// Each bad call must fail with its own error and leave GlobalUserOffline at 1, which the check
// after the loop confirms.
TEST_F(ConnectionStateTest, TheSwitchRefusesWhatItDoesNotKnow) {
  struct Case {
    const char* what;
    HINTERNET handle;
    uint32_t state;
    uint32_t length;
    uint32_t error;
  };
  // A real, live session handle shows that the option refuses any handle, not only unknown ones.
  HINTERNET session = InternetOpen("Fresh", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  const Case cases[] = {
      {"short buffer", nullptr, INTERNET_STATE_CONNECTED, 4, ERROR_INTERNET_BAD_OPTION_LENGTH},
      {"unknown state", nullptr, 0x2, sizeof(INTERNET_CONNECTED_INFO), ERROR_INVALID_PARAMETER},
      {"a session's", session, INTERNET_STATE_CONNECTED, sizeof(INTERNET_CONNECTED_INFO),
       ERROR_INTERNET_INCORRECT_HANDLE_TYPE},
  };
  ASSERT_EQ(m_settings.SetDword("GlobalUserOffline", 1), ERROR_SUCCESS);
  for (const Case& c : cases) {
    const INTERNET_CONNECTED_INFO info{c.state, 0};
    EXPECT_FALSE(InternetSetOption(c.handle, INTERNET_OPTION_CONNECTED_STATE, &info, c.length))
        << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  uint32_t offline = 0;
  EXPECT_EQ(m_settings.QueryDword("GlobalUserOffline", &offline), ERROR_SUCCESS);
  EXPECT_EQ(offline, 1u);
  InternetCloseHandle(session);
}

// InternetAttemptConnect follows FRESHLINE_CONNECTED alone; the user's offline switch at 1 doesn't
// stop it.
TEST_F(ConnectionStateTest, AConnectionAttemptAsksTheInterfacesNotTheSwitch) {
  ASSERT_EQ(m_settings.SetDword("GlobalUserOffline", 1), ERROR_SUCCESS);
  ::setenv("FRESHLINE_CONNECTED", "1", 1);
  EXPECT_EQ(InternetAttemptConnect(0), static_cast<uint32_t>(ERROR_SUCCESS));
  ::setenv("FRESHLINE_CONNECTED", "0", 1);
  EXPECT_EQ(InternetAttemptConnect(0), ERROR_INTERNET_CANNOT_CONNECT);
}

// With FRESHLINE_CONNECTED=0 the query fails and sets flags to 0. With 1 and http_proxy set, the
// flags carry both LAN and PROXY.
TEST_F(ConnectionStateTest, TheEnvironmentStandsForTheInterfaces) {
  uint32_t flags = 99;
  ::setenv("FRESHLINE_CONNECTED", "0", 1);
  EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
  EXPECT_EQ(flags, 0u);
  ::setenv("FRESHLINE_CONNECTED", "1", 1);
  ::setenv("http_proxy", "http://proxy.invalid:3128", 1);
  EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
  EXPECT_EQ(flags, INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_PROXY);
}

// With FRESHLINE_CONNECTED unset, the test can't fix the answer, so it checks only consistency:
// the result is connected exactly when LAN or MODEM is set, and no other bits appear.
TEST_F(ConnectionStateTest, TheInterfacesAnswerIsAConnectionKind) {
  uint32_t flags = 99;
  const bool connected = InternetGetConnectedState(&flags, 0);
  EXPECT_EQ(connected, (flags & (INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_MODEM)) != 0);
  EXPECT_EQ(flags & ~(INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_MODEM), 0u);
}

TEST_F(ConnectionStateTest, WithoutSettingsAccessIsDirect) {
  const ProxyAnswer answer = QueryProxy(nullptr);
  EXPECT_EQ(answer.accessType, INTERNET_OPEN_TYPE_DIRECT);
  EXPECT_EQ(answer.proxy, "");
  EXPECT_EQ(answer.bypass, "");
}

// HTTPS_PROXY is reached only through the upper-case fallback, and NO_PROXY comes back unchanged,
// commas included.
TEST_F(ConnectionStateTest, TheEnvironmentsProxiesAreNamedPerScheme) {
  ::setenv("http_proxy", "http://p.invalid:1", 1);
  ::setenv("HTTPS_PROXY", "http://q.invalid:2", 1);
  ::setenv("NO_PROXY", ".local,example.com", 1);
  const ProxyAnswer answer = QueryProxy(nullptr);
  EXPECT_EQ(answer.accessType, INTERNET_OPEN_TYPE_PROXY);
  EXPECT_EQ(answer.proxy, "http=http://p.invalid:1 https=http://q.invalid:2");
  EXPECT_EQ(answer.bypass, ".local,example.com");
}

// With ProxyEnable at 0 the registry is ignored and the environment answers. With 1, the
// registry's server and override win over http_proxy.
TEST_F(ConnectionStateTest, AnEnabledRegistryProxyComesBeforeTheEnvironment) {
  ::setenv("http_proxy", "http://p.invalid:1", 1);
  ASSERT_EQ(m_settings.SetString("ProxyServer", "proxy.corp.invalid:8080"), ERROR_SUCCESS);
  ASSERT_EQ(m_settings.SetString("ProxyOverride", "<local>;*.corp.invalid"), ERROR_SUCCESS);
  ASSERT_EQ(m_settings.SetDword("ProxyEnable", 0), ERROR_SUCCESS);
  EXPECT_EQ(QueryProxy(nullptr).proxy, "http=http://p.invalid:1");
  ASSERT_EQ(m_settings.SetDword("ProxyEnable", 1), ERROR_SUCCESS);
  const ProxyAnswer answer = QueryProxy(nullptr);
  EXPECT_EQ(answer.accessType, INTERNET_OPEN_TYPE_PROXY);
  EXPECT_EQ(answer.proxy, "proxy.corp.invalid:8080");
  EXPECT_EQ(answer.bypass, "<local>;*.corp.invalid");
}

// Each session keeps what its access type chose; the preconfigured one copied the environment's
// proxy at InternetOpen.
TEST_F(ConnectionStateTest, ASessionAnswersItsOwnAccess) {
  ::setenv("http_proxy", "http://p.invalid:1", 1);
  HINTERNET direct = InternetOpen("Fresh", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET proxied =
      InternetOpen("Fresh", INTERNET_OPEN_TYPE_PROXY, "own.invalid:81", "*.near.invalid", 0);
  HINTERNET preconfigured =
      InternetOpen("Fresh", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  EXPECT_EQ(QueryProxy(direct).accessType, INTERNET_OPEN_TYPE_DIRECT);
  EXPECT_EQ(QueryProxy(proxied).proxy, "own.invalid:81");
  EXPECT_EQ(QueryProxy(proxied).bypass, "*.near.invalid");
  EXPECT_EQ(QueryProxy(preconfigured).proxy, "http=http://p.invalid:1");
  for (HINTERNET session : {direct, proxied, preconfigured}) InternetCloseHandle(session);
}

TEST_F(ConnectionStateTest, ASmallBufferLearnsTheSizeNeeded) {
  ::setenv("http_proxy", "http://p.invalid:1", 1);
  char small[8];
  uint32_t length = sizeof small;
  EXPECT_FALSE(InternetQueryOption(nullptr, INTERNET_OPTION_PROXY, small, &length));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length, sizeof(INTERNET_PROXY_INFO) + std::strlen("http=http://p.invalid:1") + 2);
  std::vector<char> buffer(length);
  EXPECT_TRUE(InternetQueryOption(nullptr, INTERNET_OPTION_PROXY, buffer.data(), &length));
}

// A matching scheme entry beats the general entry, and scheme names match without case. "http=a:1"
// alone gives "ftp" nothing, so ftp goes direct.
TEST(ProxySettings, PicksTheProxyOfTheScheme) {
  EXPECT_EQ(ProxyForScheme("http=a:1 https=b:2;ftp=c:3", "https"), "b:2");
  EXPECT_EQ(ProxyForScheme("HTTP=a:1", "http"), "a:1");
  EXPECT_EQ(ProxyForScheme("any:8080", "ftp"), "any:8080");
  EXPECT_EQ(ProxyForScheme("http=a:1 general:2", "ftp"), "general:2");
  EXPECT_EQ(ProxyForScheme("http=a:1", "ftp"), "");
}

// Semicolons, commas and blanks all separate, and the empty pieces between them vanish.
TEST(ProxySettings, BypassListsBecomeHostLists) {
  EXPECT_EQ(BypassAsHostList("<local>;*.corp, .x  y"), "localhost,127.0.0.1,::1,corp,x,y");
  EXPECT_EQ(BypassAsHostList("*"), "*");
  EXPECT_EQ(BypassAsHostList(""), "");
}

}  // namespace
}  // namespace platform
