// Choice of the UI host, the headless host and the hook for a GUI program's host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/paths/paths.h"
#include "platform/testing/child_process.h"
#include "platform/testing/host_root_fixture.h"
#include "platform/ui/ui.h"

namespace platform {
namespace {

// Sends standard error of this process, and of the children it starts meanwhile, to a file.
class StandardErrorCapture {
 public:
  // Flushes stderr so earlier buffered output reaches the old target, and saves that target with
  // dup. dup2 then puts the file on descriptor 2 without close-on-exec, so the children started
  // meanwhile write to it too. O_CLOEXEC applies only to the temporary descriptor, which is then
  // closed.
  explicit StandardErrorCapture(std::string path) : m_path(std::move(path)) {
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  // Restores stderr when Finish was not called.
  ~StandardErrorCapture() { Restore(); }

  // Ends the capture and answers what was written.
  std::string Finish() {
    // Restores stderr first, so the file is complete before it is read and later output returns to
    // the terminal.
    Restore();
    std::string text;
    if (FILE* file = std::fopen(m_path.c_str(), "rb")) {
      char block[4096];
      size_t length;
      while ((length = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, length);
      std::fclose(file);
    }
    return text;
  }

 private:
  void Restore() {
    // Setting m_saved to -1 below makes a second call do nothing, so Finish followed by the
    // destructor restores only once.
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    m_saved = -1;
  }

  std::string m_path;
  int m_saved = -1;
};

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one past each match, so overlapping matches count: "aa" occurs twice in
  // "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A host as a GUI program would install it: records what it is asked and answers fixed values.
class RecordingHost : public UiHost {
 public:
  int32_t ShowMessageBox(const MessageBoxRequest& box) override {
    boxes.push_back(box);
    // IDCANCEL is not what the headless host gives for the boxes these tests show, so the answer
    // tells which host ran.
    return IDCANCEL;
  }
  DialogResult ShowDialog(const DialogRequest& request) override {
    dialogs.push_back(request);
    // Button 1001 with Remind "1" differs from the default result, so the tests can tell this
    // host's answer from a default.
    return DialogResult{1001, {{"Remind", "1"}}};
  }

  std::vector<MessageBoxRequest> boxes;
  std::vector<DialogRequest> dialogs;
};

DialogRequest ReminderDialog() {
  DialogRequest request;
  request.id = 129;
  request.title = "Freshline";
  request.texts = {{"1000", "There are new upgrades."}};
  request.buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {1001, "Remind me"}};
  request.defaultButton = IDYES;
  request.fields = {{"Remind", "0"}, {"Name", "first"}};
  return request;
}

class UiHostTest : public testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    // Clears the runner's own display settings so they do not choose the host.
    for (const char* name : {"FRESHLINE_UI", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
  }
  void TearDown() override {
    // Removes the installed host so later tests start without one.
    InstallUiHost(nullptr);
    for (const char* name : {"FRESHLINE_UI", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
    HostRootTest::TearDown();
  }
  static void SetOrUnset(const char* name, const std::optional<std::string>& value) {
    // An empty optional unsets the variable; an empty string sets it empty, which HasDisplay
    // counts as no display.
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  std::string CapturePath() const { return Root() + "/stderr.txt"; }
};

TEST_F(UiHostTest, HeadlessPrintsTheBoxAndAnswersItsDefault) {
  ::setenv("FRESHLINE_UI", "headless", 1);
  StandardErrorCapture capture(CapturePath());
  const int32_t answer = MessageBox(0, "Replace the file?", "Freshline",
                                    MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION);
  EXPECT_EQ(answer, IDNO);
  EXPECT_EQ(capture.Finish(),
            "platform_ui_tests: message box \"Freshline\" (question)\nReplace the file?\n"
            "[Yes] [*No*] [Cancel] -> No\n");
}

TEST_F(UiHostTest, HeadlessDialogAnswersTheDefaultWithTheInitialFields) {
  ::setenv("FRESHLINE_UI", "headless", 1);
  StandardErrorCapture capture(CapturePath());
  // The headless host answers the default button with the initial field values.
  const DialogResult result = ShowDialog(ReminderDialog());
  EXPECT_EQ(result.button, IDYES);
  EXPECT_EQ(result.fields,
            (std::map<std::string, std::string>{{"Remind", "0"}, {"Name", "first"}}));
  EXPECT_EQ(capture.Finish(),
            "platform_ui_tests: dialog 129 \"Freshline\"\n1000: There are new upgrades.\n"
            "Remind = 0\nName = first\n[*Yes*] [No] [Remind me] -> Yes\n");
}

// An empty optional means the variable is unset.
struct ChoiceCase {
  std::optional<std::string> setting;
  std::optional<std::string> display;
  std::optional<std::string> waylandDisplay;
  bool installedHostAnswers;
};

TEST_F(UiHostTest, SettingAndDisplayChooseTheHost) {
  // Cases follow OnChosenHost. Nothing set, or empty displays, gives headless. Either display, or
  // "qt", gives the installed host. "headless" wins over a display. An empty setting acts like an
  // unset one when a display is present.
  const std::vector<ChoiceCase> cases = {
      {{}, {}, {}, false},  {{}, ":0", {}, true}, {{}, {}, "wayland-0", true},
      {{}, "", "", false},  {"qt", {}, {}, true}, {"headless", ":0", {}, false},
      {"", ":0", {}, true},
  };
  auto host = std::make_shared<RecordingHost>();
  InstallUiHost(host);
  // Keeps the headless output of these cases off the terminal.
  StandardErrorCapture capture(CapturePath());
  for (const ChoiceCase& choice : cases) {
    SetOrUnset("FRESHLINE_UI", choice.setting);
    SetOrUnset("DISPLAY", choice.display);
    SetOrUnset("WAYLAND_DISPLAY", choice.waylandDisplay);
    // Cleared so the size counts only this case's box.
    host->boxes.clear();
    const int32_t answer = MessageBox(0, "Continue?", "Freshline", MB_YESNO | MB_DEFBUTTON2);
    // The installed host answers IDCANCEL, while the headless host gives the default No.
    EXPECT_EQ(answer, choice.installedHostAnswers ? IDCANCEL : IDNO)
        << choice.setting.value_or("(unset)") << " " << choice.display.value_or("(unset)");
    EXPECT_EQ(host->boxes.size(), choice.installedHostAnswers ? 1u : 0u);
  }
}

TEST_F(UiHostTest, InstalledHostReceivesTheRequestsUnchanged) {
  ::setenv("FRESHLINE_UI", "qt", 1);
  auto host = std::make_shared<RecordingHost>();
  InstallUiHost(host);
  EXPECT_EQ(MessageBox(0x1234, "text", "caption", MB_OKCANCEL | MB_TOPMOST), IDCANCEL);
  const DialogResult result = ShowDialog(ReminderDialog());
  EXPECT_EQ(result.button, 1001);
  ASSERT_EQ(host->boxes.size(), 1u);
  EXPECT_EQ(host->boxes[0].ownerWindow, 0x1234u);
  EXPECT_EQ(host->boxes[0].text, "text");
  EXPECT_EQ(host->boxes[0].caption, "caption");
  EXPECT_EQ(host->boxes[0].type, MB_OKCANCEL | MB_TOPMOST);
  ASSERT_EQ(host->dialogs.size(), 1u);
  EXPECT_EQ(host->dialogs[0].id, 129);
  EXPECT_EQ(host->dialogs[0].fields, ReminderDialog().fields);
}

TEST_F(UiHostTest, ScriptSettingWinsOverAnInstalledHost) {
  WriteRootFile("answers.script", "{\"answer\": 6}\n");
  ::setenv("FRESHLINE_UI", ("script:" + Root() + "/answers.script").c_str(), 1);
  ::setenv("DISPLAY", ":0", 1);
  // The script prefix is checked first, so even with a display and an installed host the script
  // answers. The installed host gets nothing, and the log gets one line.
  auto host = std::make_shared<RecordingHost>();
  InstallUiHost(host);
  EXPECT_EQ(MessageBox(0, "Continue?", "Freshline", MB_YESNO), IDYES);
  EXPECT_TRUE(host->boxes.empty());
  EXPECT_EQ(CountOf(ReadRootFile("logs/ui.log"), "\n"), 1u);
}

// Shows two boxes in a fresh process, whose notes have not been printed yet.
TEST(UiHostChild, DISABLED_ShowsTwoBoxes) {
  // Running in a fresh process means its once-per-process note flags are still unset.
  EXPECT_EQ(MessageBox(0, "first box", "Freshline", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  EXPECT_EQ(MessageBox(0, "second box", "Freshline", MB_OK), IDOK);
}

TEST_F(UiHostTest, FallingBackToHeadlessIsSaidOncePerProcess) {
  // A bare "script:" names no file, so it counts as an unknown setting.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"qt", "no Qt UI host in this program; boxes are answered headless"},
      {"bogus", "unknown FRESHLINE_UI \"bogus\"; boxes are answered headless"},
      {"script:", "unknown FRESHLINE_UI \"script:\"; boxes are answered headless"},
  };
  for (const auto& [setting, note] : cases) {
    ::setenv("FRESHLINE_UI", setting.c_str(), 1);
    StandardErrorCapture capture(CapturePath());
    testing::ChildProcess child(
        ProgramPath(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=UiHostChild.DISABLED_ShowsTwoBoxes"});
    EXPECT_EQ(child.Wait(), 0) << setting;
    const std::string output = capture.Finish();
    // The note appears once although the child showed two boxes.
    EXPECT_EQ(CountOf(output, "platform_ui_tests: " + note + "\n"), 1u) << output;
    EXPECT_EQ(CountOf(output, "first box\n[OK] [*Cancel*] -> Cancel\n"), 1u) << output;
    EXPECT_EQ(CountOf(output, "second box\n[*OK*] -> OK\n"), 1u) << output;
  }
}

}  // namespace
}  // namespace platform
