/*
 * Sets up and tears down the engine window tests. SetUp installs the Qt UI host on top of the host
 * root. StartEngine makes the core from the stored settings, then its window, and installs the
 * core as the current one before the first showing. TearDown ends every task before it stops the
 * engine and removes the host.
 */
#include "engine/window/tests/engine_ui_fixture.h"

#include "engine/engine_profile.h"
#include "engine/engine_settings.h"
#include "engine/task_list.h"
#include "platform/qt/qt_ui_host.h"

namespace engine::testing {
namespace {

// Generous: the held transfers of a test are released before its end.
constexpr uint32_t kTaskEndWait = 20000;

}  // namespace

void EngineUiTest::SetUp() {
  HostRootTest::SetUp();
  platform::qt::InstallQtUiHost();
}

void EngineUiTest::TearDown() {
  // Tasks are cancelled and awaited while the window and core still exist; if they are not done
  // within kTaskEndWait, the test fails.
  EXPECT_TRUE(CTaskList::Instance().CancelAllAndWait(kTaskEndWait));
  StopEngine();
  platform::InstallUiHost(nullptr);
  HostRootTest::TearDown();
}

void EngineUiTest::StartEngine(bool visible) {
  m_view = std::make_shared<CE7View>(CEngineSettings::Load());
  // The window's destroy callback counts each destruction and clears the current core, so a window
  // closed from inside leaves no current core behind.
  m_ui = CEngineUi::Create(m_view, visible, [this] {
    ++m_destroyed;
    CE7View::SetCurrent(nullptr);
  });
  ASSERT_TRUE(m_ui);
  CE7View::SetCurrent(m_view);
  m_view->OnInitialUpdate();
}

void EngineUiTest::StopEngine() {
  // The window goes first, then the core is no longer current and is released.
  m_ui.reset();
  CE7View::SetCurrent(nullptr);
  m_view.reset();
}

void EngineUiTest::SetProfileInt(const std::string& section, const std::string& key, int value) {
  ASSERT_TRUE(WriteProfileInt(section, key, value));
}

void EngineUiTest::SetProfileText(const std::string& section, const std::string& key,
                                  const std::string& value) {
  ASSERT_TRUE(WriteProfileString(section, key, value));
}

void EngineUiTest::WriteVerFile(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteProfileFile("windows/machine.ver", text);
}

}  // namespace engine::testing
