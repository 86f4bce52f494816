// The engine program's start-up, registration, single instance and lifetime, run for real.
#include <gtest/gtest.h>

#include "engine/tests/engine_fixture.h"
#include "engine/veltra_application.h"
#include "platform/automation/com_registration.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "platform/testing/child_process.h"
#include "platform/win_codes.h"

namespace engine::testing {
namespace {

// Adds a poll for the engine window, for tests that start the program directly instead of through
// automation.
class EngineStartupTest : public EngineTest {
 protected:
  // Waits for the engine window of this root to be listed.
  platform::HWND WaitForEngineWindow() {
    // 1000 polls with a 20 ms sleep between them; 0 when no engine window appeared.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (platform::HWND window = platform::FindWindow(kEngineWindowClass, nullptr)) {
        return window;
      }
      platform::Sleep(20);
    }
    return 0;
  }
};

// SetUp has already registered, so this checks what it left: both ProgIds map to their class ids,
// the local server command names the program, and no window or UI message appeared.
TEST_F(EngineStartupTest, RegserverRegistersBothClassesAndEndsWithoutWindow) {
  platform::Result<std::string> veltra = platform::ClsidFromProgId("VELTRA");
  ASSERT_TRUE(veltra);
  EXPECT_EQ(*veltra, kVeltraClsid);
  platform::Result<std::string> document = platform::ClsidFromProgId("E7.Document");
  ASSERT_TRUE(document);
  EXPECT_EQ(*document, kDocumentClsid);
  platform::Result<std::string> server = platform::LocalServerCommand(kVeltraClsid);
  ASSERT_TRUE(server);
  EXPECT_NE(server->find("VELTRA.EXE"), std::string::npos);
  EXPECT_EQ(platform::FindWindow(kEngineWindowClass, nullptr), 0u);
  EXPECT_TRUE(UiLog().empty());
}

TEST_F(EngineStartupTest, UnregserverRemovesRegistrationWhileAnotherEngineRuns) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  // Unregistering from a second process succeeds while this engine is still running.
  EXPECT_EQ(RunEngineProgram({"-UNREGSERVER"}), 0);
  EXPECT_FALSE(platform::ClsidFromProgId("VELTRA"));
  platform::RegistryKey clsidKey;
  EXPECT_NE(clsidKey.Open(platform::HKEY_CLASSES_ROOT, std::string("CLSID\\") + kVeltraClsid),
            platform::ERROR_SUCCESS);
  // The running engine goes on serving its clients.
  EXPECT_EQ(CallInt(engine, kIsIdle, {}), 0);
  ASSERT_EQ(RunEngineProgram({"regserver"}), 0);
}

TEST_F(EngineStartupTest, SecondInstanceEndsAtOnceWithoutWindowOrMessage) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  // A second start, even with "show", exits 0 at once, leaving only the first engine's window and
  // nothing in the UI log.
  EXPECT_EQ(RunEngineProgram({"show"}), 0);
  EXPECT_EQ(platform::ListWindows().size(), 1u);
  EXPECT_TRUE(UiLog().empty());
}

struct ShowCase {
  const char* arguments;
  int storedShow;  // -1: no stored "fShow"
  bool visible;
};

TEST_F(EngineStartupTest, ShowHideAndStoredSettingChooseVisibility) {
  // As the cases expect, an argument overrides the stored fShow, case and a leading "-" or "/" do
  // not matter, both "hide show" and "showhide" show, and with nothing stored the window starts
  // hidden.
  const ShowCase cases[] = {
      {"", -1, false},    {"", 1, true},          {"-hide", 1, false},
      {"/Show", 0, true}, {"hide show", 0, true}, {"showhide", -1, true},
  };
  for (const ShowCase& c : cases) {
    SCOPED_TRACE(std::string("arguments \"") + c.arguments + "\" fShow " +
                 std::to_string(c.storedShow));
    // -1 writes nothing: fShow is absent in the first case, and in the last case it is still 0
    // from the case before.
    if (c.storedShow >= 0) SetSysSetting("fShow", static_cast<uint32_t>(c.storedShow));
    std::vector<std::string> argv{VELTRA_PROGRAM};
    // An empty argument string means no argument at all, not an empty one.
    if (*c.arguments != '\0') argv.push_back(c.arguments);
    platform::testing::ChildProcess child(VELTRA_PROGRAM, argv);
    platform::HWND window = WaitForEngineWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(platform::IsWindowVisible(window), c.visible);
    // Without a client the process ends with its window.
    platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
    // Closing the window ends the program with exit code 0.
    EXPECT_EQ(child.Wait(), 0);
    // The next case's program would be refused as a second instance while this one still holds the
    // mutex.
    ASSERT_TRUE(WaitEngineEnded());
  }
}

