/*
 * Turns a Windows-style message box type word into what the box shows. MessageBoxButtons picks the
 * button set from the low four bits. MessageBoxDefaultButton uses the default-button field as an
 * index into that set. The two name functions turn button ids and icon bits into text. Each call
 * works again from the type alone.
 */
#include "platform/ui/message_box.h"

namespace platform {

std::vector<int32_t> MessageBoxButtons(uint32_t type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {IDOK};
  }
}

int32_t MessageBoxDefaultButton(uint32_t type) {
  const std::vector<int32_t> buttons = MessageBoxButtons(type);
  // The default-button field is bits 8 to 11, so MB_DEFBUTTON2 (0x100) gives index 1 and
  // MB_DEFBUTTON3 (0x200) gives index 2; any value up to 15 can come out.
  const size_t index = (type & MB_DEFMASK) >> 8;
  // An index past the set falls back to the first button: MB_OKCANCEL | MB_DEFBUTTON3 gives index
  // 2 of two buttons and yields IDOK. front() always has an element because every case of
  // MessageBoxButtons returns at least one id.
  return index < buttons.size() ? buttons[index] : buttons.front();
}

std::string MessageBoxButtonName(int32_t button) {
  switch (button) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDABORT:
      return "Abort";
    case IDRETRY:
      return "Retry";
    case IDIGNORE:
      return "Ignore";
    case IDYES:
      return "Yes";
    case IDNO:
      return "No";
    default:
      return std::to_string(button);
  }
}

std::string MessageBoxIconName(uint32_t type) {
  // Only the icon bits select a name; button, default and modality bits are masked off.
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      return "error";
    case MB_ICONQUESTION:
      return "question";
    case MB_ICONWARNING:
      return "warning";
    case MB_ICONINFORMATION:
      return "information";
    default:
      return "";
  }
}

}  // namespace platform
