// The window functions of msgloop.h: windows of this process through the WindowTable, the
// others through the root's listing (WindowRegistry), posts through the owner's queue or
// the MessageSender.
#include <algorithm>

#include "platform/clock/clock.h"
#include "platform/msgloop/end_session.h"
#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/message_queue.h"
#include "platform/msgloop/message_sender.h"
#include "platform/msgloop/msgloop.h"
#include "platform/msgloop/window_registry.h"
#include "platform/msgloop/window_table.h"
#include "platform/paths/paths.h"

namespace platform {
namespace {

// A handle may be taken under another root by a window of this process (tests use several
// roots in one process); a few more handles are tried then.
constexpr int kHandleAttempts = 16;

std::shared_ptr<LocalWindow> FindLocal(HWND hwnd) {
  // Handle 0 is never a window, and the lookup only finds windows created under the current host
  // root.
  return hwnd == 0 ? nullptr : WindowTable::Instance().Find(hwnd, HostRoot());
}

bool OwnedByCaller(const LocalWindow& window) {
  return window.ownerThreadId == MessageLoop::CurrentThreadId();
}

intptr_t CallProcedure(const LocalWindow& window, uint32_t message, uintptr_t wParam,
                       intptr_t lParam) {
  // Without a procedure DefWindowProc answers, which destroys the window on WM_CLOSE.
  if (window.procedure) return window.procedure(window.hwnd, message, wParam, lParam);
  return DefWindowProc(window.hwnd, message, wParam, lParam);
}

// Changes the state under the window's lock and publishes it.
template <typename Change>
void UpdateWindow(LocalWindow& window, Change change) {
  // The lock is held while publishing, so the listed entry always reflects one complete change,
  // and concurrent changes are listed in the order they were made.
  std::lock_guard<std::mutex> lock(window.m_stateLock);
  change(window);
  WindowRegistry(window.root).Update(window.hwnd, window.EntryLocked());
}

void ApplyShowCommand(int32_t command, LocalWindow& window) {
  switch (command) {
    case SW_HIDE:
      window.visible = false;
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      window.visible = true;
      window.minimized = true;
      break;
    case SW_SHOWNORMAL:
    // Maximizing is treated as restoring: the window becomes visible and not minimized.
    case SW_SHOWMAXIMIZED:
    case SW_RESTORE:
      window.visible = true;
      window.minimized = false;
      break;
    // These commands only show the window; minimized stays as it was.
    default:  // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE, SW_SHOWDEFAULT and unknown commands
      window.visible = true;
      break;
  }
}

WindowInfo InfoFromEntry(HWND hwnd, const WindowEntry& entry) {
  return WindowInfo{hwnd,        entry.processId, entry.threadId, entry.className,
                    entry.title, entry.visible,   entry.minimized};
}

int CopyText(const std::string& text, char* buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  // At most maxCount - 1 bytes plus a terminator are written. For title "Hello" and maxCount 3 the
  // buffer gets "He" and 2 is returned.
  const size_t count = std::min(text.size(), static_cast<size_t>(maxCount - 1));
  text.copy(buffer, count);
  buffer[count] = '\0';
  return static_cast<int>(count);
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part, TitleMatch match) {
  // Only ASCII letters are folded, and an empty `part` matches every title.
  const std::string lowerText = ToLowerAscii(text);
  const std::string lowerPart = ToLowerAscii(part);
  return match == TitleMatch::kBeginsWith ? lowerText.starts_with(lowerPart)
                                          : lowerText.find(lowerPart) != std::string::npos;
}

}  // namespace

HWND CreateWindow(std::string_view className, std::string_view title, bool visible,
                  WindowProcedure procedure) {
  // A class name that would be cut could not be found by its full name, so it is refused; an
  // over-long title is only cut.
  if (className.empty() || className.size() > kMaxWindowTextLength) return 0;
  const std::string root = HostRoot();
  const WindowRegistry registry(root);
  MessageLoop& loop = MessageLoop::Current();
  // The listing directory and this thread's receiver must exist before a handle is taken, so
  // messages to a newly listed window can be delivered.
  if (!registry.EnsureDirectory() || !loop.EnsureReceiver(root)) return 0;

  auto window = std::make_shared<LocalWindow>();
  window->root = root;
  window->className = std::string(className);
  window->procedure = std::move(procedure);
  window->ownerThreadId = loop.ThreadId();
  window->ownerQueue = loop.Queue();
  window->title = std::string(title.substr(0, kMaxWindowTextLength));
  window->visible = visible;
  for (int attempt = 0; attempt < kHandleAttempts && window->hwnd == 0; ++attempt) {
    window->hwnd = registry.AllocateHandle();
    // A failed allocation ends creation; only a handle taken locally or one that fails to publish
    // is retried, up to kHandleAttempts times.
    if (window->hwnd == 0) return 0;
    // In the table before it is listed, so a message posted as soon as it is found arrives.
    if (!WindowTable::Instance().TryInsert(window)) {
      window->hwnd = 0;
      continue;
    }
    // An Update from another thread, which can now find the window in the table, waits until the
    // first entry is published.
    std::lock_guard<std::mutex> lock(window->m_stateLock);
    if (!registry.Publish(window->hwnd, window->EntryLocked())) {
      WindowTable::Instance().Remove(window->hwnd);
      window->hwnd = 0;
    }
  }
  if (window->hwnd == 0) return 0;
  WatchForEndOfSession();
  // Returning -1 from WM_CREATE destroys the window, which still gets WM_DESTROY, and creation
  // fails.
  if (CallProcedure(*window, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(window->hwnd);
    return 0;
  }
  return window->hwnd;
}

bool DestroyWindow(HWND hwnd) {
  std::shared_ptr<LocalWindow> window = FindLocal(hwnd);
  // Only the owner thread may destroy a window, and windows of other processes cannot be destroyed
  // from here.
  if (!window || !OwnedByCaller(*window)) return false;
  {
    std::lock_guard<std::mutex> lock(window->m_stateLock);
    // A second call, for instance from the procedure while it handles WM_DESTROY, finds the flag
    // set and returns false.
    if (window->destroying) return false;
    window->destroying = true;
  }
  // WM_DESTROY is sent while the window is still in the table and listed, so the procedure can
  // still use its handle.
  CallProcedure(*window, WM_DESTROY, 0, 0);
  WindowTable::Instance().Remove(hwnd);
  WindowRegistry(window->root).Remove(hwnd);
  MessageLoop::Current().ForgetWindow(hwnd);
  return true;
}

std::optional<WindowInfo> DescribeWindow(HWND hwnd) {
  if (hwnd == 0) return std::nullopt;
  // A window of this process is described from its current state under the lock; any other is read
  // from the listing, where a stale entry is removed on the way.
  if (std::shared_ptr<LocalWindow> window = FindLocal(hwnd)) {
    std::lock_guard<std::mutex> lock(window->m_stateLock);
    return InfoFromEntry(hwnd, window->EntryLocked());
  }
  std::optional<WindowEntry> entry = WindowRegistry(HostRoot()).ReadLive(hwnd);
  if (!entry) return std::nullopt;
  return InfoFromEntry(hwnd, *entry);
}

bool IsWindow(HWND hwnd) { return DescribeWindow(hwnd).has_value(); }

bool SetWindowText(HWND hwnd, std::string_view title) {
  std::shared_ptr<LocalWindow> window = FindLocal(hwnd);
  // Any thread of this process may retitle its windows, but a window of another process cannot be
  // retitled and gives false.
  if (!window) return false;
  UpdateWindow(*window, [title](LocalWindow& changed) {
    changed.title = std::string(title.substr(0, kMaxWindowTextLength));
  });
  return true;
}

int GetWindowText(HWND hwnd, char* buffer, int maxCount) {
  std::optional<WindowInfo> info = DescribeWindow(hwnd);
  // For an unknown window a given buffer still receives an empty string, and 0 is returned.
  return info ? CopyText(info->title, buffer, maxCount) : CopyText({}, buffer, maxCount);
}

int GetClassName(HWND hwnd, char* buffer, int maxCount) {
  std::optional<WindowInfo> info = DescribeWindow(hwnd);
  return info ? CopyText(info->className, buffer, maxCount) : CopyText({}, buffer, maxCount);
}

bool ShowWindow(HWND hwnd, int32_t command) {
  std::shared_ptr<LocalWindow> window = FindLocal(hwnd);
  if (window && OwnedByCaller(*window)) {
    bool wasVisible = false;
    bool visible = false;
    UpdateWindow(*window, [&](LocalWindow& changed) {
      wasVisible = changed.visible;
      ApplyShowCommand(command, changed);
      visible = changed.visible;
    });
    // WM_SHOWWINDOW is sent after the lock is released, so the procedure may call functions that
    // change the window.
    CallProcedure(*window, WM_SHOWWINDOW, visible ? 1 : 0, command);
    return wasVisible;
  }
  std::optional<WindowInfo> info = DescribeWindow(hwnd);
  if (!info) return false;
  // Another thread's or process's window changes only when its owner dispatches the request, so
  // the returned visibility is the one listed before the request.
  PostMessage(hwnd, kShowWindowRequest, static_cast<uintptr_t>(command), 0);
  return info->visible;
}

bool IsWindowVisible(HWND hwnd) {
  std::optional<WindowInfo> info = DescribeWindow(hwnd);
  return info && info->visible;
}

bool IsIconic(HWND hwnd) {
  std::optional<WindowInfo> info = DescribeWindow(hwnd);
  return info && info->minimized;
}

bool SetForegroundWindow(HWND hwnd) {
  std::shared_ptr<LocalWindow> window = FindLocal(hwnd);
  if (window && OwnedByCaller(*window)) {
    // The foreground is recorded in the listing, then the procedure receives WM_ACTIVATE; for
    // other windows, the owner does both when it dispatches the request.
    WindowRegistry(window->root).WriteForeground(hwnd);
    CallProcedure(*window, WM_ACTIVATE, WA_ACTIVE, 0);
    return true;
  }
  return IsWindow(hwnd) && PostMessage(hwnd, kForegroundRequest, 0, 0);
}

HWND GetForegroundWindow() {
  const HWND hwnd = WindowRegistry(HostRoot()).ReadForeground();
  // The recorded foreground is not checked for life, so a handle whose window is gone gives 0.
  return IsWindow(hwnd) ? hwnd : 0;
}

uint32_t GetWindowThreadProcessId(HWND hwnd, uint32_t* processId) {
  std::optional<WindowInfo> info = DescribeWindow(hwnd);
  // For an unknown window both the thread id and the process id come out 0.
  if (processId) *processId = info ? info->processId : 0;
  return info ? info->threadId : 0;
}

std::vector<WindowInfo> ListWindows() {
  std::vector<WindowInfo> windows;
  // The listing is newest first, so FindWindow and FindWindowByTitle return the newest match.
  for (const auto& [hwnd, entry] : WindowRegistry(HostRoot()).ListLive()) {
    windows.push_back(InfoFromEntry(hwnd, entry));
  }
  return windows;
}

HWND FindWindow(const char* className, const char* title) {
  for (const WindowInfo& window : ListWindows()) {
    // A null class name or title matches any window.
    if ((!className || EqualsIgnoreCase(window.className, className)) &&
        (!title || EqualsIgnoreCase(window.title, title))) {
      return window.hwnd;
    }
  }
  return 0;
}

HWND FindWindowByTitle(std::string_view text, TitleMatch match) {
  for (const WindowInfo& window : ListWindows()) {
    if (ContainsIgnoringCase(window.title, text, match)) return window.hwnd;
  }
  return 0;
}

bool EnumWindows(const std::function<bool(HWND)>& callback) {
  // The callback runs over a snapshot, so windows created or destroyed during the walk do not
  // change it; a false return stops the walk and is passed on.
  for (const WindowInfo& window : ListWindows()) {
    if (!callback(window.hwnd)) return false;
  }
  return true;
}

bool PostMessage(HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const MSG msg{hwnd, message, wParam, lParam, 0};
  // Handle 0 posts to the calling thread's own queue, and fails when the thread has no queue.
  if (hwnd == 0) return MessageLoop::Current().Queue() && MessageLoop::Current().Queue()->Post(msg);
  const std::string root = HostRoot();
  if (std::shared_ptr<LocalWindow> window = WindowTable::Instance().Find(hwnd, root)) {
    // A window of this process is posted straight to its owner's queue; any other handle is handed
    // to the MessageSender for the root.
    return window->ownerQueue->Post(msg);
  }
  return MessageSender::Instance().Post(root, msg);
}

void FlushPostedMessages() { MessageSender::Instance().FlushWaiting(); }

bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<MessageQueue> queue = MessageQueue::ForThread(threadId);
  // Thread messages carry handle 0 and fail when the thread has no queue.
  return queue && queue->Post(MSG{0, message, wParam, lParam, 0});
}

intptr_t SendMessage(HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<LocalWindow> window = FindLocal(hwnd);
  // There is no cross-thread or cross-process send: any call not made on the owner thread delivers
  // nothing and returns 0.
  if (!window || !OwnedByCaller(*window)) return 0;
  return CallProcedure(*window, message, wParam, lParam);
}

intptr_t DefWindowProc(HWND hwnd, uint32_t message, uintptr_t, intptr_t) {
  if (message == WM_CLOSE) DestroyWindow(hwnd);
  return 0;
}

bool GetMessage(MSG* msg) { return MessageLoop::Current().GetMessage(msg); }

bool PeekMessage(MSG* msg, uint32_t removeFlag) {
  return MessageLoop::Current().PeekMessage(msg, (removeFlag & PM_REMOVE) != 0);
}

bool TranslateMessage(const MSG*) { return false; }

intptr_t DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  // A nonzero lParam marks a timer with a callback. The callback is looked up again, so a message
  // from a timer killed since then is dropped, and the shared pointer keeps the callback alive if
  // it kills its own timer.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    if (auto callback = MessageLoop::Current().TimerCallback(msg->hwnd, msg->wParam)) {
      (*callback)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    }
    return 0;
  }
  // Messages reach only the queue of the window's owner, so the window is found by its
  // handle alone, without building the root's path for every message.
  std::shared_ptr<LocalWindow> window =
      WindowTable::Instance().FindOwned(msg->hwnd, MessageLoop::CurrentThreadId());
  if (!window) return 0;
  switch (msg->message) {
    // These requests arrive on the owner thread, so ShowWindow and SetForegroundWindow now take
    // their direct path instead of posting again.
    case kShowWindowRequest:
      ShowWindow(msg->hwnd, static_cast<int32_t>(msg->wParam));
      return 0;
    case kForegroundRequest:
      SetForegroundWindow(msg->hwnd);
      return 0;
    default:
      return CallProcedure(*window, msg->message, msg->wParam, msg->lParam);
  }
}

void PostQuitMessage(int exitCode) { MessageLoop::Current().PostQuitMessage(exitCode); }

uint32_t WaitMessage(uint32_t timeoutMilliseconds) {
  return MessageLoop::Current().WaitMessage(timeoutMilliseconds);
}

uintptr_t SetTimer(HWND hwnd, uintptr_t timerId, uint32_t milliseconds, TimerProc callback) {
  // A window timer may only be set on the window's owner thread; a thread timer belongs to the
  // calling thread's loop.
  if (hwnd != 0) {
    std::shared_ptr<LocalWindow> window = FindLocal(hwnd);
    if (!window || !OwnedByCaller(*window)) return 0;
  }
  return MessageLoop::Current().SetTimer(hwnd, timerId, milliseconds, std::move(callback));
}

bool KillTimer(HWND hwnd, uintptr_t timerId) {
  // Only the calling thread's timers can be killed; a timer of another thread gives false.
  return MessageLoop::Current().KillTimer(hwnd, timerId);
}

}  // namespace platform
