#include "engine/veltra_application.h"

#include <cstdlib>
#include <memory>

#include "engine/e7_view.h"
#include "engine/engine_settings.h"
#include "engine/methodless_objects.h"
#include "engine/startup_options.h"
#include "engine/task_list.h"
#include "engine/veltra.h"
#include "machver/dmi_registry.h"
#include "platform/automation/automation_server.h"
#include "platform/automation/com_registration.h"
#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/msgloop.h"
#include "platform/paths/paths.h"
#include "platform/sync/sync.h"
#include "platform/version/file_version.h"
#include "platform/win_codes.h"

namespace engine {
namespace {

// How long the ending process gives cancelled tasks to finish their frames.
constexpr uint32_t kTaskEndWait = 5000;

void RegisterServers() {
  const std::string path = platform::ProgramPath();
  platform::RegisterLocalServer({kVeltraProgId, kVeltraClsid, "VELTRA", path});
  platform::RegisterLocalServer({kDocumentProgId, kDocumentClsid, "E7.Document", path});
}

std::string WindowTitle() {
  platform::Result<platform::FileVersion> version =
      platform::ReadFileVersion(platform::ProgramPath());
  std::string text = version ? version->Text() : "0.0.0.0";
  return text + " - Jan 25 2007 @ 16:39:21 - RELEASE";
}

// The engine window: its destruction ends the core; the process ends with it unless a client
// still holds a top object (then the last release ends it).
platform::HWND CreateEngineWindow(bool visible, platform::AutomationServer& server) {
  return platform::CreateWindow(
      kEngineWindowClass, WindowTitle(), visible,
      [&server](platform::HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
        if (message == platform::WM_DESTROY) {
          if (std::shared_ptr<CE7View> view = CE7View::Current()) view->OnDestroy();
          CE7View::SetCurrent(nullptr);
          if (server.LockCount() == 0) platform::PostQuitMessage(0);
          return intptr_t{0};
        }
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
      });
}

int RunEngine(bool visible, platform::AutomationServer& server) {
  std::shared_ptr<CE7View> view = std::make_shared<CE7View>(CEngineSettings::Load());
  platform::HWND window = CreateEngineWindow(visible, server);
  if (window == 0) return 1;
  view->AttachWindow(window);
  CE7View::SetCurrent(view);
  view->OnInitialUpdate();
  view.reset();
  server.SetUnlockedCallback([] {
    if (!CE7View::Current()) platform::PostQuitMessage(0);
  });
  int exitCode = platform::MessageLoop::Current().Run();
  if (!CTaskList::Instance().CancelAllAndWait(kTaskEndWait)) {
    // A task still blocks in a transfer: end without tearing down what its thread uses.
    std::_Exit(exitCode);
  }
  return exitCode;
}

}  // namespace

int RunVeltraApplication(const std::string& arguments) {
  const StartupOptions options = ParseStartupOptions(arguments);
  if (options.unregServer) {
    platform::UnregisterProgId(kVeltraProgId);
    return 0;
  }
  // One engine per host root: a second one ends at once, silently.
  bool alreadyExisted = false;
  platform::Result<platform::SyncHandle> mutex =
      platform::CreateMutex(false, kEngineMutex, &alreadyExisted);
  if (!mutex || alreadyExisted) return 0;

  bool visible = ReadShowSetting() != 0;
  if (options.show) visible = *options.show;

  platform::AutomationServer server;
  platform::Status served = server.RegisterClassObject(
      kVeltraClsid, [&server] { return std::make_shared<CVeltra>(server); });
  if (!served) return 1;
  // The document offers no methods; a client that creates one gets an empty object.
  (void)server.RegisterClassObject(kDocumentClsid, [] { return std::make_shared<CE7Doc>(); });
  RegisterServers();
  if (options.regServer) return 0;

  // The message about the unreadable key has been shown by then.
  if (!machver::LoadDmiFromRegistry()) return 1;
  return RunEngine(visible, server);
}

}  // namespace engine
