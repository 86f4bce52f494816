// Tasks and the machine version fetch doing real transfers, through the real engine: local
// files by "file:" addresses, so every byte and every event is known.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "engine/tests/engine_fixture.h"
#include "engine/tests/test_publisher.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_servers.h"
#include "platform/win_codes.h"

namespace engine::testing {
namespace {

// The message number the engine posts to the client window for these tests; one test adds the case
// index so that each case can be told apart.
constexpr int32_t kClientMessage = 0x8200;
// Milliseconds that each wait for a posted message, or for the engine to go idle, may take.
constexpr uint32_t kWait = 10000;

class TransferTaskTest : public EngineTest {
 protected:
  // The time scale is set before the base SetUp creates anything. The three overrides give the
  // machine path NX_500/WinNT/5 that the tests write under site/MachineVer, and sFileVerURL points
  // the version fetch at that local site by a file: address.
  void SetUp() override {
    ::setenv("FRESHLINE_TIME_SCALE", "1", 1);
    EngineTest::SetUp();
    SetAzuValue("OverrideMachineModel", "NX 500");
    SetAzuValue("OverrideMachineOSPlatform", "WinNT");
    SetAzuValue("OverrideMachineOSVersion", "5.1.2600");
    platform::RegistryKey sys;
    ASSERT_EQ(sys.Create(platform::HKEY_CURRENT_USER, "Software\\QUORVEL\\Veltra\\e7\\Sys"),
              platform::ERROR_SUCCESS);
    sys.SetString("sFileVerURL", "file://" + Root() + "/site");
  }
  int32_t Window() { return static_cast<int32_t>(ClientWindow()); }
  // Collects the wParam of each posted message in arrival order, asking for one more message each
  // round. It stops when lastEvent has been seen lastEventCount times, when a wait gives fewer
  // messages than asked for, or after 199 messages. For example, Events(1, 0x4041) returns as soon
  // as the first 0x4041 arrives.
  std::vector<uint32_t> Events(size_t lastEventCount, uint32_t lastEvent) {
    std::vector<uint32_t> events;
    for (size_t count = 1; count < 200; ++count) {
      const std::vector<PostedMessage>& messages = WaitForMessages(count, kWait);
      if (messages.size() < count) break;
      events.push_back(static_cast<uint32_t>(messages[count - 1].wParam));
      if (events.back() == lastEvent && --lastEventCount == 0) break;
    }
    return events;
  }
};

TEST_F(TransferTaskTest, GetOfALocalFileReportsItsEventsAndCopiesTheFile) {
  const std::string content(1124, 'c');
  WriteRootFile("src/a.bin", content);
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::RemoteObjectPtr file = SysObject(engine, "Sys.File");
  ASSERT_TRUE(file);
  const std::string url = "file://" + Root() + "/src/a.bin";
  // Method 3 of Sys.File queues a get of the address into temp/a.bin; method 5 then asks for its
  // events on this window and message.
  EXPECT_EQ(CallInt(file, 3, {Root() + "/temp/a.bin", url, "", ""}), 0);
  EXPECT_EQ(CallInt(file, 5, {url, Window(), kClientMessage}), 0);
  std::vector<uint32_t> events = Events(1, 0x4041);
  // Only the first three events and the last are fixed; the byte events between them vary with the
  // block split.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), 0x4040u);
  EXPECT_EQ(events[1], 0x401u);
  EXPECT_EQ(events[2], 0x4000u);
  EXPECT_EQ(events.back(), 0x4041u);
  // The lParam of every 0x404 message is summed over the same messages, and the total must equal
  // the 1124 bytes of the source.
  intptr_t bytes = 0;
  for (const PostedMessage& message : WaitForMessages(events.size(), kWait)) {
    if (message.wParam == 0x404) bytes += message.lParam;
  }
  EXPECT_EQ(bytes, 1124);
  EXPECT_EQ(ReadRootFile("temp/a.bin"), content);
}

TEST_F(TransferTaskTest, UpdateFetchesTheMachinesFileFromAFileAddressAndScansIt) {
  // Written under the path that the SetUp overrides select, so the update fetches this file.
  WriteRootFile("site/MachineVer/NX_500/WinNT/5/machine.ver",
                "[MachVerFile]\r\nsVersion=2.0\r\n[fetched.update]\r\nsClass=upgrades\r\n"
                "sName=fetched\r\n");
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::RemoteObjectPtr cls = SysObject(engine, "Sys.Cls");
  ASSERT_TRUE(cls);
  // Before the update no item of class upgrades exists, so the later name can only come from the
  // fetched file.
  EXPECT_EQ(CallText(cls, kGetItemString, {"upgrades", 0, "sName"}), "");
  EXPECT_EQ(CallInt(cls, kUpdate, {}), 0);
  EXPECT_EQ(CallInt(cls, kUpdateNotify, {Window(), kClientMessage}), 0);
  std::vector<uint32_t> events = Events(1, 0x4071);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), 0x4071u);
  EXPECT_EQ(CallText(cls, kGetItemString, {"upgrades", 0, "sName"}), "fetched");
}

