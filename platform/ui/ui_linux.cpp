#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/paths/paths.h"
#include "platform/ui/builtin_hosts.h"
#include "platform/ui/ui.h"

namespace platform {
namespace {

// The host a GUI program installed. Any thread may show a box, so the pointer has a lock;
// a box takes its own reference and runs outside the lock.
std::mutex g_installedHostLock;
std::shared_ptr<UiHost> g_installedHost;  // guarded by g_installedHostLock

// Each note about the UI setting is printed once per process (atomic flags, no lock needed).
std::atomic<bool> g_notedNoQtHost{false};
std::atomic<bool> g_notedUnknownSetting{false};

void WriteToStandardError(const std::string& text) {
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

void NoteOnce(std::atomic<bool>* noted, const std::string& note) {
  if (!noted->exchange(true)) WriteToStandardError(UiProgramName() + ": " + note + "\n");
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

std::shared_ptr<UiHost> InstalledHost() {
  std::lock_guard<std::mutex> lock(g_installedHostLock);
  return g_installedHost;
}

// Runs `show` on the host FRESHLINE_UI chooses, read at every call like the host root.
template <typename Show>
auto OnChosenHost(Show show) {
  const char* value = std::getenv("FRESHLINE_UI");
  const std::string_view setting = value ? value : "";
  constexpr std::string_view kScriptPrefix = "script:";
  if (setting.starts_with(kScriptPrefix) && setting.size() > kScriptPrefix.size()) {
    ScriptUiHost host{std::string(setting.substr(kScriptPrefix.size()))};
    return show(host);
  }
  const bool wantsQt = setting == "qt" || (setting.empty() && HasDisplay());
  if (wantsQt) {
    if (std::shared_ptr<UiHost> host = InstalledHost()) return show(*host);
    NoteOnce(&g_notedNoQtHost, "no Qt UI host in this program; boxes are answered headless");
  } else if (!setting.empty() && setting != "headless") {
    NoteOnce(&g_notedUnknownSetting,
             "unknown FRESHLINE_UI \"" + std::string(setting) + "\"; boxes are answered headless");
  }
  HeadlessUiHost host;
  return show(host);
}

// The buttons of a box, the default one marked: "[*Yes*] [No] [Cancel]".
std::string ButtonRow(const std::vector<std::pair<int32_t, std::string>>& buttons,
                      int32_t defaultButton) {
  std::string row;
  for (const auto& [id, label] : buttons) {
    if (!row.empty()) row += ' ';
    row += id == defaultButton ? "[*" + label + "*]" : "[" + label + "]";
  }
  return row;
}

}  // namespace

std::string UiProgramName() {
  const std::string path = ProgramPath();
  return path.substr(FindLastSeparator(path) + 1);  // npos + 1 is 0: the whole path
}

DialogResult DefaultDialogResult(const DialogRequest& request) {
  return DialogResult{request.defaultButton, {request.fields.begin(), request.fields.end()}};
}

int32_t HeadlessUiHost::ShowMessageBox(const MessageBoxRequest& box) {
  const int32_t answer = MessageBoxDefaultButton(box.type);
  std::vector<std::pair<int32_t, std::string>> buttons;
  for (int32_t id : MessageBoxButtons(box.type)) buttons.emplace_back(id, MessageBoxButtonName(id));
  const std::string icon = MessageBoxIconName(box.type);
  // One write, so boxes of several threads or processes do not mix on the terminal.
  WriteToStandardError(UiProgramName() + ": message box \"" + box.caption + "\"" +
                       (icon.empty() ? "" : " (" + icon + ")") + "\n" + box.text + "\n" +
                       ButtonRow(buttons, answer) + " -> " + MessageBoxButtonName(answer) + "\n");
  return answer;
}

DialogResult HeadlessUiHost::ShowDialog(const DialogRequest& request) {
  const DialogResult result = DefaultDialogResult(request);
  std::string text =
      UiProgramName() + ": dialog " + std::to_string(request.id) + " \"" + request.title + "\"\n";
  for (const auto& [control, content] : request.texts) text += control + ": " + content + "\n";
  for (const auto& [name, value] : request.fields) text += name + " = " + value + "\n";
  std::vector<std::pair<int32_t, std::string>> buttons;
  std::string answerLabel = std::to_string(result.button);
  for (const DialogButton& button : request.buttons) {
    buttons.emplace_back(button.id, button.label);
    if (button.id == result.button) answerLabel = button.label;
  }
  WriteToStandardError(text + ButtonRow(buttons, result.button) + " -> " + answerLabel + "\n");
  return result;
}

void InstallUiHost(std::shared_ptr<UiHost> host) {
  std::lock_guard<std::mutex> lock(g_installedHostLock);
  g_installedHost = std::move(host);
}

int32_t MessageBox(uint32_t ownerWindow, const std::string& text, const std::string& caption,
                   uint32_t type) {
  const MessageBoxRequest box{ownerWindow, text, caption, type};
  return OnChosenHost([&](UiHost& host) { return host.ShowMessageBox(box); });
}

DialogResult ShowDialog(const DialogRequest& request) {
  return OnChosenHost([&](UiHost& host) { return host.ShowDialog(request); });
}

}  // namespace platform
