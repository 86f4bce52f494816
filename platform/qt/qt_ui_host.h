// QtUiHost: the UI host of GUI programs, drawing message boxes and dialogs with Qt Widgets.
//
// Boxes and dialogs are modal to the whole application and run Qt's nested loop, in which
// the attached platform loop keeps handling messages, timers and automation calls. They are
// always shown on the GUI thread: a call from another thread is handed to the GUI thread and
// blocks until the box is answered (RunOnGuiThread, gui_thread.h), so the GUI thread must
// not wait for that thread meanwhile. A box or dialog whose GUI thread ended before showing
// it answers its default; without a QApplication the headless host answers.
//
// Message boxes: the caption, the text, the icon and the buttons of the type (message_box.h)
// in the order of the platform's dialog button layout, the default button of MB_DEFBUTTONn.
// MB_TOPMOST and MB_SYSTEMMODAL keep the box above other windows. Escape and closing the box
// answer its dismiss button (MessageBoxDismissButton). The owner window is not a Qt widget,
// so the box is placed on its own.
//
// Dialogs: the title, each text as a label named after its control, each field as a text
// edit named after the field (a check box's "0" or "1" is edited as text), the buttons left
// to right with the default one marked, at the right edge or centred as the request says.
// Escape and closing answer IDCANCEL.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/ui.h"

namespace platform::qt {

class QtUiHost : public UiHost {
 public:
  int32_t ShowMessageBox(const MessageBoxRequest& box) override;
  DialogResult ShowDialog(const DialogRequest& request) override;
};

// Installs a QtUiHost as the host FRESHLINE_UI=qt selects (platform::InstallUiHost). The
// program removes it (InstallUiHost(nullptr)) before destroying its QApplication.
void InstallQtUiHost();

// The answer of a box closed without a button: Cancel when the box has it, else No, else its
// first button (OK of a box with OK alone).
int32_t MessageBoxDismissButton(const std::vector<int32_t>& buttons);

}  // namespace platform::qt
