// The scripted UI host: answers from a script file, the log in logs/ui.log, and one order
// of answers across the processes of a root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>

#include "platform/paths/paths.h"
#include "platform/testing/child_process.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/ui/json_lines.h"
#include "platform/ui/ui.h"

namespace platform {
namespace {

// Builds the dialog these tests answer. Its buttons are IDYES, IDNO and 1001, and its default is
// IDYES. Its two fields let a test tell a field the script changed ("Remind") from one left
// untouched ("Name").
DialogRequest ReminderDialog() {
  DialogRequest request;
  request.id = 129;
  request.ownerWindow = 77;
  request.title = "Freshline Download Reminder";
  request.texts = {{"1000", "Would you like to run Freshline to view them now?"}};
  request.buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {1001, "Remind me"}};
  request.defaultButton = IDYES;
  request.fields = {{"Remind", "0"}, {"Name", "first"}};
  return request;
}

// Each test runs in a fresh host root from HostRootTest, which holds the script files and the
// logs/ui.log that the script host appends to.
class ScriptHostTest : public testing::HostRootTest {
 protected:
  void TearDown() override {
    // Clears what UseScript and StartChild set, so a later test in this process does not inherit a
    // script or the child settings.
    for (const char* name : {"FRESHLINE_UI", "UI_CHILD_NAME", "UI_CHILD_BOXES"}) ::unsetenv(name);
    HostRootTest::TearDown();
  }

  // Writes a script under a new name and selects it.
  void UseScript(const std::string& content) {
    const std::string name = testing::RandomName() + ".script";
    WriteRootFile(name, content);
    ::setenv("FRESHLINE_UI", ("script:" + Root() + "/" + name).c_str(), 1);
  }

