// The sample catalog as the build wrote it: its machine version files read through the
// profile functions, its installers verified against the test publisher's root, and the
// installers run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/trust/trust.h"
#include "platform/win_codes.h"
#include "site/tests/site_peers.h"

namespace freshsite::testing {
namespace {

namespace fs = std::filesystem;

// Paths relative to the sample tree. The company's copy of the Aero catalog lives under its own
// directory.
const std::string kAero = "/MachineVer/Quorvel_Aero_14/WinNT/5/machine.ver";
const std::string kKestrel = "/KESTREL/MachineVer/Quorvel_Aero_14/WinNT/5/machine.ver";
const std::string kRetired = "/MachineVer/Quorvel_Retired_9/WinNT/5/machine.ver";

// A missing key reads as "", so absent values compare equal to an empty expectation.
std::string Value(const std::string& catalog, const std::string& section, const char* key) {
  return platform::ReadProfileString(section, key, "", SampleCatalog() + catalog);
}

// Sections are returned in file order, which the tests compare as a sequence.
std::vector<std::string> SectionsOfClass(const std::string& catalog, const std::string& name) {
  std::vector<std::string> sections;
  for (const std::string& section : platform::ReadProfileSectionNames(SampleCatalog() + catalog)) {
    if (Value(catalog, section, "sClass") == name) sections.push_back(section);
  }
  return sections;
}

// The tree file that an address of the site names ("@SITE@/files/a.exe" gives "/files/a.exe").
std::string TreePathOf(const std::string& address) {
  // An address without the placeholder gives "", and the regular-file checks then fail on the
  // tree's root directory.
  const std::string placeholder = "@SITE@";
  return address.rfind(placeholder, 0) == 0 ? address.substr(placeholder.size()) : "";
}

class CatalogTest : public platform::testing::HostRootTest {};

// Walks the whole tree. Every machine.ver must declare format 2.0 and contain neither marker text.
TEST_F(CatalogTest, EveryMachineVersionFileIsOfFormat20) {
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(SampleCatalog())) {
    if (entry.path().filename() != "machine.ver") continue;
    ++files;
    EXPECT_EQ(platform::ReadProfileString("MachVerFile", "sVersion", "", entry.path().string()),
              "2.0")
        << entry.path();
    std::ifstream file(entry.path());
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(text.find("@SIZE"), std::string::npos) << entry.path();
    EXPECT_EQ(text.find("@INCLUDE"), std::string::npos) << entry.path();
  }
  // Counting the files stops the test from passing without finding anything, which would leave the
  // loop empty.
  EXPECT_EQ(files, 3);
}

TEST_F(CatalogTest, AeroUpgradesAreTheDemoItemsInOrderWithTheirSpecifications) {
  // File order is the engine's index order; the item without a version comes last.
  const struct {
    std::string section;
    std::string specification;
    std::string firstOs;
  } expected[] = {
      {"bios130.update", "-bios >= V1.30", "WinNT 5 0 0"},
      {"audiodrv.update", "-reg >= 2.1.0 'HKLM\\Software\\Quorvel\\Aero\\AudioDriver\\Version'",
       "WinNT 5 0 2195"},
      {"touchpad.update", "-reg >= 3.0 'HKLM\\Software\\Quorvel\\Aero\\Touchpad\\Version'", ""},
      {"hotkeys.update", "-file.version >= 4.2.0.0 '%windir%\\Quorvel\\hotkeys.exe'", ""},
      {"vistagfx.update", "-reg >= 7.15 'HKLM\\Software\\Quorvel\\Aero\\Graphics\\Version'",
       "WinNT 6 0 6000"},
      {"dockmgr.update", "-reg >= 1.5 'HKLM\\Software\\Quorvel\\Aero\\DockManager\\Version'", ""},
      {"userguide.update", "", ""},
  };
  // The size is asserted first, so indexing expected below stays in range.
  const std::vector<std::string> upgrades = SectionsOfClass(kAero, "upgrades");
  ASSERT_EQ(upgrades.size(), std::size(expected));
  for (size_t i = 0; i < upgrades.size(); ++i) {
    EXPECT_EQ(upgrades[i], expected[i].section);
    EXPECT_EQ(Value(kAero, upgrades[i], "sVersion"), expected[i].specification) << upgrades[i];
    EXPECT_EQ(Value(kAero, upgrades[i], "sOperatingSystem0"), expected[i].firstOs) << upgrades[i];
  }
  // Dependencies name sections of the same catalog: hotkeys needs audiodrv downloaded, and dockmgr
  // is shown only after hotkeys.
  EXPECT_EQ(Value(kAero, "hotkeys.update", "sDependsDownload"), "audiodrv.update");
  EXPECT_EQ(Value(kAero, "dockmgr.update", "sDependsShow"), "hotkeys.update");
  EXPECT_EQ(Value(kAero, "weblinks", "sClass"), "weblinks");
  EXPECT_EQ(Value(kAero, "hotfix.update", "fAutoRun"), "1");
  // The autorun hotfix has class "auto", which keeps it out of the upgrades list.
  EXPECT_EQ(SectionsOfClass(kAero, "auto"), std::vector<std::string>{"hotfix.update"});
}

TEST_F(CatalogTest, UpgradesCarryWhatTheClientsNeedAndNameFilesOfTheTree) {
  const std::set<std::string> softwareTypes = {"BIOS", "DRIVER", "APPLICATION", "UTILITY"};
  for (const std::string& catalog : {kAero, kKestrel}) {
    for (const std::string& section : SectionsOfClass(catalog, "upgrades")) {
      SCOPED_TRACE(catalog + " " + section);
      // These keys must be present and non-empty for every upgrade in both catalogs.
      for (const char* key : {"sName", "sDesc", "sURL", "sLocalURL"}) {
        EXPECT_FALSE(Value(catalog, section, key).empty()) << key;
      }
      EXPECT_TRUE(softwareTypes.count(Value(catalog, section, "sSoftwareType")));
      // The item's address must name a real file of the tree.
      const std::string file = TreePathOf(Value(catalog, section, "sURL"));
      ASSERT_TRUE(fs::is_regular_file(SampleCatalog() + file));
      // The advertised download size equals the file's size in bytes.
      EXPECT_EQ(Value(catalog, section, "nDownloadSize"),
                std::to_string(fs::file_size(SampleCatalog() + file)));
      // The description page lands where the item says the clients find it.
      const std::string page = section.substr(0, section.rfind('.')) + ".html";
      EXPECT_EQ(Value(catalog, page, "sClass"), "html");
      EXPECT_TRUE(fs::is_regular_file(SampleCatalog() + TreePathOf(Value(catalog, page, "sURL"))));
      // The page's local directory and file name, joined with a backslash, must equal the item's
      // sLocalURL.
      EXPECT_EQ(Value(catalog, page, "sDirLocal") + "\\" + Value(catalog, page, "sFile"),
                Value(catalog, section, "sLocalURL"));
      for (const char* key : {"sDependsShow", "sDependsDownload"}) {
        const std::string prerequisite = Value(catalog, section, key);
        if (!prerequisite.empty()) {
          // Each prerequisite named by an item must itself be an upgrade.
          EXPECT_EQ(Value(catalog, prerequisite, "sClass"), "upgrades");
        }
      }
    }
  }
}

TEST_F(CatalogTest, CompanyCatalogPutsItsOwnItemBeforeTheModelsUpgrades) {
  std::vector<std::string> expected = {"kestrelvpn.update"};
  for (const std::string& section : SectionsOfClass(kAero, "upgrades")) {
    expected.push_back(section);
  }
  // The company catalog lists its own item first, then Aero's upgrades in the same order.
  EXPECT_EQ(SectionsOfClass(kKestrel, "upgrades"), expected);
  // The company catalog has exactly two more sections than the Aero catalog; its own item accounts
  // for one of them.
  EXPECT_EQ(platform::ReadProfileSectionNames(SampleCatalog() + kKestrel).size(),
            platform::ReadProfileSectionNames(SampleCatalog() + kAero).size() + 2);
}

TEST_F(CatalogTest, RetiredModelReportsAnError) {
  // The retired model reports an errors section with a description, yet still offers one upgrade.
  EXPECT_FALSE(Value(kRetired, "errors", "sDesc").empty());
  EXPECT_EQ(SectionsOfClass(kRetired, "upgrades"), std::vector<std::string>{"legacybios.update"});
}

std::vector<std::string> Installers() {
  std::vector<std::string> installers;
  for (const auto& entry : fs::recursive_directory_iterator(SampleCatalog() + "/files")) {
    if (entry.is_regular_file()) installers.push_back(entry.path().string());
  }
  // Sorting fixes the order that the directory walk does not guarantee.
  std::sort(installers.begin(), installers.end());
  return installers;
}

TEST_F(CatalogTest, InstallersVerifyAgainstTheTestPublisherRootOnly) {
  const std::vector<std::string> installers = Installers();
  // The sample tree has exactly nine installers.
  ASSERT_EQ(installers.size(), 9u);
  // An empty trust directory knows no root, so good signatures must fail with an untrusted-root
  // error rather than pass.
  const std::string untrusting = Root() + "/empty-trust";
  fs::create_directories(untrusting);
  for (const std::string& installer : installers) {
    EXPECT_EQ(platform::VerifyFileTrust(installer, SampleTrustDirectory()), platform::ERROR_SUCCESS)
        << installer;
    EXPECT_EQ(platform::VerifyFileTrust(installer, untrusting), platform::CERT_E_UNTRUSTEDROOT)
        << installer;
    // One changed byte of the program breaks the signature.
    const std::string altered = Root() + "/altered.exe";
    fs::copy_file(installer, altered, fs::copy_options::overwrite_existing);
    std::fstream file(altered, std::ios::binary | std::ios::in | std::ios::out);
    // Flips bit 0x20 of the byte at offset 100, turning 'A' into 'a', for example, so the signed
    // digest no longer matches.
    file.seekg(100);
    const char byte = static_cast<char>(file.get());
    file.seekp(100);
    file.put(static_cast<char>(byte ^ 0x20));
    // The stream is closed first so the changed byte is on disk before verification.
    file.close();
    EXPECT_EQ(platform::VerifyFileTrust(altered, SampleTrustDirectory()),
              platform::TRUST_E_BAD_DIGEST)
        << installer;
  }
}

TEST_F(CatalogTest, InstallersRecordTheirRunAndSetTheValueTheirItemReads) {
  const struct {
    std::string file;
    std::string item;
    // bios130 sets no value; its case checks only the run record.
    std::string key;  // empty: the installer sets no registry value
    std::string valueName;
    std::string data;
  } cases[] = {
      {"qa14/audio21.exe", "audiodrv", "Software\\Quorvel\\Aero\\AudioDriver", "Version", "2.1.0"},
      {"qa14/touch30.exe", "touchpad", "Software\\Quorvel\\Aero\\Touchpad", "Version", "3.0.2"},
      {"qa14/dock15.exe", "dockmgr", "Software\\Quorvel\\Aero\\DockManager", "Version", "1.5"},
      {"qa14/qa14fix.exe", "hotfix", "Software\\Quorvel\\Aero\\Hotfix", "Applied", "1"},
      {"kestrel/vpn20.exe", "kestrelvpn", "Software\\Kestrel\\VPN", "Version", "2.0"},
      {"qa14/bios130.exe", "bios130", "", "", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.file);
    // Each installer must exit 0 and record its item and its argument in a text file under the
    // root's C drive.
    EXPECT_EQ(RunInstaller("files/" + test.file, "/auto"), 0);
    EXPECT_EQ(ReadRootFile("drives/c/quorvel/installed/" + test.item + ".txt"),
              "installed " + test.item + "\nargument /auto\n");
    // Cases without a key stop after the run record.
    if (test.key.empty()) continue;
    platform::RegistryKey key;
    ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, test.key), platform::ERROR_SUCCESS);
    std::string data;
    EXPECT_EQ(key.QueryString(test.valueName, &data), platform::ERROR_SUCCESS);
    EXPECT_EQ(data, test.data);
  }
}

}  // namespace
}  // namespace freshsite::testing
