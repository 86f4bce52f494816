/*
 * Tests of the Qt application bridge, in three groups. The first checks when the offscreen
 * platform is chosen from the three environment values. The second covers how an XDG runtime
 * directory under the host root is provided, including a child run as a plain user. The third
 * covers the attached message loop under RunGuarded: quit codes, attaching twice, order of posts,
 * slicing of long queues and timers. Each loop test sets its handler with OnMessage before
 * anything is posted, then checks the exit code that the run returns.
 */
#include "platform/qt/qt_application.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/msgloop.h"
#include "platform/paths/paths.h"
#include "platform/qt/tests/qt_test_support.h"
#include "platform/testing/child_process.h"

namespace platform::qt::testing {
namespace {

// kNumbered carries its index in wParam; kLast ends the run once all numbered posts are queued
// before it.
constexpr uint32_t kNumbered = WM_APP + 20;
constexpr uint32_t kLast = WM_APP + 21;

TEST(OffscreenPlatformTest, OffscreenOnlyWithoutDisplayAndWithoutChosenPlatform) {
  struct Case {
    const char* display;
    const char* waylandDisplay;
    const char* qpaPlatform;
    bool offscreen;
  };
  // Offscreen is expected only when all three values are unset or empty; any one non-empty value
  // turns it off. For example, an empty display with "minimal" gives false.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, true}, {"", "", "", true},
      {":0", nullptr, nullptr, false},   {nullptr, "wayland-0", nullptr, false},
      {nullptr, nullptr, "xcb", false},  {"", nullptr, "minimal", false},
      {":1", "wayland-1", "", false},
  };
  for (const Case& c : cases) {
    // Unset values print as "(unset)" so that a failing null case can be told from an empty-string
    // case.
    EXPECT_EQ(NeedsOffscreenPlatform(c.display, c.waylandDisplay, c.qpaPlatform), c.offscreen)
        << (c.display ? c.display : "(unset)") << " / "
        << (c.waylandDisplay ? c.waylandDisplay : "(unset)") << " / "
        << (c.qpaPlatform ? c.qpaPlatform : "(unset)");
  }
}

// Runs with XDG_RUNTIME_DIR unset and puts the test process's value back afterwards.
class RuntimeDirectoryTest : public platform::testing::HostRootTest {
 protected:
  // The value is saved before unsetting so TearDown can restore it; m_saved stays empty when the
  // variable was unset.
  void SetUp() override {
    HostRootTest::SetUp();
    if (const char* value = std::getenv("XDG_RUNTIME_DIR")) m_saved = value;
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    if (m_saved) {
      ::setenv("XDG_RUNTIME_DIR", m_saved->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    HostRootTest::TearDown();
  }
  std::string Expected() const {
    // The directory is the effective user's account directory under Root() with /run/qt/runtime
    // appended.
    return AccountDirectory(Root(), static_cast<uint32_t>(::geteuid())) + "/run/qt/runtime";
  }

 private:
  std::optional<std::string> m_saved;
};

TEST_F(RuntimeDirectoryTest, ProgramWithoutOneGetsItsOwnUnderTheRoot) {
  ASSERT_TRUE(ProvideRuntimeDirectory());
  ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);
  EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), Expected());
  struct stat info {};
  ASSERT_EQ(::stat(Expected().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Masking with 0777 keeps only the permission bits, so the directory must be private to its
  // owner.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A later start finds it and uses it again.
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_TRUE(ProvideRuntimeDirectory());
  EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), Expected());
}

// A given value is kept as is, even for a path that does not exist. An existing directory opened
// to mode 0755 is refused, and the variable stays unset.
TEST_F(RuntimeDirectoryTest, AGivenDirectoryStaysAndAnOpenOneIsRefused) {
  ::setenv("XDG_RUNTIME_DIR", "/somewhere/given", 1);
  EXPECT_TRUE(ProvideRuntimeDirectory());
  EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), "/somewhere/given");

  ::unsetenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(EnsureDirectory(Expected()));
  ASSERT_EQ(::chmod(Expected().c_str(), 0755), 0);
  EXPECT_FALSE(ProvideRuntimeDirectory());
  EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
}

// Run as a plain user by APlainUserOnAMachineRootGetsItsOwn, on that test's root.
TEST(RuntimeDirectoryChild, DISABLED_ProvidesTheAccountsOwn) {
  ::unsetenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(ProvideRuntimeDirectory());
  EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")),
            AccountDirectory(HostRoot(), static_cast<uint32_t>(::geteuid())) + "/run/qt/runtime");
}

// The test is skipped where cross-account runs are unavailable. This same binary is run again as
// the plain user, filtered to the disabled child test; exit code 0 means the child's assertions
// passed.
TEST_F(RuntimeDirectoryTest, APlainUserOnAMachineRootGetsItsOwn) {
  const std::string unavailable = platform::testing::CrossAccountTestsUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  ASSERT_TRUE(EnsureHostLayout());  // as the superuser: the machine's run/ is not the user's
  platform::testing::ChildProcess child(
      ProgramPath(),
      {"--gtest_also_run_disabled_tests",
       "--gtest_filter=RuntimeDirectoryChild.DISABLED_ProvidesTheAccountsOwn"},
      platform::testing::kTestPlainUser);
  EXPECT_EQ(child.Wait(), 0);
}

