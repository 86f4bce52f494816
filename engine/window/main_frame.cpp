#include "engine/window/main_frame.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

#include "engine/engine_profile.h"
#include "engine/window/about_box.h"
#include "engine/window/e7_form.h"
#include "engine/window/engine_version.h"

namespace engine {
namespace {

constexpr int kDefaultX = 350;
constexpr int kDefaultY = 200;
constexpr int kStatusBarEndMargin = 4;

// A frame with a title, a system menu, a minimise and a close box, and no sizing border.
constexpr Qt::WindowFlags kFrameFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

}  // namespace

CMainFrame::CMainFrame(std::shared_ptr<CE7View> view, std::function<void()> onCloseRequest)
    : m_form(new CE7Form(std::move(view), this)), m_onCloseRequest(std::move(onCloseRequest)) {
  setWindowFlags(kFrameFlags);
  setWindowTitle(QString::fromStdString(EngineWindowTitle()));
  setCentralWidget(m_form);
  AddMenus();
  AddStatusBar();
  move(GetProfileInt("MainFrame", "cs.x", kDefaultX),
       GetProfileInt("MainFrame", "cs.y", kDefaultY));
  setFixedSize(sizeHint());
}

void CMainFrame::AddMenus() {
  QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
  QAction* statusBarToggle = viewMenu->addAction(QStringLiteral("&Status Bar"));
  statusBarToggle->setObjectName(QStringLiteral("statusBarToggle"));
  statusBarToggle->setCheckable(true);
  statusBarToggle->setChecked(true);
  connect(statusBarToggle, &QAction::toggled, this, [this](bool shown) {
    statusBar()->setVisible(shown);
    // The frame has no sizing border: it follows its parts.
    setFixedSize(sizeHint());
  });
  QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
  QAction* about = helpMenu->addAction(QStringLiteral("&About VELTRA..."));
  about->setObjectName(QStringLiteral("aboutAction"));
  connect(about, &QAction::triggered, this, [] { ShowAboutBox(); });
}

void CMainFrame::AddStatusBar() {
  // The frame keeps its size: no grip, and a margin where the grip would be.
  statusBar()->setSizeGripEnabled(false);
  statusBar()->setContentsMargins(0, 0, kStatusBarEndMargin, 0);
  statusBar()->showMessage(QStringLiteral("Ready"));
  // The lock panes; no portable source tells a lock's state, so they keep the look of a lock
  // that is off.
  for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
    auto* pane = new QLabel(QString::fromLatin1(indicator), this);
    pane->setObjectName(QString::fromLatin1(indicator));
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pane->setEnabled(false);
    statusBar()->addPermanentWidget(pane);
  }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The engine window decides: its WM_CLOSE ends the core and then the frame.
  event->ignore();
  m_onCloseRequest();
}

}  // namespace engine
