// VELTRA.EXE: the network engine.
#include <string>

#include "engine/veltra_application.h"
#include "platform/qt/qt_application.h"

int main(int argc, char** argv) {
  // Before any other thread starts: it may change the environment.
  platform::qt::UseOffscreenWithoutDisplay();
  platform::qt::ProvideRuntimeDirectory();
  std::string arguments;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) arguments += ' ';
    arguments += argv[i];
  }
  return engine::RunVeltraApplication(arguments);
}
