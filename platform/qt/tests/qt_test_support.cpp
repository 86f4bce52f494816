/*
 * Helpers that run the Qt application in guarded spans and drive a test window. RunGuarded wraps
 * RunQtApplication with a 60-second single-shot timer that exits with kGuardExit. RunUntil and
 * WhenModalShown add polling timers that act within the loop that RunGuarded runs. QtLoopTest owns
 * a window whose procedure forwards each message to the handler last set with OnMessage.
 */
#include "platform/qt/tests/qt_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <chrono>

#include "platform/qt/qt_application.h"
#include "platform/qt/screenshot.h"
#include "platform/testing/child_process.h"

namespace platform::qt::testing {

// The guard lives on this frame, so it is destroyed when the run returns and never fires into a
// later run.
int RunGuarded() {
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(kGuardExit); });
  guard.start(std::chrono::seconds(60));
  return RunQtApplication(*QCoreApplication::instance());
}

// Polls every 2 ms and exits with 0 once done answers true. Any other exit code, including
// kGuardExit or a non-zero quit code, yields false.
bool RunUntil(std::function<bool()> done) {
  QTimer poller;
  QObject::connect(&poller, &QTimer::timeout, [&done] {
    if (done()) QCoreApplication::exit(0);
  });
  poller.start(std::chrono::milliseconds(2));
  return RunGuarded() == 0;
}

// Waits for a modal widget that both exists and is visible. It stops itself before calling act, so
// act runs once even if it spins a nested loop.
void WhenModalShown(std::function<void(QWidget* modal)> act) {
  // The watcher belongs to the application and deletes itself once it has acted.
  auto* watcher = new QTimer(QCoreApplication::instance());
  QObject::connect(watcher, &QTimer::timeout, watcher, [watcher, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    watcher->stop();
    // deleteLater defers the deletion, so the timer is not destroyed while its own slot is still
    // running.
    watcher->deleteLater();
    act(modal);
  });
  watcher->start(std::chrono::milliseconds(5));
}

std::string ArtifactPath(const std::string& relative) {
  return std::string(FRESHLINE_ARTIFACTS_DIR) + "/" + relative;
}

void ExpectScreenshot(QWidget* widget, const std::string& relative) {
  const std::string path = ArtifactPath(relative);
  ASSERT_TRUE(SaveScreenshot(*widget, path)) << path;
  // The saved file is read back, and its picture must match the widget's size.
  EXPECT_EQ(QImage(QString::fromStdString(path)).size(), widget->size()) << path;
}

bool RunTool(const std::string& program, const std::vector<std::string>& arguments) {
  platform::testing::ChildProcess tool(program, arguments);
  // Succeeds only if the tool started and exited with 0 within 60 seconds.
  return tool.Started() && tool.WaitFor(std::chrono::seconds(60)) == 0;
}

void QtLoopTest::SetUp() {
  HostRootTest::SetUp();
  m_window = CreateWindow("qttestwindow", platform::testing::RandomName(), false,
                          [this](HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
                            // m_handler is read at each message, so OnMessage may be called after
                            // SetUp. DefWindowProc always supplies the result, whatever the
                            // handler does.
                            if (m_handler) m_handler(message, wParam, lParam);
                            return DefWindowProc(hwnd, message, wParam, lParam);
                          });
  ASSERT_NE(m_window, 0u);
}

void QtLoopTest::TearDown() {
  // The window is destroyed only when SetUp created it.
  if (m_window != 0) DestroyWindow(m_window);
  HostRootTest::TearDown();
}

}  // namespace platform::qt::testing
