// The text commands of the engine core (CVeltra Cmd).
#include <cstdlib>
#include <sstream>

#include "engine/clip.h"
#include "engine/e7_view.h"
#include "platform/paths/paths.h"
#include "platform/win_codes.h"

namespace engine {
namespace {

// "check" parameter: the class, then the index in the second word (0 when missing).
std::pair<std::string, int> ClassAndIndex(const std::string& parameter) {
  std::istringstream words(parameter);
  std::string className;
  std::string index;
  // "Fonts 3" gives ("Fonts", 3). A missing or non-numeric second word makes atoi return 0.
  words >> className >> index;
  return {className, std::atoi(index.c_str())};
}

}  // namespace

int32_t CE7View::DoCmd(const std::string& command, const std::string& parameter) {
  // Only the command word is lowered, and only ASCII letters; parameters keep their case.
  const std::string word = platform::ToLowerAscii(command);
  if (word == "check") {
    auto [className, index] = ClassAndIndex(parameter);
    std::optional<std::string> section = m_data.FindSection(className, index);
    // 1 only when the section exists and its version holds; an unknown class or index gives 0.
    return section && DoCheckUpToDate(*section) ? 1 : 0;
  }
  if (word == "ping") return DoPing(parameter);
  // These two are accepted and only report success.
  if (word == "poll" || word == "stats") return 1;
  if (word == "scan") {
    ScanVer();
    return 1;
  }
  if (word == "update") {
    DoUpdateSync(nullptr, nullptr);
    return 1;
  }
  if (word == "copy") {
    CopyLogList(parameter);
    return 1;
  }
  if (word == "clear") {
    m_ui->LogList().Clear();
    return 1;
  }
  if (word == "show") {
    // Any non-zero number shows the window; 0 or text that is not a number hides it.
    platform::ShowWindow(
        m_window, std::atoi(parameter.c_str()) != 0 ? platform::SW_SHOWNORMAL : platform::SW_HIDE);
    return 1;
  }
  if (word == "log.level") {
    SetLogLevel(std::atoi(parameter.c_str()));
    return 1;
  }
  if (word == "close") {
    // The close is posted, not sent, so the window closes only after DoCmd has returned 1 to its
    // caller.
    platform::PostMessage(m_window, platform::WM_CLOSE, 0, 0);
    return 1;
  }
  // An unknown command gives 0, which lets callers tell it from an accepted one.
  return 0;
}

void CE7View::CopyLogList(const std::string& path) {
  // The entries are taken as a copy, so formatting works on a fixed snapshot of the list.
  const std::vector<std::string> entries = m_ui->LogList().Entries();
  // An empty parameter means the clipboard; any other text is used as the file's path.
  if (path.empty()) {
    m_ui->SetClipboardText(CClip::ClipboardText(entries));
  } else {
    CClip::CopyToFile(path, entries);
  }
}

}  // namespace engine
