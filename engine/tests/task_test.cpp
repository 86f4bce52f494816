// The task manager through the real engine: task list, names, notification delivery and
// cancellation. The clock runs at its real pace here, so a client has the tasks' 500 ms to
// register, as it has in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/tests/engine_fixture.h"
#include "platform/registry/registry.h"
#include "platform/win_codes.h"

namespace engine::testing {
namespace {

// Message number every event arrives under; ExpectEvents checks each message carries it.
constexpr int32_t kClientMessage = 0x8100;
constexpr uint32_t kWait = 10000;

class TaskTest : public EngineTest {
 protected:
  void SetUp() override {
    ::setenv("FRESHLINE_TIME_SCALE", "1", 1);
    EngineTest::SetUp();
    // The version file gives the class "u" that Exec and its Notify and Cancel are called with
    // below.
    WriteVerFile({"[exec.update]", "sClass=u", "sURL=http://127.0.0.1:9/x", "sFile=x"});
    // Machine version fetches go to a closed loopback port, never to the network.
    platform::RegistryKey sys;
    ASSERT_EQ(sys.Create(platform::HKEY_CURRENT_USER, "Software\\QUORVEL\\Veltra\\e7\\Sys"),
              platform::ERROR_SUCCESS);
    sys.SetString("sFileVerURL", "http://127.0.0.1:9/freshline/machinever.asp");
    m_engine = CreateEngine();
    ASSERT_TRUE(m_engine);
    m_cls = SysObject(m_engine, "Sys.Cls");
    m_file = SysObject(m_engine, "Sys.File");
    ASSERT_TRUE(m_cls && m_file);
  }
  // The objects taken from the engine are released before the engine itself, and all before the
  // base tears down.
  void TearDown() override {
    m_cls.reset();
    m_file.reset();
    m_engine.reset();
    EngineTest::TearDown();
  }
  int32_t Window() { return static_cast<int32_t>(ClientWindow()); }
  // GetStatus writes its text into the out argument and returns its code: (0, "task.file.status
  // N") while a download runs, (1, "Unknown") when the URL names no task.
  std::pair<int32_t, std::string> FileStatus(const std::string& url) {
    std::vector<platform::Variant> args{platform::Variant::Out(), url};
    platform::InvokeResult result = m_file->Invoke(kFileGetStatus, args);
    EXPECT_TRUE(result);
    return {result.value.I4(), args[0].String().Text()};
  }
  // Waits for as many messages as expected and compares each in order: message number, event code,
  // value.
  void ExpectEvents(const std::vector<std::pair<uint32_t, intptr_t>>& expected) {
    const std::vector<PostedMessage>& messages = WaitForMessages(expected.size(), kWait);
    ASSERT_EQ(messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(messages[i].message, static_cast<uint32_t>(kClientMessage));
      EXPECT_EQ(messages[i].wParam, expected[i].first) << "event " << i;
      EXPECT_EQ(messages[i].lParam, expected[i].second) << "event " << i;
    }
  }

