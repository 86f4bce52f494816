// The engine's about box: a modal dialog (resource 100) titled "About VELTRA" that shows the
// engine file's version text (the text "Version") and an OK button, shown through the suite's
// UI host like every modal dialog. GUI thread; returns once the box is closed.
#pragma once

namespace engine {

void ShowAboutBox();

}  // namespace engine
