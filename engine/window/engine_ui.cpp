/*
 * Pairs a platform window with a Qt frame. Create registers a window procedure that mirrors show
 * and hide onto the frame and runs teardown on WM_DESTROY, while the frame's close request is sent
 * back to the window as WM_CLOSE. Teardown stores the class box, lets the view write its settings,
 * drops the frame on a later pass of the event loop and then calls the owner's callback.
 */
#include "engine/window/engine_ui.h"

#include <QMetaObject>
#include <QTimer>

#include "engine/e7_view.h"
#include "engine/veltra_application.h"
#include "engine/window/dlg_stat.h"
#include "engine/window/e7_form.h"
#include "engine/window/engine_version.h"
#include "engine/window/log_list_box.h"
#include "engine/window/main_frame.h"
#include "platform/qt/clipboard.h"

namespace engine {

std::unique_ptr<CEngineUi> CEngineUi::Create(std::shared_ptr<CE7View> view, bool visible,
                                             std::function<void()> onDestroyed) {
  std::unique_ptr<CEngineUi> ui(new CEngineUi(view, std::move(onDestroyed)));
  ui->m_window = platform::CreateWindow(
      kEngineWindowClass, EngineWindowTitle(), visible,
      [owner = ui.get()](platform::HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return owner->WindowProcedure(hwnd, message, wParam, lParam);
      });
  // On failure the unique_ptr deletes the object, and since m_window is 0 the destructor skips
  // DestroyWindow.
  if (ui->m_window == 0) return nullptr;
  ui->m_frame->setVisible(visible);
  view->AttachWindow(ui->m_window, *ui);
  return ui;
}

CEngineUi::CEngineUi(std::shared_ptr<CE7View> view, std::function<void()> onDestroyed)
    : m_view(view),
      m_onDestroyed(std::move(onDestroyed)),
      m_frame(std::make_unique<CMainFrame>(
          std::move(view), [this] { platform::SendMessage(m_window, platform::WM_CLOSE, 0, 0); })) {
}

CEngineUi::~CEngineUi() {
  if (m_window != 0) platform::DestroyWindow(m_window);
}

intptr_t CEngineUi::WindowProcedure(platform::HWND hwnd, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam) {
  switch (message) {
    case platform::WM_SHOWWINDOW:
      m_frame->setVisible(wParam != 0);
      break;
    case platform::WM_DESTROY:
      OnWindowDestroyed();
      return 0;
    default:
      break;
  }
  // WM_CLOSE, from the frame or any client, destroys the window.
  return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

void CEngineUi::OnWindowDestroyed() {
  m_frame->Form().StoreClassBox();
  m_view->OnDestroy();
  // Zeroing the handle keeps the destructor from destroying the window a second time.
  m_window = 0;
  m_frame->hide();
  // The frame may be inside its own close handler now; it goes once that has returned.
  QTimer::singleShot(0, this, [this] { m_frame.reset(); });
  m_onDestroyed();
}

CLogList& CEngineUi::LogList() { return m_frame->Form().LogList(); }

void CEngineUi::SetClipboardText(const std::string& text) {
  (void)platform::qt::SetClipboardText(text);
}

void CEngineUi::ShowXfer() {
  if (!m_dlgStat) {
    m_dlgStat = std::make_unique<CDlgStat>();
    m_dlgStat->show();
    return;
  }
  // Later calls toggle the existing dialog's visibility instead of creating a new one.
  m_dlgStat->setVisible(!m_dlgStat->isVisible());
}

void CEngineUi::OnScanned() {
  // A scan on a task thread reaches the lists on the GUI thread.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // After the window is destroyed the frame may already be reset, and then the refresh is
        // skipped.
        if (m_frame) m_frame->Form().ShowEngineData();
      },
      Qt::AutoConnection);
}

}  // namespace engine
