// Screenshots of widgets, for tests and diagnostics. GUI thread only.
#pragma once

#include <string>

class QWidget;

namespace platform::qt {

// Saves what `widget` shows (QWidget::grab) as a PNG file at `path`, making the missing
// directories; false when nothing could be drawn or written.
bool SaveScreenshot(QWidget& widget, const std::string& path);

}  // namespace platform::qt