TEST_F(TransferTaskTest, ExecFetchesTheSectionsFileIntoItsDirectory) {
  WriteRootFile("src/page.htm", "<html/>");
  // %temp% in sDirLocal resolves to temp under the root, where the copy is checked.
  WriteVerFile({"[page.html]", "sClass=html", "sURL=file://" + Root() + "/src/page.htm",
                "sDirLocal=%temp%", "sFile=page.htm"});
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::RemoteObjectPtr cls = SysObject(engine, "Sys.Cls");
  ASSERT_TRUE(cls);
  EXPECT_EQ(CallInt(cls, kExec, {"html", 0}), 0);
  EXPECT_EQ(CallInt(cls, kExecNotify, {"html", 0, Window(), kClientMessage}), 0);
  std::vector<uint32_t> events = Events(1, 0x4061);
  // The list must be exactly these two events, with nothing in between.
  EXPECT_EQ(events, (std::vector<uint32_t>{0x4060, 0x4061}));
  EXPECT_EQ(ReadRootFile("temp/page.htm"), "<html/>");
}

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

// Polls up to 500 times, 20 ms apart (about 10 s), then checks once more, so a condition that
// turns true during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& condition) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (condition()) return true;
    platform::Sleep(20);
  }
  return condition();
}

TEST_F(TransferTaskTest, SecondMachineTaskFailsWhileTheFirstFetches) {
  // Answers the machine version request only when the test lets it, so a machine task is
  // held inside its fetch.
  platform::testing::HeldHttpServer server("/freshline/machinever.asp",
                                           "[held.update]\r\nsClass=held\r\n");
  ASSERT_TRUE(server.Start());
  platform::RegistryKey sys;
  ASSERT_EQ(sys.Create(platform::HKEY_CURRENT_USER, "Software\\QUORVEL\\Veltra\\e7\\Sys"),
            platform::ERROR_SUCCESS);
  sys.SetString("sFileVerURL", server.Url("/freshline/machinever.asp"));
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::RemoteObjectPtr cls = SysObject(engine, "Sys.Cls");
  ASSERT_TRUE(cls);
  // Log level 1 makes the engine write the refusal line that this test looks for.
  EXPECT_EQ(CallInt(engine, kCmd, {"log.level", "1"}), 1);
  EXPECT_EQ(CallInt(cls, kUpdate, {}), 0);
  EXPECT_EQ(CallInt(cls, kUpdateNotify, {Window(), kClientMessage}), 0);
  // Waiting for the request guarantees that the first task is in its fetch before the second
  // update is called.
  EXPECT_TRUE(WaitUntil([&] { return server.Requests() == 1; }));
  // The second call still returns 0; its refusal shows only in the log and in the request count
  // staying at 1.
  EXPECT_EQ(CallInt(cls, kUpdate, {}), 0);
  EXPECT_TRUE(WaitUntil([&] {
    return ReadRootFile("logs/VELTRA.log").find("another machine task is working") !=
           std::string::npos;
  }));
  EXPECT_EQ(server.Requests(), 1);
  // Releasing the answer lets the first task finish and post its final 0x4071.
  server.Release();
  std::vector<uint32_t> events = Events(1, 0x4071);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), 0x4071u);
  // The items are read only once the engine is idle, so the scan of the held answer has finished.
  EXPECT_TRUE(WaitIdle(engine, kWait));
  EXPECT_EQ(CallText(cls, kGetItemString, {"held", 0, "sClass"}), "held");
  // Once both have ended, a third call fetches again.
  EXPECT_EQ(CallInt(cls, kUpdate, {}), 0);
  EXPECT_TRUE(WaitUntil([&] { return server.Requests() == 2; }));
  EXPECT_TRUE(WaitIdle(engine, kWait));
}

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

