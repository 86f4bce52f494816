// Tasks and the machine version fetch doing real transfers, through the real engine: local
// files by "file:" addresses, so every byte and every event is known.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/tests/engine_fixture.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_servers.h"
#include "platform/win_codes.h"

namespace engine::testing {
namespace {

constexpr int32_t kClientMessage = 0x8200;
constexpr uint32_t kWait = 10000;

class TransferTaskTest : public EngineTest {
 protected:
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
  EXPECT_EQ(CallInt(file, 3, {Root() + "/temp/a.bin", url, "", ""}), 0);
  EXPECT_EQ(CallInt(file, 5, {url, Window(), kClientMessage}), 0);
  std::vector<uint32_t> events = Events(1, 0x4041);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), 0x4040u);
  EXPECT_EQ(events[1], 0x401u);
  EXPECT_EQ(events[2], 0x4000u);
  EXPECT_EQ(events.back(), 0x4041u);
  intptr_t bytes = 0;
  for (const PostedMessage& message : WaitForMessages(events.size(), kWait)) {
    if (message.wParam == 0x404) bytes += message.lParam;
  }
  EXPECT_EQ(bytes, 1124);
  EXPECT_EQ(ReadRootFile("temp/a.bin"), content);
}

TEST_F(TransferTaskTest, UpdateFetchesTheMachinesFileFromAFileAddressAndScansIt) {
  WriteRootFile("site/MachineVer/NX_500/WinNT/5/machine.ver",
                "[MachVerFile]\r\nsVersion=2.0\r\n[fetched.update]\r\nsClass=upgrades\r\n"
                "sName=fetched\r\n");
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::RemoteObjectPtr cls = SysObject(engine, "Sys.Cls");
  ASSERT_TRUE(cls);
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
  WriteVerFile({"[page.html]", "sClass=html", "sURL=file://" + Root() + "/src/page.htm",
                "sDirLocal=%temp%", "sFile=page.htm"});
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::RemoteObjectPtr cls = SysObject(engine, "Sys.Cls");
  ASSERT_TRUE(cls);
  EXPECT_EQ(CallInt(cls, kExec, {"html", 0}), 0);
  EXPECT_EQ(CallInt(cls, kExecNotify, {"html", 0, Window(), kClientMessage}), 0);
  std::vector<uint32_t> events = Events(1, 0x4061);
  EXPECT_EQ(events, (std::vector<uint32_t>{0x4060, 0x4061}));
  EXPECT_EQ(ReadRootFile("temp/page.htm"), "<html/>");
}

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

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
  EXPECT_EQ(CallInt(engine, kCmd, {"log.level", "1"}), 1);
  EXPECT_EQ(CallInt(cls, kUpdate, {}), 0);
  EXPECT_EQ(CallInt(cls, kUpdateNotify, {Window(), kClientMessage}), 0);
  EXPECT_TRUE(WaitUntil([&] { return server.Requests() == 1; }));
  EXPECT_EQ(CallInt(cls, kUpdate, {}), 0);
  EXPECT_TRUE(WaitUntil([&] {
    return ReadRootFile("logs/VELTRA.log").find("another machine task is working") !=
           std::string::npos;
  }));
  EXPECT_EQ(server.Requests(), 1);
  server.Release();
  std::vector<uint32_t> events = Events(1, 0x4071);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), 0x4071u);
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
  WriteRootFile(site, "[a]\r\nsClass=first\r\n");
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::RemoteObjectPtr cls = SysObject(engine, "Sys.Cls");
  ASSERT_TRUE(cls);
  EXPECT_EQ(CallInt(engine, kCmd, {"update", ""}), 1);
  EXPECT_EQ(CallText(cls, kGetItemString, {"first", 0, "sClass"}), "first");
  WriteRootFile(site, "[a]\r\nsClass=other\r\n");  // the same size
  EXPECT_EQ(CallInt(engine, kCmd, {"update", ""}), 1);
  EXPECT_EQ(ReadRootFile("windows/machine.ver"), "[a]\r\nsClass=other\r\n");
  // Not scanned: the item keeps its old address, and its values are read from the new file.
  EXPECT_EQ(CallText(cls, kGetItemString, {"other", 0, "sClass"}), "");
  EXPECT_EQ(CallText(cls, kGetItemString, {"first", 0, "sClass"}), "other");
  WriteRootFile(site, "[a]\r\nsClass=longer\r\n");
  EXPECT_EQ(CallInt(engine, kCmd, {"update", ""}), 1);
  EXPECT_EQ(CallText(cls, kGetItemString, {"longer", 0, "sClass"}), "longer");
  EXPECT_EQ(CallText(cls, kGetItemString, {"first", 0, "sClass"}), "");
}

}  // namespace
}  // namespace engine::testing
