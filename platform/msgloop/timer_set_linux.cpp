/*
 * Keeps a thread's timers in a map keyed by window and id, with one timerfd armed at the earliest
 * deadline among them. The loop calls OnExpired when the descriptor is readable, which marks due
 * timers and moves their deadlines on. TakeDue then turns one due mark into a WM_TIMER, and
 * Callback hands over the shared callback for dispatch. Each change to the map ends in Arm, so the
 * descriptor always matches the current deadlines.
 */
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/clock/clock.h"
#include "platform/msgloop/timer_set.h"

namespace platform {
namespace {

// The shortest period, as for Windows timers: a shorter or zero one is raised to it.
constexpr uint32_t kMinimumPeriodMilliseconds = 10;

}  // namespace

TimerSet::TimerSet() { m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC); }

TimerSet::~TimerSet() {
  if (m_fd >= 0) ::close(m_fd);
}

uintptr_t TimerSet::Set(HWND hwnd, uintptr_t timerId, uint32_t milliseconds, TimerProc callback) {
  // A window timer needs a nonzero id, and a timer cannot be set at all without a timerfd.
  if (!Valid() || (hwnd != 0 && timerId == 0)) return 0;
  // A thread timer (hwnd 0) with id 0 or an unknown id gets a fresh id that skips 0 and every id
  // in use; a known id restarts that timer.
  if (hwnd == 0 && (timerId == 0 || !m_timers.contains(Key{0, timerId}))) {
    while (m_nextThreadTimerId == 0 || m_timers.contains(Key{0, m_nextThreadTimerId})) {
      ++m_nextThreadTimerId;
    }
    timerId = m_nextThreadTimerId++;
  }
  // A real period of at least a microsecond: a zero timerfd value would disarm it.
  const std::chrono::nanoseconds period = std::max<std::chrono::nanoseconds>(
      RealDuration(std::max(milliseconds, kMinimumPeriodMilliseconds)),
      std::chrono::microseconds(1));
  // Without a callback the timer has no shared callback, so its WM_TIMER carries lParam 0 and goes
  // to the window procedure.
  std::shared_ptr<const TimerProc> shared;
  if (callback) shared = std::make_shared<const TimerProc>(std::move(callback));
  // Replacing the entry clears any pending due mark, so a restarted timer drops a message not yet
  // taken.
  m_timers[Key{hwnd, timerId}] = Timer{period, Clock::now() + period, std::move(shared)};
  Arm();
  return timerId;
}

bool TimerSet::Kill(HWND hwnd, uintptr_t timerId) {
  // Re-arming after erasing disarms the descriptor once the last timer is gone.
  if (m_timers.erase(Key{hwnd, timerId}) == 0) return false;
  Arm();
  return true;
}

void TimerSet::KillWindowTimers(HWND hwnd) {
  std::erase_if(m_timers, [hwnd](const auto& timer) { return timer.first.first == hwnd; });
  Arm();
}

void TimerSet::OnExpired() {
  uint64_t expirations = 0;
  // Reading resets the timerfd's count so it stops being readable; the count itself is not used,
  // because deadlines are checked against the clock.
  [[maybe_unused]] ssize_t readBytes = ::read(m_fd, &expirations, sizeof expirations);
  const Clock::time_point now = Clock::now();
  for (auto& [key, timer] : m_timers) {
    if (timer.deadline > now) continue;
    timer.due = true;
    timer.deadline += timer.period;
    // Period 100 ms, deadline 1000, now 1050: next deadline 1100. Now 1250: 1100 is past, so it
    // becomes 1350 and the missed periods are dropped.
    if (timer.deadline <= now) timer.deadline = now + timer.period;
  }
  Arm();
}

bool TimerSet::TakeDue(bool remove, MSG* msg) {
  // Timers are visited in key order (window, then id), so the lowest due key is reported first;
  // without `remove` a peek leaves the mark set.
  for (auto& [key, timer] : m_timers) {
    if (!timer.due) continue;
    if (remove) timer.due = false;
    *msg = MSG{key.first, WM_TIMER, key.second, timer.callback ? 1 : 0, GetTickCount()};
    return true;
  }
  return false;
}

std::shared_ptr<const TimerProc> TimerSet::Callback(HWND hwnd, uintptr_t timerId) const {
  auto found = m_timers.find(Key{hwnd, timerId});
  return found == m_timers.end() ? nullptr : found->second.callback;
}

void TimerSet::Arm() {
  if (!Valid()) return;
  itimerspec value{};
  // With no timers the value stays all zero, which disarms the timerfd.
  if (!m_timers.empty()) {
    Clock::time_point earliest = Clock::time_point::max();
    for (const auto& [key, timer] : m_timers) earliest = std::min(earliest, timer.deadline);
    // The steady clock is CLOCK_MONOTONIC, so its time point is the timerfd's absolute time.
    const auto sinceEpoch = earliest.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    value.it_value.tv_sec = seconds.count();
    value.it_value.tv_nsec = (sinceEpoch - seconds).count();
    // An all-zero it_value would disarm the timerfd rather than fire it, so the smallest nonzero
    // time is used instead.
    if (value.it_value.tv_sec == 0 && value.it_value.tv_nsec == 0) value.it_value.tv_nsec = 1;
  }
  ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &value, nullptr);
}

}  // namespace platform
