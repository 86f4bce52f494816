// "Sys.Cls" against machine version files written by the tests, through the real engine.
#include <gtest/gtest.h>

#include <string>

#include "engine/tests/engine_fixture.h"
#include "platform/paths/paths.h"

namespace engine::testing {
namespace {

constexpr int32_t kCheckOk = 0;
constexpr int32_t kCheckFail = 1;
constexpr int32_t kCheckApplies = 0x00040101;
constexpr int32_t kCheckNoVersion = 0x00040102;
constexpr int32_t kCheckOsExcluded = 0x00040104;

// Start must run once per test before any helper uses m_cls. TearDown releases Sys.Cls before the
// engine, and both before the base teardown.
class SysClsTest : public EngineTest {
 protected:
  // Writes the file, starts the engine (which scans it at start) and takes "Sys.Cls".
  void Start(const std::vector<std::string>& lines) {
    WriteVerFile(lines);
    // The engine scans the file when created, so WriteVerFile has to come first.
    m_engine = CreateEngine();
    ASSERT_TRUE(m_engine);
    m_cls = SysObject(m_engine, "Sys.Cls");
    ASSERT_TRUE(m_cls);
  }
  void TearDown() override {
    m_cls.reset();
    m_engine.reset();
    EngineTest::TearDown();
  }

  struct Item {
    int32_t result = -1;
    std::string name, desc, url;
  };
  // Passes three out slots (name, description, URL) followed by class and index. The returned
  // value is 0 when the item exists and 1 when it does not.
  Item GetItem(const std::string& cls, int32_t index) {
    std::vector<platform::Variant> args{platform::Variant::Out(), platform::Variant::Out(),
                                        platform::Variant::Out(), cls, index};
    platform::InvokeResult result = m_cls->Invoke(kGetItem, args);
    EXPECT_TRUE(result);
    return {result.value.I4(), args[0].String().Text(), args[1].String().Text(),
            args[2].String().Text()};
  }
  // Puts one out slot before the given arguments and returns the call's value with the text left
  // in that slot.
  std::pair<int32_t, std::string> OutCall(int32_t id, std::vector<platform::Variant> rest) {
    std::vector<platform::Variant> args{platform::Variant::Out()};
    args.insert(args.end(), rest.begin(), rest.end());
    platform::InvokeResult result = m_cls->Invoke(id, args);
    EXPECT_TRUE(result) << platform::AutomationErrorName(result.hresult);
    return {result.value.I4(), args[0].String().Text()};
  }
  std::string ItemString(const std::string& cls, int32_t index, const std::string& key) {
    return CallText(m_cls, kGetItemString, {cls, index, key});
  }

