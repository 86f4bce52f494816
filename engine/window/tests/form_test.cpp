// The engine window's form: the class box, the item list after scans of any thread, and the
// log list with the trace's lines and the commands "clear" and "copy", with a real core in
// the offscreen application.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <string>
#include <thread>
#include <vector>

#include "engine/sys_cls.h"
#include "engine/sys_file.h"
#include "engine/window/e7_form.h"
#include "engine/window/log_list_box.h"
#include "engine/window/main_frame.h"
#include "engine/window/tests/engine_ui_fixture.h"
#include "platform/qt/clipboard.h"
#include "platform/qt/tests/qt_test_support.h"
#include "platform/registry/registry.h"
#include "platform/win_codes.h"

namespace engine::testing {
namespace {

using platform::qt::testing::RunUntil;

// The classes the class box lists ahead of those from the version file, in this order.
const std::vector<std::string> kPresetClasses = {"update", "auto", "run", "price", "html"};
const char kCopyHeader[] =
    "CClip::CopyToFile() - start!\n"
    "Timestamp = Tue Jul 27 16:23:51 2004\n"
    "sizeof(WPARAM) = 0x4\n"
    "sizeof(LPARAM) = 0x4\n";

// Every row's text in order; an empty list gives an empty vector.
std::vector<std::string> Lines(const QListWidget& list) {
  std::vector<std::string> lines;
  for (int row = 0; row < list.count(); ++row)
    lines.push_back(list.item(row)->text().toStdString());
  return lines;
}

// Every entry of the combo box in order, its edit text aside.
std::vector<std::string> Items(const QComboBox& box) {
  std::vector<std::string> items;
  for (int index = 0; index < box.count(); ++index)
    items.push_back(box.itemText(index).toStdString());
  return items;
}

class FormTest : public EngineUiTest {
 protected:
  template <typename Widget>
  Widget& Child(const char* name) {
    // Children are looked up anywhere under the frame by their object name.
    auto* widget = Ui().Frame()->findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return *widget;
  }
  QComboBox& ClassBox() { return Child<QComboBox>("classBox"); }
  QListWidget& ItemList() { return Child<QListWidget>("itemList"); }
  CLogListBox& LogList() { return Ui().Frame()->Form().LogList(); }
};

TEST_F(FormTest, ClassBoxListsTheClassesAndTakesTheStoredClass) {
  struct Case {
    const char* stored;  // null: not in the profile
    const char* text;
  };
  // With nothing stored, the box shows "price". A stored class is taken as it is, whether it is a
  // preset or appears only in the version file.
  const Case cases[] = {{nullptr, "price"}, {"run", "run"}, {"upgrades", "upgrades"}};
  // The version file adds its two classes after the presets, in the order of the file.
  WriteVerFile({"[a.one]", "sClass=upgrades", "[b.two]", "sClass=fixes"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    if (c.stored) SetProfileText("Sys", "sComboClass", c.stored);
    // Each case starts a new core and window, so the stored class is read again at start.
    StartEngine();
    std::vector<std::string> classes = kPresetClasses;
    classes.insert(classes.end(), {"upgrades", "fixes"});
    EXPECT_EQ(Items(ClassBox()), classes);
    EXPECT_EQ(ClassBox().currentText().toStdString(), c.text);
    EXPECT_EQ(Child<QLineEdit>("indexField").text().toStdString(), "0");
    StopEngine();
  }
}

TEST_F(FormTest, ItemListShowsTheLinesOfEveryScanOfAnyThread) {
  // A section without sClass, "[plain]" here, gives neither an item line nor a class.
  WriteVerFile({"[a.one]", "sClass=upgrades", "sDesc=First", "[plain]", "sDesc=No class", "[b.two]",
                "sClass=html", "sDesc=Page"});
  // The machine version file that a machine task fetches for this machine.
  SetProfileText("Sys", "sFileVerURL", "file://" + Root() + "/site");
  // The override values give the machine's model, platform and version. The fetched file sits
  // under the folder for that model, platform and the major version "5", with the model's space
  // written as an underscore.
  platform::RegistryKey azu;
  ASSERT_EQ(azu.Create(platform::HKEY_LOCAL_MACHINE, "Software\\QUORVEL\\AZU"),
            platform::ERROR_SUCCESS);
  azu.SetString("OverrideMachineModel", "NX 500");
  azu.SetString("OverrideMachineOSPlatform", "WinNT");
  azu.SetString("OverrideMachineOSVersion", "5.1.2600");
  WriteRootFile("site/MachineVer/NX_500/WinNT/5/machine.ver",
                "[fetched.update]\r\nsClass=fixes\r\nsDesc=Fetched\r\n");

  StartEngine();  // its first showing scans the local file
  EXPECT_EQ(Lines(ItemList()),
            (std::vector<std::string>{"upgrades:[a.one] - First", "html:[b.two] - Page"}));
  // The machine task fetches the new file and scans it on its own thread.
  EXPECT_EQ(CSysCls().Update(), 0);
  // The scan of the fetched file reaches the window from the task's thread, so the test polls
  // until the list holds the one fetched line.
  ASSERT_TRUE(RunUntil([&] { return Lines(ItemList()).size() == 1; }));
  EXPECT_EQ(Lines(ItemList()), (std::vector<std::string>{"fixes:[fetched.update] - Fetched"}));
  // The class box is rebuilt from the fetched file: after the presets only "fixes" is left, and
  // the box keeps "price".
  std::vector<std::string> classes = kPresetClasses;
  classes.push_back("fixes");
  EXPECT_EQ(Items(ClassBox()), classes);
  EXPECT_EQ(ClassBox().currentText().toStdString(), "price");
}

TEST_F(FormTest, LogListHasItsFixedFontAndTheStoredExtent) {
  for (int extent : {1000, 1600}) {
    SCOPED_TRACE("extent " + std::to_string(extent));
    // The value 1000 is never written, so it is the extent the list uses when none is stored.
    if (extent != 1000) SetProfileInt("Sys", "nExtentListLog", extent);
    StartEngine();
    CLogListBox& list = LogList();
    EXPECT_TRUE(QFontInfo(list.font()).fixedPitch());
    // A fixed-pitch font of 14 pixels, with each digit 9 pixels wide.
    EXPECT_EQ(QFontInfo(list.font()).pixelSize(), 14);
    EXPECT_EQ(QFontMetrics(list.font()).horizontalAdvance(QLatin1Char('0')), 9);
    // A short line and one longer than the extent: the list scrolls as far as the extent.
    list.AddLine("short");
    // At 9 pixels a character, a line of `extent` characters is far wider than `extent` pixels.
    // The scroll range therefore stops at the extent: its maximum is the extent minus the viewport
    // width.
    list.AddLine(std::string(static_cast<size_t>(extent), 'x'));
    // The scroll range is updated through the loop, so the test waits for it.
    ASSERT_TRUE(RunUntil([&] { return list.horizontalScrollBar()->maximum() > 0; }));
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), extent - list.viewport()->width());
    StopEngine();
  }
}

TEST_F(FormTest, ErrorLinesReachTheLogListFromEveryThreadOnlyAboveLevelZero) {
  StartEngine();
  CSysFile file;
  // Cancelling a name that has no task answers 1. At the log level the test starts with, the error
  // line is not logged.
  EXPECT_EQ(file.Cancel(platform::BStr("ftp://quiet/none")), 1);
  EXPECT_TRUE(LogList().Entries().empty());
  // At log level 1, error lines reach the log list.
  EXPECT_EQ(View().DoCmd("log.level", "1"), 1);
  EXPECT_EQ(file.Cancel(platform::BStr("ftp://traced/none")), 1);
  // A line of the window's thread is there at once.
  EXPECT_EQ(LogList().Entries(),
            (std::vector<std::string>{"CTask::Cancel() bad request, name=ftp://traced/none"}));
  // With 600 characters in the name, the log line is longer than 511 characters.
  const std::string longName = "ftp://worker/" + std::string(600, 'w');
  // The thread is joined, but its line reaches the list only through the loop, so the test waits
  // for a second entry.
  std::thread([&longName] { CSysFile().Cancel(platform::BStr(longName)); }).join();
  ASSERT_TRUE(RunUntil([&] { return LogList().count() == 2; }));
  const std::string line = LogList().Entries()[1];
  // The prefix has 34 characters and the name 613, 647 in all; the entry keeps the first 511.
  EXPECT_EQ(line.size(), 511u);
  EXPECT_EQ(line, ("CTask::Cancel() bad request, name=" + longName).substr(0, 511));
}

TEST_F(FormTest, CopyAndClearWorkOnTheLogListsEntries) {
  StartEngine();
  LogList().AddLine("first");
  LogList().AddLine("second\tline");
  LogList().AddLine("raw \xff byte");
  // With an empty argument, "copy" fills the clipboard. Each entry gets a four-digit number and a
  // CRLF line end, and the invalid byte 0xFF becomes U+FFFD, the bytes EF BF BD in UTF-8.
  EXPECT_EQ(View().DoCmd("copy", ""), 1);
  EXPECT_EQ(platform::qt::GetClipboardText(),
            "0000 first\r\n0001 second\tline\r\n0002 raw \xef\xbf\xbd byte\r\n");
  // The file gets every entry's bytes as they came.
  EXPECT_EQ(View().DoCmd("Copy", Root() + "/temp/log.txt"), 1);
  // "Copy" written with a capital works as well. The file gets the header, LF line ends and the
  // raw bytes.
  EXPECT_EQ(ReadRootFile("temp/log.txt"),
            std::string(kCopyHeader) + "0000 first\n0001 second\tline\n0002 raw \xff byte\n");
  // After "clear", a copy to the clipboard gives the empty text.
  EXPECT_EQ(View().DoCmd("clear", ""), 1);
  EXPECT_TRUE(LogList().Entries().empty());
  EXPECT_EQ(View().DoCmd("copy", ""), 1);
  EXPECT_EQ(platform::qt::GetClipboardText(), "");
}

TEST_F(FormTest, ClipboardCopyKeepsTheEntriesThatFitItsBlock) {
  StartEngine();
  const std::string text(500, 'c');
  // 1100 entries are more than the clipboard block can hold.
  for (int entry = 0; entry < 1100; ++entry) LogList().AddLine(text);
  EXPECT_EQ(View().DoCmd("copy", ""), 1);
  // Each line takes 507 bytes; 1033 of them fit the 524160 bytes the block leaves for text.
  const std::string copied = platform::qt::GetClipboardText();
  // The arithmetic: 500 characters, plus "NNNN " (5), plus CRLF (2), make 507 bytes. 1033 × 507 =
  // 523731 fits in 524160, while 1034 × 507 = 524238 does not.
  EXPECT_EQ(copied.size(), 1033u * 507u);
  // The last line copied is entry 1032, the 1033rd, so the copy keeps the first entries and leaves
  // out the rest.
  EXPECT_EQ(copied.substr(copied.size() - 507), "1032 " + text + "\r\n");
}

}  // namespace
}  // namespace engine::testing
