/*
 * Starts the engine process and returns its exit code. It parses the command line, handles
 * unregistration, and ends silently if the named mutex already exists. Then it registers the two
 * class objects with the automation server, writes their registry entries and runs the engine
 * window. The mutex check comes before the class objects so that a second instance never offers
 * objects.
 */
#include "engine/veltra_application.h"

#include <memory>

#include "engine/engine_settings.h"
#include "engine/methodless_objects.h"
#include "engine/startup_options.h"
#include "engine/veltra.h"
#include "engine/window/engine_program.h"
#include "platform/automation/automation_server.h"
#include "platform/automation/com_registration.h"
#include "platform/paths/paths.h"
#include "platform/sync/sync.h"
#include "platform/win_codes.h"

namespace engine {
namespace {

// Both entries point at this program's path. The document entry is only written when the VELTRA
// entry succeeded.
bool RegisterServers() {
  const std::string path = platform::ProgramPath();
  return platform::RegisterLocalServer({kVeltraProgId, kVeltraClsid, "VELTRA", path}) ==
             platform::ERROR_SUCCESS &&
         platform::RegisterLocalServer({kDocumentProgId, kDocumentClsid, "E7.Document", path}) ==
             platform::ERROR_SUCCESS;
}

}  // namespace

int RunVeltraApplication(const std::string& arguments) {
  const StartupOptions options = ParseStartupOptions(arguments);
  if (options.unregServer) {
    // Only the VELTRA ProgID is removed, and the exit code is 0 whatever that call did.
    platform::UnregisterProgId(kVeltraProgId);
    return 0;
  }
  // One engine per host root: a second one ends at once, silently.
  bool alreadyExisted = false;
  platform::Result<platform::SyncHandle> mutex =
      platform::CreateMutex(false, kEngineMutex, &alreadyExisted);
  // Failing to create the mutex ends the program the same way as finding it already there. The
  // handle lives until this function returns, so it is held for the window's whole run.
  if (!mutex || alreadyExisted) return 0;

  bool visible = ReadShowSetting() != 0;
  // A show option on the command line overrides the stored setting.
  if (options.show) visible = *options.show;

  platform::AutomationServer server;
  platform::Status served = server.RegisterClassObject(
      kVeltraClsid, [&server] { return std::make_shared<CVeltra>(server); });
  // Without the CVeltra class object the program ends with 1. A failure to register the document's
  // class object is ignored.
  if (!served) return 1;
  // The document offers no methods; a client that creates one gets an empty object.
  (void)server.RegisterClassObject(kDocumentClsid, [] { return std::make_shared<CE7Doc>(); });
  const bool registered = RegisterServers();
  // With the register option the program exits here, after the class objects were registered and
  // before any window is made; the exit code reports the registry writes.
  if (options.regServer) return registered ? 0 : 1;

  return RunEngineWindow(visible, server);
}

}  // namespace engine
