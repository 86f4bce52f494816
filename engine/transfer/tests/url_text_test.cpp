// The texts the transfers read and write: addresses, the URLs they build, redirect headers,
// time stamps and event names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "engine/transfer/listed_file_name.h"
#include "engine/transfer/notify_codes.h"
#include "engine/transfer/redirect_headers.h"
#include "engine/transfer/time_stamp.h"
#include "engine/transfer/transfer_urls.h"
#include "engine/transfer/url_parser.h"
#include "platform/testing/host_root_fixture.h"

namespace engine {
namespace {

struct ParseCase {
  const char* address;
  bool parses;
  platform::INTERNET_SCHEME service;
  const char* server;
  const char* object;
  uint16_t port;
  bool wildcard;
};

TEST(UrlParserTest, SplitsAddressesIntoServiceServerObjectAndPort) {
  using platform::INTERNET_SCHEME_FILE, platform::INTERNET_SCHEME_FTP,
      platform::INTERNET_SCHEME_HTTP, platform::INTERNET_SCHEME_HTTPS,
      platform::INTERNET_SCHEME_UNKNOWN;
  const ParseCase cases[] = {
      {"http://site.example/freshline/machinever.asp", true, INTERNET_SCHEME_HTTP, "site.example",
       "/freshline/machinever.asp", 80, false},
      {"http://site.example/m.asp?VREver=2.0&Model=A_B", true, INTERNET_SCHEME_HTTP, "site.example",
       "/m.asp?VREver=2.0&Model=A_B", 80, true},
      // The query stays as written; the path before it is decoded.
      {"http://site.example/a%20b/c.asp?x=%20y", true, INTERNET_SCHEME_HTTP, "site.example",
       "/a b/c.asp?x=%20y", 80, true},
      {"https://site.example:8443/x", true, INTERNET_SCHEME_HTTPS, "site.example:8443", "/x", 8443,
       false},
      {"https://site.example:443/x", true, INTERNET_SCHEME_HTTPS, "site.example", "/x", 443, false},
      {"ftp://user:secret@ftp.example:2121/pub/*.txt", true, INTERNET_SCHEME_FTP,
       "ftp.example:2121", "/pub/*.txt", 2121, true},
      {"ftp://ftp.example/pub/file?.exe", true, INTERNET_SCHEME_FTP, "ftp.example",
       "/pub/file?.exe", 21, true},
      {"file:///c:/updates/machine.ver", true, INTERNET_SCHEME_FILE, "", "c:/updates/machine.ver",
       0, false},
      {"gopher2://host.example/x", true, INTERNET_SCHEME_UNKNOWN, "host.example", "/x", 0, false},
      {"site.example/no/scheme", false, INTERNET_SCHEME_UNKNOWN, "", "", 0, false},
      {"http://bad host/x", false, INTERNET_SCHEME_UNKNOWN, "", "", 0, false},
      {"http://host.example:99999/x", false, INTERNET_SCHEME_UNKNOWN, "", "", 0, false},
      {"ftp://a:b:c:/x", false, INTERNET_SCHEME_UNKNOWN, "", "", 0, false},
      {"http://host.example/x?a=\r\nHost: evil", false, INTERNET_SCHEME_UNKNOWN, "", "", 0, false},
      {"ftp://[::1]:2121/x", true, INTERNET_SCHEME_FTP, "[::1]:2121", "/x", 2121, false},
      {"", false, INTERNET_SCHEME_UNKNOWN, "", "", 0, false},
  };
  for (const ParseCase& test : cases) {
    SCOPED_TRACE(test.address);
    CParsedUrl parsed;
    ASSERT_EQ(ParseUrl(test.address, &parsed), test.parses);
    if (!test.parses) continue;
    EXPECT_EQ(parsed.address, test.address);
    EXPECT_EQ(parsed.service, test.service);
    EXPECT_EQ(parsed.server, test.server);
    EXPECT_EQ(parsed.object, test.object);
    EXPECT_EQ(parsed.port, test.port);
    EXPECT_EQ(IsWildcard(parsed), test.wildcard);
  }
}

TEST(UrlParserTest, CredentialsInTheAddressAreDropped) {
  CParsedUrl parsed;
  ASSERT_TRUE(ParseUrl("ftp://someone:secret@ftp.example/x", &parsed));
  EXPECT_EQ(parsed.server.find("someone"), std::string::npos);
  EXPECT_EQ(parsed.object.find("secret"), std::string::npos);
}

TEST(TransferUrlsTest, FtpUrlsTakeTheServerAsWrittenOrAddTheScheme) {
  struct Case {
    const char* server;
    const char* object;
    const char* user;
    const char* password;
    const char* url;
  };
  const Case cases[] = {
      {"ftp.example", "/pub/a.txt", "", "", "ftp://ftp.example/pub/a.txt"},
      {"ftp.example", "pub/a.txt", "", "", "ftp://ftp.example/pub/a.txt"},
      {"ftp.example/", "/a.txt", "", "", "ftp://ftp.example/a.txt"},
      {"ftp.example\\", "a.txt", "", "", "ftp://ftp.example/a.txt"},
      {"ftp://ftp.example:2121/", "/a.txt", "", "", "ftp://ftp.example:2121/a.txt"},
      {"FTP://ftp.example", "\\a.txt", "", "", "FTP://ftp.example\\a.txt"},
      // "://" only counts at position 3.
      {"http://ftp.example", "/a.txt", "", "", "ftp://http://ftp.example/a.txt"},
      // Decoded objects are escaped where URL text would read them otherwise.
      {"ftp.example", "/100%41 #1?.txt", "", "", "ftp://ftp.example/100%2541 %231%3F.txt"},
      {"ftp.example", "/a;type=a.txt", "", "", "ftp://ftp.example/a%3Btype=a.txt"},
      {"ftp.example", "/line\nbreak", "", "", "ftp://ftp.example/line%0Abreak"},
      {"ftp.example", "/a.txt", "us er", "p@ss:w", "ftp://us%20er:p%40ss%3Aw@ftp.example/a.txt"},
      {"ftp://ftp.example", "/a.txt", "user", "", "ftp://user@ftp.example/a.txt"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.server) + " " + test.object);
    EXPECT_EQ(BuildFtpUrl(test.server, test.object, test.user, test.password), test.url);
  }
}

TEST(TransferUrlsTest, HttpUrlsKeepTheQueryAsWritten) {
  EXPECT_EQ(BuildHttpUrl(false, "site.example:8080", "/m.asp?a=%20b#c"),
            "http://site.example:8080/m.asp?a=%20b#c");
  EXPECT_EQ(BuildHttpUrl(true, "site.example", "/a%b#c.htm"), "https://site.example/a%25b%23c.htm");
}

TEST(TransferUrlsTest, ListedFileUrlsGiveTheNameBackWhenParsed) {
  CParsedUrl search;
  ASSERT_TRUE(ParseUrl("ftp://ftp.example:2121/pub/dir/*.txt", &search));
  for (const char* name : {"plain.txt", "a b#c?d%41;e.txt", "line\nbreak\t.txt", "..\\up.txt"}) {
    SCOPED_TRACE(name);
    const std::string url = BuildListedFileUrl(search, name);
    EXPECT_EQ(url.find_first_of(" \t\n\\"), std::string::npos) << url;
    CParsedUrl parsed;
    ASSERT_TRUE(ParseUrl(url, &parsed)) << url;
    EXPECT_EQ(parsed.server, "ftp.example:2121");
    EXPECT_EQ(parsed.object, std::string("/pub/dir/") + name);
  }
  EXPECT_EQ(BuildListedFileUrl(search, "a.txt"), "ftp://ftp.example:2121/pub/dir/a.txt");
}

TEST(TransferUrlsTest, ServersSplitIntoHostAndPort) {
  struct Case {
    const char* server;
    bool splits;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"ftp.example", true, "ftp.example", 21}, {"ftp.example:2121", true, "ftp.example", 2121},
      {"[::1]:2121", true, "[::1]", 2121},      {"[::1]", true, "[::1]", 21},
      {"ftp.example:0", false, "", 0},          {"ftp.example:70000", false, "", 0},
      {"ftp.example:21x", false, "", 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.server);
    std::string host;
    uint16_t port = 0;
    ASSERT_EQ(SplitServer(test.server, 21, &host, &port), test.splits);
    if (!test.splits) continue;
    EXPECT_EQ(host, test.host);
    EXPECT_EQ(port, test.port);
  }
}

