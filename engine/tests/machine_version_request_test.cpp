// The machine version address and request, against the real registry store.
#include "engine/machine_version_request.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/win_codes.h"

namespace engine {
namespace {

// The helpers write string values under HKEY_LOCAL_MACHINE through the platform registry wrapper.
// An ASSERT inside a void helper only returns from that helper, so the calling test goes on after
// a failed Create.
class MachineVersionRequestTest : public platform::testing::HostRootTest {
 protected:
  void SetValue(const char* keyPath, const std::string& name, const std::string& value) {
    platform::RegistryKey key;
    ASSERT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE, keyPath), platform::ERROR_SUCCESS);
    key.SetString(name, value);
  }
  void SetAzu(const std::string& name, const std::string& value) {
    // Every value these tests read sits under this one AZU key.
    SetValue("SOFTWARE\\QUORVEL\\AZU", name, value);
  }
};

// The steps build on each other: each SetAzu adds a value that the later expectations rely on.
// With nothing set, the address is the default site server plus "/freshline/machinever.asp".
TEST_F(MachineVersionRequestTest, AddressComesFromSettingThenRegistryThenParts) {
  EXPECT_EQ(MachineVersionAddress(""),
            std::string("http://") + kDefaultSiteServer + "/freshline/machinever.asp");
  SetAzu("Protocol", "ftp");
  SetAzu("Server", "site.test");
  SetAzu("Machine", "m.ver");
  EXPECT_EQ(MachineVersionAddress(""), "ftp://site.test/freshline/m.ver");
  // A 300-character server replaces "site.test". The address then falls back to
  // kDefaultSiteServer, while the protocol and machine part still come from the registry.
  SetAzu("Server", std::string(300, 's'));
  EXPECT_EQ(MachineVersionAddress(""),
            std::string("ftp://") + kDefaultSiteServer + "/freshline/m.ver")
      << "a value above 255 characters counts as missing";
  // Once MachineVer.URL is set it wins over the parts. A non-empty argument wins over both, as the
  // next check shows.
  SetAzu("MachineVer.URL", "http://configured/x.asp");
  EXPECT_EQ(MachineVersionAddress(""), "http://configured/x.asp");
  EXPECT_EQ(MachineVersionAddress("file://share/mv"), "file://share/mv");
}

TEST_F(MachineVersionRequestTest, RequestCarriesOverriddenFactsAndCompany) {
  SetAzu("OverrideMachineModel", "NX  500 Pro");
  SetAzu("OverrideMachineOSPlatform", "WinNT");
  SetAzu("OverrideMachineOSVersion", "5.1.2600");
  MachineRequestFacts facts = ReadMachineRequestFacts();
  // Each space in the model becomes an underscore, so the two spaces in "NX  500 Pro" give
  // "NX__500_Pro".
  EXPECT_EQ(facts.model, "NX__500_Pro");
  EXPECT_EQ(HttpMachineQuery(facts), "?VREver=2.0&Model=NX__500_Pro&OS=WinNT&OSVER=5.1.2600");
  // The file query keeps only the major version: "5.1.2600" gives the directory "5".
  EXPECT_EQ(FileMachineQuery(facts), "\\MachineVer\\NX__500_Pro\\WinNT\\5\\machine.ver");
  // Company ID is read from the Services\Freshline subkey. Once it is set, it leads the HTTP query
  // and becomes the first directory of the file query.
  SetValue("SOFTWARE\\QUORVEL\\AZU\\Services\\Freshline", "Company ID", "ACME");
  facts = ReadMachineRequestFacts();
  EXPECT_EQ(HttpMachineQuery(facts),
            "?CompanyID=ACME&VREver=2.0&Model=NX__500_Pro&OS=WinNT&OSVER=5.1.2600");
  EXPECT_EQ(FileMachineQuery(facts), "\\ACME\\MachineVer\\NX__500_Pro\\WinNT\\5\\machine.ver");
}

TEST_F(MachineVersionRequestTest, FileQueryKeepsVersionStartingWithDotAndQueriesStayUnchanged) {
  MachineRequestFacts facts{"M", "Win9x", ".10.2222", ""};
  // A version that begins with a dot is kept whole in the path rather than cut to a major number.
  EXPECT_EQ(FileMachineQuery(facts), "\\MachineVer\\M\\Win9x\\.10.2222\\machine.ver");
  EXPECT_EQ(AppendMachineQuery("/fl/machinever.asp", "?a=1"), "/fl/machinever.asp?a=1");
  // An address that already holds '?' is returned unchanged, and the query is dropped.
  EXPECT_EQ(AppendMachineQuery("/fl/m.asp?fixed=1", "?a=1"), "/fl/m.asp?fixed=1");
}

}  // namespace
}  // namespace engine
