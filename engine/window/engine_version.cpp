/*
 * Both texts come from the version read from the running program's own file; the title only adds a
 * fixed suffix.
 */
#include "engine/window/engine_version.h"

#include "platform/paths/paths.h"
#include "platform/version/file_version.h"

namespace engine {

std::string EngineVersionText() {
  platform::Result<platform::FileVersion> version =
      platform::ReadFileVersion(platform::ProgramPath());
  return version ? version->Text() : "0.0.0.0";
}

std::string EngineWindowTitle() {
  return EngineVersionText() + " - Jan 25 2007 @ 16:39:21 - RELEASE";
}

}  // namespace engine