TEST_F(EngineStartupTest, ShowCommandShowsAndHidesTheWindowWhateverTheSetting) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::HWND window = platform::FindWindow(kEngineWindowClass, nullptr);
  ASSERT_NE(window, 0u);
  // Hidden at start, since SetUp stores no fShow.
  EXPECT_FALSE(platform::IsWindowVisible(window));
  EXPECT_EQ(CallInt(engine, kCmd, {"show", "1"}), 1);
  EXPECT_TRUE(platform::IsWindowVisible(window));
  // The command name matches regardless of case.
  EXPECT_EQ(CallInt(engine, kCmd, {"Show", "no"}), 1);
  EXPECT_FALSE(platform::IsWindowVisible(window));
}

TEST_F(EngineStartupTest, MissingPublishedDmiKeyEndsWithItsMessage) {
  // Without the key the program exits with a non-zero code, logs its message through the UI host
  // and makes no window.
  ASSERT_EQ(platform::RegDeleteKey(platform::HKEY_LOCAL_MACHINE, "Software\\Quorvel\\KELPA"),
            platform::ERROR_SUCCESS);
  EXPECT_NE(RunEngineProgram({}), 0);
  EXPECT_NE(UiLog().find("Fail to read registry key"), std::string::npos);
  EXPECT_EQ(platform::FindWindow(kEngineWindowClass, nullptr), 0u);
}

TEST_F(EngineStartupTest, ReleasingEveryObjectKeepsTheEngineRunning) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  // The handle comes back as the I4 result; "View" and "view" find the same window.
  platform::HWND view = static_cast<platform::HWND>(CallInt(engine, kGetWndHandle, {"View"}));
  EXPECT_NE(view, 0u);
  EXPECT_EQ(view, platform::FindWindow(kEngineWindowClass, nullptr));
  // Releasing the only reference must not end the process; the next call joins the running server
  // and does not start one.
  engine.reset();
  platform::Result<platform::RemoteObjectPtr> again =
      platform::CreateObjectFromRunningServer(kVeltraClsid);
  ASSERT_TRUE(again) << "the engine ended when its last object was released";
  EXPECT_EQ(CallInt(*again, kGetWndHandle, {"view"}), static_cast<int32_t>(view));
}

TEST_F(EngineStartupTest, ClosedEngineFailsCoreMethodsAndEndsWithItsLastTopObject) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::RemoteObjectPtr other = CreateEngine();
  ASSERT_TRUE(other);
  EXPECT_EQ(CallInt(other, kCmd, {"close", ""}), 1);
  other.reset();
  // The close request is handled before the next call of this client: the core is gone, so
  // even an unknown command answers 1 (with the core it answers 0).
  EXPECT_EQ(CallInt(engine, kCmd, {"sync", ""}), 1);
  // With the core gone, GetObject gives no object, GetWndHandle 0, and ShowXfer and IsIdle 1, each
  // unlike the answers of a live engine.
  EXPECT_EQ(SysObject(engine, "Sys.Cls"), nullptr);
  EXPECT_EQ(CallInt(engine, kGetWndHandle, {"view"}), 0);
  EXPECT_EQ(CallInt(engine, kShowXfer, {0}), 1);
  EXPECT_EQ(CallInt(engine, kIsIdle, {}), 1);
  EXPECT_EQ(CallInt(engine, kPostMsg, {0, 0x8001, 0, 0}), 0);
  // The process still holds its mutex while `engine` remains.
  platform::Result<platform::SyncHandle> running = platform::OpenMutex(kEngineMutex);
  ASSERT_TRUE(running) << "the engine ended while a top object remained";
  (void)platform::CloseHandle(*running);
  // Dropping the last top object lets the closed engine end.
  engine.reset();
  EXPECT_TRUE(WaitEngineEnded());
}