  platform::RemoteObjectPtr m_engine;
  platform::RemoteObjectPtr m_cls;
  platform::RemoteObjectPtr m_file;
};

TEST_F(TaskTest, IsIdleAnswersOneOnlyWhileATaskRuns) {
  // IsIdle answers 0 with no task and 1 while Exec's task runs; after WaitIdle it is 0 again.
  EXPECT_EQ(CallInt(m_engine, kIsIdle, {}), 0);
  EXPECT_EQ(CallInt(m_cls, kExec, {"u", 0}), 0);
  EXPECT_EQ(CallInt(m_engine, kIsIdle, {}), 1);
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
  EXPECT_EQ(CallInt(m_engine, kIsIdle, {}), 0);
}

TEST_F(TaskTest, NotifyRightAfterExecReceivesEveryEvent) {
  // Before Exec no task has the name, so Notify answers 1; right after Exec it answers 0 and the
  // window receives both events.
  EXPECT_EQ(CallInt(m_cls, kExecNotify, {"u", 0, Window(), kClientMessage}), 1) << "no task yet";
  EXPECT_EQ(CallInt(m_cls, kExec, {"u", 0}), 0);
  EXPECT_EQ(CallInt(m_cls, kExecNotify, {"u", 0, Window(), kClientMessage}), 0);
  ExpectEvents({{0x4060, 0}, {0x4062, 0}});
}

TEST_F(TaskTest, CancelEndsTheTaskWithErrorTwo) {
  EXPECT_EQ(CallInt(m_cls, kExec, {"u", 0}), 0);
  EXPECT_EQ(CallInt(m_cls, kExecNotify, {"u", 0, Window(), kClientMessage}), 0);
  // A Cancel found the task and answers 0; the task ends with value 2 in its last event.
  EXPECT_EQ(CallInt(m_cls, kExecCancel, {"u", 0}), 0);
  ExpectEvents({{0x4060, 0}, {0x4062, 2}});
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
  EXPECT_EQ(CallInt(m_cls, kExecCancel, {"u", 0}), 1) << "the task has ended";
  // A different second argument reaches no task and also answers 1.
  EXPECT_EQ(CallInt(m_cls, kExecCancel, {"u", 256}), 1);
}

TEST_F(TaskTest, GetStatusAnswersUnknownAfterTheTaskEnded) {
  const std::string url = "http://127.0.0.1:9/file.bin";
  // Port 9 on loopback is closed, so the download fails soon; until it does its status counts 0
  // bytes.
  EXPECT_EQ(CallInt(m_file, kFileGet, {Root() + "/temp/file.bin", url, "", ""}), 0);
  auto [running, text] = FileStatus(url);
  EXPECT_EQ(running, 0);
  EXPECT_EQ(text, "task.file.status 0");
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
  auto [ended, unknown] = FileStatus(url);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(unknown, "Unknown");
}

TEST_F(TaskTest, TwoTasksOfOneNameAreReachedInStartOrder) {
  const std::string url = "ftp://127.0.0.1:9/same.bin";
  EXPECT_EQ(CallInt(m_file, kFileGet, {Root() + "/temp/a", url, "", ""}), 0);
  // Both Gets share one URL, so one name refers to two running tasks.
  EXPECT_EQ(CallInt(m_file, kFileGet, {Root() + "/temp/b", url, "", ""}), 0);
  EXPECT_EQ(CallInt(m_file, kFileNotify, {"FTP://127.0.0.1:9/same.bin", Window(), kClientMessage}),
            1)
      << "names compare with their case";
  EXPECT_EQ(CallInt(m_file, kFileNotify, {url, Window(), kClientMessage}), 0);
  // The Cancel, like the Notify before it, reaches only the first-started task.
  EXPECT_EQ(CallInt(m_file, kFileCancel, {url}), 0);
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
  // Only the first task has a target; it was the one cancelled. Its transfer's own events
  // may come between its start and error events.
  std::vector<PostedMessage> messages = WaitForEvent(0x4042, kWait);
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages.front().wParam, 0x4040u);
  EXPECT_EQ(messages.back().wParam, 0x4042u);
  EXPECT_EQ(messages.back().lParam, 2);
  // Waiting 200 ms for one more message: the codes at or above 0x4040 stay two, so none came from
  // the second task.
  messages = WaitForMessages(messages.size() + 1, 200);
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const PostedMessage& m) { return m.wParam >= 0x4040; }),
            2)
      << "the second task has no target";
}

TEST_F(TaskTest, SysFilesAndPutAnswerByTheirOwnConventions) {
  platform::RemoteObjectPtr files = SysObject(m_engine, "Sys.Files");
  ASSERT_TRUE(files);
  const std::string wild = "ftp://127.0.0.1:9/dir/*.txt";
  // Sys.Files Get and Cancel answer 1 on success; a Cancel naming no task answers 0.
  EXPECT_EQ(CallInt(files, kFilesGet, {Root() + "/temp", wild, "u", "p"}), 1);
  EXPECT_EQ(CallInt(files, kFilesCancel, {wild}), 1);
  EXPECT_EQ(CallInt(files, kFilesCancel, {"ftp://127.0.0.1:9/none"}), 0);
  const std::string put = "http://127.0.0.1:9/upload";
  // A put to an http URL still starts and answers 0; its two events both carry value 0.
  EXPECT_EQ(CallInt(m_file, kFilePut, {Root() + "/temp/up", put, "", ""}), 0);
  EXPECT_EQ(CallInt(m_file, kFileNotify, {put, Window(), kClientMessage}), 0);
  ExpectEvents({{0x4030, 0}, {0x4032, 0}});
  EXPECT_EQ(CallInt(m_file, kFileGetDir, {Root() + "/temp/list", "ftp://127.0.0.1:9/", "", ""}), 0);
  // The GetDir task ends before teardown, so no task outlives the engine.
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
}

}  // namespace
}  // namespace engine::testing
