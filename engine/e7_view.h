// CE7View: the engine core. It owns the settings and the engine data read from the local
// machine version file, and acts on the engine window through CEngineWindow; every automation
// object and every task reaches it through one process-wide pointer (Current()), which the
// engine sets when the view is made and clears when its window is destroyed. While the
// pointer is null the operations that need the core fail at once.
//
// Threads: made, shown and destroyed on the main thread; the item queries and ScanVer may
// also run on task threads (the engine data has its own lock). Current() hands out a shared
// reference, so a task that holds the core keeps it alive until it is done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine_settings.h"
#include "engine/engine_window.h"
#include "engine/transfer/task_notify.h"
#include "engine/transfer/transfer_layer.h"
#include "engine/ver_file_data.h"
#include "platform/msgloop/msgloop.h"

namespace engine {

// Result codes of the item tests.
constexpr int32_t CHECK_OK = 0;
constexpr int32_t CHECK_FAIL = 1;
constexpr int32_t CHECK_APPLIES = 0x00040101;
constexpr int32_t CHECK_NO_VERSION = 0x00040102;
constexpr int32_t CHECK_OS_EXCLUDED = 0x00040104;

class CE7View {
 public:
  explicit CE7View(CEngineSettings settings);
  CE7View(const CE7View&) = delete;
  CE7View& operator=(const CE7View&) = delete;

  // The process's core, or null. Any thread.
  static std::shared_ptr<CE7View> Current();
  // Main thread: installs (or, with null, clears) the process's core.
  static void SetCurrent(std::shared_ptr<CE7View> view);

  // Main thread, before the first showing: the platform window that clients find (and whose
  // show state the command "show" sets) and the window's parts the core acts on, which stay
  // for the core's whole life.
  void AttachWindow(platform::HWND window, CEngineWindow& ui) {
    m_window = window;
    m_ui = &ui;
  }
  platform::HWND ViewWindow() const { return m_window; }
  // Main thread: the first showing runs the start-up fetch ("fEnableUpdate") and scan
  // ("fEnableScan"); the destruction of the window writes the settings back.
  void OnInitialUpdate();
  void OnDestroy();

  CEngineSettings& Settings() { return m_settings; }
  CVerFileData& Data() { return m_data; }
  // The local machine version file: setting "sFileVer" in the Windows directory.
  const std::string& VerFilePath() const { return m_verFilePath; }
  // Scans the local machine version file and has the window show the result. Any thread.
  void ScanVer();
  void SetLogLevel(int level);
  // Main thread: the "Transfer Status" dialog (CVeltra ShowXfer).
  void ShowXfer() { m_ui->ShowXfer(); }

  // Item queries (item_checks.cpp).
  int32_t Check(const std::string& className, int index);
  int32_t CheckOS(const std::string& className, int index);
  int32_t CheckDepends(const std::string& className, int index, const std::string& keyName);
  // The expanded value of key in section (255 characters at most, one path macro).
  std::string ReadItemValue(const std::string& section, const std::string& key) const;
  // The section name followed by "^key=value" for every key in file order.
  std::string ItemExText(const std::string& section) const;
  // True when the section's "sVersion" holds on this machine.
  bool DoCheckUpToDate(const std::string& section) const;

  // A text command (command_processor.cpp); the result as the command gives it.
  int32_t DoCmd(const std::string& command, const std::string& parameter);
  // One ICMP echo to a host (ping_command.cpp): 1 when it was sent, answered or not.
  int32_t DoPing(const std::string& host);
  // The command "copy": the log list to the file `path`, or to the clipboard when it is empty.
  void CopyLogList(const std::string& path);

  // The file transfers (thread-safe; tasks call them on their threads).
  CTransferLayer& Transfer() { return m_transfer; }

  // Fetches the machine version file (machine_version_sync.cpp); non-zero on success.
  int32_t DoUpdateSync(PFN_NOTIFY hook, CTaskNotifyTarget* task);

 private:
  CEngineSettings m_settings;
  CVerFileData m_data;
  std::string m_verFilePath;
  // Fixed when the core is made; later changes of its sources count from the next start.
  std::string m_machineVersionAddress;
  platform::HWND m_window = 0;
  CEngineWindow* m_ui = nullptr;  // set once, before any thread but the main one uses the core
  CTransferLayer m_transfer;
};

}  // namespace engine
