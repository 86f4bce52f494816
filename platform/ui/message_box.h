// Message box styles and results with the values Windows gives them, and what a style means:
// which buttons a box shows, which of them is the default, which icon it carries.
// Every UI host reads a box's type through these functions, so all hosts agree.
// All functions are thread-safe (no state).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Button sets (the low four bits of the type).
constexpr uint32_t MB_OK = 0x00000000;
constexpr uint32_t MB_OKCANCEL = 0x00000001;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x00000002;
constexpr uint32_t MB_YESNOCANCEL = 0x00000003;
constexpr uint32_t MB_YESNO = 0x00000004;
constexpr uint32_t MB_RETRYCANCEL = 0x00000005;
constexpr uint32_t MB_TYPEMASK = 0x0000000F;

// Icons.
constexpr uint32_t MB_ICONHAND = 0x00000010;
constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
constexpr uint32_t MB_ICONQUESTION = 0x00000020;
constexpr uint32_t MB_ICONEXCLAMATION = 0x00000030;
constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr uint32_t MB_ICONASTERISK = 0x00000040;
constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr uint32_t MB_ICONMASK = 0x000000F0;

// Default button: the first, second or third of the set.
constexpr uint32_t MB_DEFBUTTON1 = 0x00000000;
constexpr uint32_t MB_DEFBUTTON2 = 0x00000100;
constexpr uint32_t MB_DEFBUTTON3 = 0x00000200;
constexpr uint32_t MB_DEFMASK = 0x00000F00;

// Modality and placement.
constexpr uint32_t MB_APPLMODAL = 0x00000000;
constexpr uint32_t MB_SYSTEMMODAL = 0x00001000;
constexpr uint32_t MB_TASKMODAL = 0x00002000;
constexpr uint32_t MB_SETFOREGROUND = 0x00010000;
constexpr uint32_t MB_TOPMOST = 0x00040000;

// Results: the button that closed the box.
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;
constexpr int32_t IDABORT = 3;
constexpr int32_t IDRETRY = 4;
constexpr int32_t IDIGNORE = 5;
constexpr int32_t IDYES = 6;
constexpr int32_t IDNO = 7;

// The buttons of a box of `type`, left to right. A button set the suite does not know
// shows OK alone.
std::vector<int32_t> MessageBoxButtons(uint32_t type);

// The button MB_DEFBUTTONn selects among the box's buttons; the first one when the box has
// fewer than n buttons.
int32_t MessageBoxDefaultButton(uint32_t type);

// The caption of a result button ("OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"),
// or its number as text for any other value.
std::string MessageBoxButtonName(int32_t button);

// "error", "question", "warning", "information", or "" for a box without an icon.
std::string MessageBoxIconName(uint32_t type);

}  // namespace platform
