/*
 * Checks that clipboard text round-trips unchanged, both from the GUI thread and from a worker
 * thread whose calls go through the GUI thread's running loop.
 */
#include "platform/qt/clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/msgloop.h"
#include "platform/qt/tests/qt_test_support.h"

namespace platform::qt::testing {
namespace {

// Covers non-ASCII text, CRLF line ends and the empty string.
const std::string kTexts[] = {"plain", "Zeile mit Ümlauten ✓", "two\r\nlines\r\n", ""};

TEST(ClipboardTest, TextComesBackAsPut) {
  for (const std::string& text : kTexts) {
    ASSERT_TRUE(SetClipboardText(text));
    EXPECT_EQ(GetClipboardText(), text);
  }
}

TEST(ClipboardTest, WorkerThreadReachesTheClipboardThroughTheGuiThread) {
  const uint32_t guiThread = MessageLoop::CurrentThreadId();
  std::string readBack;
  std::thread worker([&readBack, guiThread] {
    if (SetClipboardText(kTexts[1])) readBack = GetClipboardText();
    PostThreadMessage(guiThread, WM_QUIT, 0, 0);
  });
  // The worker's calls need this loop to be running; the WM_QUIT it posts last ends the loop with
  // exit code 0.
  const int exitCode = RunGuarded();
  worker.join();
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(readBack, kTexts[1]);
  EXPECT_EQ(GetClipboardText(), kTexts[1]);
}

}  // namespace
}  // namespace platform::qt::testing
