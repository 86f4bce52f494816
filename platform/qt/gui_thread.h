// RunOnGuiThread: runs a piece of work on the thread of the Qt application and answers its
// result, from any thread.
//
// On the GUI thread the work runs at once. From another thread it is queued to the GUI thread
// and the calling thread blocks until it has run (a blocking queued invocation), so the GUI
// thread must not itself be waiting for the caller. When the GUI thread drops the queued work
// without running it (the application ended first), or no application exists, the answer is
// `fallback`. The application must outlive the call: a program removes what calls this (the
// Qt UI host) before it destroys its application.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <utility>

namespace platform::qt {

template <typename Result, typename Work>
Result RunOnGuiThread(Work work, Result fallback) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return fallback;
  if (QThread::currentThread() == application->thread()) return work();
  Result result = std::move(fallback);
  QMetaObject::invokeMethod(
      application, [&result, &work] { result = work(); }, Qt::BlockingQueuedConnection);
  return result;
}

}  // namespace platform::qt
