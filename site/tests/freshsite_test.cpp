// freshsite as a real process on loopback, asked by a real HTTP client: the machine version
// pages, the company download page, item files, the test switches and the request log.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/testing/host_root_fixture.h"
#include "site/test_switches.h"
#include "site/tests/site_peers.h"

namespace freshsite::testing {
namespace {

// The engine's request for the demo machine. The OS version's major number selects the "5" catalog
// folder, as 5.0.2195 does below, while 6.0.6000 finds none.
constexpr const char* kEngineQuery =
    "/freshline/machinever.asp?VREver=2.0&Model=Quorvel_Aero_14&OS=WinNT&OSVER=5.1.2600";
constexpr const char* kAeroCatalog = "/MachineVer/Quorvel_Aero_14/WinNT/5/machine.ver";
constexpr const char* kKestrelCatalog = "/KESTREL/MachineVer/Quorvel_Aero_14/WinNT/5/machine.ver";

std::string ReadCatalogFile(const std::string& relative) {
  std::ifstream file(SampleCatalog() + relative, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// A catalog file as the site must serve it: the placeholder replaced by its address.
std::string Served(const std::string& relative, const std::string& siteUrl) {
  std::string text = ReadCatalogFile(relative);
  // 6 is the placeholder's length; every occurrence is replaced by the site's address.
  for (size_t at = text.find("@SITE@"); at != std::string::npos; at = text.find("@SITE@", at)) {
    text.replace(at, 6, siteUrl);
  }
  return text;
}

class FreshsiteTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    // The fixture site runs with test switches so that its pages can be exercised.
    m_site = StartSite({"--test-switches"});
    ASSERT_TRUE(m_site->Ready()) << m_site->Output() << m_site->RequestLog();
  }

  std::unique_ptr<RunningSite> StartSite(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--root", SampleCatalog()});
    // Each site gets its own randomly named directory, so several sites in one test keep their
    // output and logs apart.
    const std::string directory = Root() + "/site-" + platform::testing::RandomName(6);
    std::filesystem::create_directories(directory);
    return std::make_unique<RunningSite>(directory, arguments);
  }

  // A client that sends targets exactly as given and follows nothing.
  static std::unique_ptr<httplib::Client> ClientOf(const RunningSite& site) {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", site.Port());
    // URL encoding is off so that "%2e%2e" and raw "../" reach the server as written. Following is
    // off so that 302 answers can be inspected.
    client->set_url_encode(false);
    client->set_follow_location(false);
    return client;
  }

  httplib::Result Get(const std::string& target) { return ClientOf(*m_site)->Get(target); }

  std::unique_ptr<RunningSite> m_site;
};

TEST_F(FreshsiteTest, MachineVersionPageAnswersTheEngineRequest) {
  const httplib::Result answer = Get(kEngineQuery);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // The body must be the catalog with its placeholder filled by this site's address.
  EXPECT_EQ(answer->body, Served(kAeroCatalog, m_site->Url()));
  // Content-Length must match the filled-in body, not the file on disk.
  EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(answer->body.size()));
  EXPECT_EQ(answer->body.find("@SITE@"), std::string::npos);
  EXPECT_NE(answer->body.find("sURL=" + m_site->Url() + "/files/qa14/audio21.exe"),
            std::string::npos);
}

TEST_F(FreshsiteTest, PagesChooseTheCatalogByCompanyModelAndOs) {
  const struct {
    std::string target;
    std::string catalog;
  } cases[] = {
      {"/freshline/machinever.asp?CompanyID=KESTREL&VREver=2.0&Model=Quorvel_Aero_14&OS=WinNT&"
       "OSVER=5.1.2600",
       kKestrelCatalog},
      {"/freshline/machinevercorp.asp?CompanyID=KESTREL&VREver=2.0&Model=Quorvel_Aero_14&"
       "OS=WinNT&OSVER=5.1.2600",
       kKestrelCatalog},
      // Page names and tree names compare ignoring case, as on the share.
      {"/Freshline/MachineVer.ASP?VREver=2.0&Model=QUORVEL_AERO_14&OS=winnt&OSVER=5.0.2195",
       kAeroCatalog},
      {"/freshline/machinever.asp?VREver=2.0&Model=Quorvel_Retired_9&OS=WinNT&OSVER=5.2.3790",
       "/MachineVer/Quorvel_Retired_9/WinNT/5/machine.ver"},
  };
  for (const auto& test : cases) {
    const httplib::Result answer = Get(test.target);
    ASSERT_TRUE(answer) << test.target;
    EXPECT_EQ(answer->status, 200) << test.target;
    EXPECT_EQ(answer->body, Served(test.catalog, m_site->Url())) << test.target;
  }
}

// A missing model, OS version, OS, company, page parameter or file gives 404; a path climbing out
// of the tree gives 400.
TEST_F(FreshsiteTest, RequestsWithoutACatalogAnswer404AndHostileOnes400) {
  const struct {
    std::string target;
    int status;
  } cases[] = {
      {"/freshline/machinever.asp?VREver=2.0&Model=Quorvel_Nimbus&OS=WinNT&OSVER=5.1.2600", 404},
      {"/freshline/machinever.asp?VREver=2.0&Model=Quorvel_Aero_14&OS=WinNT&OSVER=6.0.6000", 404},
      {"/freshline/machinever.asp?VREver=2.0&Model=Quorvel_Aero_14&OS=Win9x&OSVER=4.10.1998", 404},
      {"/freshline/machinever.asp?CompanyID=OTHER&VREver=2.0&Model=Quorvel_Aero_14&OS=WinNT&"
       "OSVER=5.1.2600",
       404},
      {"/freshline/machinevercorp.asp?VREver=2.0&Model=Quorvel_Aero_14&OS=WinNT&OSVER=5.1.2600",
       404},
      {"/freshline/machinever.asp?VREver=2.0&OS=WinNT&OSVER=5.1.2600", 404},
      {"/freshline/machinever.asp?VREver=2.0&Model=Quorvel_Aero_14&OS=WinNT", 404},
      {"/freshline/machinever.asp?Model=Quorvel_Aero_14&OS=WinNT&OSVER=5.1.2600", 404},
      {"/freshline/machinever.asp?VREver=2.0&Model=..&OS=WinNT&OSVER=5.1.2600", 400},
      {"/freshline/machinever.asp?VREver=2.0&Model=Quorvel_Aero_14&OS=..\\..&OSVER=5.1.2600", 400},
      {"/freshline/machinever.asp?CompanyID=../MachineVer&VREver=2.0&Model=Quorvel_Aero_14&"
       "OS=WinNT&OSVER=5.1.2600",
       400},
      {"/freshline/machinever.asp?VREver=2.0&Model=Quorvel_Aero_14&OS=WinNT&OSVER=../5.1", 400},
      {"/files/qa14/%2e%2e/%2e%2e/MachineVer/Quorvel_Aero_14/WinNT/5/machine.ver", 400},
      {"/files/qa14/../../etc/passwd", 400},
      {"/files/qa14", 404},
      {"/files/qa14/missing.exe", 404},
      {"/_test/status/500", 404},  // switches are pages only when enabled; here a missing file
  };
  // A site without switches, so "/_test/status/500" is looked up as a file and answers 404.
  std::unique_ptr<RunningSite> plainSite = StartSite({});
  ASSERT_TRUE(plainSite->Ready());
  for (const auto& test : cases) {
    const httplib::Result answer = ClientOf(*plainSite)->Get(test.target);
    ASSERT_TRUE(answer) << test.target;
    EXPECT_EQ(answer->status, test.status) << test.target;
    // Every refusal carries a short text body.
    EXPECT_FALSE(answer->body.empty()) << test.target;  // a short text says why
  }
}

TEST_F(FreshsiteTest, ItemFilesAndPagesAreServedWholeWithTheirLength) {
  // Files that are not catalogs are sent byte for byte, with their size on disk as their length.
  for (const std::string relative : {"/files/qa14/audio21.exe", "/pages/qa14/audiodrv.htm"}) {
    const httplib::Result answer = Get(relative);
    ASSERT_TRUE(answer) << relative;
    EXPECT_EQ(answer->status, 200) << relative;
    EXPECT_EQ(answer->body, ReadCatalogFile(relative)) << relative;
    EXPECT_EQ(answer->get_header_value("Content-Length"),
              std::to_string(std::filesystem::file_size(SampleCatalog() + relative)));
  }
  EXPECT_EQ(Get("/pages/qa14/audiodrv.htm")->get_header_value("Content-Type"), "text/html");
  // A HEAD request still reports the file's full length.
  const httplib::Result head = ClientOf(*m_site)->Head("/files/qa14/bios130.exe");
  ASSERT_TRUE(head);
  EXPECT_EQ(
      head->get_header_value("Content-Length"),
      std::to_string(std::filesystem::file_size(SampleCatalog() + "/files/qa14/bios130.exe")));
}

TEST_F(FreshsiteTest, DownloadPageRedirectsToFilesOfTheSiteOnly) {
  const std::string address = m_site->Url() + "/files/qa14/audio21.exe";
  // The address is sent unencoded, ":" and "/" included.
  const httplib::Result moved = Get("/freshline/download.asp?CompanyID=KESTREL&URL=" + address);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->get_header_value("Location"), address);
  const struct {
    std::string query;
    int status;
  } refusals[] = {
      {"CompanyID=KESTREL&URL=http://elsewhere.invalid/files/qa14/audio21.exe", 403},
      {"CompanyID=KESTREL&URL=" + m_site->Url() + "/files/qa14/missing.exe", 404},
      {"URL=" + address, 404},
      {"CompanyID=KESTREL", 404},
  };
  for (const auto& test : refusals) {
    const httplib::Result answer = Get("/freshline/download.asp?" + test.query);
    ASSERT_TRUE(answer) << test.query;
    EXPECT_EQ(answer->status, test.status) << test.query;
  }
}

