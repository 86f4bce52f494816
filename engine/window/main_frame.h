// CMainFrame: the engine window's frame around the form (CE7Form): the title of the engine
// file's version, no sizing border and no maximise box, its size fitted to the form, its
// position from profile "MainFrame" "cs.x" (350) and "cs.y" (200), a status bar with the
// message pane and the caps, num and scroll lock panes, and the menu items that act: View >
// Status Bar and Help > About. Closing it asks the owner (the engine window's WM_CLOSE)
// instead of closing it. GUI thread; child widgets made with `new` belong to the frame.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

namespace engine {

class CE7View;
class CE7Form;

class CMainFrame : public QMainWindow {
 public:
  CMainFrame(std::shared_ptr<CE7View> view, std::function<void()> onCloseRequest);

  CE7Form& Form() { return *m_form; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void AddMenus();
  void AddStatusBar();

  CE7Form* m_form;
  const std::function<void()> m_onCloseRequest;
};

}  // namespace engine
