// EngineUiTest: in-process tests of the engine window. Every test has its own host root, a
// real engine core (CE7View) made from the root's settings as the engine makes it, installed
// as the process's core, and its window (CEngineUi) in the binary's offscreen QApplication
// with the Qt UI host. Tasks run for real; the fixture cancels and awaits them at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/e7_view.h"
#include "engine/window/engine_ui.h"
#include "platform/testing/host_root_fixture.h"

namespace engine::testing {

class EngineUiTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the core and its window from the settings now in the root's profile, as the engine
  // does, and runs the first showing (the start-up scan).
  void StartEngine(bool visible = true);
  // Destroys the window (if it is still there) and lets the core go.
  void StopEngine();
  // Sets a value of the engine's profile (a REG_DWORD or a REG_SZ).
  void SetProfileInt(const std::string& section, const std::string& key, int value);
  void SetProfileText(const std::string& section, const std::string& key, const std::string& value);
  // <root>/windows/machine.ver, CRLF line ends.
  void WriteVerFile(const std::vector<std::string>& lines);

  CE7View& View() { return *m_view; }
  CEngineUi& Ui() { return *m_ui; }
  // How often the window told the program that it was destroyed.
  int DestroyedCount() const { return m_destroyed; }

 private:
  std::shared_ptr<CE7View> m_view;
  std::unique_ptr<CEngineUi> m_ui;
  int m_destroyed = 0;
};

}  // namespace engine::testing
