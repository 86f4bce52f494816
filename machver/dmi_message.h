// The message box that reports a failed read or write of the firmware facts.
#pragma once

#include <string>

namespace machver {

// Shows `text` in a box with an OK button, captioned with the running program's name.
void ShowDmiMessage(const std::string& text);

}  // namespace machver
