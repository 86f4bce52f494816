// URL cracking, the wire form of request URLs and FTP URLs of a connection.
#include "platform/inet/url_crack.h"

#include <gtest/gtest.h>

#include "platform/inet/inet.h"
#include "platform/last_error.h"

namespace platform {
namespace {

struct CrackCase {
  const char* url;
  uint32_t flags;
  const char* scheme;
  INTERNET_SCHEME nScheme;
  const char* host;
  uint16_t port;
  const char* user;
  const char* password;
  const char* path;
  const char* extra;
};

class CrackUrlTest : public ::testing::TestWithParam<CrackCase> {};

TEST_P(CrackUrlTest, SplitsIntoItsParts) {
  const CrackCase& c = GetParam();
  URL_COMPONENTS parts;
  ASSERT_TRUE(InternetCrackUrl(c.url, 0, c.flags, &parts)) << GetLastError();
  EXPECT_EQ(parts.scheme, c.scheme);
  EXPECT_EQ(parts.nScheme, c.nScheme);
  EXPECT_EQ(parts.hostName, c.host);
  EXPECT_EQ(parts.nPort, c.port);
  EXPECT_EQ(parts.userName, c.user);
  EXPECT_EQ(parts.password, c.password);
  EXPECT_EQ(parts.urlPath, c.path);
  EXPECT_EQ(parts.extraInfo, c.extra);
}

constexpr INTERNET_SCHEME kHttp = INTERNET_SCHEME_HTTP;
constexpr INTERNET_SCHEME kFtp = INTERNET_SCHEME_FTP;
constexpr INTERNET_SCHEME kFile = INTERNET_SCHEME_FILE;

INSTANTIATE_TEST_SUITE_P(
    Urls, CrackUrlTest,
    ::testing::Values(
        CrackCase{"http://www.example.com/freshline/machinever.asp", ICU_DECODE, "http", kHttp,
                  "www.example.com", 80, "", "", "/freshline/machinever.asp", ""},
        CrackCase{"https://site.example:8443/a/b?x=1&y=%41#top", ICU_DECODE, "https",
                  INTERNET_SCHEME_HTTPS, "site.example", 8443, "", "", "/a/b", "?x=1&y=A#top"},
        CrackCase{"ftp://user:p%40ss@ftp.example.com/pub/file%20name.exe", ICU_DECODE, "ftp", kFtp,
                  "ftp.example.com", 21, "user", "p@ss", "/pub/file name.exe", ""},
        CrackCase{"ftp://user:p%40ss@ftp.example.com/pub/file%20name.exe", 0, "ftp", kFtp,
                  "ftp.example.com", 21, "user", "p%40ss", "/pub/file%20name.exe", ""},
        CrackCase{"FTP://Host/x", 0, "FTP", kFtp, "Host", 21, "", "", "/x", ""},
        CrackCase{"http://host", 0, "http", kHttp, "host", 80, "", "", "", ""},
        CrackCase{"http://host:/x", 0, "http", kHttp, "host", 80, "", "", "/x", ""},
        CrackCase{"http://host?only=query", 0, "http", kHttp, "host", 80, "", "", "",
                  "?only=query"},
        CrackCase{"http://[::1]:8080/x", 0, "http", kHttp, "[::1]", 8080, "", "", "/x", ""},
        CrackCase{"http://a@b:c@host/x", 0, "http", kHttp, "host", 80, "a@b", "c", "/x", ""},
        CrackCase{"http://host/%41%zz%4", ICU_DECODE, "http", kHttp, "host", 80, "", "", "/A%zz%4",
                  ""},
        CrackCase{"http://host\\dir\\file", 0, "http", kHttp, "host", 80, "", "", "\\dir\\file",
                  ""},
        CrackCase{"gopher://host/1", 0, "gopher", INTERNET_SCHEME_GOPHER, "host", 70, "", "", "/1",
                  ""},
        CrackCase{"svn+ssh://host/repo", 0, "svn+ssh", INTERNET_SCHEME_UNKNOWN, "host", 0, "", "",
                  "/repo", ""},
        CrackCase{"file:///c:/sites/machine%20ver", ICU_DECODE, "file", kFile, "", 0, "", "",
                  "c:/sites/machine ver", ""},
        CrackCase{"file://server/share\\MachineVer\\machine.ver", 0, "file", kFile, "server", 0, "",
                  "", "/share\\MachineVer\\machine.ver", ""},
        CrackCase{"file:///var/lib/site/x", 0, "file", kFile, "", 0, "", "", "/var/lib/site/x",
                  ""}));

struct RefusedCase {
  const char* url;
  uint32_t flags;
  uint32_t error;
};

class RefusedUrlTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedUrlTest, FailsWithItsError) {
  const RefusedCase& c = GetParam();
  URL_COMPONENTS parts;
  SetLastError(0);
  EXPECT_FALSE(InternetCrackUrl(c.url, 0, c.flags, &parts));
  EXPECT_EQ(GetLastError(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, RefusedUrlTest,
    ::testing::Values(RefusedCase{"", 0, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                      RefusedCase{"www.example.com/x", 0, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                      RefusedCase{"c://windows/x", 0, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                      RefusedCase{"http:/host/x", 0, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                      RefusedCase{"http:///x", 0, ERROR_INTERNET_INVALID_URL},
                      RefusedCase{"ftp://user@/x", 0, ERROR_INTERNET_INVALID_URL},
                      RefusedCase{"http://host:0/", 0, ERROR_INTERNET_INVALID_URL},
                      RefusedCase{"http://host:65536/", 0, ERROR_INTERNET_INVALID_URL},
                      RefusedCase{"http://host:12a/", 0, ERROR_INTERNET_INVALID_URL},
                      RefusedCase{"http://host:000080000/", 0, ERROR_INTERNET_INVALID_URL},
                      RefusedCase{"http://host/a\r\nHost: evil", 0, ERROR_INTERNET_INVALID_URL},
                      RefusedCase{"http://host/a%00b", ICU_DECODE, ERROR_INTERNET_INVALID_URL},
                      RefusedCase{"http://my host/x", 0, ERROR_INTERNET_INVALID_URL},
                      RefusedCase{"http://a<b>/x", 0, ERROR_INTERNET_INVALID_URL},
                      RefusedCase{"http://b\xC3\xBC"
                                  "cher.example/",
                                  0, ERROR_INTERNET_INVALID_URL},
                      RefusedCase{"http://[::1/x", 0, ERROR_INTERNET_INVALID_URL},
                      RefusedCase{"http://[::1]x/", 0, ERROR_INTERNET_INVALID_URL}));

TEST(CrackUrl, KeepsAnEscapedNulWhenNotDecoding) {
  URL_COMPONENTS parts;
  ASSERT_TRUE(InternetCrackUrl("http://host/a%00b", 0, 0, &parts));
  EXPECT_EQ(parts.urlPath, "/a%00b");
}

TEST(CrackUrl, ReadsOnlyTheGivenLength) {
  URL_COMPONENTS parts;
  ASSERT_TRUE(InternetCrackUrl("http://host/abcdef", 13, 0, &parts));
  EXPECT_EQ(parts.urlPath, "/a");
}

struct TargetCase {
  const char* url;
  bool secure;
  const char* wireUrl;
  const char* user;
  const char* password;
};

class RequestTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(RequestTargetTest, BuildsTheWireUrl) {
  const TargetCase& c = GetParam();
  RequestTarget target;
  ASSERT_TRUE(MakeRequestTarget(c.url, c.secure, &target)) << GetLastError();
  EXPECT_EQ(target.wireUrl, c.wireUrl);
  EXPECT_EQ(target.userName, c.user);
  EXPECT_EQ(target.password, c.password);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, RequestTargetTest,
    ::testing::Values(TargetCase{"http://user:p%3Aw@host:8080/a b/c?q=1 2#frag", false,
                                 "http://host:8080/a%20b/c?q=1%202", "user", "p:w"},
                      TargetCase{"http://host/x", true, "https://host:443/x", "", ""},
                      TargetCase{"http://host:8080/x", true, "https://host:8080/x", "", ""},
                      TargetCase{"https://host/%7Euser/", false, "https://host:443/%7Euser/", "",
                                 ""},
                      TargetCase{"http://host?VREver=2.0&Model=A_B", false,
                                 "http://host:80/?VREver=2.0&Model=A_B", "", ""},
                      TargetCase{"http://host/\xC3\xA9<\"x\">", false,
                                 "http://host:80/%C3%A9%3C%22x%22%3E", "", ""},
                      TargetCase{"ftp://host/pub/file", false, "ftp://host:21/pub/file", "", ""}));

TEST(RequestTarget, FileUrlGivesTheDecodedLocalPath) {
  RequestTarget target;
  ASSERT_TRUE(MakeRequestTarget("file:///c:/x%20y/z", false, &target));
  EXPECT_EQ(target.scheme, INTERNET_SCHEME_FILE);
  EXPECT_EQ(target.localPath, "c:/x y/z");
  EXPECT_EQ(target.hostName, "");
}

TEST(RequestTarget, RefusesSchemesWithoutTransfer) {
  RequestTarget target;
  EXPECT_FALSE(MakeRequestTarget("gopher://host/", false, &target));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_UNRECOGNIZED_SCHEME);
}

TEST(FtpUrl, EscapesEveryByteOfTheFileName) {
  EXPECT_EQ(MakeFtpUrl("127.0.0.1", 2121, ""), "ftp://127.0.0.1:2121/");
  EXPECT_EQ(MakeFtpUrl("host", 21, "pub/a b#%;?.txt"), "ftp://host:21/pub/a%20b%23%25%3B%3F.txt");
  EXPECT_EQ(MakeFtpUrl("host", 21, "/pub/x"), "ftp://host:21/%2Fpub/x");
  EXPECT_EQ(MakeFtpUrl("::1", 21, "x"), "ftp://[::1]:21/x");
}

}  // namespace
}  // namespace platform