TEST_F(FreshsiteTest, DownloadPageInDirectModeSendsTheFileItself) {
  // In direct mode the download page answers 200 with the file instead of a redirect.
  std::unique_ptr<RunningSite> direct = StartSite({"--download-direct"});
  ASSERT_TRUE(direct->Ready());
  const httplib::Result answer =
      ClientOf(*direct)->Get("/freshline/download.asp?CompanyID=KESTREL&URL=" + direct->Url() +
                             "/files/kestrel/vpn20.exe");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, ReadCatalogFile("/files/kestrel/vpn20.exe"));
}

TEST_F(FreshsiteTest, RequestLogNamesEachRequestAsItArrived) {
  const std::string logPath = Root() + "/requests.log";
  // This site writes its log to a file of its own, separate from the fixture site's.
  std::unique_ptr<RunningSite> logged = StartSite({"--log", logPath});
  ASSERT_TRUE(logged->Ready());
  ASSERT_TRUE(ClientOf(*logged)->Get(kEngineQuery));
  ASSERT_TRUE(ClientOf(*logged)->Get("/files/qa14/none.exe"));
  // The site is stopped before its log is read; it must exit 0.
  EXPECT_EQ(logged->Stop(), 0);
  // The lines appear in request order, each with the target as received, query included.
  EXPECT_EQ(ReadRootFile("requests.log"), std::string("freshsite: GET ") + kEngineQuery +
                                              " -> 200\nfreshsite: GET /files/qa14/none.exe -> "
                                              "404\n");
  ASSERT_TRUE(Get(kEngineQuery));
  // The fixture site logs to its standard stream, which RequestLog reads once the site has
  // stopped.
  EXPECT_EQ(m_site->Stop(), 0);  // the line is written after the answer
  EXPECT_NE(m_site->RequestLog().find(std::string("GET ") + kEngineQuery + " -> 200"),
            std::string::npos);
}

}  // namespace
}  // namespace freshsite::testing
