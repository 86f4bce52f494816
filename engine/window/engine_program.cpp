#include "engine/window/engine_program.h"

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/e7_view.h"
#include "engine/engine_settings.h"
#include "engine/task_list.h"
#include "engine/window/engine_ui.h"
#include "machver/dmi_registry.h"
#include "platform/paths/paths.h"
#include "platform/qt/qt_application.h"
#include "platform/qt/qt_ui_host.h"

namespace engine {
namespace {

// How long the ending process gives cancelled tasks to finish their frames.
constexpr uint32_t kTaskEndWait = 5000;

// The core and its window, served until the window and the last top object are gone.
int RunEngine(QApplication& application, bool visible, platform::AutomationServer& server) {
  // The message about the unreadable key has been shown by then.
  if (!machver::LoadDmiFromRegistry()) return 1;
  auto view = std::make_shared<CE7View>(CEngineSettings::Load());
  // The window's destruction ends the core; the process ends with it unless a client still
  // holds a top object (then the last release ends it).
  std::unique_ptr<CEngineUi> ui = CEngineUi::Create(view, visible, [&server] {
    CE7View::SetCurrent(nullptr);
    if (server.LockCount() == 0) platform::PostQuitMessage(0);
  });
  if (!ui) return 1;
  CE7View::SetCurrent(view);
  view->OnInitialUpdate();
  view.reset();
  server.SetUnlockedCallback([] {
    if (!CE7View::Current()) platform::PostQuitMessage(0);
  });
  const int exitCode = platform::qt::RunQtApplication(application);
  if (!CTaskList::Instance().CancelAllAndWait(kTaskEndWait)) {
    // A task still blocks in a transfer: end without tearing down what its thread uses.
    std::_Exit(exitCode);
  }
  return exitCode;
}

}  // namespace

int RunEngineWindow(bool visible, platform::AutomationServer& server) {
  // Qt reads no option of the engine's command line.
  std::string program = platform::ProgramPath();
  int argc = 1;
  char* argv[] = {program.data(), nullptr};
  QApplication application(argc, argv);
  platform::qt::InstallQtUiHost();
  const int exitCode = RunEngine(application, visible, server);
  platform::InstallUiHost(nullptr);
  return exitCode;
}

}  // namespace engine