  // Every line of ui.log, each of which must be one JSON object.
  std::vector<JsonValue> ReadLog() const {
    std::vector<JsonValue> entries;
    std::istringstream lines(ReadRootFile("logs/ui.log"));
    std::string line;
    while (std::getline(lines, line)) {
      Result<JsonValue> parsed = ParseJson(line);
      // A line that does not parse fails the test but is skipped, so the lines after it are still
      // checked.
      EXPECT_TRUE(parsed) << line;
      if (parsed) entries.push_back(*parsed);
    }
    return entries;
  }
};

// Collects the text of each item of a JSON array, such as the button names of a log entry.
std::vector<std::string> Texts(const JsonValue& array) {
  std::vector<std::string> texts;
  for (const JsonValue& item : array.items) texts.push_back(item.text);
  return texts;
}

TEST_F(ScriptHostTest, AnswersBoxesAndDialogsInOrderAndLogsThem) {
  UseScript(
      "{\"expect\": \"new upgrades\", \"answer\": 7}\n"
      "\n"
      "  {\"button\": 1001, \"fields\": {\"Remind\": \"1\"}}\r\n"
      "{\"answer\": 2}\n");
  EXPECT_EQ(MessageBox(5, "There are new upgrades.", "Freshline",
                       MB_YESNO | MB_ICONQUESTION | MB_TOPMOST),
            IDNO);
  // The script names only Remind, yet the result holds every field: Name keeps its initial
  // "first".
  const DialogResult dialog = ShowDialog(ReminderDialog());
  EXPECT_EQ(dialog.button, 1001);
  EXPECT_EQ(dialog.fields,
            (std::map<std::string, std::string>{{"Remind", "1"}, {"Name", "first"}}));
  EXPECT_EQ(MessageBox(0, "Retry?", "Transfer", MB_OKCANCEL), IDCANCEL);

  const std::vector<JsonValue> log = ReadLog();
  // One entry per box or dialog, in the order they were answered.
  ASSERT_EQ(log.size(), 3u);
  const JsonValue& box = log[0];
  EXPECT_EQ(box.Find("kind")->text, "messagebox");
  EXPECT_EQ(box.Find("pid")->AsInt32(), ::getpid());
  // The program is the base name of the running test binary.
  EXPECT_EQ(box.Find("program")->text, "platform_ui_tests");
  EXPECT_EQ(box.Find("owner")->AsInt32(), 5);
  EXPECT_EQ(box.Find("caption")->text, "Freshline");
  EXPECT_EQ(box.Find("text")->text, "There are new upgrades.");
  EXPECT_EQ(box.Find("type")->AsInt32(),
            static_cast<int32_t>(MB_YESNO | MB_ICONQUESTION | MB_TOPMOST));
  EXPECT_EQ(box.Find("icon")->text, "question");
  EXPECT_EQ(Texts(*box.Find("buttons")), (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(box.Find("button_ids")->items.size(), 2u);
  EXPECT_EQ(box.Find("default")->AsInt32(), IDYES);
  EXPECT_EQ(box.Find("answer")->AsInt32(), IDNO);
  EXPECT_TRUE(box.Find("scripted")->boolean);
  EXPECT_EQ(box.Find("script_line")->AsInt32(), 1);
  EXPECT_EQ(box.Find("mismatch"), nullptr);

  const JsonValue& entry = log[1];
  EXPECT_EQ(entry.Find("kind")->text, "dialog");
  EXPECT_EQ(entry.Find("id")->AsInt32(), 129);
  EXPECT_EQ(entry.Find("owner")->AsInt32(), 77);
  EXPECT_EQ(entry.Find("caption")->text, "Freshline Download Reminder");
  EXPECT_EQ(entry.Find("texts")->Find("1000")->text, ReminderDialog().texts[0].second);
  EXPECT_EQ(Texts(*entry.Find("buttons")), (std::vector<std::string>{"Yes", "No", "Remind me"}));
  EXPECT_EQ(entry.Find("default")->AsInt32(), IDYES);
  EXPECT_EQ(entry.Find("fields")->Find("Remind")->text, "0");
  EXPECT_EQ(entry.Find("answer")->AsInt32(), 1001);
  EXPECT_EQ(entry.Find("answer_fields")->Find("Remind")->text, "1");
  EXPECT_EQ(entry.Find("script_line")->AsInt32(), 3);  // blank line 2 is skipped

  EXPECT_EQ(log[2].Find("answer")->AsInt32(), IDCANCEL);
  EXPECT_EQ(log[2].Find("script_line")->AsInt32(), 4);
  // MB_OKCANCEL sets no icon bits, so the icon is logged as an empty string rather than left out.
  EXPECT_EQ(log[2].Find("icon")->text, "");
}

TEST_F(ScriptHostTest, UsedUpScriptAnswersDefaults) {
  UseScript("{\"answer\": 2}\n");
  // The only line answers IDCANCEL.
  EXPECT_EQ(MessageBox(0, "one", "c", MB_OKCANCEL), IDCANCEL);
  // The script is used up, so the default answers: MB_DEFBUTTON2 makes Cancel, the second button,
  // the default.
  EXPECT_EQ(MessageBox(0, "two", "c", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  // With no MB_DEFBUTTON bit the first button, Yes, is the default.
  EXPECT_EQ(MessageBox(0, "three", "c", MB_YESNO), IDYES);
  const DialogResult dialog = ShowDialog(ReminderDialog());
  EXPECT_EQ(dialog.button, IDYES);
  EXPECT_EQ(dialog.fields.at("Name"), "first");

  const std::vector<JsonValue> log = ReadLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(log[0].Find("scripted")->boolean);
  // Every entry after the first was answered by a default, so it carries no script_line and no
  // mismatch.
  for (size_t i = 1; i < log.size(); ++i) {
    EXPECT_FALSE(log[i].Find("scripted")->boolean) << i;
    EXPECT_EQ(log[i].Find("script_line"), nullptr) << i;
    EXPECT_EQ(log[i].Find("mismatch"), nullptr) << i;
  }
}

TEST_F(ScriptHostTest, RefusedLineIsUsedUpAndAnswersTheDefault) {
  struct RefusedCase {
    std::string line;
    std::string mismatch;
  };
  // Each case pairs a refused line with part of the mismatch text it must log. Answer 6 (IDYES) is
  // not a button of MB_OKCANCEL, and neither 1.5 nor the string "2" counts as button 2. A message
  // box has no field "Remind". The last line is cut-off JSON.
  const std::vector<RefusedCase> cases = {
      {R"({"expect": "disk full", "answer": 2})", "the text does not contain \"disk full\""},
      {R"({"expect": 5, "answer": 2})", "\"expect\" is not a string"},
      {R"({"answer": 6})", "the answer is not one of the buttons"},
      {R"({"answer": 1.5})", "the answer is not one of the buttons"},
      {R"({"answer": "2"})", "the answer is not one of the buttons"},
      {R"({"fields": {}})", "no \"answer\" or \"button\""},
      {R"({"answer": 2, "fields": {"Remind": "1"}})", "no field \"Remind\""},
      {R"({"answer": 2, "fields": []})", "\"fields\" is not an object"},
      {R"([2])", "the line is not a JSON object"},
      {R"({"answer": 2)", "bad JSON at offset"},
  };
  for (const RefusedCase& refused : cases) {
    // Each case gets its own script: the refused line, then a valid line that answers IDCANCEL.
    UseScript(refused.line + "\n{\"answer\": 2}\n");
    EXPECT_EQ(MessageBox(0, "Out of memory", "c", MB_OKCANCEL), IDOK) << refused.line;
    EXPECT_EQ(MessageBox(0, "Out of memory", "c", MB_OKCANCEL), IDCANCEL) << refused.line;
  }
  const std::vector<JsonValue> log = ReadLog();
  ASSERT_EQ(log.size(), 2 * cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // Even entries are the refused lines; the odd entry after each is its following valid line.
    const JsonValue& entry = log[2 * i];
    ASSERT_NE(entry.Find("mismatch"), nullptr) << cases[i].line;
    EXPECT_NE(entry.Find("mismatch")->text.find(cases[i].mismatch), std::string::npos)
        << entry.Find("mismatch")->text;
    EXPECT_FALSE(entry.Find("scripted")->boolean);
    EXPECT_EQ(entry.Find("script_line")->AsInt32(), 1);
    EXPECT_EQ(log[2 * i + 1].Find("script_line")->AsInt32(), 2);
    EXPECT_TRUE(log[2 * i + 1].Find("scripted")->boolean);
  }
}

TEST_F(ScriptHostTest, DialogAcceptsCloseAndChecksItsOwnTexts) {
  UseScript(
      "{\"expect\": \"Download Reminder\", \"answer\": 2}\n"  // the title; closing the dialog
      "{\"expect\": \"view them now\", \"button\": 7}\n"      // a text of the dialog
      "{\"button\": 4}\n");                                   // not a button of it
  EXPECT_EQ(ShowDialog(ReminderDialog()).button, IDCANCEL);
  EXPECT_EQ(ShowDialog(ReminderDialog()).button, IDNO);
  // Button 4 is refused, so the default IDYES answers.
  EXPECT_EQ(ShowDialog(ReminderDialog()).button, IDYES);
  const std::vector<JsonValue> log = ReadLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].Find("mismatch")->text, "the answer is not one of the buttons");
}

TEST_F(ScriptHostTest, DialogLogsWhereItsButtonsSit) {
  // An empty script still selects the script host, so each dialog is answered by its default and
  // logged.
  UseScript("");
  // Each row setting paired with the name expected in the log's button_row.
  const std::pair<DialogButtonRow, std::string> rows[] = {{DialogButtonRow::kRight, "right"},
                                                          {DialogButtonRow::kCentred, "centred"}};
  for (const auto& [row, name] : rows) {
    DialogRequest request = ReminderDialog();
    request.buttonRow = row;
    ShowDialog(request);
  }
  const std::vector<JsonValue> log = ReadLog();
  ASSERT_EQ(log.size(), 2u);
  for (size_t i = 0; i < log.size(); ++i) {
    ASSERT_NE(log[i].Find("button_row"), nullptr);
    EXPECT_EQ(log[i].Find("button_row")->text, rows[i].second);
  }
}

TEST_F(ScriptHostTest, MissingScriptAnswersDefaultsAndSaysWhy) {
  ::setenv("FRESHLINE_UI", ("script:" + Root() + "/no-such.script").c_str(), 1);
  // MB_DEFBUTTON2 of MB_YESNO makes No the default that answers when the script cannot be read.
  EXPECT_EQ(MessageBox(0, "text", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
  const std::vector<JsonValue> log = ReadLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].Find("mismatch")->text.find("cannot read the script"), std::string::npos);
}

TEST_F(ScriptHostTest, LogKeepsEveryTextExactly) {
  UseScript("");
  // The text mixes characters that JSON must escape, raw control bytes, DEL and multibyte UTF-8.
  const std::string text =
      "quote \" backslash \\ slash / newline \n return \r tab \t bell \x07 unit \x1f del \x7f "
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end";
  const std::string caption = "\"c:\\Program Files\\\"";
  MessageBox(0, text, caption, MB_OK);
  const std::string raw = ReadRootFile("logs/ui.log");
  // Control characters must appear escaped, so the raw file holds no tab or bell byte, and its
  // only newline ends the single entry.
  EXPECT_EQ(raw.find('\t'), std::string::npos);
  EXPECT_EQ(raw.find('\x07'), std::string::npos);
  EXPECT_EQ(raw.find('\n'), raw.size() - 1);  // one line
  EXPECT_NE(raw.find(R"(quote \" backslash \\ slash / newline \n return \r tab \t bell \u0007)"),
            std::string::npos)
      << raw;
  // Multibyte UTF-8 is written as is, not escaped.
  EXPECT_NE(raw.find("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"), std::string::npos);
  const std::vector<JsonValue> log = ReadLog();
  ASSERT_EQ(log.size(), 1u);
  // Parsing the log gives back the exact text and caption.
  EXPECT_EQ(log[0].Find("text")->text, text);
  EXPECT_EQ(log[0].Find("caption")->text, caption);
}

TEST_F(ScriptHostTest, InvalidUtf8IsLoggedAsReplacementCharacters) {
  UseScript("");
  // The lone high bytes here are not valid UTF-8.
  MessageBox(0, "ANSI \xE9t\xE9", "c", MB_OK);
  const std::vector<JsonValue> log = ReadLog();
  ASSERT_EQ(log.size(), 1u);
  // Each invalid byte is logged as one replacement character, and the valid ASCII between them is
  // kept.
  EXPECT_EQ(log[0].Find("text")->text, "ANSI \xEF\xBF\xBDt\xEF\xBF\xBD");
}

// Shows UI_CHILD_BOXES message boxes with texts "<UI_CHILD_NAME> <n>". With UI_CHILD_GATE
// ("<read fd> <write fd>" of a pipe) it first waits until every writer has closed the pipe,
// so children started together show their boxes at the same time.
TEST(ScriptHostChild, DISABLED_ShowsBoxes) {
  // Runs only when started by StartChild, which sets UI_CHILD_BOXES and UI_CHILD_NAME first.
  const int count = std::atoi(std::getenv("UI_CHILD_BOXES"));
  const std::string name = std::getenv("UI_CHILD_NAME");
  if (const char* gate = std::getenv("UI_CHILD_GATE")) {
    int readEnd = -1, writeEnd = -1;
    // Reads both pipe descriptors that the parent placed in the environment.
    std::istringstream(gate) >> readEnd >> writeEnd;
    ::close(writeEnd);
    char byte;
    // Nothing is ever written to the pipe, so read returns end of file only once every copy of the
    // write end is closed. That means the parent's copy, this child's and the other child's.
    while (::read(readEnd, &byte, 1) > 0) {
    }
  }
  for (int i = 0; i < count; ++i) {
    // MB_YESNOCANCEL lets the script answer any of IDYES, IDNO or IDCANCEL.
    MessageBox(0, name + " " + std::to_string(i), "child", MB_YESNOCANCEL);
  }
}

// Sets the child variables in this process's environment before the child starts. It then reruns
// this test binary with a filter that picks only the disabled child test.
std::unique_ptr<testing::ChildProcess> StartChild(const std::string& name, int boxes) {
  ::setenv("UI_CHILD_NAME", name.c_str(), 1);
  ::setenv("UI_CHILD_BOXES", std::to_string(boxes).c_str(), 1);
  return std::make_unique<testing::ChildProcess>(
      ProgramPath(),
      std::vector<std::string>{"--gtest_also_run_disabled_tests",
                               "--gtest_filter=ScriptHostChild.DISABLED_ShowsBoxes"});
}

TEST_F(ScriptHostTest, ProcessesTakeTurnsOnOneScript) {
  UseScript("{\"answer\": 7}\n{\"answer\": 2}\n{\"answer\": 6}\n");
  EXPECT_EQ(MessageBox(0, "parent 0", "parent", MB_YESNOCANCEL), IDNO);
  // Wait answers the child's exit status; 0 means the child's test passed.
  EXPECT_EQ(StartChild("child", 1)->Wait(), 0);
  EXPECT_EQ(MessageBox(0, "parent 1", "parent", MB_YESNOCANCEL), IDYES);
  const std::vector<JsonValue> log = ReadLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].Find("text")->text, "child 0");
  EXPECT_EQ(log[1].Find("answer")->AsInt32(), IDCANCEL);
  EXPECT_NE(log[1].Find("pid")->AsInt32(), ::getpid());
  EXPECT_EQ(log[2].Find("script_line")->AsInt32(), 3);
}

TEST_F(ScriptHostTest, ConcurrentProcessesUseEveryLineOnceInLogOrder) {
  // Two children of 300 boxes each use exactly the 600 script lines.
  constexpr int kBoxesPerChild = 300;
  const std::vector<int32_t> answers = {IDYES, IDNO, IDCANCEL};
  std::string script;
  for (int i = 0; i < 2 * kBoxesPerChild; ++i) {
    // The answers cycle through three values, so line i + 1 answers answers[i % 3]. For example,
    // the fifth line (i = 4) answers IDNO.
    script += "{\"answer\": " + std::to_string(answers[i % 3]) + "}\n";
  }
  // The trailing blank lines are skipped and answer nothing, so the log still has exactly 600
  // entries.
  UseScript(script + "\n\n");
  int gate[2];
  // A plain pipe descriptor has no close-on-exec flag, so both children inherit its ends.
  ASSERT_EQ(::pipe(gate), 0);
  ::setenv("UI_CHILD_GATE", (std::to_string(gate[0]) + " " + std::to_string(gate[1])).c_str(), 1);
  auto first = StartChild("first", kBoxesPerChild);
  auto second = StartChild("second", kBoxesPerChild);
  ::unsetenv("UI_CHILD_GATE");
  ::close(gate[0]);
  ::close(gate[1]);  // opens the gate: both children start showing boxes
  EXPECT_EQ(first->Wait(), 0);
  EXPECT_EQ(second->Wait(), 0);

  const std::vector<JsonValue> log = ReadLog();
  ASSERT_EQ(log.size(), static_cast<size_t>(2 * kBoxesPerChild));
  // The log follows the script: entry i used line i + 1 and got its answer; each process
  // shows its boxes in its own order.
  std::vector<int32_t> lines, expectedLines, given, expectedAnswers;
  std::map<std::string, int> nextBox;
  size_t outOfOrder = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    // value_or(0) turns a missing value into 0, which shows up as a vector mismatch instead of a
    // crash.
    lines.push_back(log[i].Find("script_line")->AsInt32().value_or(0));
    expectedLines.push_back(static_cast<int32_t>(i + 1));
    given.push_back(log[i].Find("answer")->AsInt32().value_or(0));
    expectedAnswers.push_back(answers[i % 3]);
    const std::string& text = log[i].Find("text")->text;
    // The child's name is the text before the first space: "first" or "second".
    const std::string name = text.substr(0, text.find(' '));
    // nextBox counts the boxes seen from each child. For example, the third entry from "second"
    // must read "second 2".
    if (text != name + " " + std::to_string(nextBox[name]++)) ++outOfOrder;
  }
  // Comparing whole vectors gives one failure with both sequences, rather than one failure per
  // entry.
  EXPECT_EQ(lines, expectedLines);
  EXPECT_EQ(given, expectedAnswers);
  EXPECT_EQ(outOfOrder, 0u);
  EXPECT_EQ(nextBox["first"], kBoxesPerChild);
  EXPECT_EQ(nextBox["second"], kBoxesPerChild);
}

}  // namespace
}  // namespace platform
