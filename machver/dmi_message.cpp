/*
 * Shows the DMI failure box, captioned with the program's file name.
 */
#include "machver/dmi_message.h"

#include "platform/paths/paths.h"
#include "platform/ui/ui.h"

namespace machver {

void ShowDmiMessage(const std::string& text) {
  const std::string program = platform::ProgramPath();
  const size_t slash = platform::FindLastSeparator(program);
  // Only the text after the last separator is used; a path without one is used whole.
  const std::string caption = slash == std::string::npos ? program : program.substr(slash + 1);
  platform::MessageBox(0, text, caption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

}  // namespace machver
