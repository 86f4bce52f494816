// The dependency lists and IsUpToDate, on files whose packages depend on one another.
#include <string>

#include "app/listmodel/mach_ver.h"
#include "app/listmodel/tests/listmodel_fixture.h"

namespace listmodel::testing {
namespace {

class DependenciesTest : public ListModelTest {
 protected:
  void SetUp() override {
    ListModelTest::SetUp();
    // The expectations below treat "installed" as a fact whose specification holds and "missing"
    // as one that fails.
    SetFact("installed", 1);
    SetFact("missing", 0);
  }

  // A section of class upgrades with the given version specification and dependency lines.
  static std::string Section(const std::string& name, const std::string& version,
                             const std::string& lines = "") {
    // Each section's sName is its own section name, e.g. "bar.update".
    return "[" + name + "]\r\nsClass=upgrades\r\nsName=" + name + "\r\nsVersion=" + version +
           "\r\n" + lines;
  }
};

// The list names section names; a package counts only when it is in the file and installed.
TEST_F(DependenciesTest, ListIsMetWhenEveryNamedPackageIsInstalled) {
  struct Case {
    const char* list;
    bool met;
  };
  // "BAR.UPDATE" is met because both the list and PackageKey lower-case it. "bar.other" keeps its
  // extension and finds no package. "links" is read in full under class weblinks with no
  // "sVersion", so it is never evaluated and stays not installed.
  const Case cases[] = {
      {"", true},
      {"bar.update", true},
      {"BAR.UPDATE", true},
      {"bar.html", true},
      {"bar", true},
      {"bar  later.update", true},
      {"bar\tlater", true},
      {"absent.update", false},
      {"bar absent", false},
      {"notinstalled.update", false},
      {"bar notinstalled later", false},
      {"bar.other", false},
      {"links", false},
  };
  // Every package named here follows the two dependents in the file; this works because
  // dependencies are tested only after every section is read.
  const std::string others = Section("bar.update", InstalledWhen("installed")) +
                             Section("notinstalled.update", InstalledWhen("missing")) +
                             "[links]\r\nsClass=weblinks\r\nsVer=n/a\r\n";
  // "later" comes after the packages that depend on it.
  const std::string later = Section("later.update", InstalledWhen("installed"));
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.list);
    const std::string list = testCase.list;
    // Each list gets a fresh model, so nothing carries over between cases.
    CMachVer model;
    ASSERT_TRUE(model.Load(WriteMachVer(
        Section("show.update", InstalledWhen("missing"), "sDependsShow=" + list + "\r\n") +
        Section("download.update", InstalledWhen("missing"), "sDependsDownload=" + list + "\r\n") +
        others + later)));
    const CPkgInfo* show = PackageOf(model, "show");
    const CPkgInfo* download = PackageOf(model, "download");
    ASSERT_TRUE(show && download);
    EXPECT_EQ(show->fShowDepsMet, testCase.met);
    // Each package sets only one list, so its other list is empty and met.
    EXPECT_TRUE(show->fDownloadDepsMet);
    EXPECT_EQ(download->fDownloadDepsMet, testCase.met);
    EXPECT_TRUE(download->fShowDepsMet);
  }
}

// Each list is judged by the named packages' own verdicts, not by their dependencies.
TEST_F(DependenciesTest, ChainAcrossTheFileIsJudgedLinkByLink) {
  CMachVer model;
  ASSERT_TRUE(model.Load(
      WriteMachVer(Section("a.update", InstalledWhen("missing"), "sDependsShow=b\r\n") +
                   Section("b.update", InstalledWhen("installed"), "sDependsShow=c\r\n") +
                   Section("c.update", InstalledWhen("missing"), "sDependsShow=d.update\r\n") +
                   Section("d.update", InstalledWhen("installed")))));
  // a is met because b is installed, even though b's own list fails on the uninstalled c; c is met
  // through d.update.
  EXPECT_TRUE(PackageOf(model, "a")->fShowDepsMet);
  EXPECT_FALSE(PackageOf(model, "b")->fShowDepsMet);
  EXPECT_TRUE(PackageOf(model, "c")->fShowDepsMet);
  EXPECT_TRUE(PackageOf(model, "d")->fShowDepsMet);
}

// Values are cut at 254 characters, so one-letter words show the limit.
TEST_F(DependenciesTest, OnlyTheFirst99WordsAreTested) {
  std::string words;
  // The 99 words take 198 characters, well under the value limit.
  for (int i = 0; i < 99; ++i) words += "b ";
  CMachVer model;
  ASSERT_TRUE(model.Load(WriteMachVer(
      Section("b.update", InstalledWhen("installed")) +
      Section("ninetynine.update", InstalledWhen("missing"), "sDependsShow=" + words + "\r\n") +
      Section("hundred.update", InstalledWhen("missing"), "sDependsShow=" + words + "x\r\n") +
      Section("early.update", InstalledWhen("missing"), "sDependsShow=x " + words + "\r\n"))));
  EXPECT_TRUE(PackageOf(model, "ninetynine")->fShowDepsMet);
  // The hundredth word of hundred, the absent x, is never looked up.
  EXPECT_TRUE(PackageOf(model, "hundred")->fShowDepsMet);
  // In early the absent x is the first word, so it is tested and fails.
  EXPECT_FALSE(PackageOf(model, "early")->fShowDepsMet);
}

// The machine is out of date while an upgrade applies, is enabled, can be shown and
// downloaded, and is not installed.
TEST_F(DependenciesTest, IsUpToDateLooksForOneUpgradeToOffer) {
  struct Case {
    const char* what;
    std::string sections;
    bool upToDate;
  };
  // This is set before the loop, so it stands for every case; only the "disabled" case names a
  // package "Disabled".
  SetPackageDword("Disabled", "Enabled", 0);
  // "no version" reads an empty specification, which is never evaluated, so the upgrade counts as
  // not installed and is offered. "errors reported" drops the upgrade, leaving nothing to offer.
  // "class in capitals" matches because the class compares ignoring case.
  const Case cases[] = {
      {"nothing", "", true},
      {"an upgrade to offer", Section("up.update", InstalledWhen("missing")), false},
      {"class in capitals", "[up]\r\nsClass=UPGRADES\r\nsVersion=" + InstalledWhen("missing"),
       false},
      {"no version", "[up]\r\nsClass=upgrades\r\nsVersion=\r\n", false},
      {"installed", Section("up.update", InstalledWhen("installed")), true},
      {"disabled", Section("Disabled", InstalledWhen("missing")), true},
      {"other class", "[up]\r\nsClass=drivers\r\nsVersion=" + InstalledWhen("missing"), true},
      {"excluded", Section("up", InstalledWhen("missing"), "sOperatingSystem0=WinNT 6 0\r\n"),
       true},
      {"show list unmet", Section("up", InstalledWhen("missing"), "sDependsShow=absent\r\n"), true},
      {"download list unmet",
       Section("up", InstalledWhen("missing"), "sDependsDownload=absent\r\n"), true},
      {"lists met",
       Section("up", InstalledWhen("missing"), "sDependsShow=dep\r\nsDependsDownload=dep\r\n") +
           Section("dep", InstalledWhen("installed")),
       false},
      {"errors reported", "[errors]\r\n" + Section("up.update", InstalledWhen("missing")), true},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.what);
    CMachVer model;
    // Even the empty section list of "nothing" must load, giving an empty model.
    ASSERT_TRUE(model.Load(WriteMachVer(testCase.sections)));
    EXPECT_EQ(model.IsUpToDate(), testCase.upToDate);
  }
}

}  // namespace
}  // namespace listmodel::testing
