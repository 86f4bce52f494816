// The end of the user's session for the windows of a process.
//
// When the session ends, the session manager sends SIGTERM to the session's processes (logind
// at logout, systemd at shutdown). A process with windows then behaves like a Windows
// program at logoff: from the first window it creates on, SIGTERM makes the loop of that
// window's thread send WM_QUERYENDSESSION (lParam ENDSESSION_LOGOFF) to every window of the
// process, then WM_ENDSESSION (wParam TRUE, lParam ENDSESSION_LOGOFF) to each, every window
// on its owner thread; after the last one the process ends by SIGTERM as it would have. The
// answers to WM_QUERYENDSESSION cannot keep the session: on Linux it ends whatever programs
// say, so they only get their chance to save. A second SIGTERM while the windows are told
// ends the process at once (a loop that does not run cannot hold the logout up). A process
// that handles SIGTERM itself (a service, service.h) keeps its own handling.
#pragma once

#include <cstdint>

namespace platform {

// lParam of WM_QUERYENDSESSION and WM_ENDSESSION: the user logs off.
constexpr intptr_t ENDSESSION_LOGOFF = 0x80000000;

// Called by CreateWindow on the creating thread; does its work once per process.
void WatchForEndOfSession();

}  // namespace platform