using QtApplicationTest = QtLoopTest;

// The single-shot timer fires only once the loop runs. The loop is started again for each code,
// and the negative one also has to come back unchanged.
TEST_F(QtApplicationTest, PostQuitMessageEndsTheApplicationWithItsCode) {
  for (int code : {0, 1, 42, -3}) {
    QTimer::singleShot(0, [code] { PostQuitMessage(code); });
    EXPECT_EQ(RunGuarded(), code);
  }
}

TEST_F(QtApplicationTest, AttachingTwiceDispatchesEachMessageOnce) {
  // Both attaches happen before RunGuarded runs the application, yet each of the ten posts must
  // still be dispatched exactly once and in order.
  ASSERT_TRUE(AttachMessageLoop(*QCoreApplication::instance()));
  ASSERT_TRUE(AttachMessageLoop(*QCoreApplication::instance()));
  std::vector<uintptr_t> received;
  OnMessage([&](uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == kNumbered) received.push_back(wParam);
    if (message == kLast) PostQuitMessage(0);
  });
  for (uintptr_t i = 0; i < 10; ++i) ASSERT_TRUE(PostMessage(Window(), kNumbered, i, 0));
  ASSERT_TRUE(PostMessage(Window(), kLast, 0, 0));
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(received, (std::vector<uintptr_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(QtApplicationTest, MessagesOfAWorkerThreadArriveInOrder) {
  constexpr uintptr_t kCount = 3000;
  std::vector<uintptr_t> received;
  OnMessage([&](uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == kNumbered) received.push_back(wParam);
    if (message == kLast) PostQuitMessage(7);
  });
  // A failed PostMessage is retried after yielding, so a full queue delays posts instead of
  // dropping any. kLast goes after all 3000 of them.
  std::thread worker([window = Window()] {
    for (uintptr_t i = 0; i < kCount; ++i) {
      while (!PostMessage(window, kNumbered, i, 0)) std::this_thread::yield();
    }
    PostMessage(window, kLast, 0, 0);
  });
  const int exitCode = RunGuarded();
  // Joined only after the run; the worker's last act is posting kLast, so it has finished or is
  // about to.
  worker.join();
  EXPECT_EQ(exitCode, 7);
  ASSERT_EQ(received.size(), kCount);
  for (uintptr_t i = 0; i < kCount; ++i) ASSERT_EQ(received[i], i);
}

// A long queue is worked off in slices, so Qt's own events run before the last message.
TEST_F(QtApplicationTest, AFloodOfMessagesLeavesQtEventsTheirTurn) {
  // Four slices' worth of messages are queued before the zero timer is set. A count strictly
  // between 0 and kCount shows the timer ran after at least one slice and before the last message.
  constexpr size_t kCount = 4 * kMessagesPerSlice;
  size_t received = 0;
  OnMessage([&](uint32_t message, uintptr_t, intptr_t) {
    if (message == kNumbered && ++received == kCount) PostQuitMessage(0);
  });
  for (size_t i = 0; i < kCount; ++i) ASSERT_TRUE(PostMessage(Window(), kNumbered, i, 0));
  ASSERT_TRUE(AttachMessageLoop(*QCoreApplication::instance()));
  size_t receivedWhenQtRan = 0;
  QTimer::singleShot(0, [&] { receivedWhenQtRan = received; });
  EXPECT_EQ(RunGuarded(), 0);
  EXPECT_EQ(received, kCount);
  EXPECT_GT(receivedWhenQtRan, 0u);
  EXPECT_LT(receivedWhenQtRan, kCount);
}

// Tick counts are checked exactly: each timer is killed on its third tick, so no fourth can be
// counted.
TEST_F(QtApplicationTest, WindowAndThreadTimersFireUnderQt) {
  // Each timer stops itself after three ticks; the last of the six ends the run.
  int windowTicks = 0;
  int callbackTicks = 0;
  uintptr_t threadTimer = 0;
  auto quitWhenBothTicked = [&] {
    if (windowTicks == 3 && callbackTicks == 3) PostQuitMessage(4);
  };
  OnMessage([&](uint32_t message, uintptr_t wParam, intptr_t) {
    // Only timer id 9 is counted here; the thread timer reports through its callback, not through
    // this window.
    if (message != WM_TIMER || wParam != 9) return;
    if (++windowTicks == 3) KillTimer(Window(), 9);
    quitWhenBothTicked();
  });
  // A window timer returns the id it was given; the thread timer at 660 gets a non-zero id from
  // SetTimer, which it then needs for KillTimer.
  ASSERT_EQ(SetTimer(Window(), 9, 10), 9u);
  threadTimer = SetTimer(0, 0, 10, [&](HWND, uint32_t message, uintptr_t, uint32_t) {
    if (message == WM_TIMER && ++callbackTicks == 3) KillTimer(0, threadTimer);
    // Both paths check for quitting, so whichever timer reaches three ticks second posts code 4.
    quitWhenBothTicked();
  });
  ASSERT_NE(threadTimer, 0u);
  EXPECT_EQ(RunGuarded(), 4);
  EXPECT_EQ(windowTicks, 3);
  EXPECT_EQ(callbackTicks, 3);
}

}  // namespace
}  // namespace platform::qt::testing
