/*
 * Builds a modal dialog request with the engine's version text and one OK button, shows it, and
 * ignores which button closed it.
 */
#include "engine/window/about_box.h"

#include "engine/window/engine_version.h"
#include "platform/ui/ui.h"

namespace engine {
namespace {

constexpr int32_t kAboutBoxId = 100;

}  // namespace

void ShowAboutBox() {
  platform::DialogRequest request;
  request.id = kAboutBoxId;
  request.title = "About VELTRA";
  request.texts = {{"Version", EngineVersionText()}};
  request.buttons = {{platform::IDOK, "OK"}};
  // OK is also the default button, so Enter closes the box.
  request.defaultButton = platform::IDOK;
  (void)platform::ShowDialog(request);
}

}  // namespace engine
