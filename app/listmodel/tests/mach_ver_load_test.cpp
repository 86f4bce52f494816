// Loading a machine version file: the format version, the section name list, package keys,
// the "errors" and "weblinks" sections, the file time text and what a failed load keeps.
#include <chrono>
#include <filesystem>
#include <string>

#include "app/listmodel/mach_ver.h"
#include "app/listmodel/package_state.h"
#include "app/listmodel/tests/listmodel_fixture.h"
#include "platform/paths/paths.h"

namespace listmodel::testing {
namespace {

// Once loaded, the model holds three packages, because the MachVerFile header section counts as a
// package too: "alpha beta machverfile".
constexpr char kTwoPackages[] =
    "[Alpha.update]\r\nsClass=upgrades\r\nsName=Alpha\r\nsDesc=Alpha tool\r\n"
    "[Beta.update]\r\nsClass=upgrades\r\nsName=Beta\r\nsDesc=Beta driver\r\n";

class MachVerLoadTest : public ListModelTest {};

// Only the exact text "2.0" is a readable format; anything else leaves the model as it was.
TEST_F(MachVerLoadTest, FormatVersionOtherThanTwoPointZeroIsRejected) {
  struct Case {
    const char* header;  // the "MachVerFile" section as the file holds it
  };
  const Case cases[] = {
      {"[MachVerFile]\r\nsVersion=2.00\r\n"}, {"[MachVerFile]\r\nsVersion=2\r\n"},
      {"[MachVerFile]\r\nsVersion=1.0\r\n"},  {"[MachVerFile]\r\nsVersion=2.0.0\r\n"},
      {"[MachVerFile]\r\nsVersion=\r\n"},     {"[MachVerFile]\r\nsFormat=2.0\r\n"},
      {"[Other]\r\nsVersion=2.0\r\n"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.header);
    CMachVer model;
    // A valid load comes first so that the rejected load can be checked against the known keys,
    // format version and time text it must keep.
    ASSERT_TRUE(model.Load(WriteMachVer(kTwoPackages)));
    const std::string timeText = model.GetFileTimeText();
    // "[Gamma]" follows the bad header, so a load that wrongly succeeded would add the key "gamma"
    // and break the key check.
    EXPECT_FALSE(model.Load(WriteRawMachVer(std::string(testCase.header) + "[Gamma]\r\n")));
    EXPECT_TRUE(model.IsBadFormat());
    EXPECT_EQ(Keys(model), "alpha beta machverfile");
    EXPECT_EQ(model.GetFormatVersion(), "2.0");
    EXPECT_EQ(model.GetFileTimeText(), timeText);
  }
}

TEST_F(MachVerLoadTest, SuccessfulLoadClearsTheBadFormatFlag) {
  CMachVer model;
  // On a fresh model a rejected format leaves no packages at all.
  EXPECT_FALSE(model.Load(WriteMachVer(kTwoPackages, "2.00")));
  EXPECT_TRUE(model.IsBadFormat());
  EXPECT_EQ(model.Count(), 0u);
  ASSERT_TRUE(model.Load(WriteMachVer(kTwoPackages)));
  EXPECT_FALSE(model.IsBadFormat());
  EXPECT_EQ(model.GetFormatVersion(), "2.0");
}

// A machine that has no file yet has no file of a bad format either.
TEST_F(MachVerLoadTest, MissingFileFailsWithoutTheBadFormatFlag) {
  CMachVer model;
  ASSERT_TRUE(model.Load(WriteMachVer(kTwoPackages)));
  // Root() paths use forward slashes on the host side, while the model gets the backslash form
  // built like the programs build it.
  std::filesystem::remove(Root() + "/windows/machine.ver");
  EXPECT_FALSE(model.Load(platform::WindowsDirectory() + "\\machine.ver"));
  EXPECT_FALSE(model.IsBadFormat());
  EXPECT_EQ(Keys(model), "alpha beta machverfile");
}

TEST_F(MachVerLoadTest, PathIsFoundIgnoringCaseAndSeparators) {
  WriteMachVer(kTwoPackages);
  CMachVer model;
  // The file was written as "windows/machine.ver", so this path differs in case and separators and
  // must still resolve.
  ASSERT_TRUE(model.Load(Root() + "\\WINDOWS\\Machine.VER"));
  EXPECT_EQ(Keys(model), "alpha beta machverfile");
}

// The profile functions answer 31998 for a section name list that does not fit the 32000-byte
// buffer, which includes a list that would end on its last byte, and for a list that takes
// exactly 31998 bytes. The largest list that loads leaves two bytes of the buffer free; a
// failed load keeps what the model had.
TEST_F(MachVerLoadTest, SectionNameListThatOverflowsItsBufferFailsTheLoad) {
  // Builds fill sections whose names, each with its NUL, take listBytes bytes together with
  // "machverfile". For 31997, 31985 bytes remain: 319 names of 99 letters take 31900, and one of
  // 84 letters takes 85. That gives 320 fill sections plus the header, hence 321. The "s<index>_"
  // prefix keeps names unique, and resize pads it with 'x'.
  auto sectionsFilling = [](size_t listBytes) {
    // "machverfile" with its NUL takes 12 bytes; each name of 99 letters 100.
    size_t remaining = listBytes - 12;
    std::string sections;
    for (int index = 0; remaining > 0; ++index) {
      const size_t nameLength = std::min<size_t>(remaining, 100) - 1;
      std::string name = "s" + std::to_string(index) + "_";
      name.resize(nameLength, 'x');
      sections += "[" + name + "]\r\nsClass=fill\r\n";
      remaining -= nameLength + 1;
    }
    return sections;
  };
  CMachVer model;
  ASSERT_TRUE(model.Load(WriteMachVer(kTwoPackages)));
  // The names and their NULs take 31997 bytes; with the list's final NUL 31998.
  EXPECT_TRUE(model.Load(WriteMachVer(sectionsFilling(31997))));
  EXPECT_EQ(model.Count(), 321u);
  // With the final NUL these lists take 31999, 32000 and 32001 bytes, which are the cases the
  // profile functions answer with 31998.
  for (const size_t listBytes : {31998, 31999, 32000}) {
    SCOPED_TRACE(listBytes);
    // Each case reloads the two-package file, so a failed load can be shown to keep exactly that
    // state.
    ASSERT_TRUE(model.Load(WriteMachVer(kTwoPackages)));
    EXPECT_FALSE(model.Load(WriteMachVer(sectionsFilling(listBytes))));
    EXPECT_FALSE(model.IsBadFormat());
    EXPECT_EQ(Keys(model), "alpha beta machverfile");
  }
}

TEST_F(MachVerLoadTest, UpdateAndHtmlSectionsOfAnyCaseFormOnePackage) {
  CMachVer model;
  // "Foo.update" and "FOO.html" lower-case to the same key "foo". Only sURL from the html section
  // lands, as sHtmlURL: its sName and sClass leave the update section's values in place. The test
  // expects the version "n/a" to count as installed.
  ASSERT_TRUE(model.Load(WriteMachVer(
      "[Foo.update]\r\nsClass=upgrades\r\nsName=Foo\r\nsDesc=Foo tool\r\nsURL=http://a/foo.exe\r\n"
      "sLocalURL=c:\\foo.htm\r\nsVersion=n/a\r\n"
      "[FOO.html]\r\nsURL=http://a/foo.htm\r\nsName=Other\r\nsClass=weblinks\r\n")));
  EXPECT_EQ(Keys(model), "foo machverfile");
  const CPkgInfo* foo = PackageOf(model, "foo");
  ASSERT_NE(foo, nullptr);
  EXPECT_EQ(foo->sHtmlURL, "http://a/foo.htm");
  EXPECT_EQ(foo->sURL, "http://a/foo.exe");
  EXPECT_EQ(foo->sClass, "upgrades");
  EXPECT_EQ(foo->sName, "Foo");
  EXPECT_EQ(foo->sDesc, "Foo tool");
  EXPECT_EQ(foo->sLocalURL, "c:\\foo.htm");
  EXPECT_EQ(foo->sVersion, "n/a");
  EXPECT_TRUE(foo->fInstalled);
}

TEST_F(MachVerLoadTest, HtmlSectionAloneKeepsTheInitialFields) {
  CMachVer model;
  // No update section means the package keeps its initial fields: an empty name,
  // kInitialVersionSpecification as version, and not installed.
  ASSERT_TRUE(model.Load(WriteMachVer("[Only.html]\r\nsURL=http://a/only.htm\r\nsName=X\r\n")));
  const CPkgInfo* only = PackageOf(model, "only");
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->sHtmlURL, "http://a/only.htm");
  EXPECT_EQ(only->sName, "");
  EXPECT_EQ(only->sVersion, kInitialVersionSpecification);
  EXPECT_FALSE(only->fInstalled);
}

TEST_F(MachVerLoadTest, OtherExtensionsKeepTheWholeNameAsKey) {
  CMachVer model;
  ASSERT_TRUE(
      model.Load(WriteMachVer("[foo.bar]\r\nsName=Bar\r\n[foo.update.html]\r\nsURL=u\r\n"
                              "[Foo]\r\nsName=Plain\r\n")));
  EXPECT_EQ(Keys(model), "foo foo.bar foo.update machverfile");
  EXPECT_EQ(PackageOf(model, "foo.bar")->sName, "Bar");
  EXPECT_EQ(PackageOf(model, "foo.update")->sHtmlURL, "u");
  EXPECT_EQ(PackageOf(model, "foo")->sName, "Plain");
}

TEST_F(MachVerLoadTest, PackageRefusesASectionOfAnotherKey) {
  const std::string path = WriteMachVer("[a.update]\r\nsName=A\r\n[b.html]\r\nsURL=b\r\n");
  // The first section fixes the key to "a". A section of another key is refused without touching
  // fields, and a later "a.html" is still accepted.
  CPkgInfo package;
  EXPECT_TRUE(package.LoadSection("a.update", path));
  EXPECT_FALSE(package.LoadSection("b.html", path));
  EXPECT_EQ(package.sKey, "a");
  EXPECT_EQ(package.sHtmlURL, "");
  EXPECT_TRUE(package.LoadSection("a.html", path));
}

// A file that reports errors lists no upgrades, whatever the letter case of their class.
TEST_F(MachVerLoadTest, ErrorsSectionDropsEveryUpgrade) {
  CMachVer model;
  // Every upgrades section is dropped, in any letter case, with or without an extension, and
  // before or after "[errors]". Sections of other classes stay. The errors package gets "Errors"
  // as name and description, and its class and version are emptied.
  ASSERT_TRUE(model.Load(
      WriteMachVer("[one.update]\r\nsClass=upgrades\r\nsName=One\r\n"
                   "[errors]\r\nsName=Site trouble\r\nsClass=upgrades\r\nsVersion=n/a\r\n"
                   "[two.update]\r\nsClass=Upgrades\r\nsName=Two\r\n"
                   "[three]\r\nsClass=UPGRADES\r\nsName=Three\r\n"
                   "[page.update]\r\nsClass=pages\r\nsName=Page\r\n"
                   "[weblinks]\r\nsClass=weblinks\r\nsName=Links\r\n")));
  EXPECT_TRUE(model.HasErrors());
  EXPECT_EQ(Keys(model), "errors machverfile page weblinks");
  const CPkgInfo* errors = PackageOf(model, "errors");
  EXPECT_EQ(errors->sName, "Errors");
  EXPECT_EQ(errors->sDesc, "Errors");
  EXPECT_EQ(errors->sClass, "");
  EXPECT_EQ(errors->sVersion, "");
  EXPECT_TRUE(model.IsUpToDate());

  // The errors flag lasts only for the load that found the section.
  ASSERT_TRUE(model.Load(WriteMachVer("[one.update]\r\nsClass=upgrades\r\nsName=One\r\n")));
  EXPECT_FALSE(model.HasErrors());
  EXPECT_EQ(Keys(model), "machverfile one");
}

TEST_F(MachVerLoadTest, WeblinksSectionTakesItsVersionFromSVer) {
  // The state key exists so that any Downloaded write would show, and the nullopt check below
  // proves there was none.
  CreatePackageKey("Links");
  CMachVer model;
  ASSERT_TRUE(model.Load(WriteMachVer(
      "[WebLinks]\r\nsClass=weblinks\r\nsName=Links\r\nsDesc=Web links\r\nsURL=http://a/\r\n"
      "sVer=n/a\r\nsVersion=-reg == 1 'HKLM\\x'\r\nsOperatingSystem0=Win9x 4 0 0\r\n")));
  const CPkgInfo* links = PackageOf(model, "weblinks");
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(links->sClass, "weblinks");
  EXPECT_EQ(links->sName, "Links");
  EXPECT_EQ(links->sDesc, "Web links");
  EXPECT_EQ(links->sVersion, "n/a");
  EXPECT_EQ(links->sURL, "");
  EXPECT_EQ(links->sOperatingSystems[0], "");
  EXPECT_FALSE(links->fInstalled);
  EXPECT_EQ(PackageDword("Links", kDownloadedValue), std::nullopt);
}

TEST_F(MachVerLoadTest, ValuesAreCutAt254Characters) {
  const std::string longText(300, 'd');
  CMachVer model;
  ASSERT_TRUE(model.Load(WriteMachVer("[a]\r\nsDesc=" + longText + "\r\n")));
  // 300 characters in the file come back as the first 254.
  EXPECT_EQ(PackageOf(model, "a")->sDesc, longText.substr(0, 254));
}

TEST_F(MachVerLoadTest, FileTimeTextIsTheLoadedFilesModificationTime) {
  const std::string path = WriteMachVer(kTwoPackages);
  // 2026-03-07 14:05:09 UTC; the fixture's local time is UTC.
  const auto modified = std::chrono::sys_seconds{std::chrono::seconds{1772892309}};
  // This is the file that WriteMachVer wrote, seen through the host path.
  std::filesystem::last_write_time(Root() + "/windows/machine.ver",
                                   std::chrono::file_clock::from_sys(modified));
  CMachVer model;
  // A model that never loaded has no time text.
  EXPECT_EQ(model.GetFileTimeText(), "");
  ASSERT_TRUE(model.Load(path));
  // Month and day lose their leading zeros, the year has two digits, two blanks follow, then a
  // twelve-hour time.
  EXPECT_EQ(model.GetFileTimeText(), "3/7/26  2:05 PM");
}

TEST_F(MachVerLoadTest, ClearDropsPackagesFormatAndFlags) {
  CMachVer model;
  ASSERT_TRUE(model.Load(WriteMachVer("[errors]\r\n[a.update]\r\nsClass=other\r\n")));
  // The rejected format sets the bad-format flag, while the errors flag from the earlier load
  // stays set.
  EXPECT_FALSE(model.Load(WriteMachVer("", "1.0")));
  ASSERT_TRUE(model.HasErrors() && model.IsBadFormat());
  model.Clear();
  EXPECT_EQ(model.Count(), 0u);
  EXPECT_EQ(model.begin(), model.end());
  EXPECT_EQ(model.GetFormatVersion(), "");
  EXPECT_FALSE(model.HasErrors());
  EXPECT_FALSE(model.IsBadFormat());
}

TEST_F(MachVerLoadTest, FindByNameComparesExactlyAndTakesTheFirstInKeyOrder) {
  CMachVer model;
  // "zeta" comes first in the file, but the search runs in key order, so "alpha" wins. The name
  // comparison is case-sensitive, so "beta" finds nothing.
  ASSERT_TRUE(
      model.Load(WriteMachVer("[zeta]\r\nsName=Shared\r\nsDesc=z\r\n"
                              "[alpha]\r\nsName=Shared\r\nsDesc=a\r\n"
                              "[beta]\r\nsName=Beta\r\n")));
  ASSERT_NE(model.FindByName("Shared"), nullptr);
  EXPECT_EQ(model.FindByName("Shared")->sDesc, "a");
  EXPECT_EQ(model.FindByName("Beta")->sKey, "beta");
  EXPECT_EQ(model.FindByName("beta"), nullptr);
  EXPECT_EQ(model.FindByName("Gamma"), nullptr);
}

}  // namespace
}  // namespace listmodel::testing
