/*
 * Runs one thread's message loop on a single epoll descriptor whose sources carry tags that map
 * through m_sources to what Poll does with them. The constructor adds the queue's wake descriptor
 * and the timer descriptor, EnsureReceiver adds message receivers, and AddWatch adds callers'
 * descriptors. GetMessage, PeekMessage and WaitMessage all go through Fetch. Fetch takes from the
 * queue first, then a pending quit, then due timers, and only then waits in Poll. Fetch, Run,
 * WaitMessage, AddWatch and EnsureReceiver refuse on a loop whose epoll or queue could not be
 * made.
 */
#include <sys/epoll.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "platform/clock/clock.h"
#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/message_queue.h"
#include "platform/msgloop/message_receiver.h"
#include "platform/msgloop/window_table.h"

namespace platform {
namespace {

// Messages taken between two looks at the descriptors while the queue is never empty, so
// timers, watches and other processes are not starved by a busy queue.
constexpr unsigned kPollInterval = 64;
// Datagrams are read only while the queue is shorter than this; beyond it they wait in the
// socket and the senders' outboxes, where the queue limit applies.
constexpr size_t kReceiveThreshold = 4096;
// Ready descriptors beyond these 32 are not lost: sources are added without EPOLLET, so a later
// epoll call reports them again while they stay ready.
constexpr int kEventsPerPoll = 32;

}  // namespace

MessageLoop& MessageLoop::Current() {
  // Each thread's own loop, ended with the thread.
  thread_local std::unique_ptr<MessageLoop> loop(new MessageLoop());
  return *loop;
}

uint32_t MessageLoop::CurrentThreadId() {
  // Cached per thread, so gettid runs once per thread.
  thread_local const uint32_t threadId = static_cast<uint32_t>(::gettid());
  return threadId;
}

bool MessageLoop::PostTask(uint32_t threadId, std::function<void()> task) {
  std::shared_ptr<MessageQueue> queue = MessageQueue::ForThread(threadId);
  // False both when the thread has no queue and when its queue refuses the task.
  return queue && queue->PostTask(std::move(task));
}

MessageLoop::MessageLoop() : m_threadId(CurrentThreadId()) {
  m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
  m_queue = MessageQueue::Create(m_threadId);
  // On failure the constructor stops here and Valid() stays false; a timer set whose descriptor is
  // not valid is never watched.
  if (m_epoll < 0 || !m_queue) return;
  AddSource(m_queue->WakeDescriptor(), EPOLLIN, Source{SourceKind::kQueue, nullptr, nullptr});
  if (m_timers.Valid())
    AddSource(m_timers.Descriptor(), EPOLLIN, Source{SourceKind::kTimers, nullptr, nullptr});
}

MessageLoop::~MessageLoop() {
  // Windows go first and the queue closes, then the receivers are dropped; the epoll descriptor
  // closes last, after every source registered in it.
  WindowTable::Instance().RemoveThreadWindows(m_threadId);
  if (m_queue) m_queue->Close();
  m_receivers.clear();
  if (m_epoll >= 0) ::close(m_epoll);
}

bool MessageLoop::Valid() const { return m_epoll >= 0 && m_queue; }

uint64_t MessageLoop::AddSource(int fd, uint32_t events, Source source) {
  // Tags start at 1, so 0 can mean failure; a failed epoll_ctl uses up a tag but registers
  // nothing.
  const uint64_t tag = m_nextTag++;
  epoll_event event{};
  event.events = events;
  event.data.u64 = tag;
  if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) return 0;
  m_sources.emplace(tag, std::move(source));
  return tag;
}

bool MessageLoop::AddWatch(int fd, uint32_t events, WatchCallback callback) {
  assert(CurrentThreadId() == m_threadId);
  if (!Valid() || fd < 0 || !callback || m_watchTags.contains(fd)) return false;
  const uint64_t tag = AddSource(
      fd, events,
      Source{SourceKind::kWatch, nullptr, std::make_shared<WatchCallback>(std::move(callback))});
  if (tag == 0) return false;
  m_watchTags[fd] = tag;
  return true;
}