TEST(RedirectHeadersTest, TakesTheLineThatBeginsWithLocation) {
  struct Case {
    const char* headers;
    std::optional<std::string> location;
  };
  const Case cases[] = {
      {"HTTP/1.1 302 Found\r\nLocation: http://b.example/x?y=1\r\nContent-Length: 0\r\n\r\n",
       "http://b.example/x?y=1"},
      {"HTTP/1.1 301 Moved\r\nContent-Location: http://wrong.example/\r\nLocation: "
       "http://right.example/\r\n\r\n",
       "http://right.example/"},
      {"HTTP/1.1 302 Found\r\nlocation: http://b.example/\r\n\r\n", std::nullopt},
      {"HTTP/1.1 302 Found\r\nLocation:http://b.example/\r\n\r\n", std::nullopt},
      {"HTTP/1.1 302 Found\r\nLocation: \r\n\r\n", ""},
      {"HTTP/1.1 302 Found\nLocation: http://lf.example/\n\n", "http://lf.example/"},
      {"HTTP/1.1 302 Found\r\nLocation: http://end.example/", "http://end.example/"},
      {"", std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.headers);
    EXPECT_EQ(ExtractLocation(test.headers), test.location);
  }
}

TEST(ListedFileNameTest, OnlyPlainNamesStayInTheDirectory) {
  struct Case {
    const char* directory;
    const char* name;
    bool stays;
  };
  const Case cases[] = {
      {"c:/updates", "setup.exe", true},
      {"c:/updates", "a..b.txt", true},
      {"c:/updates", "c:x.txt", true},
      {"", "setup.exe", true},
      {"/srv/", "setup.exe", true},
      {"c:/updates", "", false},
      {"c:/updates", ".", false},
      {"c:/updates", "..", false},
      {"c:/updates", "../x.txt", false},
      {"c:/updates", "..\\x.txt", false},
      {"c:/updates", "sub/x.txt", false},
      {"", "c:x.txt", false},
      {"", "/etc/x", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.directory) + " + " + test.name);
    EXPECT_EQ(StaysInDirectory(test.directory, test.name), test.stays);
  }
}