  platform::RemoteObjectPtr m_engine;
  platform::RemoteObjectPtr m_cls;
};

// Indexes count only sections of the named class, in file order, skipping the "html" section
// between them. Index 3 is past the end, and the class name must match case.
TEST_F(SysClsTest, ClassIndexesCountAcrossNonAdjacentSectionsInFileOrder) {
  Start({"[MachVerFile]", "sVersion=2.0", "[first.update]", "sClass=upgrades", "sName=one",
         "sDesc=First", "sURL=http://h/1", "[page.html]", "sClass=html", "sName=page",
         "[second.update]", "sClass=upgrades", "sName=two", "[third.update]", "sClass=upgrades",
         "sName=three"});
  const char* names[] = {"one", "two", "three"};
  for (int32_t index = 0; index < 3; ++index) {
    Item item = GetItem("upgrades", index);
    EXPECT_EQ(item.result, 0);
    EXPECT_EQ(item.name, names[index]);
  }
  Item first = GetItem("upgrades", 0);
  EXPECT_EQ(first.desc, "First");
  EXPECT_EQ(first.url, "http://h/1");
  EXPECT_EQ(GetItem("upgrades", 3).result, 1);
  EXPECT_EQ(GetItem("Upgrades", 0).result, 1) << "class names keep their case";
  EXPECT_EQ(ItemString("html", 0, "sName"), "page");
  // A section without "sClass" is the empty class.
  auto [result, text] = OutCall(kGetItemEx, {"", 0});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(text, "MachVerFile^sVersion=2.0");
}

TEST_F(SysClsTest, OneCharacterSectionNamesAreItems) {
  Start({"[a]", "sClass=k", "sName=short", "[b]", "sClass=k", "sName=shorter"});
  EXPECT_EQ(ItemString("k", 0, "sName"), "short");
  EXPECT_EQ(ItemString("k", 1, "sName"), "shorter");
}

TEST_F(SysClsTest, GetItemExListsEveryKeyInFileOrderWithoutBlanks) {
  Start({"[S]", "sClass=a", "sName=b", "sURL = http://x/y "});
  auto [result, text] = OutCall(kGetItemEx, {"a", 0});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(text, "S^sClass=a^sName=b^sURL=http://x/y");
  // A missing index answers 1 and leaves the out text empty.
  auto [missing, empty] = OutCall(kGetItemEx, {"a", 1});
  EXPECT_EQ(missing, 1);
  EXPECT_EQ(empty, "");
}

TEST_F(SysClsTest, ValuesExpandOnePathMacroAndAreCutTo255Characters) {
  const std::string longValue(300, 'v');
  // Only the first %windir% is expanded, and the second stays literal. %temp% in sFile is
  // replaced. The 300-character value is read back as its first 255 characters.
  Start({"[S]", "sClass=a", "sDirLocal=%windir%\\x%windir%", "sFile=%temp%name",
         "sLong=" + longValue, "sEmpty="});
  const std::string windows = platform::ToLowerAscii(platform::WindowsDirectory());
  std::string dir = ItemString("a", 0, "sDirLocal");
  // Both sides are lowered before comparing, so a difference in case does not fail the test.
  EXPECT_EQ(platform::ToLowerAscii(dir), windows + "\\x%windir%");
  std::string file = ItemString("a", 0, "sFile");
  EXPECT_EQ(file.find("%temp%"), std::string::npos);
  EXPECT_EQ(ItemString("a", 0, "sLong"), longValue.substr(0, 255));
  auto [found, value] = OutCall(kGetItemKey, {"sLong", "a", 0});
  EXPECT_EQ(found, 0);
  EXPECT_EQ(value.size(), 255u);
  // An empty value counts as not found (1), just like index 7, which has no item.
  auto [empty, nothing] = OutCall(kGetItemKey, {"sEmpty", "a", 0});
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(nothing, "");
  EXPECT_EQ(OutCall(kGetItemKey, {"sName", "a", 7}).first, 1);
}

TEST_F(SysClsTest, SectionNamesBeyondTheListBufferAreNotScanned) {
  // 400 names of 30 characters need 12400 bytes; the list is read into 8192.
  std::vector<std::string> lines;
  for (int n = 0; n < 400; ++n) {
    char name[32];
    // %021d pads each number to 21 digits, so every name has the same length and the list size
    // grows in step with the count. Index 200 lies within what is scanned, 399 beyond it.
    std::snprintf(name, sizeof name, "section-%021d", n);
    lines.push_back(std::string("[") + name + "]");
    lines.push_back("sClass=many");
  }
  Start(lines);
  EXPECT_EQ(GetItem("many", 0).result, 0);
  EXPECT_EQ(GetItem("many", 200).result, 0);
  EXPECT_EQ(GetItem("many", 399).result, 1);
}

// The "*" class lists the preset classes and then the scanned ones. Each entry has "class" as its
// description and "n/a" as its URL, and an empty key returns the class name. The loop stops at the
// first non-zero result.
TEST_F(SysClsTest, StarClassEnumeratesPresetsAndScannedClasses) {
  Start({"[x]", "sClass=upgrades", "[y]", "sClass=weblinks"});
  std::vector<std::string> classes;
  for (int32_t index = 0;; ++index) {
    Item item = GetItem("*", index);
    if (item.result != 0) break;
    EXPECT_EQ(item.desc, "class");
    EXPECT_EQ(item.url, "n/a");
    EXPECT_EQ(ItemString("*", index, ""), item.name);
    classes.push_back(item.name);
  }
  // Only presence is checked, not order: five presets and the two classes scanned from the file.
  for (const char* expected : {"update", "auto", "run", "price", "html", "upgrades", "weblinks"}) {
    EXPECT_NE(std::find(classes.begin(), classes.end(), expected), classes.end()) << expected;
  }
  // One past the last class gives "", and index -1 gives result 1.
  EXPECT_EQ(ItemString("*", static_cast<int32_t>(classes.size()), ""), "");
  EXPECT_EQ(GetItem("*", -1).result, 1);
}

struct OsCase {
  const char* platformWord;
  const char* version;
  int32_t expected;
};

// "WinNT 5 1 2600" admits WinNT at 5.1.2600 or later, and item 1 shows the platform word matches
// in any case. For example, 5.1.2599 is one build short and is excluded, while 6.0.0 passes. Win9x
// is excluded by the WinNT entry whatever its version.
TEST_F(SysClsTest, CheckOsAcceptsThisPlatformAtTheEntryVersionOrLater) {
  Start({"[nt]", "sClass=os", "sOperatingSystem0=WinNT 5 1 2600", "[lower]", "sClass=os",
         "sOperatingSystem0=winnt 5 1 2600", "[after.gap]", "sClass=os",
         "sOperatingSystem0=Win9x 4 10", "sOperatingSystem2=WinNT 0 0 0", "[free]", "sClass=os"});
  const OsCase cases[] = {
      {"WinNT", "5.1.2600", kCheckOk},
      {"WinNT", "5.0.2195", kCheckOsExcluded},
      {"WinNT", "6.0.0", kCheckOk},
      {"WinNT", "5.1.2599", kCheckOsExcluded},
      {"Win9x", "5.1.2600", kCheckOsExcluded},
  };
  for (const OsCase& c : cases) {
    SCOPED_TRACE(std::string(c.platformWord) + " " + c.version);
    // The overrides change between calls without restarting the engine, and the answers follow
    // them.
    SetAzuValue("OverrideMachineOSPlatform", c.platformWord);
    SetAzuValue("OverrideMachineOSVersion", c.version);
    EXPECT_EQ(CallInt(m_cls, kCheckOS, {"os", 0}), c.expected);
    EXPECT_EQ(CallInt(m_cls, kCheckOS, {"os", 1}), c.expected) << "lower-case platform";
    // Entries after the first empty one are ignored: only Win9x 4.10 counts.
    EXPECT_EQ(CallInt(m_cls, kCheckOS, {"os", 2}),
              std::string(c.platformWord) == "Win9x" ? kCheckOk : kCheckOsExcluded);
    // A section without sOperatingSystem entries, and an index with no item, both answer kCheckOk.
    EXPECT_EQ(CallInt(m_cls, kCheckOS, {"os", 3}), kCheckOk) << "no restriction";
    EXPECT_EQ(CallInt(m_cls, kCheckOS, {"os", 9}), kCheckOk) << "unknown item";
  }
}

TEST_F(SysClsTest, CheckAnswersEachResultCode) {
  WriteRootFile("drives/c/fresh/setup.ini", std::string(1234, 'x'));
  SetAzuValue("OverrideMachineOSPlatform", "WinNT");
  SetAzuValue("OverrideMachineOSVersion", "5.1.2600");
  Start({"[holds]", "sClass=u", "sVersion=-file.size == 1234 c:\\fresh\\setup.ini", "[needed]",
         "sClass=u", "sVersion=-file.size == 1 c:\\fresh\\setup.ini", "[unversioned]", "sClass=u",
         "[excluded]", "sClass=u", "sVersion=-file.size == 1234 c:\\fresh\\setup.ini",
         "sOperatingSystem0=WinNT 6 0 0"});
  // Item 0's condition holds, giving kCheckOk. Item 1's fails, giving kCheckApplies. Item 2 has no
  // sVersion. Item 3 holds but needs WinNT 6 against the 5.1.2600 override, so the OS exclusion
  // wins. Index 4 has no item.
  EXPECT_EQ(CallInt(m_cls, kCheck, {"u", 0}), kCheckOk);
  EXPECT_EQ(CallInt(m_cls, kCheck, {"u", 1}), kCheckApplies);
  EXPECT_EQ(CallInt(m_cls, kCheck, {"u", 1}), 262401);
  EXPECT_EQ(CallInt(m_cls, kCheck, {"u", 2}), kCheckNoVersion);
  EXPECT_EQ(CallInt(m_cls, kCheck, {"u", 3}), kCheckOsExcluded);
  EXPECT_EQ(CallInt(m_cls, kCheck, {"u", 4}), kCheckFail);
  // The engine's check verb matches in any case. A class alone means item 0, and "u 1" passes the
  // index after a space. Item 0, which checks as kCheckOk, answers 1; item 1, which applies,
  // answers 0.
  EXPECT_EQ(CallInt(m_engine, kCmd, {"check", "u"}), 1) << "item 0 of the class";
  EXPECT_EQ(CallInt(m_engine, kCmd, {"CHECK", "u 1"}), 0);
}

TEST_F(SysClsTest, CheckDependsTestsThePrerequisitesThatNameSections) {
  WriteRootFile("drives/c/fresh/setup.ini", std::string(1234, 'x'));
  Start({"[base]", "sClass=u", "sVersion=-file.size == 1234 c:\\fresh\\setup.ini", "[missing]",
         "sClass=u", "sVersion=-file.size == 1 c:\\fresh\\setup.ini", "[app]", "sClass=u",
         "sDependsShow=nosuchsection", "sDependsDownload=base  nosuchsection missing base",
         "sDependsOther=base"});
  // Prerequisites naming no section are ignored, so "nosuchsection" alone is OK. Repeats and
  // double spaces are accepted. The failing "missing" section makes the download list answer
  // kCheckApplies. The key name matches in any case, and an absent key or item answers kCheckFail.
  EXPECT_EQ(CallInt(m_cls, kCheckDepends, {"u", 2, "sDependsShow"}), kCheckOk);
  EXPECT_EQ(CallInt(m_cls, kCheckDepends, {"u", 2, "SDEPENDSDOWNLOAD"}), kCheckApplies);
  EXPECT_EQ(CallInt(m_cls, kCheckDepends, {"u", 2, "sDependsOther"}), kCheckOk);
  EXPECT_EQ(CallInt(m_cls, kCheckDepends, {"u", 2, "sNoSuchKey"}), kCheckFail);
  EXPECT_EQ(CallInt(m_cls, kCheckDepends, {"u", 9, "sDependsShow"}), kCheckFail);
}

TEST_F(SysClsTest, ActiveFlagsAndUnknownItems) {
  Start({"[x]", "sClass=upgrades"});
  // A class starts active, even one never scanned. Any non-zero value passed to SetActive makes
  // GetActive answer 0, and 0 restores 1. An empty BStr class answers 1.
  EXPECT_EQ(CallInt(m_cls, kGetActive, {"upgrades"}), 1);
  EXPECT_EQ(CallInt(m_cls, kSetActive, {"upgrades", 5}), 0);
  EXPECT_EQ(CallInt(m_cls, kGetActive, {"upgrades"}), 0);
  EXPECT_EQ(CallInt(m_cls, kSetActive, {"upgrades", 0}), 0);
  EXPECT_EQ(CallInt(m_cls, kGetActive, {"upgrades"}), 1);
  EXPECT_EQ(CallInt(m_cls, kGetActive, {"nosuchclass"}), 1);
  EXPECT_EQ(CallInt(m_cls, kSetActive, {platform::BStr(), 1}), 1);
  platform::InvokeResult items = m_cls->Invoke(kGetItems, {"upgrades", 0});
  ASSERT_TRUE(items);
  // GetItems answers with a null object, and ExecGetStatus leaves its out string as passed in.
  EXPECT_EQ(items.value.Object(), nullptr);
  std::vector<platform::Variant> status{platform::Variant::Out("kept"), "upgrades", 0};
  ASSERT_TRUE(m_cls->Invoke(kExecGetStatus, status));
  EXPECT_EQ(status[0].String().Text(), "kept");
}

TEST_F(SysClsTest, ScanCommandRereadsTheFile) {
  Start({"[x]", "sClass=a", "sName=old"});
  WriteVerFile({"[y]", "sClass=b", "sName=new"});
  // A file rewritten after start is not seen until SCAN, which answers 1. After the rescan the old
  // class "a" is gone. "scan " with a trailing blank and unknown verbs answer 0.
  EXPECT_EQ(ItemString("b", 0, "sName"), "");
  EXPECT_EQ(CallInt(m_engine, kCmd, {"SCAN", ""}), 1);
  EXPECT_EQ(ItemString("b", 0, "sName"), "new");
  EXPECT_EQ(GetItem("a", 0).result, 1);
  EXPECT_EQ(CallInt(m_engine, kCmd, {"scan ", ""}), 0);
  for (const char* unknown : {"sync", "open", "quit"}) {
    EXPECT_EQ(CallInt(m_engine, kCmd, {unknown, ""}), 0) << unknown;
  }
}

}  // namespace
}  // namespace engine::testing
