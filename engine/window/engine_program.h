// The engine program's run once its start-up has decided that the engine runs: the Qt
// application with the suite's Qt UI host, the machine's firmware facts (whose failure
// message is drawn by that host), the core with its window, and Qt's loop with the platform
// loop attached, so automation calls, posted messages and timers are served on the GUI
// thread. Main thread; answers the process's exit code.
#pragma once

#include "platform/automation/automation_server.h"

namespace engine {

// `visible`: the window is shown at start ("fShow" or the start options).
int RunEngineWindow(bool visible, platform::AutomationServer& server);

}  // namespace engine
