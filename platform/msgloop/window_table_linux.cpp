/*
 * Implements the process-wide window table and builds a window's listing entry. The table maps
 * each handle to its window under m_windowsLock. Lookups return shared pointers, so a window
 * outlives its removal while a caller still holds it. RemoveThreadWindows takes a thread's windows
 * out of the map, then drops their entries from the listing of each window's root.
 */
#include <algorithm>

#include "platform/msgloop/window_registry.h"
#include "platform/msgloop/window_table.h"

namespace platform {

// Names the owner by process id and start time, which ReadLiveIn later checks to decide whether
// the entry is still live.
WindowEntry LocalWindow::EntryLocked() const {
  WindowEntry entry;
  entry.processId = OwnProcessId();
  entry.processStart = OwnProcessStartTime();
  entry.threadId = ownerThreadId;
  entry.visible = visible;
  entry.minimized = minimized;
  entry.className = className;
  entry.title = title;
  return entry;
}

WindowTable& WindowTable::Instance() {
  // One per process: every thread finds every window of the process here. Guarded by
  // m_windowsLock; initialised thread-safely.
  static WindowTable table;
  return table;
}

bool WindowTable::TryInsert(const std::shared_ptr<LocalWindow>& window) {
  std::lock_guard<std::mutex> lock(m_windowsLock);
  // emplace leaves an existing window in place and reports false, so a duplicate handle is
  // refused, not replaced.
  return m_windows.emplace(window->hwnd, window).second;
}

void WindowTable::Remove(HWND hwnd) {
  std::lock_guard<std::mutex> lock(m_windowsLock);
  m_windows.erase(hwnd);
}

std::shared_ptr<LocalWindow> WindowTable::Find(HWND hwnd, const std::string& root) const {
  std::lock_guard<std::mutex> lock(m_windowsLock);
  auto found = m_windows.find(hwnd);
  // A handle found under another root counts as not found.
  if (found == m_windows.end() || found->second->root != root) return nullptr;
  return found->second;
}

std::shared_ptr<LocalWindow> WindowTable::FindOwned(HWND hwnd, uint32_t threadId) const {
  std::lock_guard<std::mutex> lock(m_windowsLock);
  auto found = m_windows.find(hwnd);
  if (found == m_windows.end() || found->second->ownerThreadId != threadId) return nullptr;
  return found->second;
}

void WindowTable::RemoveThreadWindows(uint32_t threadId) {
  std::vector<std::shared_ptr<LocalWindow>> removed;
  {
    std::lock_guard<std::mutex> lock(m_windowsLock);
    for (auto it = m_windows.begin(); it != m_windows.end();) {
      if (it->second->ownerThreadId == threadId) {
        removed.push_back(it->second);
        it = m_windows.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Entries are removed after the table lock is released, so the file work does not hold up other
  // threads' lookups.
  for (const auto& window : removed) WindowRegistry(window->root).Remove(window->hwnd);
}

std::vector<uint32_t> WindowTable::OwnerThreads() const {
  std::vector<uint32_t> threads;
  std::lock_guard<std::mutex> lock(m_windowsLock);
  for (const auto& [hwnd, window] : m_windows) {
    if (std::find(threads.begin(), threads.end(), window->ownerThreadId) == threads.end()) {
      threads.push_back(window->ownerThreadId);
    }
  }
  return threads;
}

std::vector<HWND> WindowTable::WindowsOfThread(uint32_t threadId) const {
  std::vector<HWND> windows;
  std::lock_guard<std::mutex> lock(m_windowsLock);
  for (const auto& [hwnd, window] : m_windows) {
    if (window->ownerThreadId == threadId) windows.push_back(hwnd);
  }
  return windows;
}

void WindowTable::KeepOwned(uint32_t threadId, const std::string& root,
                            std::vector<MSG>* messages) const {
  std::lock_guard<std::mutex> lock(m_windowsLock);
  // A message is dropped when its window is unknown here, owned by another thread, or listed under
  // another root.
  std::erase_if(*messages, [&](const MSG& msg) {
    auto found = m_windows.find(msg.hwnd);
    return found == m_windows.end() || found->second->ownerThreadId != threadId ||
           found->second->root != root;
  });
}

}  // namespace platform
