// The per-user Startup folder, whose shortcuts the desktop opens at logon, and whether a
// shortcut is there. Thread-safe (read from the registry on every call).
#pragma once

#include <string>
#include <string_view>

namespace machver {

// The data of the first value of HKEY_CURRENT_USER
// "software\microsoft\windows\currentversion\Explorer\shell folders" whose name, in lower
// case, contains "startup" (names and data of up to 260 characters; longer ones are passed
// over). Without one, the fixed folder of the NT kinds or of the others, as a "C:\" path
// that the path layer maps under the host root.
std::string GetStartupFolderPath();

// True when a file `fileName` exists in the Startup folder.
bool IsStartupShortcutPresent(std::string_view fileName);

}  // namespace machver