TEST_F(EngineStartupTest, GetObjectMakesSysObjectsByExactName) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  // Each of the seven exact names gives an object.
  for (const char* name :
       {"Sys.Cls", "Sys.File", "Sys.Files", "Sys.Info", "Sys.Item", "Sys.Mach", "Sys.Reg"}) {
    EXPECT_NE(SysObject(engine, name), nullptr) << name;
  }
  // A different case, a trailing space, an empty name or a prefix gives no object: only exact
  // names match.
  for (const char* name : {"sys.cls", "SYS.FILE", "Sys.Cls ", "", "Sys"}) {
    EXPECT_EQ(SysObject(engine, name), nullptr) << name;
  }
  // A null string is no automation error; it simply answers no object.
  platform::InvokeResult null = engine->Invoke(kGetObject, {platform::BStr()});
  ASSERT_TRUE(null);
  EXPECT_EQ(null.value.Object(), nullptr);
  // A null parameter is refused with 1; the command itself, unknown, would answer 0.
  EXPECT_EQ(CallInt(engine, kCmd, {"sync", platform::BStr()}), 1);
  EXPECT_EQ(CallInt(engine, kCmd, {"sync", ""}), 0);
  EXPECT_EQ(CallInt(engine, 1, {"a", "b", "c", "d", "e"}), 0);  // SetPricePoint
}

TEST_F(EngineStartupTest, DebugSettingDecidesWhetherLogLevelSurvivesRestart) {
  // A version file with one section of class "update", for the active-map calls below.
  WriteVerFile({"[u.update]", "sClass=update"});
  for (uint32_t debug : {0u, 1u}) {
    SCOPED_TRACE("fDebug " + std::to_string(debug));
    SetSysSetting("fDebug", debug);
    SetSysSetting("nLogLevel", 0);
    platform::RemoteObjectPtr engine = CreateEngine();
    ASSERT_TRUE(engine);
    platform::RemoteObjectPtr cls = SysObject(engine, "Sys.Cls");
    ASSERT_TRUE(cls);
    // SetActive answers 0 in both rounds; only GetActive after the restart differs.
    EXPECT_EQ(CallInt(cls, kSetActive, {"update", 1}), 0);
    EXPECT_EQ(CallInt(engine, kCmd, {"log.level", "3"}), 1);
    cls.reset();
    engine.reset();
    CloseEngine();
    // With fDebug 1 the close stores log level 3 and fEnableScan 1; with fDebug 0 the level stays
    // 0 and fEnableScan is never written.
    EXPECT_EQ(SysSetting("nLogLevel"), debug != 0 ? 3 : 0);
    EXPECT_EQ(SysSetting("fEnableScan"), debug != 0 ? 1 : -1);
    platform::RemoteObjectPtr restarted = CreateEngine();
    ASSERT_TRUE(restarted);
    platform::RemoteObjectPtr restartedCls = SysObject(restarted, "Sys.Cls");
    ASSERT_TRUE(restartedCls);
    // The active map is reloaded from the profile by a scan.
    EXPECT_EQ(CallInt(restarted, kCmd, {"scan", ""}), 1);
    // GetActive answers 0 only when the scan restored the active map, which happens with fDebug 1.
    EXPECT_EQ(CallInt(restartedCls, kGetActive, {"update"}), debug != 0 ? 0 : 1);
    restartedCls.reset();
    restarted.reset();
    CloseEngine();
  }
}

}  // namespace
}  // namespace engine::testing