bool MessageLoop::RemoveWatch(int fd) {
  assert(CurrentThreadId() == m_threadId);
  auto found = m_watchTags.find(fd);
  if (found == m_watchTags.end()) return false;
  ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
  // Erasing the source makes Poll skip any event for this tag already fetched in the same round.
  m_sources.erase(found->second);
  m_watchTags.erase(found);
  return true;
}

bool MessageLoop::EnsureReceiver(const std::string& root) {
  if (!Valid()) return false;
  if (m_receivers.contains(root)) return true;
  std::unique_ptr<MessageReceiver> receiver = MessageReceiver::Bind(root, m_threadId);
  if (!receiver) return false;
  if (AddSource(receiver->Descriptor(), EPOLLIN,
                Source{SourceKind::kReceiver, receiver.get(), nullptr}) == 0) {
    return false;
  }
  m_receivers.emplace(root, std::move(receiver));
  return true;
}

int MessageLoop::Run() {
  if (!Valid()) return -1;
  MSG msg;
  while (GetMessage(&msg)) {
    platform::TranslateMessage(&msg);
    platform::DispatchMessage(&msg);
  }
  // A Fetch failure leaves wParam at -1, which Run answers.
  return static_cast<int>(msg.wParam);
}

bool MessageLoop::DispatchPending(int* exitCode) {
  MSG msg;
  while (PeekMessage(&msg, true)) {
    if (msg.message == WM_QUIT) {
      if (exitCode) *exitCode = static_cast<int>(msg.wParam);
      return false;
    }
    platform::TranslateMessage(&msg);
    platform::DispatchMessage(&msg);
  }
  return true;
}

bool MessageLoop::GetMessage(MSG* msg) {
  if (!Fetch(msg, true, std::nullopt)) {
    *msg = MSG{0, WM_QUIT, static_cast<uintptr_t>(-1), 0, GetTickCount()};
    return false;
  }
  return msg->message != WM_QUIT;
}

// The deadline is now, so Fetch polls the descriptors once without waiting and then gives up.
bool MessageLoop::PeekMessage(MSG* msg, bool remove) { return Fetch(msg, remove, Clock::now()); }

