/*
 * Table-driven checks of the message box style functions. Each case gives a type word and the
 * buttons and default it must produce. The cases cover every known button set with each default
 * value, defaults past the set, extra icon, modality and placement bits, and unknown sets. Further
 * tables check the icon names and button captions.
 */
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// One row of the style table: the type word under test, the button ids it must give left to right,
// and the default it must select.
struct StyleCase {
  uint32_t type;
  std::vector<int32_t> buttons;
  int32_t defaultButton;
};

TEST(MessageBoxTest, ButtonsAndDefaultFollowTheType) {
  // The 0x300 row asks for a fourth default in a three-button set, so index 3 falls back to IDYES.
  // 0x6 and 0xF are button sets outside the switch and give OK alone.
  const std::vector<StyleCase> cases = {
      {MB_OK, {IDOK}, IDOK},
      {MB_OK | MB_DEFBUTTON2, {IDOK}, IDOK},  // fewer buttons than asked: the first
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON3, {IDOK, IDCANCEL}, IDOK},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {IDABORT, IDRETRY, IDIGNORE}, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, {IDYES, IDNO, IDCANCEL}, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
      {MB_YESNOCANCEL | 0x300, {IDYES, IDNO, IDCANCEL}, IDYES},  // a fourth button: none
      {MB_YESNO, {IDYES, IDNO}, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY},
      {MB_RETRYCANCEL | MB_DEFBUTTON2, {IDRETRY, IDCANCEL}, IDCANCEL},
      // Icon, modality and placement bits do not change the buttons.
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION | MB_TOPMOST | MB_SETFOREGROUND | MB_SYSTEMMODAL,
       {IDYES, IDNO},
       IDNO},
      {MB_OKCANCEL | MB_ICONWARNING | MB_TASKMODAL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL},
      {0x6, {IDOK}, IDOK},  // a button set the suite does not know
      {0xF | MB_DEFBUTTON2, {IDOK}, IDOK},
  };
  for (const StyleCase& style : cases) {
    // std::hex makes a failing row print its type in hexadecimal, the way the table writes the
    // bits.
    EXPECT_EQ(MessageBoxButtons(style.type), style.buttons) << std::hex << style.type;
    EXPECT_EQ(MessageBoxDefaultButton(style.type), style.defaultButton) << std::hex << style.type;
  }
}

TEST(MessageBoxTest, IconNames) {
  // 0x50 sets icon bits that match none of the four named icons, so it gives the same empty name
  // as a box without an icon.
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {MB_OK, ""},
      {MB_ICONERROR, "error"},
      {MB_ICONSTOP | MB_YESNO, "error"},
      {MB_ICONQUESTION, "question"},
      {MB_ICONEXCLAMATION | MB_DEFBUTTON2, "warning"},
      {MB_ICONINFORMATION | MB_TOPMOST, "information"},
      {0x50, ""},
  };
  for (const auto& [type, name] : cases) EXPECT_EQ(MessageBoxIconName(type), name) << type;
}

TEST(MessageBoxTest, ButtonNames) {
  // 1001 is not a result id, so its name is the number written as text.
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {IDOK, "OK"},         {IDCANCEL, "Cancel"}, {IDABORT, "Abort"}, {IDRETRY, "Retry"},
      {IDIGNORE, "Ignore"}, {IDYES, "Yes"},       {IDNO, "No"},       {1001, "1001"},
  };
  for (const auto& [button, name] : cases) EXPECT_EQ(MessageBoxButtonName(button), name);
}

}  // namespace
}  // namespace platform
