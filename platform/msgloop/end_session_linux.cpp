#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/msgloop/end_session.h"
#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/message_sender.h"
#include "platform/msgloop/msgloop.h"
#include "platform/msgloop/window_table.h"

namespace platform {
namespace {

std::once_flag g_watchOnce;
// Written by the SIGTERM handler; set once, before the handler is installed.
int g_endOfSession = -1;

void OnTerminate(int) {
  const int savedErrno = errno;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(g_endOfSession, &one, sizeof one);
  errno = savedErrno;
}

// Tells the windows of the calling thread, all of them the query before any the end.
void EndSessionOfThread(uint32_t threadId) {
  const std::vector<HWND> windows = WindowTable::Instance().WindowsOfThread(threadId);
  for (HWND hwnd : windows) SendMessage(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
  for (HWND hwnd : windows) SendMessage(hwnd, WM_ENDSESSION, 1, ENDSESSION_LOGOFF);
}

// On the watching thread: every thread with windows tells its own; the last one to finish
// ends the process with the signal that started it (its handler was reset when it came).
void EndSession() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t got = ::read(g_endOfSession, &count, sizeof count);
  const uint32_t self = MessageLoop::CurrentThreadId();
  std::vector<uint32_t> others = WindowTable::Instance().OwnerThreads();
  std::erase(others, self);
  auto pending = std::make_shared<std::atomic<size_t>>(others.size() + 1);
  auto finish = [pending] {
    if (--*pending > 0) return;
    // What the windows posted on their way out leaves before the process does, as at exit.
    MessageSender::Instance().FlushAtExit();
    ::raise(SIGTERM);
  };
  for (uint32_t thread : others) {
    if (!MessageLoop::PostTask(thread, [thread, finish] {
          EndSessionOfThread(thread);
          finish();
        })) {
      finish();
    }
  }
  EndSessionOfThread(self);
  finish();
}

}  // namespace

void WatchForEndOfSession() {
  std::call_once(g_watchOnce, [] {
    struct sigaction current {};
    if (::sigaction(SIGTERM, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    g_endOfSession = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_endOfSession < 0) return;
    if (!MessageLoop::Current().AddWatch(g_endOfSession, EPOLLIN, [](uint32_t) { EndSession(); })) {
      return;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
  });
}

}  // namespace platform