uint32_t MessageLoop::WaitMessage(uint32_t timeoutMilliseconds) {
  if (!Valid()) return WAIT_FAILED;
  std::optional<Clock::time_point> deadline;
  // remove is false, so the message that ends the wait stays for the next GetMessage or
  // PeekMessage.
  if (timeoutMilliseconds != INFINITE) deadline = Clock::now() + RealDuration(timeoutMilliseconds);
  MSG msg;
  return Fetch(&msg, false, deadline) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void MessageLoop::PostQuitMessage(int exitCode) {
  // Only recorded: Fetch hands WM_QUIT out once the queue is empty, ahead of due timers.
  m_quitPending = true;
  m_quitCode = exitCode;
}

uintptr_t MessageLoop::SetTimer(HWND hwnd, uintptr_t timerId, uint32_t milliseconds,
                                TimerProc callback) {
  return m_timers.Set(hwnd, timerId, milliseconds, std::move(callback));
}

bool MessageLoop::KillTimer(HWND hwnd, uintptr_t timerId) { return m_timers.Kill(hwnd, timerId); }

std::shared_ptr<const TimerProc> MessageLoop::TimerCallback(HWND hwnd, uintptr_t timerId) const {
  return m_timers.Callback(hwnd, timerId);
}

void MessageLoop::ForgetWindow(HWND hwnd) {
  m_timers.KillWindowTimers(hwnd);
  if (m_queue) m_queue->Purge(hwnd);
}

bool MessageLoop::Fetch(MSG* msg, bool remove, std::optional<Clock::time_point> deadline) {
  if (!Valid()) return false;
  bool polledAtDeadline = false;
  for (;;) {
    // With a queue that never empties, the 64th pass in a row polls without waiting; tasks count
    // as passes too.
    if (++m_takenSincePoll >= kPollInterval) {
      m_takenSincePoll = 0;
      Poll(Clock::duration::zero());
    }
    std::function<void()> task;
    switch (m_queue->Take(remove, msg, &task)) {
      case MessageQueue::Taken::kTask:
        task();
        continue;
      case MessageQueue::Taken::kMessage:
        return true;
      case MessageQueue::Taken::kNothing:
        break;
    }
    if (m_quitPending) {
      *msg = MSG{0, WM_QUIT, static_cast<uintptr_t>(m_quitCode), 0, GetTickCount()};
      // A peek without removal leaves the quit pending for the next call.
      if (remove) m_quitPending = false;
      return true;
    }
    if (m_timers.TakeDue(remove, msg)) return true;

    std::optional<Clock::duration> timeout;
    if (deadline) {
      // A deadline already past clamps to zero rather than a negative wait.
      timeout = std::max(Clock::duration::zero(), *deadline - Clock::now());
      // At the deadline, one last look at the descriptors decides.
      if (timeout->count() == 0) {
        // For PeekMessage, the first zero-timeout pass sets the flag and polls; if the queue, the
        // quit and the timers still give nothing, the second pass returns false.
        if (polledAtDeadline) return false;
        polledAtDeadline = true;
      }
    }
    // This poll looks at every descriptor, so the busy-queue count starts again.
    m_takenSincePoll = 0;
    Poll(timeout);
  }
}

void MessageLoop::Poll(std::optional<Clock::duration> timeout) {
  epoll_event events[kEventsPerPoll];
  int count;
  if (timeout) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*timeout);
    const timespec limit{seconds.count(),
                         static_cast<long>(std::chrono::nanoseconds(*timeout - seconds).count())};
    // epoll_pwait2 takes nanoseconds: 1.5 s becomes {1, 500000000}.
    count = ::epoll_pwait2(m_epoll, events, kEventsPerPoll, &limit, nullptr);
    if (count < 0 && errno == ENOSYS) {
      // A kernel before 5.11: whole milliseconds, rounded up so a wait never ends early.
      const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(*timeout);
      // For example, 1.2 ms waits 2 ms.
      count = ::epoll_wait(m_epoll, events, kEventsPerPoll, static_cast<int>(milliseconds.count()));
    }
  } else {
    count = ::epoll_wait(m_epoll, events, kEventsPerPoll, -1);
  }
  for (int i = 0; i < count; ++i) {
    auto found = m_sources.find(events[i].data.u64);
    if (found == m_sources.end()) continue;  // removed by an earlier callback of this round
    switch (found->second.kind) {
      case SourceKind::kQueue:
        // Clears the wake counter so the level-triggered descriptor stops reporting; the messages
        // themselves come out of the next Take in Fetch.
        m_queue->ConsumeWake();
        break;
      case SourceKind::kReceiver:
        Receive(found->second.receiver);
        break;
      case SourceKind::kTimers:
        m_timers.OnExpired();
        break;
      case SourceKind::kWatch: {
        // Held here: the callback may remove its own watch.
        std::shared_ptr<WatchCallback> callback = found->second.callback;
        (*callback)(events[i].events);
        break;
      }
    }
  }
}

void MessageLoop::Receive(MessageReceiver* receiver) {
  // Reading stops at 4096 queued messages; the unread datagrams keep the socket readable, so a
  // later Poll returns here.
  while (m_queue->Size() < kReceiveThreshold) {
    // A member reused each round, so its storage is kept between reads.
    m_received.clear();
    const size_t datagrams = receiver->Receive(&m_received);
    WindowTable::Instance().KeepOwned(m_threadId, receiver->Root(), &m_received);
    m_queue->AppendReceived(&m_received);
    // A short read emptied the socket; what comes later wakes the loop again.
    if (datagrams < MessageReceiver::kDatagramsPerReceive) return;
  }
}

}  // namespace platform
