// CTuWinThread: a one-job worker thread that runs a piece of work in the background and
// reports to windows by posted message.
//
// Prepare copies the job and makes a suspended worker at below-normal priority; Start lets
// it go; the work function runs once on the worker and polls StopRequested to end early.
// When the worker ends it posts the completion message to the completion window with
// wParam 10 and lParam one of the completion codes below. Stop asks the worker to end and
// waits for it up to a limit; a worker that does not end in time keeps running, the job's
// time-out function is called and Stop answers false.
//
// Thread: one owner thread prepares, starts and stops it (and destroys it); the work
// function runs on the worker thread, which only reads the job, signals events and posts.
// The owner must not destroy the object while the work function may still call it (after a
// Stop that answered false); destruction itself tries to stop the worker five times.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/msgloop/msgloop.h"
#include "platform/thread/thread.h"

namespace machver {

class CTuWinThread {
 public:
  // The completion codes, posted as lParam of the completion message.
  enum CompletionCode : int32_t {
    kWorkSucceeded = 0,
    kWorkFailed = 1,
    kStoppedBeforeStart = 2,
    kStartWaitFailed = 3,
  };
  // wParam of the completion message.
  static constexpr uintptr_t kCompletionNotice = 10;
  // What destruction and a new preparation allow an old worker to end.
  static constexpr uint32_t kStopLimitMs = 5000;
  static constexpr int kStopAttempts = 5;

  // Answers non-zero for success; takes the job's user value.
  using WorkFunction = std::function<int(void* userValue)>;
  using TimeOutFunction = std::function<void(void* userValue)>;

  struct Job {
    platform::HWND progressWindow = 0;    // 0: Notify posts nothing
    platform::HWND completionWindow = 0;  // 0: no completion message
    uint32_t progressMessage = 0;
    uint32_t completionMessage = 0;
    WorkFunction workFunction;        // empty: the work fails
    TimeOutFunction timeOutFunction;  // called by a Stop that timed out
    void* userValue = nullptr;
  };

  CTuWinThread() = default;
  ~CTuWinThread();
  CTuWinThread(const CTuWinThread&) = delete;
  CTuWinThread& operator=(const CTuWinThread&) = delete;

  // Stops an old worker first (kStopAttempts times kStopLimitMs); false when it still runs,
  // or when the events or the suspended worker cannot be made.
  bool Prepare(const Job& job);
  // Lets the prepared worker run; true also when it was started before, false without one.
  bool Start();
  // True when no worker runs any more (everything released); false when the worker did not
  // end within `limitMs` (the time-out function has been called). A worker that was never
  // started ends with kStoppedBeforeStart.
  bool Stop(uint32_t limitMs);
  // True when there is no worker or a stop was requested. Worker thread (the work function).
  bool StopRequested() const;
  // Posts the progress message with these parameters to the progress window, if there is
  // one. Worker thread (the work function) or owner thread.
  void Notify(uintptr_t wParam, intptr_t lParam) const;

 private:
  struct Shared;

  // Stops the worker up to kStopAttempts times; true when none runs afterwards.
  bool StopWithRetries();
  // The worker's body: waits to be released, runs the work unless a stop came first, reports
  // the completion code.
  static uint32_t RunWorker(const std::shared_ptr<const Shared>& shared);

  // What the worker reads; the worker holds it too, so it outlives a worker that ran on.
  std::shared_ptr<const Shared> m_shared;
  platform::HWORKER m_worker = nullptr;
  bool m_started = false;
};

}  // namespace machver
