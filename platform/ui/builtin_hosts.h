// The UI hosts built into the layer: headless and scripted (ui.h describes both). They hold no
// state of their own (the scripted host keeps everything in files), so any thread may use
// them and a new one may be made for every call.
#pragma once

#include <string>
#include <utility>

#include "platform/ui/ui.h"

namespace platform {

// Prints each box and dialog to standard error and answers its default at once.
class HeadlessUiHost : public UiHost {
 public:
  int32_t ShowMessageBox(const MessageBoxRequest& box) override;
  DialogResult ShowDialog(const DialogRequest& request) override;
};

// Answers from the UI script at `scriptPath` and logs every box to <root>/logs/ui.log.
class ScriptUiHost : public UiHost {
 public:
  explicit ScriptUiHost(std::string scriptPath) : m_scriptPath(std::move(scriptPath)) {}

  int32_t ShowMessageBox(const MessageBoxRequest& box) override;
  DialogResult ShowDialog(const DialogRequest& request) override;

 private:
  std::string m_scriptPath;
};

// The base name of the running program ("VELTRA.EXE"), as the hosts report it.
std::string UiProgramName();

}  // namespace platform
