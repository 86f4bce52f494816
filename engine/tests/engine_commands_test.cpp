// The text commands that act on the engine window ("show", "clear", "copy") and the ones that
// only answer, through the real engine.
#include <gtest/gtest.h>

#include <string>

#include "engine/tests/engine_fixture.h"
#include "engine/veltra_application.h"
#include "platform/files/files.h"

namespace engine::testing {
namespace {

// Dispatch id of Cancel on "Sys.File"; canceling a URL that names no task answers 1, and at log
// level 1 it adds one error line to the log list.
constexpr int32_t kSysFileCancel = 1;
// The text that copy writes before the log lines; the tests compare whole files with it, so it
// must match the engine's text byte for byte.
const char kCopyHeader[] =
    "CClip::CopyToFile() - start!\n"
    "Timestamp = Tue Jul 27 16:23:51 2004\n"
    "sizeof(WPARAM) = 0x4\n"
    "sizeof(LPARAM) = 0x4\n";

class EngineCommandsTest : public EngineTest {};

TEST_F(EngineCommandsTest, ShowSetsTheWindowsVisibilityWhateverTheStoredSetting) {
  struct Step {
    const char* parameter;
    bool visible;
  };
  // As the steps expect, each parameter decides by itself: "1", "7", "-1" and "2x" show the
  // window, while "0", "no", "" and "x2" hide it.
  const Step steps[] = {{"1", true},  {"0", false}, {"7", true},  {"no", false},
                        {"-1", true}, {"", false},  {"2x", true}, {"x2", false}};
  // The stored setting only decides the visibility at start, which is checked before the steps
  // run.
  for (uint32_t storedShow : {0u, 1u}) {
    SCOPED_TRACE("fShow " + std::to_string(storedShow));
    SetSysSetting("fShow", storedShow);
    platform::RemoteObjectPtr engine = CreateEngine();
    ASSERT_TRUE(engine);
    const platform::HWND window = platform::FindWindow(kEngineWindowClass, nullptr);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(platform::IsWindowVisible(window), storedShow != 0);
    for (const Step& step : steps) {
      EXPECT_EQ(CallInt(engine, kCmd, {"show", step.parameter}), 1);
      EXPECT_EQ(platform::IsWindowVisible(window), step.visible) << "show " << step.parameter;
    }
    // Both the reference and the process go, so the next round starts a new engine that reads the
    // changed setting.
    engine.reset();
    CloseEngine();
  }
}

TEST_F(EngineCommandsTest, CopyWritesTheHeaderAndTheErrorLinesByteForByte) {
  struct Case {
    uint32_t logLevel;
    std::string expected;
  };
  // At level 0 the cancels leave only the header; at level 1 each cancel adds a line, numbered
  // from 0000 in call order.
  const Case cases[] = {
      {0, kCopyHeader},
      {1, std::string(kCopyHeader) + "0000 CTask::Cancel() bad request, name=ftp://unknown/a\n" +
              "0001 CTask::Cancel() bad request, name=ftp://unknown/b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("nLogLevel " + std::to_string(c.logLevel));
    SetSysSetting("nLogLevel", c.logLevel);
    platform::RemoteObjectPtr engine = CreateEngine();
    ASSERT_TRUE(engine);
    platform::RemoteObjectPtr file = SysObject(engine, "Sys.File");
    ASSERT_TRUE(file);
    EXPECT_EQ(CallInt(file, kSysFileCancel, {"ftp://unknown/a"}), 1);
    EXPECT_EQ(CallInt(file, kSysFileCancel, {"ftp://unknown/b"}), 1);
    // A file that is there already is emptied first.
    WriteRootFile("temp/log.txt", std::string(4000, 'o'));
    // The command name works in capitals, and the path is absolute inside the test's root.
    EXPECT_EQ(CallInt(engine, kCmd, {"COPY", Root() + "/temp/log.txt"}), 1);
    EXPECT_EQ(ReadRootFile("temp/log.txt"), c.expected);
    file.reset();
    engine.reset();
    CloseEngine();
  }
}

TEST_F(EngineCommandsTest, ClearEmptiesTheLogList) {
  SetSysSetting("nLogLevel", 1);
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::RemoteObjectPtr file = SysObject(engine, "Sys.File");
  ASSERT_TRUE(file);
  EXPECT_EQ(CallInt(file, kSysFileCancel, {"ftp://unknown/a"}), 1);
  // clear takes an empty parameter and answers 1.
  EXPECT_EQ(CallInt(engine, kCmd, {"clear", ""}), 1);
  EXPECT_EQ(CallInt(engine, kCmd, {"copy", Root() + "/temp/cleared.txt"}), 1);
  // After the clear only the header is copied.
  EXPECT_EQ(ReadRootFile("temp/cleared.txt"), kCopyHeader);
  // Lines after the clear count from 0 again.
  EXPECT_EQ(CallInt(file, kSysFileCancel, {"ftp://unknown/b"}), 1);
  EXPECT_EQ(CallInt(engine, kCmd, {"copy", Root() + "/temp/after.txt"}), 1);
  EXPECT_EQ(ReadRootFile("temp/after.txt"),
            std::string(kCopyHeader) + "0000 CTask::Cancel() bad request, name=ftp://unknown/b\n");
}

TEST_F(EngineCommandsTest, CopyIntoAMissingDirectoryAnswersOneAndWritesNothing) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  // copy answers 1 even when the file cannot be made, and it does not create the missing
  // directory.
  EXPECT_EQ(CallInt(engine, kCmd, {"copy", Root() + "/missing/log.txt"}), 1);
  platform::WIN32_FILE_ATTRIBUTE_DATA data;
  EXPECT_FALSE(platform::GetFileAttributesEx(Root() + "/missing", &data));
}

TEST_F(EngineCommandsTest, AnsweringCommandsAndTheStatusDialogLeaveTheEngineServing) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  // poll, Stats with any parameter, and copy with an empty path each answer 1.
  EXPECT_EQ(CallInt(engine, kCmd, {"poll", ""}), 1);
  EXPECT_EQ(CallInt(engine, kCmd, {"Stats", "anything"}), 1);
  EXPECT_EQ(CallInt(engine, kCmd, {"copy", ""}), 1);
  // The first call makes and shows the dialog, the next ones hide and show it.
  for (int call = 0; call < 3; ++call) EXPECT_EQ(CallInt(engine, kShowXfer, {0}), 0);
  // After these calls the engine still answers IsIdle with 0 and still finds its view window.
  EXPECT_EQ(CallInt(engine, kIsIdle, {}), 0);
  EXPECT_NE(CallInt(engine, kGetWndHandle, {"view"}), 0);
}

}  // namespace
}  // namespace engine::testing
