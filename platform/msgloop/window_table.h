// WindowTable: the windows of this process by handle, with what only the owner process
// knows (procedure, owner thread and its queue) and the show state and title it publishes
// in the root's listing. Any thread; the table has one lock and each window one more for
// its changing state, which is also held while its entry file is rewritten so the file
// always ends with the latest state.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/msgloop/msgloop.h"
#include "platform/msgloop/window_entry.h"

namespace platform {

class MessageQueue;

struct LocalWindow {
  HWND hwnd = 0;
  std::string root;  // the host root the window is listed under
  std::string className;
  WindowProcedure procedure;
  uint32_t ownerThreadId = 0;
  std::shared_ptr<MessageQueue> ownerQueue;

  std::mutex m_stateLock;  // guards the fields below and the rewriting of the entry
  std::string title;
  bool visible = false;
  bool minimized = false;
  bool destroying = false;

  // The listing entry of the current state; call with m_stateLock held.
  WindowEntry EntryLocked() const;
};

class WindowTable {
 public:
  static WindowTable& Instance();

  // False when a window of this process (under any root) has the handle already.
  bool TryInsert(const std::shared_ptr<LocalWindow>& window);
  void Remove(HWND hwnd);
  // The window with this handle under `root`, or null.
  std::shared_ptr<LocalWindow> Find(HWND hwnd, const std::string& root) const;
  // The window with this handle if thread `threadId` owns it, under whichever root; null
  // otherwise. (A handle is unique in the process, whatever the root.)
  std::shared_ptr<LocalWindow> FindOwned(HWND hwnd, uint32_t threadId) const;
  // Removes the windows of a thread whose loop ends, with their entries in the listing.
  void RemoveThreadWindows(uint32_t threadId);
  // The threads that own windows, and the windows of one thread, in no particular order.
  std::vector<uint32_t> OwnerThreads() const;
  std::vector<HWND> WindowsOfThread(uint32_t threadId) const;
  // Keeps only the messages for windows of `threadId` listed under `root`.
  void KeepOwned(uint32_t threadId, const std::string& root, std::vector<MSG>* messages) const;

 private:
  mutable std::mutex m_windowsLock;  // guards m_windows
  std::unordered_map<HWND, std::shared_ptr<LocalWindow>> m_windows;
};

}  // namespace platform