TEST_F(TransferTaskTest, UpdateCommandRescansOnlyWhenTheSizeChanged) {
  const std::string site = "site/MachineVer/NX_500/WinNT/5/machine.ver";
  // The file is read through the update command, which runs at once; the call returns 1.
  WriteRootFile(site, "[a]\r\nsClass=first\r\n");
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::RemoteObjectPtr cls = SysObject(engine, "Sys.Cls");
  ASSERT_TRUE(cls);
  EXPECT_EQ(CallInt(engine, kCmd, {"update", ""}), 1);
  EXPECT_EQ(CallText(cls, kGetItemString, {"first", 0, "sClass"}), "first");
  // "other" and "first" both have 5 letters, so the new file has the same size as the old one.
  WriteRootFile(site, "[a]\r\nsClass=other\r\n");  // the same size
  EXPECT_EQ(CallInt(engine, kCmd, {"update", ""}), 1);
  // The file is copied to windows/machine.ver even when it is not scanned again.
  EXPECT_EQ(ReadRootFile("windows/machine.ver"), "[a]\r\nsClass=other\r\n");
  // Not scanned: the item keeps its old address, and its values are read from the new file.
  EXPECT_EQ(CallText(cls, kGetItemString, {"other", 0, "sClass"}), "");
  // The item is still found under its old class, but its sClass is read from the new file.
  EXPECT_EQ(CallText(cls, kGetItemString, {"first", 0, "sClass"}), "other");
  // "longer" adds one byte, so the size changes and the file is scanned: the item moves to the new
  // class.
  WriteRootFile(site, "[a]\r\nsClass=longer\r\n");
  EXPECT_EQ(CallInt(engine, kCmd, {"update", ""}), 1);
  EXPECT_EQ(CallText(cls, kGetItemString, {"longer", 0, "sClass"}), "longer");
  EXPECT_EQ(CallText(cls, kGetItemString, {"first", 0, "sClass"}), "");
}

}  // namespace
}  // namespace engine::testing

// Cancelled and failed work: every task ends with its kind's error event, and a cancelled one
// starts nothing.
namespace engine::testing {
namespace {

// The last message of a task's events once the engine is idle again.
class TaskEndTest : public TransferTaskTest {
 protected:
  // Called only after the test has written its files, so the engine starts with them in place.
  void StartEngine() {
    m_engine = CreateEngine();
    ASSERT_TRUE(m_engine);
    m_cls = SysObject(m_engine, "Sys.Cls");
    m_file = SysObject(m_engine, "Sys.File");
    ASSERT_TRUE(m_cls && m_file);
    EXPECT_EQ(CallInt(m_engine, kCmd, {"log.level", "1"}), 1);
  }
  // The objects are released, and the engine last, before the base TearDown runs, so that no
  // reference outlives it.
  void TearDown() override {
    m_cls.reset();
    m_file.reset();
    m_engine.reset();
    TransferTaskTest::TearDown();
  }
  // Every message that reached the client window once the engine has no task left.
  std::vector<PostedMessage> MessagesOnceIdle() {
    EXPECT_TRUE(WaitIdle(m_engine, kWait));
    // The last event is posted before its task leaves the list; pumping collects it.
    return WaitForMessages(std::numeric_limits<size_t>::max(), 200);
  }
  std::string EngineLog() const { return ReadRootFile("logs/VELTRA.log"); }

