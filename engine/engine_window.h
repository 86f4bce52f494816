// CEngineWindow: the engine window as the core sees it: its log list, the clipboard, the
// "Transfer Status" dialog and the lists that show the engine data. The program's user
// interface implements it (engine/window) and outlives the core's use of it.
#pragma once

#include <string>

#include "engine/log_list.h"

namespace engine {

class CEngineWindow {
 public:
  virtual ~CEngineWindow() = default;

  // Main thread, while the window exists.
  virtual CLogList& LogList() = 0;
  // Main thread: replaces the clipboard's content with plain text.
  virtual void SetClipboardText(const std::string& text) = 0;
  // Main thread: shows the "Transfer Status" dialog, made on first use; later calls hide it
  // when it is visible and show it when it is hidden.
  virtual void ShowXfer() = 0;
  // Any thread: a scan changed the engine data; the window shows the class list and the item
  // lines anew on the main thread.
  virtual void OnScanned() = 0;
};

}  // namespace engine
