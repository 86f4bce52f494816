// freshlogon: the logon agent. The desktop starts it once at each login of a user through its
// XDG autostart entry (freshlogon.desktop, installed in /etc/xdg/autostart), as the user and
// in the session's environment; it stands for what the Windows shell does at logon for the
// suite:
// - it registers the session for the layer: the host root's layout and the user's own
//   registry hive exist from the first login on, so the session's programs (the upgrades
//   window, the tray icon, the batch installer) find the user's places made;
// - it opens every link of the user's Startup folder (HKCU "Shell Folders", the links the
//   suite places there, such as the batch installer's), in the order of their names.
// Each link's result goes to logs/freshlogon.log under the root. Exit code 0 when every link
// opened, 1 when one did not (the others are opened all the same), 2 when the session could
// not be registered.
#include <memory>

#include "machver/startup_folder.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell_execute.h"
#include "platform/trace/trace.h"

namespace {

// The user's hive is made when its first key is.
bool RegisterSession() {
  platform::RegistryKey software;
  return platform::EnsureHostLayout() &&
         software.Create(platform::HKEY_CURRENT_USER, "Software", platform::KEY_READ) ==
             platform::ERROR_SUCCESS;
}

}  // namespace

int main() {
  platform::Tracer trace(std::make_shared<platform::FileTraceSink>());
  trace.SetLevel(platform::TraceLevel::kVerbose);
  if (!RegisterSession()) {
    trace.Write(platform::TraceLevel::kError, "the session could not be registered");
    return 2;
  }
  const std::string folder = machver::GetStartupFolderPath();
  trace.Write(platform::TraceLevel::kDebug, "opening the links of %s", folder.c_str());
  bool allOpened = true;
  for (const platform::StartupLinkResult& link : platform::RunStartupLinks(folder)) {
    const bool opened = link.result > 32;
    allOpened = allOpened && opened;
    trace.Write(opened ? platform::TraceLevel::kDebug : platform::TraceLevel::kError, "%s: %ld",
                link.path.c_str(), static_cast<long>(link.result));
  }
  return allOpened ? 0 : 1;
}