  platform::RemoteObjectPtr m_engine;
  platform::RemoteObjectPtr m_cls;
  platform::RemoteObjectPtr m_file;
};

TEST_F(TaskEndTest, CancelledSingleFileExecStartsNothingAndEndsWithErrorTwo) {
  // The signed program is what auto-run would start; its marker file shows whether it ran.
  ASSERT_TRUE(SignWithTestPublisher(Root(), RUN_MARKER_PROGRAM, Root() + "/signed.exe"));
  platform::testing::HeldHttpServer server("/setup.exe", ReadRootFile("signed.exe"));
  ASSERT_TRUE(server.Start());
  WriteVerFile({"[setup.update]", "sClass=u", "sURL=" + server.Url("/setup.exe"),
                "sDirLocal=%temp%", "sFile=setup.exe", "fAutoRun=1"});
  StartEngine();
  EXPECT_EQ(CallInt(m_cls, kExec, {"u", 0}), 0);
  EXPECT_EQ(CallInt(m_cls, kExecNotify, {"u", 0, Window(), kClientMessage}), 0);
  // The download is under way when the cancel comes; it cannot be stopped, and it completes.
  ASSERT_TRUE(WaitUntil([&] { return server.Requests() == 1; }));
  EXPECT_EQ(CallInt(m_cls, kExecCancel, {"u", 0}), 0);
  server.Release();
  const std::vector<PostedMessage> messages = MessagesOnceIdle();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].wParam, 0x4060u);
  EXPECT_EQ(messages[1].wParam, 0x4062u);
  // The error event carries 2 for a cancelled task.
  EXPECT_EQ(messages[1].lParam, 2);
  // The file is still fully written to its directory, yet the missing marker shows it was never
  // run.
  EXPECT_EQ(ReadRootFile("temp/setup.exe"), ReadRootFile("signed.exe"));
  EXPECT_FALSE(std::filesystem::exists(PathOf("run-marker.txt"))) << "the download was started";
}

TEST_F(TaskEndTest, CancelledGetOfAnEmptyFileEndsWithErrorTwo) {
  // Held::kBody keeps back the body, here empty, so the transfer stops after connecting.
  platform::testing::HeldHttpServer server("/empty.bin", "",
                                           platform::testing::HeldHttpServer::Held::kBody);
  ASSERT_TRUE(server.Start());
  StartEngine();
  const std::string url = server.Url("/empty.bin");
  EXPECT_EQ(CallInt(m_file, kFileGet, {Root() + "/temp/empty.bin", url, "", ""}), 0);
  EXPECT_EQ(CallInt(m_file, kFileNotify, {url, Window(), kClientMessage}), 0);
  // Connected: the hook has passed its last event before the end of the (empty) data.
  ASSERT_FALSE(WaitForEvent(0x403, kWait).empty());
  EXPECT_EQ(CallInt(m_file, kFileCancel, {url}), 0);
  server.Release();
  const std::vector<PostedMessage> messages = MessagesOnceIdle();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().wParam, 0x4042u);
  EXPECT_EQ(messages.back().lParam, 2);
  // A cancelled get never posts 0x4041, even though its empty data ends.
  for (const PostedMessage& message : messages) EXPECT_NE(message.wParam, 0x4041u);
}

