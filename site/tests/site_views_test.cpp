// The same catalog through the other doors clients may use: the file share (a published copy
// of the tree, and the tree itself) and an FTP server over it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/paths/paths.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/trust/trust.h"
#include "platform/win_codes.h"
#include "site/tests/site_peers.h"

namespace freshsite::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// The path below a share at which the engine looks for the machine version file: model,
// platform word and major version, below the company when there is one.
std::string ShareRequestPath(const std::string& company, const std::string& model,
                             const std::string& platformWord, const std::string& major) {
  std::string path =
      "\\MachineVer\\" + model + "\\" + platformWord + "\\" + major + "\\machine.ver";
  return company.empty() ? path : "\\" + company + path;
}

class SiteViewsTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    m_share = Root() + "/share";
    m_site = std::make_unique<RunningSite>(
        Root(), std::vector<std::string>{"--root", SampleCatalog(), "--publish", m_share});
    ASSERT_TRUE(m_site->Ready()) << m_site->Output() << m_site->RequestLog();
  }

  std::string OverHttp(const std::string& target) {
    httplib::Client client("127.0.0.1", m_site->Port());
    client.set_url_encode(false);
    const httplib::Result answer = client.Get(target);
    return answer && answer->status == 200 ? answer->body : "(failed)";
  }

  std::string m_share;
  std::unique_ptr<RunningSite> m_site;
};

TEST_F(SiteViewsTest, PublishedShareHoldsWhatTheSiteServes) {
  EXPECT_NE(m_site->Output().find("published to " + m_share), std::string::npos);
  const struct {
    std::string company;
    std::string query;
  } cases[] = {
      {"", "VREver=2.0&Model=Quorvel_Aero_14&OS=WinNT&OSVER=5.1.2600"},
      {"KESTREL", "CompanyID=KESTREL&VREver=2.0&Model=Quorvel_Aero_14&OS=WinNT&OSVER=5.1.2600"},
  };
  for (const auto& test : cases) {
    // The engine's file form, spelled with backslashes and looked up like a share.
    const std::string onShare = platform::ResolvePath(
        m_share + ShareRequestPath(test.company, "Quorvel_Aero_14", "WinNT", "5"));
    ASSERT_TRUE(fs::is_regular_file(onShare)) << onShare;
    EXPECT_EQ(ReadFile(onShare), OverHttp("/freshline/machinever.asp?" + test.query));
  }
  const std::string installer = "/files/qa14/audio21.exe";
  EXPECT_EQ(ReadFile(m_share + installer), ReadFile(SampleCatalog() + installer));
  EXPECT_EQ(platform::VerifyFileTrust(m_share + installer, SampleTrustDirectory()),
            platform::ERROR_SUCCESS);
  EXPECT_NE(fs::status(m_share + installer).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(SiteViewsTest, TreeItselfIsAShareForTheMachineVersionFile) {
  const std::string onShare = platform::ResolvePath(
      SampleCatalog() + ShareRequestPath("", "quorvel_aero_14", "winnt", "5"));
  ASSERT_TRUE(fs::is_regular_file(onShare));
  const std::string served =
      OverHttp("/freshline/machinever.asp?VREver=2.0&Model=Quorvel_Aero_14&OS=WinNT&OSVER=5.1");
  // The tree keeps the placeholder where the site puts its address.
  std::string filled = ReadFile(onShare);
  for (size_t at = filled.find("@SITE@"); at != std::string::npos; at = filled.find("@SITE@")) {
    filled.replace(at, 6, m_site->Url());
  }
  EXPECT_EQ(filled, served);
}

TEST_F(SiteViewsTest, FtpServerOverTheShareNamesTheFileItself) {
  RunningFtpServer ftp(m_share);
  ASSERT_TRUE(ftp.Ready());
  const std::string base = "ftp://127.0.0.1:" + std::to_string(ftp.Port());
  EXPECT_EQ(FetchWithInet(base + "/MachineVer/Quorvel_Aero_14/WinNT/5/machine.ver"),
            OverHttp("/freshline/machinever.asp?VREver=2.0&Model=Quorvel_Aero_14&OS=WinNT&"
                     "OSVER=5.1.2600"));
  EXPECT_EQ(FetchWithInet(base + "/files/qa14/bios130.exe"),
            ReadFile(SampleCatalog() + "/files/qa14/bios130.exe"));
}

TEST_F(SiteViewsTest, TransferLayerFetchesTheEngineRequestAndTheCompanyDownload) {
  uint32_t status = 0;
  const std::string query =
      "/freshline/machinevercorp.asp?CompanyID=KESTREL&VREver=2.0&Model=Quorvel_Aero_14&"
      "OS=WinNT&OSVER=5.1.2600";
  EXPECT_EQ(FetchWithInet(m_site->Url() + query, &status), OverHttp(query));
  EXPECT_EQ(status, 200u);
  // The download page moves the client once, to the file of the site.
  const std::string installer = m_site->Url() + "/files/kestrel/vpn20.exe";
  ASSERT_TRUE(FetchWithInet(
      m_site->Url() + "/freshline/download.asp?CompanyID=KESTREL&URL=" + installer, &status));
  EXPECT_EQ(status, 302u);
  EXPECT_EQ(FetchWithInet(installer, &status),
            ReadFile(SampleCatalog() + "/files/kestrel/vpn20.exe"));
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(m_site->Stop(), 0);
  EXPECT_NE(m_site->RequestLog().find("GET " + query + " -> 200"), std::string::npos);
}

}  // namespace
}  // namespace freshsite::testing
