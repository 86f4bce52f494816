// CEngineUi: the engine window. Clients find it as a platform window of class "VeltraEngine"
// with the engine's title (FindWindow, getWndHandle "view"); on screen it is the Qt frame
// (CMainFrame), which follows the platform window's show state, so IsWindowVisible and the
// frame always agree, whoever showed or hid it ("fShow", the start options, the command
// "show", ShowWindow from another process). Closing the frame is the window's WM_CLOSE; its
// destruction stores the class box in "sComboClass", writes the core's settings back
// (CE7View::OnDestroy) and tells the program, which ends the core. The "Transfer Status"
// dialog (CDlgStat) is made on the first ShowXfer and stays until the engine window's owner
// goes.
//
// Threads: made, used and destroyed on the GUI thread, whose platform loop is attached to
// Qt's; OnScanned may be called on any thread. The core holds it as its CEngineWindow, so it
// outlives every task that may scan.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "engine/engine_window.h"
#include "platform/msgloop/msgloop.h"

namespace engine {

class CE7View;
class CMainFrame;
class CDlgStat;

class CEngineUi : public QObject, public CEngineWindow {
 public:
  // Makes the frame and the platform window (shown when `visible`) and attaches them to the
  // core. `onDestroyed` runs after the core's settings were written back. Null when the
  // platform window cannot be made.
  static std::unique_ptr<CEngineUi> Create(std::shared_ptr<CE7View> view, bool visible,
                                           std::function<void()> onDestroyed);
  // Destroys the platform window first when it still exists.
  ~CEngineUi() override;

  platform::HWND Window() const { return m_window; }
  // The frame; null once the window was destroyed.
  CMainFrame* Frame() const { return m_frame.get(); }
  // The status dialog; null before the first ShowXfer.
  CDlgStat* DlgStat() const { return m_dlgStat.get(); }

  CLogList& LogList() override;
  void SetClipboardText(const std::string& text) override;
  void ShowXfer() override;
  void OnScanned() override;

 private:
  CEngineUi(std::shared_ptr<CE7View> view, std::function<void()> onDestroyed);

  intptr_t WindowProcedure(platform::HWND hwnd, uint32_t message, uintptr_t wParam,
                           intptr_t lParam);
  void FollowShowState();
  void OnWindowDestroyed();

  const std::shared_ptr<CE7View> m_view;
  const std::function<void()> m_onDestroyed;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CDlgStat> m_dlgStat;
  platform::HWND m_window = 0;
};

}  // namespace engine
