// MessageLoop: the message loop of one thread.
//
// Every thread that creates windows, takes messages or sets timers has one, made at first
// use (MessageLoop::Current()) and ended with the thread; the windows of a thread are
// removed when its loop ends. The loop waits on ONE epoll descriptor that watches:
//   - the thread's queue of posted messages and tasks (MessageQueue, woken by an eventfd),
//   - the thread's message sockets for other processes (one per host root it has windows in),
//   - the thread's timers (TimerSet, one timerfd),
//   - the descriptors other facilities add with AddWatch.
// A program with another loop (Qt) watches EpollDescriptor() for readability and then calls
// DispatchPending(), which does the same work as Run() without waiting.
//
// Order: posted messages in arrival order, then WM_QUIT, then WM_TIMER. Tasks run in their
// place among the posted messages, and watch callbacks run as their descriptors become
// ready, both inside GetMessage/PeekMessage/WaitMessage: everything happens on the loop's
// thread, one thing at a time, whether a nested loop (a modal wait) or the outer one runs.
//
// Thread rules: Current() and everything except PostTask act on the calling thread's own
// loop; PostTask is for any thread of the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/msgloop/msgloop.h"
#include "platform/msgloop/timer_set.h"

namespace platform {

class MessageQueue;
class MessageReceiver;

class MessageLoop {
 public:
  // Called on the loop's thread with the epoll events that were ready (EPOLLIN, ...).
  using WatchCallback = std::function<void(uint32_t readyEvents)>;

  // The calling thread's loop, made at the first call.
  static MessageLoop& Current();
  // The calling thread's id (the kernel's thread id), as windows and PostThreadMessage use it.
  static uint32_t CurrentThreadId();
  // Runs `task` on the loop of thread `threadId` of this process, in its place among the
  // messages posted to that thread. Any thread. False when that thread has no loop.
  static bool PostTask(uint32_t threadId, std::function<void()> task);

  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  uint32_t ThreadId() const { return m_threadId; }
  // Readable whenever the loop has work; for attaching the loop to another event loop.
  int EpollDescriptor() const { return m_epoll; }

  // Watches `fd` (level-triggered) for `events`; the callback runs on this thread while the
  // loop runs. One watch per descriptor; remove it before closing the descriptor. Calling
  // thread = loop thread only (other threads PostTask the call).
  bool AddWatch(int fd, uint32_t events, WatchCallback callback);
  bool RemoveWatch(int fd);

  // GetMessage, TranslateMessage and DispatchMessage until WM_QUIT; answers its exit code
  // (-1 when the loop cannot run).
  int Run();
  // Dispatches what is available without waiting; false when WM_QUIT came (its exit code
  // in `exitCode`).
  bool DispatchPending(int* exitCode);

  // The work behind GetMessage, PeekMessage, WaitMessage, PostQuitMessage, SetTimer and
  // KillTimer of msgloop.h, which call these on the current thread's loop.
  bool GetMessage(MSG* msg);
  bool PeekMessage(MSG* msg, bool remove);
  uint32_t WaitMessage(uint32_t timeoutMilliseconds);
  void PostQuitMessage(int exitCode);
  uintptr_t SetTimer(HWND hwnd, uintptr_t timerId, uint32_t milliseconds, TimerProc callback);
  bool KillTimer(HWND hwnd, uintptr_t timerId);

  // Used by the window functions: the thread's queue, its socket for `root` (made on
  // demand), the callback of a timer, and the clean-up of a destroyed window.
  const std::shared_ptr<MessageQueue>& Queue() const { return m_queue; }
  bool EnsureReceiver(const std::string& root);
  std::shared_ptr<const TimerProc> TimerCallback(HWND hwnd, uintptr_t timerId) const;
  void ForgetWindow(HWND hwnd);

 private:
  using Clock = std::chrono::steady_clock;
  enum class SourceKind { kQueue, kReceiver, kTimers, kWatch };
  struct Source {
    SourceKind kind;
    MessageReceiver* receiver = nullptr;
    std::shared_ptr<WatchCallback> callback;
  };

  MessageLoop();
  bool Valid() const;
  uint64_t AddSource(int fd, uint32_t events, Source source);
  // The next message, running tasks and watches on the way; waits until `deadline` (none:
  // no limit). False when the deadline passed first.
  bool Fetch(MSG* msg, bool remove, std::optional<Clock::time_point> deadline);
  // Waits for ready descriptors up to `timeout` (none: no limit) and handles them.
  void Poll(std::optional<Clock::duration> timeout);
  void Receive(MessageReceiver* receiver);

  const uint32_t m_threadId;
  int m_epoll = -1;
  std::shared_ptr<MessageQueue> m_queue;
  TimerSet m_timers;
  std::map<std::string, std::unique_ptr<MessageReceiver>> m_receivers;  // by root
  std::unordered_map<uint64_t, Source> m_sources;                       // by epoll tag
  std::unordered_map<int, uint64_t> m_watchTags;                        // by descriptor
  uint64_t m_nextTag = 1;
  bool m_quitPending = false;
  int m_quitCode = 0;
  unsigned m_takenSincePoll = 0;
  std::vector<MSG> m_received;
};

}  // namespace platform
