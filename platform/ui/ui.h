// Message boxes and modal dialogs: every one the suite shows goes through one UI host.
//
// FRESHLINE_UI chooses the host for each call:
//   qt             the host a GUI program installed with InstallUiHost (the default when
//                  DISPLAY or WAYLAND_DISPLAY is set). When none is installed, the headless
//                  host answers and standard error says so once per process.
//   headless       the default without a display: prints the box to standard error and
//                  answers its default button at once.
//   script:<file>  answers from a UI script and logs every box and dialog to
//                  <root>/logs/ui.log, so whole programs are tested end to end.
// Any other value is reported once on standard error and answered headless.
//
// UI script: one JSON object per line, each answering the next box or dialog shown by any
// process of the host root, in the order they are shown; blank lines are skipped.
//   {"answer": 6}                                 the button that closes the box (IDYES)
//   {"button": 2, "fields": {"Remind": "1"}}      a dialog's button ("answer" works too) and
//                                                 the field values that differ from the initial
//   {"expect": "upgrades", "answer": 7}           only when the text holds "upgrades"
// "expect" looks in a box's text, or in a dialog's title and texts. The answer must be one of
// the box's buttons (for a dialog also IDCANCEL, which closing it gives) and the field names
// must be the dialog's own. A line that breaks any of these is used up, logged with a
// "mismatch" member naming the fault, and the default is answered. After the last line every
// box gets its default and logs "scripted": false.
// Processes that share a root and a script take its lines in one order: the position of the
// next line is kept beside the log (logs/ui-script-<hash of the script path>.position) and
// each answer is taken, logged and the position advanced while holding an flock on that file.
//
// ui.log: one JSON object per line, appended with a single write, in the order answered:
//   kind "messagebox" or "dialog", pid, program (the base name of the running program),
//   owner, caption (a dialog's title), buttons (their names) and button_ids, default and
//   answer (button numbers), scripted, script_line (1-based line of the script, when one was
//   used), mismatch (when the line was refused); a message box adds text, type and icon
//   (message_box.h names); a dialog adds id, texts, button_row ("right" or "centred"),
//   fields (initial) and answer_fields.
//
// MessageBox and ShowDialog may be called on any thread; they block it until answered (the Qt
// host states on which thread it shows its windows).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/message_box.h"

namespace platform {

struct MessageBoxRequest {
  uint32_t ownerWindow = 0;  // 0: no owner
  std::string text;
  std::string caption;
  uint32_t type = MB_OK;  // MB_ bits of message_box.h
};

struct DialogButton {
  int32_t id = 0;  // the number the dialog answers (IDOK, IDNO, 1001 ...)
  std::string label;
};

// Where a dialog's row of buttons sits: at the right edge, or centred in the dialog (the
// middle of the row is the middle of the dialog; sizes and gaps stay as they are).
enum class DialogButtonRow : int32_t { kRight = 0, kCentred = 1 };

// A modal dialog described by its contents; a host lays it out. Field values are text: a
// check box is "0" or "1", an edit field its text, a group of radio buttons the chosen one.
struct DialogRequest {
  int32_t id = 0;            // the dialog's resource number, for logs and scripts
  uint32_t ownerWindow = 0;  // 0: no owner
  std::string title;
  std::vector<std::pair<std::string, std::string>> texts;   // control name -> text, in order
  std::vector<DialogButton> buttons;                        // left to right
  DialogButtonRow buttonRow = DialogButtonRow::kRight;      // where the buttons sit
  int32_t defaultButton = IDOK;                             // one of the buttons' ids
  std::vector<std::pair<std::string, std::string>> fields;  // name -> initial value, in order
};

struct DialogResult {
  int32_t button = 0;
  std::map<std::string, std::string> fields;  // every field of the request
};

// The answer of a dialog closed with its default button and untouched fields.
DialogResult DefaultDialogResult(const DialogRequest& request);

// A UI host. The qt host is installed by a GUI program; headless and scripted are built in.
class UiHost {
 public:
  virtual ~UiHost() = default;
  virtual int32_t ShowMessageBox(const MessageBoxRequest& box) = 0;
  virtual DialogResult ShowDialog(const DialogRequest& request) = 0;
};

// Installs the host that FRESHLINE_UI=qt selects (nullptr removes it). A box shown while the
// host is being replaced finishes on the host it started with.
void InstallUiHost(std::shared_ptr<UiHost> host);

// Shows a message box on the chosen host and answers the button that closed it (ID* value).
int32_t MessageBox(uint32_t ownerWindow, const std::string& text, const std::string& caption,
                   uint32_t type);

// Shows a modal dialog on the chosen host.
DialogResult ShowDialog(const DialogRequest& request);

}  // namespace platform