TEST_F(TaskEndTest, RefusedAndFailedExecutionsReportTheExecError) {
  // A port reported as free on loopback, taken to have nothing listening, so no transfer to it
  // succeeds.
  const std::string closed = "127.0.0.1:" + std::to_string(platform::testing::FreeLoopbackPort());
  struct Case {
    const char* section;
    std::vector<std::string> keys;
    const char* traced;  // the refusal's trace line, or none
  };
  // Each case is a section of class c, so its index in that class is its place in this list.
  const std::vector<Case> cases = {
      {"query",
       {"sURL=http://" + closed + "/page.htm?lang=en"},
       "wildcard on a service other than ftp"},
      {"service", {"sURL=gopher://" + closed + "/page.htm"}, "unsupported service"},
      {"numbered", {"sURL00=http://" + closed + "/setup.exe", "sURL=http://h/unused"}, nullptr},
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) {
    lines.push_back(std::string("[") + c.section + "]");
    lines.push_back("sClass=c");
    lines.insert(lines.end(), c.keys.begin(), c.keys.end());
    lines.push_back("sDirLocal=%temp%");
    lines.push_back(std::string("sFile=") + c.section);
  }
  WriteVerFile(lines);
  StartEngine();
  // The executions run at once, each reporting with its own message number.
  for (int32_t index = 0; index < static_cast<int32_t>(cases.size()); ++index) {
    EXPECT_EQ(CallInt(m_cls, kExec, {"c", index}), 0);
    EXPECT_EQ(CallInt(m_cls, kExecNotify, {"c", index, Window(), kClientMessage + index}), 0);
  }
  const std::vector<PostedMessage> messages = MessagesOnceIdle();
  const std::string log = EngineLog();
  for (size_t index = 0; index < cases.size(); ++index) {
    SCOPED_TRACE(cases[index].section);
    std::vector<std::pair<uintptr_t, intptr_t>> events;
    for (const PostedMessage& message : messages) {
      // Only the messages posted with this case's number are kept.
      if (message.message == kClientMessage + index) {
        events.emplace_back(message.wParam, message.lParam);
      }
    }
    // A single-file execution runs its transfer without the task: the error code stays 0.
    EXPECT_EQ(events, (std::vector<std::pair<uintptr_t, intptr_t>>{{0x4060, 0}, {0x4062, 0}}));
    // A case without a trace line checks only the events.
    if (cases[index].traced != nullptr) {
      EXPECT_NE(log.find(std::string(cases[index].traced) + ", section=" + cases[index].section),
                std::string::npos);
    }
  }
}

TEST_F(TaskEndTest, HttpsMachineVersionAddressIsRefusedBeforeAnyTransfer) {
  // Writes the machine file that must survive the refused update unchanged.
  WriteVerFile({"[kept.update]", "sClass=kept"});
  const std::string kept = ReadRootFile("windows/machine.ver");
  platform::RegistryKey sys;
  ASSERT_EQ(sys.Create(platform::HKEY_CURRENT_USER, "Software\\QUORVEL\\Veltra\\e7\\Sys"),
            platform::ERROR_SUCCESS);
  // An https address for the machine version file, on a free loopback port.
  sys.SetString("sFileVerURL",
                "https://127.0.0.1:" + std::to_string(platform::testing::FreeLoopbackPort()) +
                    "/freshline/machinever.asp");
  StartEngine();
  EXPECT_EQ(CallInt(m_cls, kUpdate, {}), 0);
  EXPECT_EQ(CallInt(m_cls, kUpdateNotify, {Window(), kClientMessage}), 0);
  const std::vector<PostedMessage> messages = MessagesOnceIdle();
  ASSERT_FALSE(messages.empty());
  // No transfer event: the address is refused, not tried. The code 0 says no transfer failed.
  for (const PostedMessage& message : messages) EXPECT_GE(message.wParam, 0x4000u);
  EXPECT_EQ(messages.back().wParam, 0x4072u);
  EXPECT_EQ(messages.back().lParam, 0);
  EXPECT_NE(EngineLog().find("unsupported service, url=https://"), std::string::npos);
  // The machine file and its items are the same as before the update.
  EXPECT_EQ(ReadRootFile("windows/machine.ver"), kept);
  EXPECT_EQ(CallText(m_cls, kGetItemString, {"kept", 0, "sClass"}), "kept");
}

}  // namespace
}  // namespace engine::testing