class TimeStampTest : public platform::testing::HostRootTest {};

TEST_F(TimeStampTest, ReadsTheNumbersAtTheirPositionsInLocalTime) {
  struct Case {
    const char* zone;
    const char* text;
    std::optional<std::time_t> moment;
  };
  const Case cases[] = {
      {"UTC", "2024/02/03 04:05:06", 1706933106},
      {"UTC", "2024-02-03T04:05:06", 1706933106},  // only the positions count
      {"UTC", "2024/02/03 04:05:0", 915148800},    // short: 1999/01/01 00:00:00
      {"UTC", "", 915148800},
      {"UTC", "2024/13/03 04:05:06", std::nullopt},
      {"UTC", "2023/02/29 04:05:06", std::nullopt},
      {"UTC", "2024/02/03 24:00:00", std::nullopt},
      {"UTC", "abcd/ef/gh ij:kl:mn", std::nullopt},
      // Summer and winter time in Berlin: the system decides the offset.
      {"Europe/Berlin", "2024/07/01 12:00:00", 1719828000},
      {"Europe/Berlin", "2024/01/01 12:00:00", 1704106800},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.zone) + " " + test.text);
    ::setenv("TZ", test.zone, 1);
    ::tzset();
    EXPECT_EQ(ParseTimeStamp(test.text), test.moment);
  }
}

TEST_F(TimeStampTest, FormatsLocalTimeInNineteenCharacters) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  EXPECT_EQ(FormatTimeStamp(1719828000), "2024/07/01 12:00:00");
  EXPECT_EQ(FormatTimeStamp(0), "1970/01/01 01:00:00");
}

TEST(NotifyCodesTest, EveryEventHasItsName) {
  EXPECT_STREQ(NotifyCodeName(0x400), "VRE_notifyCheck");
  EXPECT_STREQ(NotifyCodeName(0x405), "VRE_notifyBytesReadTotal");
  EXPECT_STREQ(NotifyCodeName(0x40C), "VRE_notifyEnd");
  EXPECT_STREQ(NotifyCodeName(0x4003), "VRE_notifyDirGet");
  EXPECT_STREQ(NotifyCodeName(0x4052), "VRE_notifyGetFilesError");
  EXPECT_STREQ(NotifyCodeName(0x4082), "VRE_notifyAutoError");
  size_t named = 0;
  for (uint32_t code = 0; code < 0x5000; ++code) named += NotifyCodeName(code) != nullptr;
  EXPECT_EQ(named, 38u);
}

}  // namespace
}  // namespace engine
