// TimerSet: the timers of one thread behind one timerfd, armed for the earliest deadline.
// A due timer makes one WM_TIMER available (a timer that comes due again before its message
// is taken still gives one message) and then runs on from the moment it was due or, when
// the thread fell behind, from now: missed periods are not made up. Durations are the
// suite's time (FRESHLINE_TIME_SCALE applies). Lives on the owner thread; not thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "platform/msgloop/msgloop.h"

namespace platform {

class TimerSet {
 public:
  TimerSet();  // Valid() tells whether the timerfd could be made
  ~TimerSet();
  TimerSet(const TimerSet&) = delete;
  TimerSet& operator=(const TimerSet&) = delete;

  bool Valid() const { return m_fd >= 0; }
  int Descriptor() const { return m_fd; }

  // Starts or restarts a timer; see SetTimer for the rules of ids. Answers the id or 0.
  uintptr_t Set(HWND hwnd, uintptr_t timerId, uint32_t milliseconds, TimerProc callback);
  bool Kill(HWND hwnd, uintptr_t timerId);
  void KillWindowTimers(HWND hwnd);

  // Called when the descriptor is readable: marks the due timers and re-arms.
  void OnExpired();
  // The WM_TIMER of a due timer; `remove` clears its due mark.
  bool TakeDue(bool remove, MSG* msg);
  // The callback of a timer, or null when it has none or no longer exists. Shared, so a
  // callback may kill its own timer while it runs.
  std::shared_ptr<const TimerProc> Callback(HWND hwnd, uintptr_t timerId) const;

 private:
  using Clock = std::chrono::steady_clock;
  using Key = std::pair<HWND, uintptr_t>;
  struct Timer {
    std::chrono::nanoseconds period;
    Clock::time_point deadline;
    std::shared_ptr<const TimerProc> callback;
    bool due = false;
  };

  void Arm();

  int m_fd = -1;
  std::map<Key, Timer> m_timers;
  uintptr_t m_nextThreadTimerId = 1;
};

}  // namespace platform
