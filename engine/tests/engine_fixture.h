// EngineTest: whole-program tests of VELTRA.EXE. Every test has its own host root with the
// published DMI key, the engine registered by its own "regserver", a scripted UI host and a
// scaled clock; the test drives the real engine through automation, as its clients do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/automation/automation_client.h"
#include "platform/msgloop/msgloop.h"
#include "platform/testing/host_root_fixture.h"

namespace engine::testing {

// Dispatch ids of the engine's classes, as clients call them.
enum VeltraId : int32_t {
  kCmd = 2,
  kGetObject = 3,
  kShowXfer = 4,
  kGetReg = 5,
  kGetWndHandle = 6,
  kPostMsg = 7,
  kLog = 8,
  kPingAddr = 9,
  kIsIdle = 10,
  kIsSMBIOS = 11,
  kGetBiosMachineModel = 12,
};
enum SysClsId : int32_t {
  kSetActive = 1,
  kGetActive = 2,
  kExec = 3,
  kGetItemEx = 4,
  kGetItem = 5,
  kGetItemKey = 6,
  kGetItemString = 7,
  kGetItems = 8,
  kUpdate = 9,
  kExecGetStatus = 10,
  kExecCancel = 11,
  kCheck = 12,
  kExecNotify = 13,
  kUpdateNotify = 14,
  kUpdateCancel = 15,
  kCheckOS = 16,
  kCheckDepends = 17,
};
enum SysFileId : int32_t {
  kFileCancel = 1,
  kFileGetDir = 2,
  kFileGet = 3,
  kFileGetStatus = 4,
  kFileNotify = 5,
  kFilePut = 6,
};
enum SysFilesId : int32_t {
  kFilesCancel = 1,
  kFilesGetStatus = 2,
  kFilesGet = 3,
  kFilesNotify = 4,
};

struct PostedMessage {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

class EngineTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the top object "VELTRA" (starting the engine when none runs).
  platform::RemoteObjectPtr CreateEngine();
  // GetObject(name) of the engine; null when it answers no object.
  platform::RemoteObjectPtr SysObject(const platform::RemoteObjectPtr& engine,
                                      const std::string& name);
  // A call whose result is an integer (fails the test on an automation error).
  int32_t CallInt(const platform::RemoteObjectPtr& object, int32_t id,
                  std::vector<platform::Variant> arguments);
  std::string CallText(const platform::RemoteObjectPtr& object, int32_t id,
                       std::vector<platform::Variant> arguments);
  // Sends "close" through a new top object and waits until the engine process has ended.
  void CloseEngine();
  // True once no engine holds the engine mutex (the process has ended).
  bool WaitEngineEnded();
  // Runs VELTRA.EXE with `arguments` and waits for its end: its exit code.
  int RunEngineProgram(const std::vector<std::string>& arguments);

  // <root>/windows/machine.ver, CRLF line ends.
  void WriteVerFile(const std::vector<std::string>& lines);
  // The published firmware facts under HKLM "Software\Quorvel\KELPA".
  void WriteDmiKey(const std::string& model, const std::string& biosVersion);
  void SetAzuValue(const std::string& name, const std::string& value);
  // Sets a value of the engine's profile section "Sys" (a REG_DWORD).
  void SetSysSetting(const std::string& key, uint32_t value);
  // The value of "Sys" key as REG_DWORD, or -1 when it is missing.
  int64_t SysSetting(const std::string& key);
  std::string UiLog() const;

  // A window of this thread that collects the messages posted to it.
  platform::HWND ClientWindow();
  // Pumps this thread's messages until `count` messages arrived at the client window or
  // `milliseconds` of the suite's time passed; what arrived so far.
  const std::vector<PostedMessage>& WaitForMessages(size_t count, uint32_t milliseconds);
  // Pumps until a message with event `endEvent` (wParam) arrived at the client window or
  // `milliseconds` passed; every message so far.
  const std::vector<PostedMessage>& WaitForEvent(uintptr_t endEvent, uint32_t milliseconds);
  // Polls IsIdle until it answers 0 (true) or the wait ends (false).
  bool WaitIdle(const platform::RemoteObjectPtr& engine, uint32_t milliseconds);

 private:
  platform::HWND m_window = 0;
  std::vector<PostedMessage> m_messages;
};

}  // namespace engine::testing
