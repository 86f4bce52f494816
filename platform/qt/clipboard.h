// The clipboard of GUI programs, as plain text through Qt's clipboard (UTF-8 on this side).
// Any thread: the work runs on the GUI thread (RunOnGuiThread, gui_thread.h). Needs a
// QGuiApplication (or QApplication); without one nothing is stored and nothing is read.
#pragma once

#include <string>

namespace platform::qt {

// Replaces the clipboard's content with `text`; false without a Qt GUI application.
bool SetClipboardText(const std::string& text);
// The clipboard's text; empty when it holds none or there is no Qt GUI application.
std::string GetClipboardText();

}  // namespace platform::qt
