// The task manager through the real engine: task list, names, notification delivery and
// cancellation. The clock runs at its real pace here, so a client has the tasks' 500 ms to
// register, as it has in use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/tests/engine_fixture.h"

namespace engine::testing {
namespace {

constexpr int32_t kClientMessage = 0x8100;
constexpr uint32_t kWait = 10000;

enum SysFileId : int32_t {
  kFileCancel = 1,
  kFileGetDir = 2,
  kFileGet = 3,
  kFileGetStatus = 4,
  kFileNotify = 5,
  kFilePut = 6
};
enum SysFilesId : int32_t {
  kFilesCancel = 1,
  kFilesGetStatus = 2,
  kFilesGet = 3,
  kFilesNotify = 4
};

class TaskTest : public EngineTest {
 protected:
  void SetUp() override {
    ::setenv("FRESHLINE_TIME_SCALE", "1", 1);
    EngineTest::SetUp();
    WriteVerFile({"[exec.update]", "sClass=u", "sURL=http://127.0.0.1:9/x", "sFile=x"});
    m_engine = CreateEngine();
    ASSERT_TRUE(m_engine);
    m_cls = SysObject(m_engine, "Sys.Cls");
    m_file = SysObject(m_engine, "Sys.File");
    ASSERT_TRUE(m_cls && m_file);
  }
  void TearDown() override {
    m_cls.reset();
    m_file.reset();
    m_engine.reset();
    EngineTest::TearDown();
  }
  int32_t Window() { return static_cast<int32_t>(ClientWindow()); }
  std::pair<int32_t, std::string> FileStatus(const std::string& url) {
    std::vector<platform::Variant> args{platform::Variant::Out(), url};
    platform::InvokeResult result = m_file->Invoke(kFileGetStatus, args);
    EXPECT_TRUE(result);
    return {result.value.I4(), args[0].String().Text()};
  }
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
  EXPECT_EQ(CallInt(m_engine, kIsIdle, {}), 0);
  EXPECT_EQ(CallInt(m_cls, kExec, {"u", 0}), 0);
  EXPECT_EQ(CallInt(m_engine, kIsIdle, {}), 1);
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
  EXPECT_EQ(CallInt(m_engine, kIsIdle, {}), 0);
}

TEST_F(TaskTest, NotifyRightAfterExecReceivesEveryEvent) {
  EXPECT_EQ(CallInt(m_cls, kExecNotify, {"u", 0, Window(), kClientMessage}), 1) << "no task yet";
  EXPECT_EQ(CallInt(m_cls, kExec, {"u", 0}), 0);
  EXPECT_EQ(CallInt(m_cls, kExecNotify, {"u", 0, Window(), kClientMessage}), 0);
  ExpectEvents({{0x4060, 0}, {0x4062, 0}});
}

TEST_F(TaskTest, CancelEndsTheTaskWithErrorTwo) {
  EXPECT_EQ(CallInt(m_cls, kExec, {"u", 0}), 0);
  EXPECT_EQ(CallInt(m_cls, kExecNotify, {"u", 0, Window(), kClientMessage}), 0);
  EXPECT_EQ(CallInt(m_cls, kExecCancel, {"u", 0}), 0);
  ExpectEvents({{0x4060, 0}, {0x4062, 2}});
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
  EXPECT_EQ(CallInt(m_cls, kExecCancel, {"u", 0}), 1) << "the task has ended";
  EXPECT_EQ(CallInt(m_cls, kExecCancel, {"u", 256}), 1);
}

TEST_F(TaskTest, GetStatusAnswersUnknownAfterTheTaskEnded) {
  const std::string url = "http://127.0.0.1:9/file.bin";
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
  EXPECT_EQ(CallInt(m_file, kFileGet, {Root() + "/temp/b", url, "", ""}), 0);
  EXPECT_EQ(CallInt(m_file, kFileNotify, {"FTP://127.0.0.1:9/same.bin", Window(), kClientMessage}),
            1)
      << "names compare with their case";
  EXPECT_EQ(CallInt(m_file, kFileNotify, {url, Window(), kClientMessage}), 0);
  EXPECT_EQ(CallInt(m_file, kFileCancel, {url}), 0);
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
  // Only the first task has a target; it was the one cancelled.
  ExpectEvents({{0x4040, 0}, {0x4042, 2}});
  EXPECT_EQ(WaitForMessages(3, 200).size(), 2u);
}

TEST_F(TaskTest, MachineTaskSendsItsStartEventBeforeTheWait) {
  EXPECT_EQ(CallInt(m_cls, kUpdateNotify, {Window(), kClientMessage}), 1);
  EXPECT_EQ(CallInt(m_cls, kUpdateCancel, {}), 1);
  EXPECT_EQ(CallInt(m_cls, kUpdate, {}), 0);
  EXPECT_EQ(CallInt(m_cls, kUpdateNotify, {Window(), kClientMessage}), 0);
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
  // The start event comes before the wait, so it reaches the client only when the task's
  // thread was slower than the registration; the end event always does.
  std::vector<PostedMessage> messages = WaitForMessages(1, kWait);
  if (messages.size() == 1 && messages[0].wParam == 0x4070) messages = WaitForMessages(2, kWait);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().wParam, 0x4072u);
  EXPECT_EQ(messages.back().lParam, 0);
  EXPECT_LE(messages.size(), 2u);
}

TEST_F(TaskTest, SysFilesAndPutAnswerByTheirOwnConventions) {
  platform::RemoteObjectPtr files = SysObject(m_engine, "Sys.Files");
  ASSERT_TRUE(files);
  const std::string wild = "ftp://127.0.0.1:9/dir/*.txt";
  EXPECT_EQ(CallInt(files, kFilesGet, {Root() + "/temp", wild, "u", "p"}), 1);
  EXPECT_EQ(CallInt(files, kFilesCancel, {wild}), 1);
  EXPECT_EQ(CallInt(files, kFilesCancel, {"ftp://127.0.0.1:9/none"}), 0);
  const std::string put = "http://127.0.0.1:9/upload";
  EXPECT_EQ(CallInt(m_file, kFilePut, {Root() + "/temp/up", put, "", ""}), 0);
  EXPECT_EQ(CallInt(m_file, kFileNotify, {put, Window(), kClientMessage}), 0);
  ExpectEvents({{0x4030, 0}, {0x4032, 0}});
  EXPECT_EQ(CallInt(m_file, kFileGetDir, {Root() + "/temp/list", "ftp://127.0.0.1:9/", "", ""}), 0);
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
}

}  // namespace
}  // namespace engine::testing
